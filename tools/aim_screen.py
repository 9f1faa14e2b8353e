#!/usr/bin/env python3
"""The crosshair over an enemy at level 1's first wave, taken in the window under a virtual X server:

    tools/aim_screen.py build/release/app/ironstreet [docs/screens/aim_crosshair_enemy.png]

The hero is put a few steps before the first wave volume, facing it (as tools/level_screens.py does), and walks in;
once an enemy of the wave is in sight the look is laid on its chest, as a player would lay the crosshair on it: the
camera's ray runs along the aim through a point SHOULDER metres right of the hero's head. The picture is taken when the
crosshair reports the enemy under it, before a shot is fired. Exits non-zero when no enemy came under it.
"""
import math
import sys

from level_screens import Game, flat, in_sight, walk_to_first_wave, yaw_to

# kit::ThirdPersonCamera in the play scene: the arm's pivot above the hero's feet and right of him.
PIVOT_HEIGHT, SHOULDER = 1.6, 0.75
# Where kit::CharacterController::chest() is, above an enemy's feet.
CHEST = 1.26


def lay_on(g, hero, enemy):
    """Turns the aim so the crosshair's ray passes through the enemy's chest."""
    d = max(flat(hero, enemy), SHOULDER + 0.05)
    yaw = yaw_to(hero, enemy) - math.degrees(math.asin(SHOULDER / d))
    along = math.sqrt(d * d - SHOULDER * SHOULDER)
    pitch = math.degrees(math.atan2(enemy[1] + CHEST - (hero[1] + PIVOT_HEIGHT), along))
    g.ask(cmd="set", type="ThirdPersonShooter", field="aim_yaw", value=yaw)
    g.ask(cmd="set", type="ThirdPersonShooter", field="aim_pitch", value=pitch)


def main():
    binary = sys.argv[1] if len(sys.argv) > 1 else "build/release/app/ironstreet"
    out = sys.argv[2] if len(sys.argv) > 2 else "docs/screens/aim_crosshair_enemy.png"
    g = Game(binary, "1280x720")
    try:
        g.step(30)
        g.play()
        _, centre = walk_to_first_wave(g)
        for _ in range(900):
            g.step(2)
            level = g.level()
            hero = level["hero"]["position"]
            seen = sorted((e for e in level["enemies"] if flat(e["position"], hero) < 30 and in_sight(g, hero, e)),
                          key=lambda e: flat(e["position"], hero))
            if not seen:
                if flat(hero, centre) < 1.5:
                    g.ask(cmd="input", action="move", x=0.0, y=0.0)
                continue
            g.ask(cmd="input", action="move", x=0.0, y=0.0)
            # Near enough to be seen well, far enough that the hero is not yet shot down.
            if flat(seen[0]["position"], hero) > 20:
                continue
            lay_on(g, hero, seen[0]["position"])
            g.step(3)
            # The body turns after the aim: the picture waits until the hero faces where he looks.
            body = g.ask(cmd="get", type="Transform", path=level["hero"]["path"], field="rotation")["value"][1]
            aim = g.ask(cmd="get", type="ThirdPersonShooter", field="aim_yaw")["value"]
            facing = abs(math.remainder(body - aim, 360.0)) < 3
            if facing and g.ask(cmd="call", type="Crosshair", method="on_enemy")["result"]:
                g.shot(out)
                return 0
        print("no enemy came under the crosshair", file=sys.stderr)
        g.shot(out)
        return 1
    finally:
        g.quit()


if __name__ == "__main__":
    sys.exit(main())
