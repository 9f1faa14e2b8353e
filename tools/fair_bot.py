"""The fair player: plays a level from what the screen shows, with a person's limits.

Each look it asks the driver's `view` (the HUD, the enemies drawn on the screen and not
hidden, the objective marker, the minimap with its streets and markers) and answers with
the devices a player holds: pointer motion to turn the aim, the move stick, the fire
button. It never reads an enemy's health, a wave volume or a position the screen does
not show, and never sees through a wall.

Its limits, a person's:
- it fires at an enemy only REACTION seconds (at least 0.25) after it first saw it;
- it turns the aim at most TURN_RATE degrees a second;
- its aim misses the point it means by an error that grows with the distance;
- it aims where the enemy is drawn now, with no lead.

It finds the way as a player does: it turns toward the objective marker and walks the
streets the minimap draws toward it.
"""
import heapq
import math
import random

FRAME = 1.0 / 60.0
LOOK = 4                 # frames between two looks at the screen
REACTION = 0.25          # seconds, the fewest from first sight of an enemy to the first shot at it
TURN_RATE = 300.0        # degrees a second, the most the aim turns
DEGREES_PER_PIXEL = 0.15 # the look's turn per pixel of pointer motion (the kit's, at sensitivity 1)
CELL = 2.0               # metres, the grid the way over the minimap is found on
NOTICE = 28.0            # metres: an enemy on the minimap this near is turned to

# The commands this player sends: the view, its devices, the step, the interface it sees.
COMMANDS = {"view", "input", "device", "step", "buttons", "text", "click", "ad"}


class Refused(Exception):
    """The game refused a step of the play, or never showed what the player waits for."""


def foreign_commands(recording):
    """The driver commands of a recording (docs/replay.md) outside COMMANDS, and ad actions other
    than a player's close (or skip of a video), as the lines that hold them."""
    import json
    out = []
    with open(recording) as f:
        for line in f:
            d = json.loads(line).get("drive") if line.startswith("{") else None
            if not isinstance(d, dict):
                continue
            cmd = d.get("cmd")
            if cmd == "quit":
                continue
            if cmd not in COMMANDS or (cmd == "ad" and d.get("action") not in ("close", "skip")):
                out.append(line.strip())
    return out


def wrap(a):
    return math.remainder(a, 360.0)


class Track:
    """An enemy seen on the screen, followed from one look to the next."""

    def __init__(self, e, ready):
        self.path, self.screen, self.distance = e["path"], e["screen"], e["distance"]
        self.ready = ready         # frame from which the player reacts to it
        self.miss = (0.0, 0.0)     # the aim's error on it, degrees (right, up)
        self.miss_until = -1


class FairPlay:
    """One level from its start panel to its complete (or fail) panel, played from the screen."""

    def __init__(self, player, number, max_seconds, rnd):
        self.p, self.g = player, player.g
        self.number = number
        self.rnd = rnd
        self.max_frames = int(max_seconds * 60)
        self.row = {"level": number, "result": "failed", "seconds": None, "health": None, "fired": 0, "hit": 0,
                    "cars": 0, "kills": 0, "lost": 0.0}
        self.tracks = []
        self.target = None
        self.strafe, self.strafe_until = 1.0, 0
        self.hunt = None          # (frame first wanted, bearing) of an enemy known off the screen
        self.progress = None      # (frame, objective distance) when the way last got shorter
        self.aside_until, self.aside = 0, 1.0
        self.shots = 0.0
        self.fire_rate = 6.0
        self.health = None
        self.magazine = None      # the rounds the HUD showed at the last look

    # ---- devices
    def turn(self, yaw, pitch=0.0):
        """Turns the aim by degrees (right, up), no faster than a person."""
        most = TURN_RATE * LOOK * FRAME
        yaw, pitch = max(-most, min(most, yaw)), max(-most, min(most, pitch))
        self.p.input("look", motion=[yaw / DEGREES_PER_PIXEL, pitch / DEGREES_PER_PIXEL])

    def move(self, x, y, fire=False, jump=False):
        self.p.input("move", x=x, y=y)
        self.p.input("fire", down=fire)
        if fire and self.magazine is None:  # no rounds counter on the HUD: the weapon's rate
            self.shots += self.fire_rate * LOOK * FRAME
        self.p.input("jump", down=jump)

    # ---- what the screen shows
    def focal(self, v):
        return v["height"] * 0.5 / math.tan(math.radians(v["camera"]["fov"]) * 0.5)

    def heading(self, v):
        for m in v["minimap"]:
            if m["kind"] == "Player":
                return m["heading"]
        return 0.0

    def follow(self, seen):
        """Matches the enemies on the screen to those seen at the last look; a new one gets its reaction time."""
        now = self.g.frame
        old, self.tracks = self.tracks, []
        for e in seen:
            same = [t for t in old if t.path == e["path"]]
            t = min(same, key=lambda t: math.dist(t.screen, e["screen"]), default=None)
            if t is not None and math.dist(t.screen, e["screen"]) < 160:
                old.remove(t)
                t.screen, t.distance = e["screen"], e["distance"]
            else:
                t = Track(e, now + int((REACTION + self.rnd.uniform(0.0, 0.15)) * 60))
            self.tracks.append(t)
        if self.target not in self.tracks:
            self.target = None

    def aim_miss(self, t):
        """The error of the aim on an enemy: about 0.15 m and 1.5 % of the distance, drawn again now and then."""
        if self.g.frame >= t.miss_until:
            metres = 0.12 + 0.015 * t.distance
            spread = math.degrees(math.atan2(metres, max(t.distance, 1.0)))
            t.miss = (self.rnd.gauss(0.0, spread), self.rnd.gauss(0.0, spread))
            t.miss_until = self.g.frame + 20
        return t.miss

    # ---- the way on the minimap
    def way(self, v, bearing, distance):
        """The bearing (degrees clockwise from up the map) of the next step toward a point `distance`
        metres away at `bearing`, along what the minimap shows walkable; None when there is no map."""
        areas = v.get("map") or []
        metres = v.get("map_metres") or 0.0
        if not areas or metres <= 0.0:
            return None
        half = metres * 0.5
        n = int(metres / CELL)

        def cell_of(x, y):  # metres from the hero, y up the map
            return (max(0, min(n - 1, int((x + half) / CELL))), max(0, min(n - 1, int((y + half) / CELL))))

        walk = [[False] * n for _ in range(n)]
        for a in areas:
            ok = a["kind"] in ("Street", "Park", "Square")
            x0, y0 = cell_of(a["min"][0] * half + 0.3, a["min"][1] * half + 0.3)
            x1, y1 = cell_of(a["max"][0] * half - 0.3, a["max"][1] * half - 0.3)
            for i in range(x0, x1 + 1):
                row = walk[i]
                for j in range(y0, y1 + 1):
                    row[j] = ok
        start = cell_of(0.0, 0.0)
        r = math.radians(bearing)
        d = min(distance, half - CELL)
        gx, gy = cell_of(math.sin(r) * d, math.cos(r) * d)
        # The walkable cell nearest the goal.
        if not walk[gx][gy]:
            best = None
            for i in range(n):
                for j in range(n):
                    if walk[i][j]:
                        dd = (i - gx) ** 2 + (j - gy) ** 2
                        if best is None or dd < best[0]:
                            best = (dd, i, j)
            if best is None:
                return None
            gx, gy = best[1], best[2]
        walk[start[0]][start[1]] = True
        came = {start: None}
        cost = {start: 0.0}
        todo = [(0.0, start)]
        while todo:
            _, c = heapq.heappop(todo)
            if c == (gx, gy):
                break
            for dx in (-1, 0, 1):
                for dy in (-1, 0, 1):
                    if not dx and not dy:
                        continue
                    q = (c[0] + dx, c[1] + dy)
                    if not (0 <= q[0] < n and 0 <= q[1] < n) or not walk[q[0]][q[1]]:
                        continue
                    if dx and dy and not (walk[c[0] + dx][c[1]] and walk[c[0]][c[1] + dy]):
                        continue
                    k = cost[c] + (1.414 if dx and dy else 1.0)
                    if k < cost.get(q, 1e9):
                        cost[q] = k
                        came[q] = c
                        heapq.heappush(todo, (k + math.hypot(q[0] - gx, q[1] - gy), q))
        if (gx, gy) not in came:
            return None
        path = [(gx, gy)]
        while came[path[-1]] is not None:
            path.append(came[path[-1]])
        path.reverse()
        ahead = path[min(len(path) - 1, 4)]
        x, y = (ahead[0] + 0.5) * CELL - half, (ahead[1] + 0.5) * CELL - half
        if math.hypot(x, y) < 0.5:
            return bearing
        return math.degrees(math.atan2(x, y))

    # ---- a look and what the player does
    def look(self, v):
        hud = v["hud"]
        heading = self.heading(v)
        w, h, f = v["width"], v["height"], self.focal(v)
        self.follow(v["enemies"])
        live = [t for t in self.tracks]
        if live:
            self.hunt = None
            self.fight(v, hud, live, w, h, f)
            return
        # Hurt from off the screen, or an enemy on the minimap near by: turn to it, then go and find it.
        arcs = [a for a in hud["damage_directions"] if a["age"] < 0.6]
        near = [m for m in v["minimap"] if m["kind"] == "Enemy"
                and math.hypot(*m["position"]) * v.get("map_metres", 120.0) * 0.5 < NOTICE]
        if arcs:
            self.hunt = (self.hunt[0] if self.hunt else self.g.frame, wrap(heading + arcs[0]["angle"]))
        elif near:
            m = min(near, key=lambda m: math.hypot(*m["position"]))
            b = math.degrees(math.atan2(m["position"][0], m["position"][1]))
            self.hunt = (self.hunt[0] if self.hunt else self.g.frame, b,
                         math.hypot(*m["position"]) * v.get("map_metres", 120.0) * 0.5)
        elif self.hunt and self.g.frame - self.hunt[0] > 60 * 6:
            self.hunt = None
        if self.hunt:
            b = self.hunt[1]
            err = wrap(b - heading)
            if abs(err) > 25.0 or len(self.hunt) < 3 or self.g.frame - self.hunt[0] < 90:
                self.turn(err * 0.7)
                self.move(0.0, 0.0)
                return
            # It stays hidden: walk toward where the minimap shows it.
            step = self.way(v, b, self.hunt[2])
            self.walk(heading, step if step is not None else b, None)
            return
        if hud["kills"] is not None and hud["target"] is not None and hud["kills"] >= hud["target"]:
            self.move(0.0, 0.0)
            return
        o = hud["objective"]
        if o is None:
            self.move(0.0, 0.0)
            return
        if o["on_screen"]:
            rel = math.degrees(math.atan2(o["screen"][0] - w * 0.5, f))
        else:
            rel = o["direction"]
        bearing = wrap(heading + rel)
        step = self.way(v, bearing, o["distance"])
        self.walk(heading, bearing if step is None or o["distance"] < 3.0 else step, o["distance"])

    def walk(self, heading, bearing, distance):
        err = wrap(bearing - heading)
        self.turn(err * 0.6)
        now = self.g.frame
        if now < self.aside_until:
            self.move(self.aside, 0.5, jump=True)
            return
        if distance is not None:
            if self.progress is None or distance < self.progress[1] - 0.5:
                self.progress = (now, distance)
            elif now - self.progress[0] > 90:
                # No nearer for a second and a half: something in the way. Aside and over it.
                self.aside = -self.aside
                self.aside_until = now + 40
                self.progress = (now, distance)
        self.move(0.0, 1.0 if abs(err) < 30.0 else 0.3)

    def fight(self, v, hud, live, w, h, f):
        now = self.g.frame
        if self.target is None:
            self.target = min(live, key=lambda t: t.distance)
        t = self.target
        miss = self.aim_miss(t)
        yaw = math.degrees(math.atan2(t.screen[0] - w * 0.5, f)) + miss[0]
        pitch = math.degrees(math.atan2(h * 0.5 - t.screen[1], f)) + miss[1]
        self.turn(yaw * 0.7, pitch * 0.7)
        # The body's half width seen from here: on it (as the player believes), the trigger goes.
        half = math.degrees(math.atan2(0.3, max(t.distance, 0.5)))
        cross = hud["crosshair"] or {}
        ready = now >= t.ready
        fire = ready and ((abs(yaw) < half and abs(pitch) < half * 2.5) or bool(cross.get("enemy")))
        # Sidesteps while it shoots, this way and that; backs off when close or hurt.
        if now >= self.strafe_until:
            self.strafe = -self.strafe if self.rnd.random() < 0.7 else self.strafe
            self.strafe_until = now + self.rnd.randint(40, 100)
        back = -1.0 if t.distance < 6.0 or (hud["health"] < 70 and t.distance < 18.0) else 0.0
        side = self.strafe * 0.8
        if cross.get("blocked"):
            side, back = self.strafe, 0.0   # the muzzle is behind a corner: out from it
        self.move(side, back, fire=fire)

    def play(self):
        """Plays from the start panel until the complete or the fail panel."""
        g, row = self.g, self.row
        self.p.press("Canvas/StartPanel/StartButton")
        start = g.frame
        won_at = None
        while g.frame - start < self.max_frames:
            v = g.ask({"cmd": "view"})
            hud = v.get("hud")
            if hud is None or (g.frame - start) % 60 < LOOK:
                shown = self.p.shown_buttons()
                if "Canvas/CompletePanel/NextButton" in shown:
                    row["result"] = "won"
                    break
                if "Canvas/FailPanel/RestartButton" in shown:
                    row["result"] = "failed"
                    break
            if hud is not None:
                if self.health is not None and hud["health"] is not None and hud["health"] < self.health:
                    row["lost"] += self.health - hud["health"]
                self.health = hud["health"]
                rounds = hud.get("magazine")
                if rounds is not None and self.magazine is not None and rounds < self.magazine:
                    self.shots += self.magazine - rounds
                self.magazine = rounds
                row["health"] = hud["health"]
                if hud["kills"] is not None:
                    row["kills"] = hud["kills"]
                    if won_at is None and hud["target"] is not None and hud["kills"] >= hud["target"]:
                        won_at = g.frame
                        row["seconds"] = round((won_at - start) * FRAME, 1)
                if hud["crosshair"] is not None and v.get("camera"):
                    self.look(v)
                else:
                    self.move(0.0, 0.0)
            g.step(LOOK)
        else:
            row["result"] = "stuck"
            row["why"] = "out of time"
        self.move(0.0, 0.0)
        row["fired"] = int(round(self.shots))
        return row

    def restart(self, panel):
        restart_level(self.p, panel, lambda: self.move(0.0, 0.0))


def restart_level(p, panel, stop):
    """The fail panel's restart, or the pause panel's (after `stop` lets go of the devices):
    the level again from its start panel."""
    if panel != "failed":
        stop()
        p.press("Canvas/IngamePanel/PauseButton")
        p.press("Canvas/PausePanel/RestartButton")
    else:
        p.press("Canvas/FailPanel/RestartButton")
    p.wait_scene("GamePlay")
    for _ in range(200):
        if p.shown("Canvas/StartPanel/StartButton"):
            return
        p.g.step(5)
    raise Refused("the start panel never came back after a restart")
