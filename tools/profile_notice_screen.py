#!/usr/bin/env python3
"""Takes docs/screens/profile_damaged_notice.png under a virtual X server: the
first screen with the notice that the profile was found damaged. A first run
earns a little; one value is then changed in the file behind the store's back
(its check left as it was), so the next start finds it damaged, sets it
aside and keeps what still verifies.

    tools/profile_notice_screen.py build/release/app/ironstreet [docs/screens]
"""
import os
import sqlite3
import subprocess
import sys
import tempfile


def main():
    binary = sys.argv[1]
    out = sys.argv[2] if len(sys.argv) > 2 else "docs/screens"
    with tempfile.TemporaryDirectory() as tmp:
        data = os.path.join(tmp, "data")
        earn = '{"cmd":"pref_set","key":"coins","int":4321}\n{"cmd":"pref_set","key":"unlock_level","int":5}\n' \
               '{"cmd":"step","frames":1}\n'
        subprocess.run([binary, "--headless", "--assets", "assets", "--data-dir", data, "--drive"], input=earn, text=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
        db = sqlite3.connect(os.path.join(data, "profile.db"))
        db.execute("UPDATE prefs SET value = 99999 WHERE key = 'coins'")
        db.commit()
        db.close()
        path = os.path.join(out, "profile_damaged_notice.png")
        subprocess.run(["xvfb-run", "-a", "-s", "-screen 0 1280x720x24", binary, "--assets", "assets", "--data-dir", data,
                        "--frames", "90", "--screenshot", path], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                       check=True)
        print(path)


if __name__ == "__main__":
    main()
