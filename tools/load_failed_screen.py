#!/usr/bin/env python3
"""Takes docs/screens/load_failed_notice.png under a virtual X server: what the
player sees after Home in a level when the menu scene is damaged (a copy of
the assets with one field of Menu.json spoilt): the splash, with the notice
that the screen could not be loaded.

    tools/load_failed_screen.py build/release/app/ironstreet [docs/screens]
"""
import os
import shutil
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from window_game import WindowGame  # noqa: E402


def main():
    binary = sys.argv[1]
    out = sys.argv[2] if len(sys.argv) > 2 else "docs/screens"
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    with tempfile.TemporaryDirectory() as tmp:
        assets = os.path.join(tmp, "assets")
        shutil.copytree(os.path.join(root, "assets"), assets)
        menu = os.path.join(assets, "scenes", "Menu.json")
        with open(menu) as f:
            text = f.read()
        with open(menu, "w") as f:
            f.write(text.replace('"loop": true', '"loop": 1', 1))
        data = os.path.join(tmp, "data")
        os.mkdir(data)
        g = WindowGame(binary, "GamePlay", "1280x720", data, assets=assets)
        g.step(30)
        g.ask(cmd="click", path="Canvas/IngamePanel/PauseButton")
        g.step(2)
        g.ask(cmd="click", path="Canvas/PausePanel/HomeButton")
        for _ in range(120):
            if g.step(1)["scene"] == "Splash":
                break
        else:
            raise SystemExit("the game never left the level")
        # The privacy panel slides in under the notice.
        g.step(60)
        notices = g.ask(cmd="notices")
        print("scene Splash, notice on screen:", notices["current"])
        g.ask(cmd="screenshot", file=os.path.abspath(os.path.join(out, "load_failed_notice.png")))
        g.quit()


if __name__ == "__main__":
    main()
