#!/usr/bin/env python3
"""Runs the scene generators into a temporary folder and compares what they
write with the files checked in: a hand edit of a generated file, or a
generator change whose output was not written back, fails here (run the
generators from the repository root to mend it). A level template in
assets/templates/levels/ that the generator no longer writes fails too.

    python3 tools/check_generated.py [REPO]
"""
import os
import subprocess
import sys
import tempfile

# Folders whose every file one generator writes: nothing else may lie there.
OWNED = ["assets/templates/levels"]


def first_difference(a, b):
    la, lb = a.splitlines(), b.splitlines()
    for k, (x, y) in enumerate(zip(la, lb), 1):
        if x != y:
            return "line %d: checked in %r, generated %r" % (k, x[:100], y[:100])
    return "checked in %d lines, generated %d" % (len(la), len(lb))


def main():
    root = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), ".."))
    faults = []
    with tempfile.TemporaryDirectory(prefix="generated.") as out:
        subprocess.run([sys.executable, os.path.join(root, "tools", "make_gameplay.py"), "--out", out], cwd=root, check=True)
        os.makedirs(os.path.join(out, "assets", "scenes"), exist_ok=True)
        subprocess.run([sys.executable, os.path.join(root, "tools", "scenes", "make_menu.py"),
                        os.path.join(out, "assets", "scenes", "Menu.json")], cwd=root, check=True)
        written = []
        for folder, _, files in os.walk(out):
            written += [os.path.relpath(os.path.join(folder, f), out) for f in files]
        for rel in sorted(written):
            mine = os.path.join(root, rel)
            new = open(os.path.join(out, rel), "rb").read()
            if not os.path.exists(mine):
                faults.append("%s: generated but not checked in" % rel)
            elif open(mine, "rb").read() != new:
                faults.append("%s differs from what the generator writes (%s)" % (
                    rel, first_difference(open(mine, errors="replace").read(), new.decode(errors="replace"))))
        for owned in OWNED:
            for f in sorted(os.listdir(os.path.join(root, owned))):
                rel = os.path.join(owned, f)
                if rel not in written:
                    faults.append("%s: checked in but no longer generated" % rel)
        print("%d generated files compared" % len(written))
    for f in faults:
        print("FAULT " + f)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
