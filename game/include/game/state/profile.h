#pragma once
// Run-wide state: the statics of the game's managers, one set per run of the
// engine (engine/run_state.h), made with the values below at their first use
// in the run and kept through every scene load. Everything remembered between
// runs is in the profile store under the keys the behaviours name where they
// use them.
#include "engine/run_state.h"

struct GameManager1 {
    struct Run : engine::Service {
        float sound_value = 0.0f;
        float music_value = 0.0f;
        bool is_weapon_selection = false;
        int level_no = 0;
    };
    /// Effect-sound switch; above 0 counts as on. Loaded from "Sound" when the menu starts.
    static float& sound_value() { return engine::run_state<Run>().sound_value; }
    /// Music switch, loaded from "Music" when the menu starts.
    static float& music_value() { return engine::run_state<Run>().music_value; }
    /// Set by the in-level next button; the menu then opens on its level grid.
    static bool& is_weapon_selection() { return engine::run_state<Run>().is_weapon_selection; }
    /// Level to play, 1-based; 0 until the first run sets it or a level button is pressed.
    static int& level_no() { return engine::run_state<Run>().level_no; }
};

struct GameManger {
    struct Run : engine::Service {
        int gun_no = 1;
    };
    /// Weapon number of this run, 1-based: the stored "gun_no" when the game
    /// starts (load_run_statics), then the weapon shop's choice.
    static int& gun_no() { return engine::run_state<Run>().gun_no; }
};

struct General {
    struct Run : engine::Service {
        int CurrentLevel = 0;
    };
    /// The mission-list entry last opened or picked; the play scene does not read it.
    static int& CurrentLevel() { return engine::run_state<Run>().CurrentLevel; }
};

/// Coins and cash added and taken: the sum held at the ends of the int range
/// instead of wrapping round, so a balance near the top earns nothing more
/// rather than turning into a debt.
int saturating_add(int balance, int amount);
/// balance - amount, held at the ends of the int range the same way.
int saturating_sub(int balance, int amount);


namespace engine { class PrefsStore; class Registry; }

/// The start of a run: the weapon the player chose last ("gun_no") is the
/// one the hero wears, whatever scene the run starts in.
void load_run_statics(const engine::PrefsStore& prefs);

/// Registers the run-wide statics under their code names ("GameManager1.level_no", ...).
void register_profile_statics(engine::Registry& r);
