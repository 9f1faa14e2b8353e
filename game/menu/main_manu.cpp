#include "game/menu/main_manu.h"

#include "ads/ads.h"
#include "engine/ui.h"
#include "game/state/profile.h"

void mainManu::on_enable() { Instance = handle().as<mainManu>(); }

void mainManu::start() {
    setProfiledefaults();
    engine().set_time_scale(1.0f);
    if (GameManager1::is_weapon_selection) {
        GameManager1::is_weapon_selection = false;
        engine().set_active(level_panel, true);
        engine().set_active(main_panel, false);
    } else {
        engine().set_active(level_panel, false);
        engine().set_active(main_panel, true);
    }
    sound_btn_pressed(GameManager1::sound_value <= 0.0f ? 1 : 0);
    music_btn_pressed(GameManager1::music_value <= 0.0f ? 1 : 0);
    show_banner();
}

// First-run values of the keys this controller owns; each test is a presence test.
void mainManu::setProfiledefaults() {
    auto& prefs = engine().prefs();
    if (!prefs.has_key("coins")) prefs.set_int("coins", 10);
    if (!prefs.has_key("controls")) prefs.set_int("controls", 1);
    if (!prefs.has_key("airstrike")) prefs.set_int("airstrike", 20);
    if (!prefs.has_key("tut")) prefs.set_int("tut", 0);
    if (!prefs.has_key("gun_no")) {
        prefs.set_int("gun_no", 1);
        GameManger::gun_no = 1;
    }
    if (!prefs.has_key("unlock_level")) {
        prefs.set_int("unlock_level", 1);
        GameManager1::level_no = 1;
    }
    if (prefs.has_key("Sound")) {
        GameManager1::sound_value = prefs.get_float("Sound");
    } else {
        GameManager1::sound_value = 1.0f;
        prefs.set_float("Sound", 1.0f);
    }
    if (prefs.has_key("Music")) {
        GameManager1::music_value = prefs.get_float("Music");
    } else {
        GameManager1::music_value = 1.0f;
        prefs.set_float("Music", 1.0f);
    }
}

// Both switches work alike: n != 0 switches off (look 0 shown, 0.0 stored),
// n == 0 switches on (look 1 shown, 1.0 stored).
static void press_switch(engine::Engine& e, const std::vector<engine::ObjectHandle>& looks, float& value, const char* key, int n) {
    for (auto h : looks) e.set_active(h, false);
    const std::size_t look = n != 0 ? 0 : 1;
    if (look < looks.size()) e.set_active(looks[look], true);
    value = n != 0 ? 0.0f : 1.0f;
    e.prefs().set_float(key, value);
}

void mainManu::sound_btn_pressed(int n) { press_switch(engine(), sound_things, GameManager1::sound_value, "Sound", n); }

void mainManu::music_btn_pressed(int n) { press_switch(engine(), music_thing, GameManager1::music_value, "Music", n); }

void mainManu::level_btn_pressed(int no) {
    GameManager1::level_no = no;
    engine().set_active(loading_panel, true);
    click();
}

// Ad calls: screen index 0 is the menu; skipped when there is no ad service.
void mainManu::show_banner() {
    if (auto* ads = OrbwickAdsMediation::Instance()) ads->ShowBanner(0);
}

void mainManu::hide_banner() {
    if (auto* ads = OrbwickAdsMediation::Instance()) ads->HideBanner();
}

void mainManu::show_intersitial() {
    if (auto* ads = OrbwickAdsMediation::Instance()) ads->ShowInterstitialAd(0);
}

void mainManu::click() {
    auto cams = engine().find_with_tag("MainCamera");
    if (!cams.empty()) engine().send_message(cams.front(), "Click", {}, false);
}

void Main_Menu::on_enable() {
    if (auto* canvas_obj = engine().get(engine().find_by_name("Canvas")))
        if (auto* canvas = canvas_obj->get_component<engine::Canvas>())
            canvas->render_mode = engine::Canvas::RenderMode::ScreenSpaceOverlay;
    EnableRespectivePanel::menuPanelNum = 1;
}

void Main_Menu::start() {
    if (engine().prefs().get_int("FirstTime") != 1) FirstTime();
}

// Unconditional first-run writes, in this order.
void Main_Menu::FirstTime() {
    auto& prefs = engine().prefs();
    prefs.set_int("FirstTime", 1);
    prefs.set_int("UnlockedLevels", 0);
    prefs.set_float("Volume", 1.0f);
    prefs.set_float("Music", 1.0f);
    prefs.set_float("Sensitivity", 0.5f);
    prefs.set_int("jetPrice_01", 12000);
    prefs.set_int("jetPrice_02", 18000);
    prefs.set_int("jetPrice_03", 22500);
    prefs.set_int("jetPrice_04", 30000);
}

void EnableRespectivePanel::awake() { engine().set_time_scale(1.0f); }

void EnableRespectivePanel::on_enable() {
    engine().set_active(MenuPanel, menuPanelNum != 2 && menuPanelNum != 3);
    engine().set_active(GunSelectionPanel, menuPanelNum == 2);
    engine().set_active(MissionSelectionPanel, menuPanelNum == 3);
}
