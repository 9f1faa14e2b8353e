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


def meshes():
    return {"Lamp": lamp(), "Tree": tree(), "Bench": bench(), "ParkedCar": parked_car(), "Fountain": fountain()}
