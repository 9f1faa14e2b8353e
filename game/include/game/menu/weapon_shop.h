#pragma once
#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/ui.h"
#include "kit/shooter.h"

/// The weapon shop panel: one weapon card at a time, browsing, buying with
/// "coins", and moving on to the level grid with the weapon shown.
///
/// Owning a weapon is kept apart from choosing one: "gun_no" is the weapon
/// chosen, "gun_bought" the highest weapon bought, which only grows (a
/// profile without it owns up to its "gun_no"). So moving on with a lower
/// weapon never takes back the higher ones the player paid for.
class weaponSelection : public engine::Behaviour {
public:
    /// Card k is weapon k for k from 1; entry 0 shows only when "gun_no" is 0.
    std::vector<engine::ObjectHandle> guns;
    int current_gun = 0;
    int temp = 0;
    /// The balance as shown on the panel (a show_value of "coins").
    engine::Handle<engine::Text> coins_text;
    engine::ObjectHandle nec_panel;
    engine::ObjectHandle level_selection_panel;
    /// Weapon k's figures at entry k - 1 (the play scene's hero fires the same ones).
    std::vector<kit::Weapon> weapons;

    void on_enable() override { active_gun(); }
    void start() override;
    /// Writes each card's figures from `weapons`: the numbers, and bars full
    /// for the best of the six (the most damage a shot, the fastest rate, the
    /// largest magazine, the quickest reload).
    void show_figures();

    void active_gun();
    void next_click();
    void pre_click();
    void Next_btn_pressed();
    /// Buy button of a card; `price` is the card's price text (its number in
    /// decimal), the component the button's binding passes.
    void buy_gun(engine::Handle<engine::Text> price);
    void setValues();
    void onpen_nec_panel();
    void off_players() {}
};

/// The highest weapon bought: "gun_bought", or "gun_no" on a profile that predates it.
int highest_gun_bought(engine::PrefsStore& prefs);

/// A weapon card: its unlocked look once the weapon is owned.
class gun : public engine::Behaviour {
public:
    int gun_no = 0;
    engine::ObjectHandle unlock_panel;
    engine::ObjectHandle locked_panel;
    int temp = 0;
    /// The figures' numbers: damage, rate, magazine, reload (the shop writes them).
    std::vector<engine::Handle<engine::Text>> figures;
    /// Their bars, in the same order.
    std::vector<engine::Handle<engine::Image>> bars;

    void start() override;
    void on_enable() override { active_panel(); }
    void active_panel();
};

/// The not-enough-coins panel: shown instead of the shop, returns to it.
class nec_selection : public engine::Behaviour {
public:
    engine::ObjectHandle pre_panel;

    /// Receives the panel to return to (the message "set_panel" carries it).
    void set_panel(engine::ObjectHandle panel);
    void back_style_pressed();
    void nec_back_pressed();
};
