"""Meshes of the street props, made here from boxes, cylinders and spheres
(assets/meshes/<name>.json), so that a lamp, a tree, a bench or a parked car
is one scene object: one renderer with a material per part kind.

Triangles wind counter-clockwise seen from outside; normals point out.
"""
import math


class Shape:
    def __init__(self, parts):
        self.v, self.n, self.uv = [], [], []
        self.subs = [[] for _ in range(parts)]

    def vertex(self, p, n, uv):
        self.v.append([round(c, 4) for c in p])
        self.n.append([round(c, 4) for c in n])
        self.uv.append([round(c, 4) for c in uv])
        return len(self.v) - 1

    def tri(self, sub, a, b, c):
        pa, pb, pc = self.v[a], self.v[b], self.v[c]
        e1 = [pb[k] - pa[k] for k in range(3)]
        e2 = [pc[k] - pa[k] for k in range(3)]
        f = [e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]]
        out = [self.n[a][k] + self.n[b][k] + self.n[c][k] for k in range(3)]
        if sum(f[k] * out[k] for k in range(3)) < 0:
            b, c = c, b
        self.subs[sub] += [a, b, c]

    def box(self, sub, centre, size):
        cx, cy, cz = centre
        hx, hy, hz = size[0] / 2, size[1] / 2, size[2] / 2
        for axis in range(3):
            for sign in (1, -1):
                n = [0, 0, 0]
                n[axis] = sign
                u_axis, v_axis = [(2, 1), (0, 2), (0, 1)][axis]
                corners = []
                for du, dv in [(-1, -1), (1, -1), (1, 1), (-1, 1)]:
                    p = [0, 0, 0]
                    p[axis] = sign
                    p[u_axis] = du
                    p[v_axis] = dv
                    corners.append(self.vertex([cx + p[0] * hx, cy + p[1] * hy, cz + p[2] * hz], n, [(du + 1) / 2, (dv + 1) / 2]))
                self.tri(sub, corners[0], corners[1], corners[2])
                self.tri(sub, corners[0], corners[2], corners[3])

    def cylinder(self, sub, centre, radius, height, segments=10):
        cx, cy, cz = centre
        y0, y1 = cy - height / 2, cy + height / 2
        for s in range(segments):
            a0, a1 = 2 * math.pi * s / segments, 2 * math.pi * (s + 1) / segments
            p = [(math.cos(a), math.sin(a)) for a in (a0, a1)]
            q = [self.vertex([cx + radius * c, y, cz + radius * si], [c, 0, si], [(s + k) / segments, (y - y0) / height])
                 for k, (c, si) in enumerate(p) for y in (y0, y1)]
            self.tri(sub, q[0], q[2], q[3])
            self.tri(sub, q[0], q[3], q[1])
            for y, ny in ((y1, 1), (y0, -1)):
                m = self.vertex([cx, y, cz], [0, ny, 0], [0.5, 0.5])
                e = [self.vertex([cx + radius * c, y, cz + radius * si], [0, ny, 0], [0.5 + c / 2, 0.5 + si / 2]) for c, si in p]
                self.tri(sub, m, e[0], e[1])

    def cone(self, sub, centre, radius, height, segments=8):
        """A cone on its base (centre is the base's middle), the tip `height` above."""
        cx, cy, cz = centre
        for s in range(segments):
            a0, a1 = 2 * math.pi * s / segments, 2 * math.pi * (s + 1) / segments
            am = (a0 + a1) / 2
            slope = radius / height
            n = [math.cos(am), slope, math.sin(am)]
            k = math.sqrt(sum(c * c for c in n))
            n = [c / k for c in n]
            tip = self.vertex([cx, cy + height, cz], n, [0.5, 1])
            e = [self.vertex([cx + radius * math.cos(a), cy, cz + radius * math.sin(a)], n, [s / segments, 0]) for a in (a0, a1)]
            self.tri(sub, tip, e[0], e[1])

    def sphere(self, sub, centre, radii, rings=6, segments=10):
        cx, cy, cz = centre
        grid = []
        for r in range(rings + 1):
            phi = math.pi * r / rings
            row = []
            for s in range(segments + 1):
                th = 2 * math.pi * s / segments
                n = [math.sin(phi) * math.cos(th), math.cos(phi), math.sin(phi) * math.sin(th)]
                row.append(self.vertex([cx + radii[0] * n[0], cy + radii[1] * n[1], cz + radii[2] * n[2]], n, [s / segments, 1 - r / rings]))
            grid.append(row)
        for r in range(rings):
            for s in range(segments):
                a, b, c, d = grid[r][s], grid[r][s + 1], grid[r + 1][s + 1], grid[r + 1][s]
                if r > 0:
                    self.tri(sub, a, b, c)
                if r < rings - 1:
                    self.tri(sub, a, c, d)

    def data(self):
        return {"vertices": self.v, "normals": self.n, "uvs": self.uv, "submeshes": self.subs}


def lamp():
    """Pole (0) and lamp head (1), feet at the origin, the head over +z."""
    m = Shape(2)
    m.cylinder(0, [0, 2.5, 0], 0.07, 5.0, 8)
    m.box(0, [0, 4.95, 0.35], [0.08, 0.08, 0.8])
    m.box(1, [0, 4.85, 0.8], [0.3, 0.14, 0.6])
    return m.data()


def tree():
    """Trunk (0) and crown (1)."""
    m = Shape(2)
    m.cylinder(0, [0, 1.3, 0], 0.18, 2.6, 8)
    m.sphere(1, [0, 3.7, 0], [1.6, 1.7, 1.6])
    m.sphere(1, [0.6, 3.0, 0.3], [1.0, 1.0, 1.0], 4, 8)
    return m.data()


def bench():
    """Seat and back (0), legs (1); the sitter faces +z."""
    m = Shape(2)
    m.box(0, [0, 0.45, 0], [1.8, 0.08, 0.5])
    m.box(0, [0, 0.8, -0.23], [1.8, 0.42, 0.06])
    for x in (-0.75, 0.75):
        m.box(1, [x, 0.22, 0], [0.08, 0.44, 0.45])
        m.box(1, [x, 0.62, -0.23], [0.08, 0.36, 0.06])
    return m.data()


def parked_car():
    """Body (0), windows (1), wheels (2); 1.8 m wide, 4.2 m long, wheels on the ground at y = 0."""
    m = Shape(3)
    m.box(0, [0, 0.7, 0], [1.8, 0.7, 4.2])
    m.box(0, [0, 1.3, -0.3], [1.6, 0.5, 2.1])
    m.box(1, [0, 1.3, -0.3], [1.62, 0.36, 1.9])
    m.box(1, [0, 1.3, -0.3], [1.5, 0.36, 2.12])
    for x in (-0.82, 0.82):
        for z in (-1.35, 1.35):
            m.box(2, [x, 0.34, z], [0.26, 0.68, 0.68])
    return m.data()


def fountain():
    """Basin and column (0), water (1)."""
    m = Shape(2)
    m.cylinder(0, [0, 0.35, 0], 2.6, 0.7, 16)
    m.cylinder(1, [0, 0.62, 0], 2.35, 0.1, 16)
    m.cylinder(0, [0, 1.4, 0], 0.3, 2.8, 10)
    m.cylinder(0, [0, 2.6, 0], 0.9, 0.15, 12)
    return m.data()


def traffic_light():
    """Pole and head (0), red (1), amber (2) and green (3) lamps facing +z; feet at the origin."""
    m = Shape(4)
    m.cylinder(0, [0, 1.7, 0], 0.07, 3.4, 8)
    m.box(0, [0, 3.05, 0.05], [0.34, 0.95, 0.26])
    for sub, y in ((1, 3.35), (2, 3.05), (3, 2.75)):
        m.box(sub, [0, y, 0.19], [0.2, 0.2, 0.03])
    return m.data()


def bus_stop():
    """A shelter 4 m long, open to +z: posts, roof and bench (0), back glass (1), sign (2)."""
    m = Shape(3)
    for x in (-1.9, 1.9):
        m.box(0, [x, 1.2, -0.55], [0.08, 2.4, 0.08])
        m.box(0, [x, 1.2, 0.45], [0.08, 2.4, 0.08])
    m.box(0, [0, 2.45, 0], [4.1, 0.1, 1.4])
    m.box(0, [0, 0.45, -0.35], [3.2, 0.06, 0.4])
    m.box(1, [0, 1.3, -0.58], [3.7, 1.9, 0.03])
    m.box(0, [2.5, 1.4, 0.5], [0.06, 2.8, 0.06])
    m.box(2, [2.5, 2.7, 0.5], [0.5, 0.5, 0.05])
    return m.data()


def road_works():
    """A dug patch fenced off, 6 m by 3 m: barriers (0), the patch (1), cones (2)."""
    m = Shape(3)
    for z in (-1.5, 1.5):
        m.box(0, [0, 0.75, z], [6.0, 0.25, 0.06])
        for x in (-2.9, 0, 2.9):
            m.box(0, [x, 0.4, z], [0.06, 0.8, 0.3])
    for x in (-3.0, 3.0):
        m.box(0, [x, 0.75, 0], [0.06, 0.25, 3.0])
    m.box(1, [0, 0.03, 0], [5.6, 0.06, 2.6])
    m.box(1, [-1.2, 0.35, 0.4], [1.2, 0.6, 0.9])
    for x in (-4.2, 4.2):
        for z in (-1.0, 1.0):
            m.cone(2, [x, 0, z], 0.2, 0.7, 8)
    return m.data()


def billboard():
    """An 8 m by 4 m board on two legs, its poster (1) facing +z, frame and legs (0); feet at the origin."""
    m = Shape(2)
    for x in (-2.6, 2.6):
        m.box(0, [x, 1.5, -0.1], [0.2, 3.0, 0.2])
    m.box(0, [0, 5.0, -0.12], [8.3, 4.3, 0.15])
    m.box(1, [0, 5.0, -0.03], [8.0, 4.0, 0.02])
    return m.data()


def clock_tower():
    """A 44 m stone tower: shaft (0), clock faces on all four sides (1), roof (2)."""
    m = Shape(3)
    m.box(0, [0, 16, 0], [7, 32, 7])
    m.box(0, [0, 35, 0], [8, 6, 8])
    for (x, z) in ((0, 4.02), (0, -4.02), (4.02, 0), (-4.02, 0)):
        m.box(1, [x, 35, z], [5 if z else 0.04, 5, 0.04 if z else 5])
    m.box(0, [0, 38.3, 0], [8.6, 0.6, 8.6])
    m.cone(2, [0, 38.6, 0], 5.6, 9.0, 4)
    return m.data()


def crane():
    """A harbour crane 40 m tall on four legs: legs and girders (0), the boom and cab (1); the boom over +z."""
    m = Shape(2)
    for x in (-5, 5):
        for z in (-5, 5):
            m.box(0, [x, 11, z], [0.9, 22, 0.9])
        m.box(0, [x, 21.5, 0], [0.9, 1.2, 11])
    for z in (-5, 5):
        m.box(0, [0, 21.5, z], [11, 1.2, 0.9])
    m.box(0, [0, 27, -2], [2.5, 10, 2.5])
    m.box(1, [0, 24, 8], [2.2, 2.0, 44])
    m.box(1, [0, 24, -18], [2.2, 2.0, 8])
    m.box(1, [0, 31, 0], [0.5, 0.5, 36])
    m.box(1, [0, 22.3, 4], [3.0, 2.4, 3.0])
    m.box(0, [0, 23.5, -20], [4, 4, 5])
    return m.data()


def ship():
    """A freighter 90 m long along z: hull (0), deck and bridge (1), containers (2), funnel (3)."""
    m = Shape(4)
    m.box(0, [0, 2.5, 0], [16, 9, 84])
    m.box(0, [0, 3.0, 43], [10, 8, 6])
    m.box(1, [0, 7.1, 0], [15.6, 0.3, 86])
    m.box(1, [0, 13, -32], [14, 12, 10])
    for k in range(6):
        m.box(2, [0, 9.4, -18 + k * 9.5], [13, 4.4, 8])
    m.cylinder(3, [0, 22, -34], 1.6, 6, 10)
    return m.data()


def stadium():
    """A bowl 100 m across: outer wall (0), its top band (1) and four floodlight masts (0) with lamps (2)."""
    m = Shape(3)
    m.cylinder(0, [0, 10, 0], 50, 20, 28)
    m.cylinder(1, [0, 21, 0], 51, 2.4, 28)
    for x, z in ((40, 40), (-40, 40), (40, -40), (-40, -40)):
        m.box(0, [x, 19, z], [1.2, 38, 1.2])
        m.box(2, [x, 38.5, z], [5, 3, 1])
    return m.data()


def station():
    """A railway hall 90 m long along x under an arched roof: walls (0), roof (1), clock (2)."""
    m = Shape(3)
    m.box(0, [0, 5, 0], [90, 10, 40])
    steps = 8
    for k in range(steps):
        a0, a1 = math.pi * k / steps, math.pi * (k + 1) / steps
        x0, y0 = 20 * math.cos(a0), 10 + 12 * math.sin(a0)
        x1, y1 = 20 * math.cos(a1), 10 + 12 * math.sin(a1)
        cz, cy = (x0 + x1) / 2, (y0 + y1) / 2
        # A strip of the vault: a box spanning the arc's step, as near to it as boxes go.
        m.box(1, [0, cy, cz], [92, 0.6 + abs(y1 - y0), max(0.6, abs(x1 - x0))])
    m.box(0, [-45.5, 16, 0], [1, 12, 30])
    m.box(2, [-46.1, 17, 0], [0.04, 6, 6])
    return m.data()


def meshes():
    return {"Lamp": lamp(), "Tree": tree(), "Bench": bench(), "ParkedCar": parked_car(), "Fountain": fountain(),
            "TrafficLight": traffic_light(), "BusStop": bus_stop(), "RoadWorks": road_works(), "Billboard": billboard(),
            "ClockTower": clock_tower(), "Crane": crane(), "Ship": ship(), "Stadium": stadium(), "Station": station()}
