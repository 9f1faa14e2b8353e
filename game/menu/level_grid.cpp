/*
 * Shows which levels are open and pages through the panels that hold them, both from the stored
 * "unlock_level". Levels and panels count from 1, so slot 0 of either list is passed over.
 * level_selection unlocks the buttons, while level_next_controller opens the page with the newest
 * unlocked level and wraps around at both ends.
 */
#include "game/menu/level_grid.h"

#include "engine/animator.h"
#include "engine/ui.h"
#include "game/menu/menu_flow.h"

void level_selection::on_enable() {
    temp = engine().prefs().get_int("unlock_level");
    active_level();
}

void level_selection::active_level() {
    auto& e = engine();
    for (int j = 1; j <= totel_level(); ++j) {
        if (static_cast<std::size_t>(j) >= locked_level.size()) break;
        engine::SceneObject* lock = e.get(locked_level[static_cast<std::size_t>(j)]);
        if (!lock) continue;
        // The level's button sits on the overlay or on its nearest parent that has one.
        for (engine::SceneObject* o = lock; o; o = e.get(o->parent()))
            if (auto* b = o->get_component<engine::Button>()) {
                // With unlock_level at 3, levels 1 to 3 can be pressed and lose their overlay;
                // level 4 and up stay locked.
                b->interactable = temp >= j;
                break;
            }
        lock->set_active(temp < j);
    }
}

void level_next_controller::show_page(bool forwards) {
    const std::size_t page = static_cast<std::size_t>(count);
    // The cast turns a negative count into a huge index, so this one test rejects both ends.
    if (page >= Panels.size()) return;
    engine().set_active(Panels[page], true);
    if (auto* o = engine().get(Panels[page]))
        if (auto* anim = o->get_component<engine::Animator>()) {
            anim->set_bool("prev", !forwards);
            anim->set_bool("next", forwards);
        }
}

void level_next_controller::active_panel() {
    count = 1;
    temp = engine().prefs().get_int("unlock_level");
    // Divided as floats so a full page stays on its own panel: with 10 levels a panel, level 10
    // gives 1.0 and panel 1, while level 12 gives 1.2 and panel 2.
    value = static_cast<float>(temp) / static_cast<float>(level_in_panel);
    for (auto h : Panels) engine().set_active(h, false);
    for (int i = 0; i <= static_cast<int>(Panels.size()); ++i)
        if (static_cast<float>(i) < value && value <= static_cast<float>(i + 1)) count += i;
    show_page(true);
}

void level_next_controller::next_btn() {
    for (auto h : Panels) engine().set_active(h, false);
    count += 1;
    // With four slots the pages run 1, 2, 3 and then 1 again; pre_btn goes from 1 to 3.
    if (count == static_cast<int>(Panels.size())) count = 1;
    show_page(true);
    menu::send_click(engine());
}

void level_next_controller::pre_btn() {
    for (auto h : Panels) engine().set_active(h, false);
    count -= 1;
    if (count <= 0) count = static_cast<int>(Panels.size()) - 1;
    show_page(false);
    menu::send_click(engine());
}
