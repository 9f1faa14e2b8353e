"""Templates of the district's repeated pieces: streets, pavements, buildings,
park and square furniture, street props, parked cars, edge walls.

Each building is one box: its collider and its facade (a window texture
tiled by floors and window columns through the instance's material). Pieces
that only show (street surfaces, crossings, lawns) carry no collider.
Unit primitives: a box is 1 m a side, a sphere 1 m across, a cylinder 1 m
across and 2 m tall.
"""
from .scenejson import mat, mesh, obj

METAL = mat([0.22, 0.24, 0.26, 1])
WOOD = mat([0.55, 0.38, 0.22, 1])
STONE = mat([0.75, 0.74, 0.72, 1], "concrete")


def box_piece(name, material, collider=True):
    """A box whose size is its instance's scale (and its look the instance's material)."""
    comps = ([{"type": "BoxCollider"}] if collider else []) + [mesh("Box", material)]
    return {"objects": [obj(name, components=comps)]}


def capsule(radius, height):
    return {"type": "CapsuleCollider", "fields": {"radius": radius, "height": height, "center": [0, height / 2, 0]}}


def templates():
    out = {
        "Road": box_piece("Road", mat([1, 1, 1, 1], "street"), collider=False),
        "Crossing": box_piece("Crossing", mat([1, 1, 1, 1], "zebra"), collider=False),
        "Lawn": box_piece("Lawn", mat([0.85, 1, 0.85, 1], "grass"), collider=False),
        "Path": box_piece("Path", mat([0.9, 0.85, 0.75, 1], "paving"), collider=False),
        "Plaza": box_piece("Plaza", mat([1, 1, 1, 1], "paving"), collider=False),
        "Sidewalk": box_piece("Sidewalk", mat([0.78, 0.77, 0.74, 1], "concrete")),
        "Wall": box_piece("Wall", mat([0.8, 0.78, 0.74, 1], "concrete")),
        "Offices": box_piece("Offices", mat([0.85, 0.9, 1, 1], "office")),
        "Flats": box_piece("Flats", mat([0.95, 0.88, 0.75, 1], "flats")),
        "OldBlock": box_piece("OldBlock", mat([1, 1, 1, 1], "brick_windows")),
        "Building": box_piece("Building", mat([0.95, 0.93, 0.9, 1], "windows")),
    }
    def prop(name, collider, materials):
        return {"objects": [obj(name, components=[collider, {"type": "MeshRenderer", "fields": {"mesh": name, "materials": materials}}])]}

    box = lambda size, y: {"type": "BoxCollider", "fields": {"size": size, "center": [0, y, 0]}}
    out["Fountain"] = prop("Fountain", capsule(2.6, 1.0), [STONE, mat([0.8, 0.9, 1, 1], "water")])
    out["Tree"] = prop("Tree", capsule(0.25, 3.0), [mat([0.38, 0.27, 0.18, 1]), mat([0.8, 1, 0.75, 1], "grass")])
    out["Lamp"] = prop("Lamp", capsule(0.12, 5.0), [METAL, mat([1, 0.95, 0.75, 1])])
    out["Bench"] = prop("Bench", box([1.8, 0.9, 0.6], 0.45), [WOOD, METAL])
    # A parked car's body colour is its instance's first material.
    out["ParkedCar"] = prop("ParkedCar", box([1.8, 1.6, 4.2], 0.8),
                            [mat([0.2, 0.25, 0.3, 1]), mat([0.15, 0.2, 0.28, 1]), mat([0.08, 0.08, 0.08, 1])])
    # Bins and barriers: one primitive each, sized by the template's root.
    out["Bin"] = {"objects": [obj("Bin", [0, 0.45, 0], scale=[0.6, 0.45, 0.6], components=[
        {"type": "BoxCollider", "fields": {"size": [1, 2, 1]}}, mesh("Cylinder", mat([0.2, 0.35, 0.25, 1]))])]}
    out["Railing"] = box_piece("Railing", mat([1, 1, 1, 1], "hazard"))
    return out
