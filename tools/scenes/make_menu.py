#!/usr/bin/env python3
"""Writes assets/scenes/Menu.json: both menu families, the weapon shop, the
level grid, the garage with its vehicles built from primitives, the mission
list, the promotion tile and the share button.

The scene is data; this script only saves typing the 25 level buttons, six
weapon cards and five vehicles by hand. Run it from the repository root after
changing the layout: python3 tools/scenes/make_menu.py
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from city.scenejson import dump  # noqa: E402

ORANGE = [0.95, 0.62, 0.12, 1]
DARK = [0.1, 0.12, 0.16, 1]
PANEL = [0.16, 0.18, 0.24, 0.96]
INK = [0.08, 0.08, 0.1, 1]
WHITE = [1, 1, 1, 1]
GREY = [0.35, 0.37, 0.42, 1]
GREEN = [0.3, 0.72, 0.38, 1]
RED = [0.85, 0.3, 0.25, 1]


def rect(amin, amax=None, size=(0, 0), pos=(0, 0), pivot=None):
    f = {"anchor_min": list(amin), "anchor_max": list(amax or amin), "size_delta": list(size)}
    if pos != (0, 0):
        f["anchored_position"] = list(pos)
    if pivot:
        f["pivot"] = list(pivot)
    return {"type": "RectTransform", "fields": f}


def full():
    return rect((0, 0), (1, 1))


def image(color, sprite=None, **extra):
    f = {"color": color}
    if sprite:
        f["sprite"] = sprite
    f.update(extra)
    return {"type": "Image", "fields": f}


def text(t, size=32, color=WHITE, align=None):
    f = {"text": t, "font_size": size, "color": color}
    if align:
        f["alignment"] = align
    return {"type": "Text", "fields": f}


def obj(name, components=(), children=(), active=True, **extra):
    o = {"name": name}
    if not active:
        o["active"] = False
    o.update(extra)
    o["components"] = list(components)
    if children:
        o["children"] = list(children)
    return o


def call(target, typ, method, arg=None):
    b = {"target": {"ref": target}, "type": typ, "method": method}
    if arg is not None:
        b["arg"] = arg
    return b


def set_active(target, on):
    return {"target": {"ref": target}, "type": "GameObject", "method": "SetActive", "arg": on}


def button(name, label, anchor, size, bindings, color=ORANGE, font=34, label_color=INK, active=True, interactable=True, children=()):
    fields = {"on_click": bindings}
    if not interactable:
        fields["interactable"] = False
    return obj(name, [rect(anchor, size=size), image(color, "rounded"), {"type": "Button", "fields": fields}],
               [obj("Label", [full(), text(label, font, label_color)])] + list(children), active=active)


def label(name, t, anchor, size, font=32, color=WHITE, align=None):
    return obj(name, [rect(anchor, size=size), text(t, font, color, align)])


def closing_animator():
    # "back" plays a 1.4 s closing clip; the panel's code hides it afterwards.
    return {"type": "Animator", "fields": {
        "states": [{"name": "Idle"}, {"name": "Closing", "length": 1.4}],
        "transitions": [{"to": "Closing", "when": "back"}, {"from": "Closing", "to": "Idle", "when": "back", "value": False}]}}


MM = "mainManu"

# ---------------------------------------------------------------- first family: main panel

def main_panel():
    P = "Canvas/MainPanel"
    promo_icons = ["badge_0", "badge_3", "badge_6", "badge_9"]
    promo_names = ["Harbour Heist", "Rooftop Runner", "Night Courier", "Desert Convoy"]
    promo_links = ["https://play.example.com/store/apps/details?id=com.ironstreet.harbour",
                   "https://play.example.com/store/apps/details?id=com.ironstreet.rooftop",
                   "https://play.example.com/store/apps/details?id=com.ironstreet.courier",
                   "https://play.example.com/store/apps/details?id=com.ironstreet.convoy"]
    return obj("MainPanel", [full(), image(DARK)], [
        label("Title", "IRONSTREET", (0.5, 0.84), (900, 110), 84, [0.95, 0.75, 0.2, 1]),
        # Leaving the main panel takes the settings overlay down with it, at once (start_anim).
        button("PlayButton", "PLAY", (0.5, 0.58), (360, 100), [call(MM, "mainManu", "play_btn_pressed"), call(MM, "mainManu", "start_anim")], font=44),
        button("GarageButton", "GARAGE", (0.5, 0.42), (360, 84),
               [set_active("Canvas/SecondFamily", True), set_active(P, False), call(MM, "mainManu", "start_anim")], color=[0.35, 0.6, 0.9, 1]),
        button("SettingsButton", "SETTINGS", (0.5, 0.28), (360, 84), [call(MM, "mainManu", "setting_btn_pressed")], color=GREY, label_color=WHITE),
        button("MoreGamesButton", "MORE GAMES", (0.14, 0.2), (240, 76), [call(MM, "mainManu", "MoreGames")], color=GREY, font=28, label_color=WHITE),
        button("RateUsButton", "RATE US", (0.14, 0.32), (240, 76), [call(MM, "mainManu", "RateUs")], color=GREY, font=28, label_color=WHITE),
        button("PrivacyButton", "PRIVACY", (0.14, 0.44), (240, 76), [call(MM, "mainManu", "Privacy")], color=GREY, font=28, label_color=WHITE),
        button("ExitButton", "EXIT", (0.92, 0.9), (160, 72), [call(MM, "mainManu", "exit_btn_pressed")], color=RED, font=30, label_color=WHITE),
        button("ShareButton", "SHARE", (0.86, 0.2), (240, 76), [call(P + "/ShareButton", "ShareApp", "shareText")],
               color=GREEN, font=30, label_color=INK) | {},
        obj("Promotion", [rect((0.86, 0.5), size=(240, 240)), image(PANEL, "rounded"),
                          {"type": "Button", "fields": {"on_click": [call(P + "/Promotion", "GamePromtions", "links_btn_clicked")]}},
                          {"type": "GamePromtions", "fields": {
                              "icon_place": {"ref": P + "/Promotion/Icon"}, "name_txt": {"ref": P + "/Promotion/Name"},
                              "icons": promo_icons, "names": promo_names, "Links": promo_links}}],
            [obj("Icon", [rect((0.5, 0.6), size=(150, 150)), image(WHITE, promo_icons[0])]),
             obj("Name", [rect((0.5, 0.12), size=(236, 44)), text(promo_names[0], 24)])]),
    ])


def add_share(panel):
    for c in panel["children"]:
        if c["name"] == "ShareButton":
            c["components"].append({"type": "ShareApp", "fields": {}})
    return panel


def switch(name, t, anchor, n, method, active, size=(260, 72)):
    on = t.endswith("ON")
    return button(name, t, anchor, size, [call(MM, "mainManu", method, n)], color=GREEN if on else GREY,
                  font=30, label_color=INK if on else WHITE, active=active)


def setting_panel():
    P = "Canvas/SettingPanel"
    rows = [0.775, 0.665, 0.555, 0.445, 0.335]  # sound, music, look speed, invert y, aim assist
    return obj("SettingPanel", [full(), image([0, 0, 0, 0.6]), closing_animator()], [
        obj("Box", [rect((0.5, 0.55), size=(700, 630)), image(PANEL, "rounded")]),
        label("Title", "SETTINGS", (0.5, 0.9), (600, 70), 48),
        label("SoundLabel", "SOUND", (0.38, rows[0]), (260, 60), 30),
        label("MusicLabel", "MUSIC", (0.38, rows[1]), (260, 60), 30),
        label("LookLabel", "LOOK SPEED", (0.38, rows[2]), (260, 60), 30),
        label("InvertLabel", "INVERT Y", (0.38, rows[3]), (260, 60), 30),
        label("AssistLabel", "AIM ASSIST", (0.38, rows[4]), (260, 60), 30),
        # The looks: entry 0 shows while off (a press switches on), entry 1 while on.
        switch("SoundOff", "SOUND OFF", (0.6, rows[0]), 0, "sound_btn_pressed", False),
        switch("SoundOn", "SOUND ON", (0.6, rows[0]), 1, "sound_btn_pressed", False),
        switch("MusicOff", "MUSIC OFF", (0.6, rows[1]), 0, "music_btn_pressed", False),
        switch("MusicOn", "MUSIC ON", (0.6, rows[1]), 1, "music_btn_pressed", False),
        # Look speed: - and + step it by 0.1 between 0.2 and 3; the value shows between them.
        button("LookSlower", "-", (0.522, rows[2]), (72, 72), [call(MM, "mainManu", "look_sensitivity_pressed", -1)],
               color=GREY, font=40, label_color=WHITE),
        label("LookValue", "1.0", (0.6, rows[2]), (120, 60), 34),
        button("LookFaster", "+", (0.678, rows[2]), (72, 72), [call(MM, "mainManu", "look_sensitivity_pressed", 1)],
               color=GREY, font=40, label_color=WHITE),
        switch("InvertOff", "OFF", (0.6, rows[3]), 0, "invert_y_pressed", False),
        switch("InvertOn", "ON", (0.6, rows[3]), 1, "invert_y_pressed", False),
        switch("AssistOff", "OFF", (0.6, rows[4]), 0, "aim_assist_pressed", False),
        switch("AssistOn", "ON", (0.6, rows[4]), 1, "aim_assist_pressed", False),
        button("BackButton", "BACK", (0.5, 0.215), (260, 72), [call(MM, "mainManu", "back_setting_pressed")], font=32),
    ], active=False)


# ---------------------------------------------------------------- weapon shop

WEAPONS = [
    # name, price, body colour, (barrel length, body length, body height, grip)
    ("PISTOL", 0, [0.55, 0.57, 0.6, 1], (40, 90, 46, True)),
    ("REVOLVER", 150, [0.7, 0.62, 0.45, 1], (90, 80, 50, True)),
    ("SMG", 400, [0.3, 0.32, 0.36, 1], (70, 150, 54, True)),
    ("SHOTGUN", 900, [0.5, 0.33, 0.2, 1], (200, 170, 40, False)),
    ("RIFLE", 1600, [0.36, 0.42, 0.3, 1], (160, 200, 48, False)),
    ("SNIPER", 2500, [0.22, 0.24, 0.28, 1], (260, 190, 42, False)),
]


def weapon_look(color, dims):
    barrel, body, h, grip = dims
    total = barrel + body
    x0 = -total / 2
    parts = [obj("Body", [rect((0.5, 0.56), size=(body, h), pos=(x0 + body / 2, 0)), image(color)]),
             obj("Barrel", [rect((0.5, 0.56), size=(barrel, h * 0.4), pos=(x0 + body + barrel / 2, h * 0.15)), image([c * 0.7 for c in color[:3]] + [1])])]
    if grip:
        parts.append(obj("Grip", [rect((0.5, 0.56), size=(h * 0.6, h * 1.5), pos=(x0 + h * 0.5, -h)), image([c * 0.8 for c in color[:3]] + [1])]))
    else:
        parts.append(obj("Stock", [rect((0.5, 0.56), size=(90, h * 1.3), pos=(x0 - 45, -h * 0.2)), image([c * 0.8 for c in color[:3]] + [1])]))
        parts.append(obj("Scope" if total > 400 else "Sight", [rect((0.5, 0.56), size=(110 if total > 400 else 30, 26), pos=(x0 + body * 0.6, h * 0.75)), image([0.12, 0.12, 0.14, 1])]))
    return parts


def weapon_card(k):
    P = f"Canvas/WeaponPanel/Gun{k}"
    if k == 0:
        return obj("Gun0", [full()], [label("Name", "NO WEAPON", (0.5, 0.6), (600, 80), 48)], active=False)
    name, price, color, dims = WEAPONS[k - 1]
    return obj(f"Gun{k}", [full(), {"type": "gun", "fields": {
        "gun_no": k, "unlock_panel": {"ref": P + "/UnlockPanel"}, "locked_panel": {"ref": P + "/LockedPanel"}}}], [
        obj("Card", [rect((0.5, 0.55), size=(760, 420)), image(PANEL, "rounded")]),
        label("Name", f"{k}. {name}", (0.5, 0.77), (700, 70), 48, [0.95, 0.75, 0.2, 1]),
        obj("Look", [rect((0.5, 0.52), size=(600, 220))], weapon_look(color, dims)),
        obj("UnlockPanel", [full()], [
            label("Owned", "OWNED", (0.5, 0.33), (400, 50), 32, GREEN),
            button("SelectButton", "SELECT", (0.5, 0.205), (320, 84), [call("Canvas/WeaponPanel", "weaponSelection", "Next_btn_pressed")], font=40),
        ], active=False),
        obj("LockedPanel", [full()], [
            obj("LockShade", [rect((0.5, 0.52), size=(620, 230)), image([0, 0, 0, 0.45], "rounded")]),
            label("LockText", "LOCKED", (0.5, 0.52), (400, 60), 40, [1, 0.85, 0.6, 1]),
            label("CoinLabel", "PRICE", (0.36, 0.33), (200, 50), 32),
            label("Price", str(price), (0.56, 0.33), (240, 50), 40, [0.95, 0.75, 0.2, 1]),
            button("BuyButton", "BUY", (0.5, 0.205), (320, 84), [call("Canvas/WeaponPanel", "weaponSelection", "buy_gun", {"ref": P + "/LockedPanel/Price"})],
                   color=GREEN, font=40),
        ]),
    ], active=False)


def weapon_panel():
    P = "Canvas/WeaponPanel"
    return obj("WeaponPanel", [full(), image(DARK), {"type": "weaponSelection", "fields": {
        "guns": [{"ref": f"{P}/Gun{k}"} for k in range(7)],
        "coins_text": {"ref": P + "/Coins/Value"},
        "nec_panel": {"ref": "Canvas/NecPanel"},
        "level_selection_panel": {"ref": "Canvas/LevelPanel"}}}],
        [label("Title", "CHOOSE YOUR WEAPON", (0.45, 0.92), (700, 80), 46)]
        + [weapon_card(k) for k in range(7)] + [
        obj("Coins", [rect((0.88, 0.92), size=(260, 70)), image(PANEL, "rounded")], [
            label("Label", "COINS", (0.3, 0.5), (110, 50), 26, [0.95, 0.75, 0.2, 1]),
            obj("Value", [rect((0.68, 0.5), size=(150, 60)), text("0", 36), {"type": "show_value", "fields": {"em_value": "Coins"}}])]),
        # A rewarded video; once watched to its end, 100 coins (show_value.reward_complete on the balance above).
        obj("FreeCoinsButton", [rect((0.88, 0.8), size=(240, 72)), image(GREEN, "rounded"),
                                {"type": "Button", "fields": {"on_click": [call(P + "/FreeCoinsButton", "RewardedAd", "ShowRewardedAd")]}},
                                {"type": "RewardedAd", "fields": {"SequenceID": 0, "on_rewarded": [
                                    call(P + "/Coins/Value", "show_value", "reward_complete")]}}],
            [obj("Label", [full(), text("+100 COINS", 28, INK)])]),
        button("PrevButton", "<", (0.1, 0.55), (110, 140), [call(P, "weaponSelection", "pre_click")], font=64),
        button("NextButton", ">", (0.9, 0.55), (110, 140), [call(P, "weaponSelection", "next_click")], font=64),
        button("BackButton", "BACK", (0.1, 0.9), (180, 76), [call(MM, "mainManu", "back_weapon_selection")], color=GREY, font=30, label_color=WHITE),
    ], active=False)


def nec_panel():
    return obj("NecPanel", [full(), image([0, 0, 0, 0.75]), {"type": "nec_selection", "fields": {}}, closing_animator()], [
        obj("Box", [rect((0.5, 0.5), size=(640, 360)), image(PANEL, "rounded")]),
        label("Title", "NOT ENOUGH COINS", (0.5, 0.62), (600, 80), 46, [1, 0.8, 0.5, 1]),
        label("Hint", "Win levels to earn more coins.", (0.5, 0.5), (600, 60), 30),
        button("BackButton", "BACK", (0.5, 0.36), (260, 84), [call("Canvas/NecPanel", "nec_selection", "back_style_pressed")]),
    ], active=False)


# ---------------------------------------------------------------- level grid

LEVELS, PER_PAGE = 25, 5


def level_button(j):
    return obj(f"Level{j}", [rect((0.1 + 0.2 * ((j - 1) % PER_PAGE), 0.5), size=(170, 170)), image(ORANGE, "rounded"),
                             {"type": "Button", "fields": {"on_click": [call(MM, "mainManu", "level_btn_pressed", j),
                                                                        call(MM, "mainManu", "hide_banner")]}}], [
        obj("Number", [full(), text(str(j), 72, INK)]),
        obj("Lock", [rect((0, 0), (1, 1)), image([0.08, 0.09, 0.12, 1], "rounded")],
            [obj("Text", [full(), text("LOCKED", 28, [0.85, 0.85, 0.9, 1])])]),
    ])


def level_panel():
    P = "Canvas/LevelPanel"
    pages = [obj("Page0", [rect((0.5, 0.5), size=(960, 260))], active=False)]
    for k in range(1, LEVELS // PER_PAGE + 1):
        first = (k - 1) * PER_PAGE + 1
        pages.append(obj(f"Page{k}", [rect((0.5, 0.5), size=(960, 260)),
                                      {"type": "Animator", "fields": {"states": [{"name": "Shown"}]}}],
                         [label("PageLabel", f"PAGE {k} / {LEVELS // PER_PAGE}", (0.5, -0.12), (400, 50), 30)]
                         + [level_button(j) for j in range(first, first + PER_PAGE)], active=False))
    locks = [None] + [{"ref": f"{P}/Page{(j - 1) // PER_PAGE + 1}/Level{j}/Lock"} for j in range(1, LEVELS + 1)]
    return obj("LevelPanel", [full(), image(DARK),
                              {"type": "level_selection", "fields": {"locked_level": locks}},
                              {"type": "level_next_controller", "fields": {
                                  "Panels": [{"ref": f"{P}/Page{k}"} for k in range(0, LEVELS // PER_PAGE + 1)],
                                  "level_in_panel": PER_PAGE}}],
               [label("Title", "CHOOSE A LEVEL", (0.5, 0.88), (900, 80), 56)] + pages + [
                   button("PrevPage", "<", (0.05, 0.5), (90, 140), [call(P, "level_next_controller", "pre_btn")], font=64),
                   button("NextPage", ">", (0.95, 0.5), (90, 140), [call(P, "level_next_controller", "next_btn")], font=64),
                   button("BackButton", "BACK", (0.1, 0.1), (200, 80), [call(MM, "mainManu", "back_level_selection")], color=GREY, font=30, label_color=WHITE),
                   # Leaving for a level: the menu's banner goes with the menu.
                   button("PlayButton", "PLAY", (0.9, 0.1), (200, 80), [call(MM, "mainManu", "play_next_btn_pressed"),
                                                                         call(MM, "mainManu", "hide_banner")], color=GREEN, font=34),
               ], active=False)


# ---------------------------------------------------------------- second family

SF = "Canvas/SecondFamily"


def bar(name, anchor, fill_ref_name, dec, inc):
    P = f"{SF}/MenuPanel/SettingsPanel/{name}"
    return obj(name, [rect(anchor, size=(620, 80))], [
        label("Label", name.replace("Bar", "").upper(), (0.12, 0.5), (150, 60), 30),
        button("Dec", "-", (0.32, 0.5), (80, 76), [call(SF + "/MenuPanel", "Main_Menu", dec)], font=50),
        obj("Back", [rect((0.64, 0.5), size=(260, 36)), image([0.25, 0.27, 0.32, 1])],
            [obj("Fill", [rect((0, 0), (1, 1), size=(-6, -6)), image(ORANGE, fill_method="Horizontal", fill_amount=1)])]),
        button("Inc", "+", (0.96, 0.5), (80, 76), [call(SF + "/MenuPanel", "Main_Menu", inc)], font=50),
    ])


def second_menu_panel():
    P = SF + "/MenuPanel"
    M = lambda m: [call(P, "Main_Menu", m)]
    return obj("MenuPanel", [full(), image([0.12, 0.14, 0.2, 1]), {"type": "Main_Menu", "fields": {
        "SelectionPanel": {"ref": SF + "/GaragePanel"}, "quitPanel": {"ref": P + "/QuitPanel"},
        "settingsPanel": {"ref": P + "/SettingsPanel"}, "TotalEarning": {"ref": P + "/Balance/Value"},
        "soundB": {"ref": P + "/SettingsPanel/SoundBar/Back/Fill"}, "musicB": {"ref": P + "/SettingsPanel/MusicBar/Back/Fill"},
        "MissionSelectionPanel": {"ref": SF + "/MissionPanel"}}}], [
        label("Title", "GARAGE & MISSIONS", (0.5, 0.84), (1000, 100), 68, [0.55, 0.8, 1, 1]),
        obj("Balance", [rect((0.86, 0.92), size=(300, 70)), image(PANEL, "rounded")], [
            label("Label", "CASH", (0.25, 0.5), (120, 50), 26, [0.55, 0.8, 1, 1]),
            label("Value", "0", (0.66, 0.5), (180, 60), 36)]),
        button("PlayButton", "PLAY", (0.5, 0.56), (360, 100), M("Play"), font=44),
        button("SettingsButton", "SETTINGS", (0.5, 0.41), (360, 84), M("Settings"), color=GREY, label_color=WHITE),
        button("ExitButton", "EXIT", (0.5, 0.27), (360, 84), M("Exit"), color=RED, label_color=WHITE),
        button("MoreButton", "MORE GAMES", (0.14, 0.2), (240, 76), M("More"), color=GREY, font=28, label_color=WHITE),
        button("RateButton", "RATE US", (0.14, 0.32), (240, 76), M("RateUs"), color=GREY, font=28, label_color=WHITE),
        button("PrivacyButton", "PRIVACY", (0.14, 0.44), (240, 76), M("Privacy"), color=GREY, font=28, label_color=WHITE),
        button("MainMenuButton", "MAIN MENU", (0.1, 0.92), (220, 72),
               [set_active("Canvas/MainPanel", True), set_active(SF, False)], color=GREY, font=28, label_color=WHITE),
        obj("SettingsPanel", [full(), image([0, 0, 0, 0.6])], [
            obj("Box", [rect((0.5, 0.5), size=(760, 440)), image(PANEL, "rounded")]),
            label("Title", "SETTINGS", (0.5, 0.74), (600, 80), 52),
            bar("SoundBar", (0.5, 0.58), "Sound", "DecSound", "IncSound"),
            bar("MusicBar", (0.5, 0.44), "Music", "DecMusic", "IncMusic"),
            button("BackButton", "BACK", (0.5, 0.29), (260, 80), M("BackFromSettings")),
        ], active=False),
        obj("QuitPanel", [full(), image([0, 0, 0, 0.7]), closing_animator(), {"type": "HideMe"}], [
            obj("Box", [rect((0.5, 0.5), size=(620, 320)), image(PANEL, "rounded")]),
            label("Question", "QUIT THE GAME?", (0.5, 0.6), (560, 80), 48),
            # The box's corner: the dialog closes with its closing clip, as NO closes it at once.
            obj("CloseButton", [rect((0.5, 0.5), size=(72, 72), pos=(266, 116)), image(GREY, "rounded"),
                                {"type": "Button", "fields": {"on_click": [call(P + "/QuitPanel", "HideMe", "back_pressed")]}}],
                [obj("Label", [full(), text("X", 36, WHITE)])]),
            button("YesButton", "YES", (0.4, 0.42), (200, 84), M("Quit_Yes"), color=RED, label_color=WHITE),
            button("NoButton", "NO", (0.6, 0.42), (200, 84), M("Quit_No"), color=GREEN),
        ], active=False),
    ], active=False)


VEHICLES = [
    # name, body colour, (length, width, height), top speed, power
    ("STREET RUNNER", [0.85, 0.2, 0.18, 1], (4.2, 1.8, 0.9), 0.55, 0.4),
    ("CITY CRUISER", [0.2, 0.45, 0.85, 1], (4.6, 1.9, 1.0), 0.65, 0.55),
    ("DESERT TRUCK", [0.85, 0.65, 0.25, 1], (5.0, 2.1, 1.4), 0.6, 0.85),
    ("NIGHT COUPE", [0.15, 0.15, 0.18, 1], (4.4, 1.85, 0.8), 0.85, 0.7),
    ("THUNDER GT", [0.95, 0.8, 0.1, 1], (4.5, 1.95, 0.75), 1.0, 0.95),
]


def mesh(name, prim, pos, scale, color, rot=None):
    t = {"position": pos, "scale": scale}
    if rot:
        t["rotation"] = rot
    return {"name": name, "transform": t, "components": [
        {"type": "MeshRenderer", "fields": {"mesh": prim, "materials": [{"color": color}]}}]}


def vehicle(i):
    name, color, (l, w, h), _, _ = VEHICLES[i]
    dark = [c * 0.55 for c in color[:3]] + [1]
    glass = [0.35, 0.5, 0.62, 1]
    tyre = [0.08, 0.08, 0.09, 1]
    parts = [
        mesh("Platform", "Cylinder", [0, -0.62, 0], [6.5, 0.1, 6.5], [0.3, 0.32, 0.36, 1]),
        mesh("Body", "Box", [0, 0, 0], [w, h * 0.55, l], color),
        mesh("Cabin", "Box", [0, h * 0.5, -l * 0.05], [w * 0.86, h * 0.5, l * 0.48], dark),
        mesh("Windscreen", "Box", [0, h * 0.5, l * 0.2], [w * 0.8, h * 0.4, 0.08], glass),
    ]
    for k, (sx, sz) in enumerate([(-1, 1), (1, 1), (-1, -1), (1, -1)]):
        parts.append(mesh(f"Wheel{k}", "Cylinder", [sx * w * 0.5, -0.3, sz * l * 0.32], [0.72, 0.3, 0.72], tyre, [0, 0, 90]))
    for k, sx in enumerate([-1, 1]):
        parts.append(mesh(f"Light{k}", "Box", [sx * w * 0.32, 0.05, l * 0.5], [0.4, 0.14, 0.05], [1, 0.95, 0.7, 1]))
    # Seen from the front-left, a three-quarter view.
    return {"name": f"Vehicle{i}", "active": False,
            "transform": {"position": [0.6, 0.0, -2.5], "rotation": [0, 65, 0]},
            "children": parts}


def spec_panel(i):
    name, _, _, speed, power = VEHICLES[i]

    def meter(nm, v, y):
        return obj(nm, [rect((0.5, y), size=(300, 50))], [
            label("Label", nm.upper(), (0.18, 0.5), (110, 40), 24),
            obj("Back", [rect((0.68, 0.5), size=(180, 20)), image([0.25, 0.27, 0.32, 1])],
                [obj("Fill", [full(), image(ORANGE, fill_method="Horizontal", fill_amount=v)])])])
    return obj(f"Spec{i}", [rect((0.23, 0.6), size=(300, 240)), image(PANEL, "rounded")], [
        label("Name", name, (0.5, 0.82), (300, 50), 28, [0.55, 0.8, 1, 1]),
        meter("Speed", speed, 0.52),
        meter("Power", power, 0.28),
    ], active=False)


def garage_panel():
    P = SF + "/GaragePanel"
    G = lambda m, a=None: [call(P, "Garrage", m, a)]
    return obj("GaragePanel", [full(), {"type": "Garrage", "fields": {
        "MissionSelectionPanel": {"ref": SF + "/MissionPanel"}, "MainMenuPanel": {"ref": SF + "/MenuPanel"},
        "characters": [{"ref": f"GarageVehicles/Vehicle{i}"} for i in range(5)],
        "specs": [{"ref": f"{P}/Spec{i}"} for i in range(5)],
        "prices": [0, 12000, 18000, 22500, 30000],
        "nextBtn": {"ref": P + "/NextButton"}, "buyBtn": {"ref": P + "/BuyButton"}, "lockPic": {"ref": P + "/Lock"},
        "price": {"ref": P + "/PriceBox/Price"}, "TotalEarning": {"ref": P + "/Balance/Value"},
        "cashDialog": {"ref": P + "/CashDialog"}}},
        # Slides in once; then the tween comes off, so it never moves the panel again.
        {"type": "RectTween", "fields": {"from": [0, -80], "to": [0, 0], "duration": 0.4,
                                         "on_complete": [call(P, "Garrage", "OnDisableTween")]}}],
        [obj("TopBar", [rect((0, 1), (1, 1), size=(0, 130), pivot=(0.5, 1)), image([0.08, 0.09, 0.12, 0.85])]),
         label("Title", "GARAGE", (0.5, 0.93), (600, 80), 56, [0.55, 0.8, 1, 1]),
         obj("Balance", [rect((0.86, 0.93), size=(300, 70)), image(PANEL, "rounded")], [
             label("Label", "CASH", (0.25, 0.5), (120, 50), 26, [0.55, 0.8, 1, 1]),
             label("Value", "0", (0.66, 0.5), (180, 60), 36)]),
         obj("BottomBar", [rect((0, 0), (1, 0), size=(0, 150), pivot=(0.5, 0)), image([0.08, 0.09, 0.12, 0.85])]),
         obj("PriceBox", [rect((0.5, 0.2), size=(340, 64)), image(PANEL, "rounded")],
             [obj("Price", [full(), text("Owned", 38, [0.95, 0.75, 0.2, 1])])]),
         obj("Lock", [rect((0.5, 0.33), size=(220, 60)), image([0, 0, 0, 0.6], "rounded")],
             [obj("Text", [full(), text("LOCKED", 34, [1, 0.85, 0.6, 1])])], active=False),
         button("LeftArrow", "<", (0.06, 0.45), (100, 140), G("LeftArrow"), font=64),
         button("RightArrow", ">", (0.94, 0.45), (100, 140), G("RightArrow"), font=64),
         # Bottom right: the menu's banner takes the bottom of the screen's middle.
         button("BuyButton", "BUY", (0.88, 0.08), (240, 84), G("Buy"), color=GREEN, font=40, active=False),
         button("NextButton", "NEXT", (0.88, 0.08), (240, 84), G("Next"), font=40),
         button("BackButton", "BACK", (0.1, 0.93), (180, 72), G("Back"), color=GREY, font=30, label_color=WHITE)]
        # One button per vehicle under the top bar: straight to that vehicle.
        + [button(f"Pick{i}", str(i + 1), (0.6 + 0.075 * i, 0.76), (72, 72), G("Select_Sniper", i), color=PANEL, font=34, label_color=WHITE)
           for i in range(5)]
        + [spec_panel(i) for i in range(5)] + [
         obj("CashDialog", [full(), image([0, 0, 0, 0.75])], [
             obj("Box", [rect((0.5, 0.5), size=(640, 340)), image(PANEL, "rounded")]),
             label("Title", "NOT ENOUGH CASH", (0.5, 0.6), (600, 80), 46, [1, 0.8, 0.5, 1]),
             button("OkButton", "OK", (0.5, 0.4), (240, 84), G("Ok"))], active=False)],
        active=False)


MISSIONS = 14


def mission_panel():
    P = SF + "/MissionPanel"
    buttons = []
    for i in range(MISSIONS):
        col, row = i % 7, i // 7
        # The number sits on the button itself, so the lock (its first child) covers it.
        buttons.append(obj(f"Mission{i}", [rect((0.11 + 0.13 * col, 0.62 - 0.26 * row), size=(150, 150)), image([0.35, 0.6, 0.9, 1], "rounded"),
                                            text(str(i + 1), 56, INK),
                                            {"type": "Button", "fields": {"interactable": False,
                                                                          "on_click": [call(P, "MissionSelection", "LevelSelected", i)]}}], [
            obj("Lock", [full(), image([0.08, 0.09, 0.12, 1], "rounded")], [obj("Text", [full(), text("LOCKED", 24, [0.85, 0.85, 0.9, 1])])]),
        ]))
    return obj("MissionPanel", [full(), image([0.12, 0.14, 0.2, 1]), {"type": "MissionSelection", "fields": {
        "SelectionPanel": {"ref": SF + "/GaragePanel"}, "loadingUI": {"ref": P + "/LoadingUI"},
        "loadingBar": {"ref": P + "/LoadingUI/BarBack/Fill"}, "TotalEarning": {"ref": P + "/Balance/Value"},
        "Buttons": [{"ref": f"{P}/Mission{i}"} for i in range(MISSIONS)]}}],
        [label("Title", "MISSIONS", (0.5, 0.9), (600, 80), 56, [0.55, 0.8, 1, 1]),
         obj("Balance", [rect((0.86, 0.9), size=(300, 70)), image(PANEL, "rounded")], [
             label("Label", "CASH", (0.25, 0.5), (120, 50), 26, [0.55, 0.8, 1, 1]),
             label("Value", "0", (0.66, 0.5), (180, 60), 36)]),
         button("BackButton", "BACK", (0.1, 0.9), (180, 72), [call(P, "MissionSelection", "Back")], color=GREY, font=30, label_color=WHITE)]
        + buttons + [
         obj("LoadingUI", [full(), image([0.05, 0.06, 0.08, 1])], [
             label("Text", "LOADING", (0.5, 0.55), (600, 80), 52),
             obj("BarBack", [rect((0.5, 0.4), size=(820, 36)), image([0.2, 0.22, 0.28, 1])],
                 [obj("Fill", [rect((0, 0), (1, 1), size=(-8, -8)), image(ORANGE, fill_method="Horizontal", fill_amount=0)])])],
             active=False)],
        active=False)


def second_family():
    return obj("SecondFamily", [full(), {"type": "EnableRespectivePanel", "fields": {
        "MenuPanel": {"ref": SF + "/MenuPanel"}, "GunSelectionPanel": {"ref": SF + "/GaragePanel"},
        "MissionSelectionPanel": {"ref": SF + "/MissionPanel"}}}],
        [second_menu_panel(), garage_panel(), mission_panel()], active=False)


def scene():
    menu = {"type": "mainManu", "fields": {
        "main_panel": {"ref": "Canvas/MainPanel"}, "setting_panel": {"ref": "Canvas/SettingPanel"},
        "weapon_panel": {"ref": "Canvas/WeaponPanel"}, "level_panel": {"ref": "Canvas/LevelPanel"},
        "loading_panel": {"ref": "Canvas/LoadingPanel"},
        "sound_things": [{"ref": "Canvas/SettingPanel/SoundOff"}, {"ref": "Canvas/SettingPanel/SoundOn"}],
        "music_thing": [{"ref": "Canvas/SettingPanel/MusicOff"}, {"ref": "Canvas/SettingPanel/MusicOn"}],
        "look_sensitivity_text": {"ref": "Canvas/SettingPanel/LookValue"},
        "invert_y_things": [{"ref": "Canvas/SettingPanel/InvertOff"}, {"ref": "Canvas/SettingPanel/InvertOn"}],
        "aim_assist_things": [{"ref": "Canvas/SettingPanel/AssistOff"}, {"ref": "Canvas/SettingPanel/AssistOn"}]}}
    return {"objects": [
        {"name": "Main Camera", "tag": "MainCamera", "transform": {"position": [0, 1.6, -10], "rotation": [8, 0, 0]},
         "components": [{"type": "AudioSource", "fields": {"clip": "click"}}, {"type": "ClickReceiver", "fields": {}}]},
        {"name": "mainManu", "components": [menu]},
        {"name": "GarageVehicles", "children": [vehicle(i) for i in range(5)]},
        {"name": "Canvas", "layer": "UI", "components": [
            {"type": "Canvas", "fields": {"render_mode": "ScreenSpaceOverlay", "reference_resolution": [1280, 720]}}, full()],
         "children": [add_share(main_panel()), setting_panel(), weapon_panel(), nec_panel(), level_panel(), second_family(),
                      {"template": "LoadingPanel", "name": "LoadingPanel", "overrides": {"Loading": {"scen_index": 2}}}]},
        {"name": "AudioSource", "components": [{"type": "AudioSource", "fields": {"clip": "music", "loop": True}}]},
        {"name": "ClickSound", "components": [{"type": "AudioSource", "fields": {"clip": "click"}}]},
    ]}


if __name__ == "__main__":
    out = sys.argv[1] if len(sys.argv) > 1 else "assets/scenes/Menu.json"
    with open(out, "w") as f:
        f.write(dump(scene()) + "\n")
