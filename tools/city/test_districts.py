#!/usr/bin/env python3
"""The generator's own rules, checked on the level templates it builds (in
memory, nothing written): from the start point the hero can walk to every
wave volume of his route, every enemy spawn point stands on walkable ground
he can reach, and no two levels share a route.

Walkable ground is the district's ground slab less what stands on it: every
collider of a template or object in the district that is not a trigger and
rises above a step (kerbs and pavements are walked over), widened by the
hero's radius. The ground is laid out as a grid of half-metre cells.

    python3 tools/city/test_districts.py
"""
import math
import os
import sys
import unittest
from collections import deque

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))

import make_gameplay  # noqa: E402
from city import district  # noqa: E402

# The landmarks each quarter is remembered by, and the height of each (metres) a sight line aims at.
LANDMARKS = {"old town": {"ClockTower"}, "harbour mix": {"Crane", "Ship"}, "midtown": {"GlassTower"},
             "downtown": {"Stadium", "Station"}}
SIGHT_HEIGHT = {"ClockTower": 36, "Crane": 24, "Ship": 12, "Stadium": 16, "Station": 16}
# What stands between an eye in the street and the city around it.
BLOCKS = ("Offices", "Flats", "OldBlock", "Building", "FarBlock", "GlassTower")

CELL = 0.5      # metres a side of a grid cell
STEP = 0.4      # what rises no higher than this is walked over
RADIUS = 0.35   # the hero's capsule
# What moves about or breaks: not part of the standing district.
LOOSE = ("Traffic", "Civilians", "Crates", "WaveVolumes", "Waves")


def colliders(components):
    """(centre, size) of the solid boxes among the components (a capsule as its square)."""
    out = []
    for c in components or []:
        f = c.get("fields", {})
        if f.get("is_trigger"):
            continue
        if c["type"] == "BoxCollider":
            out.append((f.get("center", [0, 0, 0]), f.get("size", [1, 1, 1])))
        elif c["type"] == "CapsuleCollider":
            r, h = f.get("radius", 0.5), f.get("height", 2.0)
            out.append((f.get("center", [0, 0, 0]), [2 * r, h, 2 * r]))
    return out


class Level:
    """Level n's template as the hero finds it: the ground, the solids on it, the route."""

    def __init__(self, n, templates):
        template, _ = make_gameplay.level_template(n)
        self.root = template["objects"][0]
        self.name = self.root["name"]
        self.templates = templates
        kids = {c["name"]: c for c in self.root["children"]}
        self.kids = kids
        city = kids["City"]["children"]
        ground = next(o for o in city if o["name"] == "Ground")
        gp, gs = ground["transform"]["position"], ground["transform"]["scale"]
        self.top = gp[1] + gs[1] / 2
        self.x0, self.z0 = gp[0] - gs[0] / 2, gp[2] - gs[2] / 2
        self.nx, self.nz = int(gs[0] / CELL), int(gs[2] / CELL)
        self.blocked = bytearray(self.nx * self.nz)
        # Ground made of several boxes (a cutting through the district, bridged by the streets):
        # only what they cover is underfoot.
        parts = [(c, s) for c, s in colliders(ground.get("components")) if c[1] * gs[1] + s[1] * gs[1] / 2 >= gs[1] / 2 - 1e-6]
        self.holes = None
        if len(parts) > 1:
            self.blocked = bytearray(b"\x01" * (self.nx * self.nz))
            for c, sz in parts:
                cx, cz, hx, hz = gp[0] + c[0] * gs[0], gp[2] + c[2] * gs[2], sz[0] * gs[0] / 2, sz[2] * gs[2] / 2
                i0, i1 = int(round((cx - hx - self.x0) / CELL)), int(round((cx + hx - self.x0) / CELL))
                for j in range(int(round((cz - hz - self.z0) / CELL)), int(round((cz + hz - self.z0) / CELL))):
                    self.blocked[j * self.nx + i0:j * self.nx + i1] = bytes(i1 - i0)
            self.holes = bytes(self.blocked)
        for o in self.root["children"]:
            if o["name"] not in LOOSE:
                self.place(o, [0, 0, 0])
        self.reached = self.walk(self.position("StartPoint"))

    def position(self, name):
        return self.kids[name]["transform"]["position"]

    def place(self, o, at):
        t = o.get("transform", {})
        p = [a + b for a, b in zip(at, t.get("position", [0, 0, 0]))]
        if o.get("name") == "Ground" and at == [0, 0, 0]:
            return
        scale = t.get("scale", [1, 1, 1])
        yaw = math.radians((t.get("rotation") or [0, 0, 0])[1])
        comps = o.get("components", [])
        if "template" in o:
            troot = self.templates[o["template"]]["objects"][0]
            tt = troot.get("transform", {})
            # The template's root transform, then the instance's scale over it.
            comps = troot.get("components", [])
            p = [a + b for a, b in zip(p, tt.get("position", [0, 0, 0]))]
            scale = [a * b for a, b in zip(scale, tt.get("scale", [1, 1, 1]))]
        for centre, size in colliders(comps):
            c = [p[k] + centre[k] * scale[k] for k in range(3)]
            s = [size[k] * scale[k] for k in range(3)]
            if c[1] + s[1] / 2 <= self.top + STEP or c[1] - s[1] / 2 > self.top + 2.0:
                continue  # walked over, or overhead
            hx = abs(math.cos(yaw)) * s[0] / 2 + abs(math.sin(yaw)) * s[2] / 2 + RADIUS
            hz = abs(math.sin(yaw)) * s[0] / 2 + abs(math.cos(yaw)) * s[2] / 2 + RADIUS
            self.block(c[0] - hx, c[2] - hz, c[0] + hx, c[2] + hz)
        if "template" not in o:
            for child in o.get("children", []):
                self.place(child, p)

    def block(self, x0, z0, x1, z1):
        i0, i1 = max(0, int((x0 - self.x0) / CELL)), min(self.nx - 1, int((x1 - self.x0) / CELL))
        j0, j1 = max(0, int((z0 - self.z0) / CELL)), min(self.nz - 1, int((z1 - self.z0) / CELL))
        for j in range(j0, j1 + 1):
            self.blocked[j * self.nx + i0:j * self.nx + i1 + 1] = b"\x01" * (i1 - i0 + 1)

    def cell(self, p):
        i, j = int((p[0] - self.x0) / CELL), int((p[2] - self.z0) / CELL)
        return (i, j) if 0 <= i < self.nx and 0 <= j < self.nz else None

    def free(self, p):
        c = self.cell(p)
        return c is not None and not self.blocked[c[1] * self.nx + c[0]]

    def walk(self, start):
        """Every cell the hero reaches from `start`, four ways round."""
        seen = bytearray(self.nx * self.nz)
        first = self.cell(start)
        if first is None or self.blocked[first[1] * self.nx + first[0]]:
            return seen
        seen[first[1] * self.nx + first[0]] = 1
        todo = deque([first])
        while todo:
            i, j = todo.popleft()
            for a, b in ((i + 1, j), (i - 1, j), (i, j + 1), (i, j - 1)):
                k = b * self.nx + a
                if 0 <= a < self.nx and 0 <= b < self.nz and not seen[k] and not self.blocked[k]:
                    seen[k] = 1
                    todo.append((a, b))
        return seen

    def reachable(self, p):
        c = self.cell(p)
        return c is not None and bool(self.reached[c[1] * self.nx + c[0]])

    def volumes(self):
        """(wave_no, centre) of each wave volume."""
        out = []
        for v in self.kids["WaveVolumes"]["children"]:
            out.append((v["overrides"]["activeWave"]["wave_no"], v["transform"]["position"]))
        return sorted(out)

    def spawn_points(self):
        """(group name, world position) of the wave groups and each of their spawn points."""
        out = []
        for g in self.kids["Waves"]["children"]:
            p = g["transform"]["position"]
            out.append((g["name"], p))
            for s in g.get("children", []):
                q = s["transform"]["position"]
                out.append((g["name"] + "/" + s["name"], [p[k] + q[k] for k in range(3)]))
        return out

    def route(self):
        """The shape of the way from the start through the wave volumes in wave order, wherever it
        lies and faces: its legs (straight runs), each as its heading from the start's facing, to 45
        degrees, and its length, to 10 m."""
        s = self.kids["StartPoint"]["transform"]
        at = s["position"]
        facing = s.get("rotation", [0, 0, 0])[1]
        legs = []
        for _, p in self.volumes():
            dx, dz = p[0] - at[0], p[2] - at[2]
            heading = round(((math.degrees(math.atan2(dx, dz)) - facing) % 360) / 45) % 8 * 45
            length = math.hypot(dx, dz)
            if legs and legs[-1][0] == heading:
                legs[-1][1] += length
            else:
                legs.append([heading, length])
            at = p
        return tuple((h, int(round(n / 10) * 10)) for h, n in legs)


LEVELS = {}


def level(n):
    if not LEVELS:
        templates = make_gameplay.templates()
        for k in range(1, make_gameplay.LEVELS + 1):
            LEVELS[k] = Level(k, templates)
    return LEVELS[n]


class Districts(unittest.TestCase):
    def test_waves_are_numbered_from_zero_within_each_level(self):
        for n in range(1, make_gameplay.LEVELS + 1):
            with self.subTest(level=n):
                lv = level(n)
                numbers = [w for w, _ in lv.volumes()]
                self.assertEqual(numbers, list(range(len(numbers))))
                refs = [r["ref"] for r in lv.root["components"][0]["fields"]["waves"]]
                self.assertEqual(refs, ["%s/Waves/%s" % (lv.name, g["name"]) for g in lv.kids["Waves"]["children"]])
                self.assertEqual(len(refs), len(numbers), "a group for every volume")

    def test_the_route_reaches_every_wave_from_the_start(self):
        for n in range(1, make_gameplay.LEVELS + 1):
            with self.subTest(level=n):
                lv = level(n)
                self.assertTrue(lv.free(lv.position("StartPoint")), "the start point stands in the open")
                for w, p in lv.volumes():
                    self.assertTrue(lv.reachable(p), "wave %d's volume at %s is out of the hero's reach" % (w, p))
                self.assertTrue(lv.reachable(lv.position("VictorySpot")), "the victory spot")

    def test_every_spawn_point_is_on_walkable_ground(self):
        for n in range(1, make_gameplay.LEVELS + 1):
            with self.subTest(level=n):
                lv = level(n)
                for name, p in lv.spawn_points():
                    self.assertTrue(lv.reachable(p), "%s at %s stands off the walkable ground" % (name, p))

    def test_no_two_levels_share_a_route(self):
        seen = {}
        for n in range(1, make_gameplay.LEVELS + 1):
            route = level(n).route()
            with self.subTest(level=n):
                self.assertNotIn(route, seen, "levels %s and %d walk the same route" % (seen.get(route), n))
            seen.setdefault(route, n)

    def test_starts_and_landmarks_differ_and_the_landmarks_are_seen_from_the_streets(self):
        # One row a level: where the hero starts in his district and which way he faces, and the
        # landmarks standing round it; no two starts alike, each quarter's landmark in each of its
        # levels, in sight from the start or from a crossing of the route.
        starts, facings = {}, set()
        for n in range(1, make_gameplay.LEVELS + 1):
            lv = level(n)
            city = lv.kids["City"]["children"]
            ground = next(o for o in city if o["name"] == "Ground")["transform"]
            s = lv.kids["StartPoint"]["transform"]
            facing = round(s.get("rotation", [0, 0, 0])[1] / 90) % 4
            facings.add(facing)
            row = (facing, tuple(round((a - b) / 10) for a, b in zip(s["position"], ground["position"])),
                   tuple(round(v / 10) for v in ground["scale"]))
            with self.subTest(level=n):
                self.assertNotIn(row, starts, "levels %s and %d start alike" % (starts.get(row), n))
                starts.setdefault(row, n)
                quarter = [q for q in district.QUARTERS if q[0] <= n][-1][1]
                marks = [o for o in city if o.get("template") in LANDMARKS[quarter]]
                self.assertTrue(marks, "level %d has no landmark of the %s" % (n, quarter))
                boxes = []
                for o in city:
                    if o.get("template") in BLOCKS:
                        p, sc = o["transform"]["position"], o["transform"]["scale"]
                        boxes.append((id(o), tuple(p[k] - sc[k] / 2 for k in range(3)), tuple(p[k] + sc[k] / 2 for k in range(3))))
                eyes = [s["position"]] + [p for _, p in lv.volumes()]
                seen = False
                for m in marks:
                    p = m["transform"]["position"]
                    top = p[1] + m["transform"]["scale"][1] * 0.3 if m["template"] == "GlassTower" else SIGHT_HEIGHT[m["template"]]
                    aim = (p[0], top, p[2])
                    for e in eyes:
                        eye = (e[0], 1.7, e[2])
                        if not any(k != id(m) and district.segment_hits_box(eye, aim, (lo, hi)) for k, lo, hi in boxes):
                            seen = True
                self.assertTrue(seen, "no street of level %d sees its landmark" % n)
        self.assertEqual(facings, {0, 1, 2, 3}, "the starts face every way")

    def test_bridges_cross_the_cutting_and_nobody_walks_off_its_edge(self):
        # Each bridge level: the route's waves lie on both sides of the cutting (the hero crosses a
        # deck to reach them), and no cell he can reach borders the open cutting (its parapets).
        bridged = 0
        for n in range(1, make_gameplay.LEVELS + 1):
            lv = level(n)
            if lv.holes is None:
                continue
            bridged += 1
            with self.subTest(level=n):
                decks = [o for o in lv.kids["City"]["children"] if o["name"].startswith("BridgeDeck")]
                self.assertTrue(decks)
                t = decks[0]["transform"]
                za, zb = t["position"][2] - t["scale"][2] / 2, t["position"][2] + t["scale"][2] / 2
                sides = {p[2] < za for _, p in lv.volumes()} | {lv.position("StartPoint")[2] < za}
                self.assertEqual(sides, {True, False}, "the route stays on one side of the cutting")
                edge = []
                for j in range(lv.nz):
                    for i in range(lv.nx):
                        if not lv.reached[j * lv.nx + i]:
                            continue
                        for a, b in ((i + 1, j), (i - 1, j), (i, j + 1), (i, j - 1)):
                            if 0 <= a < lv.nx and 0 <= b < lv.nz and lv.holes[b * lv.nx + a]:
                                edge.append((lv.x0 + i * CELL, lv.z0 + j * CELL))
                self.assertFalse(edge, "the hero can step into the cutting from %s" % edge[:3])
        self.assertGreaterEqual(bridged, 2, "levels that cross the railway on a bridge")

    def test_market_halls_roof_a_street_of_the_route(self):
        roofed = 0
        for n in range(1, make_gameplay.LEVELS + 1):
            lv = level(n)
            roof = [o for o in lv.kids["City"]["children"] if o["name"] == "MarketRoof"]
            if not roof:
                continue
            roofed += 1
            with self.subTest(level=n):
                c, sc = roof[0]["transform"]["position"], roof[0]["transform"]["scale"]
                box = ((c[0] - sc[0] / 2, -1, c[2] - sc[2] / 2), (c[0] + sc[0] / 2, 1, c[2] + sc[2] / 2))
                way = [lv.position("StartPoint")] + [p for _, p in lv.volumes()]
                self.assertTrue(any(district.segment_hits_box((a[0], 0, a[2]), (b[0], 0, b[2]), box) for a, b in zip(way, way[1:])),
                                "the route walks past the hall")
        self.assertGreaterEqual(roofed, 2, "levels whose route goes through a market hall")

    def test_waves_wait_in_places_of_every_kind(self):
        # Each wave group's tag says where it waits; across the levels the kinds vary, a group at a walled
        # end has its wall beside it, and one in a yard stands on a block behind its building line.
        kinds = {"crossing": set(), "square": set(), "courtyard": set(), "deadend": set()}
        walls = {"deadend": "DeadEnd"}
        for n in range(1, make_gameplay.LEVELS + 1):
            lv = level(n)
            city = lv.kids["City"]["children"]
            for g in lv.kids["Waves"]["children"]:
                tag = g.get("tag")
                with self.subTest(level=n, group=g["name"]):
                    self.assertIn(tag, kinds)
                    kinds[tag].add(n)
                    if tag in walls:
                        p = g["transform"]["position"]
                        near = [o for o in city if o["name"].startswith(walls[tag])
                                and math.hypot(o["transform"]["position"][0] - p[0], o["transform"]["position"][2] - p[2]) < 12]
                        self.assertTrue(near, "no wall by the %s" % tag)
                    if tag == "courtyard":
                        p = g["transform"]["position"]
                        lots = [o for o in city if o.get("template") == "Sidewalk" and all(
                            abs(p[a] - o["transform"]["position"][a]) < o["transform"]["scale"][a] / 2 - district.SIDEWALK for a in (0, 2))]
                        self.assertTrue(lots, "the yard's group stands in the street")
        for kind, where in kinds.items():
            self.assertGreaterEqual(len(where), 5, "waves wait at a %s in levels %s only" % (kind, sorted(where)))

    def test_a_building_across_the_street_cuts_the_route(self):
        # The check itself: a wall over the route's first street stops the walk before the first wave.
        lv = Level(1, make_gameplay.templates())
        s, (_, first) = lv.position("StartPoint"), lv.volumes()[0]
        lv.block(lv.x0, (s[2] + first[2]) / 2 - 1, lv.x0 + lv.nx * CELL, (s[2] + first[2]) / 2 + 1)
        lv.reached = lv.walk(s)
        self.assertFalse(lv.reachable(first))


if __name__ == "__main__":
    unittest.main()
