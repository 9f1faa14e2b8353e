#pragma once
// Run-wide state: static fields that live for the whole process and survive
// every scene load. Everything remembered between runs is in the profile
// store under the keys the behaviours name where they use them.

struct GameManager1 {
    /// Effect-sound switch; above 0 counts as on. Loaded from "Sound" when the menu starts.
    static inline float sound_value = 0.0f;
    /// Music switch, loaded from "Music" when the menu starts.
    static inline float music_value = 0.0f;
    /// Set by the in-level next button; the menu then opens on its level grid.
    static inline bool is_weapon_selection = false;
    /// Level to play, 1-based; 0 until the first run sets it or a level button is pressed.
    static inline int level_no = 0;
};

struct GameManger {
    /// Weapon number of this run, 1-based: the stored "gun_no" when the game
    /// starts (load_run_statics), then the weapon shop's choice.
    static inline int gun_no = 1;
};

struct General {
    /// The mission-list entry last opened or picked; the play scene does not read it.
    static inline int CurrentLevel = 0;
};

namespace engine { class PrefsStore; class Registry; }

/// The start of a run: the weapon the player chose last ("gun_no") is the
/// one the hero wears, whatever scene the run starts in.
void load_run_statics(const engine::PrefsStore& prefs);

/// Registers the run-wide statics under their code names ("GameManager1.level_no", ...).
void register_profile_statics(engine::Registry& r);
