#!/usr/bin/env python3
"""Takes the level screenshots under a virtual X server, from the repository root.

    tools/level_screens.py build/release/app/ironstreet [docs/screens]

writes docs/screens/: level 1 behind its start panel (also at 800x480 and
2560x1440), play with enemies in view, driving a taken car, the complete panel
(of level 1 won for real: the autoplay bot plays it through, so the panel shows
the coins its kills earn) and the fail panel. With --levels, every level
instead (docs/screens/levels/, played at 1280x720, kept at 640x360): levelNN_start.png (the start
as the player sees it once the start panel is gone),
levelNN_fight.png (at its first wave, the hero firing at an enemy in view) and
levelNN_driving.png (at the wheel of a car of its traffic, behind the vehicle
camera), and a table of the frame time and resident memory the window reports
in each:

    tools/level_screens.py --levels build/release/app/ironstreet [docs/screens/levels] [--only 3,7]

Getting to a fight or a car is not what these pictures are about, so the tool
puts the hero there through the driver: a few steps before the first wave
volume, facing it, or beside a car of the traffic, inside the reach of its
door; from there on it plays as a player would (walks into the volume, aims,
fires, presses the car button, accelerates). The game's pictures are written
again as RGB PNGs compressed harder; the level pictures keep 6 bits a channel
at half size, which holds 75 of them near 6 MB.
"""
import math
import os
import shutil
import struct
import sys
import tempfile
import zlib

import autoplay
from window_game import WindowGame


# --- PNG: the game writes RGBA with light compression; the docs keep RGB, compressed harder.

def read_png(path):
    data = open(path, "rb").read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise SystemExit("%s: not a PNG" % path)
    pos, idat = 8, []
    while pos < len(data):
        n, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + n]
        if kind == b"IHDR":
            w, h, depth, ctype, _, _, interlace = struct.unpack(">IIBBBBB", body)
            if depth != 8 or ctype not in (2, 6) or interlace:
                raise SystemExit("%s: only 8-bit RGB or RGBA, not interlaced" % path)
        elif kind == b"IDAT":
            idat.append(body)
        pos += 12 + n
    bpp = 3 if ctype == 2 else 4
    raw = zlib.decompress(b"".join(idat))
    stride = w * bpp
    prev = bytearray(stride)
    rows = []
    for y in range(h):
        f = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        if f == 1:
            for i in range(bpp, stride):
                line[i] = (line[i] + line[i - bpp]) & 255
        elif f == 2:
            line = bytearray((a + b) & 255 for a, b in zip(line, prev))
        elif f == 3:
            for i in range(stride):
                line[i] = (line[i] + ((line[i - bpp] if i >= bpp else 0) + prev[i]) // 2) & 255
        elif f == 4:
            for i in range(stride):
                a = line[i - bpp] if i >= bpp else 0
                b = prev[i]
                c = prev[i - bpp] if i >= bpp else 0
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append(line)
        prev = line
    if bpp == 4:
        rows = [bytearray(b for i, b in enumerate(r) if i % 4 != 3) for r in rows]
    return w, h, rows


def filtered(line, prev):
    """The row under the filter whose bytes are smallest as signed numbers (the usual guess at what deflates best)."""
    n = len(line)
    left = bytes(3) + bytes(line[:-3])
    upleft = bytes(3) + bytes(prev[:-3])
    paeth = bytearray(n)
    for i in range(n):
        a, b, c = left[i], prev[i], upleft[i]
        p = a + b - c
        pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
        paeth[i] = (line[i] - (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
    choices = [(0, bytes(line)),
               (1, bytes((x - a) & 255 for x, a in zip(line, left))),
               (2, bytes((x - b) & 255 for x, b in zip(line, prev))),
               (3, bytes((x - ((a + b) >> 1)) & 255 for x, a, b in zip(line, left, prev))),
               (4, bytes(paeth))]
    return min(choices, key=lambda c: sum(x if x < 128 else 256 - x for x in c[1]))


def write_png(path, w, h, rows):
    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))
    out = bytearray()
    prev = bytes(w * 3)
    for line in rows:
        f, b = filtered(line, prev)
        out.append(f)
        out += b
        prev = line
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0)) +
                chunk(b"IDAT", zlib.compress(bytes(out), 9)) + chunk(b"IEND", b""))


def halved(w, h, rows):
    """The picture at half its width and height, each pixel the mean of four."""
    out = []
    for y in range(0, h - 1, 2):
        a, b = rows[y], rows[y + 1]
        line = bytearray(3 * (w // 2))
        for x in range(w // 2):
            for c in range(3):
                i = 6 * x + c
                line[3 * x + c] = (a[i] + a[i + 3] + b[i] + b[i + 3] + 2) // 4
        out.append(line)
    return w // 2, h // 2, out


def recompress(src, dst, bits=8, half=False):
    w, h, rows = read_png(src)
    if half:
        w, h, rows = halved(w, h, rows)
    if bits < 8:
        keep = (0xFF << (8 - bits)) & 0xFF
        table = bytes((v & keep) | ((v & keep) >> bits) for v in range(256))
        rows = [r.translate(table) for r in rows]
    write_png(dst, w, h, rows)


# --- The game in a window, driven over its standard input.

class Game(WindowGame):
    def __init__(self, binary, size, bits=8, half=False):
        # A profile of its own: the player's may be in use by a game already.
        self.data = tempfile.mkdtemp(prefix="ironstreet-screens-")
        self.bits = bits
        self.half = half
        super().__init__(binary, "GamePlay", size, self.data, display=61)

    def shot(self, path):
        raw = os.path.join(self.data, "shot.png")
        a = self.ask(cmd="screenshot", file=raw)
        recompress(raw, path, self.bits, self.half)
        print(path, a["width"], a["height"], "%d kB" % (os.path.getsize(path) // 1024))

    def shown(self, path):
        return self.ask(cmd="find", path=path)["active"]

    def quit(self):
        super().quit()
        shutil.rmtree(self.data, ignore_errors=True)

    def level(self):
        return self.ask(cmd="level")

    def start_level(self, n):
        """The level's start panel, as the level grid opens it."""
        self.ask(cmd="input", action="fire", down=False)
        self.ask(cmd="input", action="move", x=0.0, y=0.0)
        self.ask(cmd="input", action="accelerate", value=0.0)
        self.ask(cmd="set", type="GameManager1", field="level_no", value=n)
        self.ask(cmd="call", type="ingamegui", method="restart_btn_pressed")
        self.step(20)

    def play(self):
        self.ask(cmd="click", path="Canvas/StartPanel/StartButton")
        self.step(10)

    def place_hero(self, at, yaw):
        hero = self.level()["hero"]
        self.ask(cmd="set", type="Transform", path=hero["path"], field="world_position", value=[at[0], hero["position"][1], at[2]])
        self.ask(cmd="set", type="ThirdPersonShooter", field="aim_yaw", value=yaw)
        self.step(2)

    def aim(self, yaw):
        self.ask(cmd="set", type="ThirdPersonShooter", field="aim_yaw", value=yaw)


def yaw_to(a, b):
    return math.degrees(math.atan2(b[0] - a[0], b[2] - a[2]))


def flat(a, b):
    return math.hypot(b[0] - a[0], b[2] - a[2])


def in_sight(g, hero, enemy):
    """A ray from the hero's eyes to the enemy's chest meets nothing before the enemy."""
    eye = [hero[0], hero[1] + 1.6, hero[2]]
    chest = [enemy["position"][0], enemy["position"][1] + 1.2, enemy["position"][2]]
    hit = g.ask(cmd="raycast", **{"from": eye, "to": chest})
    return not hit["hit"] or hit["path"].startswith(enemy["path"]) or hit["distance"] > flat(eye, chest) - 0.6


def walk_to_first_wave(g):
    """Puts the hero a few steps before the level's first wave volume, walking into it; the wave and its centre."""
    level = g.level()
    start = level["hero"]["position"]
    wave = min(level["waves"], key=lambda w: w["wave_no"])
    centre = wave["position"]
    d = max(flat(start, centre), 1.0)
    back = min(8.0, d)
    g.place_hero([centre[0] - (centre[0] - start[0]) / d * back, 0, centre[2] - (centre[2] - start[2]) / d * back],
                 yaw_to(start, centre))
    g.ask(cmd="input", action="move", x=0.0, y=1.0)
    return wave, centre


def look_for_enemies(g, within, steps=600):
    """Walks into the first wave volume and on towards the wave's nearest enemy until one is in sight within `within`
    metres, where the hero stops: yields every step's level report, the hero's position and the enemies in sight,
    nearest first (empty while none is)."""
    wave, centre = walk_to_first_wave(g)
    unseen = 0
    for _ in range(steps):
        g.step(2)
        level = g.level()
        hero = level["hero"]["position"]
        fired = any(w["fired"] for w in level["waves"] if w["path"] == wave["path"])
        near = sorted(level["enemies"], key=lambda e: flat(e["position"], hero))
        seen = [e for e in near if flat(e["position"], hero) < within and in_sight(g, hero, e)]
        unseen = unseen + 1 if near and fired and not seen else 0
        if unseen > 90:
            # Two seconds and more of walking without a sight of it (a corner, a kerb, a pillar in the way):
            # a dozen metres from the nearest enemy on the way back to the wave's crossing, facing it.
            e = near[0]["position"]
            d = max(flat(e, centre), 0.1)
            back = min(12.0, d)
            at = [e[0] + (centre[0] - e[0]) / d * back, 0, e[2] + (centre[2] - e[2]) / d * back]
            g.place_hero(at, yaw_to(at, e))
            unseen = 0
            continue
        if seen:
            g.ask(cmd="input", action="move", x=0.0, y=0.0)
        elif near and fired:
            # The wave waits round a corner: towards the nearest enemy until it comes in sight.
            g.aim(yaw_to(hero, near[0]["position"]))
            g.ask(cmd="input", action="move", x=0.0, y=1.0)
        elif fired or flat(hero, centre) < 1.5:
            g.ask(cmd="input", action="move", x=0.0, y=0.0)
        yield level, hero, seen


def fight(g, picture):
    """Before the first wave volume, facing it: walks in, waits for the wave, turns to the nearest enemy in sight and,
    once it is close enough to be seen well, fires at it; the picture is taken a few shots in. True when it was."""
    fired_for = 0
    # The picture is of a fight, not of how long the first weapon lasts in it: the hero's health is
    # given back every step.
    hero_path = g.level()["hero"]["path"]
    full = g.ask(cmd="get", type="CharacterController", path=hero_path, field="max_health")["value"]
    g.healed = lambda: g.ask(cmd="set", type="CharacterController", path=hero_path, field="health", value=full)
    for level, hero, seen in look_for_enemies(g, 40):
        g.healed()
        if not seen:
            g.ask(cmd="input", action="fire", down=False)
            fired_for = 0
            continue
        e = seen[0]["position"]
        # The crosshair's ray runs 0.75 m right of the hero (the camera's shoulder): aim that much left of the enemy.
        g.aim(yaw_to(hero, e) - math.degrees(math.asin(min(1.0, 0.75 / max(flat(e, hero), 0.8)))))
        # Held until the enemy is near enough to be seen well (from further the first shots end the fight):
        # till then the hero walks up to it, the way he aims.
        close = flat(e, hero) < 15
        g.ask(cmd="input", action="fire", down=close)
        g.ask(cmd="input", action="move", x=0.0, y=0.0 if close else 1.0)
        fired_for = fired_for + 2 if close else 0
        # The body turns after the aim: the picture waits until the hero faces where he shoots.
        body = g.ask(cmd="get", type="Transform", path=level["hero"]["path"], field="rotation")["value"][1]
        facing = abs(math.remainder(body - g.ask(cmd="get", type="ThirdPersonShooter", field="aim_yaw")["value"], 360.0)) < 6
        # A couple of shots in: the enemy still stands (a few more and the pistol has it down).
        if fired_for >= 4 and facing:
            g.shot(picture)
            g.ask(cmd="input", action="fire", down=False)
            g.ask(cmd="input", action="move", x=0.0, y=0.0)
            return True
    return face_an_enemy(g, picture)


def open_ground(g, at):
    """Nothing built stands at `at`: a ray down from high above meets the street or a pavement first."""
    hit = g.ask(cmd="raycast", **{"from": [at[0], 40.0, at[2]], "to": [at[0], -1.0, at[2]]})
    return hit["hit"] and hit["point"][1] < 0.5


def face_an_enemy(g, picture, tries=30):
    """The walk found no moment: ten metres from an enemy (one of the next reinforcements if none
    stands), on open ground it is in sight from, facing it and firing; the picture a few frames in."""
    g.ask(cmd="input", action="fire", down=False)
    g.ask(cmd="input", action="move", x=0.0, y=0.0)
    for _ in range(tries):
        level = g.level()
        hero = level["hero"]["position"]
        for e in sorted(level["enemies"], key=lambda q: flat(q["position"], hero))[:3]:
            p = e["position"]
            for turn in (0, 45, -45, 90, -90, 135, -135, 180):
                r = math.radians(yaw_to(p, hero) + turn)
                at = [p[0] + math.sin(r) * 10.0, 0, p[2] + math.cos(r) * 10.0]
                if not open_ground(g, at):
                    continue
                g.place_hero(at, yaw_to(at, p) - math.degrees(math.asin(0.075)))
                now = g.level()["hero"]["position"]
                if flat(now, at) < 1.0 and in_sight(g, now, e):
                    g.ask(cmd="input", action="fire", down=True)
                    g.step(6)
                    g.shot(picture)
                    g.ask(cmd="input", action="fire", down=False)
                    return True
        g.step(60)
        if hasattr(g, "healed"):
            g.healed()
    g.shot(picture)
    return False


def free_ahead(g, p, yaw, reach=30.0):
    """How far the street is open in front of a car at p heading yaw (radians), up to reach."""
    ahead = [math.sin(yaw), 0.0, math.cos(yaw)]
    start = [p[0] + ahead[0] * 3.0, p[1] + 0.5, p[2] + ahead[2] * 3.0]
    end = [start[0] + ahead[0] * reach, start[1], start[2] + ahead[2] * reach]
    hit = g.ask(cmd="raycast", **{"from": start, "to": end})
    return hit["distance"] if hit["hit"] else reach


def car_headings(g, paths, frames=3):
    """Where each car of the traffic is and which way it drives (yaw, radians), from its move over a few frames;
    a car that does not move is left out."""
    before = {p: g.ask(cmd="get", type="Transform", path=p, field="world_position")["value"] for p in paths}
    g.step(frames)
    out = {}
    for p in paths:
        now = g.ask(cmd="get", type="Transform", path=p, field="world_position")["value"]
        if flat(before[p], now) > 0.05:
            out[p] = (now, math.atan2(now[0] - before[p][0], now[2] - before[p][2]))
    return out


def drive(g):
    """Beside a car of the traffic with open street ahead of it, at its door: waits for the car button, takes the
    car and drives on along its street for a while. True once the hero drives."""
    cars = [v["path"] for v in g.level()["vehicles"] if not v["bus"]]
    car = None
    for tries in range(300):
        for path, (p, yaw) in car_headings(g, cars).items():
            # Taken while it heads along its street (the streets run north-south and east-west), the car drives on
            # in its lane without a hand on the wheel; later on, any heading will do.
            along = abs(math.remainder(math.degrees(yaw), 90.0)) < 1.5 or tries > 150
            if along and free_ahead(g, p, yaw) >= 25.0:
                car = path
                break
        if car:
            break
    if not car:
        return False
    for _ in range(60):
        moving = car_headings(g, [car], 2)
        if car in moving:
            p, yaw = moving[car]
            # The door side (the car's left), a step out from its body.
            g.place_hero([p[0] - math.cos(yaw) * 2.0, 0, p[2] + math.sin(yaw) * 2.0], math.degrees(yaw))
        if g.shown("Canvas/CarButton"):
            break
    else:
        return False
    g.ask(cmd="click", path="Canvas/CarButton")
    for _ in range(60):
        g.step(5)
        if g.level()["mode"] == "driving":
            break
    g.ask(cmd="input", action="accelerate", value=1.0)
    before = g.level()["vehicle"]["position"]
    g.step(120)
    print("  drove %.1f m in 120 frames" % flat(before, g.level()["vehicle"]["position"]))
    g.ask(cmd="input", action="accelerate", value=0.0)
    g.step(5)
    return g.level()["mode"] == "driving"


class Seat(autoplay.Game):
    """The game in the window as the autoplay bot's seat: the bot's requests and steps go to its driver."""

    def __init__(self, game):
        self.game, self.frame, self.scene = game, 0, ""

    def ask(self, req):
        return self.game.request(req)


def win(g, n):
    """Level n from its start panel, played through by the autoplay bot as a player would (its kills, its
    coins), up to its complete panel. True when it was won."""
    g.start_level(n)
    row = autoplay.play_level(autoplay.Player(Seat(g)), n)
    print("  level %d %s in %s game seconds, %d of %d shots hit" % (n, row["result"], row["seconds"], row["hit"], row["fired"]))
    return row["result"] == "won"


def frame_times(g, frames=30):
    times = []
    for _ in range(frames):
        g.step(1)
        times.append(g.ask(cmd="frame_stats")["frame_ms"])
    return times


def contact_sheet(out):
    """The start views side by side, five a row, each with its level's number (ImageMagick's montage)."""
    starts = sorted(f for f in os.listdir(out) if f.endswith("_start.png"))
    if not shutil.which("montage") or not starts:
        print("no contact sheet: montage missing or no start pictures", file=sys.stderr)
        return
    import subprocess
    args = ["montage"]
    for f in starts:
        args += ["-label", "level %d" % int(f[5:7]), os.path.join(out, f)]
    sheet = os.path.join(out, "contact_starts.jpg")
    font = next((f for f in ("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf")
                 if os.path.exists(f)), None)
    subprocess.run(args + (["-font", font] if font else []) + ["-tile", "5x", "-geometry", "320x180+3+3", "-pointsize", "14", "-quality", "85", sheet],
                   check=True)
    print(sheet, "%d kB" % (os.path.getsize(sheet) // 1024))


def levels(binary, out, only):
    os.makedirs(out, exist_ok=True)
    g = Game(binary, "1280x720", bits=6, half=True)
    g.step(5)
    rows = []
    for n in only:
        g.start_level(n)
        g.play()
        # The start as the player first sees it: the panel gone, the hero standing at the start point.
        g.step(40)
        g.shot(os.path.join(out, "level%02d_start.png" % n))
        times = frame_times(g)
        fought = fight(g, os.path.join(out, "level%02d_fight.png" % n))
        times += frame_times(g)
        stats = g.ask(cmd="frame_stats")
        g.start_level(n)
        g.play()
        drove = drive(g)
        g.shot(os.path.join(out, "level%02d_driving.png" % n))
        times.sort()
        rows.append((n, times[len(times) // 2], times[-1], stats["draw_calls"], stats["resident_kb"] / 1024.0))
        print("level %2d: median %.1f ms, worst %.1f ms, %d draw calls, %.0f MB resident%s%s" % (
            rows[-1] + ("" if fought else ", no fight reached", "" if drove else ", no car taken")))
    g.quit()
    contact_sheet(out)
    print("| level | median frame ms | worst frame ms | fps (median) | draw calls | resident MB |")
    print("|---|---|---|---|---|---|")
    for n, med, worst, calls, mb in rows:
        print("| %d | %.1f | %.1f | %.0f | %d | %.0f |" % (n, med, worst, 1000.0 / max(med, 0.01), calls, mb))


def level_one(binary, out):
    for size in ["800x480", "2560x1440"]:
        g = Game(binary, size)
        g.step(30)
        g.shot(os.path.join(out, "level_start_%s.png" % size))
        g.quit()

    g = Game(binary, "1280x720")
    g.step(30)
    g.shot(os.path.join(out, "level_start.png"))
    g.play()
    if not fight(g, os.path.join(out, "level_enemies.png")):
        print("level 1: no enemy in sight at the first wave", file=sys.stderr)
    if not win(g, 1):
        print("level 1: not won, so no complete panel", file=sys.stderr)
    else:
        g.step(20)
        g.shot(os.path.join(out, "level_complete.png"))
    g.start_level(1)
    g.play()
    g.ask(cmd="call", type="ingamegui", method="failed_game")
    g.step(20)
    g.step(2)
    g.shot(os.path.join(out, "level_fail.png"))
    g.start_level(1)
    g.play()
    if not drive(g):
        print("level 1: no car taken", file=sys.stderr)
    g.shot(os.path.join(out, "level_driving.png"))
    g.quit()


def main():
    args = sys.argv[1:]
    if args and args[0] == "--levels":
        only = list(range(1, 26))
        if "--only" in args:
            i = args.index("--only")
            only = [int(x) for x in args[i + 1].split(",")]
            del args[i:i + 2]
        levels(args[1], args[2] if len(args) > 2 else "docs/screens/levels", only)
    elif args:
        level_one(args[0], args[1] if len(args) > 1 else "docs/screens")
    else:
        raise SystemExit(__doc__)


if __name__ == "__main__":
    main()
