#!/usr/bin/env bash
# Runs every benchmark binary in DIR once, in a short mode: they print their
# figures and assert nothing.
set -euo pipefail
dir=${1:?benchmark folder}
shopt -s nullglob
# The window's level frames: a few levels, not all 25 (each starts a game of its own).
export IRONSTREET_BENCH_LEVELS=${IRONSTREET_BENCH_LEVELS:-0,1,13,25}
for b in "$dir"/bench_*; do
  [ -x "$b" ] || continue
  echo "== $(basename "$b")"
  "$b" --benchmark_min_time=0.01 --benchmark_repetitions=1
done
