#!/usr/bin/env python3
"""Takes docs/screens/rifle_after_car.png: level 1 in a real window under a
virtual X server, the hero takes a car of the traffic, drives off a little,
gets out, and is shown on foot again with his rifle in his hands; then
docs/screens/victory_dance.png: the level won (the kill counter called as
the kills would), the dancer under the complete panel.

    python3 tools/rifle_screen.py build/release/app/ironstreet
"""
import os
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from window_game import WindowGame  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def main():
    binary = sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build/release/app/ironstreet")
    out = os.path.join(ROOT, "docs/screens/rifle_after_car.png")
    with tempfile.TemporaryDirectory() as data:
        g = WindowGame(binary, "GamePlay", "1280x720", data)
        g.ask(cmd="set", type="GameManager1", field="level_no", value=1)
        g.step(5)
        g.ask(cmd="click", path="Canvas/StartPanel/StartButton")
        g.step(30)
        car = next(v for v in g.ask(cmd="level")["vehicles"] if not v["bus"])
        # Beside the car, in its trigger volume: it stops and offers itself.
        x, y, z = car["position"]
        g.ask(cmd="set", type="Transform", path="Hero", field="world_position", value=[x + 2.2, 0.2, z])
        for _ in range(60):
            g.step(1)
            if g.ask(cmd="find", path="Canvas/CarButton")["active"]:
                break
        g.ask(cmd="click", path="Canvas/CarButton")
        g.step(20)
        g.ask(cmd="input", action="accelerate", value=1.0)
        g.step(60)
        g.ask(cmd="input", action="accelerate", value=0.0)
        g.ask(cmd="input", action="brake", value=1.0)
        g.step(60)
        g.ask(cmd="input", action="brake", value=0.0)
        g.ask(cmd="click", path="Canvas/GetOutButton")
        for _ in range(240):
            g.step(1)
            if g.ask(cmd="level")["mode"] == "on_foot":
                break
        g.step(40)
        level = g.ask(cmd="level")
        scale = g.ask(cmd="get", type="Transform", path="Hero/Gun", field="scale")["value"]
        print("mode %s, rifle scale %s" % (level["mode"], scale))
        # Turned a quarter to his right, he shows the rifle from its side.
        turn = g.ask(cmd="get", type="Transform", path="Hero", field="rotation")["value"]
        g.ask(cmd="set", type="Transform", path="Hero", field="rotation", value=[0, turn[1] + 80, 0])
        g.step(1)
        g.ask(cmd="screenshot", file=out)
        for _ in range(level["target"]):
            g.ask(cmd="call", type="ingamegui", method="counter")
        g.step(4 * 60 + 30)
        dance = os.path.join(ROOT, "docs/screens/victory_dance.png")
        g.ask(cmd="screenshot", file=dance)
        print("panel %s, mode %s" % (g.ask(cmd="level")["panel"], g.ask(cmd="level")["mode"]))
        g.quit()
    print(out)


if __name__ == "__main__":
    main()
