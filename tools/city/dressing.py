"""What makes a district's streets lived in, and the city round it.

Ground floors with shop fronts, signs and doors, awnings, traffic lights at
the route's crossings, trees along the wide streets, a bus stop on a bus's
way, road works in a quiet street, billboards on the roofs showing the
game's own promotions; past the edges more blocks of the city, a motorway on
pillars, the far shore over the water; and the quarter's landmark (a clock
tower, harbour cranes and a ship, a glass tower, a stadium or the station)
standing where the start's street points at it.

Every piece is an instance of a shared template (one mesh, drawn instanced);
none of it changes what the play needs (the route, the wave groups' hiding
places, the traffic loops, the pavements the civilians walk): shop fronts and
awnings have no collider, road works stand only in streets no route, wave
group or traffic uses.
"""
import random

from .scenejson import instance, look, mat

KERB = 0.15
SIGNS = [[0.8, 0.25, 0.2, 1], [0.2, 0.45, 0.75, 1], [0.25, 0.6, 0.3, 1], [0.85, 0.65, 0.15, 1], [0.55, 0.3, 0.6, 1],
         [0.9, 0.9, 0.88, 1]]
AWNINGS = [[0.75, 0.18, 0.15, 1], [0.15, 0.4, 0.25, 1], [0.2, 0.3, 0.6, 1], [0.85, 0.55, 0.15, 1]]
SIDES = ("north", "east", "south", "west")
OUT = {"north": (0, 1), "south": (0, -1), "east": (1, 0), "west": (-1, 0)}


class Dresser:
    def __init__(self, district):
        self.d = district
        self.p = district.plan
        # Its own draws: dressing a district never moves what the rest of it drew.
        self.rnd = random.Random(5000 + district.n)
        self.out = []
        self.k = 0

    def add(self, template, position, rotation=None, scale=None, overrides=None):
        if template in ("BusStop", "Tree", "TrafficLight", "RoadWorks") and self.d.at_a_gate(position[0], position[2]):
            return  # the ways into the yards stay open
        self.k += 1
        self.out.append(instance(template, "%s%d" % (template, self.k), position, rotation, scale, overrides))

    # ------------------------------------------------------------ ground floors

    def ground_floors(self):
        """A shop front or a row of doors round each building's ground floor; awnings over some shops."""
        for wx, wz, bw, bd, h, style in self.d.houses:
            tiles = [max(1, round(max(bw, bd) / 7)), 1]
            if style == "flats":
                self.add("Entrances", [wx, KERB + 2.0, wz], scale=[bw + 0.08, 4.0, bd + 0.08],
                         overrides=look(mat([1, 1, 1, 1], "entrances", tiling=tiles)))
                continue
            self.add("ShopFront", [wx, KERB + 2.0, wz], scale=[bw + 0.08, 4.0, bd + 0.08],
                     overrides=look(mat(self.rnd.choice(SIGNS), "shopfront", tiling=tiles, glow=self.d.window_glow)))
            if self.rnd.random() < 0.4:
                self.add("Awning", [wx, KERB + 3.5, wz], scale=[bw + 2.0, 0.1, bd + 2.0],
                         overrides=look(mat(self.rnd.choice(AWNINGS), "awning", tiling=[max(bw, bd) / 2, 1])))

    # ------------------------------------------------------------ street furniture

    def block_at(self, i, j):
        return 0 <= i < self.p.cols and 0 <= j < self.p.rows

    def traffic_lights(self):
        """A light on each way into a crossing of the route, on the kerb to the right of the traffic
        coming in, facing it; its stop line in that lane behind the zebra. The north-south ways and
        the east-west ways take turns; each crossing runs its cycle from a moment of its own."""
        from .district import LANE
        p = self.p
        for i, j in p.nodes[1:]:
            offset = self.rnd.choice([0.0, 4.0, 8.0, 12.0, 16.0, 20.0])
            for dx, dz in ((0, 1), (1, 0), (0, -1), (-1, 0)):
                seg = ("v", i, j if dz > 0 else j - 1) if dx == 0 else ("h", i if dx > 0 else i - 1, j)
                if not p.has(seg):
                    continue
                # The traffic comes in going (-dx, -dz); its right hand is (-dz, dx).
                rx, rz = -dz, dx
                width, cross = (p.street_x[i], p.street_z[j]) if dx == 0 else (p.street_z[j], p.street_x[i])
                x = p.X[i] + dx * (cross / 2 + 0.6) + rx * (width / 2 + 0.6)
                z = p.Z[j] + dz * (cross / 2 + 0.6) + rz * (width / 2 + 0.6)
                bi = i if x > p.X[i] else i - 1
                bj = j if z > p.Z[j] else j - 1
                if not self.block_at(bi, bj) or p.in_cutting(x, z):
                    continue
                from .district import yaw_of
                self.add("TrafficLight", [round(x, 3), KERB, round(z, 3)], [0, round(yaw_of(dx, dz), 3), 0], overrides={
                    "TrafficSignal": {"phase": 0 if dx == 0 else 1, "offset": offset,
                                      "stop_offset": [round(width / 2 + 0.6 - LANE, 3), 0, 3.6]}})

    def trees(self):
        """Trees along one kerb of the wide streets, clear of the corners (a dozen or so a district)."""
        p = self.p
        for vertical, line, width, lo, hi in p.segments():
            if width < 12:
                continue
            side = self.rnd.choice([-1, 1])
            across = line + side * (width / 2 + 0.9)
            at = lo + 8.0
            while at < hi - 8.0:
                pos = [across, KERB, at] if vertical else [at, KERB, across]
                street = [line, at] if vertical else [at, line]
                if p.in_cutting(pos[0], pos[2]) or p.under_market(*street):
                    at += 6.0
                    continue
                self.add("Tree", pos, scale=[0.8, self.rnd.uniform(0.75, 1.0), 0.8])
                at += self.rnd.uniform(16.0, 22.0)

    def loop_segments(self):
        segs = set()
        for i0, j0, i1, j1 in getattr(self.d, "loops_used", []):
            segs |= {("h", i, j0) for i in range(i0, i1)} | {("h", i, j1) for i in range(i0, i1)}
            segs |= {("v", i0, j) for j in range(j0, j1)} | {("v", i1, j) for j in range(j0, j1)}
        return segs

    def quiet_segments(self):
        """Street segments no route, wave group or traffic loop uses."""
        p = self.p
        busy = p.route_segments() | self.loop_segments()
        near = set(p.nodes)
        out = []
        for i in range(p.cols + 1):
            for j in range(p.rows):
                if p.has(("v", i, j)) and ("v", i, j) not in busy and not {(i, j), (i, j + 1)} & near:
                    out.append(("v", i, j))
        for j in range(p.rows + 1):
            for i in range(p.cols):
                if p.has(("h", i, j)) and ("h", i, j) not in busy and not {(i, j), (i + 1, j)} & near:
                    out.append(("h", i, j))
        return sorted(out)

    def road_works(self):
        """A dug patch fenced off in one lane of a quiet street."""
        quiet = self.quiet_segments()
        if not quiet:
            return
        kind, i, j = self.rnd.choice(quiet)
        p = self.p
        side = self.rnd.choice([-1, 1])
        if kind == "v":
            self.add("RoadWorks", [p.X[i] + side * 2.2, 0, (p.Z[j] + p.Z[j + 1]) / 2], [0, 90, 0])
        else:
            self.add("RoadWorks", [(p.X[i] + p.X[i + 1]) / 2, 0, p.Z[j] + side * 2.2])

    def bus_stop(self):
        """A shelter on the pavement of a street a traffic loop drives, facing the road."""
        p = self.p
        segs = sorted(self.loop_segments() - p.route_segments())
        if not segs:
            return
        kind, i, j = self.rnd.choice(segs)
        side = self.rnd.choice([-1, 1])
        if kind == "v":
            if not self.block_at(i if side > 0 else i - 1, j):
                side = -side
            x = p.X[i] + side * (p.street_x[i] / 2 + 1.9)
            z = p.Z[j] + (p.Z[j + 1] - p.Z[j]) * 0.3
            if p.in_cutting(x, z):
                z = p.Z[j] + p.street_z[j] / 2 + 4.0
            self.add("BusStop", [x, KERB, z], [0, -90 if side > 0 else 90, 0])
        else:
            if not self.block_at(i, j if side > 0 else j - 1):
                side = -side
            x = p.X[i] + (p.X[i + 1] - p.X[i]) * 0.3
            z = p.Z[j] + side * (p.street_z[j] / 2 + 1.9)
            self.add("BusStop", [x, KERB, z], [0, 180 if side > 0 else 0, 0])

    def billboards(self):
        """Boards on the roofs of low buildings, facing the route's nearest crossing."""
        p = self.p
        houses = [hs for hs in self.d.houses if hs[4] < 26]
        posters = ["poster_game", "poster_coins"]
        used = set()
        for k in range(2):
            i, j = p.nodes[min(len(p.nodes) - 1, 1 + k * (len(p.nodes) // 2))]
            cx, cz = p.X[i], p.Z[j]
            best = sorted((abs(hs[0] - cx) + abs(hs[1] - cz), n) for n, hs in enumerate(houses) if n not in used)
            if not best:
                return
            n = best[0][1]
            used.add(n)
            wx, wz, bw, bd, h, _ = houses[n]
            dx, dz = cx - wx, cz - wz
            if abs(dx) > abs(dz):
                sx = 1 if dx > 0 else -1
                pos, yaw = [wx + sx * (bw / 2 - 1.0), KERB + h, wz], 90 * sx
            else:
                sz = 1 if dz > 0 else -1
                pos, yaw = [wx, KERB + h, wz + sz * (bd / 2 - 1.0)], 0 if sz > 0 else 180
            self.add("Billboard", pos, [0, yaw, 0], overrides={"MeshRenderer": {"materials": [
                mat([0.22, 0.24, 0.26, 1]), mat([1, 1, 1, 1], posters[k % 2], glow=[0.8, 0.8, 0.8])]}})

    # ------------------------------------------------------------ past the edges

    def edge_line(self, side):
        """The edge's outer line, its extent along, and which coordinate runs along it."""
        x0, x1, z0, z1 = self.d.bounds
        return {"north": (z1, x0, x1), "south": (z0, x0, x1), "east": (x1, z0, z1), "west": (x0, z0, z1)}[side]

    def place(self, side, out_by, along):
        """World x, z of a point `out_by` metres past an edge, `along` metres along it."""
        line, _, _ = self.edge_line(side)
        ox, oz = OUT[side]
        return (along, line + oz * out_by) if oz else (line + ox * out_by, along)

    def city_round(self):
        """Blocks of the city past each edge (across the water or the cutting, or over the wall),
        and on one walled side of the later quarters a motorway on pillars in front of them."""
        lo_f, hi_f = self.d.quarter[3]
        walls = [s for s in SIDES if s not in (self.p.water, self.p.drop)]
        motorway = walls[self.d.n % len(walls)] if self.d.n >= 8 and walls else None
        for side in SIDES:
            _, a, b = self.edge_line(side)
            gap = 75.0 if side == self.p.water else 64.0 if side == self.p.drop else 12.0
            if side == motorway:
                self.motorway(side, a, b)
                gap = 30.0
            if side not in (self.p.water, self.p.drop):
                # The ground goes on past the barrier, under the blocks (round the corners where
                # the next edge is walled too, never over the water or the cutting).
                ns = side in ("north", "south")
                lo_end, hi_end = ("west", "east") if ns else ("south", "north")
                open_ = (self.p.water, self.p.drop)
                lo, hi = a - (0.0 if lo_end in open_ else 120.0), b + (0.0 if hi_end in open_ else 120.0)
                length = hi - lo
                x, z = self.place(side, 60.0, (lo + hi) / 2)
                self.add("Deck", [x, -0.06 - 0.01 * ns, z], scale=[length, 0.1, 120.0] if ns else [120.0, 0.1, length],
                         overrides=look(mat([0.9, 0.9, 0.92, 1], "asphalt", tiling=[length / 8, 15])))
            # The district's streets run on into the city: a block between each two of them.
            ns = side in ("north", "south")
            lines, widths = (self.p.X, self.p.street_x) if ns else (self.p.Z, self.p.street_z)
            spans = [(a - 50.0, lines[0] - widths[0] / 2)] + [
                (lines[k] + widths[k] / 2, lines[k + 1] - widths[k + 1] / 2) for k in range(len(lines) - 1)] + [
                (lines[-1] + widths[-1] / 2, b + 50.0)]
            for lo, hi in spans:
                if hi - lo < 8.0:
                    continue
                depth = self.rnd.uniform(20.0, 34.0)
                h = self.rnd.randint(lo_f, hi_f + 4) * 3.5
                x, z = self.place(side, gap + depth / 2, (lo + hi) / 2)
                w = hi - lo
                size = [w, h + 10.5, depth] if ns else [depth, h + 10.5, w]
                tint = self.rnd.choice([[0.9, 0.88, 0.85, 1], [0.8, 0.82, 0.86, 1], [0.95, 0.85, 0.75, 1]])
                self.add("FarBlock", [x, (h - 10.5) / 2, z], scale=size,
                         overrides=look(mat(tint, "windows", tiling=[max(1, round(w / 8)), h / 4], glow=self.d.window_glow)))

    def motorway(self, side, a, b):
        ns = side in ("north", "south")
        length = b - a + 160.0
        x, z = self.place(side, 18.0, (a + b) / 2)
        self.add("Deck", [x, 7.5, z], scale=[length, 1.2, 14.0] if ns else [14.0, 1.2, length],
                 overrides=look(mat([0.75, 0.74, 0.72, 1], "concrete", tiling=[length / 8, 2])))
        self.add("Deck", [x, 8.6, z], scale=[length, 1.0, 0.4] if ns else [0.4, 1.0, length])
        at = a - 80.0
        while at < b + 80.0:
            px, pz = self.place(side, 18.0, at)
            self.add("Deck", [px, -1.5, pz], scale=[1.6, 17.0, 6.0] if ns else [6.0, 17.0, 1.6])
            at += 45.0

    # ------------------------------------------------------------ landmarks

    def landmarks(self):
        """The quarter's landmark where the start's street points, past the edge (never over the water);
        the harbour's cranes and a freighter on the water."""
        n = self.d.n
        p = self.p
        quarter = self.d.quarter[1]
        out_by, sight = {"old town": (40.0, 36.0), "midtown": (55.0, 40.0), "downtown": (95.0 if n < 22 else 50.0, 16.0)}.get(
            quarter, (40.0, 30.0))
        side, along = self.landmark_place(out_by, sight)
        yaw = {"north": 180, "south": 0, "east": -90, "west": 90}[side]  # facing the district
        if quarter == "old town":
            x, z = self.place(side, 40.0, along)
            self.add("ClockTower", [x, 0, z], [0, yaw, 0])
        elif quarter == "midtown":
            x, z = self.place(side, 55.0, along)
            self.add("GlassTower", [x, 52.0, z], scale=[26, 125, 26],
                     overrides=look(mat([0.6, 0.85, 0.95, 1], "office", tiling=[4, 30], glow=self.d.window_glow)))
        elif quarter == "downtown":
            if n < 22:
                x, z = self.place(side, 95.0, along)
                self.add("Stadium", [x, 0, z])
            else:
                x, z = self.place(side, 50.0, along)
                self.add("Station", [x, 0, z], [0, yaw + 90, 0])
            # The towers of the business district behind.
            for k, off in enumerate((-70.0, 75.0)):
                x, z = self.place(side, 70.0 + 20 * k, along + off)
                self.add("GlassTower", [x, 45.0, z], scale=[22, 110 - 20 * k, 22],
                         overrides=look(mat([0.55, 0.75, 0.9, 1], "office", tiling=[4, 26], glow=self.d.window_glow)))
        if quarter == "harbour mix" or n == 1:
            _, a, b = self.edge_line(p.water)
            wyaw = {"north": 0, "south": 180, "east": 90, "west": -90}[p.water]  # the booms over the water
            for t in (0.3, 0.75):
                x, z = self.place(p.water, 7.0, a + (b - a) * t)
                self.add("Crane", [x, -3.0, z], [0, wyaw, 0])
            x, z = self.place(p.water, 40.0, a + (b - a) * 0.5)
            self.add("Ship", [x, -3.5, z], [0, wyaw + 90, 0])

    def landmark_place(self, out_by, sight):
        """The edge and the place along it for the quarter's landmark: past the end of a street, the
        way the start faces first, where the start or a crossing of the route sees it `sight` metres up
        over the buildings (else the first of those places)."""
        from .district import segment_hits_box
        p = self.p
        dx, dz = self.d.heading(0)
        first = {(0, 1): "north", (0, -1): "south", (1, 0): "east", (-1, 0): "west"}[(dx, dz)]
        start = self.d.start()
        boxes = list(self.d.boxes)
        for o in self.out:
            if o["template"] == "FarBlock":
                c, s = o["transform"]["position"], o["transform"]["scale"]
                boxes.append((tuple(c[k] - s[k] / 2 for k in range(3)), tuple(c[k] + s[k] / 2 for k in range(3))))
        eyes = [(start[0], 1.7, start[2])] + [(p.X[i], 1.7, p.Z[j]) for i, j in p.nodes[1:]]
        places = []
        for side in [first] + [s for s in SIDES if s != first]:
            if side == p.water:
                continue
            ns = side in ("north", "south")
            lines = p.X if ns else p.Z
            mine = start[0] if ns else start[2]
            places += [(side, v) for v in sorted(lines, key=lambda v: abs(v - mine))]
        for side, along in places:
            x, z = self.place(side, out_by, along)
            aim = (x, sight, z)
            if any(not any(segment_hits_box(e, aim, b) for b in boxes) for e in eyes):
                return side, along
        return places[0]

    def dress(self):
        self.ground_floors()
        self.traffic_lights()
        self.trees()
        self.bus_stop()
        self.road_works()
        self.billboards()
        self.city_round()
        self.landmarks()
        return self.out


def dress(district):
    """The dressing of a built district (after its blocks, waves and traffic): a list of instances in world places."""
    return Dresser(district).dress()
