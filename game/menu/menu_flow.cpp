/*
 * Menu scripts share these helpers to send clicks, play the click sound, switch the canvas mode
 * and ask whether a load is under way. Objects are looked up afresh at each call, and a missing
 * one makes the call do nothing.
 */
#include "game/menu/menu_flow.h"

#include "engine/audio.h"
#include "game/menu/mission_selection.h"
#include "game/state/loading.h"

namespace menu {

void send_click(engine::Engine& e) {
    auto cams = e.find_with_tag("MainCamera");
    if (!cams.empty()) e.send_message(cams.front(), "Click", {}, false);
}

void play_click_sound(engine::Engine& e) {
    if (auto* o = e.get(e.find_by_name("ClickSound")))
        if (auto* a = o->get_component<engine::AudioSource>()) a->play();
}

void set_canvas_mode(engine::Engine& e, engine::Canvas::RenderMode mode) {
    if (auto* o = e.get(e.find_by_name("Canvas")))
        if (auto* canvas = o->get_component<engine::Canvas>()) canvas->render_mode = mode;
}

bool play_load_started(engine::Engine& e) {
    // An active Loading panel counts even while its operation is still empty.
    for (auto* l : e.find_components<Loading>())
        if (l->object().active_in_hierarchy() || l->operation) return true;
    for (auto* m : e.find_components<MissionSelection>())
        if (m->load_started()) return true;
    return false;
}

}  // namespace menu

void ClickReceiver::Click() {
    if (auto* a = object().get_component<engine::AudioSource>()) a->play();
}
