// A click or a touch on the world fires, whatever the HUD draws over it: the
// crosshair, the hit marks, the arcs of being hit and the red edge of low
// health are drawings a press goes through. (The red edge covers the whole
// screen: when it took presses, a hero close to death could not shoot back.)
#include "support/log_guard.h"
#include <gtest/gtest.h>

#include <string>

#include "engine/ui.h"
#include "engine/ui_layout.h"
#include "support/game_world.h"

namespace {

TEST(HudOverlays, LetPressesThroughToTheWorld) {
    test::Game level("GamePlay");
    GameManager1::level_no() = 1;
    level.step(2);
    level.click("Canvas/StartPanel/StartButton");
    level.step(30);
    // Every feedback drawing shown at once, as in the worst moment of a fight.
    for (const char* path : {"Canvas/IngamePanel/LowHealthEdge", "Canvas/IngamePanel/HitMarker/Hit",
                             "Canvas/IngamePanel/HitMarker/Kill", "Canvas/IngamePanel/DamageIndicator/Arc0",
                             "Canvas/IngamePanel/DamageIndicator/Arc1", "Canvas/IngamePanel/DamageIndicator/Arc2",
                             "Canvas/IngamePanel/DamageIndicator/Arc3"})
        level.obj(path).set_active(true);
    const engine::UiScreen screen{glm::vec2(1280.0f, 720.0f), 1.0f, {}};
    const auto laid = engine::layout_interface(*level.e, screen);
    // The crosshair and the middle of the view, where a player clicks to fire.
    for (const glm::vec2 p : {glm::vec2(640, 360), glm::vec2(646, 360), glm::vec2(640, 400), glm::vec2(400, 360),
                              glm::vec2(880, 300), glm::vec2(640, 250)}) {
        EXPECT_EQ(engine::hit_test(*level.e, laid, p), nullptr) << "a button under " << p.x << "," << p.y;
        for (const engine::UiNode& n : laid) {
            const engine::SceneObject* o = level.e->get(n.object);
            if (!o || !o->active_in_hierarchy() || !n.rect.contains(p)) continue;
            EXPECT_FALSE(engine::is_graphic(*o)) << o->path() << " takes the press at " << p.x << "," << p.y;
        }
    }
}

}  // namespace
