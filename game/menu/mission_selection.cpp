/*
 * Runs the mission list: it opens the unlocked mission buttons and loads the game scene for the
 * one picked. start reads the stored progress once and update applies it to the buttons each
 * frame. A pick locks out further picks, shows the loading panel and hands the rest to a routine
 * that loads the scene in the background. Missions count from 0 here.
 */
#include "game/menu/mission_selection.h"

#include "game/menu/garage.h"
#include "game/menu/main_manu.h"
#include "game/menu/menu_flow.h"
#include "game/state/profile.h"

namespace {

// Garrage disables itself on leaving, so activating its panel alone would not bring it back to
// life.
void enable_garage(engine::Engine& e, engine::ObjectHandle panel) {
    if (auto* o = e.get(panel))
        if (auto* g = o->get_component<Garrage>()) g->set_enabled(true);
}

}  // namespace

void MissionSelection::on_enable() { EnableRespectivePanel::menuPanelNum() = 3; }

void MissionSelection::start() {
    instance() = handle().as<MissionSelection>();
    auto& prefs = engine().prefs();
    unlockedLevels = prefs.get_int("UnlockedLevels");
    const int entries = static_cast<int>(Buttons.size());
    // Keeps progress within the list: with 10 buttons, a stored 12 becomes 9, the last index, and
    // is saved that way.
    if (unlockedLevels >= entries) {
        prefs.set_int("UnlockedLevels", entries - 1);
        unlockedLevels = prefs.get_int("UnlockedLevels");
    }
    General::CurrentLevel() = unlockedLevels;
}

void MissionSelection::update() {
    auto& e = engine();
    if (e.back_key_down()) {
        menu::play_click_sound(e);
        set_enabled(false);
        object().set_active(false);
        e.set_active(SelectionPanel, true);
        enable_garage(e, SelectionPanel);
        return;
    }
    if (auto* t = e.get(TotalEarning)) t->text = std::to_string(e.prefs().get_int("TotalScore"));
    // The bound is inclusive, so progress of 2 opens buttons 0, 1 and 2. Buttons beyond it are
    // left as the scene set them, since nothing here locks one again.
    for (int i = 0; i < static_cast<int>(Buttons.size()) && i <= unlockedLevels; ++i) {
        engine::SceneObject* o = e.get(Buttons[static_cast<std::size_t>(i)]);
        if (!o) continue;
        if (auto* b = o->get_component<engine::Button>()) b->interactable = true;
        if (!o->children().empty()) e.set_active(o->children().front(), false);
    }
}

void MissionSelection::Back() {
    auto& e = engine();
    menu::play_click_sound(e);
    e.set_active(SelectionPanel, true);
    object().set_active(false);
    enable_garage(e, SelectionPanel);
    set_enabled(false);
}

void MissionSelection::LevelSelected(int num) {
    // One load per scene: a second pick (or a level button of the other family) does nothing.
    if (picked_ || menu::play_load_started(engine())) return;
    // Nothing here clears it, so one pick lasts for this component's life.
    picked_ = true;
    menu::play_click_sound(engine());
    General::CurrentLevel() = num;
    start_routine(AsynchronousLoad("GamePlay"));
    engine().set_active(loadingUI, true);
    // Stops update, so the back key can't close the panel during the load; the routine started
    // above has to carry on while the component is disabled.
    set_enabled(false);
}

// The name is taken by value because the routine outlives its caller and needs its own copy after
// the first wait.
engine::Routine MissionSelection::AsynchronousLoad(std::string scene) {
    // The load starts a frame later, when LevelSelected has finished and the loading panel is on.
    co_await engine::next_frame{};
    operation_ = engine().load_scene_async(scene, false);
    while (!operation_->is_done()) {
        if (auto* bar = engine().get(loadingBar)) bar->set_fill_amount(bar->fill_amount() + operation_->progress());
        // The load was requested with activation held back, and this lets the new scene in once
        // progress reads exactly 0.9.
        if (operation_->progress() == 0.9f) operation_->allow_scene_activation = true;
        co_await engine::next_frame{};
    }
}
