#include "game/register.h"

#include "ads/ads.h"
#include "engine/builtin.h"
#include "engine/registry.h"
#include "kit/kit.h"
#include "game/menu/main_manu.h"
#include "game/state/loading.h"
#include "game/state/profile.h"
#include "game/state/splash.h"

static void register_state_types(engine::Registry& r) {
    register_profile_statics(r);
    r.behaviour<Splash>("Splash")
        .field("time", &Splash::time)
        .field("privacyPanel", &Splash::privacyPanel)
        .field("LoadingText", &Splash::LoadingText)
        .method("EnablePrivacy", &Splash::EnablePrivacy)
        .method("Close", &Splash::Close)
        .method("LoadMenu", &Splash::LoadMenu);
    r.behaviour<Loading>("Loading")
        .field("fill_bar", &Loading::fill_bar)
        .field("prctage_txt", &Loading::prctage_txt)
        .field("scen_index", &Loading::scen_index)
        .field("waitTime", &Loading::waitTime)
        .field("is_gamePlay", &Loading::is_gamePlay)
        .method("load_scens", &Loading::load_scens)
        .method("load_scen", &Loading::load_scen);
}

static void register_menu_types(engine::Registry& r) {
    r.static_field("EnableRespectivePanel.menuPanelNum", &EnableRespectivePanel::menuPanelNum);
    r.static_field("level_selection.totel_level", &level_selection::totel_level);
    r.behaviour<mainManu>("mainManu")
        .field("main_panel", &mainManu::main_panel)
        .field("setting_panel", &mainManu::setting_panel)
        .field("weapon_panel", &mainManu::weapon_panel)
        .field("level_panel", &mainManu::level_panel)
        .field("loading_panel", &mainManu::loading_panel)
        .field("sound_things", &mainManu::sound_things)
        .field("music_thing", &mainManu::music_thing)
        .method("setProfiledefaults", &mainManu::setProfiledefaults)
        .method("sound_btn_pressed", &mainManu::sound_btn_pressed)
        .method("music_btn_pressed", &mainManu::music_btn_pressed)
        .method("level_btn_pressed", &mainManu::level_btn_pressed)
        .method("show_banner", &mainManu::show_banner)
        .method("hide_banner", &mainManu::hide_banner)
        .method("show_intersitial", &mainManu::show_intersitial);
    r.behaviour<Main_Menu>("Main_Menu")
        .field("SelectionPanel", &Main_Menu::SelectionPanel)
        .field("quitPanel", &Main_Menu::quitPanel)
        .field("settingsPanel", &Main_Menu::settingsPanel)
        .field("iconAd", &Main_Menu::iconAd)
        .field("MissionSelectionPanel", &Main_Menu::MissionSelectionPanel)
        .method("FirstTime", &Main_Menu::FirstTime);
    r.behaviour<EnableRespectivePanel>("EnableRespectivePanel")
        .field("MenuPanel", &EnableRespectivePanel::MenuPanel)
        .field("GunSelectionPanel", &EnableRespectivePanel::GunSelectionPanel)
        .field("MissionSelectionPanel", &EnableRespectivePanel::MissionSelectionPanel);
    r.behaviour<level_selection>("level_selection");
}

void register_game_types(engine::Registry& r) {
    register_state_types(r);
    register_menu_types(r);
}

void register_scene_types(engine::Registry& r) {
    engine::register_engine_types(r);
    kit::register_kit_types(r);
    register_ads_types(r);
    register_game_types(r);
}
