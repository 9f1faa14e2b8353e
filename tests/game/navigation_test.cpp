// Every level's navigation mesh, built at its start from the shown district's
// static colliders: an enemy can walk from every spawn point of every wave to
// where the hero starts.
#include "support/log_guard.h"
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/level/level.h"
#include "kit/navigation.h"
#include "support/game_world.h"

namespace {

class LevelNavigation : public ::testing::TestWithParam<int> {};

TEST_P(LevelNavigation, ReachesEveryWavesSpawnPoints) {
    const int n = GetParam();
    test::Game g("GamePlay");
    GameManager1::level_no() = n;  // the run's statics start afresh with the game
    g.step(2);
    const std::string base = "Levels/Level" + std::to_string(n);
    const auto& nav = g.e->service<kit::Navigation>();
    ASSERT_TRUE(nav.ready());
    EXPECT_EQ(nav.root(), g.obj(base).handle()) << "built from the shown district";
    const glm::vec3 start = g.obj("Hero").world_position();
    auto& waves = g.comp<WaveManager>("GameManager");
    int groups = 0;
    for (auto h : waves.waves) {
        const engine::SceneObject* group = g.e->get(h);
        if (!group || !g.e->is_under(h, g.obj(base).handle())) continue;
        ++groups;
        std::vector<const engine::SceneObject*> points = {group};
        for (std::size_t i = 0; i < points.size(); ++i)
            for (auto c : points[i]->children()) points.push_back(g.e->get(c));
        for (const auto* p : points)
            EXPECT_TRUE(nav.reaches(p->world_position(), start, 1.5f) && nav.reaches(start, p->world_position(), 1.5f))
                << p->path() << " at " << p->world_position().x << ", " << p->world_position().z << " of level " << n;
    }
    EXPECT_GE(groups, 4);
}

INSTANTIATE_TEST_SUITE_P(Levels, LevelNavigation, ::testing::Range(1, 26));

}  // namespace
