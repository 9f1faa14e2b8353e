#include <algorithm>
#include <string>

#include "ads/ads.h"
#include "engine/log.h"
#include "game/level/level.h"
#include "game/menu/level_grid.h"
#include "game/state/profile.h"
#include "game/state/settings.h"

namespace {

// The per-level tables are indexed by the level number directly.
const int* table_entry(const std::vector<int>& table, const char* name) {
    const int level_no = GameManager1::level_no();
    if (level_no < 0 || static_cast<std::size_t>(level_no) >= table.size()) {
        engine::log::error("game", "ingamegui: {} has no entry for level {}", name, level_no);
        return nullptr;
    }
    return &table[static_cast<std::size_t>(level_no)];
}

}  // namespace

ingamegui* ingamegui::get() {
    engine::Engine* e = engine::Engine::current();
    return e ? e->get(instance()) : nullptr;
}

void ingamegui::set_text(engine::Handle<engine::Text> t, const std::string& s) {
    if (auto* text = engine().get(t)) text->text = s;
}

void ingamegui::click() {
    if (interactiveSound* s = interactiveSound::get()) s->Click();
}

void ingamegui::on_enable() {
    hide_banner();
    instance() = handle().as<ingamegui>();
    if (const int* coins = table_entry(total_coins_win, "total_coins_win")) set_text(total_coins, "/ " + std::to_string(*coins));
    total_giving_point = 0;
}

void ingamegui::start() {
    if (const int* target = table_entry(totelenemies, "totelenemies")) set_text(total_coins, " / " + std::to_string(*target));
    set_text(giving_coins, "0");
    engine().set_active(pick_car_panel, false);
    disable_all();
    engine().set_active(car_btn, false);
    instance() = handle().as<ingamegui>();
    hide_banner();
    show_banner();
    apply_look_settings(engine());
}

// The back key is the pause button in play and the resume button while
// paused; on the start, fail and complete panels it presses nothing.
void ingamegui::update() {
    if (!engine().back_key_down()) return;
    for (auto h : {resume_button, pause_button})
        if (engine::Button* b = engine().get(h); b && b->takes_input()) {
            b->click();
            return;
        }
}

void ingamegui::counter() {
    killed_enemies += 1;
    set_text(remaining_coins, std::to_string(killed_enemies));
    const int* target = table_entry(totelenemies, "totelenemies");
    // One outcome per level play: kills after it still count on the counter
    // but schedule nothing more (win_game pays once in any case).
    if (target && killed_enemies >= *target && outcome_ == Outcome::open) invoke("win_game", 4.0f);
}

// Lost once: a level already won stays won whatever happens to the hero
// under the complete panel, and a second fail shows nothing again.
void ingamegui::failed_game() {
    if (outcome_ != Outcome::open) return;
    outcome_ = Outcome::failed;
    show_banner();
    disable_all();
    hide_vehicle_offer();
    off_all_panels();
    engine().set_active(fail_panel, true);
    show_intersitial();
}

// Won once: the delayed win of a level already lost pays nothing, and the
// dancer's own call after a win is the same win.
void ingamegui::win_game() {
    if (outcome_ != Outcome::open) return;
    outcome_ = Outcome::won;
    disable_all();
    hide_vehicle_offer();
    set_values();
    off_all_panels();
    winning();
    engine::run_bindings(engine(), on_won, object_handle(), "ingamegui", "on_won");
}

// No vehicle to take once the level is over: its button and its hint go.
void ingamegui::hide_vehicle_offer() {
    engine().set_active(car_btn, false);
    engine().set_active(pick_car_panel, false);
}

void ingamegui::set_values() {
    const int level_no = GameManager1::level_no();
    const int earned = level_no * 100;
    set_text(coins_earn, std::to_string(earned));
    auto& prefs = engine().prefs();
    prefs.set_int("coins", saturating_add(prefs.get_int("coins"), earned));
    const int unlock = prefs.get_int("unlock_level");
    // At least, not equal: winning an old level opens the next locked one too.
    if (unlock >= level_no) prefs.set_int("unlock_level", std::min(unlock + 1, level_selection::totel_level()));
}

void ingamegui::winning() {
    show_banner();
    engine().set_active(complete_panel, true);
    show_intersitial();
}

// Hides the result panels too, so callers switch on the one they want after this call, not before
// it.
void ingamegui::off_all_panels() {
    engine().set_active(ingame_panel, false);
    engine().set_active(pause_panel, false);
    engine().set_active(fail_panel, false);
    engine().set_active(complete_panel, false);
    engine().set_active(loading_panel, false);
}

void ingamegui::tut_active() {
    if (engine().prefs().get_int("tut") == 0) engine().set_active(pick_car_panel, true);
}

void ingamegui::disable_all() {
    for (auto h : disable_object) engine().set_active(h, false);
}

// Undoes disable_all() over the same list; resume uses it to bring back what pause hid.
void ingamegui::enable_all() {
    for (auto h : disable_object) engine().set_active(h, true);
}

void ingamegui::paused_btn_pressed() {
    show_banner();
    show_intersitial();
    disable_all();
    off_all_panels();
    engine().set_active(pause_panel, true);
    click();
    // Game time stands still from here until resume_btn_pressed() puts the scale back to 1.
    // Leaving for the menu also ends the pause, because mainManu::start() sets the scale itself.
    engine().set_time_scale(0.0f);
}

void ingamegui::resume_btn_pressed() {
    hide_banner();
    enable_all();
    off_all_panels();
    engine().set_active(ingame_panel, true);
    click();
    engine().set_time_scale(1.0f);
}

void ingamegui::home_btn_pressed() {
    show_banner();
    disable_all();
    off_all_panels();
    engine().set_active(loading_panel, true);
    click();
}

void ingamegui::next_btn_pressed() {
    disable_all();
    off_all_panels();
    engine().set_active(loading_panel, true);
    GameManager1::is_weapon_selection() = true;
    click();
}

void ingamegui::restart_btn_pressed() {
    disable_all();
    click();
    engine().load_scene(engine().scene_name());
}

// One subscription at most: the earlier press's entry is taken out before the
// new one goes in, so one finished video pays one bonus however often the
// button was pressed. A video not finished leaves its entry for the next.
void ingamegui::doublecoins_pressed() {
    OrbwickAdsMediation* ads = OrbwickAdsMediation::Instance();
    if (!ads) return;
    ads->OnRewardedAdCompleted -= Callback::Of<&ingamegui::reward_giving>(*this);
    ads->OnRewardedAdCompleted += Callback::Of<&ingamegui::reward_giving>(*this);
    ads->ShowRewardedAd(1);
}

void ingamegui::reward_giving() {
    if (OrbwickAdsMediation* ads = OrbwickAdsMediation::Instance())
        ads->OnRewardedAdCompleted -= Callback::Of<&ingamegui::reward_giving>(*this);
    const int bonus = GameManager1::level_no() * 200;
    set_text(double_txt, std::to_string(bonus));
    auto& prefs = engine().prefs();
    prefs.set_int("coins", saturating_add(prefs.get_int("coins"), bonus));
    engine().set_active(double_panel, true);
    engine().set_active(complete_panel, true);
}

void ingamegui::back_double_coins_pressed() {
    engine().set_active(complete_panel, true);
    engine().set_active(double_panel, false);
}

// Ad calls: screen index 1 is the play scene; skipped without the ad service.
void ingamegui::show_banner() {
    if (auto* ads = OrbwickAdsMediation::Instance()) ads->ShowBanner(1);
}

void ingamegui::hide_banner() {
    if (auto* ads = OrbwickAdsMediation::Instance()) ads->HideBanner();
}

void ingamegui::show_intersitial() {
    if (auto* ads = OrbwickAdsMediation::Instance()) ads->ShowInterstitialAd(1);
}
