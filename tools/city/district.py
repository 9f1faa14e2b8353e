"""One district of the city per level: a seeded street grid with its blocks,
buildings, parks and squares, street furniture, the hero's route with its wave
volumes and the wave groups round the corners, traffic loops, civilians, the
district's edges (a quay over water, a drop to a railway cutting, walls) with
their fail volumes, the start point and the victory spot.

The grid: `cols` blocks west to east between `cols + 1` north-south streets,
`rows` blocks south to north between `rows + 1` east-west streets. x runs
east, z north. Intersection (i, j) is where north-south street i crosses
east-west street j.

The route is a walk over the grid's intersections in the level's shape
(straight, L, Z, U, round a block, a snake, along the quay, past a square),
setting off in one of the four headings from anywhere in the district. The
hero starts part way down its first block. Every intersection it reaches
after the start holds a wave volume; that wave's group stands in the side
streets of the intersection, where the corner buildings hide it from the
start point.
"""
import math
import random

from . import curve, dressing, light
from .scenejson import instance, look, mat, obj, ref

SIDEWALK = 3.0      # metres from the kerb to the building line
LANE = 2.5          # traffic lane centre, metres from the street's centre line
EYE = 1.6           # the hero's eyes above his feet
KERB = 0.15         # height of a block's pavement

# Building styles: template, facade texture, tint choices.
STYLES = {
    "office": ("Offices", "office", [[0.85, 0.9, 1.0, 1], [0.75, 0.85, 0.9, 1], [0.9, 0.92, 0.88, 1]]),
    "flats": ("Flats", "flats", [[0.95, 0.88, 0.75, 1], [0.85, 0.9, 0.85, 1], [0.95, 0.8, 0.72, 1], [0.82, 0.84, 0.9, 1]]),
    "brick": ("OldBlock", "brick_windows", [[1, 1, 1, 1], [0.9, 0.8, 0.75, 1], [0.8, 0.72, 0.7, 1]]),
    "plain": ("Building", "windows", [[0.95, 0.93, 0.9, 1], [0.85, 0.82, 0.78, 1]]),
}

# The look of a district by level: styles with weights, and building heights.
QUARTERS = [
    # (first level, name, {style: weight}, (lowest, highest) floors)
    (1, "old town", {"brick": 4, "flats": 3, "plain": 2}, (3, 6)),
    (6, "harbour mix", {"brick": 3, "flats": 3, "office": 2, "plain": 1}, (3, 8)),
    (11, "midtown", {"flats": 3, "office": 4, "plain": 2}, (4, 11)),
    (18, "downtown", {"office": 6, "flats": 2, "plain": 1}, (5, 15)),
]
FLOOR = 3.5


def waves_of(n):
    """Waves (route intersections) of level n: 4 in the first level, one more every third level."""
    return 4 if n == 1 else min(11, 5 + (n - 2) // 3)


def target_of(n):
    """Kill target of level n (the curve's)."""
    return curve.target(n, waves_of(n))



def lerp2(a, b, t):
    return (a[0] + (b[0] - a[0]) * t, a[1] + (b[1] - a[1]) * t)

# Route shapes of levels 2 to 25, by level: each quarter has its straight
# legs, corners, U-turns, rounds of a block, snakes and walks along the quay.
SHAPES = {2: "L", 3: "straight", 4: "U", 5: "Z", 6: "quay", 7: "block", 8: "bridge", 9: "square", 10: "U",
          11: "snake", 12: "Z", 13: "quay", 14: "block", 15: "square", 16: "market", 17: "snake", 18: "L",
          19: "block", 20: "bridge", 21: "quay", 22: "U", 23: "market", 24: "square", 25: "block"}
# Turns of each shape between its runs: +1 right, -1 left (the first run's
# turn side is drawn, the rest follow it); a long route that cannot take
# the first turns in the district takes the next (a Z of eleven blocks
# becomes an S, a walk along the quay turns back along it).
TURNS = {"straight": [[]], "L": [[1], [1, -1, -1]], "quay": [[1], [1, 1]], "Z": [[1, -1], [1, -1, -1, 1]],
         "square": [[1, -1], [1, 1]], "U": [[1, 1]], "block": [[1, 1, 1]], "snake": [[1, 1, -1, -1]],
         "bridge": [[1, -1], [1, -1, -1, 1]], "market": [[1], [1, -1, -1]]}
# A railway cutting across a bridge level: metres wide, and how deep its tracks lie.
CUTTING = 12.0
CUTTING_DEPTH = 7.0
HEADINGS = [(0, 1), (1, 0), (0, -1), (-1, 0)]  # north, east, south, west: clockwise
MOST_BLOCKS = 6


def walk(runs, turns, heading):
    """Grid nodes of a route from (0, 0): `runs` blocks each, turning by `turns` between them."""
    nodes, at, h = [(0, 0)], (0, 0), heading
    for k, run in enumerate(runs):
        if k:
            h = (h + turns[k - 1]) % 4
        for _ in range(run):
            at = (at[0] + HEADINGS[h][0], at[1] + HEADINGS[h][1])
            nodes.append(at)
    return nodes


def route_runs(shape, W, rnd):
    """Blocks per run and turns of a route of W blocks in this shape: no crossing met twice,
    at most MOST_BLOCKS - 1 blocks across either way, the round of a block short of closing."""
    for turns in TURNS[shape]:
        parts = len(turns) + 1
        for _ in range(400):
            if parts == 1:
                runs = [W]
            else:
                cuts = sorted(rnd.sample(range(1, W), parts - 1))
                runs = [b - a for a, b in zip([0] + cuts, cuts + [W])]
            if shape == "block" and not (runs[2] == runs[0] and runs[3] < runs[1]):
                continue
            if shape == "U" and runs[2] > runs[0]:
                continue
            if shape in ("L", "quay", "market") and min(runs) < 2:
                continue
            nodes = walk(runs, turns, 0)
            xs, zs = [q[0] for q in nodes], [q[1] for q in nodes]
            if len(set(nodes)) == len(nodes) and max(xs) - min(xs) < MOST_BLOCKS and max(zs) - min(zs) < MOST_BLOCKS:
                return runs, turns
    raise ValueError("no %s route of %d blocks" % (shape, W))


class Plan:
    """The street grid and what goes where, drawn from the level's seed."""

    def __init__(self, n, rnd):
        self.n = n
        W = waves_of(n)
        if n == 1:
            # The first district: a plain grid of equal blocks, the route straight up the middle.
            self.cols, self.rows = 4, 4
            self.block_x = [30.0] * 4
            self.block_z = [30.0] * 4
            self.street_x = [10.0] * 5
            self.street_z = [10.0] * 5
            self.shape = "straight"
            self.nodes = [(2, j) for j in range(5)]
            self.start_along = 8.0
            self.merges = []
            self.parks = [(0, 3)]
            self.squares = []
            self.loops = [("block", 2, 2), ("block", 1, 1), ("block", 2, 1)]
            self.kinds = ["Car", "CarRed", "Bus"]
            self.water, self.drop = "north", None
            self.cut_row, self.market = None, None
        else:
            self.shape = SHAPES[n]
            runs, turns = route_runs(self.shape, W, rnd)
            side = rnd.choice([1, -1])
            heading = rnd.randrange(4)
            nodes = walk(runs, [t * side for t in turns], heading)
            xs, zs = [q[0] for q in nodes], [q[1] for q in nodes]
            # A block or none of the city round the route on each side, the grid three blocks at least.
            margin = {s: rnd.randint(0, 1) for s in ("west", "east", "south", "north")}
            if self.shape == "quay":
                # The last run follows the edge street by the water.
                (ax, az), (bx, bz) = nodes[-2], nodes[-1]
                if ax == bx:
                    self.water = "east" if bx == max(xs) else "west"
                else:
                    self.water = "north" if bz == max(zs) else "south"
                margin[self.water] = 0
            elif self.shape == "bridge":
                # The cutting runs east to west, out past both edges: the water lies north or south.
                self.water = rnd.choice(["north", "south"])
            else:
                self.water = rnd.choice(["north", "east", "south", "west"])
            for lo, hi, span in (("west", "east", max(xs) - min(xs)), ("south", "north", max(zs) - min(zs))):
                while span + margin[lo] + margin[hi] < 3:
                    grow = hi if margin[hi] <= margin[lo] and not (self.shape == "quay" and self.water == hi) else lo
                    if self.shape == "quay" and self.water == grow:
                        grow = hi if grow == lo else lo
                    margin[grow] += 1
                while span + margin[lo] + margin[hi] > MOST_BLOCKS:
                    margin[lo if margin[lo] else hi] -= 1
            self.cols = max(xs) - min(xs) + margin["west"] + margin["east"]
            self.rows = max(zs) - min(zs) + margin["south"] + margin["north"]
            self.nodes = [(x - min(xs) + margin["west"], z - min(zs) + margin["south"]) for x, z in nodes]
            self.block_x = [rnd.choice([26.0, 30.0, 34.0, 38.0]) for _ in range(self.cols)]
            self.block_z = [rnd.choice([26.0, 30.0, 34.0]) for _ in range(self.rows)]
            self.street_x = [rnd.choice([8.0, 10.0, 10.0, 12.0, 14.0]) for _ in range(self.cols + 1)]
            self.street_z = [rnd.choice([8.0, 10.0, 10.0, 12.0]) for _ in range(self.rows + 1)]
            # The route's streets are 10 m wide at least.
            for i, j in self.nodes:
                self.street_x[i] = max(self.street_x[i], 10.0)
                self.street_z[j] = max(self.street_z[j], 10.0)
            # A bridge level: the railway cuts through the middle of a row of blocks that the route
            # crosses on a north-south street after its first block; those blocks are deeper, a half
            # each side of the cutting. A market level: a hall roofs a street of the route half way.
            self.cut_row, self.market = None, None
            later = list(zip(self.nodes[1:], self.nodes[2:]))
            if self.shape == "bridge":
                rows = [min(a[1], b[1]) for a, b in later if a[0] == b[0]]
                if not rows:
                    raise Unfit("level %d: no north-south street of the route to bridge the cutting" % n)
                self.cut_row = rows[len(rows) // 2]
                self.block_z[self.cut_row] = 40.0
            if self.shape == "market":
                a, b = later[(len(later) - 1) // 2]
                self.market = ("v", a[0], min(a[1], b[1])) if a[0] == b[0] else ("h", min(a[0], b[0]), a[1])
            blocks = [(i, j) for i in range(self.cols) for j in range(self.rows) if j != self.cut_row]
            route = self.route_segments()
            beside = [b for b in blocks if self.block_sides(b) & route]
            if self.shape == "square":
                # A square the route walks past, in the middle of its way.
                mid = [b for b in beside if self.block_sides(b) & self.route_segments(len(nodes) // 3, 2 * len(nodes) // 3 + 1)]
                self.squares = [rnd.choice(mid or beside)]
                rest = [b for b in blocks if b not in self.squares]
                self.parks = [rnd.choice(rest)]
            else:
                self.parks = [rnd.choice(blocks)]
                self.squares = []
                if self.cols * self.rows >= 16:
                    rest = [b for b in blocks if b not in self.parks and abs(b[0] - self.parks[0][0]) + abs(b[1] - self.parks[0][1]) > 1]
                    self.squares = [rnd.choice(rest)]
            self.merges = []
            for _ in range(1 + (n > 8)):
                i, j = rnd.choice(blocks)
                if self.cut_row is not None and j + 1 == self.cut_row:
                    continue
                horizontal = rnd.random() < 0.5
                other = (i + 1, j) if horizontal else (i, j + 1)
                if other not in blocks or {(i, j), other} & set(self.parks + self.squares):
                    continue
                seg = ("v", i + 1, j) if horizontal else ("h", i, j + 1)
                if seg in route or any({(i, j), other} & set(m[:2]) for m in self.merges):
                    continue
                self.merges.append(((i, j), other, seg))
            cars = 2 + n // 10
            buses = 1 + (n >= 20)
            self.kinds = []
            for k in range(cars + buses):
                self.kinds.append("Bus" if k % 3 == 2 and buses > 0 else ("Car" if k % 2 == 0 else "CarRed"))
                if self.kinds[-1] == "Bus":
                    buses -= 1
            while buses > 0:
                self.kinds.append("Bus")
                buses -= 1
            self.loops = None  # chosen once the segments are known
            sides = [s for s in ("north", "east", "south", "west") if s != self.water]
            self.drop = rnd.choice([None] + sides)
            if self.cut_row is not None:
                self.drop = None
            # The hero starts part way down the first block of the route.
            self.start_along = rnd.choice([10.0, 12.0, 15.0, 18.0])
        # Street centre lines, the district's middle on x = 0, z = 0.
        self.X = self.lines(self.street_x, self.block_x)
        self.Z = self.lines(self.street_z, self.block_z)
        shift_x = self.X[2] if n == 1 else (self.X[0] + self.X[-1]) / 2
        shift_z = (self.Z[0] + self.Z[-1]) / 2
        self.X = [x - shift_x for x in self.X]
        self.Z = [z - shift_z for z in self.Z]

    def cutting(self):
        """South and north edges (z) of the railway cutting, or None."""
        if self.cut_row is None:
            return None
        mid = (self.Z[self.cut_row] + self.Z[self.cut_row + 1]) / 2
        return mid - CUTTING / 2, mid + CUTTING / 2

    def in_cutting(self, x, z):
        """Whether (x, z) lies over the cutting, off its bridges."""
        c = self.cutting()
        if c is None or not c[0] < z < c[1]:
            return False
        return not any(abs(x - line) < w / 2 for line, w in zip(self.X, self.street_x))

    def under_market(self, x, z):
        """Whether (x, z) lies in the market hall's street (kerb to kerb, crossing to crossing)."""
        if self.market is None:
            return False
        kind, i, j = self.market
        if kind == "v":
            return abs(x - self.X[i]) < self.street_x[i] / 2 and self.Z[j] < z < self.Z[j + 1]
        return abs(z - self.Z[j]) < self.street_z[j] / 2 and self.X[i] < x < self.X[i + 1]

    def block_sides(self, b):
        """The four street segments round block b."""
        i, j = b
        return {("h", i, j), ("h", i, j + 1), ("v", i, j), ("v", i + 1, j)}

    @staticmethod
    def lines(streets, blocks):
        out, at = [], streets[0] / 2
        for k, b in enumerate(blocks):
            out.append(at)
            at += streets[k] / 2 + b + streets[k + 1] / 2
        out.append(at)
        return out

    def route_nodes(self):
        return list(self.nodes)

    def route_segments(self, first=0, last=None):
        """Street segments of the route (between its nodes first..last)."""
        segs = set()
        nodes = self.nodes[first:last]
        for (a, b) in zip(nodes, nodes[1:]):
            if a[0] == b[0]:
                segs.add(("v", a[0], min(a[1], b[1])))
            else:
                segs.add(("h", min(a[0], b[0]), a[1]))
        return segs

    def removed(self):
        return {m[2] for m in self.merges}

    def has(self, seg):
        kind, i, j = seg
        if kind == "v":
            return 0 <= i <= self.cols and 0 <= j < self.rows and seg not in self.removed()
        return 0 <= i < self.cols and 0 <= j <= self.rows and seg not in self.removed()

    def segments(self):
        """Every street segment between two intersections: (north-south, centre line, width, start, end along it)."""
        for i in range(self.cols + 1):
            for j in range(self.rows):
                if self.has(("v", i, j)):
                    yield True, self.X[i], self.street_x[i], self.Z[j] + self.street_z[j] / 2, self.Z[j + 1] - self.street_z[j + 1] / 2
        for j in range(self.rows + 1):
            for i in range(self.cols):
                if self.has(("h", i, j)):
                    yield False, self.Z[j], self.street_z[j], self.X[i] + self.street_x[i] / 2, self.X[i + 1] - self.street_x[i + 1] / 2

    def block_rect(self, i, j):
        return (self.X[i] + self.street_x[i] / 2, self.X[i + 1] - self.street_x[i + 1] / 2,
                self.Z[j] + self.street_z[j] / 2, self.Z[j + 1] - self.street_z[j + 1] / 2)

    def extent(self):
        return (self.X[0] - self.street_x[0] / 2, self.X[-1] + self.street_x[-1] / 2,
                self.Z[0] - self.street_z[0] / 2, self.Z[-1] + self.street_z[-1] / 2)


# ---------------------------------------------------------------- geometry

def segment_hits_box(p, q, box):
    """Whether the segment p-q passes through the box (min corner, max corner)."""
    lo, hi = box
    t0, t1 = 0.0, 1.0
    for a in range(3):
        d = q[a] - p[a]
        if abs(d) < 1e-9:
            if p[a] < lo[a] or p[a] > hi[a]:
                return False
            continue
        ta, tb = (lo[a] - p[a]) / d, (hi[a] - p[a]) / d
        if ta > tb:
            ta, tb = tb, ta
        t0, t1 = max(t0, ta), min(t1, tb)
        if t0 > t1:
            return False
    return True


def hidden(eye, point, boxes):
    target = (point[0], point[1] + 1.0, point[2])
    return any(segment_hits_box(eye, target, b) for b in boxes)


def yaw_of(dx, dz):
    return math.degrees(math.atan2(dx, dz))


DIRS = {"N": (0, 1), "S": (0, -1), "E": (1, 0), "W": (-1, 0)}


# ---------------------------------------------------------------- the district

class Unfit(Exception):
    """A drawn district that breaks a rule (a wave group the start point would see)."""


def build(n):
    """Level n's district from the first of its seeds that draws a fit one (the same every run)."""
    for attempt in range(50):
        try:
            return District(n, attempt).build()
        except Unfit as e:
            last = e
    raise last

class District:
    """Builds level n's objects, the root of its own template; its waves are numbered from 0."""

    def __init__(self, n, attempt=0):
        self.n = n
        self.name = "Level%d" % n
        self.base = self.name  # references inside the template start at its root
        self.rnd = random.Random(91000 + n * 7 + attempt * 7919)
        self.plan = Plan(n, self.rnd)
        self.quarter = [q for q in QUARTERS if q[0] <= n][-1]
        # Windows light up where the level's lights come on (at dusk, in the rain).
        self.window_glow = light.WINDOW_GLOW if light.TIMES[light.time_of(n, self.quarter[1])]["lights"] else None
        self.boxes = []        # building boxes, for the sight lines
        self.houses = []       # buildings: world centre x, z, width, depth, height, style
        self.counter = {}
        self.plan_places()

    # ------------------------------------------------------------ where the waves wait

    def plan_places(self):
        """Where each wave's group waits, beside its crossing: in the side streets ("crossing"), on a square
        or in a park at the corner ("square"), in a walled yard where the corner building stands back
        ("courtyard"), or at the walled end of a side street ("deadend"). The yards and the walled ends
        are drawn now, before the blocks are built round them; the squares are tried as the groups are
        placed (the start must not see them)."""
        p = self.plan
        self.places = {}
        self.yards = {}       # block cell: (corner sx, sz, wave k)
        self.yard_rects = {}  # wave k: (x0, x1, z0, z1) of its yard, once built
        self.dead_ends = {}   # wave k: (segment, dx, dz)
        self.gates = []       # (x0, x1, z0, z1): the ways into the yards, where nothing else stands
        self.yard_open = {}   # wave k: the open sides of its yard ("x": the one along x, "z": along z)
        p.closed = set()      # side streets walled at their far end: no traffic loop drives them
        if self.n == 1:
            return
        rnd = random.Random(7000 + self.n)
        nodes = p.nodes
        route = p.route_segments()
        ks = list(range(1, len(nodes)))
        rnd.shuffle(ks)
        want = ["courtyard", "deadend"] if self.n % 3 else ["deadend", "courtyard"]
        if self.n % 4 == 0:
            want = want[:1]
        for kind in want:
            for k in ks:
                if k in self.places:
                    continue
                if kind == "deadend" and self.plan_dead_end(k, route):
                    break
                if kind == "courtyard" and self.plan_yard(k):
                    break

    def arm_segment(self, i, j, dx, dz):
        return ("v", i, j if dz > 0 else j - 1) if dx == 0 else ("h", i if dx > 0 else i - 1, j)

    def route_arms(self, k):
        nodes = self.plan.nodes
        i, j = nodes[k]
        come = (nodes[k - 1][0] - i, nodes[k - 1][1] - j)
        go = (nodes[k + 1][0] - i, nodes[k + 1][1] - j) if k + 1 < len(nodes) else None
        return come, go

    def plan_dead_end(self, k, route):
        p = self.plan
        i, j = p.nodes[k]
        come, go = self.route_arms(k)
        for dx, dz in DIRS.values():
            if (dx, dz) in (come, go):
                continue
            seg = self.arm_segment(i, j, dx, dz)
            far = (i + dx, j + dz)
            if not p.has(seg) or seg in route or seg == p.market or far in p.nodes or seg in p.closed:
                continue
            if seg[0] == "v" and seg[2] == p.cut_row:
                continue
            if any(abs(a[0] - far[0]) + abs(a[1] - far[1]) == 0 for a in p.nodes):
                continue
            self.places[k] = "deadend"
            self.dead_ends[k] = (seg, dx, dz)
            p.closed.add(seg)
            return True
        return False

    def plan_yard(self, k):
        p = self.plan
        i, j = p.nodes[k]
        come, go = self.route_arms(k)
        closed_cells = set()
        for kind, a, b in p.closed:
            closed_cells |= {(a - 1, b), (a, b)} if kind == "v" else {(a, b - 1), (a, b)}
        merged = {c for m in p.merges for c in m[:2]}
        corners = [(sx, sz) for sx in (1, -1) for sz in (1, -1) if (sx, 0) != come and (0, sz) != come]
        # A corner off the way on first (neither of its streets the route's), then one by the way out.
        corners.sort(key=lambda c: ((c[0], 0) == go) + ((0, c[1]) == go))
        for sx, sz in corners:
            cell = (i if sx > 0 else i - 1, j if sz > 0 else j - 1)
            if not (0 <= cell[0] < p.cols and 0 <= cell[1] < p.rows) or cell in self.yards:
                continue
            if cell in p.parks or cell in p.squares or cell in merged or cell[1] == p.cut_row or cell in closed_cells:
                continue
            self.places[k] = "courtyard"
            self.yards[cell] = (sx, sz, k)
            return True
        return False

    def yard(self, cell, x0, x1, z0, z1, cx, cz):
        """A yard on a building's lot (local to its block): open to the side street, walled along the
        route's street (where the hero comes by, so the start does not see in); what stands on the
        pavement keeps out of its open sides."""
        sx, sz, k = self.yards[cell]
        come, go = self.route_arms(k)
        self.yard_rects[k] = (cx + x0, cx + x1, cz + z0, cz + z1)
        out = []
        brick = lambda n: mat([0.78, 0.62, 0.52, 1], "brick", tiling=[max(1, round(n / 3)), 1])
        h = 2.6
        # The lot's corner at the crossing: the block's west side when the block lies east of it (sx > 0).
        ex = x0 if sx > 0 else x1
        ez = z0 if sz > 0 else z1
        self.yard_open[k] = []
        for along_x, edge in ((True, ez), (False, ex)):
            lo, hi = (x0, x1) if along_x else (z0, z1)
            arm = (sx, 0) if along_x else (0, sz)  # the crossing's arm along the street this side faces
            if arm not in (come, go):
                self.yard_open[k].append("x" if along_x else "z")
                # Nothing on the pavement in front of the open side, out to the kerb.
                out_x, out_z = (0, -sz) if along_x else (-sx, 0)
                if along_x:
                    za, zb = sorted((cz + edge, cz + edge + out_z * (SIDEWALK + 1.0)))
                    self.gates.append((cx + lo, cx + hi, za, zb))
                else:
                    xa, xb = sorted((cx + edge, cx + edge + out_x * (SIDEWALK + 1.0)))
                    self.gates.append((xa, xb, cz + lo, cz + hi))
                continue
            pos = [(lo + hi) / 2, KERB + h / 2, edge] if along_x else [edge, KERB + h / 2, (lo + hi) / 2]
            size = [hi - lo, h, 0.3] if along_x else [0.3, h, hi - lo]
            out.append(instance("Wall", self.uid("YardWall"), pos, scale=size, overrides=look(brick(hi - lo))))
            wx, wz = cx + pos[0], cz + pos[2]
            self.boxes.append(((wx - size[0] / 2, 0.0, wz - size[2] / 2), (wx + size[0] / 2, KERB + h, wz + size[2] / 2)))
        return out

    def at_a_gate(self, x, z):
        """Whether (x, z) stands in the way into a yard (in front of its open sides)."""
        return any(x0 <= x <= x1 and z0 <= z <= z1 for x0, x1, z0, z1 in self.gates)

    def dead_end_wall(self, k):
        """The wall across the far end of a side street, building line to building line."""
        p = self.plan
        seg, dx, dz = self.dead_ends[k]
        i, j = p.nodes[k]
        if dx == 0:
            z = p.Z[j + dz] - dz * (p.street_z[j + dz] / 2 + 0.3)
            w = p.street_x[i] + 2 * SIDEWALK
            pos, size = [p.X[i], 1.4, z], [w, 2.8, 0.4]
        else:
            x = p.X[i + dx] - dx * (p.street_x[i + dx] / 2 + 0.3)
            w = p.street_z[j] + 2 * SIDEWALK
            pos, size = [x, 1.4, p.Z[j]], [0.4, 2.8, w]
        self.boxes.append(((pos[0] - size[0] / 2, 0.0, pos[2] - size[2] / 2), (pos[0] + size[0] / 2, 2.8, pos[2] + size[2] / 2)))
        return [instance("Wall", "DeadEnd%d" % k, pos, scale=size,
                         overrides=look(mat([0.7, 0.68, 0.64, 1], "concrete", tiling=[w / 3, 1]))),
                instance("Barrier", "DeadEndBarrier%d" % k, [pos[0] - dx * 0.5, 0.55, pos[2] - dz * 0.5],
                         scale=[size[0], 1.1, 0.3] if dx == 0 else [0.3, 1.1, size[2]],
                         overrides=look(mat([1, 1, 1, 1], "hazard", tiling=[w / 3, 0.5])))]

    def uid(self, stem):
        k = self.counter.get(stem, 0)
        self.counter[stem] = k + 1
        return "%s%d" % (stem, k)

    # ------------------------------------------------------------ streets

    def streets(self):
        """Street surfaces: one piece per street line (or per run of it between blocks joined across it)."""
        p = self.plan
        out = []
        for vertical, count, lines, widths, cross, cross_w in (
                (True, p.cols + 1, p.X, p.street_x, p.Z, p.street_z), (False, p.rows + 1, p.Z, p.street_z, p.X, p.street_x)):
            segments = p.rows if vertical else p.cols
            for a in range(count):
                runs, start = [], None
                for b in range(segments + 1):
                    ok = b < segments and p.has(("v", a, b) if vertical else ("h", b, a))
                    if ok and start is None:
                        start = b
                    if not ok and start is not None:
                        runs.append((start, b))
                        start = None
                for b0, b1 in runs:
                    lo = cross[b0] - cross_w[b0] / 2 if b0 == 0 else cross[b0]
                    hi = cross[b1] + cross_w[b1] / 2 if b1 == segments else cross[b1]
                    length = hi - lo
                    mid = (lo + hi) / 2
                    material = look(mat([1, 1, 1, 1], "street", tiling=[1, length / 10]))
                    if vertical:
                        out.append(instance("Road", self.uid("RoadNS"), [lines[a], 0.01, mid], scale=[widths[a], 0.02, length], overrides=material))
                    else:
                        out.append(instance("Road", self.uid("RoadEW"), [mid, 0.011, lines[a]], [0, 90, 0], [widths[a], 0.02, length],
                                            overrides=material))
        return out

    def crossings(self):
        """Zebra crossings where the route enters and leaves its intersections."""
        p = self.plan
        out = []
        nodes = p.route_nodes()
        for k, (i, j) in enumerate(nodes):
            near = [n for n in nodes[max(0, k - 1):k + 2] if n != (i, j)]
            for d, (dx, dz) in DIRS.items():
                if (i + dx, j + dz) not in near:
                    continue
                seg = ("v", i, j if dz > 0 else j - 1) if dx == 0 else ("h", i if dx > 0 else i - 1, j)
                if not p.has(seg):
                    continue
                if dx == 0:
                    z = p.Z[j] + dz * (p.street_z[j] / 2 + 1.8)
                    out.append(instance("Crossing", self.uid("Crossing"), [p.X[i], 0.012, z], scale=[p.street_x[i], 0.02, 3.0],
                                        overrides=look(mat([1, 1, 1, 1], "zebra", tiling=[p.street_x[i] / 4, 1]))))
                else:
                    x = p.X[i] + dx * (p.street_x[i] / 2 + 1.8)
                    out.append(instance("Crossing", self.uid("Crossing"), [x, 0.012, p.Z[j]], [0, 90, 0], [p.street_z[j], 0.02, 3.0],
                                        overrides=look(mat([1, 1, 1, 1], "zebra", tiling=[p.street_z[j] / 4, 1]))))
        return out

    # ------------------------------------------------------------ blocks

    def block_units(self):
        """Blocks as built: single blocks and merged pairs (one pavement across the lost street)."""
        p = self.plan
        merged = {}
        for a, b, _ in p.merges:
            merged[a] = (a, b)
            merged[b] = (a, b)
        units, seen = [], set()
        for i in range(p.cols):
            for j in range(p.rows):
                if (i, j) in seen:
                    continue
                if (i, j) in merged:
                    a, b = merged[(i, j)]
                    ra, rb = p.block_rect(*a), p.block_rect(*b)
                    rect = (min(ra[0], rb[0]), max(ra[1], rb[1]), min(ra[2], rb[2]), max(ra[3], rb[3]))
                    seen |= {a, b}
                    units.append(((a, b), rect))
                elif j == p.cut_row:
                    # Either side of the cutting.
                    seen.add((i, j))
                    x0, x1, z0, z1 = p.block_rect(i, j)
                    za, zb = p.cutting()
                    units += [(((i, j),), (x0, x1, z0, za)), (((i, j),), (x0, x1, zb, z1))]
                else:
                    seen.add((i, j))
                    units.append((((i, j),), p.block_rect(i, j)))
        return units

    def blocks(self):
        p = self.plan
        out = []
        names = set()
        for cells, (x0, x1, z0, z1) in self.block_units():
            name = "Block_%d_%d" % cells[0]
            if name in names:
                name += "N"  # the north half of a block the cutting splits
            names.add(name)
            kids = [instance("Sidewalk", "Pavement", [0, KERB / 2, 0], scale=[x1 - x0, KERB, z1 - z0],
                             overrides=look(mat([0.78, 0.77, 0.74, 1], "concrete", tiling=[(x1 - x0) / 4, (z1 - z0) / 4])))]
            cx, cz = (x0 + x1) / 2, (z0 + z1) / 2
            if cells[0] in p.parks:
                name = "Park_%d_%d" % cells[0]
                kids += self.park(x1 - x0, z1 - z0)
            elif cells[0] in p.squares:
                name = "Square_%d_%d" % cells[0]
                kids += self.square(x1 - x0, z1 - z0)
            else:
                kids += self.buildings(cx, cz, x1 - x0, z1 - z0, merged=len(cells) > 1, yard=cells[0] if len(cells) == 1 else None)
                kids += self.sidewalk_props(cx, cz, x1 - x0, z1 - z0)
            # Straight under the city, in world places: a block's container would be one more object each.
            for k in kids:
                pos = k["transform"]["position"]
                pos[0], pos[2] = round(pos[0] + cx, 3), round(pos[2] + cz, 3)
                if k["name"] in ("Pavement", "Lawn", "PathNS", "PathEW", "Plaza", "Fountain"):
                    k["name"] = "%s_%s" % (name, k["name"])
            out += kids
        return out

    def style(self):
        weights = self.quarter[2]
        names = sorted(weights)
        return self.rnd.choices(names, [weights[k] for k in names])[0]

    def buildings(self, cx, cz, w, d, merged, yard=None):
        lo, hi = self.quarter[3]
        iw, idp = w - 2 * SIDEWALK, d - 2 * SIDEWALK
        nx = 1 if iw < 20 else 2
        nz = 1 if idp < 20 else 2
        if merged:
            nx, nz = max(nx, 2), max(nz, 1)
        out = []
        xs = self.cuts(-iw / 2, iw / 2, nx)
        zs = self.cuts(-idp / 2, idp / 2, nz)
        for a in range(nx):
            for b in range(nz):
                bx0, bx1, bz0, bz1 = xs[a], xs[a + 1], zs[b], zs[b + 1]
                # Fronts step back a little here and there; the corners stay built.
                inset = self.rnd.choice([0.0, 0.0, 0.4, 0.8])
                if a == 0:
                    bx0 += inset * 0.5
                if a == nx - 1:
                    bx1 -= inset * 0.5
                floors = self.rnd.randint(lo, hi)
                if self.rnd.random() < 0.12:
                    floors = hi + self.rnd.randint(2, 6)  # a tower over the rest
                h = floors * FLOOR + self.rnd.choice([0.0, 0.6, 1.2])
                style = self.style()
                template, texture, tints = STYLES[style]
                bw, bd = bx1 - bx0 - 0.2, bz1 - bz0 - 0.2
                px, pz = (bx0 + bx1) / 2, (bz0 + bz1) / 2
                tint = self.rnd.choice(tints)
                if yard in self.yards:
                    sx, sz, _ = self.yards[yard]
                    if a == (0 if sx > 0 else nx - 1) and b == (0 if sz > 0 else nz - 1):
                        # The building at the crossing's corner stands back: a yard on its lot.
                        out += self.yard(yard, px - bw / 2, px + bw / 2, pz - bd / 2, pz + bd / 2, cx, cz)
                        continue
                out.append(instance(template, self.uid("Building"), [px, KERB + h / 2, pz], scale=[bw, h, bd],
                                    overrides=look(mat(tint, texture, tiling=[max(1, round(max(bw, bd) / 6)), h / 7], glow=self.window_glow))))
                wx, wz = cx + px, cz + pz
                self.boxes.append(((wx - bw / 2, 0.0, wz - bd / 2), (wx + bw / 2, KERB + h, wz + bd / 2)))
                self.houses.append((wx, wz, bw, bd, h, style))
        return out

    def cuts(self, a, b, n):
        if n == 1:
            return [a, b]
        pts = [a]
        for k in range(1, n):
            pts.append(a + (b - a) * k / n + self.rnd.uniform(-2.0, 2.0))
        return pts + [b]

    def sidewalk_props(self, cx, cz, w, d):
        """Lamps along the kerb, a bin and a bench by some of them."""
        out = []
        route = self.route_edges()
        for side, (ex, ez) in DIRS.items():
            along = w if ez else d
            on_route = self.edge_key(cx, cz, w, d, side) in route
            if not on_route and self.rnd.random() < 0.9:
                continue
            count = max(1, int(along // 30))
            for k in range(count):
                t = (k + 0.5) / count - 0.5
                kerb = 0.5
                if ez:
                    pos = [t * along, KERB, ez * (d / 2 - kerb)]
                    turn = 0 if ez > 0 else 180
                else:
                    pos = [ex * (w / 2 - kerb), KERB, t * along]
                    turn = 90 if ex > 0 else -90
                r = self.rnd.random()
                if self.at_a_gate(cx + pos[0], cz + pos[2]):
                    continue  # the draw made all the same: the rest of the district stays as it was
                out.append(instance("Lamp", self.uid("Lamp"), pos, [0, turn, 0]))
                inner = [pos[0] - ex * 1.9, KERB, pos[2] - ez * 1.9]
                if r < 0.2:
                    out.append(instance("Bin", self.uid("Bin"), [inner[0] + (ez * 1.2), KERB + 0.45, inner[2] + (ex * 1.2)]))
                elif r < 0.32:
                    out.append(instance("Bench", self.uid("Bench"), inner, [0, turn, 0]))
        return out

    def edge_key(self, cx, cz, w, d, side):
        ex, ez = DIRS[side]
        return (round(cx + ex * w / 2), round(cz + ez * d / 2))

    def route_edges(self):
        """Kerb lines (by their middle) along the route's streets."""
        p = self.plan
        keys = set()
        for cells, (x0, x1, z0, z1) in self.block_units():
            cx, cz, w, d = (x0 + x1) / 2, (z0 + z1) / 2, x1 - x0, z1 - z0
            for kind, i, j in p.route_segments():
                if kind == "v" and z0 >= p.Z[j] - 1 and z1 <= p.Z[j + 1] + 1:
                    if abs(x1 + p.street_x[i] / 2 - p.X[i]) < 0.01:
                        keys.add(self.edge_key(cx, cz, w, d, "E"))
                    if abs(x0 - p.street_x[i] / 2 - p.X[i]) < 0.01:
                        keys.add(self.edge_key(cx, cz, w, d, "W"))
                if kind == "h" and x0 >= p.X[i] - 1 and x1 <= p.X[i + 1] + 1:
                    if abs(z1 + p.street_z[j] / 2 - p.Z[j]) < 0.01:
                        keys.add(self.edge_key(cx, cz, w, d, "N"))
                    if abs(z0 - p.street_z[j] / 2 - p.Z[j]) < 0.01:
                        keys.add(self.edge_key(cx, cz, w, d, "S"))
        return keys

    def park(self, w, d):
        out = [instance("Lawn", "Lawn", [0, KERB + 0.03, 0], scale=[w - 2 * SIDEWALK + 1, 0.06, d - 2 * SIDEWALK + 1],
                        overrides=look(mat([0.85, 1, 0.85, 1], "grass", tiling=[w / 6, d / 6]))),
               instance("Path", "PathNS", [0, KERB + 0.065, 0], scale=[2.2, 0.02, d - 2 * SIDEWALK + 1],
                        overrides=look(mat([0.9, 0.85, 0.75, 1], "paving", tiling=[0.5, d / 4]))),
               instance("Path", "PathEW", [0, KERB + 0.066, 0], [0, 90, 0], scale=[2.2, 0.02, w - 2 * SIDEWALK + 1],
                        overrides=look(mat([0.9, 0.85, 0.75, 1], "paving", tiling=[0.5, w / 4])))]
        for k in range(self.rnd.randint(6, 10)):
            qx, qz = self.rnd.choice([-1, 1]), self.rnd.choice([-1, 1])
            x = qx * self.rnd.uniform(3.5, w / 2 - SIDEWALK - 1.5)
            z = qz * self.rnd.uniform(3.5, d / 2 - SIDEWALK - 1.5)
            out.append(instance("Tree", self.uid("Tree"), [x, KERB, z], scale=[1, self.rnd.uniform(0.85, 1.3), 1]))
        # Benches beside the paths, facing them.
        for qx, qz, turn in [(1.8, 5, -90), (-1.8, -5, 90), (5, 1.8, 180), (-5, -1.8, 0)]:
            out.append(instance("Bench", self.uid("Bench"), [qx, KERB, qz], [0, turn, 0]))
        out.append(instance("Bin", self.uid("Bin"), [1.8, KERB + 0.45, 2.2]))
        out.append(instance("Lamp", self.uid("Lamp"), [1.6, KERB, -1.6], [0, 45, 0]))
        out.append(instance("Lamp", self.uid("Lamp"), [-1.6, KERB, 1.6], [0, -135, 0]))
        return out

    def square(self, w, d):
        out = [instance("Plaza", "Plaza", [0, KERB + 0.02, 0], scale=[w - 2, 0.04, d - 2],
                        overrides=look(mat([1, 1, 1, 1], "paving", tiling=[w / 4, d / 4]))),
               instance("Fountain", "Fountain", [0, KERB, 0])]
        for qx in (-1, 1):
            for qz in (-1, 1):
                out.append(instance("Tree", self.uid("Tree"), [qx * (w / 2 - 4), KERB, qz * (d / 2 - 4)]))
                out.append(instance("Lamp", self.uid("Lamp"), [qx * 6.5, KERB, qz * 6.5], [0, yaw_of(qx, qz), 0]))
                out.append(instance("Bench", self.uid("Bench"), [qx * 4.2, KERB, qz * 4.2], [0, yaw_of(-qx, -qz), 0]))
        return out

    # ------------------------------------------------------------ cars by the kerb

    def parked(self):
        """Cars by the kerb of the wide streets, away from the intersections."""
        colours = [[0.2, 0.25, 0.3, 1], [0.85, 0.85, 0.82, 1], [0.55, 0.1, 0.1, 1], [0.15, 0.35, 0.2, 1], [0.6, 0.6, 0.62, 1],
                   [0.1, 0.2, 0.5, 1]]
        out = []
        p = self.plan
        for vertical, line, width, lo, hi in p.segments():
            if width < 12 or self.rnd.random() < 0.3:
                continue
            mid = [line, (lo + hi) / 2] if vertical else [(lo + hi) / 2, line]
            if p.under_market(*mid):
                continue
            side = self.rnd.choice([-1, 1])
            across = line + side * (width / 2 - 1.2)
            at = lo + 8
            while at + 5 < hi - 8:
                if self.rnd.random() < 0.55:
                    along = at + 2.4
                    pos = [across, 0, along] if vertical else [along, 0, across]
                    turn = (0 if side > 0 else 180) if vertical else (90 if side > 0 else -90)
                    out.append(instance("ParkedCar", self.uid("Parked"), pos, [0, turn, 0], overrides=look(mat(self.rnd.choice(colours)))))
                at += 6.5
        return out

    # ------------------------------------------------------------ edges

    def edges(self):
        """The ground, and what lies past each edge: water off a quay, a drop to a cutting, or a wall."""
        p = self.plan
        x0, x1, z0, z1 = p.extent()
        m = 3.0  # a strip of pavement round the outside
        x0, x1, z0, z1 = x0 - m, x1 + m, z0 - m, z1 + m
        self.bounds = (x0, x1, z0, z1)
        asphalt = mat([0.9, 0.9, 0.92, 1], "asphalt", tiling=[(x1 - x0) / 8, (z1 - z0) / 8])
        if p.cut_row is None:
            out = [obj("Ground", [(x0 + x1) / 2, -2.0, (z0 + z1) / 2], scale=[x1 - x0, 4.0, z1 - z0], components=[
                {"type": "BoxCollider"}, {"type": "MeshRenderer", "fields": {"mesh": "Box", "materials": [asphalt]}}])]
        else:
            out = self.railway()
        span = {"north": (x1 - x0, (x0 + x1) / 2, z1), "south": (x1 - x0, (x0 + x1) / 2, z0),
                "east": (z1 - z0, x1, (z0 + z1) / 2), "west": (z1 - z0, x0, (z0 + z1) / 2)}
        for side in ("north", "east", "south", "west"):
            length, a, b = span[side]
            ns = side in ("north", "south")
            sign = 1 if side in ("north", "east") else -1
            def strip(out_at, y, across, height, along_extra):
                """Centre and size of a strip past this edge: `out_at` metres out, `across` deep."""
                c = [a, y, b + sign * out_at] if ns else [a + sign * out_at, y, b]
                return c, ([length + along_extra, height, across] if ns else [across, height, length + along_extra])

            if side in (p.water, p.drop):
                # Water 70 m out off a quay, or a cutting 8 m below: a fail volume in either, railings in
                # front of the blocks and open at the street ends.
                water = side == p.water
                c, sc = strip(35, -3.1, 70, 4, 140) if water else strip(30, -9.0, 60, 2, 120)
                if water:
                    self.water_rect = (c[0] - sc[0] / 2, c[2] - sc[2] / 2, c[0] + sc[0] / 2, c[2] + sc[2] / 2)
                material = mat([1, 1, 1, 1], "water", tiling=[sc[0] / 12, sc[2] / 12]) if water else \
                    mat([0.55, 0.5, 0.42, 1], "asphalt", tiling=[sc[0] / 8, sc[2] / 8])
                out.append(instance("FailVolume", "Water" if water else "Cutting", c, scale=sc, overrides=look(material)))
                out += self.railings(side)
            else:
                # A kerb-high barrier where the city goes on; what stops the hero and the cars is
                # the wall of air above it, as high as a wall.
                c, sc = strip(0.5, 2.0, 1.0, 4.0, 2)
                out.append(instance("EdgeWall", "Wall_" + side, c, scale=sc))
                c, sc = strip(0.5, 0.55, 0.6, 1.1, 2)
                out.append(instance("Barrier", "Barrier_" + side, c, scale=sc,
                                    overrides=look(mat([1, 1, 1, 1], "hazard", tiling=[max(sc[0], sc[2]) / 3, 0.5]))))
        return out

    def railway(self):
        """The ground of a bridge level: one object over the whole district whose boxes leave the
        cutting open but for a bridge deck at every north-south street; the tracks below, the
        cutting's walls, and parapets along both its edges and both sides of every deck."""
        p = self.plan
        x0, x1, z0, z1 = self.bounds
        za, zb = p.cutting()
        W, D = x1 - x0, z1 - z0
        gx, gz = (x0 + x1) / 2, (z0 + z1) / 2
        def part(ax, bx, az, bz):
            return {"type": "BoxCollider", "fields": {"center": [round(((ax + bx) / 2 - gx) / W, 5), 0, round(((az + bz) / 2 - gz) / D, 5)],
                                                      "size": [round((bx - ax) / W, 5), 1, round((bz - az) / D, 5)]}}
        decks = [(line - w / 2, line + w / 2) for line, w in zip(p.X, p.street_x)]
        colliders = [part(x0, x1, z0, za), part(x0, x1, zb, z1)] + [part(a, b, za, zb) for a, b in decks]
        out = [obj("Ground", [gx, -2.0, gz], scale=[W, 4.0, D], components=colliders)]
        def slab(name, ax, bx, az, bz, y0, y1, material, template="Deck"):
            out.append(instance(template, name, [(ax + bx) / 2, (y0 + y1) / 2, (az + bz) / 2], scale=[bx - ax, y1 - y0, bz - az],
                                overrides=look(material)))
        tile = lambda a, b, c, d, k: [round((b - a) / k, 2), round((d - c) / k, 2)]
        slab("GroundSouth", x0, x1, z0, za, -4.0, 0.0, mat([0.9, 0.9, 0.92, 1], "asphalt", tiling=tile(x0, x1, z0, za, 8)))
        slab("GroundNorth", x0, x1, zb, z1, -4.0, 0.0, mat([0.9, 0.9, 0.92, 1], "asphalt", tiling=tile(x0, x1, zb, z1, 8)))
        concrete = lambda a, b: mat([0.72, 0.7, 0.66, 1], "concrete", tiling=[round(a / 4, 2), round(b / 4, 2)])
        for k, (a, b) in enumerate(decks):
            slab("BridgeDeck%d" % k, a, b, za, zb, -1.2, 0.0, concrete(b - a, CUTTING))
            # A girder under each side of the deck.
            for g, x in enumerate((a + 0.5, b - 0.5)):
                slab("Girder%d_%d" % (k, g), x - 0.4, x + 0.4, za, zb, -2.0, -1.2, mat([0.35, 0.38, 0.42, 1]))
        # Out past both edges into the city: the cutting's floor, its walls, two tracks.
        far0, far1 = x0 - 80.0, x1 + 80.0
        floor = -CUTTING_DEPTH
        slab("CuttingFloor", far0, far1, za, zb, floor - 1.0, floor, mat([0.5, 0.46, 0.4, 1], "asphalt", tiling=[(far1 - far0) / 6, 2]))
        for k, z in enumerate((za, zb)):
            side = -1 if k == 0 else 1
            slab("CuttingWall%d" % k, far0, far1, z + side * 0.5 - 0.5, z + side * 0.5 + 0.5, floor, 0.0,
                 mat([0.7, 0.55, 0.45, 1], "brick", tiling=[(far1 - far0) / 4, 2]))
        mid = (za + zb) / 2
        for t, track in enumerate((mid - 2.4, mid + 2.4)):
            slab("Ballast%d" % t, far0, far1, track - 1.5, track + 1.5, floor, floor + 0.25, mat([0.42, 0.4, 0.38, 1], "concrete",
                                                                                               tiling=[(far1 - far0) / 2, 1]))
            for r, off in enumerate((-0.72, 0.72)):
                slab("Rail%d_%d" % (t, r), far0, far1, track + off - 0.04, track + off + 0.04, floor + 0.25, floor + 0.4,
                     mat([0.55, 0.55, 0.58, 1]))
        # A goods train stands on the far track, under the bridges.
        wagon_x = x0 + 12.0
        for w in range(5):
            a = wagon_x + w * 13.0
            slab("Wagon%d" % w, a, a + 12.0, mid + 2.4 - 1.4, mid + 2.4 + 1.4, floor + 0.6, floor + 3.8,
                 mat([[0.45, 0.2, 0.15, 1], [0.25, 0.3, 0.35, 1], [0.5, 0.42, 0.2, 1]][w % 3], "checker", tiling=[3, 1]))
        # Parapets: along both edges between the decks, and down both sides of every deck.
        edges = [x0] + [v for a, b in decks for v in (a, b)] + [x1]
        k = 0
        for a, b in zip(edges[::2], edges[1::2]):
            for z in (za + 0.2, zb - 0.2):
                out.append(instance("Wall", "Parapet%d" % k, [(a + b) / 2, 0.55, z], scale=[b - a + 0.4, 1.1, 0.4],
                                    overrides=look(concrete(b - a, 1))))
                k += 1
        for a, b in decks:
            for x in (a + 0.2, b - 0.2):
                out.append(instance("Wall", "Parapet%d" % k, [x, 0.55, mid], scale=[0.4, 1.1, CUTTING],
                                    overrides=look(concrete(CUTTING, 1))))
                k += 1
        return out

    def market_hall(self):
        """A roofed market over one street of the route: pillars along both kerbs, a roof from building
        line to building line, stalls with awnings along the pavements, an arch at each end."""
        p = self.plan
        if p.market is None:
            return []
        kind, i, j = p.market
        if kind == "v":
            line, width, lo, hi = p.X[i], p.street_x[i], p.Z[j] + p.street_z[j] / 2, p.Z[j + 1] - p.street_z[j + 1] / 2
        else:
            line, width, lo, hi = p.Z[j], p.street_z[j], p.X[i] + p.street_x[i] / 2, p.X[i + 1] - p.street_x[i + 1] / 2
        def at(across, along, y):
            return [line + across, y, along] if kind == "v" else [along, y, line + across]
        def size(across, along, h):
            return [across, h, along] if kind == "v" else [along, h, across]
        out = []
        span = width + 2 * SIDEWALK
        length = hi - lo
        iron = mat([0.2, 0.32, 0.3, 1])
        roof_y = 7.5
        out.append(instance("Deck", "MarketRoof", at(0, (lo + hi) / 2, roof_y), scale=size(span, length + 1.0, 0.35),
                            overrides=look(mat([0.5, 0.55, 0.52, 1], "concrete", tiling=[span / 4, length / 4]))))
        out.append(instance("Deck", "MarketLantern", at(0, (lo + hi) / 2, roof_y + 1.1), scale=size(width * 0.5, length, 1.8),
                            overrides=look(mat([0.65, 0.8, 0.85, 1], "office", tiling=[max(1, round(length / 6)), 1]))))
        for end, along in enumerate((lo, hi)):
            out.append(instance("Deck", "MarketArch%d" % end, at(0, along, roof_y - 0.8), scale=size(span, 0.6, 1.3), overrides=look(iron)))
            out.append(instance("Deck", "MarketBanner%d" % end, at(0, along + (0.35 if end else -0.35), roof_y - 0.8),
                                scale=size(width * 0.6, 0.05, 0.9), overrides=look(mat([0.8, 0.3, 0.15, 1], "awning", tiling=[4, 1]))))
        steps = max(2, int(length // 6))
        for k in range(steps + 1):
            along = lo + 0.6 + (length - 1.2) * k / steps
            for side in (-1, 1):
                out.append(instance("Wall", self.uid("MarketPillar"), at(side * (width / 2 + 0.35), along, (KERB + roof_y) / 2),
                                    scale=size(0.35, 0.35, roof_y - KERB), overrides=look(iron)))
        # Stalls against the building line, a gap between each two for the doors.
        k = 0
        along = lo + 3.0
        while along + 3.0 < hi - 2.0:
            for side in (-1, 1):
                across = side * (width / 2 + SIDEWALK - 0.65)
                colour = self.rnd.choice([[0.75, 0.2, 0.15, 1], [0.2, 0.45, 0.3, 1], [0.85, 0.6, 0.2, 1], [0.3, 0.35, 0.6, 1]])
                out.append(instance("Wall", "Stall%d" % k, at(across, along + 1.5, KERB + 0.5), scale=size(1.1, 2.8, 1.0),
                                    overrides=look(mat([0.55, 0.38, 0.22, 1], "checker", tiling=[2, 1]))))
                out.append(instance("Deck", "Goods%d" % k, at(across, along + 1.5, KERB + 1.1), scale=size(0.9, 2.6, 0.2),
                                    overrides=look(mat(self.rnd.choice([[0.9, 0.5, 0.1, 1], [0.4, 0.7, 0.2, 1], [0.85, 0.15, 0.15, 1]]),
                                                       "checker", tiling=[6, 1]))))
                out.append(instance("Awning", "StallAwning%d" % k, at(across - side * 0.2, along + 1.5, KERB + 2.6),
                                    scale=size(1.8, 3.0, 0.08), overrides=look(mat(colour, "awning", tiling=[2, 1]))))
                k += 1
            along += 5.0
        return out

    def railings(self, side):
        """A railing along an open edge in front of each block; the street ends stay open."""
        p = self.plan
        x0, x1, z0, z1 = self.bounds
        ns = side in ("north", "south")
        lines, widths = (p.X, p.street_x) if ns else (p.Z, p.street_z)
        edge = {"north": z1 - 0.6, "south": z0 + 0.6, "east": x1 - 0.6, "west": x0 + 0.6}[side]
        out = []
        for k in range(len(lines) - 1):
            a, b = lines[k] + widths[k] / 2 + 1, lines[k + 1] - widths[k + 1] / 2 - 1
            pos = [(a + b) / 2, 0.5, edge] if ns else [edge, 0.5, (a + b) / 2]
            out.append(instance("Railing", self.uid("Railing"), pos, [0, 0 if ns else 90, 0], [b - a, 1.0, 0.15],
                                overrides=look(mat([1, 1, 1, 1], "hazard", tiling=[(b - a) / 2, 0.5]))))
        return out

    # ------------------------------------------------------------ route and waves

    def heading(self, k):
        """Unit step (dx, dz) of the route from its node k to node k + 1."""
        (ai, aj), (bi, bj) = self.plan.nodes[k], self.plan.nodes[k + 1]
        return (bi - ai, bj - aj)

    def start(self):
        """Part way down the route's first block, on its street's centre line."""
        p = self.plan
        i, j = p.nodes[0]
        dx, dz = self.heading(0)
        return [p.X[i] + dx * p.start_along, 0.1, p.Z[j] + dz * p.start_along]

    def waves(self):
        """Wave volumes at the route's intersections and the wave groups in their side streets."""
        p = self.plan
        nodes = p.route_nodes()
        s = self.start()
        eye = (s[0], s[1] + EYE, s[2])
        volumes, groups = [], []
        for k in range(1, len(nodes)):
            i, j = nodes[k]
            come = (nodes[k - 1][0] - i, nodes[k - 1][1] - j)
            go = (nodes[k + 1][0] - i, nodes[k + 1][1] - j) if k + 1 < len(nodes) else None
            wave_no = k - 1
            cx, cz = p.X[i], p.Z[j]
            volumes.append(instance("WaveVolume", "Volume%d" % wave_no, [cx, 0, cz],
                                    scale=[p.street_x[i] / 10, 1, p.street_z[j] / 4],
                                    overrides={"activeWave": {"wave_no": wave_no}}))
            kind = self.places.get(k, "crossing")
            points = self.place_points(k, kind, eye)
            if len(points) < 2 and kind == "crossing" and "square" not in self.places.values():
                # One group a district waits on a square or in a park, at the first crossing by one
                # where the start does not see it.
                points = self.place_points(k, "square", eye)
                kind = "square" if len(points) >= 2 else "crossing"
            if len(points) < 2:
                kind, points = "crossing", []
            arms = []
            for d, (dx, dz) in DIRS.items():
                if (dx, dz) in (come, go) or kind != "crossing":
                    continue
                seg = ("v", i, j if dz > 0 else j - 1) if dx == 0 else ("h", i if dx > 0 else i - 1, j)
                if p.has(seg) and seg not in p.closed:
                    arms.append((dx, dz))
            # The first districts bring each wave from one side street, so a new player
            # meets it in one direction; from the sixth on it comes from every side.
            if self.n <= 5:
                arms = arms[:1]
            for dx, dz in arms:
                arm_len = (abs(p.X[i + dx] - cx) if dx else abs(p.Z[j + dz] - cz))
                lane = (p.street_z[j] if dx else p.street_x[i]) / 2
                found = []
                dist = p.street_x[i] / 2 + 7 if dx else p.street_z[j] / 2 + 7
                while dist < min(arm_len - 6, 30) and len(found) < 2:
                    for side in (-1, 1):
                        off = side * min(1.6, lane - 1.0)
                        pt = [cx + dx * dist + (0 if dx else off), 0.05, cz + dz * dist + (off if dx else 0)]
                        if hidden(eye, pt, self.boxes) and len(found) < 2:
                            found.append(pt)
                    dist += 2.0
                points += found
            points = points[:4]
            if len(points) < 2:
                raise Unfit("level %d wave %d: only %d hidden spawn points" % (self.n, wave_no, len(points)))
            filled = 0
            while len(points) < 4:
                # Beside a point already found, if the corner still hides it there, else on it.
                base = points[filled % 2]
                near = [[base[0] + ox, 0.05, base[2] + oz] for ox, oz in ((0.9, 0), (-0.9, 0), (0, 0.9), (0, -0.9))]
                points.append(next((q for q in near if hidden(eye, q, self.boxes)), list(base)))
                filled += 1
            origin = points[0]
            children = [obj("Spawn%d" % (m + 1), [pt[0] - origin[0], 0, pt[2] - origin[2]]) for m, pt in enumerate(points)]
            # The group's tag says where it waits.
            groups.append(obj("Wave%d" % wave_no, origin, children=children, tag=kind))
            self.places[k] = kind
        self.end = [p.X[nodes[-1][0]], 0.05, p.Z[nodes[-1][1]]]
        return volumes, groups

    def place_points(self, k, kind, eye):
        """Up to four spawn points of wave k's group where its place is, that the start does not see."""
        p = self.plan
        i, j = p.nodes[k]
        cand = []
        if kind == "courtyard" and k in self.yard_rects:
            # At the back of the yard, away from its gates (which open near the crossing): the hero
            # coming in meets them across it, not at arm's length.
            x0, x1, z0, z1 = self.yard_rects[k]
            sx, sz = next((y[0], y[1]) for y in self.yards.values() if y[2] == k)
            opened = self.yard_open.get(k, [])
            if opened == ["z"]:
                # Walled along x: near the open side (x small from the crossing), at the back.
                spots = ((0.3, 0.85), (0.3, 0.6), (0.5, 0.85), (0.5, 0.6))
            elif opened == ["x"]:
                spots = ((0.85, 0.3), (0.6, 0.3), (0.85, 0.5), (0.6, 0.5))
            else:
                spots = ((0.8, 0.8), (0.8, 0.55), (0.55, 0.8), (0.55, 0.55))
            for fx, fz in spots:
                ax = fx if sx > 0 else 1 - fx
                az = fz if sz > 0 else 1 - fz
                cand.append([x0 + (x1 - x0) * ax, KERB + 0.05, z0 + (z1 - z0) * az])
        elif kind == "deadend" and k in self.dead_ends:
            _, dx, dz = self.dead_ends[k]
            wall = (abs(p.Z[j + dz] - p.Z[j]) - p.street_z[j + dz] / 2) if dx == 0 else (abs(p.X[i + dx] - p.X[i]) - p.street_x[i + dx] / 2)
            lane = min(1.6, (p.street_x[i] if dx == 0 else p.street_z[j]) / 2 - 1.0)
            for back in (3.0, 5.5, 8.0):
                for side in (-1, 1):
                    dist, off = wall - back, side * lane
                    cand.append([p.X[i] + dx * dist + (0 if dx else off), 0.05, p.Z[j] + dz * dist + (off if dx else 0)])
        elif kind == "square":
            for sx in (1, -1):
                for sz in (1, -1):
                    cell = (i if sx > 0 else i - 1, j if sz > 0 else j - 1)
                    if cell not in p.squares and cell not in p.parks:
                        continue
                    bx0, bx1, bz0, bz1 = p.block_rect(*cell)
                    ex, ez = (bx0 if sx > 0 else bx1), (bz0 if sz > 0 else bz1)
                    for a, b in ((1.5, 6.0), (6.0, 1.5), (1.5, 10.0), (10.0, 1.5)):
                        cand.append([ex + sx * a, KERB + 0.05, ez + sz * b])
        return [q for q in cand if hidden(eye, q, self.boxes)][:4]

    # ------------------------------------------------------------ traffic and people

    def loop_rects(self):
        p = self.plan
        if p.loops is None:
            choices = []
            for cells, _ in self.block_units():
                i0 = min(c[0] for c in cells)
                i1 = max(c[0] for c in cells) + 1
                j0 = min(c[1] for c in cells)
                j1 = max(c[1] for c in cells) + 1
                segs = [("h", i, j0) for i in range(i0, i1)] + [("h", i, j1) for i in range(i0, i1)]
                segs += [("v", i0, j) for j in range(j0, j1)] + [("v", i1, j) for j in range(j0, j1)]
                if all(p.has(s) for s in segs) and p.market not in segs and not p.closed & set(segs) and (i0, j0, i1, j1) not in [c[1:] for c in choices]:
                    near = any(s in p.route_segments() for s in segs)
                    choices.append((0 if near else 1, i0, j0, i1, j1))
            choices.sort()
            near = [c for c in choices if c[0] == 0]
            self.rnd.shuffle(near)
            far = [c for c in choices if c[0] == 1]
            self.rnd.shuffle(far)
            picked = (near[:max(2, len(p.kinds) // 2)] + far + near[max(2, len(p.kinds) // 2):])[:len(p.kinds)]
            return [(c[1], c[2], c[3], c[4]) for c in picked]
        return [(i, j, i + 1, j + 1) for _, i, j in p.loops]

    def lane_loop(self, i0, j0, i1, j1, y):
        """Right-hand lane round the blocks between streets i0..i1 and j0..j1, north-east corner first, clockwise."""
        p = self.plan
        xl, xr = p.X[i0] + LANE, p.X[i1] - LANE
        zb, zt = p.Z[j0] + LANE, p.Z[j1] - LANE
        r, c = 4.0, math.sqrt(0.5)
        # Each side, then the middle of the quarter circle that turns onto the next.
        # Points 3 m in from a side's ends keep the curve on the straight: with
        # only the ends, it bows by more than a metre towards the centre line.
        sides = [((xr, zt - r), (xr, zb + r), (xr - r + r * c, zb + r - r * c)),
                 ((xr - r, zb), (xl + r, zb), (xl + r - r * c, zb + r - r * c)),
                 ((xl, zb + r), (xl, zt - r), (xl + r - r * c, zt - r + r * c)),
                 ((xl + r, zt), (xr - r, zt), (xr - r + r * c, zt - r + r * c))]
        pts = []
        for a, b, turn in sides:
            length = math.dist(a, b)
            pts.append(a)
            if length > 8.0:
                pts += [lerp2(a, b, 3.0 / length), lerp2(a, b, 1.0 - 3.0 / length)]
            pts += [b, turn]
        return [[round(x, 2), y, round(z, 2)] for x, z in pts]

    def traffic(self):
        p = self.plan
        rects = self.loop_rects()
        out = []
        per = {}
        for k, kind in enumerate(p.kinds):
            rect = rects[k % len(rects)]
            pts = self.lane_loop(*rect, 1.0 if kind == "Bus" else 0.8)
            ahead = per.get(rect, 0)
            per[rect] = ahead + 1
            out.append({"template": kind, "name": "%s%d" % (kind, k), "transform": {"position": pts[0]},
                        "overrides": {"PathFollower": {"points": pts, "distance": 8.0 * k + 30.0 * ahead}}})
        self.loops_used = rects
        return out

    def civilians(self):
        p = self.plan
        walled = set()
        for kind, a, b in p.closed:
            walled |= {(a - 1, b), (a, b)} if kind == "v" else {(a, b - 1), (a, b)}
        units = [u for u in self.block_units() if u[0][0] not in p.parks and u[0][0] not in walled]
        self.rnd.shuffle(units)
        out = []
        count = 3 + self.n // 8
        for k in range(count):
            cells, (x0, x1, z0, z1) = units[k % len(units)]
            a = 1.4 + 0.5 * (k // len(units))
            xa, xb, za, zb = x0 + a, x1 - a, z0 + a, z1 - a
            pts = [[xa + 1, za], [xb - 1, za], [xb, za + 1], [xb, zb - 1], [xb - 1, zb], [xa + 1, zb], [xa, zb - 1], [xa, za + 1]]
            pts = [[round(x, 2), KERB, round(z, 2)] for x, z in pts]
            out.append({"template": "CivilianWoman" if k % 2 else "CivilianMan", "name": "Civilian%d" % k,
                        "transform": {"position": pts[0]}, "overrides": {"PathFollower": {"points": pts, "distance": 5.0 * k}}})
        return out

    def crates(self):
        """Breakable crates on the pavement: the first district's by the start and at the second wave;
        elsewhere a pile by a corner of the route, drawn for each district, and a pair at another."""
        p = self.plan
        if self.n == 1:
            s = self.start()
            side = p.street_x[2] / 2 + 2.4  # by the building line, out of the civilians' way
            spots = [[s[0] + side, KERB + 0.5 + (i // 2) * 1.0, s[2] + 10 + (i % 2) * 1.1] for i in range(3)]
            i, j = p.nodes[1]
            spots += [[p.X[i] - side, KERB + 0.5, p.Z[j] - p.street_z[j] / 2 - 3], [p.X[i] - side, KERB + 0.5, p.Z[j] - p.street_z[j] / 2 - 4.2]]
            return [instance("BreakableCrate", "Crate%d" % k, pt) for k, pt in enumerate(spots)]
        last = len(p.nodes) - 1
        piles = [(self.rnd.randint(1, min(3, last)), 3), (self.rnd.randint(min(4, last), last), 2)]
        spots = []
        for k, count in piles:
            i, j = p.nodes[k]
            dx, dz = self.heading(k - 1)
            hand = self.rnd.choice([-1, 1])  # the kerb on the left or the right of the way in
            width = p.street_x[i] if dx == 0 else p.street_z[j]
            cross = p.street_z[j] if dx == 0 else p.street_x[i]
            back = cross / 2 + self.rnd.uniform(3.0, 7.0)
            off = hand * (width / 2 + 2.4)
            for m in range(count):
                along = back + (m % 2) * 1.1
                x = p.X[i] - dx * along + dz * off
                z = p.Z[j] - dz * along - dx * off
                spots.append([x, KERB + 0.5 + (m // 2) * 1.0, z])
        return [instance("BreakableCrate", "Crate%d" % k, pt) for k, pt in enumerate(spots)]

    # ------------------------------------------------------------ the map

    def outline(self):
        """The district as the minimap draws it: the paved ground, the water, the blocks, parks and squares
        (kerb to kerb), each (min x, min z, max x, max z)."""
        p = self.plan
        x0, x1, z0, z1 = self.bounds
        kinds = {"blocks": [], "parks": [], "squares": []}
        for cells, (bx0, bx1, bz0, bz1) in self.block_units():
            kind = "parks" if cells[0] in p.parks else "squares" if cells[0] in p.squares else "blocks"
            kinds[kind].append([round(v, 2) for v in (bx0, bz0, bx1, bz1)])
        fields = {"streets": [[round(v, 2) for v in (x0, z0, x1, z1)]]}
        if getattr(self, "water_rect", None):
            fields["water"] = [[round(v, 2) for v in self.water_rect]]
        fields.update({k: v for k, v in kinds.items() if v})
        return {"type": "MinimapOutline", "fields": fields}

    # ------------------------------------------------------------ the level object

    def build(self):
        """Returns (level object, paths of its wave groups, path of its start point, a summary)."""
        edges = self.edges()
        city = self.blocks()  # first: the buildings give the sight lines
        volumes, groups = self.waves()
        traffic = self.traffic()
        nodes = self.plan.route_nodes()
        first = (nodes[1][0] - nodes[0][0], nodes[1][1] - nodes[0][1])
        # The hero looks a little aside from his way at the start: at the shops of one side or the other,
        # by a drawn angle (the first district's start looks straight up its street).
        turn = 0 if self.n == 1 else random.Random(3000 + self.n).choice([-34, -26, -18, 18, 26, 34])
        start = obj("StartPoint", self.start(), [0, round(yaw_of(*first) + turn, 3), 0])
        victory = obj("VictorySpot", self.end, components=[{"type": "DrawGimzo", "fields": {"size": 1.5, "colors": [1, 0.8, 0, 1]}}])
        children = [obj("City", children=edges + self.streets() + self.crossings() + city + self.market_hall() + [w for k in sorted(self.dead_ends) for w in self.dead_end_wall(k)] + self.parked() + dressing.dress(self)),
                    obj("WaveVolumes", children=volumes), obj("Waves", children=groups),
                    obj("Traffic", children=traffic), obj("Civilians", children=self.civilians()),
                    obj("Crates", children=self.crates()), start, victory]
        level = obj(self.name, active=False, components=[self.outline(), light.environment(self.n, self.quarter[1])], children=children)
        p = self.plan
        summary = {"level": self.n, "grid": "%dx%d" % (p.cols, p.rows), "waves": len(groups), "target": target_of(self.n),
                   "cars": sum(1 for k in p.kinds if k != "Bus"), "buses": sum(1 for k in p.kinds if k == "Bus"),
                   "civilians": 3 + self.n // 8, "quarter": self.quarter[1], "time": light.time_of(self.n, self.quarter[1]), "water": p.water, "drop": p.drop,
                   "turn": p.shape != "straight", "shape": p.shape, "parks": len(p.parks), "squares": len(p.squares), "merges": len(p.merges),
                   "places": [self.places[k] for k in sorted(self.places)],
                   "streets": sorted(set(p.street_x + p.street_z))}
        return level, [self.base + "/Waves/" + g["name"] for g in groups], self.base + "/StartPoint", summary
