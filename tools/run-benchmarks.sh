#!/usr/bin/env bash
# Runs every benchmark binary in DIR once, in a short mode: they print their
# figures and assert nothing. At the end one table: each figure beside its
# goal, met or not (tools/bench_table.py over the runs' JSON results).
set -euo pipefail
dir=${1:?benchmark folder}
here=$(cd "$(dirname "$0")" && pwd)
shopt -s nullglob
# The window's level frames: a few levels, not all 25 (each starts a game of its own).
export IRONSTREET_BENCH_LEVELS=${IRONSTREET_BENCH_LEVELS:-0,1,13,25}
results=$(mktemp -d)
trap 'rm -rf "$results"' EXIT
for b in "$dir"/bench_*; do
  [ -x "$b" ] || continue
  name=$(basename "$b")
  echo "== $name"
  "$b" --benchmark_min_time=0.01 --benchmark_repetitions=1 \
    --benchmark_out="$results/$name.json" --benchmark_out_format=json
done
python3 "$here/bench_table.py" "$results"
