#!/usr/bin/env python3
"""Takes the level's screenshots under a virtual X server (docs/screens/):
the start panel (also at 800x480 and 2560x1440), play with enemies in view,
driving a taken car, the complete panel and the fail panel.

    tools/level_screens.py build/release/app/ironstreet [docs/screens]
"""
import json
import math
import os
import subprocess
import sys


class Game:
    def __init__(self, binary, size):
        self.p = subprocess.Popen(["xvfb-run", "-a", "-s", "-screen 0 %sx24" % size, binary, "--drive", "--scene", "GamePlay",
                                   "--window-size", size], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                  stderr=subprocess.DEVNULL, text=True)

    def ask(self, **req):
        self.p.stdin.write(json.dumps(req) + "\n")
        self.p.stdin.flush()
        return json.loads(self.p.stdout.readline())

    def step(self, n):
        return self.ask(cmd="step", frames=n)

    def shot(self, path):
        a = self.ask(cmd="screenshot", file=path)
        print(path, a.get("ok"))

    def quit(self):
        self.ask(cmd="quit")
        self.p.wait()

    def look_towards(self, yaw):
        aim = self.ask(cmd="get", type="ThirdPersonShooter", field="aim_yaw")["value"]
        err = math.remainder(yaw - aim, 360.0)
        self.ask(cmd="input", action="look", x=max(-1.0, min(1.0, err / 12.0)), y=0.0)
        return err


def yaw_to(a, b):
    return math.degrees(math.atan2(b[0] - a[0], b[2] - a[2]))


def main():
    binary = sys.argv[1]
    out = sys.argv[2] if len(sys.argv) > 2 else "docs/screens"
    for size in ["800x480", "2560x1440"]:
        g = Game(binary, size)
        g.step(30)
        g.shot(os.path.join(out, "level_start_%s.png" % size))
        g.quit()

    g = Game(binary, "1280x720")
    g.step(30)
    g.shot(os.path.join(out, "level_start.png"))
    g.ask(cmd="click", path="Canvas/StartPanel/StartButton")
    g.ask(cmd="input", action="move", x=0.0, y=0.8)
    for _ in range(400):
        g.step(4)
        level = g.ask(cmd="level")
        hero = level["hero"]["position"]
        near = [e for e in level["enemies"] if math.dist(e["position"], hero) < 22]
        if near:
            g.ask(cmd="input", action="move", x=0.0, y=0.0)
            for _ in range(30):
                g.look_towards(yaw_to(hero, near[0]["position"]))
                g.step(2)
            g.ask(cmd="input", action="fire", down=True)
            g.step(8)
            break
    g.shot(os.path.join(out, "level_enemies.png"))
    g.ask(cmd="input", action="fire", down=False)
    g.ask(cmd="call", type="ingamegui", method="win_game")
    g.step(20)
    g.shot(os.path.join(out, "level_complete.png"))
    g.ask(cmd="call", type="ingamegui", method="restart_btn_pressed")
    g.step(10)
    g.ask(cmd="click", path="Canvas/StartPanel/StartButton")
    g.step(10)
    g.ask(cmd="call", type="ingamegui", method="failed_game")
    g.step(20)
    g.shot(os.path.join(out, "level_fail.png"))
    g.ask(cmd="call", type="ingamegui", method="restart_btn_pressed")
    g.step(10)
    g.ask(cmd="click", path="Canvas/StartPanel/StartButton")
    # Into the lane of the car that loops the south-west block, and wait for it.
    for _ in range(900):
        level = g.ask(cmd="level")
        hero = level["hero"]["position"]
        goal = [-0.9, 0.0, -30.0]
        if math.dist([hero[0], hero[2]], [goal[0], goal[2]]) > 0.8:
            err = g.look_towards(yaw_to(hero, goal))
            g.ask(cmd="input", action="move", x=0.0, y=0.8 if abs(err) < 25 else 0.0)
        else:
            g.ask(cmd="input", action="move", x=0.0, y=0.0)
        if g.ask(cmd="find", path="Canvas/CarButton")["active"]:
            break
        g.step(4)
    g.ask(cmd="click", path="Canvas/CarButton")
    g.ask(cmd="input", action="accelerate", value=1.0)
    g.step(90)
    g.shot(os.path.join(out, "level_driving.png"))
    g.quit()


if __name__ == "__main__":
    main()
