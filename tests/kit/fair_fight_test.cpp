// Enemies that fight fair: no shot without a clear line from the muzzle, a
// reaction time before the first one, a cue before a shot from off screen,
// moves between bursts on a navigation mesh; and walkers who run from gunfire.
#include <gtest/gtest.h>

#include <array>

#include "kit/flee.h"
#include "kit/navigation.h"
#include "kit/path.h"
#include "play_support.h"
#include "support/log_guard.h"

namespace {

class FairFight : public play_test::Fixture {
protected:
    // Everything made is put under one level root, as a level's objects are.
    engine::SceneObject& level() {
        if (!level_.is_set()) level_ = w.make("Level").handle();
        return *e->get(level_);
    }
    engine::SceneObject& wall(const std::string& name, glm::vec3 p, glm::vec3 size, bool vehicle = false) {
        engine::SceneObject& o = box(name, p, size);
        if (vehicle) {
            auto& rb = o.add_component<engine::RigidBody>();
            rb.is_kinematic = true;
            rb.use_gravity = false;
        }
        e->set_parent(o.handle(), level().handle());
        return o;
    }
    kit::CharacterController& hero(glm::vec3 p) {
        auto& c = character("Hero", p, "Player");
        c.max_health = c.health = 1000.0f;
        return c;
    }
    kit::EnemyAI& enemy(glm::vec3 p, bool legs = false) {
        auto& c = character("Enemy", p, "Enemy");
        if (!legs) c.walk_speed = c.run_speed = 0.0f;
        auto& ai = c.object().add_component<kit::EnemyAI>();
        ai.weapon.damage = 10.0f;
        ai.weapon.fire_rate = 4.0f;
        ai.weapon.spread = 0.0f;
        ai.spread_per_metre = ai.spread_per_speed = 0.0f;
        ai.weapon.projectile_speed = 80.0f;
        ai.notice_range = ai.attack_range = 30.0f;
        ai.reaction_time = 0.5f;
        return ai;
    }
    void build_navigation() {
        e->set_parent(e->find("Ground"), level().handle());
        ASSERT_TRUE(e->service<kit::Navigation>().build(level().handle()));
    }
    engine::ObjectHandle level_;
};

// What stands between an enemy 15 m up the street and the hero decides whether he is hurt.
struct CoverCase {
    const char* name;
    glm::vec3 enemy;
    glm::vec3 cover_at, cover_size;  // size 0: none
    bool vehicle;
    bool hurt;
};

class Cover : public FairFight, public ::testing::WithParamInterface<CoverCase> {};

TEST_P(Cover, OnlyAClearLineFromTheMuzzleHurts) {
    const CoverCase c = GetParam();
    auto& h = hero({0, 0, 0});
    if (c.cover_size.x > 0.0f) wall("Cover", c.cover_at, c.cover_size, c.vehicle);
    auto& ai = enemy(c.enemy);
    step(300);
    if (c.hurt) {
        EXPECT_LT(h.health, h.max_health) << c.name;
        EXPECT_GT(ai.shots(), 0) << c.name;
    } else {
        EXPECT_EQ(h.health, h.max_health) << c.name;
        EXPECT_EQ(ai.shots(), 0) << c.name << ": a shot into the cover is a shot the player sees fired through it";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Rules, Cover,
    ::testing::Values(
        // A building's wall across the street.
        CoverCase{"wall", {0, 0, 15}, {0, 5, 8}, {20, 10, 1}, false, false},
        // Round the corner of a block: the enemy in the side street, the hero in the main one.
        CoverCase{"corner", {12, 0, 12}, {6, 5, 6}, {8, 10, 8}, false, false},
        // A car across the line: its body stops the shot.
        CoverCase{"car", {0, 0, 15}, {0, 0.9f, 13.5f}, {4.2f, 1.8f, 1.8f}, true, false},
        // Chest-high wall right in front: its eyes see over it, its muzzle does not.
        CoverCase{"low wall", {0, 0, 15}, {0, 0.7f, 13.6f}, {3, 1.4f, 0.3f}, false, false},
        // Nothing between.
        CoverCase{"open street", {0, 0, 15}, {0, 0, 0}, {0, 0, 0}, false, true}),
    [](const auto& info) {
        std::string n = info.param.name;
        for (char& ch : n) if (ch == ' ') ch = '_';
        return n;
    });

// The first shot leaves reaction_time after the first sight, and the clock
// starts over when the hero has been out of sight past the grace; seen from
// off the player's screen, the cue sounds first and holds the shot for its lead.
struct ReactionCase {
    float reaction_time;
    const char* cue;
    float first_shot;  // seconds from first sight
};

class Reaction : public FairFight, public ::testing::WithParamInterface<ReactionCase> {};

TEST_P(Reaction, TheFirstShotWaitsForTheReaction) {
    const ReactionCase rc = GetParam();
    auto& h = hero({0, 0, 0});
    // A door the hero stands behind, opened by moving it away.
    auto& door = wall("Door", {0, 2, 6}, {6, 4, 0.5f});
    auto& ai = enemy({0, 0, 12});
    ai.reaction_time = rc.reaction_time;
    ai.cue_sound = rc.cue;
    ai.cue_lead = 0.8f;
    step(30);
    ASSERT_EQ(ai.sight_time(), 0.0f);
    auto frames_to_first_shot = [&] {
        const int before = ai.shots();
        for (int f = 1; f <= 240; ++f) {
            step();
            if (ai.shots() > before) return f;
        }
        return -1;
    };
    door.transform().set_position({30, 2, 6});
    const int first = frames_to_first_shot();
    EXPECT_NEAR(first / 60.0f, rc.first_shot, 2.5f / 60.0f);
    EXPECT_EQ(ai.cues(), rc.cue[0] ? 1 : 0);
    // Out of sight for a tenth of a second: it still has him, the next shot comes at the fire rate.
    door.transform().set_position({0, 2, 6});
    step(6);
    door.transform().set_position({30, 2, 6});
    EXPECT_LE(frames_to_first_shot(), 17);
    // Out of sight for a second: it reacts anew.
    door.transform().set_position({0, 2, 6});
    step(60);
    EXPECT_EQ(ai.sight_time(), 0.0f);
    door.transform().set_position({30, 2, 6});
    EXPECT_NEAR(frames_to_first_shot() / 60.0f, rc.first_shot, 2.5f / 60.0f);
    (void)h;
}

INSTANTIATE_TEST_SUITE_P(Rules, Reaction,
                         ::testing::Values(ReactionCase{0.3f, "", 0.3f}, ReactionCase{0.8f, "", 0.8f},
                                           // No camera shows it: the cue, then the lead's longer wait.
                                           ReactionCase{0.3f, "alert", 0.8f}));

// Warning shots: the first shots of a sighting, and those fired while the
// player's screen does not show the enemy (no camera here shows it), pass
// beside the hero; the shots after them hurt.
struct WarningCase {
    const char* name;
    int warning_shots;
    float off_screen_misses;
    int harmless;  // shots fired before the first that hurts
};

class Warning : public FairFight, public ::testing::WithParamInterface<WarningCase> {};

TEST_P(Warning, TheFirstShotsPassBesideTheHero) {
    const WarningCase wc = GetParam();
    auto& h = hero({0, 0, 0});
    auto& ai = enemy({0, 0, 12});
    ai.warning_shots = wc.warning_shots;
    ai.off_screen_misses = wc.off_screen_misses;
    int shots_before_hurt = -1;
    for (int f = 0; f < 600 && shots_before_hurt < 0; ++f) {
        const int shots = ai.shots();
        step();
        if (h.health < h.max_health) shots_before_hurt = shots;
    }
    // A shot flies 12 m in 9 frames, the next leaves 15 frames later: the one that hurt is the last fired.
    EXPECT_EQ(shots_before_hurt, wc.harmless + 1) << wc.name;
    EXPECT_EQ(ai.warnings(), wc.harmless) << wc.name;
    step(240);
    EXPECT_LT(h.health, h.max_health - 5 * ai.weapon.damage) << wc.name << ": after the warnings it hits";
}

INSTANTIATE_TEST_SUITE_P(Rules, Warning,
                         ::testing::Values(WarningCase{"none", 0, 0.0f, 0}, WarningCase{"two", 2, 0.0f, 2},
                                           // Off screen: four a second from the reaction's end (0.5 s) to 1.5 s of sight.
                                           WarningCase{"off_screen", 0, 1.5f, 4}, WarningCase{"both", 2, 1.5f, 4}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(FairFight, TheNavigationMeshLeadsRoundABuildingAndNotIntoOne) {
    wall("Block", {0, 5, 0}, {20, 10, 6});
    wall("Closed", {30, 2, 30}, {8, 4, 8});
    build_navigation();
    auto& nav = e->service<kit::Navigation>();
    std::array<glm::vec3, 32> way;
    const std::size_t n = nav.find_path({0, 0, -10}, {0, 0, 10}, way);
    ASSERT_GE(n, 3u) << "round the block, not through it";
    float length = 0.0f;
    for (std::size_t i = 1; i < n; ++i) length += glm::distance(way[i - 1], way[i]);
    EXPECT_GT(length, 25.0f);
    EXPECT_NEAR(glm::distance(way[n - 1], glm::vec3(0, 0, 10)), 0.0f, 0.5f);
    EXPECT_TRUE(nav.reaches({0, 0, -10}, {0, 0, 10}));
    EXPECT_FALSE(nav.reaches({0, 0, -10}, {0, 0, 0})) << "the middle of the block";
    EXPECT_FALSE(nav.clear_walk({0, 0, -10}, {0, 0, 10}));
    EXPECT_TRUE(nav.clear_walk({-15, 0, -10}, {-15, 0, 10}));
}

// A restart makes the same level again: the mesh built from its template is
// kept for the new root, while another template builds its own.
TEST_F(FairFight, TheMeshOfALevelsTemplateIsKeptForItsNextStart) {
    wall("Block", {0, 5, 0}, {20, 10, 6});
    e->set_parent(e->find("Ground"), level().handle());
    auto& nav = e->service<kit::Navigation>();
    ASSERT_TRUE(nav.build(level().handle(), {}, "levels/Level3"));
    const std::size_t polygons = nav.polygon_count();
    // The next start's root holds no collider: only the kept mesh can serve it.
    const engine::ObjectHandle again = w.make("Level").handle();
    EXPECT_TRUE(nav.build(again, {}, "levels/Level3"));
    EXPECT_EQ(nav.root(), again);
    EXPECT_EQ(nav.polygon_count(), polygons);
    test::ExpectErrors refused("kit", "no static collider");
    EXPECT_FALSE(nav.build(again, {}, "levels/Level4")) << "another level builds its own";
    EXPECT_FALSE(nav.ready());
}

// On a mesh an enemy does not stand: after each burst it walks to a new spot, and keeps its range.
TEST_F(FairFight, OnAMeshItMovesBetweenBurstsAndKeepsItsRange) {
    auto& h = hero({0, 0, 0});
    wall("Block", {8, 5, 12}, {6, 10, 6});
    build_navigation();
    auto& ai = enemy({-4, 0, 20}, true);
    ai.keep_distance = 9.0f;
    ai.attack_range = 18.0f;
    ai.burst = 2;
    std::vector<glm::vec3> stands;
    bool walked_a_way = false;
    for (int f = 0; f < 900; ++f) {
        step();
        walked_a_way = walked_a_way || ai.on_way();
        const glm::vec3 p = ai.object().world_position();
        if (ai.state() == kit::EnemyAI::State::Attack && (stands.empty() || glm::distance(stands.back(), p) > 1.0f)) stands.push_back(p);
    }
    EXPECT_TRUE(walked_a_way);
    EXPECT_GE(stands.size(), 3u) << "it fired from three spots at least";
    for (const glm::vec3& p : stands) {
        const float d = glm::length(glm::vec2(p.x, p.z));
        EXPECT_GE(d, ai.keep_distance - 1.5f);
        EXPECT_LE(d, ai.attack_range + 0.5f);
    }
    EXPECT_LT(h.health, h.max_health);
}

// A walker on its path runs from a shot fired near it, then walks back and goes on along its path.
TEST_F(FairFight, AWalkerRunsFromGunfireAndThenGoesOn) {
    engine::SceneObject& walker = w.make("Walker", {0, 0, 0});
    auto& path = walker.add_component<kit::PathFollower>();
    path.points = {{0, 0, 0}, {0, 0, 40}};
    path.end_mode = kit::PathFollower::EndMode::PingPong;
    path.speed = 1.3f;
    auto& flee = walker.add_component<kit::Flee>();
    flee.radius = 15.0f;
    flee.time = 2.0f;
    // Far gunfire is not heard.
    auto& far = character("Shooter", {60, 0, 0}, "Enemy").object().add_component<kit::ThirdPersonShooter>();
    far.use_input = false;
    far.weapons.push_back(kit::Weapon{});
    step(60);
    far.aim_yaw = 90.0f;
    far.fire();
    step(2);
    EXPECT_FALSE(flee.fleeing());
    far.object().set_world_position({8, 0, 2});
    step(30);
    const glm::vec3 left_at = walker.world_position();
    far.aim_yaw = -90.0f;  // away from the walker
    far.fire();
    step(2);
    EXPECT_TRUE(flee.fleeing());
    EXPECT_TRUE(path.is_paused());
    step(60);
    EXPECT_GT(glm::distance(walker.world_position(), glm::vec3(8, 0, 2)), glm::distance(left_at, glm::vec3(8, 0, 2)) + 3.0f)
        << "it ran away from the shooter";
    step(900);
    EXPECT_FALSE(flee.away());
    EXPECT_FALSE(path.is_paused()) << "back on its path";
    EXPECT_LT(std::abs(walker.world_position().x), 0.3f) << "it walked back to the path before going on";
}

}  // namespace
