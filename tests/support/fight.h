#pragma once
// The busiest moment of a level, headless: GamePlay opened at level N, the
// start pressed, every wave of the level's district out at once, and the hero
// holding fire while he turns (shots, trails, sparks, kills).
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/engine.h"
#include "game/level/level.h"
#include "game/register.h"
#include "game/state/profile.h"
#include "kit/input.h"
#include "kit/shooter.h"
#include "support/game_world.h"

namespace test {

struct Fight {
    std::unique_ptr<engine::Engine> e;

    explicit Fight(int level, engine::EngineConfig config = {}) {
        register_scene_types(engine::Registry::global());
        config.assets = IRONSTREET_ASSETS;
        e = std::make_unique<engine::Engine>(config, engine::PrefsStore::in_memory());
        GameManager1::level_no() = level;
        EXPECT_TRUE(e->open_scene(e->scene_index_of("GamePlay")));
        step(3);
        e->find_components<gamestarter>().front()->start_btn_pressed();
        WaveManager* waves = e->find_components<WaveManager>().front();
        const std::string district = "Levels/Level" + std::to_string(level) + "/";
        for (int n = 0; n < static_cast<int>(waves->waves.size()); ++n) {
            const engine::SceneObject* group = e->get(waves->waves[static_cast<std::size_t>(n)]);
            if (!group || group->path().rfind(district, 0) != 0) continue;
            waves->active_wave(n);
            step();
        }
        auto& in = e->service<kit::InputActions>();
        in.set_button(kit::Action::fire, true);
        in.set_axis2(kit::Action::look, {0.2f, 0.0f});
    }
    void step(int frames = 1) {
        for (int i = 0; i < frames; ++i) e->frame(kDt);
    }
    /// Shots fired so far by everyone.
    int shots() const {
        int n = 0;
        e->each_component<kit::Shooter>([&](const kit::Shooter& s) { n += s.shots(); });
        return n;
    }
};

}  // namespace test
