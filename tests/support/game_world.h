#pragma once
// The real game on its real assets, headless; each Game is a run of its own
// (its engine owns the run-wide statics, engine/run_state.h).
#include "ads/ads.h"
#include "engine/ui.h"
#include "game/menu/menu.h"
#include "game/register.h"
#include "game/state/profile.h"
#include "kit/kit.h"
#include "support/world.h"

namespace test {

class Game {
public:
    /// Opens `scene` of the real build on `prefs` (an in-memory profile by
    /// default), from `assets` (a copy of the game's, say, with a file spoilt).
    /// `reader`: what the assets are read through (none: the folder).
    explicit Game(const std::string& scene, engine::PrefsStore prefs = engine::PrefsStore::in_memory(),
                  const std::filesystem::path& assets = IRONSTREET_ASSETS, std::shared_ptr<const engine::AssetReader> reader = nullptr) {
        register_scene_types(engine::Registry::global());
        engine::EngineConfig config;
        config.assets = assets;
        config.reader = std::move(reader);
        e = std::make_unique<engine::Engine>(config, std::move(prefs));
        load_run_statics(e->prefs());  // as the runner starts a run
        const int index = e->scene_index_of(scene);
        EXPECT_GE(index, 0) << scene;
        EXPECT_TRUE(e->open_scene(index));
    }
    void step(int frames = 1) {
        for (int i = 0; i < frames; ++i) e->frame(kDt);
    }
    /// Steps until the scene is `name`; returns the frames it took, or -1 past `limit`.
    int step_until_scene(const std::string& name, int limit = 2000) {
        for (int i = 1; i <= limit; ++i) {
            step();
            if (e->scene_name() == name) return i;
        }
        return -1;
    }
    engine::SceneObject& obj(const std::string& path) { return object_at(*e, path); }
    template <class T> T& comp(const std::string& path) { return component_at<T>(*e, path); }
    void click(const std::string& path) {
        auto& b = comp<engine::Button>(path);
        ASSERT_TRUE(b.click()) << path << " does not take input";
    }
    /// From the menu's main panel to the level grid as a player: play, then go
    /// on with the weapon the shop shows.
    void open_level_grid() {
        click("Canvas/MainPanel/PlayButton");
        click("Canvas/WeaponPanel/Gun" + std::to_string(comp<weaponSelection>("Canvas/WeaponPanel").current_gun) +
              "/UnlockPanel/SelectButton");
    }
    /// From the main panel into level `n` of the first grid page shown.
    void start_level_from_menu(int n) {
        open_level_grid();
        click("Canvas/LevelPanel/Page" + std::to_string((n - 1) / 5 + 1) + "/Level" + std::to_string(n));
    }

    std::unique_ptr<engine::Engine> e;
};

}  // namespace test
