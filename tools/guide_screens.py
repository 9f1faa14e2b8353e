#!/usr/bin/env python3
"""Takes the guidance pictures under a virtual X server, from the repository root:

    tools/guide_screens.py build/release/app/ironstreet [docs/screens]

guide_start_controls.png (level 1's start panel with the controls of the
device in use), guide_objective_marker.png (level 1 just after start: the
marker over the first wave volume up the street, with its distance),
guide_objective_arrow.png (the hero turned away from it: the arrow at the
screen's edge turned towards it) and guide_minimap_streets.png (level 5 on its
way: the minimap's streets and blocks under its markers, the marker ahead).
"""
import os
import sys

from level_screens import Game, flat, yaw_to


def main():
    binary = sys.argv[1] if len(sys.argv) > 1 else "build/release/app/ironstreet"
    out = sys.argv[2] if len(sys.argv) > 2 else "docs/screens"
    g = Game(binary, "1280x720")
    try:
        g.start_level(1)
        g.step(30)
        g.shot(os.path.join(out, "guide_start_controls.png"))

        g.play()
        g.step(20)
        g.shot(os.path.join(out, "guide_objective_marker.png"))

        # Turned away to the left of the street: the first volume is behind and to the right.
        level = g.level()
        hero = level["hero"]["position"]
        wave = min(level["waves"], key=lambda w: w["wave_no"])
        g.place_hero(hero, yaw_to(hero, wave["position"]) - 125)
        g.step(40)
        g.shot(os.path.join(out, "guide_objective_arrow.png"))

        g.start_level(5)
        g.play()
        level = g.level()
        # Through the first intersection (its wave comes out), then on to halfway to the second: well inside the
        # district, streets every way on the map, the marker ahead.
        waves = sorted(level["waves"], key=lambda w: w["wave_no"])
        a, b = waves[0]["position"], waves[1]["position"]
        g.place_hero(a, yaw_to(a, b))
        g.step(10)
        g.place_hero([(a[0] + b[0]) / 2, 0, (a[2] + b[2]) / 2], yaw_to(a, b))
        g.step(30)
        g.shot(os.path.join(out, "guide_minimap_streets.png"))
    finally:
        g.quit()


if __name__ == "__main__":
    main()
