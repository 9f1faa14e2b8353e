#!/usr/bin/env python3
"""Takes the level's screenshots under a virtual X server (docs/screens/):
the start panel (also at 800x480 and 2560x1440), play with enemies in view,
driving a taken car, the complete panel and the fail panel.

    tools/level_screens.py build/release/app/ironstreet [docs/screens]

With --levels, every level's district instead (docs/screens/levels/): its
start panel and a fight at its first wave, and a table of the frame time and
resident memory the window reports in each (1280x720):

    tools/level_screens.py --levels build/release/app/ironstreet [docs/screens/levels]
"""
import json
import math
import os
import shutil
import subprocess
import tempfile
import sys


class Game:
    def __init__(self, binary, size):
        # A profile of its own: the player's may be in use by a game already.
        self.data = tempfile.mkdtemp(prefix="ironstreet-screens-")
        self.p = subprocess.Popen(["xvfb-run", "-a", "-s", "-screen 0 %sx24" % size, binary, "--drive", "--scene", "GamePlay",
                                   "--window-size", size, "--data-dir", self.data], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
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

    def close_ad(self):
        # The end panels come with an interstitial: closed as a player would.
        self.ask(cmd="ad", action="close")
        self.step(2)

    def quit(self):
        self.ask(cmd="quit")
        self.p.wait()
        shutil.rmtree(self.data, ignore_errors=True)

    def look_towards(self, yaw):
        aim = self.ask(cmd="get", type="ThirdPersonShooter", field="aim_yaw")["value"]
        err = math.remainder(yaw - aim, 360.0)
        self.ask(cmd="input", action="look", x=max(-1.0, min(1.0, err / 12.0)), y=0.0)
        return err


def yaw_to(a, b):
    return math.degrees(math.atan2(b[0] - a[0], b[2] - a[2]))


def fight_first_wave(g, frames=900):
    """Walks to the first wave volume and shoots at the nearest enemy in sight for a while."""
    fired_at = None
    for f in range(0, frames, 4):
        level = g.ask(cmd="level")
        hero = level["hero"]["position"]
        near = sorted(level["enemies"], key=lambda e: math.dist(e["position"], hero))
        if near and math.dist(near[0]["position"], hero) < 40:
            e = near[0]["position"]
            g.ask(cmd="input", action="move", x=0.0, y=0.0)
            err = g.look_towards(yaw_to(hero, e) - math.degrees(math.asin(min(1.0, 0.3 / max(math.dist(e, hero), 0.5)))))
            g.ask(cmd="input", action="fire", down=abs(err) < 3)
            fired_at = fired_at if fired_at is not None else f
            if f - fired_at > 60 and abs(err) < 3:
                return True
        else:
            todo = [w for w in level["waves"] if not w["fired"]]
            if not todo:
                return False
            w = min(todo, key=lambda w: w["wave_no"])
            err = g.look_towards(yaw_to(hero, w["position"]))
            g.ask(cmd="input", action="move", x=0.0, y=1.0 if abs(err) < 20 else 0.0)
        g.step(4)
    return False


def levels(binary, out):
    os.makedirs(out, exist_ok=True)
    g = Game(binary, "1280x720")
    g.step(5)
    rows = []
    for n in range(1, 26):
        g.ask(cmd="set", type="GameManager1", field="level_no", value=n)
        g.ask(cmd="call", type="ingamegui", method="restart_btn_pressed")
        g.step(20)
        g.shot(os.path.join(out, "level%02d_start.png" % n))
        g.ask(cmd="click", path="Canvas/StartPanel/StartButton")
        g.step(30)
        times = []
        for _ in range(30):
            g.step(1)
            times.append(g.ask(cmd="frame_stats")["frame_ms"])
        fight = fight_first_wave(g)
        g.step(2)
        g.shot(os.path.join(out, "level%02d_fight.png" % n))
        for _ in range(30):
            g.step(1)
            times.append(g.ask(cmd="frame_stats")["frame_ms"])
        g.ask(cmd="input", action="fire", down=False)
        g.ask(cmd="input", action="move", x=0.0, y=0.0)
        stats = g.ask(cmd="frame_stats")
        times.sort()
        rows.append((n, times[len(times) // 2], times[-1], stats["draw_calls"], stats["resident_kb"] / 1024.0, fight))
        print("level %2d: median %.1f ms, worst %.1f ms, %d draw calls, %.0f MB resident%s" % (
            rows[-1][:5] + ("" if fight else ", no fight reached",)))
    g.quit()
    print("| level | median frame ms | worst frame ms | fps (median) | draw calls | resident MB |")
    print("|---|---|---|---|---|---|")
    for n, med, worst, calls, mb, _ in rows:
        print("| %d | %.1f | %.1f | %.0f | %d | %.0f |" % (n, med, worst, 1000.0 / max(med, 0.01), calls, mb))


def main():
    if sys.argv[1] == "--levels":
        levels(sys.argv[2], sys.argv[3] if len(sys.argv) > 3 else "docs/screens/levels")
        return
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
    g.close_ad()
    g.shot(os.path.join(out, "level_complete.png"))
    g.ask(cmd="call", type="ingamegui", method="restart_btn_pressed")
    g.step(10)
    g.ask(cmd="click", path="Canvas/StartPanel/StartButton")
    g.step(10)
    g.ask(cmd="call", type="ingamegui", method="failed_game")
    g.step(20)
    g.close_ad()
    g.shot(os.path.join(out, "level_fail.png"))
    g.quit()

    g = Game(binary, "1280x720")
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
        g.step(8)
    g.ask(cmd="click", path="Canvas/CarButton")
    g.ask(cmd="input", action="accelerate", value=1.0)
    g.step(90)
    g.shot(os.path.join(out, "level_driving.png"))
    g.quit()


if __name__ == "__main__":
    main()
