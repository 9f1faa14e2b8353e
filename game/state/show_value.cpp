/*
 * Writes the stored airstrike or coin count, as em_value selects, to the Text on its own object;
 * the text stays as it was until it is written again.
 */
#include "game/state/show_value.h"

#include <string>

#include "engine/log.h"
#include "game/state/profile.h"

void show_value::show(int value) {
    if (auto* text = object().get_component<engine::Text>()) text->text = std::to_string(value);
}

void show_value::calculate_values() {
    auto& prefs = engine().prefs();
    if (em_value == Values::Airstrike) show(prefs.get_int("airstrike"));
    else if (em_value == Values::Coins) show(prefs.get_int("coins"));
    else engine::log::debug("game", "nothing");
}

void show_value::reward_complete() {
    auto& prefs = engine().prefs();
    // Near the int limit the reward stops there instead of wrapping to a negative balance.
    prefs.set_int("coins", saturating_add(prefs.get_int("coins"), 100));
    show(prefs.get_int("coins"));
}
