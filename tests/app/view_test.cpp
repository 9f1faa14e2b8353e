// The driver's view: only what the screen shows. An enemy in the open in
// front of the camera is in it, at its place on the screen; one behind a wall
// is not; the HUD reads as its texts read.
#include <gtest/gtest.h>

#include "support/driver_session.h"

#include "engine/physics.h"
#include "game/level/level.h"
#include "kit/character.h"
#include "kit/shooter.h"
#include "kit/view.h"

namespace {

using nlohmann::json;

struct View : ::testing::Test {
    test::DriverSession s{"GamePlay"};
    engine::Engine& e() { return *s.g.e; }
    void SetUp() override {
        GameManager1::level_no() = 1;
        s.ask({{"cmd", "step"}, {"frames", 2}});
        s.ask({{"cmd", "click"}, {"path", "Canvas/StartPanel/StartButton"}});
        s.ask({{"cmd", "step"}, {"frames", 30}});
    }
    const json* find(const json& list, const std::string& path) {
        for (const auto& j : list)
            if (j["path"] == path) return &j;
        return nullptr;
    }
};

TEST_F(View, AnEnemyInTheOpenIsSeenWhereItStandsAndOneBehindAWallIsNot) {
    const engine::SceneObject* cam = e().service<kit::View>().camera();
    ASSERT_NE(cam, nullptr);
    const glm::vec3 eye = cam->world_position();
    const glm::quat turn = cam->world_rotation();
    const glm::vec3 ahead = glm::normalize(glm::vec3(turn * glm::vec3(0, 0, 1)) * glm::vec3(1, 0, 1));
    const glm::vec3 right = glm::normalize(glm::cross(glm::vec3(0, 1, 0), ahead));
    const glm::vec3 ground = e().get(e().find_by_name("Hero"))->world_position();
    const glm::quat facing = glm::quatLookAtLH(-ahead, glm::vec3(0, 1, 0));
    // Two enemies ten metres ahead, one to the right of the centre line, one to the left.
    const glm::vec3 at_right = glm::vec3(eye.x, ground.y, eye.z) + ahead * 12.0f + right * 2.5f;
    const glm::vec3 at_left = glm::vec3(eye.x, ground.y, eye.z) + ahead * 12.0f - right * 2.5f;
    const auto seen = e().instantiate("EnemyGrunt", at_right, facing);
    const auto hidden = e().instantiate("EnemyGrunt", at_left, facing);
    e().get(seen)->set_name("SeenGrunt");
    e().get(hidden)->set_name("HiddenGrunt");
    // A wall across the line from the camera to the left one's chest, halfway.
    const glm::vec3 chest = at_left + glm::vec3(0, 1.2f, 0);
    const auto wall = e().create_object("TestWall");
    e().get(wall)->set_world_position((eye + chest) * 0.5f);
    e().get(wall)->set_world_rotation(facing);
    e().get(wall)->add_component<engine::BoxCollider>().size = {2.0f, 4.0f, 0.3f};
    s.ask({{"cmd", "step"}, {"frames", 1}});

    const json v = s.ask({{"cmd", "view"}});
    ASSERT_TRUE(v["ok"].get<bool>()) << v.dump();
    EXPECT_EQ(v["width"], 1280);
    EXPECT_EQ(v["height"], 720);
    const json* r = find(v["enemies"], "SeenGrunt");
    ASSERT_NE(r, nullptr) << v["enemies"].dump();
    EXPECT_EQ(find(v["enemies"], "HiddenGrunt"), nullptr) << "behind the wall";
    const float x = (*r)["screen"][0].get<float>(), y = (*r)["screen"][1].get<float>();
    EXPECT_GT(x, 640.0f) << "right of the centre, as it stands right of the camera's line";
    EXPECT_LT(x, 1280.0f);
    EXPECT_GT(y, 0.0f);
    EXPECT_LT(y, 720.0f);
    EXPECT_NEAR((*r)["distance"].get<float>(), glm::distance(eye, at_right + glm::vec3(0, 1.2f, 0)), 0.5f);
    // Both are in the level report: the view keeps only what the screen shows.
    int live = 0;
    const json level = s.ask({{"cmd", "level"}});
    for (const auto& en : level["enemies"])
        if (en["path"] == "SeenGrunt" || en["path"] == "HiddenGrunt") ++live;
    EXPECT_EQ(live, 2);
    // Turned away, the camera sees neither.
    e().get(e().find_by_name("Main Camera"))->set_world_rotation(glm::quatLookAtLH(-ahead, glm::vec3(0, 1, 0)));
    const json back = s.ask({{"cmd", "view"}});
    EXPECT_EQ(find(back["enemies"], "SeenGrunt"), nullptr) << "behind the camera";
}

TEST_F(View, TheHudReadsAsItsTextsAndTheMinimapListsWhatItsSquareHolds) {
    ingamegui* gui = ingamegui::get();
    ASSERT_NE(gui, nullptr);
    gui->counter();
    const json v = s.ask({{"cmd", "view"}});
    const json& hud = v["hud"];
    ASSERT_TRUE(hud.is_object()) << v.dump();
    EXPECT_EQ(hud["kills"], 1);
    EXPECT_EQ(hud["target"], gui->totelenemies[1]);
    EXPECT_EQ(hud["health"], 200.0f);
    EXPECT_TRUE(hud.contains("crosshair") && hud.contains("hit_marker") && hud.contains("damage_directions") && hud.contains("objective"));
    bool hero = false;
    for (const auto& m : v["minimap"]) hero |= m["kind"] == "Player" && m["path"] == "Hero";
    EXPECT_TRUE(hero) << v["minimap"].dump();
    // Under the complete panel the HUD and its minimap are not on the screen.
    gui->win_game();
    const json won = s.ask({{"cmd", "view"}});
    EXPECT_TRUE(won["hud"].is_null());
    EXPECT_TRUE(won["minimap"].empty());
}

TEST_F(View, TheHudSaysWhatTheCrosshairCoversWhereTheWayLiesAndWhenAShotTells) {
    json hud = s.ask({{"cmd", "view"}})["hud"];
    ASSERT_TRUE(hud["objective"].is_object()) << hud.dump();
    EXPECT_EQ(hud["objective"]["kind"], "wave");
    EXPECT_GT(hud["objective"]["distance"].get<float>(), 1.0f);
    EXPECT_TRUE(hud["damage_directions"].empty());
    EXPECT_TRUE(hud["hit_marker"].is_null());

    // An enemy straight down the crosshair's ray, ten metres out.
    const engine::SceneObject* cam = e().service<kit::View>().camera();
    ASSERT_NE(cam, nullptr);
    const glm::vec3 ahead = glm::normalize(glm::vec3(cam->world_rotation() * glm::vec3(0, 0, 1)) * glm::vec3(1, 0, 1));
    const glm::vec3 ground = e().get(e().find_by_name("Hero"))->world_position();
    const glm::vec3 eye = cam->world_position();
    const auto grunt = e().instantiate("EnemyGrunt", glm::vec3(eye.x, ground.y, eye.z) + ahead * 10.0f,
                                       glm::quatLookAtLH(-ahead, glm::vec3(0, 1, 0)));
    e().get(grunt)->set_name("AimedGrunt");
    s.ask({{"cmd", "step"}, {"frames", 2}});
    hud = s.ask({{"cmd", "view"}})["hud"];
    ASSERT_TRUE(hud["crosshair"].is_object()) << hud.dump();
    EXPECT_TRUE(hud["crosshair"]["enemy"].get<bool>()) << hud["crosshair"].dump();
    ASSERT_TRUE(hud["crosshair"]["target"].is_string());
    EXPECT_EQ(hud["crosshair"]["target"].get<std::string>().rfind("AimedGrunt", 0), 0u) << hud["crosshair"].dump();

    // Firing at it: the hit marker shows in the frames after a shot strikes.
    bool marked = false;
    s.ask({{"cmd", "input"}, {"action", "fire"}, {"down", true}});
    for (int i = 0; i < 40 && !marked; ++i) {
        s.ask({{"cmd", "step"}, {"frames", 1}});
        const json h = s.ask({{"cmd", "view"}})["hud"];
        marked = h.is_object() && h["hit_marker"].is_string();
    }
    s.ask({{"cmd", "input"}, {"action", "fire"}, {"down", false}});
    EXPECT_TRUE(marked) << "no hit marker while firing at an enemy under the crosshair";

    // A hit from the hero's left shows an arc on the left (the grunt gone, so no shot of his comes between).
    e().destroy(grunt);
    s.ask({{"cmd", "step"}, {"frames", 1}});
    engine::SceneObject& hero = *e().get(e().find_by_name("Hero"));
    const glm::vec3 left = -glm::normalize(glm::cross(glm::vec3(0, 1, 0), ahead));
    hero.get_component<kit::CharacterController>()->damage_from(5.0f, hero.world_position() + left * 8.0f);
    s.ask({{"cmd", "step"}, {"frames", 1}});
    hud = s.ask({{"cmd", "view"}})["hud"];
    bool from_left = false;
    for (const auto& d : hud["damage_directions"]) from_left |= std::abs(d["angle"].get<float>() + 90.0f) < 25.0f;
    EXPECT_TRUE(from_left) << hud["damage_directions"].dump();
}

// The weapon's box as the view reads it: the rounds left after each shot, the
// reload bar while the reload key's reload runs, a full magazine after it.
TEST_F(View, TheHudReadsTheMagazineAndTheReload) {
    auto& shooter = *e().get(e().find_first_with_tag("Player"))->get_component<kit::ThirdPersonShooter>();
    const kit::Weapon w = *shooter.weapon();
    json hud = s.ask({{"cmd", "view"}})["hud"];
    EXPECT_EQ(hud["magazine"], w.magazine) << hud.dump();
    EXPECT_FALSE(hud["reloading"].get<bool>());
    EXPECT_TRUE(hud["reload_progress"].is_null());
    s.ask({{"cmd", "input"}, {"action", "fire"}, {"tap", true}});
    s.ask({{"cmd", "step"}, {"frames", 2}});
    hud = s.ask({{"cmd", "view"}})["hud"];
    EXPECT_EQ(hud["magazine"], w.magazine - 1) << hud.dump();
    s.ask({{"cmd", "input"}, {"action", "reload"}, {"tap", true}});
    s.ask({{"cmd", "step"}, {"frames", 2}});
    hud = s.ask({{"cmd", "view"}})["hud"];
    EXPECT_TRUE(hud["reloading"].get<bool>()) << hud.dump();
    EXPECT_EQ(hud["magazine"], w.magazine - 1);
    const float early = hud["reload_progress"].get<float>();
    s.ask({{"cmd", "step"}, {"frames", static_cast<int>(w.reload_time * 30.0f)}});
    hud = s.ask({{"cmd", "view"}})["hud"];
    EXPECT_GT(hud["reload_progress"].get<float>(), early) << hud.dump();
    s.ask({{"cmd", "step"}, {"frames", static_cast<int>(w.reload_time * 60.0f)}});
    hud = s.ask({{"cmd", "view"}})["hud"];
    EXPECT_FALSE(hud["reloading"].get<bool>()) << hud.dump();
    EXPECT_EQ(hud["magazine"], w.magazine);
}

TEST_F(View, TheLevelReportSaysWhereTheLastShotStruck) {
    json l = s.ask({{"cmd", "level"}});
    EXPECT_TRUE(l["shots"]["point"].is_null());
    EXPECT_TRUE(l["shots"]["path"].is_null());
    // A broad wall across the street eight metres ahead of the hero.
    const engine::SceneObject& hero = *e().get(e().find_by_name("Hero"));
    const glm::vec3 ahead = glm::normalize(glm::vec3(e().service<kit::View>().camera()->world_rotation() * glm::vec3(0, 0, 1)) * glm::vec3(1, 0, 1));
    const glm::vec3 face = hero.world_position() + ahead * 8.0f;
    const auto wall = e().create_object("TestWall");
    e().get(wall)->set_world_position(face + ahead * 0.25f + glm::vec3(0, 3, 0));
    e().get(wall)->set_world_rotation(glm::quatLookAtLH(ahead, glm::vec3(0, 1, 0)));
    e().get(wall)->add_component<engine::BoxCollider>().size = {30.0f, 12.0f, 0.5f};
    s.ask({{"cmd", "input"}, {"action", "fire"}, {"down", true}});
    s.ask({{"cmd", "step"}, {"frames", 30}});
    s.ask({{"cmd", "input"}, {"action", "fire"}, {"down", false}});
    s.ask({{"cmd", "step"}, {"frames", 30}});
    l = s.ask({{"cmd", "level"}});
    ASSERT_GT(l["shots"]["fired"].get<int>(), 0);
    ASSERT_FALSE(l["shots"]["point"].is_null()) << l["shots"].dump();
    EXPECT_EQ(l["shots"]["path"], "TestWall");
    const glm::vec3 p{l["shots"]["point"][0].get<float>(), l["shots"]["point"][1].get<float>(), l["shots"]["point"][2].get<float>()};
    EXPECT_NEAR(glm::dot(p - face, ahead), 0.0f, 0.05f) << "on the wall's near face";
}

}  // namespace
