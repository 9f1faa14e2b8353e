/*
 * Runs the vehicle selection screen, where the player browses, buys and picks a vehicle. The
 * arrows and direct picks change count and show the matching model, while update refreshes prices,
 * texts and buttons from the preferences each frame. Ownership lives in the preferences: a vehicle
 * is free at price 0, or bought when its "Unlocked" key holds its own index. Buy and Next rely on
 * what the last update left behind, namely currCarPrice and the visibility of the buy button.
 * Leaving the screen disables both the component and its object, so whoever returns here must
 * switch both on.
 */
#include "game/menu/garage.h"

#include <string>

#include "game/menu/main_manu.h"
#include "game/menu/menu_flow.h"
#include "game/menu/mission_selection.h"
#include "game/state/profile.h"
#include "kit/tween.h"

using engine::Canvas;

namespace {

// "Unlocked" followed by the index in decimal (short enough to stay off the heap).
int stored_unlock(engine::PrefsStore& prefs, int index) { return prefs.get_int("Unlocked" + std::to_string(index)); }

// Switches a component apart from its object's active state; a dead handle or an absent component
// is passed over.
template <class T> void enable_on(engine::Engine& e, engine::ObjectHandle h, bool on) {
    if (auto* o = e.get(h))
        if (auto* b = o->get_component<T>()) b->set_enabled(on);
}

}  // namespace

// Vehicle 2 counts as bought when "Unlocked2" holds 2, the value Buy writes. An index outside
// prices is not free, and falls through to the stored key.
bool Garrage::owned(int index) {
    const bool free = index >= 0 && static_cast<std::size_t>(index) < prices.size() && prices[static_cast<std::size_t>(index)] == 0;
    return free || stored_unlock(engine().prefs(), index) == index;
}

void Garrage::awake() {
    // The stored choice starts from vehicle 0 again; Next writes the player's pick over it.
    engine().prefs().set_int("SelectedBike", 0);
    count = 0;
}

void Garrage::on_enable() {
    menu::set_canvas_mode(engine(), Canvas::RenderMode::ScreenSpaceCamera);
    EnableRespectivePanel::menuPanelNum() = 2;
    // Leaving hides the models, so the current one has to be shown again here.
    ActiveVehicles(count);
}

void Garrage::update() {
    auto& e = engine();
    auto& prefs = e.prefs();
    if (e.back_key_down()) {
        menu::play_click_sound(e);
        set_enabled(false);
        HideAllVehicles();
        object().set_active(false);
        e.set_active(MainMenuPanel, true);
        enable_on<Main_Menu>(e, MainMenuPanel, true);
        // Returning here keeps the rest of the frame from working on a screen that has just been
        // closed.
        return;
    }
    if (auto* t = e.get(TotalEarning)) t->text = std::to_string(prefs.get_int("TotalScore"));
    // Grown to at least five entries so the fixed indices below exist. Entries past index 4 keep
    // their own prices, while the first five are overwritten each frame.
    if (prices.size() < 5) prices.resize(5, 0);
    // Vehicle 0 is always free; the other four prices come from keys that Main_Menu::FirstTime
    // writes.
    prices[0] = 0;
    prices[1] = prefs.get_int("jetPrice_01");
    prices[2] = prefs.get_int("jetPrice_02");
    prices[3] = prefs.get_int("jetPrice_03");
    prices[4] = prefs.get_int("jetPrice_04");
    for (int i = 0; i < vehicles(); ++i)
        if (static_cast<std::size_t>(i) < specs.size()) e.set_active(specs[static_cast<std::size_t>(i)], i == count);
    if (count < 0) count = vehicles() - 1;
    if (count == vehicles()) count = 0;
    // The text uses the price taken last frame, so it follows a change of vehicle one frame late.
    const bool shown_owned = currCarPrice == 0 || stored_unlock(prefs, count) == count;
    if (auto* t = e.get(price)) {
        if (shown_owned) t->text = "Owned";
        else t->text = std::to_string(currCarPrice);
    }
    if (count >= 0 && static_cast<std::size_t>(count) < prices.size()) currCarPrice = prices[static_cast<std::size_t>(count)];
    // The buy button is more than display: Next takes its active state as the sign that the
    // vehicle is still locked.
    const bool locked = currCarPrice != 0 && stored_unlock(prefs, count) != count;
    e.set_active(buyBtn, locked);
    e.set_active(lockPic, locked);
    e.set_active(nextBtn, !locked);
}

void Garrage::RightArrow() {
    menu::play_click_sound(engine());
    count += 1;
    // Wraps at the ends: with 5 vehicles, 4 goes to 0, and LeftArrow takes 0 back to 4.
    if (count >= vehicles()) count = 0;
    ActiveVehicles(count);
}

void Garrage::LeftArrow() {
    menu::play_click_sound(engine());
    count -= 1;
    if (count < 0) count = vehicles() - 1;
    ActiveVehicles(count);
}

void Garrage::Select_Sniper(int k) {
    menu::play_click_sound(engine());
    count = k;
    ActiveVehicles(k);
}

void Garrage::ActiveVehicles(int j) {
    // At most one model is shown; an index that matches none hides them all. characters needs at
    // least vehicles() entries, since the access is not range checked.
    for (int i = 0; i < vehicles(); ++i) engine().set_active(characters[static_cast<std::size_t>(i)], i == j);
}

void Garrage::HideAllVehicles() {
    for (auto h : characters) engine().set_active(h, false);
}

void Garrage::Buy() {
    menu::play_click_sound(engine());
    auto& prefs = engine().prefs();
    if (currCarPrice < 0) return;  // a price below zero is no price: it would pay the buyer
    // A score equal to the price is enough. When it falls short, the models are hidden behind the
    // dialog until Ok shows the current one again.
    if (prefs.get_int("TotalScore") < currCarPrice) {
        HideAllVehicles();
        engine().set_active(cashDialog, true);
        return;
    }
    // With a score of 20000 and a price of 12000, 8000 is left. The next update sees the stored
    // index and swaps the buy button for the next button.
    prefs.set_int("TotalScore", saturating_sub(prefs.get_int("TotalScore"), currCarPrice));
    prefs.set_int("Unlocked" + std::to_string(count), count);
}

void Garrage::Ok() {
    menu::play_click_sound(engine());
    engine().set_active(cashDialog, false);
    ActiveVehicles(count);
}

void Garrage::Next() {
    auto& e = engine();
    engine::SceneObject* buy = e.get(buyBtn);
    // A missing buy button counts as hidden, so it does not hold the player back.
    if (!(buy && buy->active_self())) {
        menu::play_click_sound(e);
        EnableRespectivePanel::menuPanelNum() = 3;
        object().set_active(false);
        e.set_active(MissionSelectionPanel, true);
        HideAllVehicles();
        e.prefs().set_int("SelectedBike", count);
        set_enabled(false);
        enable_on<MissionSelection>(e, MissionSelectionPanel, true);
    }
    menu::set_canvas_mode(e, Canvas::RenderMode::ScreenSpaceOverlay);
}

void Garrage::Back() {
    auto& e = engine();
    menu::play_click_sound(e);
    object().set_active(false);
    e.set_active(MainMenuPanel, true);
    enable_on<Main_Menu>(e, MainMenuPanel, true);
    set_enabled(false);
    HideAllVehicles();
}

// The interface tween kit keeps its tween on the object; taking it off means it never moves the panel again.
void Garrage::OnDisableTween() {
    for (auto* tween : engine().find_components<kit::RectTween>()) {
        tween->cancel();
        tween->set_enabled(false);
        return;
    }
}
