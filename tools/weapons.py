"""The six weapons of the shop: one table for the play scene (the hero's
ThirdPersonShooter weapons, the models in his hand) and the menu scene (the
shop's cards, their prices and figures). The dearer the stronger: damage per
second rises with the price and the spread narrows, so the dearest weapon kills
the enemy kinds in well under half the time the starting pistol takes.

Each weapon's model is made here from boxes and tubes (assets/meshes/Weapon<Name>.json):
the hand holds it at the origin, the barrel points along +z; sub-mesh 0 is the
metal, 1 the grip, stock or furniture.
"""
from city.meshes import Shape
import math

# name, price, damage per pellet, pellets a shot, shots a second, spread (degrees),
# magazine (rounds), reload (seconds), range (metres), projectile speed (m/s),
# furniture colour, the card's drawing (barrel length, body length, body height, grip)
_ROWS = [
    ("PISTOL", 0, 25, 1, 4.5, 1.8, 15, 1.2, 100, 110, [0.55, 0.57, 0.6, 1], (40, 90, 46, True)),
    ("REVOLVER", 150, 50, 1, 3.2, 1.5, 6, 1.3, 110, 120, [0.7, 0.62, 0.45, 1], (90, 80, 50, True)),
    ("SMG", 400, 16, 1, 13, 1.3, 30, 1.6, 100, 120, [0.3, 0.32, 0.36, 1], (70, 150, 54, True)),
    ("SHOTGUN", 900, 12, 8, 3, 1.2, 8, 1.6, 45, 100, [0.5, 0.33, 0.2, 1], (200, 170, 40, False)),
    ("RIFLE", 1600, 30, 1, 9, 0.5, 30, 1.5, 130, 140, [0.36, 0.42, 0.3, 1], (160, 200, 48, False)),
    ("SNIPER", 2500, 125, 1, 4.5, 0.15, 8, 1.5, 200, 220, [0.22, 0.24, 0.28, 1], (260, 190, 42, False)),
]

FIELDS = ("name", "price", "damage", "pellets", "fire_rate", "spread", "magazine", "reload_time", "range",
          "projectile_speed", "color", "card")
WEAPONS = [dict(zip(FIELDS, row)) for row in _ROWS]

# Where each model's muzzle sits (the end of its barrel), model space.
MUZZLES = {"PISTOL": [0, 0.045, 0.17], "REVOLVER": [0, 0.045, 0.27], "SMG": [0, 0.04, 0.37],
           "SHOTGUN": [0, 0.04, 0.77], "RIFLE": [0, 0.04, 0.72], "SNIPER": [0, 0.04, 0.97]}


def mesh_name(w):
    return "Weapon" + w["name"].capitalize()


def tube(m, sub, centre, radius, z0, z1, segments=10):
    """A capped tube along z from z0 to z1, its axis through (x, y) = centre."""
    cx, cy = centre
    for s in range(segments):
        a0, a1 = 2 * math.pi * s / segments, 2 * math.pi * (s + 1) / segments
        p = [(math.cos(a), math.sin(a)) for a in (a0, a1)]
        q = [m.vertex([cx + radius * c, cy + radius * si, z], [c, si, 0], [(s + k) / segments, (z - z0) / (z1 - z0)])
             for k, (c, si) in enumerate(p) for z in (z0, z1)]
        m.tri(sub, q[0], q[2], q[3])
        m.tri(sub, q[0], q[3], q[1])
        for z, nz in ((z1, 1), (z0, -1)):
            mid = m.vertex([cx, cy, z], [0, 0, nz], [0.5, 0.5])
            e = [m.vertex([cx + radius * c, cy + radius * si, z], [0, 0, nz], [0.5 + c / 2, 0.5 + si / 2]) for c, si in p]
            m.tri(sub, mid, e[0], e[1])


def model(name):
    """The weapon's mesh: metal (0), furniture (1)."""
    m = Shape(2)
    if name == "PISTOL":
        m.box(0, [0, 0.045, 0.06], [0.05, 0.055, 0.22])
        m.box(0, [0, 0.005, 0.04], [0.044, 0.03, 0.16])
        m.box(1, [0, -0.07, -0.02], [0.046, 0.13, 0.06])
    elif name == "REVOLVER":
        m.box(0, [0, 0.02, -0.005], [0.05, 0.07, 0.1])
        tube(m, 0, (0, 0.025), 0.036, -0.015, 0.06, 12)
        tube(m, 0, (0, 0.045), 0.015, 0.06, 0.27)
        m.box(0, [0, 0.065, 0.25], [0.01, 0.02, 0.02])
        m.box(1, [0, -0.07, -0.05], [0.046, 0.13, 0.055])
    elif name == "SMG":
        m.box(0, [0, 0.025, 0.08], [0.06, 0.09, 0.32])
        tube(m, 0, (0, 0.04), 0.016, 0.24, 0.37)
        m.box(0, [0, 0.025, -0.17], [0.03, 0.04, 0.2])
        m.box(0, [0, -0.01, -0.27], [0.04, 0.11, 0.02])
        m.box(1, [0, -0.11, 0.11], [0.035, 0.19, 0.045])
        m.box(1, [0, -0.07, -0.03], [0.045, 0.11, 0.05])
    elif name == "SHOTGUN":
        m.box(0, [0, 0.025, 0.02], [0.06, 0.085, 0.26])
        tube(m, 0, (0, 0.045), 0.021, 0.15, 0.77)
        tube(m, 0, (0, 0.0), 0.017, 0.15, 0.62)
        m.box(1, [0, -0.002, 0.42], [0.065, 0.055, 0.2])
        m.box(1, [0, -0.03, -0.27], [0.052, 0.12, 0.36])
        m.box(1, [0, -0.06, -0.04], [0.045, 0.1, 0.05])
    elif name == "RIFLE":
        m.box(0, [0, 0.025, 0.08], [0.06, 0.09, 0.4])
        tube(m, 0, (0, 0.04), 0.014, 0.28, 0.72)
        m.box(0, [0, 0.085, 0.22], [0.02, 0.045, 0.03])
        m.box(1, [0, 0.035, 0.39], [0.066, 0.07, 0.24])
        m.box(1, [0, -0.1, 0.13], [0.04, 0.2, 0.07])
        m.box(1, [0, -0.065, -0.04], [0.04, 0.1, 0.05])
        m.box(1, [0, 0.005, -0.27], [0.05, 0.1, 0.3])
    elif name == "SNIPER":
        m.box(0, [0, 0.025, 0.07], [0.06, 0.08, 0.42])
        tube(m, 0, (0, 0.04), 0.018, 0.28, 0.97)
        tube(m, 0, (0, 0.115), 0.03, -0.06, 0.26, 12)
        m.box(0, [0, 0.08, 0.02], [0.02, 0.04, 0.03])
        m.box(0, [0, 0.08, 0.18], [0.02, 0.04, 0.03])
        m.box(1, [0, -0.05, 0.09], [0.04, 0.08, 0.08])
        m.box(1, [0, -0.03, -0.3], [0.056, 0.13, 0.42])
        m.box(1, [0, -0.065, -0.04], [0.045, 0.1, 0.05])
    else:
        raise ValueError("no model for weapon %r" % name)
    return m.data()


def meshes():
    return {mesh_name(w): model(w["name"]) for w in WEAPONS}


def shooter_weapon(w, holder):
    """The hero's weapon entry of the scene, its model and muzzle under `holder` (a scene path)."""
    path = holder + "/" + w["name"].capitalize()
    return {"name": w["name"], "fire_rate": w["fire_rate"], "damage": w["damage"], "pellets": w["pellets"],
            "magazine": w["magazine"], "reload_time": w["reload_time"], "spread": w["spread"], "range": w["range"],
            "projectile_speed": w["projectile_speed"], "look": mesh_name(w), "model": {"ref": path},
            "muzzle": {"ref": path + "/Muzzle"}, "projectile": "Bullet", "flash": "MuzzleFlash", "sound": "shot"}
