// Faults a player met, each held to its fix, headless on the real play and
// menu scenes: the rifle after a car ride, an outcome decided once, the
// stored weapon at the start of a run, and the parts the scenes must bind
// (the victory dance and its music, reinforcements, the menus' buttons).
#include "support/log_guard.h"
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "ads/ads.h"
#include "engine/animator.h"
#include "engine/audio.h"
#include "game/level/level.h"
#include "game/menu/garage.h"
#include "game/state/show_value.h"
#include "kit/mesh.h"
#include "kit/tween.h"
#include "support/game_world.h"

namespace {

constexpr int kSecond = 60;

class Play : public ::testing::Test {
protected:
    std::unique_ptr<test::Game> g;
    void open(int level_no, engine::PrefsStore prefs = engine::PrefsStore::in_memory()) {
        g = std::make_unique<test::Game>("GamePlay", std::move(prefs));
        GameManager1::level_no() = level_no;
        g->step(2);
        ASSERT_EQ(g->e->scene_name(), "GamePlay");
        g->click("Canvas/StartPanel/StartButton");
        g->step(1);
    }
    ingamegui& gui() { return g->comp<ingamegui>("Canvas/HUD"); }
    gamestarter& starter() { return g->comp<gamestarter>("GameManager"); }
    int live(const std::string& name) {
        int n = 0;
        for (auto h : g->e->roots())
            if (auto* o = g->e->get(h); o && o->active_in_hierarchy() && o->name() == name) ++n;
        return n;
    }
    void reach_target() {
        for (int i = 0; i < gui().totelenemies[GameManager1::level_no()]; ++i) gui().counter();
    }
    void kill_hero() { g->comp<kit::CharacterController>("Hero").damage(1e6f); }
};

// The gun in his hands is hidden by scale while he drives: two rides in a row
// give it back at the scale it had each time (here an odd one, so a gun put
// back as a one-metre cube shows), never a unit scale.
TEST_F(Play, TheRifleComesBackFromACarRideAtTheScaleItWasBuiltWith) {
    open(1);
    engine::SceneObject& rifle = g->obj("Hero/Gun");
    rifle.transform().set_scale({0.4f, 0.9f, 0.7f});
    const glm::vec3 built = rifle.transform().scale();
    ASSERT_LT(built.x, 0.5f);
    engine::ObjectHandle car;
    for (const Traffic* t : g->e->find_components<Traffic>())
        if (!t->is_buss && t->object().active_in_hierarchy()) car = t->object_handle();
    ASSERT_TRUE(g->e->alive(car));
    for (int ride = 0; ride < 2; ++ride) {
        gamestarter::current_car_player() = car;
        starter().enable_car_controls();
        starter().enable_car_controls();  // a second press while driving
        EXPECT_EQ(rifle.transform().scale(), glm::vec3(0.0f)) << "ride " << ride;
        g->step(kSecond);
        starter().thirdperson_btn_pressed();
        for (int i = 0; i < 3 * kSecond && starter().mode != ControlMode::on_foot; ++i) g->step();
        ASSERT_EQ(starter().mode, ControlMode::on_foot) << "ride " << ride;
        EXPECT_EQ(rifle.transform().scale(), built) << "ride " << ride;
    }
}

// One outcome per level play, whichever comes first.
struct OutcomeCase {
    const char* name;
    bool win_first;
    bool by_fail_volume;  // the loss by a vehicle in a fail volume, else by the hero's death
};
class Outcome : public Play, public ::testing::WithParamInterface<OutcomeCase> {};

TEST_P(Outcome, ALevelIsWonOrLostOnceAndTheOtherNeverFollows) {
    const OutcomeCase c = GetParam();
    open(2);
    auto& prefs = g->e->prefs();
    prefs.set_int("unlock_level", 2);
    const int coins = prefs.get_int("coins");
    auto lose = [&] {
        if (c.by_fail_volume) gui().failed_game();  // what failme calls
        else kill_hero();
    };
    g->obj("Canvas/CarButton").set_active(true);  // the hero stands at a car
    gui().tut_active();                            // with its hint up
    if (c.win_first) {
        reach_target();
        g->step(4 * kSecond + 2);
        ASSERT_TRUE(gui().won());
        lose();
    } else {
        lose();
        g->step(2 * kSecond + 2);
        ASSERT_TRUE(gui().failed());
        reach_target();  // the last bullets in flight still kill
    }
    g->step(5 * kSecond);
    EXPECT_EQ(gui().won(), c.win_first);
    EXPECT_EQ(gui().failed(), !c.win_first);
    EXPECT_EQ(g->obj("Canvas/CompletePanel").active_self(), c.win_first);
    EXPECT_EQ(g->obj("Canvas/FailPanel").active_self(), !c.win_first);
    EXPECT_EQ(prefs.get_int("coins"), coins + (c.win_first ? 200 : 0));
    EXPECT_EQ(prefs.get_int("unlock_level"), c.win_first ? 3 : 2);
    EXPECT_EQ(live("Dancer"), c.win_first ? 1 : 0) << "the dance follows a win only";
    EXPECT_FALSE(g->obj("Canvas/CarButton").active_self()) << "no car to take over the panel";
    EXPECT_FALSE(g->obj("Canvas/PickCarPanel").active_self()) << "nor its hint";
}

INSTANTIATE_TEST_SUITE_P(Orders, Outcome, ::testing::Values(
    OutcomeCase{"WinThenDeath", true, false}, OutcomeCase{"WinThenFailVolume", true, true},
    OutcomeCase{"DeathThenDelayedWin", false, false}, OutcomeCase{"FailVolumeThenDelayedWin", false, true}),
    [](const auto& info) { return std::string(info.param.name); });

// A new run on a profile whose player chose weapon 4 last time: the hero
// wears weapon 4's skin at the level start, with no visit to the shop.
TEST_F(Play, TheStoredWeaponIsWornAtTheLevelStartOfANewRun) {
    auto prefs = engine::PrefsStore::in_memory();
    prefs.set_int("gun_no", 4);
    open(1, std::move(prefs));
    EXPECT_EQ(GameManger::gun_no(), 4);
    EXPECT_EQ(g->e->service<kit::MeshLibrary>().material("HeroShirt")->texture, starter().player4[0].get(*g->e).texture);
    EXPECT_EQ(g->e->service<kit::MeshLibrary>().material("HeroPants")->texture, starter().player4[1].get(*g->e).texture);
}

// The victory jingle and the dance belong to a win: not at the level's load,
// not during play, not after a loss; after a win, both, and the level music stops.
TEST_F(Play, TheDanceAndTheWinMusicComeAfterAWinOnly) {
    open(1);
    auto& jingle = g->comp<engine::AudioSource>("WinMusic");
    EXPECT_EQ(jingle.plays(), 0) << "the level's load plays no jingle";
    g->step(10 * kSecond);
    EXPECT_EQ(jingle.plays(), 0);
    EXPECT_EQ(live("Dancer"), 0);
    EXPECT_TRUE(g->obj("Music").active_self());
    reach_target();
    g->step(4 * kSecond + 2);
    ASSERT_TRUE(gui().won());
    EXPECT_EQ(jingle.plays(), 1);
    EXPECT_TRUE(g->obj("WinMusic").active_self());
    EXPECT_FALSE(g->obj("Music").active_self());
    EXPECT_EQ(live("Dancer"), 1);
    EXPECT_EQ(starter().mode, ControlMode::dancing);
    EXPECT_FALSE(g->obj("Canvas/Controls").active_self());
    EXPECT_TRUE(g->obj("Canvas/CompletePanel").active_self());
}

// Reinforcements: once a wave is out, one more enemy of kind 1 joins it at
// the wave's spawn point 3, then 2, every timer period; none before a wave.
TEST_F(Play, ReinforcementsJoinTheCurrentWaveOnTheScenesTimer) {
    open(1);
    auto& timer = g->comp<engine::Animator>("GameManager");
    ASSERT_FALSE(timer.states.empty());
    const float period = timer.states[0].length;
    ASSERT_GT(period, 0.0f);
    WaveManager& w = g->comp<WaveManager>("GameManager");
    const std::string kind1 = w.enemies[1];
    g->step(static_cast<int>(period * kSecond) + 2);
    EXPECT_EQ(live(kind1), 0) << "no wave yet: nobody to reinforce";
    int first = 0;
    for (std::size_t i = 0; i < w.waves.size(); ++i)
        if (const auto* o = g->e->get(w.waves[i]); o && o->path().rfind("Levels/Level1/", 0) == 0) {
            first = static_cast<int>(i);
            break;
        }
    w.active_wave(first);
    g->step();
    const int at_start = live(kind1);
    const glm::vec3 p3 = g->e->get(w.spawn_points().at(3))->world_position();
    const glm::vec3 p2 = g->e->get(w.spawn_points().at(2))->world_position();
    auto newest_near = [&](glm::vec3 p) {
        for (const EnemyDead* d : g->e->find_components<EnemyDead>())
            if (d->object().name() == kind1 && glm::distance(d->object().world_position(), p) < 1.5f) return true;
        return false;
    };
    g->step(static_cast<int>(period * kSecond) + 1);
    EXPECT_EQ(live(kind1), at_start + 1) << "a reinforcement has come";
    EXPECT_TRUE(newest_near(p3));
    g->step(static_cast<int>(period * kSecond) + 1);
    EXPECT_EQ(live(kind1), at_start + 2);
    EXPECT_TRUE(newest_near(p2));
}

// ---- the menu's operations that only the scene calls

class MenuBindings : public ::testing::Test {
protected:
    test::Game g{"Menu"};
    void SetUp() override { g.step(2); }
};

// Every operation of the menus that a button or a scene event must call is
// called by one in the generated scene.
TEST_F(MenuBindings, EveryOperationOnlyTheSceneCallsIsBound) {
    std::set<std::string> bound;
    for (const engine::Button* b : g.e->find_components<engine::Button>())
        for (const auto& c : b->on_click) bound.insert(c.type + "." + c.method);
    for (const kit::RectTween* t : g.e->find_components<kit::RectTween>())
        for (const auto& c : t->on_complete) bound.insert(c.type + "." + c.method);
    for (const RewardedAd* r : g.e->find_components<RewardedAd>())
        for (const auto& c : r->on_rewarded) bound.insert(c.type + "." + c.method);
    for (const char* op : {"mainManu.hide_banner", "mainManu.start_anim", "HideMe.back_pressed", "Garrage.Select_Sniper",
                           "Garrage.OnDisableTween", "show_value.reward_complete", "RewardedAd.ShowRewardedAd"})
        EXPECT_TRUE(bound.count(op)) << op << " is bound nowhere";
}

TEST_F(MenuBindings, TheGaragesPicksShowTheirVehicleAndItsSlideComesOffOnceIn) {
    g.click("Canvas/MainPanel/GarageButton");
    g.step(1);
    g.click("Canvas/SecondFamily/MenuPanel/PlayButton");
    g.step(40);  // the panel slides in for 0.4 s
    EXPECT_EQ(g.e->find_components<kit::RectTween>().front()->enabled(), false) << "the slide's tween is off once in";
    for (int k : {3, 0, 4}) {
        g.click("Canvas/SecondFamily/GaragePanel/Pick" + std::to_string(k));
        g.step(1);
        EXPECT_EQ(g.comp<Garrage>("Canvas/SecondFamily/GaragePanel").count, k);
        for (int i = 0; i < 5; ++i) EXPECT_EQ(g.obj("GarageVehicles/Vehicle" + std::to_string(i)).active_self(), i == k);
    }
}

TEST_F(MenuBindings, TheQuitDialogsCornerClosesItAfterItsClosingClip) {
    g.click("Canvas/MainPanel/GarageButton");
    g.step(1);
    g.click("Canvas/SecondFamily/MenuPanel/ExitButton");
    g.step(1);
    const std::string quit = "Canvas/SecondFamily/MenuPanel/QuitPanel";
    ASSERT_TRUE(g.obj(quit).active_self());
    g.click(quit + "/CloseButton");
    g.step(kSecond);
    EXPECT_TRUE(g.obj(quit).active_self()) << "the closing clip plays first";
    EXPECT_TRUE(g.comp<engine::Animator>(quit).get_bool("back"));
    g.step(kSecond / 2);
    EXPECT_FALSE(g.obj(quit).active_self());
    EXPECT_FALSE(g.e->quit_requested());
}

TEST_F(MenuBindings, AWatchedVideoOfTheShopPaysAHundredCoinsOnceIntoTheShownBalance) {
    test::ExpectErrors uninitialized("ads", "not Initialize", 0);
    if (!OrbwickAdsMediation::Instance()) g.e->get(g.e->create_object("AdService"))->add_component<OrbwickAdsMediation>();
    g.step(1);
    OrbwickAdsMediation* ads = OrbwickAdsMediation::Instance();
    ASSERT_NE(ads, nullptr);
    g.click("Canvas/MainPanel/PlayButton");
    g.step(1);
    const int coins = g.e->prefs().get_int("coins");
    const std::size_t before = ads->OnRewardedAdCompleted.size();
    g.click("Canvas/WeaponPanel/FreeCoinsButton");
    g.click("Canvas/WeaponPanel/FreeCoinsButton");
    EXPECT_EQ(ads->OnRewardedAdCompleted.size(), before + 1) << "one subscription however often it is pressed";
    ads->OnRewardedAdCompleted.Invoke();
    EXPECT_EQ(g.e->prefs().get_int("coins"), coins + 100);
    EXPECT_EQ(g.comp<engine::Text>("Canvas/WeaponPanel/Coins/Value").text, std::to_string(coins + 100));
    ads->OnRewardedAdCompleted.Invoke();
    EXPECT_EQ(g.e->prefs().get_int("coins"), coins + 100) << "a video pays once";
}

}  // namespace
