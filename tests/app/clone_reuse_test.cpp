// Reusing destroyed clones is invisible to the game: a fight played with the
// clone pools and the same fight with every clone built anew go through the
// same states, frame by frame (the replay digest: every object's place and
// active flag, health, time, kills, profile; and the effects' own state:
// every particle system's particles and clock, every trail's points).
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "kit/particles.h"
#include "replay.h"
#include "support/fight.h"
#include "support/log_guard.h"

namespace {

struct Played {
    std::vector<std::uint64_t> hashes;  // one per frame
    std::size_t parked = 0;             // clones waiting at the end
    int shots = 0;
};

// What the digest leaves out: the effects' simulated state.
std::uint64_t effects_hash(const engine::Engine& e) {
    std::uint64_t h = 1469598103934665603ull;
    auto mix = [&h](double v) {
        const auto bits = static_cast<std::uint64_t>(v * 4096.0);
        h = (h ^ bits) * 1099511628211ull;
    };
    e.each_component<kit::ParticleSystem>([&](const kit::ParticleSystem& p) {
        mix(static_cast<double>(p.particle_count()));
        mix(p.time());
        mix(p.is_emitting());
        for (const kit::Particle& q : p.particles()) mix(q.position.x + q.position.y + q.position.z + q.size);
    });
    e.each_component<kit::Trail>([&](const kit::Trail& t) {
        mix(static_cast<double>(t.points().size()));
        for (const auto& q : t.points()) mix(q.position.x + q.position.y + q.position.z + q.age);
    });
    return h;
}

Played play(int level, bool reuse, int frames) {
    engine::EngineConfig config;
    config.reuse_clones = reuse;
    test::Fight fight(level, config);
    Played p;
    for (int i = 0; i < frames; ++i) {
        fight.step();
        p.hashes.push_back(replay::state_hash(*fight.e) ^ effects_hash(*fight.e) * 31);
    }
    p.parked = fight.e->parked_clones();
    p.shots = fight.shots();
    return p;
}

class CloneReuse : public ::testing::TestWithParam<int> {};

TEST_P(CloneReuse, AFightWithReusedClonesGoesThroughTheStatesOfOneWithFreshClones) {
    constexpr int kFrames = 900;
    const Played fresh = play(GetParam(), false, kFrames);
    const Played reused = play(GetParam(), true, kFrames);
    EXPECT_EQ(fresh.parked, 0u);
    EXPECT_GT(reused.parked, 0u) << "nothing was parked: the fight did not exercise the pools";
    EXPECT_GT(reused.shots, 50);
    EXPECT_EQ(reused.shots, fresh.shots);
    std::size_t first = 0;
    while (first < kFrames && fresh.hashes[first] == reused.hashes[first]) ++first;
    EXPECT_EQ(first, static_cast<std::size_t>(kFrames)) << "the runs part at frame " << first + 1 << " of the fight";
}

// Level 1 (shots, sparks, trails) and level 12 (kills, wrecks, civilians).
INSTANTIATE_TEST_SUITE_P(Levels, CloneReuse, ::testing::Values(1, 12));

// Clones made ahead: a reservation parks as many as the largest count asked
// (asking less, or the same again, makes none), instantiate takes those
// before it builds any, and a template that is not there is refused.
TEST(ReservedClones, ParkTheLargestCountAskedAndAreTakenFirst) {
    register_scene_types(engine::Registry::global());
    engine::EngineConfig config;
    config.assets = IRONSTREET_ASSETS;
    engine::Engine e(config, engine::PrefsStore::in_memory());
    constexpr std::size_t kObjects = 2;  // Blood: the splash and its pool on the ground
    ASSERT_TRUE(e.reserve_clones("Blood", 3));
    EXPECT_EQ(e.parked_clones(), 3 * kObjects);
    ASSERT_TRUE(e.reserve_clones("Blood", 2));
    ASSERT_TRUE(e.reserve_clones("Blood", 3));
    EXPECT_EQ(e.parked_clones(), 3 * kObjects);
    ASSERT_TRUE(e.reserve_clones("Blood", 4));
    EXPECT_EQ(e.parked_clones(), 4 * kObjects);
    std::vector<engine::ObjectHandle> made;
    for (int i = 0; i < 5; ++i) made.push_back(e.instantiate("Blood", glm::vec3(static_cast<float>(i), 0, 0), glm::quat(1, 0, 0, 0)));
    EXPECT_EQ(e.parked_clones(), 0u);  // four taken, the fifth built anew
    for (auto h : made) {
        const engine::SceneObject* o = e.get(h);
        ASSERT_NE(o, nullptr);
        EXPECT_EQ(o->name(), "Blood");
        EXPECT_TRUE(o->active_in_hierarchy());
        EXPECT_EQ(o->children().size(), kObjects - 1);
    }
    EXPECT_FLOAT_EQ(e.get(made[3])->world_position().x, 3.0f);
    for (auto h : made) e.destroy(h);
    e.frame(1.0 / 60.0);
    EXPECT_EQ(e.parked_clones(), 5 * kObjects);
    {
        test::ExpectErrors missing("scene", "NoSuchTemplate");
        EXPECT_FALSE(e.reserve_clones("NoSuchTemplate", 1));
    }
    // Without reuse there is nothing to park: the template is planned only.
    config.reuse_clones = false;
    engine::Engine fresh(config, engine::PrefsStore::in_memory());
    EXPECT_TRUE(fresh.reserve_clones("Blood", 3));
    EXPECT_EQ(fresh.parked_clones(), 0u);
}

// Two enemy kinds fire the same muzzle flash and tracer: each kind's
// reservation of them counts on its own and they add up, so a fight of both
// kinds finds a flash and a tracer parked for every shot (the largest alone
// would leave one kind's shots to build theirs mid-fight).
TEST(ReservedClones, WhatTwoTemplatesNeedOfAThirdAddsUp) {
    register_scene_types(engine::Registry::global());
    engine::EngineConfig config;
    config.assets = IRONSTREET_ASSETS;
    auto parked_for = [&](std::initializer_list<std::pair<const char*, std::size_t>> asks) {
        engine::Engine e(config, engine::PrefsStore::in_memory());
        for (const auto& [name, n] : asks) EXPECT_TRUE(e.reserve_clones(name, n));
        return e.parked_clones();
    };
    const std::size_t grunts = parked_for({{"EnemyGrunt", 4}});
    const std::size_t runner = parked_for({{"EnemyRunner", 1}});
    EXPECT_EQ(parked_for({{"EnemyGrunt", 4}, {"EnemyRunner", 1}}), grunts + runner);
    EXPECT_EQ(parked_for({{"EnemyRunner", 1}, {"EnemyGrunt", 4}}), grunts + runner) << "in either order";
    // One kind asked again for fewer adds nothing.
    EXPECT_EQ(parked_for({{"EnemyGrunt", 4}, {"EnemyGrunt", 2}}), grunts);
}

}  // namespace
