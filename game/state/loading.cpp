#include "game/state/loading.h"

#include <string>

#include "engine/log.h"

void Loading::start() {
    if (auto* bar = engine().get(fill_bar)) bar->set_fill_amount(0.0f);
    time_scale_before_ = engine().time_scale();
    engine().set_time_scale(1.0f);
    if (is_gamePlay) {
        operation = engine().load_scene_async(scen_index, true);
        start_routine(watch_direct_load());
        return;
    }
    start_routine(load_sequence());
}

// One step a frame until the new scene has replaced this one.
engine::Routine Loading::load_sequence() {
    operation = engine().load_scene_async(scen_index, false);
    while (true) {
        if (operation->failed()) {
            close_after_failure();
            co_return;
        }
        if (operation->is_done()) co_return;
        auto* bar = engine().get(fill_bar);
        // A panel without its bar would never let the load finish: treat it as full.
        if (!bar || bar->fill_amount() == 1.0f) {
            operation->allow_scene_activation = true;
        } else {
            bar->set_fill_amount(bar->fill_amount() + (1.0f / waitTime) * engine().time().delta_time);
            if (auto* text = engine().get(prctage_txt))
                text->text = "LOADING " + std::to_string(static_cast<int>(bar->fill_amount() * 100.0f)) + " %";
        }
        co_await engine::next_frame{};
    }
}

engine::Routine Loading::watch_direct_load() {
    while (operation && !operation->is_done()) co_await engine::next_frame{};
    if (operation && operation->failed()) close_after_failure();
}

void Loading::close_after_failure() {
    engine::log::warn("loading", "\"{}\": scene {} could not be loaded; the panel closes", object().path(), scen_index);
    // Ready for another try: a later load_scen starts afresh from an empty bar.
    operation.reset();
    if (auto* bar = engine().get(fill_bar)) bar->set_fill_amount(0.0f);
    if (auto* text = engine().get(prctage_txt)) text->text = "LOADING 0 %";
    engine().set_time_scale(time_scale_before_);
    object().set_active(false);
}

void Loading::load_scens(int) {
    if (!operation) start_routine(load_sequence());
}

void Loading::load_scen(int) {
    if (!operation) start_routine(load_sequence());
}
