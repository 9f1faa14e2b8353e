// The playground scene of the build: its cast, the pause, and a repeatable run.
#include <gtest/gtest.h>

#include <cstring>

#include "engine/builtin.h"
#include "engine/physics.h"
#include "kit/input.h"
#include "kit/kit.h"
#include "kit/path.h"
#include "kit/shooter.h"
#include "support/world.h"

namespace {

// Plays the playground scene headless, from its asset folder, and checks its cast, the freeze at
// time scale 0 and bit-for-bit repeatability. Tests open a fresh engine here, feed input actions
// between frames and compare snapshots of poses and shots. Component types have to be registered
// before the scene opens, since it is loaded through the registry.
std::unique_ptr<engine::Engine> open_playground(std::uint64_t seed = 1) {
    engine::register_engine_types(engine::Registry::global());
    kit::register_kit_types(engine::Registry::global());
    engine::EngineConfig config;
    config.assets = IRONSTREET_ASSETS;
    config.seed = seed;
    auto e = std::make_unique<engine::Engine>(config, engine::PrefsStore::in_memory());
    // EXPECT rather than ASSERT, which gtest allows only in functions returning void; a failed
    // load is reported and the engine is still returned.
    EXPECT_TRUE(e->open_scene(e->scene_index_of("Playground")));
    return e;
}

// Every pose in the scene and every shot in flight, as raw bytes.
std::vector<float> snapshot(engine::Engine& e) {
    std::vector<float> out;
    e.walk([&](engine::SceneObject& o) {
        const glm::vec3 p = o.transform().position();
        const glm::quat q = o.transform().rotation();
        out.insert(out.end(), {p.x, p.y, p.z, q.x, q.y, q.z, q.w});
    });
    // Shots follow the seven floats per object, so a shot appearing or ending changes the length
    // and the snapshots differ.
    for (const auto& s : e.service<kit::Projectiles>().in_flight()) out.insert(out.end(), {s.position.x, s.position.y, s.position.z});
    return out;
}

TEST(Playground, HasAHeroTwoEnemiesATrafficCarOnAPathAndCrates) {
    test::LogWatch log;
    auto e = open_playground();
    EXPECT_EQ(e->find_with_tag("Player").size(), 1u);
    EXPECT_EQ(e->find_with_tag("Enemy").size(), 2u);
    auto* car = e->get(e->find("TrafficCar"));
    ASSERT_NE(car, nullptr);
    ASSERT_NE(car->get_component<kit::PathFollower>(), nullptr);
    EXPECT_TRUE(car->get_component<engine::RigidBody>()->is_kinematic);
    EXPECT_EQ(e->get(e->find("Crates"))->children().size(), 4u);
    const glm::vec3 start = car->transform().position();
    for (int i = 0; i < 120; ++i) e->frame(test::kDt);
    EXPECT_GT(glm::length(car->transform().position() - start), 5.0f) << "the car drives its path";
    // Compared with an empty list instead of testing empty(), so a failure prints the messages.
    EXPECT_EQ(log.errors(), std::vector<std::string>{});
}

TEST(Playground, TimeScaleZeroFreezesBodiesCharactersProjectilesAndPaths) {
    auto e = open_playground();
    auto& shots = e->service<kit::Projectiles>();
    int frames = 0;
    while (shots.in_flight().empty() && frames++ < 900) e->frame(test::kDt);
    ASSERT_FALSE(shots.in_flight().empty()) << "the near enemy opens fire";
    auto& in = e->service<kit::InputActions>();
    // The hero is set moving and stays so, as the freeze would prove little for a character at
    // rest.
    in.set_axis2(kit::Action::move, {1, 1});
    e->frame(test::kDt);
    e->set_time_scale(0.0f);
    // One frame runs at scale 0 before the reference snapshot, so the comparison covers frozen
    // frames alone.
    e->frame(test::kDt);
    const auto before = snapshot(*e);
    for (int i = 0; i < 60; ++i) e->frame(test::kDt);
    EXPECT_EQ(snapshot(*e), before);
    e->set_time_scale(1.0f);
    e->frame(test::kDt);
    EXPECT_NE(snapshot(*e), before);
}

TEST(Playground, SameSeedAndInputsTwiceGiveIdenticalPositions) {
    auto run = [] {
        auto e = open_playground(7);
        auto& in = e->service<kit::InputActions>();
        std::vector<std::vector<float>> frames;
        for (int i = 0; i < 400; ++i) {
            // Inputs are set ahead of the frame that reads them and hold until changed, so both
            // runs see the same script.
            if (i == 30) in.set_axis2(kit::Action::move, {-0.6f, 1});
            if (i == 90) in.set_button(kit::Action::fire, true);
            if (i == 200) in.set_axis2(kit::Action::look, {0.5f, 0});
            e->frame(test::kDt);
            frames.push_back(snapshot(*e));
        }
        return frames;
    };
    const auto a = run();
    const auto b = run();
    ASSERT_EQ(a.size(), b.size());
    // The size check comes first so memcmp stays within both buffers; comparing bytes also tells
    // 0.0 from -0.0, which == would not.
    for (std::size_t f = 0; f < a.size(); ++f)
        ASSERT_TRUE(a[f].size() == b[f].size() && std::memcmp(a[f].data(), b[f].data(), a[f].size() * sizeof(float)) == 0)
            << "first differing frame: " << f + 1;
}

}  // namespace
