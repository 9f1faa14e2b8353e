#!/usr/bin/env python3
"""The autoplay bot: plays Ironstreet's levels through the automation driver
as a player would, from a fresh profile, and prints what happened.

It only clicks buttons that are shown and take input, sets the input actions
a player's devices set (move, look, fire, accelerate, brake), closes a
full-screen ad the way a player does, and reads the driver's read-only
reports (buttons, level, step). It never calls a game method, sets a field or
a stored value, or moves an object.

    tools/autoplay.py --levels 1-3                 # the first three levels, seed 1
    tools/autoplay.py --levels 1 --seed 7 --binary build/release/app/ironstreet-headless

Exit code 0 when every level asked for was won.
"""
import argparse
import json
import math
import os
import shutil
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
FRAME = 1.0 / 60.0
LOOK = 4  # frames between two looks at the level


class Refused(Exception):
    pass


class Game:
    """The real program at the other end of the driver."""

    def __init__(self, binary, assets, seed, data_dir):
        self.p = subprocess.Popen(
            [binary, "--headless", "--drive", "--seed", str(seed), "--data-dir", data_dir, "--assets", assets],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        self.frame = 0
        self.scene = ""

    def ask(self, req):
        self.p.stdin.write(json.dumps(req) + "\n")
        self.p.stdin.flush()
        line = self.p.stdout.readline()
        if not line:
            raise Refused("the game ended while asked " + json.dumps(req))
        return json.loads(line)

    def step(self, frames=1):
        a = self.ask({"cmd": "step", "frames": frames})
        self.frame, self.scene = a["frame"], a["scene"]
        # A full-screen ad holds the game still: the player presses its close.
        if a.get("overlay_paused"):
            # A video still playing is skipped first.
            if not self.ask({"cmd": "ad", "action": "close"})["ok"]:
                self.ask({"cmd": "ad", "action": "skip"})
                self.ask({"cmd": "ad", "action": "close"})
        return a

    def quit(self):
        self.ask({"cmd": "quit"})
        self.p.wait()


class Player:
    def __init__(self, game):
        self.g = game

    # ---- the interface, as a player sees it
    def shown_buttons(self):
        return [b["path"] for b in self.g.ask({"cmd": "buttons"})["buttons"] if b["active"] and b["interactable"]]

    def press(self, path, wait_frames=600):
        """Presses the button once it is shown and takes input."""
        for _ in range(0, wait_frames, 5):
            if path in self.shown_buttons():
                a = self.g.ask({"cmd": "click", "path": path})
                if a["ok"]:
                    return
            self.g.step(5)
        raise Refused("the button %s never showed" % path)

    def shown(self, path):
        return path in self.shown_buttons()

    def wait_scene(self, scene, frames=1200):
        for _ in range(0, frames, 5):
            if self.g.step(5)["scene"] == scene:
                return
        raise Refused("the scene %s never came" % scene)

    # ---- the devices
    def input(self, action, **value):
        value.update(cmd="input", action=action)
        a = self.g.ask(value)
        if not a["ok"]:
            raise Refused(a["error"])

    def aim_yaw(self):
        return self.g.ask({"cmd": "get", "type": "ThirdPersonShooter", "field": "aim_yaw"})["value"]

    def look_towards(self, hero, to):
        """Turns the look towards a point; returns the error left, in degrees."""
        yaw = math.degrees(math.atan2(to[0] - hero[0], to[2] - hero[2]))
        err = math.remainder(yaw - self.aim_yaw(), 360.0)
        self.input("look", x=max(-1.0, min(1.0, err / 12.0)), y=0.0)
        return err


def flat_distance(a, b):
    return math.hypot(a[0] - b[0], a[2] - b[2])


def play_level(p, number, max_seconds=240):
    """Plays one level from its start panel; returns its row of the table."""
    g = p.g
    row = {"level": number, "result": "failed", "seconds": None, "health": None, "fired": 0, "hit": 0, "cars": 0}
    p.press("Canvas/StartPanel/StartButton")
    start = g.frame
    won_at = None
    driving_since = None
    tracks = {}          # where each car of the traffic has been seen: its lane
    car_spot = None      # a point of a lane close to the route, where the hero waits for a car
    waited = 0
    gave_up_cars = False
    asked_car = False
    for _ in range(0, int(max_seconds * 60), LOOK):
        l = g.ask({"cmd": "level"})
        row["fired"], row["hit"] = l["shots"]["fired"], l["shots"]["hit"]
        if l["hero"]:
            row["health"] = l["hero"]["health"]
        if won_at is None and l["kills"] >= l["target"]:
            won_at = g.frame
            row["seconds"] = round((won_at - start) * FRAME, 1)
            p.input("fire", down=False)
            p.input("move", x=0.0, y=0.0)
            p.input("accelerate", value=0.0)
        if l["panel"] == "won":
            row["result"] = "won"
            return row
        if l["panel"] == "failed":
            return row
        if won_at is not None or l["panel"] != "playing":
            g.step(LOOK)
            continue
        mode = l["mode"]
        if mode == "driving":
            if driving_since is None:
                driving_since = g.frame
                row["cars"] += 1
            # A short drive down the street, a stop, and out again.
            driven = g.frame - driving_since
            if driven < 90:
                p.input("accelerate", value=1.0)
            else:
                p.input("accelerate", value=0.0)
                p.input("brake", value=1.0)
                if driven > 150 and p.shown("Canvas/GetOutButton"):
                    p.input("brake", value=0.0)
                    p.press("Canvas/GetOutButton")
            g.step(LOOK)
            continue
        if mode != "on_foot":
            g.step(LOOK)
            continue
        hero = l["hero"]["position"]
        for v in l["vehicles"]:
            if not v["bus"]:
                tracks.setdefault(v["path"], []).append(v["position"])
        enemies = sorted((e for e in l["enemies"] if flat_distance(e["position"], hero) < 35.0),
                         key=lambda e: flat_distance(e["position"], hero))
        if enemies:
            e = enemies[0]
            d = flat_distance(e["position"], hero)
            # The muzzle sits 0.3 m right of the aim line: aim that much to the left.
            correction = math.degrees(math.asin(min(1.0, 0.3 / max(d, 0.5))))
            target = e["position"]
            yaw = math.degrees(math.atan2(target[0] - hero[0], target[2] - hero[2])) - correction
            err = math.remainder(yaw - p.aim_yaw(), 360.0)
            p.input("look", x=max(-1.0, min(1.0, err / 12.0)), y=0.0)
            p.input("move", x=0.0, y=0.0)
            p.input("fire", down=abs(err) < 2.0)
        elif not asked_car and l["vehicle"] and p.shown("Canvas/CarButton"):
            # A car stopped beside the hero: take it over once.
            p.input("fire", down=False)
            p.input("move", x=0.0, y=0.0)
            p.press("Canvas/CarButton")
            asked_car = True
        else:
            p.input("fire", down=False)
            waves = sorted((w for w in l["waves"] if not w["fired"]), key=lambda w: w["wave_no"])
            goal = None
            if not asked_car and not gave_up_cars:
                if car_spot is None:
                    # A lane a car has driven, a few steps off the route: wait in it, the car stops for the hero.
                    near = sorted((q for track in tracks.values() for q in track), key=lambda q: flat_distance(q, hero))
                    if near and flat_distance(near[0], hero) < 20.0:
                        car_spot = near[0]
                if car_spot is not None:
                    if flat_distance(car_spot, hero) > 0.8:
                        goal = car_spot
                    else:
                        waited += LOOK
                        p.input("move", x=0.0, y=0.0)
                        if waited > 60 * 40:
                            gave_up_cars = True  # no car came by: on with the route
                        g.step(LOOK)
                        continue
            if goal is None and waves:
                goal = waves[0]["position"]
            if goal is None:
                p.input("move", x=0.0, y=0.0)
            else:
                err = p.look_towards(hero, goal)
                p.input("move", x=0.0, y=(0.8 if goal is car_spot else 1.0) if abs(err) < 20.0 else 0.0)
        g.step(LOOK)
    return row


def parse_levels(text):
    out = []
    for part in text.split(","):
        if "-" in part:
            a, b = part.split("-")
            out.extend(range(int(a), int(b) + 1))
        else:
            out.append(int(part))
    return out


def table(rows):
    lines = ["| level | result | time (game s) | health left | shots fired | shots hit | cars taken |",
             "|---|---|---|---|---|---|---|"]
    for r in rows:
        lines.append("| %d | %s | %s | %s | %d | %d | %d |" % (
            r["level"], r["result"], "-" if r["seconds"] is None else "%.1f" % r["seconds"],
            "-" if r["health"] is None else "%g" % r["health"], r["fired"], r["hit"], r["cars"]))
    return "\n".join(lines)


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--binary", default=os.path.join(ROOT, "build/release/app/ironstreet-headless"))
    ap.add_argument("--assets", default=os.path.join(ROOT, "assets"))
    ap.add_argument("--levels", default="1-3", help="levels to play in order, e.g. 1-3 or 1,2")
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--write", metavar="FILE", help="also put the table into FILE's autoplay section (docs/levels.md)")
    args = ap.parse_args()

    data_dir = tempfile.mkdtemp(prefix="ironstreet-autoplay-")
    rows = []
    game = Game(args.binary, args.assets, args.seed, data_dir)
    try:
        p = Player(game)
        # A fresh profile: the privacy notice, the menu, the weapon shop, the level grid.
        p.press("Canvas/PrivacyPanel/CloseButton")
        p.wait_scene("Menu")
        p.press("Canvas/MainPanel/PlayButton")
        game.step(2)
        select = [b for b in p.shown_buttons() if b.startswith("Canvas/WeaponPanel/") and b.endswith("/SelectButton")]
        if not select:
            raise Refused("the weapon shop shows no weapon to go on with")
        p.press(select[0])
        for n in parse_levels(args.levels):
            buttons = [b for b in p.shown_buttons() if b.startswith("Canvas/LevelPanel/") and b.endswith("/Level%d" % n)]
            if not buttons:
                game.step(30)
                buttons = [b for b in p.shown_buttons() if b.startswith("Canvas/LevelPanel/") and b.endswith("/Level%d" % n)]
            if not buttons:
                print("level %d: its button on the level grid is not open" % n, file=sys.stderr)
                break
            p.press(buttons[0])
            p.wait_scene("GamePlay")
            row = play_level(p, n)
            rows.append(row)
            if row["result"] != "won":
                break
            p.press("Canvas/CompletePanel/NextButton")
            p.wait_scene("Menu")
            game.step(2)
        game.quit()
    except Refused as e:
        print("autoplay: " + str(e), file=sys.stderr)
    finally:
        if game.p.poll() is None:
            game.p.kill()
        shutil.rmtree(data_dir, ignore_errors=True)
    print(table(rows))
    if args.write:
        write_section(args.write, args, table(rows))
    wanted = parse_levels(args.levels)
    if len(rows) != len(wanted) or any(r["result"] != "won" for r in rows):
        return 1
    if not any(r["cars"] for r in rows):
        print("autoplay: no car was taken over in any level", file=sys.stderr)
        return 1
    return 0


BEGIN, END = "<!-- autoplay table: tools/autoplay.py --write -->", "<!-- end of the autoplay table -->"


def write_section(path, args, text):
    """Replaces the autoplay section of a markdown file (appends it the first time)."""
    old = open(path).read() if os.path.exists(path) else ""
    section = "%s\n`tools/autoplay.py --levels %s --seed %d`, headless, from a fresh profile:\n\n%s\n%s" % (
        BEGIN, args.levels, args.seed, text, END)
    if BEGIN in old and END in old:
        new = old[:old.index(BEGIN)] + section + old[old.index(END) + len(END):]
    else:
        new = old + ("\n" if old and not old.endswith("\n") else "") + ("\n" if old else "") + section + "\n"
    with open(path, "w") as f:
        f.write(new)


if __name__ == "__main__":
    sys.exit(main())
