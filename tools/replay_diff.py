#!/usr/bin/env python3
"""Compares two state traces (`ironstreet-headless --trace FILE`) frame by frame
and names the first frame where the runs part: the objects whose state differs
there, field by field, with both values (floats in decimal and as bits).

    tools/replay_diff.py desktop.trace arm64.trace [--all]

Exits 0 when every frame both traces hold is the same, 1 when they part.
--all lists every differing object of that frame, not just the first ten.
"""
import argparse
import struct
import sys

# The fields of an object line after "o INDEX PATH": what replay::Tracer writes.
OBJECT_FIELDS = ["active", "px", "py", "pz", "rx", "ry", "rz", "rw"]
BODY_FIELDS = ["vx", "vy", "vz", "wx", "wy", "wz"]
CHARACTER_FIELDS = ["cvx", "cvy", "cvz", "health", "grounded", "dead"]


def frames(path):
    """Yields (frame, {key: line}) with the full state of every frame."""
    state = {}
    frame = None
    with open(path) as f:
        for raw in f:
            line = raw.rstrip("\n")
            if line.startswith("f "):
                if frame is not None:
                    yield frame, state
                frame = int(line[2:])
            elif line.startswith("g "):
                state["global"] = line
            elif line.startswith("n "):
                count = int(line[2:])
                for key in [k for k in state if isinstance(k, int) and k >= count]:
                    del state[key]
            elif line.startswith("o "):
                state[int(line.split(" ", 2)[1])] = line
    if frame is not None:
        yield frame, state


def as_float(bits):
    return struct.unpack("<f", struct.pack("<I", int(bits, 16)))[0]


def fields(line):
    """(path, {field: text}) of an object line."""
    parts = line.split(" ")
    path, values = parts[2], parts[3:]
    names = list(OBJECT_FIELDS)
    out = dict(zip(names, values))
    rest = values[len(names):]
    while rest:
        kind, rest = rest[0], rest[1:]
        group = BODY_FIELDS if kind == "b" else CHARACTER_FIELDS
        out.update(zip(group, rest))
        rest = rest[len(group):]
    return path, out


def show(name, a, b):
    if len(a) == 8 and len(b) == 8 and name not in ("active", "grounded", "dead"):
        return f"{name}: {as_float(a)!r} ({a}) vs {as_float(b)!r} ({b})"
    return f"{name}: {a} vs {b}"


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("a")
    ap.add_argument("b")
    ap.add_argument("--all", action="store_true")
    args = ap.parse_args()
    last = None
    for (fa, sa), (fb, sb) in zip(frames(args.a), frames(args.b)):
        if fa != fb:
            print(f"the traces' frames do not line up: {fa} vs {fb}")
            return 1
        last = fa
        if sa == sb:
            continue
        print(f"frame {fa}: the runs part")
        if sa.get("global") != sb.get("global"):
            print(f"  clock/random/kills: {sa.get('global')}\n                vs: {sb.get('global')}")
        keys = sorted(k for k in set(sa) | set(sb) if isinstance(k, int) and sa.get(k) != sb.get(k))
        for k in keys if args.all else keys[:10]:
            if k not in sa or k not in sb:
                print(f"  object {k}: only in {'the first' if k in sa else 'the second'}: {sa.get(k) or sb.get(k)}")
                continue
            pa, va = fields(sa[k])
            pb, vb = fields(sb[k])
            if pa != pb:
                print(f"  object {k}: {pa} vs {pb}")
                continue
            diffs = [show(n, va.get(n, "-"), vb.get(n, "-")) for n in dict.fromkeys(list(va) + list(vb)) if va.get(n) != vb.get(n)]
            print(f"  object {k} {pa}: " + "; ".join(diffs))
        if len(keys) > 10 and not args.all:
            print(f"  ... {len(keys) - 10} more objects differ (--all lists them)")
        return 1
    print(f"the same state at every frame both traces hold (to frame {last})")
    return 0


if __name__ == "__main__":
    sys.exit(main())
