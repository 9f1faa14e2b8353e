#!/usr/bin/env python3
"""Compiles every source of a build's compile_commands.json again with clang,
syntax only, with the same flags (warnings as errors included), so the tree
keeps building with both compilers: gcc builds it, clang reads it.

    tools/clang-check.py build/check [--jobs N]

The phones' compiler is a clang; clang 14 (Debian 12's) is older than most
and refuses some valid C++20 that gcc takes, which is what this pass catches.
"""
import argparse
import json
import os
import shlex
import subprocess
import sys
import time
from concurrent.futures import ThreadPoolExecutor

# Flags gcc knows and clang does not (none today; kept short on purpose).
GCC_ONLY = set()


def clang_command(entry, clang):
    args = entry["arguments"] if "arguments" in entry else shlex.split(entry["command"])
    # Drop the launcher (ccache) and the compiler itself.
    while args and not args[0].startswith("-") and not args[0].endswith(("++", "g++", "c++", "clang++")):
        args = args[1:]
    args = args[1:]
    out, skip = [clang, "-fsyntax-only", "-fsized-deallocation"], False
    for a in args:
        if skip:
            skip = False
            continue
        if a in ("-o", "-MF", "-MT", "-MQ"):
            skip = True
            continue
        if a in ("-c", "-MD", "-MMD") or a in GCC_ONLY:
            continue
        out.append(a)
    return out


def main():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("build", help="a configured build folder (compile_commands.json in it)")
    p.add_argument("--jobs", type=int, default=os.cpu_count() or 2)
    p.add_argument("--clang", default="clang++")
    a = p.parse_args()
    with open(os.path.join(a.build, "compile_commands.json")) as f:
        entries = [e for e in json.load(f) if e["file"].endswith(".cpp")]
    start = time.monotonic()

    def run(entry):
        cmd = clang_command(entry, a.clang)
        r = subprocess.run(cmd, cwd=entry["directory"], capture_output=True, text=True)
        return entry["file"], r.returncode, r.stdout + r.stderr

    failed = 0
    with ThreadPoolExecutor(max_workers=a.jobs) as pool:
        for path, code, text in pool.map(run, entries):
            if code != 0 or text.strip():
                failed += code != 0
                sys.stdout.write(f"== {os.path.relpath(path)}\n{text}")
    print(f"clang: {len(entries) - failed} of {len(entries)} sources read without a warning "
          f"({time.monotonic() - start:.0f} s, {a.jobs} at once)")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
