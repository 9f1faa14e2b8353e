// Heap allocations of steady frames, counted at the allocator (its own test
// program: the counter replaces the global allocator). A steady frame of play
// -- waves out, the hero firing, shots striking, sparks and trails coming and
// going -- allocates nothing once the pools and lists are warm. Under the
// sanitizers only operator new is counted (they own malloc).
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "engine/engine.h"
#include "game/level/level.h"
#include "game/register.h"
#include "game/state/profile.h"
#include "kit/input.h"
#include "kit/shooter.h"
#include "support/world.h"

#include "alloc_counter.h"

namespace {

using test::kDt;

struct Level {
    std::unique_ptr<engine::Engine> e;

    explicit Level(int level) {
        register_scene_types(engine::Registry::global());
        GameManager1::level_no = level;
        engine::EngineConfig c;
        c.assets = IRONSTREET_ASSETS;
        e = std::make_unique<engine::Engine>(c, engine::PrefsStore::in_memory());
        EXPECT_TRUE(e->open_scene(e->scene_index_of("GamePlay")));
        for (int i = 0; i < 3; ++i) e->frame(kDt);
        e->find_components<gamestarter>().front()->start_btn_pressed();
        // Every wave of the level's district at once.
        WaveManager* waves = e->find_components<WaveManager>().front();
        const std::string district = "Levels/Level" + std::to_string(level) + "/";
        for (int n = 0; n < static_cast<int>(waves->waves.size()); ++n) {
            const engine::SceneObject* group = e->get(waves->waves[static_cast<std::size_t>(n)]);
            if (!group || group->path().rfind(district, 0) != 0) continue;
            waves->active_wave(n);
            e->frame(kDt);
        }
        auto& in = e->service<kit::InputActions>();
        in.set_button(kit::Action::fire, true);
        in.set_axis2(kit::Action::look, {0.2f, 0.0f});
    }
    int shots() const {
        int n = 0;
        e->each_component<kit::Shooter>([&](const kit::Shooter& s) { n += s.shots(); });
        return n;
    }
};

TEST(SteadyFrame, ShootingInALevelAllocatesNothing) {
    Level level(1);
    // Warm: every kind of clone has been made, parked and taken again.
    for (int i = 0; i < 600; ++i) level.e->frame(kDt);
    const int shots_before = level.shots();
    const std::size_t parked_before = level.e->parked_clones();
    const std::uint64_t a0 = g_allocs.load(), b0 = g_bytes.load();
    constexpr int kFrames = 300;
    for (int i = 0; i < kFrames; ++i) level.e->frame(kDt);
    const std::uint64_t allocs = g_allocs.load() - a0, bytes = g_bytes.load() - b0;
    // The frames measured did what a fight does: shots fired and clones reused.
    EXPECT_GT(level.shots() - shots_before, 20);
    EXPECT_GT(parked_before, 0u);
    EXPECT_EQ(allocs, 0u) << bytes << " bytes in " << allocs << " allocations over " << kFrames << " frames";
}

}  // namespace
