#!/usr/bin/env python3
"""The curve, measured: the fair autoplay bot plays all levels in order from a fresh profile
once per seed (buying between levels with what it earned, as a player would; a lost level is
tried again, up to --tries times), and this prints per level over the seeds:

- won: the plays won at the first try, of the seeds that reached the level;
- tries: the mean number of tries to win it (a level never won counts --tries);
- time: the mean game seconds of a won try, from the start button to the last kill;
- health lost a kill, shots a kill: over every try of the level;
- deaths: the hero's deaths at the level, all seeds together;
- weapon: the weapons the bot held there.

Then it checks the curve's goals and says which it missed:
level 1 won at the first try in at least 9 of 10; the last level in 3 to 7 of 10; the health
lost a kill at the last level at least twice the first's; no level won in fewer tries on
average than the level five before it, by more than the noise.

    tools/curve_run.py                         # 10 seeds, 6 at once, the release build
    tools/curve_run.py --seeds 1-4 --jobs 4 --write docs/levels.md
"""
import argparse
import json
import math
import os
import subprocess
import sys
import time
from concurrent.futures import ThreadPoolExecutor

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tools"))
import autoplay  # noqa: E402

# Tries on average that one level may take fewer than the level five before it: the spread of a
# mean of 10 plays whose tries scatter by about one.
NOISE = 0.35


def run_seed(args, seed):
    cmd = [sys.executable, os.path.join(ROOT, "tools", "autoplay.py"), "--binary", args.binary, "--assets", args.assets,
           "--levels", args.levels, "--seed", str(seed), "--tries", str(args.tries), "--json"]
    started = time.monotonic()
    out = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True).stdout
    rows = json.loads(out.strip().splitlines()[-1]) if out.strip() else []
    return seed, rows, time.monotonic() - started


def summary(levels, runs, tries):
    out = []
    for n in levels:
        rows = [r for rs in runs for r in rs if r["level"] == n]
        reached = len(rows)
        won = sum(1 for r in rows if r["result"] == "won" and r["tries"] == 1)
        tried = [r["tries"] if r["result"] == "won" else tries for r in rows]
        times = [r["seconds"] for r in rows if r["result"] == "won" and r["seconds"] is not None]
        kills = sum(r.get("kills_all", 0) for r in rows)
        lost = sum(r.get("lost", 0.0) for r in rows)
        fired = sum(r.get("fired_all", r["fired"]) for r in rows)
        weapons = sorted({r["weapon"][0] for r in rows if r.get("weapon")})
        out.append({"level": n, "reached": reached, "won": won, "tries": sum(tried) / reached if reached else None,
                    "time": sum(times) / len(times) if times else None,
                    "lost_per_kill": lost / kills if kills else None, "shots_per_kill": fired / kills if kills else None,
                    "deaths": sum(r.get("deaths", 0) for r in rows), "weapons": weapons})
    return out


def table(rows):
    def f(x, fmt):
        return "-" if x is None else fmt % x
    lines = ["| level | won (first try) | tries | time (game s) | health lost a kill | shots a kill | deaths | weapon |",
             "|---|---|---|---|---|---|---|---|"]
    for r in rows:
        lines.append("| %d | %d / %d | %s | %s | %s | %s | %d | %s |" % (
            r["level"], r["won"], r["reached"], f(r["tries"], "%.1f"), f(r["time"], "%.0f"), f(r["lost_per_kill"], "%.1f"),
            f(r["shots_per_kill"], "%.1f"), r["deaths"], ", ".join(w.split(". ", 1)[-1].lower() for w in r["weapons"]) or "-"))
    return "\n".join(lines)


def goals(rows, seeds):
    """The goals the curve missed, in words (empty: it meets them all)."""
    missed = []
    by = {r["level"]: r for r in rows}
    first, last = rows[0], rows[-1]
    if first["won"] < math.ceil(0.9 * seeds):
        missed.append("level %d won at the first try in %d of %d (goal: at least 9 of 10)" % (first["level"], first["won"], seeds))
    if not (0.3 * seeds <= last["won"] <= 0.7 * seeds) or last["reached"] < seeds:
        missed.append("level %d won at the first try in %d of %d, reached in %d (goal: 3 to 7 of 10)" % (
            last["level"], last["won"], seeds, last["reached"]))
    if first["lost_per_kill"] and (last["lost_per_kill"] or 0) < 2 * first["lost_per_kill"]:
        missed.append("health lost a kill at level %d is %.1f, under twice level %d's %.1f" % (
            last["level"], last["lost_per_kill"] or 0, first["level"], first["lost_per_kill"]))
    for r in rows:
        before = by.get(r["level"] - 5)
        if before and r["tries"] is not None and before["tries"] is not None and r["tries"] < before["tries"] - NOISE:
            missed.append("level %d takes %.1f tries, fewer than level %d's %.1f" % (
                r["level"], r["tries"], before["level"], before["tries"]))
    return missed


BEGIN, END = "<!-- measured curve: tools/curve_run.py --write -->", "<!-- end of the measured curve -->"


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--binary", default=os.path.join(ROOT, "build/release/app/ironstreet-headless"))
    ap.add_argument("--assets", default=os.path.join(ROOT, "assets"))
    ap.add_argument("--levels", default="1-25")
    ap.add_argument("--seeds", default="1-10")
    ap.add_argument("--jobs", type=int, default=6, help="games played at once (each takes one core)")
    ap.add_argument("--tries", type=int, default=8, help="tries at a level before that seed's run stops")
    ap.add_argument("--write", metavar="FILE", help="also put the table into FILE's measured-curve section")
    args = ap.parse_args()
    levels, seeds = autoplay.parse_levels(args.levels), autoplay.parse_levels(args.seeds)
    with ThreadPoolExecutor(max_workers=args.jobs) as pool:
        results = sorted(pool.map(lambda s: run_seed(args, s), seeds))
    runs = [rows for _, rows, _ in results]
    rows = summary(levels, runs, args.tries)
    text = table(rows)
    print(text)
    print("wall time of one seed's run of levels %s: %s s" % (
        args.levels, ", ".join("%.1f" % t for _, _, t in results)))
    missed = goals(rows, len(seeds))
    for m in missed:
        print("goal missed: " + m)
    if args.write:
        old = open(args.write).read()
        section = "%s\n`tools/curve_run.py --levels %s --seeds %s --tries %d`:\n\n%s\n\n%s\n%s" % (
            BEGIN, args.levels, args.seeds, args.tries, text,
            "\n".join("- goal missed: " + m for m in missed) or "Every goal is met.", END)
        if BEGIN in old:
            new = old[:old.index(BEGIN)] + section + old[old.index(END) + len(END):]
        else:
            new = old.rstrip("\n") + "\n\n" + section + "\n"
        with open(args.write, "w") as f:
            f.write(new)
    return 1 if missed else 0


if __name__ == "__main__":
    sys.exit(main())
