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

    def __init__(self, binary, assets, seed, data_dir, stderr=None, env=None):
        self.p = subprocess.Popen(
            [binary, "--headless", "--drive", "--seed", str(seed), "--data-dir", data_dir, "--assets", assets],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=stderr, env=env, text=True)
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


def yaw_to(a, b):
    return math.degrees(math.atan2(b[0] - a[0], b[2] - a[2]))


# What a player learns of the enemy kinds by playing: how hard each hits
# (damage a second) and how many rifle shots it takes. The danger of a kind
# is the damage it would still deal while the hero shoots it down.
KIND_DPS = {"EnemyGrunt": 6.0, "EnemyRunner": 6.0, "EnemyHeavy": 9.0, "EnemyRobot": 20.0}
RIFLE_DAMAGE = 25.0
BULLET_SPEED = 120.0
# The rifle's muzzle, from the hero's feet when the hero faces the aim: right and ahead.
MUZZLE_RIGHT, MUZZLE_AHEAD = 0.3, 1.0
# The camera's ray through the crosshair passes this far right of the hero (the play scene's ThirdPersonCamera).
SHOULDER = 0.75
# Beyond this an enemy's shots do not reach (their pistols carry 60 m).
ENEMY_REACH = 60.0
STRAFE = float(os.environ.get("STRAFE", "1"))


def kind_of(path):
    name = path.rsplit("/", 1)[-1]
    return name.split("(")[0]


class LevelPlay:
    """One level from its start panel to its complete (or fail) panel."""

    def __init__(self, player, number, max_seconds):
        self.p, self.g = player, player.g
        self.number = number
        self.max_frames = int(max_seconds * 60)
        self.row = {"level": number, "result": "failed", "seconds": None, "health": None, "fired": 0, "hit": 0, "cars": 0}
        self.tracks = {}        # where each car of the traffic has been seen: its lane
        self.car_spot = None    # a point of a lane close to the route, where the hero waits for a car
        self.waited = 0
        self.gave_up_cars = False
        self.asked_car = False
        self.driving_since = None
        self.strafe = 1.0       # the side the hero sidesteps to while it shoots
        self.strafe_frames = 0
        self.firing = False
        self.wait_for = None    # (frame to give up, enemy path): holding a corner for an enemy on its way
        self.start = 0
        self.last_health = None
        self.spot = None
        self.spot_progress = None  # (frame, distance): when the walk to the spot last got nearer, and how near
        self.bad_spots = []     # spots the hero walked at and never reached (a wall's edge, a kerb)
        self.live = set()
        self.route_checked, self.route_blocked = -1000, False
        self.crossing_reached = None  # the wave whose way the hero went back to the route for, once there
        self.start_position = None    # where the hero stood at the start: the route's first point
        self.prev_enemies, self.prev_frame = [], 0
        self.walk_check = None  # (frame, position) where a walk was last seen under way
        self.aside, self.aside_until = 1.0, 0
        self.reachable = False

    # ---- what the hero sees
    def ray_clear(self, a, b, enemy_ok=False):
        """Whether nothing but characters (and an enemy, if asked) stands on the straight line a-b."""
        hits = self.g.ask({"cmd": "raycast", "from": a, "to": b, "all": True}).get("hits", [])
        for h in hits:
            if h["tag"] in ("Player", "Bullet") or h["path"].startswith("Hero/"):
                continue
            # A fallen enemy's body stops shots until it is gone: only a live one counts.
            return enemy_ok and h["tag"] == "Enemy" and h["path"] in self.live
        return True

    def city_clear(self, a, b):
        """Whether no part of the standing city (a building, a wall, a railing, a street prop) stands
        on the straight line a-b; what moves or goes (traffic, a car left standing, people, crates)
        does not close a street."""
        hits = self.g.ask({"cmd": "raycast", "from": a, "to": b, "all": True}).get("hits", [])
        return not any("/City/" in h["path"] for h in hits)

    def muzzle(self, hero, yaw):
        r = math.radians(yaw)
        return [hero[0] + math.sin(r) * MUZZLE_AHEAD + math.cos(r) * MUZZLE_RIGHT, hero[1] + 1.35,
                hero[2] + math.cos(r) * MUZZLE_AHEAD - math.sin(r) * MUZZLE_RIGHT]

    def aim_point(self, hero, at):
        """The part of an enemy the rifle reaches from here: its middle, or else its left or right
        edge past a corner (a point beside it at the height the level shot flies); None when hidden."""
        m = self.muzzle(hero, yaw_to(hero, at))
        if not self.ray_clear([hero[0], hero[1] + 1.35, hero[2]], m):
            return None
        d = max(flat_distance(m, at), 1e-3)
        side = ((at[2] - m[2]) / d, -(at[0] - m[0]) / d)  # across the line of fire
        for off in (0.0, 0.22, -0.22):
            point = [at[0] + side[0] * off, m[1], at[2] + side[1] * off]
            if self.ray_clear(m, point, enemy_ok=True):
                return point
        return None

    def sees(self, hero, at):
        return self.aim_point(hero, at) is not None

    def step_into_sight(self, hero, at):
        """A spot a few steps away, reachable straight on, from which the rifle reaches a point; or None."""
        best = None
        for radius in (1.5, 3.0, 4.5, 7.0, 10.0, 14.0):
            for k in range(12):
                a = math.radians(k * 30.0)
                spot = [hero[0] + math.sin(a) * radius, hero[1], hero[2] + math.cos(a) * radius]
                if flat_distance(spot, at) < 5.0 or self.is_bad(spot):
                    continue
                if not self.ray_clear([hero[0], hero[1] + 0.5, hero[2]], [spot[0], spot[1] + 0.5, spot[2]]):
                    continue
                if self.sees(spot, at):
                    return spot
        return best

    def spot_stalled(self, hero):
        """Whether the walk to the spot has got no nearer for three seconds."""
        d = flat_distance(self.spot, hero)
        frame, best = self.spot_progress
        if d < best - 0.3:
            self.spot_progress = (self.g.frame, d)
            return False
        return self.g.frame - frame > 180

    def is_bad(self, spot):
        return any(flat_distance(spot, b) < 1.0 for b in self.bad_spots)

    def track(self, enemies):
        """Follows the enemies from one look to the next. Their paths do not tell them apart (two
        clones of one kind share one), so each is matched to the nearest one of its kind seen at
        the last look; gives each a velocity (smoothed) and a raw speed."""
        now = self.g.frame
        prev, self.prev_enemies = self.prev_enemies, []
        for e in enemies:
            pos, v, speed = e["position"], (0.0, 0.0), 0.0
            same = [q for q in prev if q[0] == e["path"]]
            if same and now > self.prev_frame:
                q = min(same, key=lambda q: flat_distance(q[1], pos))
                dt = (now - self.prev_frame) * FRAME
                raw = ((pos[0] - q[1][0]) / dt, (pos[2] - q[1][2]) / dt)
                speed = math.hypot(*raw)
                if speed < 8.0:  # else a jump, or another of its kind
                    v = (q[2][0] * 0.6 + raw[0] * 0.4, q[2][1] * 0.6 + raw[1] * 0.4)
            e["velocity"], e["speed"] = v, speed
            self.prev_enemies.append((e["path"], pos, v))
        self.prev_frame = now

    def lead(self, e, hero):
        """Where a moving enemy will be when a bullet fired now reaches it."""
        pos, v = e["position"], e["velocity"]
        if math.hypot(*v) < 1.0:  # standing, or pushed about by its neighbour
            return pos
        # The flight, and the frames before the turn of the aim shows.
        t = flat_distance(pos, hero) / BULLET_SPEED + 3 * FRAME
        return [pos[0] + v[0] * t, pos[1], pos[2] + v[1] * t]

    def aim_at(self, hero, target):
        """The yaw that lays the crosshair on the target: its ray runs along the aim SHOULDER metres right of the
        hero, and the shot leaves the muzzle toward what it covers."""
        d = max(flat_distance(hero, target), SHOULDER + 0.05)
        return yaw_to(hero, target) - math.degrees(math.asin(SHOULDER / d))

    # ---- the devices
    def stop(self):
        self.walk_check = None
        self.p.input("fire", down=False)
        self.p.input("move", x=0.0, y=0.0)
        self.firing = False

    def fight(self, l, hero, visible):
        """Shoots the most dangerous enemy in sight, sidestepping its shots; backs off when hurt."""
        def cost(e):
            d = flat_distance(e["position"], hero)
            shots = math.ceil(e["health"] / RIFLE_DAMAGE)
            turn = abs(math.remainder(yaw_to(hero, e["position"]) - self.aim, 360.0)) / 120.0 * 6.0
            dps = KIND_DPS.get(kind_of(e["path"]), 8.0) if d < ENEMY_REACH else 0.0
            # Damage it deals while the hero turns to it and shoots it down; near ones first on a tie.
            return -(dps / (shots + turn + 0.5)) + d * 0.01
        e = min(visible, key=cost)
        d = flat_distance(e["position"], hero)
        target = self.lead(e, hero)
        target = [target[0] + e["aim"][0], target[1], target[2] + e["aim"][1]]
        err = math.remainder(self.aim_at(hero, target) - self.aim, 360.0)
        # Full speed turns 8 degrees a look; close in on the aim by halves.
        self.p.input("look", x=max(-1.0, min(1.0, err / 16.0)), y=0.0)
        # The enemy's half width seen from here, the rifle's spread off it.
        tolerance = max(0.4, math.degrees(math.atan2(0.3, max(d, 0.5))) - 0.3)
        fire = abs(err) < tolerance or (self.firing and abs(err) < tolerance * 2.0)
        self.p.input("fire", down=fire)
        self.firing = fire
        # Point blank the rifle's muzzle is past the enemy: step back; hurt, or with more
        # than one gun on the hero, back off while shooting, where the way behind is clear.
        health = l["hero"]["health"]
        threats = sum(1 for v in visible if flat_distance(v["position"], hero) < ENEMY_REACH)
        back = 0.0
        if d < 5.0 or ((health < 80 or threats > 1) and d < 20.0):
            r = math.radians(self.aim + 180.0)
            behind = [hero[0] + math.sin(r) * 1.5, hero[1] + 0.5, hero[2] + math.cos(r) * 1.5]
            if self.ray_clear([hero[0], hero[1] + 0.5, hero[2]], behind):
                back = -1.0
        self.p.input("move", x=0.0, y=back)

    def out_of_sight(self, l, hero, near, done):
        """An enemy close by but out of sight: hold the corner while it comes, aimed where it
        comes from; hit from there, or kept waiting, step to where the rifle reaches it."""
        e = min(near, key=lambda e: flat_distance(e["position"], hero))
        d = flat_distance(e["position"], hero)
        health = l["hero"]["health"]
        hurt = self.last_health is not None and health < self.last_health
        if self.wait_for is None or self.wait_for[1] != e["path"]:
            self.wait_for = (self.g.frame + 60 * 3, e["path"])
            self.spot = None
        if hurt or self.g.frame >= self.wait_for[0]:
            if self.spot is not None and self.spot_stalled(hero):
                # The way there is open to the eye but the body does not pass: somewhere else.
                self.bad_spots.append(self.spot)
                self.spot = None
            if self.spot is None or flat_distance(self.spot, hero) < 0.5:
                self.spot = self.step_into_sight(hero, e["position"]) if d < 25.0 else None
                if self.spot is None and d > 7.0 and not self.is_bad(e["position"]):
                    self.spot = e["position"]
                elif self.spot is None:
                    # Too close to find a way round, or that way failed: back off and look again,
                    # each time a little further round.
                    r = math.radians(yaw_to(e["position"], hero) + (0.0, 45.0, -45.0, 90.0, -90.0)[len(self.bad_spots) % 5])
                    self.spot = [hero[0] + math.sin(r) * 3.0, hero[1], hero[2] + math.cos(r) * 3.0]
                self.spot_progress = (self.g.frame, flat_distance(self.spot, hero))
            self.walk_to(hero, self.spot)
        else:
            if self.spot is not None:  # the walk there waits too: its three seconds start again
                self.spot_progress = (self.g.frame, flat_distance(self.spot, hero))
            self.face(hero, e["position"])

    def walk_to(self, hero, goal, speed=1.0):
        err = math.remainder(yaw_to(hero, goal) - self.aim, 360.0)
        self.p.input("look", x=max(-1.0, min(1.0, err / 12.0)), y=0.0)
        self.p.input("fire", down=False)
        self.firing = False
        # Walking into something (a bench, a lamp, a parked car): a few steps aside, a jump, and on.
        if self.g.frame < self.aside_until:
            self.p.input("move", x=self.aside, y=0.4)
            return
        if abs(err) < 20.0:
            if self.walk_check is None:
                self.walk_check = (self.g.frame, hero)
            elif self.g.frame - self.walk_check[0] >= 60:
                if flat_distance(hero, self.walk_check[1]) < 0.5:
                    self.aside = -self.aside
                    self.aside_until = self.g.frame + 45
                    self.p.input("jump", down=True)
                self.walk_check = (self.g.frame, hero)
        else:
            self.walk_check = None
        self.p.input("jump", down=False)
        self.p.input("move", x=0.0, y=speed if abs(err) < 20.0 else 0.0)

    def face(self, hero, goal):
        self.walk_check = None
        err = math.remainder(yaw_to(hero, goal) - self.aim, 360.0)
        self.p.input("look", x=max(-1.0, min(1.0, err / 12.0)), y=0.0)
        self.p.input("move", x=0.0, y=0.0)
        self.p.input("fire", down=False)
        self.firing = False

    # ---- the level
    def drive(self):
        if self.driving_since is None:
            self.driving_since = self.g.frame
            self.row["cars"] += 1
            self.crossing_reached = None
        # A short drive down the street, a stop, and out again.
        driven = self.g.frame - self.driving_since
        if driven < 90:
            self.p.input("accelerate", value=1.0)
        else:
            self.p.input("accelerate", value=0.0)
            self.p.input("brake", value=1.0)
            if driven > 150 and self.p.shown("Canvas/GetOutButton"):
                self.p.input("brake", value=0.0)
                self.p.press("Canvas/GetOutButton")

    def on_foot(self, l, done):
        hero = l["hero"]["position"]
        self.aim = self.p.aim_yaw()
        for v in l["vehicles"]:
            if not v["bus"]:
                self.tracks.setdefault(v["path"], []).append(v["position"])
        self.live = {e["path"] for e in l["enemies"]}
        self.track(l["enemies"])
        # One thrown out of the district (through a wall, under the ground) is out of reach.
        near = [e for e in l["enemies"] if flat_distance(e["position"], hero) < 70.0 and e["position"][1] > -1.0]
        self.reachable = bool(near)
        visible = []
        for e in near:
            if e["speed"] > 25.0:  # flying off at tens of metres a second: not worth a shot
                continue
            point = self.aim_point(hero, e["position"])
            if point is not None:
                visible.append(dict(e, aim=[point[0] - e["position"][0], point[2] - e["position"][2]]))
        try:
            if visible:
                self.wait_for = None
                self.fight(l, hero, visible)
            elif near:
                self.out_of_sight(l, hero, near, done)
            else:
                self.wait_for = None
                self.route(l, hero, done)
        finally:
            self.last_health = l["hero"]["health"]

    def route(self, l, hero, done):
        if done:
            self.stop()
            return
        if not self.asked_car and l["vehicle"] and self.p.shown("Canvas/CarButton"):
            # A car stopped beside the hero: take it over once.
            self.stop()
            self.p.press("Canvas/CarButton")
            self.asked_car = True
            return
        if not self.asked_car and not self.gave_up_cars:
            if self.car_spot is None:
                # A lane a car has driven, a few steps off the route: wait in it, the car stops for the hero.
                lane = sorted((q for track in self.tracks.values() for q in track), key=lambda q: flat_distance(q, hero))
                if lane and flat_distance(lane[0], hero) < 20.0:
                    self.car_spot = lane[0]
            if self.car_spot is not None:
                if flat_distance(self.car_spot, hero) > 0.8:
                    self.walk_to(hero, self.car_spot, 0.8)
                else:
                    self.waited += LOOK
                    self.stop()
                    if self.waited > 60 * 40:
                        self.gave_up_cars = True  # no car came by: on with the route
                return
        waves = sorted((w for w in l["waves"] if not w["fired"]), key=lambda w: w["wave_no"])
        if not waves:
            self.stop()
            return
        goal = waves[0]["position"]
        # Off the route (after a drive, or a fight round a corner) a block may stand in the way:
        # back to the route's point before the goal (the wave before it, or the start), from
        # where the street leads straight to it. Once there, on up that street whatever the
        # line ahead shows: turning back again at 2 m from that point would go to and fro over
        # that mark for good.
        if self.g.frame >= self.route_checked + 30:
            self.route_checked = self.g.frame
            self.route_blocked = not self.city_clear([hero[0], hero[1] + 0.6, hero[2]], [goal[0], hero[1] + 0.6, goal[2]])
        if self.route_blocked:
            before = [w for w in l["waves"] if w["wave_no"] == waves[0]["wave_no"] - 1]
            crossing = before[0]["position"] if before else self.start_position
            key = waves[0]["wave_no"]
            if crossing is not None and flat_distance(crossing, hero) <= 2.0:
                self.crossing_reached = key
            if crossing is not None and self.crossing_reached != key:
                goal = crossing
        self.walk_to(hero, goal)

    def play(self):
        """Plays from the start panel until the complete or the fail panel, or until it gets stuck
        (every wave fired and no enemy left in reach: some were thrown out of the district)."""
        g, row = self.g, self.row
        self.p.press("Canvas/StartPanel/StartButton")
        self.start = g.frame
        won_at = None
        idle = 0
        while g.frame - self.start < self.max_frames:
            l = g.ask({"cmd": "level"})
            row["fired"], row["hit"] = l["shots"]["fired"], l["shots"]["hit"]
            if l["hero"]:
                row["health"] = l["hero"]["health"]
            if won_at is None and l["kills"] >= l["target"]:
                won_at = g.frame
                row["seconds"] = round((won_at - self.start) * FRAME, 1)
            if l["panel"] == "won":
                row["result"] = "won"
                return row
            if l["panel"] == "failed":
                return row
            if l["panel"] == "playing":
                if self.start_position is None and l["hero"]:
                    self.start_position = l["hero"]["position"]
                if l["mode"] == "driving":
                    self.drive()
                elif l["mode"] == "on_foot":
                    # After the last kill the win comes a few seconds later: the hero keeps its guard up.
                    self.on_foot(l, won_at is not None)
                    stuck = won_at is None and not self.reachable and all(w["fired"] for w in l["waves"])
                    idle = idle + LOOK if stuck else 0
                    if idle > 60 * 15:
                        row["result"] = "stuck"
                        hero = l["hero"]["position"]
                        row["why"] = "%d of %d kills; the live enemies: %s" % (l["kills"], l["target"], ", ".join(
                            "%s %.0f m away at height %.0f" % (kind_of(e["path"]), flat_distance(e["position"], hero),
                                                              e["position"][1]) for e in l["enemies"]) or "none")
                        return row
            g.step(LOOK)
        row["result"] = "stuck"
        row["why"] = "out of time"
        return row

    def restart(self, panel):
        """The fail panel's restart, or the pause panel's: the level again from its start panel."""
        if panel != "failed":
            self.stop()
            self.p.press("Canvas/IngamePanel/PauseButton")
            self.p.press("Canvas/PausePanel/RestartButton")
        else:
            self.p.press("Canvas/FailPanel/RestartButton")
        self.p.wait_scene("GamePlay")
        for _ in range(200):
            if self.p.shown("Canvas/StartPanel/StartButton"):
                return
            self.g.step(5)
        raise Refused("the start panel never came back after a restart")


def play_level(p, number, tries=5, max_seconds=240):
    """Plays one level from its start panel, again from the restart button after a loss, up to
    `tries` times; returns its row of the table (of the last try)."""
    for n in range(1, tries + 1):
        play = LevelPlay(p, number, max_seconds)
        row = play.play()
        row["tries"] = n
        if row["result"] == "won" or n == tries:
            if row["result"] != "won":
                row["result"] = "failed"
            return row
        print("autoplay: level %d, try %d: %s (health %s; %s); restarting" % (
            number, n, row["result"], row["health"], row.get("why", "")), file=sys.stderr)
        play.restart("failed" if row["result"] == "failed" else "stuck")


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
    lines = ["| level | result | time (game s) | health left | shots fired | shots hit | cars taken | tries | weapon |",
             "|---|---|---|---|---|---|---|---|---|"]
    for r in rows:
        w = r.get("weapon")
        lines.append("| %d | %s | %s | %s | %d | %d | %d | %d | %s |" % (
            r["level"], r["result"], "-" if r["seconds"] is None else "%.1f" % r["seconds"],
            "-" if r["health"] is None else "%g" % r["health"], r["fired"], r["hit"], r["cars"], r["tries"],
            "-" if not w else w[0] + (", bought" if w[1] else "")))
    return "\n".join(lines)


def open_menu(p):
    """A fresh profile: the privacy notice, the menu, the weapon shop, the level grid."""
    p.press("Canvas/PrivacyPanel/CloseButton")
    p.wait_scene("Menu")
    p.press("Canvas/MainPanel/PlayButton")
    p.g.step(2)
    select = [b for b in p.shown_buttons() if b.startswith("Canvas/WeaponPanel/") and b.endswith("/SelectButton")]
    if not select:
        raise Refused("the weapon shop shows no weapon to go on with")
    k = int(select[0].split("/")[2][3:])
    name = p.g.ask({"cmd": "text", "path": "Canvas/WeaponPanel/Gun%d/Name" % k}).get("text", str(k))
    p.press(select[0])
    return name, False


def shown_card(p):
    """The weapon card on show: its number, whether it is owned, its buttons."""
    for b in p.shown_buttons():
        if b.startswith("Canvas/WeaponPanel/Gun") and (b.endswith("/SelectButton") or b.endswith("/BuyButton")):
            k = int(b.split("/")[2][3:])
            return k, b.endswith("/SelectButton"), b
    return None, False, None


def shop(p):
    """From the level grid back to the weapon shop: buys the strongest weapon the coins reach
    (the cards go up in strength and price) when it is stronger than every one owned, and
    goes on with the strongest owned. Returns the weapon's number and name and whether it was bought."""
    p.press("Canvas/LevelPanel/BackButton")
    p.g.step(2)
    text = p.g.ask({"cmd": "text", "path": "Canvas/WeaponPanel/Coins/Value"})
    coins = int(text["text"]) if text.get("ok") and text["text"].strip().isdigit() else 0
    cards = {}
    for _ in range(8):
        k, owned, button = shown_card(p)
        if k is None or k in cards:
            break
        price = None
        if not owned:
            t = p.g.ask({"cmd": "text", "path": "Canvas/WeaponPanel/Gun%d/LockedPanel/Price" % k})
            price = int(t["text"]) if t.get("ok") and t["text"].strip().isdigit() else None
        cards[k] = (owned, price)
        p.press("Canvas/WeaponPanel/NextButton")
        p.g.step(1)
    best_owned = max((k for k, (owned, _) in cards.items() if owned), default=None)
    affordable = [k for k, (owned, price) in cards.items() if not owned and price is not None and price <= coins]
    want = max(affordable, default=None)
    bought = None
    if want is not None and (best_owned is None or want > best_owned):
        bought = want
    goal = bought if bought is not None else best_owned
    if goal is None:
        raise Refused("the weapon shop shows no weapon to go on with")
    for _ in range(8):
        k, owned, button = shown_card(p)
        if k == goal:
            break
        p.press("Canvas/WeaponPanel/NextButton")
        p.g.step(1)
    if bought is not None:
        p.press("Canvas/WeaponPanel/Gun%d/LockedPanel/BuyButton" % goal)
        p.g.step(2)
    name = p.g.ask({"cmd": "text", "path": "Canvas/WeaponPanel/Gun%d/Name" % goal}).get("text", str(goal))
    p.press("Canvas/WeaponPanel/Gun%d/UnlockPanel/SelectButton" % goal)
    p.g.step(2)
    return name, bought is not None


def level_button(p, n):
    """The level's button on the grid, paging to it (the grid opens on the highest open level's page)."""
    for _ in range(8):
        buttons = [b for b in p.shown_buttons() if b.startswith("Canvas/LevelPanel/") and b.endswith("/Level%d" % n)]
        if buttons:
            return buttons[0]
        pages = [b for b in p.shown_buttons() if b.startswith("Canvas/LevelPanel/Page") and "/Level" in b]
        shown = min((int(b.rsplit("/Level", 1)[1]) for b in pages), default=None)
        if shown is None:
            p.g.step(30)
            continue
        p.press("Canvas/LevelPanel/PrevPage" if n < shown else "Canvas/LevelPanel/NextPage")
        p.g.step(2)
    return None


def play_through(p, levels, rows, weapon=None, shopping=True):
    """Plays the levels in order from the level grid, each to its complete panel and back to
    the grid (by way of the weapon shop); appends their rows; False when one was lost (the
    rest are not played)."""
    for i, n in enumerate(levels):
        if shopping and (i > 0 or rows):
            weapon = shop(p)
        button = level_button(p, n)
        if not button:
            print("level %d: its button on the level grid is not open" % n, file=sys.stderr)
            return False
        p.press(button)
        p.wait_scene("GamePlay")
        row = play_level(p, n)
        row["weapon"] = weapon
        rows.append(row)
        if row["result"] != "won":
            return False
        p.press("Canvas/CompletePanel/NextButton")
        p.wait_scene("Menu")
        p.g.step(2)
    return True


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--binary", default=os.path.join(ROOT, "build/release/app/ironstreet-headless"))
    ap.add_argument("--assets", default=os.path.join(ROOT, "assets"))
    ap.add_argument("--levels", default="1-3", help="levels to play in order, e.g. 1-3 or 1,2")
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--no-shop", action="store_true", help="go on with the first weapon, buy none")
    ap.add_argument("--write", metavar="FILE", help="also put the table into FILE's autoplay section (docs/levels.md)")
    args = ap.parse_args()

    data_dir = tempfile.mkdtemp(prefix="ironstreet-autoplay-")
    rows = []
    game = Game(args.binary, args.assets, args.seed, data_dir)
    try:
        p = Player(game)
        play_through(p, parse_levels(args.levels), rows, open_menu(p), not args.no_shop)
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
