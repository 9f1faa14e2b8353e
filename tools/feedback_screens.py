#!/usr/bin/env python3
"""Takes the pictures of what a fight shows and sounds like, under a virtual X
server, from the repository root:

    tools/feedback_screens.py build/release/app/ironstreet [docs/screens]

All at level 1's first wave, 1280x720, played through the driver as
tools/level_screens.py plays it (the hero put a few steps before the wave
volume, then walking in, aiming and firing):

- feedback_damage_indicator.png: the hero at low health (the red edge round the
  screen, the health number low) just hit by an enemy on his left (the red arc
  toward it);
- feedback_hit_marker.png: the hero's shot striking the enemy (the hit mark
  round the crosshair, the muzzle flash, the tracers);
- feedback_enemy_falling.png: the enemy the shots killed tipping over (the kill
  mark still at the crosshair); feedback_enemy_lying.png: the body a second
  later, lying where it fell;
- feedback_vehicle_blast.png, feedback_vehicle_wreck.png: the nearest vehicle
  shot until it blows up, and its burning hulk two seconds later;
- feedback_hero_fallen.png: the hero killed, lying on his back.
"""
import math
import os
import sys
import tempfile

import level_screens
from level_screens import flat, yaw_to
from window_game import WindowGame


class Game(level_screens.Game):
    def __init__(self, binary, size):
        self.data = tempfile.mkdtemp(prefix="ironstreet-feedback-")
        self.bits = 8
        # A display of its own (-a): other pictures may be taken at the same time.
        WindowGame.__init__(self, binary, "GamePlay", size, self.data)

    def marker(self):
        return self.ask(cmd="call", type="HitMarker", method="kind_index")["result"]

    def hits_taken(self):
        return self.ask(cmd="call", type="CharacterController", path="Hero", method="hits_taken")["result"]

    def set_health(self, v):
        self.ask(cmd="set", type="CharacterController", path="Hero", field="health", value=v)


def enemy_in_sight(g):
    """Walks into level 1's first wave volume and waits for an enemy in sight within 20 m; its path, or None."""
    for _, _, seen in level_screens.look_for_enemies(g, 20):
        if seen:
            return seen[0]["path"]
    return None


def where(g, path):
    level = g.level()
    e = next((e for e in level["enemies"] if e["path"] == path), None)
    return level["hero"]["position"], e


def aim_at(g, hero, e):
    # The camera looks over the right shoulder: a little left of the line to the enemy.
    g.aim(yaw_to(hero, e) - math.degrees(math.asin(min(1.0, 0.3 / max(flat(e, hero), 0.5)))))


def blast(g, out):
    """The nearest vehicle shot until it blows up: the blast, then its burning hulk."""
    level = g.level()
    hero = level["hero"]["position"]
    car = min(level["vehicles"], key=lambda v: flat(v["position"], hero))
    for _ in range(600):
        v = next((v for v in g.level()["vehicles"] if v["path"] == car["path"]), None)
        if not v or not g.shown(car["path"]):
            break
        hero = g.level()["hero"]["position"]
        if flat(hero, v["position"]) > 16:
            g.aim(yaw_to(hero, v["position"]))
            g.ask(cmd="input", action="move", x=0.0, y=1.0)
        else:
            g.ask(cmd="input", action="move", x=0.0, y=0.0)
            aim_at(g, hero, v["position"])
            g.ask(cmd="input", action="fire", down=True)
        g.step(1)
    g.ask(cmd="input", action="fire", down=False)
    g.ask(cmd="input", action="move", x=0.0, y=0.0)
    g.step(10)
    g.shot(os.path.join(out, "feedback_vehicle_blast.png"))
    g.step(120)
    g.shot(os.path.join(out, "feedback_vehicle_wreck.png"))


def main():
    args = sys.argv[1:]
    if not args:
        raise SystemExit(__doc__)
    out = args[1] if len(args) > 1 else "docs/screens"
    g = Game(args[0], "1280x720")
    try:
        g.step(30)
        g.play()
        target = enemy_in_sight(g)
        if not target:
            raise SystemExit("level 1: no enemy in sight at the first wave")

        # Low health, the enemy on the left: waits for its next hit.
        g.set_health(60)
        hero, e = where(g, target)
        g.aim(yaw_to(hero, e["position"]) + 80)
        seen = g.hits_taken()
        for _ in range(600):
            g.step(1)
            if g.hits_taken() > seen:
                break
            g.set_health(60)
        g.step(4)
        g.shot(os.path.join(out, "feedback_damage_indicator.png"))
        g.set_health(200)

        # Closer, then firing at the enemy: the picture of a hit is taken as
        # the next shot leaves (its muzzle flash), the hit mark still up.
        for _ in range(200):
            hero, e = where(g, target)
            if not e or flat(hero, e["position"]) < 11:
                break
            print("closing in: %.1f m" % flat(hero, e["position"]))
            g.aim(yaw_to(hero, e["position"]))
            g.ask(cmd="input", action="move", x=0.0, y=1.0)
            g.step(2)
        g.ask(cmd="input", action="move", x=0.0, y=0.0)
        took_hit = took_kill = False
        body = None
        for _ in range(900):
            hero, e = where(g, target)
            if not e:
                break
            body = e["position"]
            aim_at(g, hero, body)
            g.ask(cmd="input", action="fire", down=True)
            fired = g.level()["shots"]["fired"]
            g.step(1)
            m = g.marker()
            if m == 1 and not took_hit and g.level()["shots"]["fired"] > fired:
                # The flash shows from the frame after the shot leaves.
                g.step(1)
                g.shot(os.path.join(out, "feedback_hit_marker.png"))
                took_hit = True
            if m == 2:
                took_kill = True
                break
        g.ask(cmd="input", action="fire", down=False)
        if not took_kill:
            raise SystemExit("level 1: the enemy was not killed")
        # The body falls away from the shots: seen from a step to the side.
        hero = g.level()["hero"]["position"]
        d = max(flat(hero, body), 1.0)
        along = [(body[0] - hero[0]) / d, (body[2] - hero[2]) / d]
        side = [along[1], -along[0]]
        g.place_hero([hero[0] - side[0] * 4.5 + along[0] * 2.0, 0, hero[2] - side[1] * 4.5 + along[1] * 2.0], 0)
        hero = g.level()["hero"]["position"]
        # Left of the line to it, so the hero's own back does not hide it.
        g.aim(yaw_to(hero, body) - 14)
        g.step(20)
        g.shot(os.path.join(out, "feedback_enemy_falling.png"))
        g.step(60)
        g.shot(os.path.join(out, "feedback_enemy_lying.png"))
        blast(g, out)
        # The hero's own death: he falls too.
        g.ask(cmd="call", type="CharacterController", path="Hero", method="damage", args=[10000])
        g.step(30)
        g.shot(os.path.join(out, "feedback_hero_fallen.png"))
    finally:
        g.quit()


if __name__ == "__main__":
    main()
