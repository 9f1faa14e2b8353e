#!/usr/bin/env bash
# Fuzzes every target (or those named) for a set time, all at once, with
# libFuzzer on the "fuzz" preset (clang, ASan/UBSan).
#
#   tools/fuzz.sh [seconds per target, default 600] [target ...]
#   targets: scene driver ads_config profile
#
# Starts from fuzz/corpus/<target>; new inputs that add coverage are merged
# back into it at the end (check in what is worth keeping). A crashing input
# is written to fuzz/crashes/<target>/, where ./check replays it from then on.
# Each target's log: build/fuzz/runs/<target>.log.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-600}
shift || true
targets=("$@")
[ ${#targets[@]} -eq 0 ] && targets=(scene driver ads_config profile)

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz --target "${targets[@]/#/fuzz_}"

runs=build/fuzz/runs
mkdir -p "$runs"
for t in "${targets[@]}"; do
  mkdir -p "$runs/$t" "fuzz/crashes/$t"
  (
    build/fuzz/fuzz/fuzz_"$t" "$runs/$t" "fuzz/corpus/$t" -max_total_time="$seconds" -timeout=20 \
      -rss_limit_mb=4096 -artifact_prefix="fuzz/crashes/$t/" -print_final_stats=1 >"$runs/$t.log" 2>&1
    status=$?
    build/fuzz/fuzz/fuzz_"$t" -merge=1 "fuzz/corpus/$t" "$runs/$t" >>"$runs/$t.log" 2>&1 || true
    echo "$t: $(grep -c '^#.*NEW' "$runs/$t.log" || true) new inputs, exit $status, $(grep -m1 'stat::number_of_executed_units' "$runs/$t.log" || echo 'no stats')"
  ) &
done
wait
ls -l fuzz/crashes/*/ | grep -v '^total' || true
