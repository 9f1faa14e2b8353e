// Guidance: the objective marker's choice of target (a small world), and on
// the real play scene its wiring and the hints that name the controls of the
// device in use.
#include "support/log_guard.h"
#include <gtest/gtest.h>

#include <string>

#include "engine/physics.h"
#include "game/level/level.h"
#include "game/register.h"
#include "game/state/profile.h"
#include "kit/character.h"
#include "kit/device_text.h"
#include "kit/input.h"
#include "kit/kit.h"
#include "support/game_world.h"
#include "support/world.h"

namespace {

// Three wave volumes, nearest first not in list order, a fourth in a hidden
// level beside the hero, a victory spot, a dead enemy near and a living one far.
class Objective : public ::testing::Test {
protected:
    // The types are registered before the world starts, and one step runs before the dead enemy
    // takes his damage. From the hero at the origin it is 20 m to VolumeFirst, 40 m to
    // VolumeSecond, about 67 m to VolumeFar, 90 m to the spot and 1.4 m to the hidden volume. The
    // wave numbers follow neither distance nor order of creation: a choice by lowest number would
    // go to VolumeSecond, number 0, and not to the nearest.
    void SetUp() override {
        engine::register_physics_types(engine::Registry::global());
        kit::register_kit_types(engine::Registry::global());
        register_scene_types(engine::Registry::global());
        w.start();
        GameManager1::level_no() = 1;
        hero = &make("Hero", {0, 0, 0});
        hero->set_tag("Player");
        hero_collider = &hero->add_component<engine::CapsuleCollider>();
        far_volume = &volume("VolumeFar", {30, 0, 60}, 2);
        second = &volume("VolumeSecond", {0, 0, 40}, 0);
        first = &volume("VolumeFirst", {0, 0, 20}, 1);
        engine::SceneObject& hidden_level = make("HiddenLevel", {0, 0, 0});
        engine::SceneObject& hidden = volume("VolumeHidden", {1, 0, 1}, 7);
        w.e->set_parent(hidden.handle(), hidden_level.handle());
        hidden_level.set_active(false);
        spot = &make("VictorySpot", {0, 0, 90});
        dead = &enemy("DeadEnemy", {5, 0, 85});
        living = &enemy("LivingEnemy", {40, 0, 80});
        marker = &make("Objective", {0, 0, 0}).add_component<ObjectiveMarker>();
        district = &make("Level", {0, 0, 0}).add_component<LevelDistrict>();
        district->victory_spot = spot->handle();
        w.step();
        dead->get_component<kit::CharacterController>()->damage(1000.0f);
    }
    engine::SceneObject& make(const std::string& name, glm::vec3 at) {
        engine::SceneObject& o = *w.e->get(w.e->create_object(name));
        o.transform().set_position(at);
        return o;
    }
    // The volume gets no collider, so moving the hero into it starts nothing by itself; walk_into
    // has to call the trigger.
    engine::SceneObject& volume(const std::string& name, glm::vec3 at, int wave_no) {
        engine::SceneObject& o = make(name, at);
        o.add_component<activeWave>().wave_no = wave_no;
        return o;
    }
    // The scene starts empty and no ground is made, so gravity is zeroed to keep the enemy at his
    // height and the distances as placed.
    engine::SceneObject& enemy(const std::string& name, glm::vec3 at) {
        engine::SceneObject& o = make(name, at);
        o.set_tag("Enemy");
        o.add_component<kit::CharacterController>().gravity = 0.0f;
        return o;
    }
    // Does by hand what the physics would: the hero is put on the volume's place, its trigger
    // callback gets his collider, and the step lets the marker choose again. The hero stays there,
    // so the next nearest volume is measured from this one and not from the origin.
    void walk_into(engine::SceneObject& v) {
        hero->transform().set_position(v.world_position());
        v.get_component<activeWave>()->on_trigger_enter(*hero_collider);
        w.step();
    }
    // A handle that leads to no object reads as "(none)", so a missing target can be compared like
    // a name.
    std::string target_name() {
        const engine::SceneObject* t = w.e->get(marker->target());
        return t ? t->name() : "(none)";
    }

    test::World w{{{"Main", R"({"objects": []})"}}};
    // Borrowed pointers: the objects belong to w, and no test here destroys one, so they are kept
    // across steps.
    engine::SceneObject *hero = nullptr, *first = nullptr, *second = nullptr, *far_volume = nullptr, *spot = nullptr,
                        *dead = nullptr, *living = nullptr;
    engine::CapsuleCollider* hero_collider = nullptr;
    ObjectiveMarker* marker = nullptr;
    LevelDistrict* district = nullptr;  // the shown district, with the victory spot
};

TEST_F(Objective, NearestUnfiredVolumeThenTheNextThenTheVictorySpotThenTheLivingEnemy) {
    w.step();
    EXPECT_EQ(marker->kind(), ObjectiveKind::wave);
    EXPECT_EQ(target_name(), "VolumeFirst") << "the nearest shown volume, whatever the list order; a hidden level's is not one";
    EXPECT_NEAR(marker->distance(), 20.0f, 1e-3f);

    // From VolumeFirst the second volume is 20 m away and the far one 50 m; from VolumeSecond the
    // far one is about 36 m away.
    walk_into(*first);
    EXPECT_EQ(target_name(), "VolumeSecond") << "a fired volume is passed by";
    walk_into(*second);
    EXPECT_EQ(target_name(), "VolumeFar");
    // In VolumeFar the living enemy is about 22.4 m away. This test leaves fight_range at its
    // default; a range reaching that far would give the marker to the enemy here instead of the
    // spot.
    walk_into(*far_volume);
    EXPECT_EQ(marker->kind(), ObjectiveKind::victory) << "every volume fired: the victory spot";
    EXPECT_EQ(target_name(), "VictorySpot");

    // The spot is 4 m away here, the dead enemy about 5.1 m and the living one about 40.4 m.
    hero->transform().set_position({0, 0, 86});  // within reach of the spot
    w.step();
    EXPECT_TRUE(marker->victory_reached());
    EXPECT_EQ(marker->kind(), ObjectiveKind::enemy);
    EXPECT_EQ(target_name(), "LivingEnemy") << "the dead enemy standing nearer is not a target";

    // The spot is 90 m away again: the kind stays enemy because having reached it is remembered,
    // not worked out anew from the distance.
    hero->transform().set_position({0, 0, 0});
    w.step();
    EXPECT_EQ(marker->kind(), ObjectiveKind::enemy) << "once there, the spot is done with";

    living->get_component<kit::CharacterController>()->damage(1000.0f);
    w.step();
    EXPECT_EQ(marker->kind(), ObjectiveKind::none);
    EXPECT_EQ(target_name(), "(none)");
}

TEST_F(Objective, ALevelWithoutAVictorySpotGoesFromTheVolumesToTheEnemies) {
    // An empty handle means no spot. It is cleared after SetUp has already stepped, so the marker
    // has to read the district's handle afresh for this to count.
    district->victory_spot = {};
    walk_into(*first);
    walk_into(*second);
    walk_into(*far_volume);
    EXPECT_EQ(marker->kind(), ObjectiveKind::enemy);
    EXPECT_EQ(target_name(), "LivingEnemy");
}

TEST_F(Objective, InAFightTheNearestLivingEnemyTakesTheMarkerBeforeTheWayOn) {
    marker->fight_range = 25.0f;
    // VolumeFar is 10 m from here, nearer than the enemy at 20 m, so the enemy is chosen by the
    // fight rule and not for being the closest target.
    hero->transform().set_position({40, 0, 60});  // 20 m from the living enemy
    w.step();
    EXPECT_EQ(marker->kind(), ObjectiveKind::enemy);
    EXPECT_EQ(target_name(), "LivingEnemy");
    hero->transform().set_position({0, 0, 0});  // 89 m from it: the way on
    w.step();
    EXPECT_EQ(target_name(), "VolumeFirst");
    hero->transform().set_position({40, 0, 60});
    living->get_component<kit::CharacterController>()->damage(1000.0f);
    w.step();
    EXPECT_EQ(marker->kind(), ObjectiveKind::wave) << "the fight won, the way on again";
}

// ---------------------------------------------------------------- the play scene

class Guide : public ::testing::Test {
protected:
    void SetUp() override {
        g = std::make_unique<test::Game>("GamePlay");
        GameManager1::level_no() = 1;
        g->step(2);
        ASSERT_EQ(g->e->scene_name(), "GamePlay");
    }
    std::string text(const std::string& path) { return g->comp<engine::Text>(path).text; }
    std::unique_ptr<test::Game> g;
};

TEST_F(Guide, OnLevelOneTheMarkerLeadsToTheFirstVolumeWithItsDistance) {
    EXPECT_FALSE(g->obj("Canvas/IngamePanel/Objective/Pointer").active_self()) << "nothing to point at behind the start panel";
    g->click("Canvas/StartPanel/StartButton");
    g->step(2);
    const auto& m = g->comp<ObjectiveMarker>("Canvas/IngamePanel/Objective");
    ASSERT_EQ(m.kind(), ObjectiveKind::wave);
    const engine::SceneObject* t = g->e->get(m.target());
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->path(), "Levels/Level1/WaveVolumes/Volume0") << "the first intersection up the route";
    EXPECT_TRUE(g->obj("Canvas/IngamePanel/Objective/Pointer").active_self());
    EXPECT_TRUE(m.on_screen()) << "the first volume lies ahead, up the street the hero faces";
    // The label shows whole metres, rounded to the nearest: 61.6 reads "62 m".
    EXPECT_EQ(text("Canvas/IngamePanel/Objective/Pointer/Distance"), std::to_string(static_cast<int>(std::lround(m.distance()))) + " m");
    const float rotation = g->comp<engine::Image>("Canvas/IngamePanel/Objective/Pointer/Arrow").rotation;
    EXPECT_EQ(rotation, 180.0f) << "over the target the arrow points down at it";
}

TEST_F(Guide, AtTheWheelTheWayIsMeasuredFromTheCar) {
    g->click("Canvas/StartPanel/StartButton");
    g->step(2);
    engine::SceneObject* car = nullptr;
    // A car may sit under a hidden parent, so the whole chain of parents is asked and not just the
    // car's own flag; the first shown car is taken.
    for (Traffic* t : g->e->find_components<Traffic>())
        if (!car && t->object().active_in_hierarchy()) car = &t->object();
    ASSERT_NE(car, nullptr);
    // enable_car_controls takes no argument, so the car has to be stored before the call.
    gamestarter::current_car_player() = car->handle();
    g->comp<gamestarter>("GameManager").enable_car_controls();
    g->step(2);
    const auto& m = g->comp<ObjectiveMarker>("Canvas/IngamePanel/Objective");
    ASSERT_EQ(m.kind(), ObjectiveKind::wave);
    EXPECT_NEAR(m.distance(), glm::distance(car->world_position(), m.target_position()), 0.5f)
        << "the hero is hidden while he drives; the car is where the player is";
    EXPECT_GT(std::abs(m.distance() - glm::distance(g->obj("Hero").world_position(), m.target_position())), 1.0f)
        << "the car stands elsewhere than the hero's last place";
}

struct HintCase {
    kit::Device device;
    const char* car_hint;     // the vehicle hint panel
    const char* car_key;      // under the car button's caption
    const char* device_name;  // the start panel's controls box
    const char* first_key;    // its first control
};

// Takes over Guide's SetUp, so each device starts from a freshly built play scene.
class Hints : public Guide, public ::testing::WithParamInterface<HintCase> {};

TEST_P(Hints, NameTheControlsOfTheDeviceInUse) {
    const HintCase c = GetParam();
    g->e->service<kit::InputActions>().set_device(c.device);
    // Both are switched on by hand, so no car has to be near the hero for their texts to be read.
    g->e->set_active(g->e->find("Canvas/PickCarPanel"), true);
    g->e->set_active(g->e->find("Canvas/CarButton"), true);
    g->step();
    EXPECT_EQ(text("Canvas/PickCarPanel/Label"), c.car_hint);
    EXPECT_EQ(text("Canvas/CarButton/Key"), c.car_key);
    EXPECT_EQ(text("Canvas/StartPanel/Controls/Device"), c.device_name);
    const std::string keys = text("Canvas/StartPanel/Controls/Keys");
    // Keys holds one control per line. Without a line break find returns npos and substr gives the
    // whole text, so a single line still compares.
    EXPECT_EQ(keys.substr(0, keys.find('\n')), c.first_key);
    const std::string actions = text("Canvas/StartPanel/Controls/Actions");
    EXPECT_NE(actions.find("GET IN OR OUT OF A CAR"), std::string::npos) << "every device says how to take a car";
}

// The last argument turns the device's name into the test's suffix, so the names must differ and
// hold just letters, digits and underscores, as googletest demands.
INSTANTIATE_TEST_SUITE_P(Devices, Hints, ::testing::Values(
    HintCase{kit::Device::keyboard_mouse, "PRESS E TO DRIVE IT", "E", "KEYS AND MOUSE", "W A S D"},
    HintCase{kit::Device::gamepad, "PRESS Y TO DRIVE IT", "Y", "GAMEPAD", "LEFT STICK"},
    HintCase{kit::Device::touch, "PRESS CAR TO DRIVE IT", "", "TOUCH", "LEFT SIDE"}),
    [](const ::testing::TestParamInfo<HintCase>& info) { return std::string(kit::device_name(info.param.device)); });

// The order is the point: the label is read right after tut_active with no step between, so a text
// refreshed on the following frame would still name the old device's key.
TEST_F(Guide, AHintShownLaterReadsAsTheDeviceInUseAtOnce) {
    g->e->service<kit::InputActions>().set_device(kit::Device::gamepad);
    g->step();
    // The panel was hidden while the device changed: shown now, it names the gamepad's button in its first frame.
    g->comp<ingamegui>("Canvas/HUD").tut_active();
    EXPECT_EQ(text("Canvas/PickCarPanel/Label"), "PRESS Y TO DRIVE IT");
}

}  // namespace
