/*
 * Keeps the player's look preferences in the prefs and turns them into the settings the input
 * actions use. Reading checks each key by itself, so a damaged value falls back to its default
 * without losing the others.
 */
#include "game/state/settings.h"

#include <cmath>

#include "engine/log.h"
#include "engine/prefs.h"

namespace {

// An int key that holds 0 or 1; anything else (a float under the key, another number) is the default.
bool read_switch(const engine::PrefsStore& prefs, const char* key, bool fallback) {
    if (!prefs.has_key(key)) return fallback;
    // Looking in the list of ints tells a float under the key apart from a real 0.
    const auto ints = prefs.all_ints();
    const auto it = ints.find(key);
    if (it != ints.end() && (it->second == 0 || it->second == 1)) return it->second == 1;
    engine::log::warn("settings", "\"{}\" holds {}, not 0 or 1; the default {} is used", key,
                      it != ints.end() ? std::to_string(it->second) : std::string("a float"), fallback ? 1 : 0);
    return fallback;
}

}  // namespace

LookPrefs LookPrefs::read(const engine::PrefsStore& prefs) {
    LookPrefs p;
    if (prefs.has_key(sensitivity_key)) {
        // An int under the key reads 0.0: out of range like any other damage.
        const float v = prefs.get_float(sensitivity_key);
        // The small tolerance accepts a stored limit that rounding has moved slightly past the
        // range.
        if (std::isfinite(v) && v >= min_sensitivity - 1e-4f && v <= max_sensitivity + 1e-4f) p.sensitivity = v;
        else
            engine::log::warn("settings", "\"{}\" holds {}, outside {} to {}; the default {} is used", sensitivity_key, v,
                              min_sensitivity, max_sensitivity, p.sensitivity);
    }
    p.invert_y = read_switch(prefs, invert_y_key, p.invert_y);
    p.aim_assist = read_switch(prefs, aim_assist_key, p.aim_assist);
    return p;
}

void LookPrefs::write(engine::PrefsStore& prefs) const {
    prefs.set_float(sensitivity_key, sensitivity);
    prefs.set_int(invert_y_key, invert_y ? 1 : 0);
    prefs.set_int(aim_assist_key, aim_assist ? 1 : 0);
}

// Fills in only the missing keys; a value already stored stays, even one that read would refuse.
void LookPrefs::write_defaults(engine::PrefsStore& prefs) {
    const LookPrefs d;
    if (!prefs.has_key(sensitivity_key)) prefs.set_float(sensitivity_key, d.sensitivity);
    if (!prefs.has_key(invert_y_key)) prefs.set_int(invert_y_key, d.invert_y ? 1 : 0);
    if (!prefs.has_key(aim_assist_key)) prefs.set_int(aim_assist_key, d.aim_assist ? 1 : 0);
}

kit::LookSettings LookPrefs::look_settings() const {
    kit::LookSettings s;
    // Sensitivity scales the default rate, not the current one, so repeated calls do not compound:
    // 2.0 gives twice the default.
    s.degrees_per_pixel = kit::LookSettings{}.degrees_per_pixel * sensitivity;
    s.invert_y = invert_y;
    s.aim_assist = aim_assist;
    return s;
}

// The input actions get the values as they are now, so a later change to the prefs needs another
// call.
void apply_look_settings(engine::Engine& e) {
    e.service<kit::InputActions>().look_settings = LookPrefs::read(e.prefs()).look_settings();
}
