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
# Each benchmark that watches many frames watches a tenth of them.
export IRONSTREET_BENCH_SHORT=1
# Each program's time is printed: the short run should take a few minutes in
# all on two cores (taskset -c 0,1 tools/run-benchmarks.sh build/check/bench).
total=$SECONDS
for b in "$dir"/bench_*; do
  [ -x "$b" ] || continue
  name=$(basename "$b")
  echo "== $name"
  start=$SECONDS
  "$b" --benchmark_min_time=0.01 --benchmark_repetitions=1 \
    --benchmark_out="$results/$name.json" --benchmark_out_format=json
  echo "== $name: $((SECONDS - start)) s"
done
echo "== every benchmark: $((SECONDS - total)) s"
# The fair autoplay bot's run of levels 1 to 25 (seed 1) from a fresh profile, headless: its wall time
# (IRONSTREET_BENCH_BOT_LEVELS= skips it; 1-3 shortens it).
bot_levels=${IRONSTREET_BENCH_BOT_LEVELS-1-25}
headless="$dir/../app/ironstreet-headless"
if [ -n "$bot_levels" ] && [ -x "$headless" ] && command -v python3 >/dev/null; then
  echo "== fair bot, levels $bot_levels"
  root=$(cd "$(dirname "$0")/.." && pwd)
  start=$(date +%s.%N)
  python3 "$root/tools/autoplay.py" --binary "$headless" --assets "$root/assets" --levels "$bot_levels" --seed 1 \
    >/dev/null 2>&1 && result=won || result="not all won"
  end=$(date +%s.%N)
  python3 -c "print('fair bot, levels $bot_levels, seed 1: %.1f s wall time ($result)' % ($end - $start))"
fi

python3 "$here/bench_table.py" "$results" "$dir"
