// Bakes each level's navigation mesh ahead, so a level's start reads it
// instead of building it: opens "GamePlay" on each level in a fresh engine,
// as a player's start makes the level, and writes the mesh that start built
// (kit::Navigation::baked) to OUT_DIR/<kit::Navigation::baked_name(level)>
// ("nav/levels/Level3.nav"). The start checks each file against the colliders
// it stands on, so a file baked from older assets is no fault, only slower.
//
//   nav_bake ASSETS_DIR OUT_DIR
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/log.h"
#include "game/level/level.h"
#include "game/register.h"
#include "game/state/profile.h"
#include "kit/navigation.h"

namespace {

// The level templates by level number, as the play scene's start lists them.
std::vector<std::string> level_templates(const std::filesystem::path& assets) {
    engine::EngineConfig c;
    c.assets = assets;
    game_engine_settings(c);
    engine::Engine e(c, engine::PrefsStore::in_memory());
    // No frame: the start, which makes a level, never runs; only the list is read.
    if (!e.open_scene(e.scene_index_of("GamePlay"))) return {};
    for (const gamestarter* g : e.find_components<gamestarter>()) return g->levels;
    return {};
}

// Level `n` started in a fresh engine; the mesh its start built, as its file holds it ("" when none).
std::string bake(const std::filesystem::path& assets, int n, const std::string& name) {
    engine::EngineConfig c;
    c.assets = assets;  // the assets alone: nothing baked before is read
    game_engine_settings(c);
    engine::Engine e(c, engine::PrefsStore::in_memory());
    load_run_statics(e.prefs());
    GameManager1::level_no() = n;
    if (!e.open_scene(e.scene_index_of("GamePlay"))) return {};
    e.frame(1.0f / 60.0f);
    const auto* nav = e.find_service<kit::Navigation>();
    const gamestarter* g = gamestarter::get();
    if (!nav || !g || !nav->ready() || nav->root() != g->level()) {
        engine::log::error("navbake", "level {} (\"{}\") built no navigation mesh at its start", n, name);
        return {};
    }
    return nav->baked();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: nav_bake ASSETS_DIR OUT_DIR\n");
        return 2;
    }
    const std::filesystem::path assets = argv[1], out = argv[2];
    // Each start says its file is missing: that is why it is baked.
    engine::log::set_echo_level(engine::log::Level::error);
    register_scene_types(engine::Registry::global());
    const std::vector<std::string> levels = level_templates(assets);
    if (levels.size() < 2) {
        std::fprintf(stderr, "nav_bake: \"GamePlay\" in %s lists no levels\n", assets.c_str());
        return 1;
    }
    std::set<std::string> done;
    for (std::size_t n = 1; n < levels.size(); ++n) {
        const std::string& name = levels[n];
        if (name.empty() || !done.insert(name).second) continue;
        const std::string bytes = bake(assets, static_cast<int>(n), name);
        if (bytes.empty()) return 1;
        const std::filesystem::path file = out / kit::Navigation::baked_name(name);
        std::error_code ec;
        std::filesystem::create_directories(file.parent_path(), ec);
        std::ofstream f(file, std::ios::binary | std::ios::trunc);
        if (!f.write(bytes.data(), static_cast<std::streamsize>(bytes.size())) || !f.flush()) {
            std::fprintf(stderr, "nav_bake: cannot write %s\n", file.c_str());
            return 1;
        }
    }
    return 0;
}
