#!/usr/bin/env python3
"""Takes the weapons' screenshots in a real window under a virtual X server:
docs/screens/weapon_shop_figures.png and weapon_shop_figures_locked.png (the
shop's cards with their damage, rate, magazine and reload), weapon_reload_hud.png
(level 1, the pistol held on the trigger until its magazine is empty: the
rounds box at 0 and the reload bar filling), weapon_in_hand_smg.png and
weapon_in_hand_sniper.png (the hero turned to show the gun he holds).

    python3 tools/weapon_screens.py build/release/app/ironstreet
"""
import os
import shutil
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from window_game import WindowGame  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
OUT = os.path.join(ROOT, "docs/screens")
SHOP = "Canvas/WeaponPanel"


def shot(g, name):
    path = os.path.join(OUT, name)
    g.ask(cmd="screenshot", file=path)
    print(path)


def shop(binary):
    with tempfile.TemporaryDirectory() as data:
        g = WindowGame(binary, "Menu", "1280x720", data)
        g.step(30)
        g.ask(cmd="click", path="Canvas/MainPanel/PlayButton")
        g.step(30)
        shot(g, "weapon_shop_figures.png")
        # Back from the first card: the dearest, locked, its figures shown all the same.
        g.ask(cmd="click", path=SHOP + "/PrevButton")
        g.step(10)
        shot(g, "weapon_shop_figures_locked.png")
        g.quit()


def level(binary, weapon, turn=None):
    """Level 1 started with weapon `weapon` (1 to 6) in the hero's hands."""
    data = tempfile.mkdtemp()
    g = WindowGame(binary, "GamePlay", "1280x720", data)
    g.ask(cmd="set", type="GameManager1", field="level_no", value=1)
    g.step(5)
    g.ask(cmd="click", path="Canvas/StartPanel/StartButton")
    g.step(30)
    g.ask(cmd="call", type="ThirdPersonShooter", path="Hero", method="set_weapon", args=[weapon - 1])
    if turn is not None:
        rot = g.ask(cmd="get", type="Transform", path="Hero", field="rotation")["value"]
        g.ask(cmd="set", type="Transform", path="Hero", field="rotation", value=[0, rot[1] + turn, 0])
    g.step(1)
    return g, data


def main():
    binary = sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build/release/app/ironstreet")
    shop(binary)

    g, data = level(binary, 1)
    g.ask(cmd="input", action="fire", down=True)
    for _ in range(600):
        g.step(1)
        if g.ask(cmd="view")["hud"]["reloading"]:
            break
    g.ask(cmd="input", action="fire", down=False)
    g.step(20)
    hud = g.ask(cmd="view")["hud"]
    print("magazine %s, reloading %s, progress %s" % (hud["magazine"], hud["reloading"], hud["reload_progress"]))
    shot(g, "weapon_reload_hud.png")
    g.quit()
    shutil.rmtree(data)

    for weapon, name in ((3, "smg"), (6, "sniper")):
        g, data = level(binary, weapon, turn=80)
        # The camera stays behind: the hero turned a quarter shows the gun from its side.
        shot(g, "weapon_in_hand_%s.png" % name)
        g.quit()
        shutil.rmtree(data)


if __name__ == "__main__":
    main()
