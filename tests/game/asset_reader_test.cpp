// Every file the game reads comes through its asset reader. Served from
// memory, as a phone's package serves them, with no assets folder on the
// disk at all, the real game starts level 1 and plays it exactly as it does
// from the folder: the scene, its templates, project.json and the physics
// settings, the meshes and materials, the ad configuration and sandbox.
#include "support/log_guard.h"
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>

#include "ads/config.h"
#include "engine/assets.h"
#include "engine/physics.h"
#include "support/game_world.h"

namespace {

namespace fs = std::filesystem;

// Every file of the game's assets, held in memory by its name inside them.
std::shared_ptr<engine::MemoryReader> assets_in_memory() {
    auto memory = std::make_shared<engine::MemoryReader>();
    for (const auto& f : fs::recursive_directory_iterator(IRONSTREET_ASSETS)) {
        if (!f.is_regular_file()) continue;
        std::ifstream in(f.path(), std::ios::binary);
        memory->add(f.path().lexically_relative(IRONSTREET_ASSETS).generic_string(),
                    std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
    }
    return memory;
}

// What a level start leaves: the objects by name, where the player stands, the frames' random draws.
struct Played {
    std::string scene;
    std::size_t objects = 0;
    glm::vec3 player{0.0f};
    std::uint64_t random = 0;
};

Played start_level(test::Game& g) {
    GameManager1::level_no() = 1;
    g.step(2);
    EXPECT_EQ(g.e->scene_name(), "GamePlay");
    g.click("Canvas/StartPanel/StartButton");
    g.step(120);  // two seconds of play: the first wave walks, the cars drive
    Played p;
    p.scene = g.e->scene_name();
    g.e->walk([&](engine::SceneObject&) { ++p.objects; });
    if (auto player = g.e->find_first_with_tag("Player"); player.is_set()) p.player = g.e->get(player)->world_position();
    p.random = g.e->random().next();
    return p;
}

TEST(AssetReader, ALevelStartsFromFilesHeldInMemoryAsFromTheFolder) {
    Played from_folder;
    {
        test::Game g("GamePlay");
        from_folder = start_level(g);
    }
    const auto memory = assets_in_memory();
    // A folder that does not exist: nothing can come from the disk.
    test::Game g("GamePlay", engine::PrefsStore::in_memory(), "/nonexistent/assets", memory);
    const Played from_memory = start_level(g);

    EXPECT_EQ(from_memory.scene, "GamePlay");
    EXPECT_EQ(from_memory.objects, from_folder.objects);
    EXPECT_EQ(from_memory.player, from_folder.player);
    EXPECT_EQ(from_memory.random, from_folder.random) << "the two runs drew the same random numbers";
    // The ad configuration, which the splash loads on a player's run, comes from memory too.
    EXPECT_NE(AdSequence::Instance(), nullptr);
    const auto asked = memory->asked();
    for (const char* name : {"project.json", "scenes/GamePlay.json", "physics.json", "ads/Ad Sequence.json"})
        EXPECT_TRUE(asked.count(name)) << name << " was not read through the reader";
    auto asked_under = [&](const std::string& folder) {
        return std::count_if(asked.begin(), asked.end(), [&](const std::string& n) { return n.rfind(folder, 0) == 0; });
    };
    EXPECT_GT(asked_under("templates/"), 0) << "templates";
    EXPECT_GT(asked_under("meshes/") + asked_under("materials/"), 0) << "meshes and materials";
}

}  // namespace
