/*
 * Restores the chosen gun from the prefs, does integer sums that stop at the int limits instead of
 * wrapping, and registers the run-wide statics by name.
 */
#include "game/state/profile.h"

#include <limits>

#include "engine/prefs.h"
#include "engine/registry.h"

void load_run_statics(const engine::PrefsStore& prefs) {
    // A stored number below 1 is ignored and the static keeps its value.
    if (prefs.has_key("gun_no") && prefs.get_int("gun_no") >= 1) GameManger::gun_no() = prefs.get_int("gun_no");
}

int saturating_add(int balance, int amount) {
    int sum = 0;
    if (!__builtin_add_overflow(balance, amount, &sum)) return sum;
    // Only a positive amount can overflow upwards, so its sign picks the limit.
    return amount > 0 ? std::numeric_limits<int>::max() : std::numeric_limits<int>::min();
}

int saturating_sub(int balance, int amount) {
    int difference = 0;
    if (!__builtin_sub_overflow(balance, amount, &difference)) return difference;
    // The sign works the other way round here: subtracting a negative amount raises the balance.
    return amount < 0 ? std::numeric_limits<int>::max() : std::numeric_limits<int>::min();
}

void register_profile_statics(engine::Registry& r) {
    r.static_field("GameManager1.sound_value", &GameManager1::sound_value);
    r.static_field("GameManager1.music_value", &GameManager1::music_value);
    r.static_field("GameManager1.is_weapon_selection", &GameManager1::is_weapon_selection);
    r.static_field("GameManager1.level_no", &GameManager1::level_no);
    r.static_field("GameManger.gun_no", &GameManger::gun_no);
    r.static_field("General.CurrentLevel", &General::CurrentLevel);
}
