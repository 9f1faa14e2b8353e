// Two whole games in one process, as a phone's recreated activity starts the
// game again: each engine is a run of its own, so the second starts from the
// run-wide statics' first values and sets its ad networks up again.
#include "support/log_guard.h"
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "ads/ads.h"
#include "game/level/level.h"
#include "game/menu/menu.h"
#include "game/state/profile.h"
#include "sdk/sandbox.h"
#include "support/game_world.h"

namespace {

// Every run-wide static the driver shows, by name, as the run has it now.
std::map<std::string, std::string> statics_now() {
    std::map<std::string, std::string> out;
    for (const auto& s : engine::Registry::global().statics()) out[s.name] = s.get().dump();
    return out;
}

enum class End { win, quit };

// A player closes the full-screen ad the game shows over a panel, once it can be closed.
void close_any_ad(test::Game& g) {
    auto& sandbox = g.e->service<sdk::Sandbox>();
    for (int i = 0; i < 20 * 60 && sandbox.overlay(); ++i) {
        if (sandbox.act(sdk::Action::close).empty()) break;
        g.step();
    }
    g.step();
}

struct Seen {
    std::map<std::string, std::string> statics_at_start;
    bool menu_on_main_panel = false;
    bool ads_set_up = false;
};

// Splash, menu, level 1 started, then won (next: back to the menu's level
// grid) or quit from the pause panel (home: back to the menu), and the run
// torn down. On its way the run changes every static it can, so a state that
// outlived it would show in the next run's start.
Seen play_a_game(End end) {
    Seen seen;
    test::LogWatch log;
    test::Game g("Splash");
    seen.statics_at_start = statics_now();
    EXPECT_TRUE(NetworkInitialization::dictionaryNetworks().empty()) << "no network is set up before the splash starts the service";
    g.step(30);
    g.click("Canvas/PrivacyPanel/CloseButton");
    EXPECT_GT(g.step_until_scene("Menu"), 0);
    g.step(2);
    seen.menu_on_main_panel = g.obj("Canvas/MainPanel").active_in_hierarchy() && !g.obj("Canvas/LevelPanel").active_in_hierarchy();
    const OrbwickAdsMediation* ads = OrbwickAdsMediation::Instance();
    seen.ads_set_up = ads && ads->IsInitialized() && !NetworkInitialization::dictionaryNetworks().empty() &&
                      log.contains("InitializeAdNetworks Initialized");

    g.start_level_from_menu(1);
    EXPECT_GT(g.step_until_scene("GamePlay"), 0);
    g.step(2);
    g.click("Canvas/StartPanel/StartButton");
    g.step(60);
    EXPECT_EQ(GameManager1::level_no(), 1);
    if (end == End::win) {
        ingamegui& gui = g.comp<ingamegui>("Canvas/HUD");
        for (int i = 0; i < gui.totelenemies[1]; ++i) gui.counter();
        g.step(5 * 60);  // the win comes 4 s after the last kill
        close_any_ad(g);
        EXPECT_TRUE(g.obj("Canvas/CompletePanel").active_self());
        g.click("Canvas/CompletePanel/NextButton");
        EXPECT_GT(g.step_until_scene("Menu"), 0);
        g.step(2);
        EXPECT_TRUE(g.obj("Canvas/LevelPanel").active_in_hierarchy()) << "the next button opens the menu on its level grid";
    } else {
        g.click("Canvas/IngamePanel/PauseButton");
        close_any_ad(g);
        g.click("Canvas/PausePanel/HomeButton");
        EXPECT_GT(g.step_until_scene("Menu"), 0);
    }
    // What else a long session could leave behind.
    GameManager1::sound_value() = 0.5f;
    GameManager1::music_value() = 0.5f;
    GameManager1::is_weapon_selection() = true;
    GameManager1::level_no() = 7;
    GameManger::gun_no() = 4;
    General::CurrentLevel() = 2;
    EnableRespectivePanel::menuPanelNum() = 3;
    level_selection::totel_level() = 5;
    EXPECT_NE(statics_now(), seen.statics_at_start);
    return seen;
}

TEST(RunState, ASecondGameInTheSameProcessStartsAfreshAndSetsItsAdsUpAgain) {
    const Seen first = play_a_game(End::win);
    EXPECT_TRUE(first.menu_on_main_panel);
    EXPECT_TRUE(first.ads_set_up);
    const Seen second = play_a_game(End::quit);
    EXPECT_EQ(second.statics_at_start, first.statics_at_start);
    EXPECT_TRUE(second.menu_on_main_panel) << "the first game's next button must not open the second's menu on the level grid";
    EXPECT_TRUE(second.ads_set_up) << "the ad networks are set up once per run, so once again in the second";
}

}  // namespace
