// The character controller in the streets: walking, walls, kerbs, slopes,
// gravity, jumps, health and the time scale.
#include <gtest/gtest.h>

#include <algorithm>

#include "play_support.h"

namespace {

// Places characters among boxes, gives them an order such as set_move, jump or damage, steps the
// world and then looks at where they stand and what state they are in. An order takes effect as
// frames are stepped, and a set_move holds until the next one, so one call drives many frames.
// Sixty steps are one second, which lets the expected distances be worked out as speed times
// frames over 60. Kerbs and Crowding run one body over several parameter sets.
class Character : public play_test::Fixture {};

TEST_F(Character, WalksAndRunsAtItsSpeedsAndTurnsToTheWay) {
    auto& c = character("Walker", {0, 0, 0});
    step(5);
    EXPECT_TRUE(c.grounded());
    c.set_move({1, 0, 0}, false);
    step(60);
    EXPECT_NEAR(c.object().transform().position().x, 2.0f, 0.1f) << "walk_speed for one second";
    EXPECT_NEAR(c.object().transform().position().y, 0.0f, 0.03f) << "feet stay on the ground";
    // Local +z is the way a character faces, so rotating it gives the heading in the world.
    const glm::vec3 fwd = c.object().transform().rotation() * glm::vec3(0, 0, 1);
    EXPECT_NEAR(fwd.x, 1.0f, 1e-3f) << "it turned to face +x";
    c.set_move({1, 0, 0}, true);
    step(60);
    // The run starts near x = 2 and adds one second at 5.5 m/s, ending near 7.5.
    EXPECT_NEAR(c.object().transform().position().x, 2.0f + 5.5f, 0.15f);
}

TEST_F(Character, WallStopsItAndItSlidesAlong) {
    // The wall is 100 m long in z, so the walker cannot get round its end.
    box("Wall", {3, 1.5f, 0}, {0.2f, 3, 100});
    auto& c = character("Walker", {0, 0, 0});
    c.set_move(glm::normalize(glm::vec3(1, 0, 1)), true);
    step(120);
    const glm::vec3 p = c.object().transform().position();
    // The wall's centre less half its thickness and 0.3 for the body: 3.0 - 0.1 - 0.3 = 2.6.
    EXPECT_LT(p.x, 3.0f - 0.1f - 0.3f) << "never through the wall";
    EXPECT_GT(p.z, 4.0f) << "slid along it";
}

struct StepCase {
    float kerb;
    bool climbs;
};
class Kerbs : public Character, public ::testing::WithParamInterface<StepCase> {};

TEST_P(Kerbs, StepsUpKerbsAndStopsAtWalls) {
    const StepCase k = GetParam();
    // Centred at half its height, the kerb has its foot on the ground and its top at k.kerb. It
    // spans x = 3 to 7; 150 frames at 2 m/s cover 5 m, so a climber ends on top of it, not beyond.
    box("Kerb", {5, k.kerb / 2, 0}, {4, k.kerb, 10});
    auto& c = character("Walker", {0, 0, 0});
    c.set_move({1, 0, 0}, false);
    step(150);
    const glm::vec3 p = c.object().transform().position();
    if (k.climbs) {
        EXPECT_GT(p.x, 4.0f) << "kerb of " << k.kerb;
        EXPECT_NEAR(p.y, k.kerb, 0.05f);
    } else {
        EXPECT_LT(p.x, 3.0f) << "kerb of " << k.kerb;
        EXPECT_NEAR(p.y, 0.0f, 0.05f);
    }
}
// The highest step it can take lies between 0.3 and 0.8.
INSTANTIATE_TEST_SUITE_P(City, Kerbs, ::testing::Values(StepCase{0.15f, true}, StepCase{0.3f, true}, StepCase{0.8f, false}));

TEST_F(Character, WalksUpAGentleSlopeButNotASteepOne) {
    auto ramp = [&](const char* name, float z, float degrees) {
        // The box is centred at ground level and turned about z, so its lower half is buried and
        // its top rises out of the ground just before x = 6. Starting at x = 4, the walkers meet
        // it on the flat.
        engine::SceneObject& r = box(name, {6, 0, z}, {8, 0.2f, 3});
        r.transform().set_euler_degrees({0, 0, degrees});
    };
    ramp("Gentle", 0, 20);
    // Ten metres along z keeps the two 3 m wide ramps and their walkers apart.
    ramp("Steep", 10, 60);
    auto& a = character("A", {4, 0, 0});
    auto& b = character("B", {4, 0, 10});
    a.set_move({1, 0, 0}, false);
    b.set_move({1, 0, 0}, false);
    step(150);
    EXPECT_GT(a.object().transform().position().y, 0.8f) << "up the 20 degree ramp";
    EXPECT_LT(b.object().transform().position().y, 0.4f) << "the 60 degree one is a wall";
}

TEST_F(Character, FallsJumpsAndLands) {
    auto& c = character("Jumper", {0, 3, 0});
    step(60);
    EXPECT_TRUE(c.grounded());
    EXPECT_NEAR(c.object().transform().position().y, 0.0f, 0.03f);
    c.jump();
    // Ten frames catch it in the air; the 60 after them leave time to come down.
    step(10);
    EXPECT_FALSE(c.grounded());
    EXPECT_GT(c.object().transform().position().y, 0.3f);
    step(60);
    EXPECT_TRUE(c.grounded());
    EXPECT_NEAR(c.object().transform().position().y, 0.0f, 0.03f);
}

TEST_F(Character, TimeScaleZeroFreezesIt) {
    // It starts in the air and moving, so the freeze has to hold both the fall and the run.
    auto& c = character("Walker", {0, 2, 0});
    c.set_move({0, 0, 1}, true);
    step(10);
    const glm::vec3 p = c.object().transform().position();
    e->set_time_scale(0.0f);
    step(60);
    // Compared exactly: even a tiny drift over the 60 frames fails.
    EXPECT_EQ(c.object().transform().position(), p);
    e->set_time_scale(1.0f);
    step();
    EXPECT_NE(c.object().transform().position(), p);
}

// Two enemies cloned at one spawn point, or walking into each other: they
// part at a walking pace and never push each other through a wall.
struct Overlap {
    // Becomes part of the test's name, so gtest allows no spaces in it.
    const char* name;
    glm::vec3 a, b;
};
class Crowding : public Character, public ::testing::WithParamInterface<Overlap> {};

TEST_P(Crowding, OverlappingCharactersPartGentlyAndStayOnTheirSideOfTheWall) {
    const Overlap o = GetParam();
    // The near face is at 1.2 - 0.1 = 1.1, the figure the checks on pa.x and pb.x use.
    box("Wall", {1.2f, 1.5f, 0}, {0.2f, 3, 100});
    auto& a = character("A", o.a);
    auto& b = character("B", o.b);
    glm::vec3 pa = a.object().transform().position(), pb = b.object().transform().position();
    float fastest = 0.0f;
    for (int i = 0; i < 120; ++i) {
        step();
        const glm::vec3 na = a.object().transform().position(), nb = b.object().transform().position();
        // The distance covered in one frame times 60 is metres a second, so 0.1 m in a frame
        // already makes 6. Keeping the greatest value catches a single jump that the end positions
        // would hide.
        fastest = std::max({fastest, glm::length(na - pa) * 60.0f, glm::length(nb - pb) * 60.0f});
        pa = na;
        pb = nb;
    }
    // Height is left out, so that one standing on the other's head does not count as apart.
    const glm::vec2 gap(pa.x - pb.x, pa.z - pb.z);
    EXPECT_GE(glm::length(gap), a.radius + b.radius - 0.05f) << "they stand apart";
    EXPECT_LT(fastest, 6.0f) << "metres a second: a shove, not a shot";
    EXPECT_LT(pa.x, 1.1f - a.radius + 0.05f) << "A stays on its side of the wall";
    EXPECT_LT(pb.x, 1.1f - b.radius + 0.05f) << "B stays on its side of the wall";
    EXPECT_NEAR(pa.y, 0.0f, 0.05f);
    EXPECT_NEAR(pb.y, 0.0f, 0.05f);
}
// SamePoint gives no direction to part in, as the centres coincide; AgainstTheWall leaves no room
// towards +x.
INSTANTIATE_TEST_SUITE_P(SpawnPoints, Crowding,
                         ::testing::Values(Overlap{"SamePoint", {0, 0, 0}, {0, 0, 0}},
                                           Overlap{"HalfInside", {0, 0, 0}, {0.3f, 0, 0}},
                                           Overlap{"AgainstTheWall", {0.7f, 0, 0}, {0.7f, 0, 0.1f}}),
                         [](const auto& info) { return std::string(info.param.name); });

// Wave volumes and vehicle stops are static triggers the hero walks through.
class TriggerLog : public engine::Component {
public:
    // Both callbacks write to one list, so the order of entering and leaving can be checked too.
    std::vector<std::string> seen;
    void on_trigger_enter(engine::Collider& other) override { seen.push_back("enter:" + other.object().name()); }
    void on_trigger_exit(engine::Collider& other) override { seen.push_back("exit:" + other.object().name()); }
};

TEST_F(Character, WalkingThroughATriggerEntersAndExitsOnce) {
    engine::SceneObject& zone = box("Zone", {4, 1, 0}, {2, 2, 6});
    zone.get_component<engine::BoxCollider>()->is_trigger = true;
    auto& log = zone.add_component<TriggerLog>();
    auto& c = character("Hero", {0, 0, 0}, "Player");
    // Two seconds at 5.5 m/s make about 11 m, well past the zone's far side at x = 5, so the exit
    // has happened by the end.
    c.set_move({1, 0, 0}, true);
    step(120);
    EXPECT_GT(c.object().transform().position().x, 8.0f) << "a trigger does not block";
    // The whole list is compared, so a repeated enter or an entry by any other object fails.
    EXPECT_EQ(log.seen, (std::vector<std::string>{"enter:Hero", "exit:Hero"}));
}

TEST_F(Character, DamageKillsOnceAndTheDeathBindingRunsOnce) {
    auto& c = character("Victim", {0, 0, 0});
    step();
    c.damage(60.0f);
    EXPECT_FALSE(c.is_dead());
    EXPECT_EQ(deaths(c), 0);
    c.damage(60.0f);
    // This blow lands on one already dead: health must stay at 0 and the binding must not run
    // again.
    c.damage(60.0f);
    EXPECT_TRUE(c.is_dead());
    EXPECT_EQ(c.health, 0.0f);
    EXPECT_EQ(deaths(c), 1);
    c.damage(-5.0f);
    EXPECT_EQ(c.health, 0.0f) << "negative damage heals nobody";
}

TEST_F(Character, BindingsLoadFromTheSceneAndReachAnotherObjectByName) {
    // The scene is loaded into a world of its own. The binding names its target by ref, so the
    // death has to reach a component on another object.
    test::KitWorld sw(R"({"objects": [
        {"name": "HUD", "components": [{"type": "DeathCount"}]},
        {"name": "Enemy", "components": [{"type": "CharacterController", "fields": {
            "max_health": 30, "health": 30,
            "on_death": [{"target": {"ref": "HUD"}, "type": "DeathCount", "method": "died"}]}}]}]})");
    sw.start();
    sw.step();
    auto& c = sw.comp<kit::CharacterController>("Enemy");
    c.damage(100.0f);
    EXPECT_EQ(sw.comp<play_test::DeathCount>("HUD").deaths, 1);
}

// A figure's reaction: a hit from the side tips it that way and it comes
// back upright; its death tips it over about its feet, away from the blow,
// and it lies there with its capsule out of the world (a shot passes over);
// revived, it stands and its capsule is back.
TEST_F(Character, HitReactionFlinchesFallsAndStandsUpWhenRevived) {
    auto& c = character("Hero", {0, 0, 0});
    auto& r = c.object().add_component<kit::HitReaction>();
    step(5);
    const glm::vec3 from_left(-5.0f, 1.3f, 0.0f);
    // Upright gives (0, 1, 0) and lying towards +x gives (1, 0, 0), so x tells the lean and its
    // direction.
    auto up = [&] { return c.object().world_rotation() * glm::vec3(0, 1, 0); };
    c.damage_from(10.0f, from_left);
    step(1);
    EXPECT_GT(r.tilt(), 5.0f);
    EXPECT_GT(up().x, 0.05f) << "tipped away from the blow";
    step(30);
    EXPECT_FLOAT_EQ(r.tilt(), 0.0f);
    EXPECT_GT(up().y, 0.999f);

    c.damage_from(1000.0f, from_left);
    ASSERT_TRUE(c.is_dead());
    step(40);
    EXPECT_TRUE(r.fallen());
    EXPECT_FLOAT_EQ(r.tilt(), 90.0f);
    EXPECT_GT(up().x, 0.99f) << "lying away from the blow";
    EXPECT_NEAR(c.object().world_position().y, r.lie_height, 0.05f) << "on the ground, not in it";
    EXPECT_FALSE(c.is_active_and_enabled());
    // The line runs along x, the way the body lies, so a capsule still standing at x = 0 would be
    // hit.
    EXPECT_FALSE(physics().linecast({-5, 1.3f, 0}, {5, 1.3f, 0}).has_value()) << "a shot at chest height passes over the body";
    // The flinch was over within 31 frames; 120 more show that the fall does not wear off
    // likewise.
    step(120);
    EXPECT_FLOAT_EQ(r.tilt(), 90.0f) << "it stays down";

    c.revive();
    step(2);
    EXPECT_FALSE(r.fallen());
    EXPECT_GT(up().y, 0.999f);
    EXPECT_TRUE(c.is_active_and_enabled());
}

}  // namespace
