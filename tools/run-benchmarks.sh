#!/usr/bin/env bash
# Runs every benchmark binary in DIR once, in a short mode: they print their
# figures and assert nothing.
set -euo pipefail
dir=${1:?benchmark folder}
shopt -s nullglob
for b in "$dir"/bench_*; do
  [ -x "$b" ] || continue
  echo "== $(basename "$b")"
  "$b" --benchmark_min_time=0.01 --benchmark_repetitions=1
done
