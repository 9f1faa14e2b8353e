#pragma once
// The player's look settings, each under a profile key of its own:
//   "look_sensitivity"  float, 0.2 to 3: how far the pointer turns the aim, 1 being the kit's usual turn per pixel
//   "invert_y"          int, 0 or 1: moving the pointer or stick up looks down
//   "aim_assist"        int, 0 or 1: the gamepad's and touch's slow-down and bullet magnetism
// A stored value that is out of its range or of the wrong kind reads as the
// default, and the log names the key.
#include "engine/engine.h"
#include "kit/input.h"

namespace engine { class PrefsStore; }

/// The look settings as the profile holds them.
struct LookPrefs {
    static constexpr const char* sensitivity_key = "look_sensitivity";
    static constexpr const char* invert_y_key = "invert_y";
    static constexpr const char* aim_assist_key = "aim_assist";
    static constexpr float min_sensitivity = 0.2f, max_sensitivity = 3.0f;
    /// One press of the menu's - or + button.
    static constexpr float sensitivity_step = 0.1f;

    float sensitivity = 1.0f;
    bool invert_y = false;
    bool aim_assist = true;

    /// The stored settings; damaged values read as the defaults (logged, naming the key).
    static LookPrefs read(const engine::PrefsStore& prefs);
    /// Writes every key (the menu, after a change).
    void write(engine::PrefsStore& prefs) const;
    /// First run: writes the default of each key not stored yet.
    static void write_defaults(engine::PrefsStore& prefs);
    /// What the input actions turn by.
    kit::LookSettings look_settings() const;
};

/// Reads the stored look settings into the engine's input actions (a level's start, a change in the menu).
void apply_look_settings(engine::Engine& e);
