"""The game in a window under a virtual X server, driven a JSON line at a
time through its automation driver (docs/driver.md): what the screenshot
tools share."""
import json
import subprocess


class WindowGame:
    def __init__(self, binary, scene, size, data_dir, display=None, assets=None, options=()):
        server = ["xvfb-run", "-a"] + (["-n", str(display)] if display else []) + ["-s", "-screen 0 %sx24" % size]
        more = (["--assets", assets] if assets else []) + list(options)
        self.p = subprocess.Popen(server + [binary, "--drive", "--scene", scene, "--window-size", size, "--data-dir", data_dir] + more,
                                  stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)

    def request(self, req):
        """The driver's answer to one request as it comes, refused or not."""
        self.p.stdin.write(json.dumps(req) + "\n")
        self.p.stdin.flush()
        line = self.p.stdout.readline()
        if not line:
            raise SystemExit("the game ended at %s" % req)
        return json.loads(line)

    def ask(self, **req):
        a = self.request(req)
        if not a.get("ok"):
            raise SystemExit("%s -> %s" % (req, a))
        return a

    def step(self, n):
        a = self.ask(cmd="step", frames=n)
        if a.get("overlay_paused"):
            # An interstitial holds the game: closed as a player would.
            self.ask(cmd="ad", action="close")
        return a

    def quit(self):
        self.ask(cmd="quit")
        self.p.wait()
