// A scene that cannot load leaves a working scene: with "fallback_scene" in
// project.json every failed load goes there at the frame's end (the build's
// first scene when the fallback is the one that failed), and the player is
// told.
#include "support/log_guard.h"
#include <gtest/gtest.h>

#include <functional>

#include "engine/notices.h"
#include "support/world.h"

namespace {

const char* kFaulty = R"({"objects": [ {"name": "X", "layer": 9} ]})";

std::string one(const char* name) { return std::string(R"({"objects": [ {"name": ")") + name + R"("} ]})"; }

struct FallbackCase {
    const char* name;
    const char* faulty;    // the scene whose file is damaged
    const char* fallback;  // project.json's "fallback_scene"
    bool keep_restart_plan;
    const char* first;      // the scene the run opens
    bool spoil_after_open;  // the file is damaged once the run is up (else before)
    // What the game asks for once the first scene is up (nothing: the run's open was the load).
    std::function<void(engine::Engine&)> ask;
    const char* lands;  // the scene the game is in afterwards
};

class Fallback : public ::testing::TestWithParam<FallbackCase> {};

TEST_P(Fallback, AFailedLoadLandsOnAWorkingSceneAndTellsThePlayer) {
    const FallbackCase c = GetParam();
    test::ExpectErrors refused("scene", "no layer 9");
    test::World w(test::World::SceneList{{"Splash", one("SplashRoot")}, {"Menu", one("MenuRoot")}, {"Level", one("LevelRoot")}});
    w.dir.write("project.json", std::string(R"({"scenes": ["Splash", "Menu", "Level"], "layers": ["Default"], "fallback_scene": ")") +
                                    c.fallback + "\"}");
    w.config.keep_restart_plan = c.keep_restart_plan;
    const std::string faulty = std::string("scenes/") + c.faulty + ".json";
    if (!c.spoil_after_open) w.dir.write(faulty, kFaulty);
    w.start(-1);
    ASSERT_TRUE(w.e->open_scene(w.e->scene_index_of(c.first)));
    if (c.spoil_after_open) w.dir.write(faulty, kFaulty);
    if (c.ask) c.ask(*w.e);
    w.step(2);
    EXPECT_EQ(w.e->scene_name(), c.lands);
    EXPECT_TRUE(w.e->find(std::string(c.lands) + "Root").is_set()) << "a fresh copy of the scene";
    const engine::Notice* notice = w.e->service<engine::Notices>().current();
    ASSERT_NE(notice, nullptr);
    EXPECT_EQ(notice->text, engine::Engine::load_failed_notice);
    EXPECT_EQ(w.e->service<engine::Notices>().all().size(), 1u) << "told once";
}

INSTANTIATE_TEST_SUITE_P(
    Loads, Fallback,
    ::testing::Values(
        FallbackCase{"ALoad", "Level", "Menu", true, "Menu", false, [](engine::Engine& e) { e.load_scene("Level"); }, "Menu"},
        FallbackCase{"AnAsynchronousLoad", "Level", "Menu", true, "Menu", false,
                     [](engine::Engine& e) { e.load_scene_async("Level", false); }, "Menu"},
        FallbackCase{"TheFallbackItself", "Menu", "Menu", true, "Level", false,
                     [](engine::Engine& e) { e.load_scene_async("Menu", true); }, "Splash"},
        FallbackCase{"ARestartWhoseFileChanged", "Level", "Menu", false, "Level", true,
                     [](engine::Engine& e) { e.load_scene("Level"); }, "Menu"},
        FallbackCase{"TheFirstSceneOpened", "Splash", "Menu", true, "Splash", false, nullptr, "Menu"}),
    [](const auto& info) { return std::string(info.param.name); });

// With neither the fallback nor the first scene loadable there is nowhere to
// go: the game stays where it was, and the log says why for each.
TEST(Fallback, NowhereToGoLeavesTheSceneAsItIs) {
    test::ExpectErrors refused("scene", "no layer 9", 2);
    test::World w(test::World::SceneList{{"Splash", kFaulty}, {"Menu", kFaulty}, {"Level", one("LevelRoot")}});
    w.dir.write("project.json", R"({"scenes": ["Splash", "Menu", "Level"], "layers": ["Default"], "fallback_scene": "Menu"})");
    w.start(2);
    const auto root = w.e->find("LevelRoot");
    EXPECT_FALSE(w.e->load_scene("Menu"));
    w.step(2);
    EXPECT_EQ(w.e->scene_name(), "Level");
    EXPECT_EQ(w.e->find("LevelRoot"), root) << "the same objects";
    EXPECT_EQ(w.e->service<engine::Notices>().current(), nullptr);
}

}  // namespace
