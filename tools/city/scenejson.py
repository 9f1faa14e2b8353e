"""Small builders of scene-file values shared by the scene writers, and the
way they write them."""
import json


# One space a level: the districts nest a dozen deep, and two spaces a level
# were a quarter of their bytes.
INDENT = " "


def dump(v, indent=0):
    """Compact JSON: small objects and arrays on one line, the tree indented."""
    s = json.dumps(v)
    if len(s) <= 120 or not isinstance(v, (dict, list)):
        return s
    pad = INDENT * (indent + 1)
    if isinstance(v, list):
        return "[\n" + ",\n".join(pad + dump(x, indent + 1) for x in v) + "\n" + INDENT * indent + "]"
    return "{\n" + ",\n".join(pad + json.dumps(k) + ": " + dump(x, indent + 1) for k, x in v.items()) + "\n" + INDENT * indent + "}"


def ref(path):
    return {"ref": path}


def mat(color, texture=None, two_sided=False, tiling=None, glow=None):
    m = {"color": [round(c, 3) for c in color]}
    if texture:
        m["texture"] = texture
    if two_sided:
        m["two_sided"] = True
    if tiling:
        m["tiling"] = [round(t, 3) for t in tiling]
    if glow:
        m["glow"] = [round(g, 3) for g in glow]
    return m


def mesh(kind, material):
    return {"type": "MeshRenderer", "fields": {"mesh": kind, "materials": [material]}}


def obj(name, position=None, rotation=None, scale=None, components=None, children=None, tag=None, active=None,
        layer=None):
    o = {"name": name}
    if tag:
        o["tag"] = tag
    if layer:
        o["layer"] = layer
    if active is not None:
        o["active"] = active
    t = {}
    if position is not None:
        t["position"] = [round(v, 3) for v in position]
    if rotation is not None:
        t["rotation"] = rotation
    if scale is not None:
        t["scale"] = [round(v, 3) for v in scale]
    if t:
        o["transform"] = t
    if components:
        o["components"] = components
    if children:
        o["children"] = children
    return o


def part(name, kind, position, scale, material, rotation=None):
    return obj(name, position, rotation, scale, [mesh(kind, material)])


def instance(template, name, position, rotation=None, scale=None, overrides=None, active=None):
    """A clone of a template in the scene, at a place (and with field overrides on its root)."""
    o = {"template": template, "name": name}
    if active is not None:
        o["active"] = active
    t = {"position": [round(v, 3) for v in position]}
    if rotation is not None:
        t["rotation"] = [round(v, 3) for v in rotation]
    if scale is not None:
        t["scale"] = [round(v, 3) for v in scale]
    o["transform"] = t
    if overrides:
        o["overrides"] = overrides
    return o


def look(material):
    """Overrides the root renderer's material of an instance."""
    return {"MeshRenderer": {"materials": [material]}}
