"""The difficulty curve: what each level asks of the player (its enemies' strength, how many come at a
wave and of which kinds, the kill target), as tables the play scene carries, and as a table for
docs/levels.md from the districts as drawn."""
import os

LEVELS = 25

# The enemy kinds 1..4 of the wave manager in each band of levels (reinforcements are always kind 1;
# kind 4 stands in for kind 3 below level 4). A wave draws its kinds evenly from these four.
KINDS = [
    (1, ["EnemyGrunt", "EnemyRunner", "EnemyGrunt", "EnemyHeavy"]),
    (8, ["EnemyGrunt", "EnemyRunner", "EnemyHeavy", "EnemyRobot"]),
    (13, ["EnemyRunner", "EnemyHeavy", "EnemyGrunt", "EnemyRobot"]),
    (19, ["EnemyHeavy", "EnemyRunner", "EnemyRobot", "EnemyRobot"]),
]
# level_start_Enemies by band: a wave brings 1 to that less one.
WAVE_SIZE = [(1, 3), (7, 4), (17, 5)]


def band(table, n):
    return [v for first, v in table if first <= n][-1]


def rise(n, first, last):
    """From `first` at level 1 to `last` at level 25, evenly."""
    return round(first + (last - first) * (n - 1) / (LEVELS - 1), 2)


def level(n):
    """The curve's entries for level n (level 0, the mission list's, plays level 1's)."""
    n = max(n, 1)
    return {"health": rise(n, 1.0, 2.2), "damage": rise(n, 0.7, 2.7), "spread": rise(n, 1.0, 0.5),
            "reaction": rise(n, 1.3, 0.55), "level_start_Enemies": band(WAVE_SIZE, n), "kinds": band(KINDS, n)}


def target(n, waves):
    """Kill target of level n: never above its waves, so the waves' fewest enemies (one each) reach it."""
    return min(waves, 3 + (max(n, 1) - 1) // 3)


def wave_manager_fields():
    """The WaveManager's per-level tables, indexed by level number 0..LEVELS."""
    rows = [level(n) for n in range(LEVELS + 1)]
    return {"level_start_Enemies_by_level": [r["level_start_Enemies"] for r in rows],
            "enemies_by_level": [k for r in rows for k in r["kinds"]],
            "health_by_level": [r["health"] for r in rows], "damage_by_level": [r["damage"] for r in rows],
            "spread_by_level": [r["spread"] for r in rows], "reaction_by_level": [r["reaction"] for r in rows]}

BEGIN = "<!-- curve: written by tools/make_gameplay.py -->"
END = "<!-- /curve -->"


def mix(n):
    """The kinds a wave of level n draws, with their shares: [(template name, share)], most first."""
    kinds = list(level(n)["kinds"])
    if n < 4:
        kinds[3] = kinds[2]
    names = sorted(set(kinds), key=lambda k: (-kinds.count(k), kinds.index(k)))
    return [(k, kinds.count(k) / 4.0) for k in names]


def table(summaries, stats):
    """stats: template name -> (shown name, health, damage a shot) of each enemy kind as its template has it."""
    lines = ["| level | district | kill target | waves | enemies a wave | enemy kinds | enemy health | damage a shot "
             "| aim spread | reaction | traffic | civilians | new in it |",
             "|---|---|---|---|---|---|---|---|---|---|---|---|---|"]
    seen = set()
    prev = None
    for s in summaries:
        n = s["level"]
        c = level(n)
        kinds = mix(n)
        names = ", ".join("%s %d%%" % (stats[k][0], round(share * 100)) for k, share in kinds)
        hp = "%d–%d" % (min(stats[k][1] for k, _ in kinds) * c["health"], max(stats[k][1] for k, _ in kinds) * c["health"])
        dmg = "%.0f–%.0f" % (min(stats[k][2] for k, _ in kinds) * c["damage"], max(stats[k][2] for k, _ in kinds) * c["damage"])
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
        if prev:
            before = dict(mix(n - 1))
            for k, _ in kinds:
                if k not in before:
                    new.append("the %s joins the waves" % stats[k][0])
            if c["level_start_Enemies"] > level(n - 1)["level_start_Enemies"]:
                new.append("up to %d enemies a wave" % (c["level_start_Enemies"] - 1))
        if prev and s["buses"] > prev["buses"]:
            new.append("a second bus")
        if prev and s["cars"] > prev["cars"]:
            new.append("%d cars" % s["cars"])
        if prev and s["waves"] > prev["waves"]:
            new.append("%d waves" % s["waves"])
        lines.append("| %d | %s, %s | %d | %d | 1–%d | %s | %s | %s | ×%.2f | ×%.2f | %s | %d | %s |" % (
            n, s["grid"], s["quarter"], s["target"], s["waves"], c["level_start_Enemies"] - 1, names, hp, dmg,
            c["spread"], c["reaction"], traffic, s["civilians"], "; ".join(new) or "—"))
        prev = s
    return "\n".join(lines)


def write(root, out, summaries, stats):
    """Puts the table between its markers in root's docs/levels.md (the rest of the page is kept),
    written to out's docs/levels.md (out is root but for a check's folder)."""
    path = os.path.join(root, "docs", "levels.md")
    text = open(path).read() if os.path.exists(path) else BEGIN + "\n" + END + "\n"
    a, b = text.index(BEGIN) + len(BEGIN), text.index(END)
    text = text[:a] + "\n" + table(summaries, stats) + "\n" + text[b:]
    path = os.path.join(out, "docs", "levels.md")
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as f:
        f.write(text)
