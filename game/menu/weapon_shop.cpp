/*
 * Runs a weapon shop: it fills the gun cards, pages through them, takes coins for a gun and shows
 * which guns are owned. Paging changes only current_gun and temp; buying or pressing Next writes
 * the choice to the prefs and to GameManger. Ownership is a single number, the highest gun bought,
 * so the guns from 1 up to it count as owned. A purchase stores its result first, because the
 * card's panels and the balance text are then refreshed from the prefs. Too few coins lead to
 * another panel, which receives this object's handle so that its back button can return here.
 */
#include "game/menu/weapon_shop.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>
#include <optional>
#include <string_view>

#include "engine/animator.h"
#include "game/menu/menu_flow.h"
#include "game/state/profile.h"
#include "game/state/show_value.h"

namespace {

// Decimal digits with an optional sign, white space around them allowed; anything else is no number.
std::optional<int> parse_int(std::string_view s) {
    const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
    while (!s.empty() && space(s.front())) s.remove_prefix(1);
    while (!s.empty() && space(s.back())) s.remove_suffix(1);
    // std::from_chars accepts a minus sign but no plus, so a leading plus is dropped here.
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    if (s.empty() || s.front() == '+') return std::nullopt;
    int v = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    // The number must use up the whole text: "12a" stops at the "a" and is refused, as is a value
    // too large for an int.
    if (ec != std::errc{} || end != s.data() + s.size()) return std::nullopt;
    return v;
}

// Hides the whole list before showing one card, so two are never left visible together; an index
// outside the list leaves them all hidden.
void show_only(engine::Engine& e, const std::vector<engine::ObjectHandle>& cards, int k) {
    for (auto h : cards) e.set_active(h, false);
    if (k >= 0 && static_cast<std::size_t>(k) < cards.size()) e.set_active(cards[static_cast<std::size_t>(k)], true);
}

// The first active card under the shop's own object: the card shown.
gun* shown_card(engine::Engine& e, engine::ObjectHandle shop) {
    for (auto* card : e.find_components<gun>()) {
        if (!card->is_active_and_enabled()) continue;
        // Climbs the parents until it meets the shop; a root or a parent that no longer resolves
        // ends the climb, and the next card is tried.
        for (auto p = card->object().parent(); p.is_set();) {
            if (p == shop) return card;
            auto* o = e.get(p);
            p = o ? o->parent() : engine::ObjectHandle{};
        }
    }
    return nullptr;
}

}  // namespace

// A profile without "gun_bought" has its ownership in "gun_no", so that key answers until
// setValues or a purchase writes the separate one.
int highest_gun_bought(engine::PrefsStore& prefs) {
    return prefs.has_key("gun_bought") ? prefs.get_int("gun_bought") : prefs.get_int("gun_no");
}

// A figure as a card reads it: whole numbers bare, others to one decimal.
std::string figure_text(float v, const char* unit) {
    char buf[32];
    // The round trip through int tells whole numbers apart: 2.0 reads "2", 2.5 reads "2.5".
    if (v == static_cast<float>(static_cast<int>(v))) std::snprintf(buf, sizeof buf, "%d%s", static_cast<int>(v), unit);
    else std::snprintf(buf, sizeof buf, "%.1f%s", static_cast<double>(v), unit);
    return buf;
}

// ---------------------------------------------------------------- weaponSelection

void weaponSelection::start() {
    show_figures();
    active_gun();
}

void weaponSelection::show_figures() {
    auto& e = engine();
    // What fills each bar: damage a shot, shots a second, rounds, and the reload's quickness.
    auto measures = [](const kit::Weapon& w) {
        // A pellet count of 0 still counts as one. Reload time is inverted so that a quicker
        // reload fills more of the bar: 2 s gives 0.5, 1 s gives 1.0.
        return std::array<float, 4>{w.damage * static_cast<float>(std::max(w.pellets, 1)), w.fire_rate,
                                    static_cast<float>(w.magazine), w.reload_time > 0.0f ? 1.0f / w.reload_time : 0.0f};
    };
    // The best value of each measure over all weapons must be known before any card is filled,
    // since it is the full length of that bar: with a best damage of 40, a weapon of 10 fills a
    // quarter.
    std::array<float, 4> best{};
    for (const kit::Weapon& w : weapons) {
        const auto m = measures(w);
        for (std::size_t i = 0; i < best.size(); ++i) best[i] = std::max(best[i], m[i]);
    }
    for (auto* card : e.find_components<gun>()) {
        // Gun numbers start at 1 and weapons at index 0, so gun 1 reads weapons[0]; a card
        // numbered outside the table keeps its figures as they are.
        if (card->gun_no < 1 || static_cast<std::size_t>(card->gun_no) > weapons.size()) continue;
        const kit::Weapon& w = weapons[static_cast<std::size_t>(card->gun_no - 1)];
        const std::array<std::string, 4> texts{
            w.pellets > 1 ? figure_text(w.damage, "") + " x " + std::to_string(w.pellets) : figure_text(w.damage, ""),
            figure_text(w.fire_rate, " /s"), w.magazine > 0 ? std::to_string(w.magazine) : std::string("-"),
            w.magazine > 0 ? figure_text(w.reload_time, " s") : std::string("-")};
        const auto m = measures(w);
        for (std::size_t i = 0; i < texts.size(); ++i) {
            if (i < card->figures.size())
                if (engine::Text* t = e.get(card->figures[i])) t->text = texts[i];
            if (i < card->bars.size())
                if (engine::Image* b = e.get(card->bars[i])) b->set_fill_amount(best[i] > 0.0f ? m[i] / best[i] : 0.0f);
        }
    }
}

void weaponSelection::active_gun() {
    current_gun = engine().prefs().get_int("gun_no");
    show_only(engine(), guns, current_gun);
    temp = current_gun;
}

// Index 0 is skipped when paging: with four entries, 3 is followed by 1. Only the preview moves;
// nothing is stored yet.
void weaponSelection::next_click() {
    const int cards = static_cast<int>(guns.size());
    temp += 1;
    if (temp >= cards) temp = 1;
    show_only(engine(), guns, temp);
    current_gun = temp;
    menu::send_click(engine());
}

void weaponSelection::pre_click() {
    const int cards = static_cast<int>(guns.size());
    temp -= 1;
    // Stepping back from 1 reaches 0, which wraps to the last card: index 3 of four.
    if (temp <= 0) temp = cards - 1;
    show_only(engine(), guns, temp);
    current_gun = temp;
    menu::send_click(engine());
}

void weaponSelection::setValues() {
    auto& prefs = engine().prefs();
    // Ownership moves to its own key before "gun_no" becomes only the choice.
    if (!prefs.has_key("gun_bought")) prefs.set_int("gun_bought", prefs.get_int("gun_no"));
    prefs.set_int("gun_no", current_gun);
    // The run-wide copy is set along with the stored key so that both name the same gun.
    GameManger::gun_no() = current_gun;
}

void weaponSelection::Next_btn_pressed() {
    setValues();
    engine().set_active(level_selection_panel, true);
    object().set_active(false);
    menu::send_click(engine());
}

void weaponSelection::buy_gun(engine::Handle<engine::Text> price) {
    auto& e = engine();
    auto* price_text = e.get(price);
    const auto cost = price_text ? parse_int(price_text->text) : std::nullopt;
    if (!cost || *cost < 0) return;  // a price below zero is no price: it would pay the buyer
    auto* shown = e.get(coins_text);
    // The balance text only has to hold a number for the purchase to go on; its value is not used.
    if (!shown || !parse_int(shown->text)) return;
    // The shown balance may be stale; the stored one is what the player has.
    auto& prefs = e.prefs();
    const int balance = prefs.get_int("coins");
    if (balance < *cost) {
        // invoke finds the method by its name, so this string must match the registered method.
        invoke("onpen_nec_panel", 0.2f);
        return;
    }
    // The checks above leave 0 <= cost <= balance, so the result cannot go below zero: 500 coins
    // less 300 leaves 200.
    prefs.set_int("coins", saturating_sub(balance, *cost));
    // The maximum keeps a cheaper choice from lowering ownership: with 4 bought, buying 2 leaves
    // 4.
    prefs.set_int("gun_bought", std::max(highest_gun_bought(prefs), current_gun));
    setValues();
    // The card and the balance read the prefs, so both refreshes must follow the writes above.
    if (gun* card = shown_card(e, object().handle())) card->active_panel();
    auto values = e.find_components<show_value>();
    if (!values.empty()) values.front()->calculate_values();
}

void weaponSelection::onpen_nec_panel() {
    engine::SceneObject* panel = engine().get(nec_panel);
    // The call arrives delayed, so the panel may already be open; a second call then changes
    // nothing.
    if (!panel || panel->active_in_hierarchy()) return;
    panel->set_active(true);
    engine().send_message(nec_panel, "set_panel", object().handle(), true);
    object().set_active(false);
}

// ---------------------------------------------------------------- gun

void gun::start() {
    // The card starts locked, and active_panel then opens it if the gun is owned.
    engine().set_active(locked_panel, true);
    engine().set_active(unlock_panel, false);
    active_panel();
}

// Only ever unlocks: a gun above the highest bought keeps the panels it has, which is why start
// sets the locked state first.
void gun::active_panel() {
    temp = highest_gun_bought(engine().prefs());
    if (gun_no >= 1 && gun_no <= temp) {
        engine().set_active(locked_panel, false);
        engine().set_active(unlock_panel, true);
    }
}

// ---------------------------------------------------------------- nec_selection

void nec_selection::set_panel(engine::ObjectHandle panel) { pre_panel = panel; }

// Returns to the panel last given to set_panel, so that call must come before this one.
void nec_selection::nec_back_pressed() {
    engine().set_active(pre_panel, true);
    object().set_active(false);
}

void nec_selection::back_style_pressed() {
    if (auto* anim = object().get_component<engine::Animator>()) {
        anim->set_bool("back", true);
        // The switch back waits 1.4 s after the animator's "back" flag is set; without an animator
        // it happens at once.
        invoke("nec_back_pressed", 1.4f);
    } else {
        nec_back_pressed();
    }
}
