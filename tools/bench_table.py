#!/usr/bin/env python3
"""Reads the benchmarks' JSON results (--benchmark_out files) and prints one
table: each figure, its goal, and whether it is met.

    tools/bench_table.py RESULTS_DIR

Each row names a benchmark (a pattern over its name, e.g. every level), the
counter it reads, how the runs are combined (the worst of them), and the goal.
A figure whose benchmark did not run (or failed) reads "not run".
"""
import json
import os
import re
import sys
from pathlib import Path

# label, program, benchmark name pattern, counter, combine, comparison, goal
# (a number, or the name of a counter the benchmark prints beside the figure)
ROWS = [
    ("update dispatch, 100k behaviours (x a raw loop)", "bench_update", r"BM_UpdateDispatch/100000", "x_raw", "max", "<=", 1.1),
    ("idle frame with 10k delayed calls (x none)", "bench_timers", r"BM_IdleFrameWithPending", "x_raw", "max", "<=", 1.1),
    ("changed frame's commit (x a raw WAL transaction)", "bench_prefs", r"BM_PrefsCommitFrame", "x_raw", "max", "<=", 1.1),
    ("profile open, 30 keys (us)", "bench_prefs", r"BM_PrefsOpen/30", "real_time", "max", "<", 1000),
    ("physics, settled boxes (median x bare Bullet)", "bench_physics", r"BM_PhysicsBoxesSettlingAndSettled", "settled_median_x_raw", "max", "<=", "settled_goal_x"),
    ("static colliders' first frame, 100k (ms)", "bench_physics", r"BM_FirstFrameStaticColliders/100000", "real_time", "max", "<", "goal_ms"),
    ("GamePlay load with its level, worst level (ms)", "bench_level", r"BM_LoadGamePlay/", "ms_per_load", "max", "<", "goal_ms"),
    ("generated play assets (MB)", "bench_level", r"BM_GeneratedAssets", "total_mb", "max", "<", "goal_mb"),
    ("level restart, game's path, worst level (ms)", "bench_level", r"BM_GameRestart/", "total_ms", "max", "<", "goal_ms"),
    ("busiest level frame, worst level (ms)", "bench_level", r"BM_BusiestLevelFrame/", "ms_per_frame", "max", "<", "goal_ms"),
    ("level frames' allocations, kills included", "bench_level", r"BM_BusiestLevelFrame/", "allocs", "sum", "<=", 0),
    ("allocations of the win and its panel", "bench_level", r"BM_BusiestLevelFrame/", "win_allocs", "sum", "<=", 0),
    ("kills in each level's timed span (fewest)", "bench_level", r"BM_BusiestLevelFrame/", "kills", "min", ">=", 1),
    ("template clone (us)", "bench_scene_load", r"BM_CloneTemplate", "us_per_clone", "max", "<", "goal_us"),
    ("fresh process loads 5k objects (ms)", "bench_scene_load", r"BM_LoadBySize/5000/", "fresh_ms", "max", "<", "goal_fresh_ms"),
    ("  its processor time (ms)", "bench_scene_load", r"BM_LoadBySize/5000/", "fresh_cpu_ms", "max", "<", "goal_fresh_ms"),
    ("fresh process loads 10k objects (ms)", "bench_scene_load", r"BM_LoadBySize/10000/", "fresh_ms", "max", "<", "goal_fresh_ms"),
    ("  its processor time (ms)", "bench_scene_load", r"BM_LoadBySize/10000/", "fresh_cpu_ms", "max", "<", "goal_fresh_ms"),
    ("restart of a 10k-object scene, game's settings (ms)", "bench_scene_load", r"BM_Restart", "real_time", "max", "<", "goal_ms"),
    ("window: busiest scene (fps)", "bench_window", r"BM_BusiestSceneFrame", "fps", "min", ">=", "goal_fps"),
    ("window: level fight, worst level (fps)", "bench_window", r"BM_LevelFrame/[1-9]", "fps", "min", ">=", "goal_fps"),
    ("window: level fight, most resident (MB)", "bench_window", r"BM_LevelFrame/[1-9]", "resident_max_mb", "max", "<", "goal_mb"),
    ("window: views with enemies on the path (fewest)", "bench_window", r"BM_LevelFrame/[1-9]", "views_with_enemies", "min", ">=", 1),
    ("window: long text frame (ms)", "bench_window", r"BM_LongTextFrame", "draw_ms", "max", "<", "budget_ms"),
    ("window: menu (fps)", "bench_window", r"BM_MenuFrame/", "fps", "min", ">=", "goal_fps"),
    ("window: menu resident (MB)", "bench_window", r"BM_ResidentMemory", "menu_mb", "max", "<", "goal_mb"),
    ("window: city resident (MB)", "bench_window", r"BM_ResidentMemory", "city_mb", "max", "<", "goal_mb"),
    ("window: exec to first frame, one core (ms)", "bench_window", r"BM_StartToFirstFrame", "exec_to_first_frame_ms", "max", "<", "goal_ms"),
]

OPS = {"<": lambda a, b: a < b, "<=": lambda a, b: a <= b, ">=": lambda a, b: a >= b}
COMBINE = {"max": max, "min": min, "sum": sum}
# Counters the JSON holds in seconds (rates inverted): to the unit the row names.
SCALE = {"us_per_clone": 1e6}


def load(folder):
    runs = {}
    for f in sorted(Path(folder).glob("*.json")):
        try:
            data = json.loads(f.read_text())
        except (OSError, ValueError):
            continue
        runs[f.stem] = data.get("benchmarks", [])
    return runs


def figure(value):
    if isinstance(value, float) and value != int(value):
        return f"{value:.3g}" if abs(value) < 100 else f"{value:.0f}"
    return f"{value:g}" if isinstance(value, (int, float)) else str(value)


def build_kind(bench_dir):
    """What the benchmarks were built as, from their build folder's CMake cache (None if unknown)."""
    cache = os.path.join(bench_dir, "..", "CMakeCache.txt")
    if not os.path.exists(cache):
        return None
    kind, sanitized = "", False
    for line in open(cache, errors="replace"):
        if line.startswith("CMAKE_BUILD_TYPE:"):
            kind = line.split("=", 1)[1].strip()
        if line.startswith("IRONSTREET_SANITIZE:") and line.split("=", 1)[1].strip().upper() in ("ON", "1", "TRUE"):
            sanitized = True
    return (kind or "plain") + " build" + (" with sanitizers" if sanitized else "")


def main():
    if len(sys.argv) not in (2, 3):
        sys.exit("usage: bench_table.py RESULTS_DIR [BENCH_DIR]")
    runs = load(sys.argv[1])
    build = build_kind(sys.argv[2]) if len(sys.argv) == 3 else None
    lines = []
    met_count = missed = absent = 0
    for label, program, pattern, counter, combine, op, goal in ROWS:
        found = [b for b in runs.get(program, []) if re.search(pattern, b.get("name", "")) and b.get("run_type", "iteration") == "iteration"]
        ok = [b for b in found if not b.get("error_occurred") and counter in b]
        failed = [b for b in found if b.get("error_occurred")]
        if not ok:
            why = failed[0].get("error_message", "failed") if failed else "not run"
            lines.append((label, "-", "-", why))
            absent += 1
            continue
        value = COMBINE[combine]([b[counter] * SCALE.get(counter, 1.0) for b in ok])
        target = goal if not isinstance(goal, str) else next((b[goal] for b in ok if goal in b), None)
        if target is None:
            lines.append((label, figure(value), "?", "no goal printed"))
            absent += 1
            continue
        met = OPS[op](value, target)
        note = "met" if met else "NOT MET"
        if failed:
            note += f" ({len(failed)} run(s) failed: {failed[0].get('error_message', '')})"
        met_count += met
        missed += not met
        lines.append((label, figure(value), f"{op} {figure(target)}", note))
    if build and ("sanitizers" in build or build.startswith("Debug")):
        print()
        print(f"These figures come from a {build}: the goals are the optimised build's")
        print("(tools/run-benchmarks.sh build/release/bench); here they only show that every benchmark ran.")
    width = max(len(l[0]) for l in lines)
    print()
    print(f"{'figure'.ljust(width)}  {'value':>10}  {'goal':>10}  state")
    for label, value, goal, note in lines:
        print(f"{label.ljust(width)}  {value:>10}  {goal:>10}  {note}")
    print(f"\n{met_count} met, {missed} not met, {absent} not measured")


if __name__ == "__main__":
    main()
