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

}  // namespace
