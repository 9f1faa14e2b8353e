#!/usr/bin/env python3
"""Takes the menus' screenshots under a virtual X server (docs/screens/): the
main menu, its settings and the notice after sharing; the level grid (also at
800x480) and its second page; the second menu family, its settings and its
quit dialog; the weapon shop on weapon 1 (also at
2560x1440), a locked card, the card just bought, the not-enough-coins notice;
the garage on the vehicle owned, a locked one (also at 800x480), the last one
and its not-enough-cash dialog; the mission list and its loading bar on its
way up (the list also at 2560x1440). Each run starts on a fresh profile in a temporary folder.

    tools/menu_screens.py build/release/app/ironstreet [docs/screens]
"""
import os
import sys
import tempfile

from window_game import WindowGame


class Game(WindowGame):
    def __init__(self, binary, data_dir, size="1280x720"):
        super().__init__(binary, "Menu", size, data_dir)

    def click(self, path, frames=2):
        self.ask(cmd="click", path=path)
        self.step(frames)

    def shot(self, path):
        a = self.ask(cmd="screenshot", file=path)
        print(path, a.get("width"), a.get("height"))


def to_garage(g):
    g.step(30)
    g.click("Canvas/MainPanel/GarageButton", 5)
    g.click("Canvas/SecondFamily/MenuPanel/PlayButton", 30)


def to_grid(g):
    g.step(30)
    g.click("Canvas/MainPanel/PlayButton", 30)
    g.click("Canvas/WeaponPanel/Gun1/UnlockPanel/SelectButton", 30)


def main():
    binary = sys.argv[1]
    out = sys.argv[2] if len(sys.argv) > 2 else "docs/screens"
    with tempfile.TemporaryDirectory() as data:
        g = Game(binary, data)
        g.step(30)
        g.shot(os.path.join(out, "menu.png"))
        g.click("Canvas/MainPanel/ShareButton", 10)
        g.shot(os.path.join(out, "share_notice.png"))
        g.step(300)
        g.click("Canvas/MainPanel/SettingsButton", 40)
        g.shot(os.path.join(out, "menu_settings.png"))
        g.quit()

    with tempfile.TemporaryDirectory() as data:
        g = Game(binary, data)
        to_grid(g)
        g.shot(os.path.join(out, "level_grid.png"))
        g.click("Canvas/LevelPanel/NextPage", 30)
        g.shot(os.path.join(out, "level_grid_page2.png"))
        g.quit()

    with tempfile.TemporaryDirectory() as data:
        g = Game(binary, data, "800x480")
        to_grid(g)
        g.shot(os.path.join(out, "level_grid_800x480.png"))
        g.quit()

    with tempfile.TemporaryDirectory() as data:
        g = Game(binary, data)
        g.step(30)
        g.click("Canvas/MainPanel/GarageButton", 30)
        g.shot(os.path.join(out, "second_menu.png"))
        g.click("Canvas/SecondFamily/MenuPanel/SettingsButton", 40)
        g.shot(os.path.join(out, "second_settings.png"))
        g.quit()

    with tempfile.TemporaryDirectory() as data:
        g = Game(binary, data)
        g.step(30)
        g.click("Canvas/MainPanel/GarageButton", 30)
        g.click("Canvas/SecondFamily/MenuPanel/ExitButton", 30)
        g.shot(os.path.join(out, "quit_dialog.png"))
        g.quit()

    with tempfile.TemporaryDirectory() as data:
        g = Game(binary, data, "2560x1440")
        to_garage(g)
        g.click("Canvas/SecondFamily/GaragePanel/NextButton", 30)
        g.shot(os.path.join(out, "missions_2560x1440.png"))
        g.quit()

    shop = "Canvas/WeaponPanel"
    with tempfile.TemporaryDirectory() as data:
        g = Game(binary, data)
        g.step(30)
        g.click("Canvas/MainPanel/PlayButton", 30)
        g.shot(os.path.join(out, "weapon_shop.png"))
        g.click(shop + "/NextButton", 10)
        g.shot(os.path.join(out, "weapon_shop_locked.png"))
        g.click(shop + "/Gun2/LockedPanel/BuyButton", 40)
        g.shot(os.path.join(out, "not_enough_coins.png"))
        g.click("Canvas/NecPanel/BackButton", 100)
        g.click(shop + "/BackButton", 5)
        g.ask(cmd="pref_set", key="coins", int=1000)
        g.click("Canvas/MainPanel/PlayButton", 5)
        g.click(shop + "/NextButton", 5)
        g.click(shop + "/Gun2/LockedPanel/BuyButton", 30)
        g.shot(os.path.join(out, "weapon_shop_bought.png"))
        g.quit()

    with tempfile.TemporaryDirectory() as data:
        g = Game(binary, data, "2560x1440")
        g.step(30)
        g.click("Canvas/MainPanel/PlayButton", 30)
        g.shot(os.path.join(out, "weapon_shop_2560x1440.png"))
        g.quit()

    family = "Canvas/SecondFamily"
    garage = family + "/GaragePanel"
    with tempfile.TemporaryDirectory() as data:
        g = Game(binary, data, "800x480")
        to_garage(g)
        g.click(garage + "/RightArrow", 30)
        g.shot(os.path.join(out, "garage_800x480.png"))
        g.quit()

    with tempfile.TemporaryDirectory() as data:
        g = Game(binary, data)
        to_garage(g)
        g.shot(os.path.join(out, "garage.png"))
        g.click(garage + "/RightArrow", 30)
        g.shot(os.path.join(out, "garage_locked.png"))
        for _ in range(3):
            g.click(garage + "/RightArrow", 30)
        g.shot(os.path.join(out, "garage_4.png"))
        g.click(garage + "/BuyButton", 30)
        g.shot(os.path.join(out, "garage_cash_dialog.png"))
        g.click(garage + "/CashDialog/OkButton", 30)
        g.click(garage + "/LeftArrow", 30)
        g.quit()

    with tempfile.TemporaryDirectory() as data:
        g = Game(binary, data)
        to_garage(g)
        g.click(family + "/GaragePanel/NextButton", 30)
        g.shot(os.path.join(out, "missions.png"))
        # The bar climbs one step of the load a frame: the third frame after the pick shows it on its way.
        g.ask(cmd="click", path=family + "/MissionPanel/Mission0")
        g.ask(cmd="step", frames=3)
        print("bar", g.ask(cmd="fill", path=family + "/MissionPanel/LoadingUI/BarBack/Fill")["fill"])
        g.shot(os.path.join(out, "missions_loading.png"))
        g.quit()


if __name__ == "__main__":
    main()
