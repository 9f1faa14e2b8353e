#include "game/register.h"

#include "ads/ads.h"
#include "engine/builtin.h"
#include "engine/engine.h"
#include "engine/registry.h"
#include "kit/kit.h"
#include "game/effects/effects.h"
#include "game/level/level.h"
#include "game/menu/menu.h"
#include "game/state/loading.h"
#include "game/state/profile.h"
#include "game/state/show_value.h"
#include "game/state/splash.h"

static void register_state_types(engine::Registry& r) {
    register_profile_statics(r);
    // Splash passes "EnablePrivacy" and "LoadMenu" to invoke() as text, so these names must stay
    // equal to the strings used there.
    r.behaviour<Splash>("Splash")
        .field("time", &Splash::time)
        .field("privacyPanel", &Splash::privacyPanel)
        .field("LoadingText", &Splash::LoadingText)
        .method("EnablePrivacy", &Splash::EnablePrivacy)
        .method("Close", &Splash::Close)
        .method("LoadMenu", &Splash::LoadMenu);
    // The names repeat the members' exact spelling, odd ones included; text that refers to a
    // member has to use the same spelling.
    r.behaviour<Loading>("Loading")
        .field("fill_bar", &Loading::fill_bar)
        .field("prctage_txt", &Loading::prctage_txt)
        .field("scen_index", &Loading::scen_index)
        .field("waitTime", &Loading::waitTime)
        .field("is_gamePlay", &Loading::is_gamePlay)
        .method("load_scens", &Loading::load_scens)
        .method("load_scen", &Loading::load_scen);
    r.behaviour<show_value>("show_value")
        .field("em_value", &show_value::em_value)
        .method("calculate_values", &show_value::calculate_values)
        .method("reward_complete", &show_value::reward_complete)
        .method("reward_btn_pressed", &show_value::reward_btn_pressed);
}

void register_game_types(engine::Registry& r) {
    register_state_types(r);
    register_menu_types(r);
    register_level_types(r);
    register_effects_types(r);
}

void register_scene_types(engine::Registry& r) {
    engine::register_engine_types(r);
    kit::register_kit_types(r);
    register_ads_types(r);
    register_game_types(r);
}

void game_engine_settings(engine::EngineConfig& c) {
    // The window's drivers and textures leave little room under the memory
    // goal for a second copy of the city's objects: restarts plan the file
    // again, headless as in the window, so both build a restart the same way.
    c.keep_restart_plan = false;
}
