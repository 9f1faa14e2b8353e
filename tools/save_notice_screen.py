#!/usr/bin/env python3
"""Takes docs/screens/save_notice.png under a virtual X server: the main menu
with the notice that progress cannot be saved right now. The profile lives on
a small tmpfs that is filled while the game runs (needs root, to mount it).

    tools/save_notice_screen.py build/release/app/ironstreet [docs/screens]
"""
import json
import os
import subprocess
import sys
import tempfile


def main():
    binary = sys.argv[1]
    out = sys.argv[2] if len(sys.argv) > 2 else "docs/screens"
    with tempfile.TemporaryDirectory() as tmp:
        disk = os.path.join(tmp, "disk")
        os.mkdir(disk)
        subprocess.run(["mount", "-t", "tmpfs", "-o", "size=600k", "tmpfs", disk], check=True)
        try:
            p = subprocess.Popen(["xvfb-run", "-a", "-s", "-screen 0 1280x720x24", binary, "--drive", "--scene", "Menu",
                                  "--window-size", "1280x720", "--data-dir", disk], stdin=subprocess.PIPE,
                                 stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)

            def ask(**req):
                p.stdin.write(json.dumps(req) + "\n")
                p.stdin.flush()
                a = json.loads(p.stdout.readline())
                if not a.get("ok"):
                    raise SystemExit("%s -> %s" % (req, a))
                return a

            a = ask(cmd="step", frames=30)
            if a.get("overlay_paused"):
                ask(cmd="ad", action="close")
            # The disk fills up; the next save needs more room than is left.
            fd = os.open(os.path.join(disk, "filler"), os.O_WRONLY | os.O_CREAT)
            try:
                while os.write(fd, b"x" * 4096) > 0:
                    pass
            except OSError:
                pass
            os.close(fd)
            for i in range(200):
                ask(cmd="pref_set", key="earned_%d_%s" % (i, "k" * 100), int=i)
            ask(cmd="step", frames=20)
            print(ask(cmd="notices")["current"])
            path = os.path.join(out, "save_notice.png")
            a = ask(cmd="screenshot", file=path)
            print(path, a.get("width"), a.get("height"))
            os.remove(os.path.join(disk, "filler"))
            ask(cmd="quit")
            p.wait()
        finally:
            subprocess.run(["umount", "-l", disk])


if __name__ == "__main__":
    main()
