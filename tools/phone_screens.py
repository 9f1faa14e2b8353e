#!/usr/bin/env python3
"""Screenshots of the menu and of level 1 in play on phone screens: their
density (the interface drawn larger) and a notch kept clear of every button
(--density, --safe-area), into docs/screens/phone/.

  python3 tools/phone_screens.py [BINARY]   (default build/release/app/ironstreet)
"""
import os
import sys
import tempfile

from window_game import WindowGame

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
OUT = os.path.join(ROOT, "docs", "screens", "phone")

# name, window size, pixels per inch, insets L,T,R,B
PHONES = [
    ("small-800x480", "800x480", 240, "0,0,0,0"),
    ("notch-1600x720", "1600x720", 400, "90,0,0,0"),
    ("large-2560x1440", "2560x1440", 560, "0,0,0,0"),
]


def main():
    binary = sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build", "release", "app", "ironstreet")
    os.makedirs(OUT, exist_ok=True)
    for name, size, dpi, insets in PHONES:
        for scene in ("Menu", "GamePlay"):
            with tempfile.TemporaryDirectory() as data:
                g = WindowGame(binary, scene, size, data, assets=os.path.join(ROOT, "assets"),
                               options=["--density", str(dpi), "--safe-area", insets])
                g.step(3)
                if scene == "GamePlay":
                    g.ask(cmd="click", path="Canvas/StartPanel/StartButton")
                    g.step(60)
                else:
                    g.step(30)
                file = os.path.join(OUT, "%s-%s.png" % (name, scene.lower()))
                g.ask(cmd="screenshot", file=file)
                print(file, g.ask(cmd="safe_area"))
                g.quit()


if __name__ == "__main__":
    main()
