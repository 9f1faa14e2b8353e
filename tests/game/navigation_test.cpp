// Every level's navigation mesh, baked by the build from the shown district's
// static colliders and read at its start: an enemy can walk from every spawn
// point of every wave to where the hero starts. The mesh read is the mesh the
// start would build.
#include "support/log_guard.h"
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/assets.h"

#include "game/level/level.h"
#include "kit/navigation.h"
#include "support/game_world.h"

namespace {

// The assets as the game reads them: the folder, then what the build made.
std::shared_ptr<const engine::AssetReader> game_reader() {
    return std::make_shared<engine::FolderReader>(IRONSTREET_ASSETS, std::vector<std::filesystem::path>{IRONSTREET_GENERATED_ASSETS});
}

class LevelNavigation : public ::testing::TestWithParam<int> {};

TEST_P(LevelNavigation, ReachesEveryWavesSpawnPoints) {
    const int n = GetParam();
    test::Game g("GamePlay", engine::PrefsStore::in_memory(), IRONSTREET_ASSETS, game_reader());
    GameManager1::level_no() = n;  // the run's statics start afresh with the game
    g.step(2);
    const std::string base = "Levels/Level" + std::to_string(n);
    const auto& nav = g.e->service<kit::Navigation>();
    ASSERT_TRUE(nav.ready());
    EXPECT_TRUE(nav.from_baked()) << "the baked " << kit::Navigation::baked_name("levels/Level" + std::to_string(n))
                                  << " fits the colliders the start makes";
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

// The baked file holds, byte for byte, the mesh the level's colliders build.
TEST(LevelNavigationBaked, EqualsTheMeshBuiltAtTheStart) {
    test::Game g("GamePlay", engine::PrefsStore::in_memory(), IRONSTREET_ASSETS, game_reader());
    GameManager1::level_no() = 13;
    g.step(2);
    auto& nav = g.e->service<kit::Navigation>();
    ASSERT_TRUE(nav.from_baked());
    const std::string baked = nav.baked();
    const std::size_t polygons = nav.polygon_count();
    ASSERT_TRUE(nav.build(g.obj("Levels/Level13").handle(), gamestarter::navigation_settings()));
    EXPECT_FALSE(nav.from_baked());
    EXPECT_EQ(nav.polygon_count(), polygons);
    EXPECT_TRUE(nav.baked() == baked) << "built " << nav.baked().size() << " bytes, baked " << baked.size();
}

}  // namespace
