#!/usr/bin/env python3
"""Resident memory of the windowed game at its menu, the play scene's start panel
and mid-fight, split by mapping (/proc/PID/smaps). "peak" is the most the process
held at any moment since the fight began (the kernel's high-water mark, reset at
the start of the fight), frames in the middle of drawing included.

    xvfb-run -a -n 71 -s "-screen 0 1280x720x24" python3 tools/rss_probe.py build/release/app/ironstreet [level] [--maps]

"--run N" plays levels 1 to N one after another in one window process, as a
player going on from level to level (each level restarted with its number, its
waves all spawned, the hero firing for a few seconds), and prints the resident
memory after each level and the most the process held at any moment of the run.
"""
import json, os, subprocess, sys, collections, tempfile

def status(pid):
    d = {}
    for l in open(f"/proc/{pid}/status"):
        if l.startswith(("VmRSS", "VmHWM", "RssAnon", "RssFile", "Threads")):
            d[l.split(':')[0]] = int(l.split()[1])
    return d

def smaps(pid):
    groups = collections.Counter()
    name = None
    for l in open(f"/proc/{pid}/smaps"):
        f = l.split()
        if not f[0].endswith(':') or '-' in f[0]:
            name = f[5] if len(f) > 5 else "[anon]"
            name = os.path.basename(name) if name.startswith('/') else name
        elif f[0] == "Rss:":
            groups[name] += int(f[1])
    return groups

def reset_peak(pid):
    # Writing 5 to clear_refs sets the high-water mark back to what is resident now.
    if not os.environ.get("RSS_PROBE_WRAP"):
        with open(f"/proc/{pid}/clear_refs", "w") as f:
            f.write("5")

def show(tag, pid, maps):
    if os.environ.get("RSS_PROBE_WRAP"):
        return
    st = status(pid)
    print(f"{tag:12} VmRSS {st['VmRSS']/1024:6.1f} MB  peak {st['VmHWM']/1024:6.1f}  anon {st['RssAnon']/1024:5.1f}  "
          f"file {st['RssFile']/1024:5.1f}  threads {st['Threads']}")
    if maps:
        for n, kb in smaps(pid).most_common(14):
            print(f"    {kb/1024:6.1f} MB  {n}")

def restart(ask, level):
    """Level `level` restarted as its restart button does, back at its start panel."""
    ask({"cmd": "set", "type": "GameManager1", "field": "level_no", "value": level})
    ask({"cmd": "call", "type": "ingamegui", "method": "restart_btn_pressed"})
    left = False
    for _ in range(600):
        ask({"cmd": "step", "frames": 1})
        panel = ask({"cmd": "level"}).get("panel", "")
        if panel != "start": left = True
        elif left: break

def fight(ask):
    """The level started, every wave of it spawned, the hero firing."""
    ask({"cmd": "click", "path": "Canvas/StartPanel/StartButton"})
    ask({"cmd": "step", "frames": 2})
    for w in ask({"cmd": "level"}).get("waves", []):
        ask({"cmd": "call", "type": "WaveManager", "method": "active_wave", "args": [w["wave_no"]]})
        ask({"cmd": "step", "frames": 1})
    ask({"cmd": "input", "action": "fire", "down": True})
    ask({"cmd": "input", "action": "look", "x": 0.15, "y": 0.0})

def main():
    binary = sys.argv[1]
    level = int(sys.argv[2]) if len(sys.argv) > 2 and sys.argv[2].isdigit() else 1
    maps = "--maps" in sys.argv
    data = tempfile.mkdtemp(prefix="rssdata")
    def run(scene):
        wrap = os.environ.get("RSS_PROBE_WRAP", "").split()
        return subprocess.Popen(wrap + [binary, "--drive", "--scene", scene, "--data-dir", data, "--assets", "assets"],
                                stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    def asker(p):
        def ask(r):
            p.stdin.write(json.dumps(r) + "\n"); p.stdin.flush()
            return json.loads(p.stdout.readline())
        return ask
    def quit(p):
        p.stdin.write(json.dumps({"cmd": "quit"}) + "\n"); p.stdin.flush(); p.wait()

    if not os.environ.get("RSS_PROBE_WRAP"):
        p = run("Menu"); ask = asker(p)
        ask({"cmd": "step", "frames": 120}); show("Menu", p.pid, maps); quit(p)

    p = run("GamePlay"); ask = asker(p)
    ask({"cmd": "step", "frames": 120}); show("start panel", p.pid, maps)
    if "--run" in sys.argv:
        levels = int(sys.argv[sys.argv.index("--run") + 1])
        for n in range(1, levels + 1):
            restart(ask, n)
            fight(ask)
            ask({"cmd": "step", "frames": 300})
            ask({"cmd": "input", "action": "fire", "down": False})
            show(f"level {n}", p.pid, maps)
        print(f"peak over levels 1-{levels} in one process: {status(p.pid)['VmHWM']/1024:.1f} MB")
        quit(p)
        return
    restart(ask, level)
    show("restarted", p.pid, maps)
    fight(ask)
    reset_peak(p.pid)
    for frames in (180, 300, 600):
        ask({"cmd": "step", "frames": frames})
        show(f"fight L{level} +{frames}", p.pid, maps)
    if os.environ.get("RSS_PROBE_HOLD"):
        print("pid", p.pid, flush=True); import time; time.sleep(float(os.environ["RSS_PROBE_HOLD"]))
    quit(p)

main()
