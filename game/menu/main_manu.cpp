/*
 * Drives the main menus: panel switching, sound and look settings, outside links and the way into
 * a level. mainManu and Main_Menu are two separate menu controllers that share the preferences,
 * including the "Music" key. mainManu treats sound and music as on/off switches, while Main_Menu
 * uses bars whose fill is copied to the volumes and the store each frame. In both, start makes
 * sure the first-run values exist before it shows anything read from them. EnableRespectivePanel
 * picks the visible panel from menuPanelNum, which the other screens set as they open.
 */
#include "game/menu/main_manu.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "ads/ads.h"
#include "engine/animator.h"
#include "engine/ui.h"
#include "game/menu/menu_flow.h"
#include "game/state/profile.h"
#include "game/state/settings.h"

using engine::Canvas;

// ---------------------------------------------------------------- mainManu

void mainManu::on_enable() { Instance() = handle().as<mainManu>(); }

void mainManu::start() {
    // Comes first because the switches below read the sound and music values it loads.
    setProfiledefaults();
    engine().set_time_scale(1.0f);
    if (GameManager1::is_weapon_selection()) {
        // The flag works once: it opens the level panel directly, then is cleared so the next
        // start shows the main panel.
        GameManager1::is_weapon_selection() = false;
        engine().set_active(level_panel, true);
        engine().set_active(main_panel, false);
    } else {
        engine().set_active(level_panel, false);
        engine().set_active(main_panel, true);
    }
    // Replays the stored state as a press, to show the right look. The press also stores its
    // value, so anything above zero comes out as 1.0.
    sound_btn_pressed(GameManager1::sound_value() <= 0.0f ? 1 : 0);
    music_btn_pressed(GameManager1::music_value() <= 0.0f ? 1 : 0);
    show_look_settings(LookPrefs::read(engine().prefs()));
    show_banner();
}

// First-run values of the keys this controller owns; each test is a presence test.
void mainManu::setProfiledefaults() { write_profile_defaults(engine().prefs()); }

void mainManu::write_profile_defaults(engine::PrefsStore& prefs) {
    if (!prefs.has_key("coins")) prefs.set_int("coins", 10);
    if (!prefs.has_key("controls")) prefs.set_int("controls", 1);
    if (!prefs.has_key("airstrike")) prefs.set_int("airstrike", 20);
    if (!prefs.has_key("tut")) prefs.set_int("tut", 0);
    if (!prefs.has_key("gun_no")) {
        prefs.set_int("gun_no", 1);
        // The live value is set only along with a missing key; when the key exists, this function
        // leaves gun_no alone. The level number below works the same way.
        GameManger::gun_no() = 1;
    }
    if (!prefs.has_key("unlock_level")) {
        prefs.set_int("unlock_level", 1);
        GameManager1::level_no() = 1;
    }
    LookPrefs::write_defaults(prefs);
    // Unlike the keys above, sound and music load their live values on every call, whether the key
    // existed or not.
    if (prefs.has_key("Sound")) {
        GameManager1::sound_value() = prefs.get_float("Sound");
    } else {
        GameManager1::sound_value() = 1.0f;
        prefs.set_float("Sound", 1.0f);
    }
    if (prefs.has_key("Music")) {
        GameManager1::music_value() = prefs.get_float("Music");
    } else {
        GameManager1::music_value() = 1.0f;
        prefs.set_float("Music", 1.0f);
    }
}

// Shows a switch's look: entry 0 while off, entry 1 while on.
static void show_switch(engine::Engine& e, const std::vector<engine::ObjectHandle>& looks, bool on) {
    // Hides every look first, so a list with a missing entry ends up showing nothing rather than
    // the old state.
    for (auto h : looks) e.set_active(h, false);
    const std::size_t look = on ? 1 : 0;
    if (look < looks.size()) e.set_active(looks[look], true);
}

// The switches work alike: n != 0 switches off (look 0 shown, 0.0 stored),
// n == 0 switches on (look 1 shown, 1.0 stored).
static void press_switch(engine::Engine& e, const std::vector<engine::ObjectHandle>& looks, float& value, const char* key, int n) {
    show_switch(e, looks, n == 0);
    value = n != 0 ? 0.0f : 1.0f;
    e.prefs().set_float(key, value);
}

void mainManu::show_look_settings(const LookPrefs& p) {
    if (auto* t = engine().get(look_sensitivity_text)) t->text = fmt::format("{:.1f}", p.sensitivity);
    show_switch(engine(), invert_y_things, p.invert_y);
    show_switch(engine(), aim_assist_things, p.aim_assist);
}

// A change of a look setting: stored, shown, and applied to the input at once.
void mainManu::change_look_settings(const LookPrefs& p) {
    // Stored before it is applied, because apply_look_settings is given just the engine and not p.
    p.write(engine().prefs());
    show_look_settings(p);
    apply_look_settings(engine());
    menu::send_click(engine());
}

void mainManu::look_sensitivity_pressed(int n) {
    LookPrefs p = LookPrefs::read(engine().prefs());
    // Whole steps from the range's bottom, so repeated presses land on the shown tenths.
    const float steps = std::round((p.sensitivity - LookPrefs::min_sensitivity) / LookPrefs::sensitivity_step) + (n > 0 ? 1 : n < 0 ? -1 : 0);
    // At the ends of the range a further press leaves the value at the limit.
    p.sensitivity = std::clamp(LookPrefs::min_sensitivity + steps * LookPrefs::sensitivity_step, LookPrefs::min_sensitivity,
                               LookPrefs::max_sensitivity);
    change_look_settings(p);
}

void mainManu::invert_y_pressed(int n) {
    // Reads the whole set first, so the other look settings are written back as they were.
    LookPrefs p = LookPrefs::read(engine().prefs());
    // Follows the switches' convention: 0 turns it on, any other number off.
    p.invert_y = n == 0;
    change_look_settings(p);
}

void mainManu::aim_assist_pressed(int n) {
    LookPrefs p = LookPrefs::read(engine().prefs());
    p.aim_assist = n == 0;
    change_look_settings(p);
}

void mainManu::sound_btn_pressed(int n) { press_switch(engine(), sound_things, GameManager1::sound_value(), "Sound", n); }

void mainManu::music_btn_pressed(int n) { press_switch(engine(), music_thing, GameManager1::music_value(), "Music", n); }

void mainManu::play_btn_pressed() {
    show_intersitial();
    engine().set_active(main_panel, false);
    engine().set_active(weapon_panel, true);
    menu::send_click(engine());
}

void mainManu::weapon_play_btn_pressed() {
    engine().set_active(level_panel, true);
    engine().set_active(weapon_panel, false);
    menu::send_click(engine());
}

void mainManu::back_weapon_selection() {
    engine().set_active(weapon_panel, false);
    engine().set_active(main_panel, true);
    menu::send_click(engine());
}

void mainManu::back_level_selection() {
    show_intersitial();
    engine().set_active(weapon_panel, true);
    engine().set_active(level_panel, false);
    menu::send_click(engine());
}

void mainManu::level_btn_pressed(int no) {
    if (menu::play_load_started(engine())) return;  // one load per scene
    // Set before the loading panel comes on, so whatever that panel starts finds the chosen level.
    GameManager1::level_no() = no;
    engine().set_active(loading_panel, true);
    menu::send_click(engine());
}

void mainManu::play_next_btn_pressed() {
    // Goes on with the level number already set, under the same guard as level_btn_pressed; a
    // repeated press shows no second ad.
    if (menu::play_load_started(engine())) return;
    show_intersitial();
    engine().set_active(level_panel, false);
    engine().set_active(loading_panel, true);
    menu::send_click(engine());
}

void mainManu::setting_btn_pressed() {
    // The panel opens 0.2 seconds later, while the click goes out at once.
    invoke("settingOpen", 0.2f);
    menu::send_click(engine());
}

void mainManu::settingOpen() {
    engine().set_active(main_panel, true);
    engine().set_active(setting_panel, true);
}

void mainManu::back_setting_pressed() {
    engine::SceneObject* panel = engine().get(setting_panel);
    // With an animator, the panel stays on for 1.4 seconds so its "back" animation can be seen,
    // and settingbackstyle then closes it. Without one there is nothing to wait for and it closes
    // at once.
    if (auto* anim = panel ? panel->get_component<engine::Animator>() : nullptr) {
        anim->set_bool("back", true);
        invoke("settingbackstyle", 1.4f);
    } else {
        engine().set_active(setting_panel, false);
        engine().set_active(main_panel, true);
    }
    menu::send_click(engine());
}

void mainManu::settingbackstyle() {
    engine().set_active(setting_panel, false);
    engine().set_active(main_panel, true);
}

void mainManu::start_anim() { engine().set_active(setting_panel, false); }

void mainManu::exit_btn_pressed() { engine().quit(); }

void mainManu::MoreGames() {
    engine().open_url(more_games_url);
    menu::send_click(engine());
}

void mainManu::RateUs() {
    engine().open_url(rate_us_url);
    menu::send_click(engine());
}

void mainManu::Privacy() {
    engine().open_url(privacy_url);
    menu::send_click(engine());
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

// ---------------------------------------------------------------- Main_Menu

void Main_Menu::on_enable() {
    menu::set_canvas_mode(engine(), Canvas::RenderMode::ScreenSpaceOverlay);
    EnableRespectivePanel::menuPanelNum() = 1;
}

void Main_Menu::start() {
    auto& prefs = engine().prefs();
    // Anything but 1 in the key counts as a first run. The defaults must be in place before the
    // bars below read them.
    if (prefs.get_int("FirstTime") != 1) FirstTime();
    // Cleared first, so a scene without a matching audio source leaves no old handle; update then
    // stores the music volume without playing it anywhere.
    music = {};
    if (auto* source = engine().get(engine().find_by_name("AudioSource")))
        if (auto* a = source->get_component<engine::AudioSource>()) music = a->handle().as<engine::AudioSource>();
    // The bars must be filled from the store here, because update copies them back and would
    // otherwise overwrite the saved volumes with the scene's fill.
    if (auto* bar = engine().get(soundB)) bar->set_fill_amount(prefs.get_float("Volume"));
    if (auto* bar = engine().get(musicB)) bar->set_fill_amount(prefs.get_float("Music"));
}

// Unconditional first-run writes, in this order.
void Main_Menu::FirstTime() {
    auto& prefs = engine().prefs();
    prefs.set_int("FirstTime", 1);
    // Sets up other screens as well: MissionSelection reads this key, and the garage reads the
    // four prices below.
    prefs.set_int("UnlockedLevels", 0);
    prefs.set_float("Volume", 1.0f);
    prefs.set_float("Music", 1.0f);
    prefs.set_float("Sensitivity", 0.5f);
    prefs.set_int("jetPrice_01", 12000);
    prefs.set_int("jetPrice_02", 18000);
    prefs.set_int("jetPrice_03", 22500);
    prefs.set_int("jetPrice_04", 30000);
}

void Main_Menu::update() {
    auto& e = engine();
    // The back key closes the settings and asks whether to quit, even when the settings were open.
    if (e.back_key_down()) {
        menu::play_click_sound(e);
        e.set_active(settingsPanel, false);
        e.set_active(quitPanel, true);
    }
    auto* sound_bar = e.get(soundB);
    auto* music_bar = e.get(musicB);
    // The bars are the volumes; the store follows them every frame (only real changes reach the disk).
    if (sound_bar) {
        // The sound bar sets the engine's master volume, while the music bar below sets a single
        // audio source, so music is subject to both.
        e.set_master_volume(sound_bar->fill_amount());
        e.prefs().set_float("Volume", sound_bar->fill_amount());
    }
    if (music_bar) {
        if (auto* m = e.get(music)) m->volume = music_bar->fill_amount();
        e.prefs().set_float("Music", music_bar->fill_amount());
    }
    if (auto* t = e.get(TotalEarning)) t->text = std::to_string(e.prefs().get_int("TotalScore"));
}

void Main_Menu::Play() {
    EnableRespectivePanel::menuPanelNum() = 2;
    menu::play_click_sound(engine());
    object().set_active(false);
    set_enabled(false);
    engine().set_active(SelectionPanel, true);
    if (auto* panel = engine().get(SelectionPanel))
        for (const auto& c : panel->components())
            if (c->type_name() == "Garrage") c->set_enabled(true);
    menu::set_canvas_mode(engine(), Canvas::RenderMode::ScreenSpaceCamera);
}

void Main_Menu::More() {
    menu::play_click_sound(engine());
    engine().open_url(more_url);
}

void Main_Menu::Privacy() {
    menu::play_click_sound(engine());
    engine().open_url(privacy_url);
}

void Main_Menu::RateUs() {
    menu::play_click_sound(engine());
    engine().open_url(rate_url);
}

void Main_Menu::Exit() {
    menu::play_click_sound(engine());
    engine().set_active(quitPanel, true);
}

void Main_Menu::Quit_Yes() {
    menu::play_click_sound(engine());
    engine().quit();
}

void Main_Menu::Quit_No() {
    menu::play_click_sound(engine());
    engine().set_active(quitPanel, false);
}

void Main_Menu::Settings() {
    menu::play_click_sound(engine());
    engine().set_active(settingsPanel, true);
}

void Main_Menu::BackFromSettings() {
    menu::play_click_sound(engine());
    engine().set_active(settingsPanel, false);
}

// The bars move in steps of 0.2; the image holds the fill to 0–1.
static void step_bar(engine::Engine& e, engine::Handle<engine::Image> bar, float step) {
    menu::play_click_sound(e);
    auto* b = e.get(bar);
    if (!b) return;
    if ((step > 0.0f && b->fill_amount() < 1.0f) || (step < 0.0f && b->fill_amount() > 0.0f))
        b->set_fill_amount(b->fill_amount() + step);
}

void Main_Menu::IncSound() { step_bar(engine(), soundB, 0.2f); }
void Main_Menu::DecSound() { step_bar(engine(), soundB, -0.2f); }
void Main_Menu::IncMusic() { step_bar(engine(), musicB, 0.2f); }
void Main_Menu::DecMusic() { step_bar(engine(), musicB, -0.2f); }

// ---------------------------------------------------------------- EnableRespectivePanel, HideMe

void EnableRespectivePanel::awake() { engine().set_time_scale(1.0f); }

void EnableRespectivePanel::on_enable() {
    // Panel 2 is the vehicle selection and 3 the missions; any other number shows the menu, so
    // exactly one of the three is chosen.
    engine().set_active(MenuPanel, menuPanelNum() != 2 && menuPanelNum() != 3);
    engine().set_active(GunSelectionPanel, menuPanelNum() == 2);
    engine().set_active(MissionSelectionPanel, menuPanelNum() == 3);
}

void HideMe::back_pressed() {
    if (auto* anim = object().get_component<engine::Animator>()) anim->set_bool("back", true);
    // The delay leaves time for the "back" animation, and applies even when there is no animator.
    invoke("hide_me", 1.4f);
}

void HideMe::hide_me() { object().set_active(false); }
