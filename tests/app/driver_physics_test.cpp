// The driver's "bodies" and "raycast" commands on the playground, in process
// and through the real program started with --scene Playground.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "driver.h"
#include "runner.h"
#include "support/child.h"
#include "support/driver_session.h"
#include "support/game_world.h"

using nlohmann::json;

namespace {

// The playground's bodies and rays are checked through the driver's JSON answers, first in process
// and then in a child process that runs the real program. The in-process tests step the scene
// before they ask, then look bodies up by path. The child test moves the hero with an input
// request and reads the result from the bodies list.
class DriverPhysics : public ::testing::Test, protected test::DriverSession {
protected:
    DriverPhysics() : DriverSession("Playground") {}
    // Searches the list in order and gives back a copy, or a null JSON value when no path matches.
    // Callers assert that it is not null before they read keys from it.
    static json body(const json& answer, const std::string& path) {
        for (const auto& b : answer.at("bodies"))
            if (b.at("path") == path) return b;
        return nullptr;
    }
};

TEST_F(DriverPhysics, BodiesListsBodiesAndCharactersWithHealth) {
    ask({{"cmd", "step"}, {"frames", 30}});
    const json a = ask({{"cmd", "bodies"}});
    ASSERT_TRUE(a.at("ok").get<bool>()) << a;
    const json hero = body(a, "Hero");
    ASSERT_FALSE(hero.is_null()) << a;
    EXPECT_EQ(hero.at("tag"), "Player");
    EXPECT_EQ(hero.at("health"), 100.0);
    EXPECT_TRUE(hero.at("kinematic").get<bool>());
    const json car = body(a, "TrafficCar");
    ASSERT_FALSE(car.is_null());
    EXPECT_TRUE(car.at("kinematic").get<bool>());
    EXPECT_FALSE(car.contains("health"));
    // The absolute x and z parts are added, so the car may drive in any direction along the
    // ground.
    EXPECT_GT(std::abs(car.at("velocity")[0].get<float>()) + std::abs(car.at("velocity")[2].get<float>()), 1.0f) << "on its path";
    const json crate = body(a, "Crates/Crate1");
    ASSERT_FALSE(crate.is_null());
    EXPECT_FALSE(crate.at("kinematic").get<bool>());
    EXPECT_NEAR(crate.at("position")[1].get<float>(), 0.5f, 0.05f);
}

TEST_F(DriverPhysics, RaycastAnswersTheFirstHitOrAllOfThem) {
    ask({{"cmd", "step"}, {"frames", 1}});
    json a = ask({{"cmd", "raycast"}, {"from", {0, 10, -15}}, {"to", {0, -5, -15}}});
    ASSERT_TRUE(a.at("hit").get<bool>()) << a;
    EXPECT_EQ(a.at("path"), "Hero");
    // The capsule's foot is at 0.15 and it is 1.8 tall, so the ray should meet it at 1.95, give or
    // take 0.05.
    EXPECT_NEAR(a.at("point")[1].get<float>(), 0.15f + 1.8f, 0.05f) << "the top of the hero's capsule";
    a = ask({{"cmd", "raycast"}, {"from", {0, 10, -15}}, {"to", {0, -5, -15}}, {"all", true}});
    ASSERT_GE(a.at("hits").size(), 3u) << a;
    EXPECT_EQ(a.at("hits")[1].at("path"), "Street/Sidewalk");
    // A miss still carries the "hit" key, set to false.
    EXPECT_FALSE(ask({{"cmd", "raycast"}, {"from", {0, 50, 0}}, {"to", {0, 60, 0}}}).at("hit").get<bool>());
    json bad = ask({{"cmd", "raycast"}, {"from", {0, 1}}, {"to", {0, 0, 0}}});
    EXPECT_FALSE(bad.at("ok").get<bool>());
    EXPECT_NE(bad.at("error").get<std::string>().find("\"from\" must be [x, y, z]"), std::string::npos);
}

TEST(DriverPhysicsChild, PlaygroundStartsByNameAndTheHeroWalksFromTheInputActions) {
    // Declared before the child, so it is destroyed after it and the data folder outlasts the
    // process.
    test::TempDir data;
    test::Child game({IRONSTREET_BIN, "--headless", "--drive", "--scene", "Playground", "--data-dir", data.path().string(),
                      "--assets", IRONSTREET_ASSETS});
    auto ask = [&](const json& j) {
        const std::string line = game.ask(j.dump());
        json a = json::parse(line.empty() ? "{}" : line);
        EXPECT_TRUE(a.value("ok", false)) << j << " -> " << line;
        return a;
    };
    EXPECT_EQ(ask({{"cmd", "scene"}}).at("scene"), "Playground");
    ask({{"cmd", "step"}, {"frames", 10}});
    ask({{"cmd", "input"}, {"action", "move"}, {"x", 0}, {"y", -1}});
    ask({{"cmd", "step"}, {"frames", 60}});
    json hero;
    // The answer is kept in a variable because the loop walks a reference into it; a temporary
    // would be gone before the first pass.
    const json bodies = ask({{"cmd", "bodies"}});
    for (const auto& b : bodies.at("bodies"))
        if (b.at("path") == "Hero") hero = b;
    ASSERT_FALSE(hero.is_null());
    // The hero starts at z -15, and 60 frames of y -1 must take it below -19.
    EXPECT_LT(hero.at("position")[2].get<float>(), -15.0f - 4.0f) << "a second of running back, away from the block";
    ask({{"cmd", "quit"}});
    EXPECT_EQ(game.wait(), 0);
}

}  // namespace
