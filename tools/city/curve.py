"""The difficulty curve as a table for docs/levels.md, from the districts as drawn."""
import os

BEGIN = "<!-- curve: written by tools/make_gameplay.py -->"
END = "<!-- /curve -->"


def table(summaries, kinds):
    """kinds: (name, health, damage) of the enemy kinds 1.. in the wave manager's order."""
    lines = ["| level | district | kill target | waves | enemy kinds | enemy health / damage | traffic | civilians | new in it |",
             "|---|---|---|---|---|---|---|---|---|"]
    seen = set()
    prev = None
    for s in summaries:
        n = s["level"]
        present = kinds if n >= 4 else [k for k in kinds if k[0] != kinds[-1][0]]
        names = ", ".join(k[0] for k in present)
        hp = "%d–%d / %d–%d" % (min(k[1] for k in present), max(k[1] for k in present), min(k[2] for k in present),
                                  max(k[2] for k in present))
        traffic = "%d cars, %d bus%s" % (s["cars"], s["buses"], "es" if s["buses"] > 1 else "")
        new = []

        def first(key, text):
            if key not in seen:
                seen.add(key)
                new.append(text)

        if n == 1:
            new.append("the first district: equal blocks, the route straight up the middle, a park, the quay")
            seen |= {"park", "water north", s["quarter"]}
        if s["squares"]:
            first("square", "a square with a fountain")
        if s["merges"]:
            first("merge", "a long block over a lost street")
        if s["turn"]:
            first("turn", "the route turns a corner")
        if s["water"] != "north":
            first("water " + s["water"], "the water on the %s side" % s["water"])
        if s["drop"]:
            first("drop", "a drop to a railway cutting")
        if 14.0 in s["streets"]:
            first("avenue", "a 14 m avenue with parked cars")
        first(s["quarter"], "%s buildings" % s["quarter"])
        if n == 4:
            new.append("the %s joins the waves" % kinds[-1][0])
        if prev and s["buses"] > prev["buses"]:
            new.append("a second bus")
        if prev and s["cars"] > prev["cars"]:
            new.append("%d cars" % s["cars"])
        if prev and s["waves"] > prev["waves"]:
            new.append("%d waves" % s["waves"])
        lines.append("| %d | %s, %s | %d | %d | %s | %s | %s | %d | %s |" % (
            n, s["grid"], s["quarter"], s["target"], s["waves"], names, hp, traffic, s["civilians"], "; ".join(new) or "—"))
        prev = s
    return "\n".join(lines)


def write(root, out, summaries, kinds):
    """Puts the table between its markers in root's docs/levels.md (the rest of the page is kept),
    written to out's docs/levels.md (out is root but for a check's folder)."""
    path = os.path.join(root, "docs", "levels.md")
    text = open(path).read() if os.path.exists(path) else BEGIN + "\n" + END + "\n"
    a, b = text.index(BEGIN) + len(BEGIN), text.index(END)
    text = text[:a] + "\n" + table(summaries, kinds) + "\n" + text[b:]
    path = os.path.join(out, "docs", "levels.md")
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as f:
        f.write(text)
