#!/usr/bin/env python3
"""The soak: the autoplay bot plays all 25 levels several rounds over in ONE
game process of the sanitizer build, from a fresh profile, and watches the
process's resident memory after each round.

    tools/soak.py                          # 4 rounds of levels 1-25, build/check, seed 1
    tools/soak.py --rounds 2 --levels 1-10

It fails when a level is lost, when the game's standard error holds a
sanitizer report (AddressSanitizer, LeakSanitizer at exit, UndefinedBehaviorSanitizer),
when the game does not end cleanly, or when the resident memory after the last
round exceeds that after the first by more than --growth (5 %).

The sanitizer holds freed memory back in a quarantine (256 MB by default) to
catch late uses of it; that quarantine, and the sanitizer's allocator regions
that hold what is in it, fill over the first rounds and would be read as the
game's growth. The soak gives it a fixed, small size (--quarantine-mb, 8 MB:
settled within the first round; at 16 MB the regions still grew 3 to 4 % in
round 2) and says so; an ASAN_OPTIONS of the caller that names
quarantine_size_mb wins.
"""
import argparse
import os
import re
import shutil
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import autoplay  # noqa: E402

SANITIZER = re.compile(r"ERROR: (AddressSanitizer|LeakSanitizer)|runtime error:|SUMMARY: (Address|Leak|UndefinedBehavior)Sanitizer")


def resident_kb(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    raise RuntimeError("no VmRSS for process %d" % pid)


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--binary", default=os.path.join(autoplay.ROOT, "build/check/app/ironstreet-headless"))
    ap.add_argument("--assets", default=os.path.join(autoplay.ROOT, "assets"))
    ap.add_argument("--levels", default="1-25")
    ap.add_argument("--rounds", type=int, default=4)
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--growth", type=float, default=5.0, help="allowed growth of the resident memory, per cent")
    ap.add_argument("--quarantine-mb", type=int, default=8,
                    help="the sanitizer's quarantine of freed memory, MB (sanitizer builds only)")
    ap.add_argument("--log", metavar="FILE", help="keep the game's standard error here (else a temporary file)")
    args = ap.parse_args()

    levels = autoplay.parse_levels(args.levels)
    data_dir = tempfile.mkdtemp(prefix="ironstreet-soak-")
    log_path = args.log or os.path.join(data_dir, "stderr.log")
    env = dict(os.environ)
    asan = "detect_leaks=1"
    if "quarantine_size_mb" not in env.get("ASAN_OPTIONS", ""):
        asan += ":quarantine_size_mb=%d" % args.quarantine_mb
    env["ASAN_OPTIONS"] = asan + (":" + env["ASAN_OPTIONS"] if env.get("ASAN_OPTIONS") else "")
    print("ASAN_OPTIONS=%s (a sanitizer build's quarantine of freed memory is held at that size, so that it"
          " fills within the first round and is not read as growth)" % env["ASAN_OPTIONS"], flush=True)
    env.setdefault("UBSAN_OPTIONS", "print_stacktrace=1")
    failures = []
    rss = []
    lost = []
    code = None
    with open(log_path, "w") as log:
        game = autoplay.Game(args.binary, args.assets, args.seed, data_dir, stderr=log, env=env)
        try:
            p = autoplay.Player(game)
            weapon = autoplay.open_menu(p)
            for r in range(1, args.rounds + 1):
                began = time.monotonic()
                rows = []
                ok = autoplay.play_through(p, levels, rows, weapon)
                weapon = rows[-1].get("weapon") if rows else weapon
                rss.append(resident_kb(game.p.pid))
                tries = sum(row["tries"] for row in rows)
                print("round %d: %d of %d levels won (%d tries), %.0f s, resident %d kB" % (
                    r, sum(row["result"] == "won" for row in rows), len(levels), tries,
                    time.monotonic() - began, rss[-1]), flush=True)
                if not ok:
                    lost.append(r)
                    print(autoplay.table(rows), flush=True)
                    break
            game.quit()
            code = game.p.wait(timeout=600)
        except (autoplay.Refused, OSError, RuntimeError) as e:
            failures.append("the run broke off: %s" % e)
        finally:
            if game.p.poll() is None:
                game.p.kill()
                game.p.wait()
            code = game.p.returncode if code is None else code
    reports = [line.rstrip() for line in open(log_path, errors="replace") if SANITIZER.search(line)]
    if not args.log:
        shutil.rmtree(data_dir, ignore_errors=True)
    if lost:
        failures.append("a level was lost in round %d" % lost[0])
    if code != 0:
        failures.append("the game ended with exit code %s" % code)
    if reports:
        failures.append("%d sanitizer report lines, the first: %s" % (len(reports), reports[0]))
    if len(rss) >= 2:
        growth = (rss[-1] - rss[0]) * 100.0 / rss[0]
        print("resident memory: %s kB; round %d against round 1: %+.1f %% (allowed %.1f %%)" % (
            ", ".join(str(k) for k in rss), len(rss), growth, args.growth))
        if len(rss) >= 3:
            print("with the first round left out: round %d against round 2: %+.1f %%" % (
                len(rss), (rss[-1] - rss[1]) * 100.0 / rss[1]))
        if growth > args.growth:
            failures.append("the resident memory grew %.1f %% from round 1 to round %d" % (growth, len(rss)))
    print("exit code %s, sanitizer reports: %d" % (code, len(reports)))
    for f in failures:
        print("soak: " + f, file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
