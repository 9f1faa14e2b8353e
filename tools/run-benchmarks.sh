#!/usr/bin/env bash
# Runs every benchmark binary in DIR once, in a short mode: they print their
# figures and assert nothing.
set -euo pipefail
dir=${1:?benchmark folder}
shopt -s nullglob
# The window's level frames: a few levels, not all 25 (each starts a game of its own).
export IRONSTREET_BENCH_LEVELS=${IRONSTREET_BENCH_LEVELS:-0,1,13,25}
# Each benchmark that watches many frames watches a tenth of them.
export IRONSTREET_BENCH_SHORT=1
# Each program's time is printed: the short run should take a few minutes in
# all on two cores (taskset -c 0,1 tools/run-benchmarks.sh build/check/bench).
total=$SECONDS
for b in "$dir"/bench_*; do
  [ -x "$b" ] || continue
  echo "== $(basename "$b")"
  start=$SECONDS
  "$b" --benchmark_min_time=0.01 --benchmark_repetitions=1
  echo "== $(basename "$b"): $((SECONDS - start)) s"
done
echo "== every benchmark: $((SECONDS - total)) s"
