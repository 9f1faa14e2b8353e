#pragma once
#include <vector>

#include "engine/engine.h"
#include "engine/run_state.h"

/// The level grid: opens every level up to the stored "unlock_level" and
/// shows a lock over the others.
class level_selection : public engine::Behaviour {
public:
    /// Wired in the scene; nothing reads it.
    std::vector<engine::ObjectHandle> unlocked_level;
    /// Lock overlay of each level by level number (entry 0 unused; empty entries skipped).
    std::vector<engine::ObjectHandle> locked_level;
    int temp = 0;
    struct Run : engine::Service {
        int totel_level = 25;
    };
    /// How many levels the grid opens and locks (a run-wide static).
    static int& totel_level() { return engine::run_state<Run>().totel_level; }
    int totel_mission = 2;

    void on_enable() override;
    void active_level();
};

/// The grid's pages: one at a time, opening on the page of the highest unlocked level.
class level_next_controller : public engine::Behaviour {
public:
    /// Page k is Panels[k] for k from 1; Panels[0] is never shown.
    std::vector<engine::ObjectHandle> Panels;
    int level_in_panel = 5;
    int count = 1;
    int temp = 0;
    float value = 0.0f;

    void on_enable() override { active_panel(); }
    void active_panel();
    void next_btn();
    void pre_btn();

private:
    void show_page(bool forwards);
};
