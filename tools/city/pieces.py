"""Templates of the district's repeated pieces: streets, pavements, buildings,
park and square furniture, street props, parked cars, edge walls.

Each building is one box: its collider and its facade (a window texture
tiled by floors and window columns through the instance's material). Pieces
that only show (street surfaces, crossings, lawns) carry no collider.
Unit primitives: a box is 1 m a side, a sphere 1 m across, a cylinder 1 m
across and 2 m tall.
"""
from .light import LAMP_GLOW, WINDOW_GLOW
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
        "EdgeWall": {"objects": [obj("EdgeWall", components=[{"type": "BoxCollider"}])]},
        "Barrier": box_piece("Barrier", mat([1, 1, 1, 1], "hazard"), collider=False),
        "Offices": box_piece("Offices", mat([0.85, 0.9, 1, 1], "office", glow=WINDOW_GLOW)),
        "Flats": box_piece("Flats", mat([0.95, 0.88, 0.75, 1], "flats", glow=WINDOW_GLOW)),
        "OldBlock": box_piece("OldBlock", mat([1, 1, 1, 1], "brick_windows", glow=WINDOW_GLOW)),
        "Building": box_piece("Building", mat([0.95, 0.93, 0.9, 1], "windows", glow=WINDOW_GLOW)),
    }
    def prop(name, collider, materials):
        return {"objects": [obj(name, components=[collider, {"type": "MeshRenderer", "fields": {"mesh": name, "materials": materials}}])]}

    box = lambda size, y: {"type": "BoxCollider", "fields": {"size": size, "center": [0, y, 0]}}
    out["Fountain"] = prop("Fountain", capsule(2.6, 1.0), [STONE, mat([0.8, 0.9, 1, 1], "water")])
    out["Tree"] = prop("Tree", capsule(0.25, 3.0), [mat([0.38, 0.27, 0.18, 1]), mat([0.8, 1, 0.75, 1], "grass")])
    out["Lamp"] = prop("Lamp", capsule(0.12, 5.0), [METAL, mat([1, 0.95, 0.75, 1], "glow", glow=LAMP_GLOW)])
    out["Bench"] = prop("Bench", box([1.8, 0.9, 0.6], 0.45), [WOOD, METAL])
    # A parked car's body colour is its instance's first material.
    out["ParkedCar"] = prop("ParkedCar", box([1.8, 1.6, 4.2], 0.8),
                            [mat([0.2, 0.25, 0.3, 1]), mat([0.15, 0.2, 0.28, 1]), mat([0.08, 0.08, 0.08, 1])])
    # Bins and barriers: one primitive each, sized by the template's root.
    out["Bin"] = {"objects": [obj("Bin", [0, 0.45, 0], scale=[0.6, 0.45, 0.6], components=[
        {"type": "BoxCollider", "fields": {"size": [1, 2, 1]}}, mesh("Cylinder", mat([0.2, 0.35, 0.25, 1]))])]}
    out["Railing"] = box_piece("Railing", mat([1, 1, 1, 1], "hazard"))

    # What makes the streets lived in: ground floors, awnings, street furniture.
    out["ShopFront"] = box_piece("ShopFront", mat([0.8, 0.3, 0.25, 1], "shopfront"), collider=False)
    out["Entrances"] = box_piece("Entrances", mat([1, 1, 1, 1], "entrances"), collider=False)
    out["Awning"] = box_piece("Awning", mat([0.75, 0.2, 0.2, 1], "awning"), collider=False)
    red, amber, green = ([0.9, 0.1, 0.08], [0.9, 0.6, 0.1], [0.1, 0.85, 0.3])
    out["TrafficLight"] = prop("TrafficLight", capsule(0.12, 3.4), [
        METAL, mat(red + [1], "glow", glow=red), mat(amber + [1], "glow", glow=amber), mat(green + [1], "glow", glow=green)])
    # It cycles; the traffic coming towards its face waits at red (each placed light sets its stop line and phase).
    out["TrafficLight"]["objects"][0]["components"].append({"type": "TrafficSignal"})
    out["BusStop"] = prop("BusStop", box([4.1, 2.5, 1.4], 1.25), [METAL, mat([0.6, 0.75, 0.8, 1]), mat([0.1, 0.3, 0.7, 1])])
    out["RoadWorks"] = prop("RoadWorks", box([6.2, 1.0, 3.2], 0.5), [
        mat([1, 1, 1, 1], "hazard", tiling=[3, 1]), mat([0.35, 0.28, 0.2, 1], "asphalt"), mat([1, 0.45, 0.05, 1])])
    out["Billboard"] = {"objects": [obj("Billboard", components=[
        {"type": "MeshRenderer", "fields": {"mesh": "Billboard", "materials": [METAL, mat([1, 1, 1, 1], "poster_game")]}}])]}

    # Landmarks and the city round the district: seen from the streets, never reached.
    def show(name, materials):
        return {"objects": [obj(name, components=[{"type": "MeshRenderer", "fields": {"mesh": name, "materials": materials}}])]}
    out["ClockTower"] = show("ClockTower", [mat([0.78, 0.7, 0.6, 1], "brick", tiling=[3, 10]), mat([1, 1, 1, 1], "clock", glow=[1, 0.9, 0.7]),
                                            mat([0.3, 0.45, 0.4, 1])])
    out["Crane"] = show("Crane", [mat([0.95, 0.65, 0.1, 1]), mat([0.85, 0.2, 0.12, 1])])
    out["Ship"] = show("Ship", [mat([0.2, 0.22, 0.3, 1]), mat([0.92, 0.92, 0.9, 1]), mat([0.75, 0.3, 0.15, 1], "checker", tiling=[4, 1]),
                                mat([0.8, 0.15, 0.1, 1])])
    out["Stadium"] = show("Stadium", [mat([0.85, 0.85, 0.88, 1], "concrete", tiling=[12, 2]), mat([0.15, 0.3, 0.7, 1]),
                                      mat([1, 1, 0.9, 1], "glow", glow=[1, 0.95, 0.8])])
    out["Station"] = show("Station", [mat([0.75, 0.6, 0.5, 1], "brick", tiling=[20, 3]), mat([0.45, 0.55, 0.6, 1]),
                                      mat([1, 1, 1, 1], "clock", glow=[1, 0.9, 0.7])])
    out["GlassTower"] = box_piece("GlassTower", mat([0.6, 0.85, 0.95, 1], "office"), collider=False)
    out["FarBlock"] = box_piece("FarBlock", mat([0.9, 0.88, 0.85, 1], "windows"), collider=False)
    out["Deck"] = box_piece("Deck", mat([0.75, 0.74, 0.72, 1], "concrete"), collider=False)
    return out
