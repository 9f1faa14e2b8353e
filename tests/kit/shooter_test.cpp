// Projectiles, the hit hook, the enemy AI and a fight to the death.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "kit/input.h"
#include "misc_world.h"
#include "play_support.h"
#include "support/log_guard.h"

namespace {

// Fires a shooter's weapons in a small physics world, frame by frame, and checks what the
// projectiles strike, what damage they do, and how enemies fight back. A test first builds its
// hero, walls and targets, runs two frames, then aims and fires, and steps on until the shots
// land. Projectiles live in an engine service, so tests read them there, while hits reach the test
// through the hook or a component. The ground comes from the base fixture's set-up, and the fight
// tests add enemies on top of this class.
class Shots : public play_test::Fixture {
protected:
    // Input is switched off so that a shot leaves only when the test calls fire(). The 25 damage
    // takes a target from 100 health to 75 with one hit, the figure several tests check. The
    // character is made first because the shooter is added to its object.
    kit::ThirdPersonShooter& hero(glm::vec3 p, float speed = 600.0f) {
        auto& c = character("Hero", p, "Player");
        auto& s = c.object().add_component<kit::ThirdPersonShooter>();
        s.use_input = false;
        kit::Weapon w;
        w.name = "rifle";
        w.projectile_speed = speed;
        w.damage = 25.0f;
        s.weapons.push_back(w);
        return s;
    }
    // The shooter aims along +z at chest height.
    void aim_z(kit::ThirdPersonShooter& s) {
        // Yaw is measured from +z towards +x, the same convention as atan2(x, z) in the fight
        // below, so zero yaw and zero pitch point straight at the targets on the z axis.
        s.aim_yaw = 0.0f;
        s.aim_pitch = 0.0f;
    }
};

// 600 m/s is 10 m a step: the segment test still stops at the first 5 cm wall.
TEST_F(Shots, FastProjectileHitsTheFirstColliderOnItsPath) {
    auto& s = hero({0, 0, 0});
    auto& near = box("Near", {0, 1.2f, 20}, {4, 4, 0.05f});
    // The walls stand 4 m apart, less than the 10 m flown in one step, so a single segment can
    // cross both. The nearer one must win, whatever order the colliders are found in.
    box("Far", {0, 1.2f, 24}, {4, 4, 0.05f});
    std::vector<std::string> struck;
    // The hook writes to a local of the test by reference, so no frame may run once that local is
    // gone.
    s.set_hit_hook([&](const kit::ProjectileHit& h) { struck.push_back(e->get(h.object)->name()); });
    step(2);
    aim_z(s);
    ASSERT_TRUE(s.fire());
    step(5);
    EXPECT_EQ(struck, std::vector<std::string>{"Near"});
    EXPECT_TRUE(e->service<kit::Projectiles>().in_flight().empty());
    (void)near;
}

TEST_F(Shots, IgnoredTagsAndTheShootersOwnBodyArePassedThrough) {
    auto& s = hero({0, 0, 0});
    // In the line of fire stand the shield at 1 m, the pane at 5 m and the brick at 9 m. Only the
    // brick is neither tagged to be ignored nor part of the hero, so the list must hold it alone.
    s.pass_through_tags = {"Bullet", "Glass"};
    box("Pane", {0, 1.2f, 5}, {4, 4, 0.05f}).set_tag("Glass");
    box("Brick", {0, 1.2f, 9}, {4, 4, 0.5f});
    // A collider on the hero's own subtree, in the line of fire.
    engine::SceneObject& shield = *e->get(e->create_object("Shield", s.object_handle()));
    // The position is relative to the hero, who stands at the origin, so it is also the world
    // position.
    shield.transform().set_position({0, 1.2f, 1.0f});
    shield.add_component<engine::BoxCollider>().size = {2, 2, 0.1f};
    std::vector<std::string> struck;
    s.set_hit_hook([&](const kit::ProjectileHit& h) { struck.push_back(e->get(h.object)->name()); });
    step(2);
    aim_z(s);
    s.fire();
    step(5);
    EXPECT_EQ(struck, std::vector<std::string>{"Brick"});
}

// The hook sees the struck collider, and sees it before the damage is done.
TEST_F(Shots, HookRunsBeforeTheControllersOwnHitHandling) {
    auto& s = hero({0, 0, 0});
    auto& target = character("Target", {0, 0, 10});
    // Starting at -1 tells a hook that never ran from one that saw the full 100.
    float health_in_hook = -1.0f;
    engine::Handle<engine::Collider> seen;
    s.set_hit_hook([&](const kit::ProjectileHit& h) {
        seen = h.collider;
        health_in_hook = target.health;
    });
    step(2);
    aim_z(s);
    s.fire();
    step(3);
    // The controller's own handle is compared as a collider: the struck collider is the controller
    // itself, with no separate collider component on the target.
    EXPECT_EQ(seen, target.handle().as<engine::Collider>()) << "the character's own capsule";
    EXPECT_EQ(health_in_hook, 100.0f);
    EXPECT_EQ(target.health, 75.0f);
}

// The projectile's look gets the impact as a collision, with the surface normal.
class ImpactProbe : public engine::Component {
public:
    // Static, so the record does not depend on the probe's object outliving the impact. It also
    // carries over between tests, which is why the test clears it first.
    static inline std::vector<engine::Collision> seen;
    void on_collision_enter(const engine::Collision& c) override { seen.push_back(c); }
};

TEST_F(Shots, TheProjectilesLookFliesAlongAndHearsTheImpact) {
    // The template has to be on disk before the shot, as the weapon refers to it by name. It
    // carries a collider and a body on purpose, to show that neither joins the physics world.
    w.dir.write("templates/Tracer.json", R"({"objects": [{"name": "Tracer", "components": [
        {"type": "SphereCollider", "fields": {"radius": 0.1}}, {"type": "RigidBody", "fields": {"mass": 0.1}}]}]})");
    ImpactProbe::seen.clear();
    auto& s = hero({0, 0, 0}, 30.0f);
    s.weapons[0].projectile = "Tracer";
    box("Wall", {0, 1.5f, 6}, {6, 3, 0.2f});
    step(2);
    aim_z(s);
    s.fire();
    ASSERT_EQ(e->service<kit::Projectiles>().in_flight().size(), 1u);
    const engine::ObjectHandle look = e->service<kit::Projectiles>().in_flight()[0].look;
    ASSERT_TRUE(e->alive(look));
    // The probe goes on the live look after the shot, so it has to be added before any step can
    // bring the impact.
    e->get(look)->add_component<ImpactProbe>();
    // At 30 m/s a step is 0.5 m, so six steps fly about 3 m: past the 2 m checked, and still short
    // of the wall. The twenty steps after that reach well beyond it.
    step(6);
    EXPECT_GT(e->get(look)->transform().position().z, 2.0f) << "the look flies with the shot";
    EXPECT_TRUE(ImpactProbe::seen.empty());
    step(20);
    ASSERT_EQ(ImpactProbe::seen.size(), 1u);
    ASSERT_EQ(ImpactProbe::seen[0].contacts.size(), 1u);
    EXPECT_NEAR(ImpactProbe::seen[0].contacts[0].normal.z, -1.0f, 1e-3f);
    // The wall is centred at z = 6 and 0.2 m thick, so the face towards the shooter is at 5.9 and
    // its normal points back along -z.
    EXPECT_NEAR(ImpactProbe::seen[0].contacts[0].point.z, 5.9f, 1e-2f);
    EXPECT_EQ(e->get(ImpactProbe::seen[0].object)->name(), "Wall");
    // The three are the ground, the hero and the wall.
    EXPECT_EQ(physics().object_count(), 3u) << "the look's own body and collider stay out of the world";
}

TEST_F(Shots, TimeScaleZeroFreezesProjectiles) {
    auto& s = hero({0, 0, 0}, 20.0f);
    step(2);
    aim_z(s);
    s.fire();
    step(3);
    // A copy, not a reference into the list, so that it still holds the old position when compared
    // after the pause.
    const glm::vec3 at = e->service<kit::Projectiles>().in_flight().at(0).position;
    e->set_time_scale(0.0f);
    // At full speed these 120 frames would carry the shot 40 m, so exact equality shows that no
    // part of a step leaked through.
    step(120);
    ASSERT_EQ(e->service<kit::Projectiles>().in_flight().size(), 1u);
    EXPECT_EQ(e->service<kit::Projectiles>().in_flight()[0].position, at);
    e->set_time_scale(1.0f);
    step();
    EXPECT_GT(e->service<kit::Projectiles>().in_flight()[0].position.z, at.z);
}

TEST_F(Shots, FireRateHoldsShotsBack) {
    auto& s = hero({0, 0, 0});
    // Two shots a second are 30 frames apart. The call after 29 frames is refused and the one
    // after 31 succeeds, which also shows that a refused call does not start the wait again.
    s.weapons[0].fire_rate = 2.0f;
    step(2);
    EXPECT_TRUE(s.fire());
    EXPECT_FALSE(s.fire());
    step(29);
    EXPECT_FALSE(s.fire());
    step(2);
    EXPECT_TRUE(s.fire());
}

// Magazines: a table of weapons held on the trigger for six seconds. Each
// shot spends a round; the last one starts the reload, which takes its time
// (nothing fires meanwhile) and fills the magazine; a weapon without one never stops.
TEST_F(Shots, TheMagazineEmptiesAndTheReloadTakesItsTimeAndBlocksFiring) {
    struct Case {
        int magazine;
        float reload, rate;
    };
    for (const Case c : {Case{3, 0.5f, 10.0f}, Case{8, 1.6f, 3.0f}, Case{30, 1.5f, 12.0f}, Case{0, 2.0f, 6.0f}}) {
        SCOPED_TRACE("magazine " + std::to_string(c.magazine));
        auto& s = hero({0, 0, 0});
        s.weapons[0].magazine = c.magazine;
        s.weapons[0].reload_time = c.reload;
        s.weapons[0].fire_rate = c.rate;
        // The weapon is selected after its figures are changed. The count must then read a full
        // magazine, or -1 for a weapon that has none.
        s.set_weapon(0);
        step(2);
        aim_z(s);
        EXPECT_EQ(s.rounds(), c.magazine > 0 ? c.magazine : -1);
        std::vector<int> shot_at;
        int reload_frames = 0;
        float progress = 0.0f;
        // One pass is one frame, and the trigger is tried in each, so the entries of shot_at are
        // frame numbers. Progress is reset between reloads, since it may only rise within one.
        for (int f = 0; f < 6 * 60; ++f) {
            if (s.reloading()) {
                ++reload_frames;
                EXPECT_FALSE(s.fire()) << "fired while reloading, frame " << f;
                EXPECT_GE(s.reload_progress(), progress) << "the reload went back, frame " << f;
                progress = s.reload_progress();
            } else {
                progress = 0.0f;
                if (s.fire()) shot_at.push_back(f);
            }
            step();
        }
        // With no reload the shots come at the fire rate; each reload adds its time.
        const int interval = static_cast<int>(std::ceil(60.0f / c.rate - 1e-3f));
        int reloads = 0;
        for (std::size_t i = 1; i < shot_at.size(); ++i) {
            const int gap = shot_at[i] - shot_at[i - 1];
            // Shots count from 0, so with a magazine of 3 the shots 3, 6, 9 are the first after a
            // reload. For a 0.5 s reload at 10 a second, the gap before them must be 30 to 37
            // frames.
            if (c.magazine > 0 && i % static_cast<std::size_t>(c.magazine) == 0) {
                ++reloads;
                EXPECT_GE(gap, static_cast<int>(c.reload * 60.0f)) << "shot " << i << " came before the reload ended";
                EXPECT_LE(gap, static_cast<int>(c.reload * 60.0f) + interval + 1) << "shot " << i;
            } else {
                EXPECT_LE(gap, interval + 1) << "shot " << i << " held back with rounds left";
            }
        }
        EXPECT_EQ(s.shots(), static_cast<int>(shot_at.size()));
        if (c.magazine == 0) {
            EXPECT_EQ(reload_frames, 0);
            EXPECT_GE(static_cast<int>(shot_at.size()), 6 * 60 / (interval + 1));
        } else {
            EXPECT_GE(reloads, 1) << "six seconds never emptied the magazine";
            // One frame of slack is allowed per reload. A reload still running when the six
            // seconds end adds frames but is not counted, which cannot break a lower bound.
            EXPECT_GE(reload_frames, static_cast<int>(c.reload * 60.0f) * reloads - reloads);
        }
        // Each case places a new hero at the origin, so the old one is removed and a frame run
        // before the next is made.
        s.object().set_active(false);
        e->destroy(s.object_handle());
        step();
    }
}

// The reload key reloads a magazine not yet empty: the rounds left are not
// fired meanwhile, and it ends full; a full magazine is not reloaded.
TEST_F(Shots, TheReloadKeyRefillsAPartlyEmptyMagazine) {
    auto& s = hero({0, 0, 0});
    s.weapons[0].magazine = 6;
    s.weapons[0].reload_time = 1.0f;
    s.set_weapon(0);
    step(2);
    auto& in = e->service<kit::InputActions>();
    EXPECT_FALSE(s.reload()) << "a full magazine";
    aim_z(s);
    ASSERT_TRUE(s.fire());
    step(30);
    ASSERT_TRUE(s.fire());
    EXPECT_EQ(s.rounds(), 4);
    // Input is turned on only now, so the two shots above were the test's own. The key is held for
    // a single frame, which must be enough to start the reload.
    s.use_input = true;
    in.set_button(kit::Action::reload, true);
    step();
    in.set_button(kit::Action::reload, false);
    ASSERT_TRUE(s.reloading()) << "the reload action started nothing";
    // About 51 of the reload's 60 frames have passed here, and the count still reads 4: rounds
    // arrive at the end, not one by one. Twelve more frames take it past the end.
    step(50);
    EXPECT_FALSE(s.fire());
    EXPECT_EQ(s.rounds(), 4);
    step(12);
    EXPECT_FALSE(s.reloading());
    EXPECT_EQ(s.rounds(), 6);
    EXPECT_TRUE(s.fire());
}

// A shotgun's shot: its pellets leave together, each its own projectile and
// its own spread, for one round.
TEST_F(Shots, AShotOfPelletsSpendsOneRound) {
    auto& s = hero({0, 0, 0});
    s.weapons[0].pellets = 8;
    s.weapons[0].spread = 3.0f;
    s.weapons[0].magazine = 4;
    s.weapons[0].projectile_speed = 50.0f;
    s.set_weapon(0);
    step(2);
    aim_z(s);
    ASSERT_TRUE(s.fire());
    // This refers to the live list, read before any further step, while all the pellets are still
    // in flight.
    const auto& flying = e->service<kit::Projectiles>().in_flight();
    ASSERT_EQ(flying.size(), 8u);
    // Shots count projectiles and rounds count trigger pulls, so one pull gives 8 of the former
    // and takes 1 of the 4 rounds.
    EXPECT_EQ(s.shots(), 8);
    EXPECT_EQ(s.rounds(), 3);
    int apart = 0;
    for (std::size_t i = 1; i < flying.size(); ++i)
        if (glm::length(glm::normalize(flying[i].velocity) - glm::normalize(flying[0].velocity)) > 1e-4f) ++apart;
    EXPECT_EQ(apart, 7) << "the pellets fly as one";
}

// A weapon's figures that make no weapon are errors of the scene, naming its file, object and field.
TEST_F(Shots, AWeaponFigureOutOfItsRangeIsReportedWithWhereItIs) {
    struct Case {
        const char* field;
        const char* value;
    };
    for (const Case c : {Case{"magazine", "-1"}, Case{"pellets", "0"}, Case{"reload_time", "-0.5"}, Case{"fire_rate", "-2"}}) {
        SCOPED_TRACE(c.field);
        test::ExpectErrors expected("", c.field);
        test::LogWatch log;
        // The bad figure goes in the second weapon, so the message must give index 1. For the
        // first case the text ends in "b", "magazine": -1, followed by the closing brackets.
        const std::string scene = std::string(R"({"objects": [{"name": "Hero", "components": [{"type": "ThirdPersonShooter", "fields": {
            "weapons": [{"name": "a"}, {"name": "b", ")") + c.field + "\": " + c.value + "}]}}]}]}";
        test::KitWorld bad(scene);
        engine::EngineConfig config;
        config.assets = bad.dir.path();
        // The engine is built by hand so that the result of opening the scene can be checked, as
        // this scene has to be refused.
        bad.e = std::make_unique<engine::Engine>(config, engine::PrefsStore::in_memory());
        EXPECT_FALSE(bad.e->open_scene(0));
        ASSERT_FALSE(log.errors().empty());
        const std::string said = log.errors()[0];
        for (const std::string& part : {std::string("Main.json"), std::string("\"Hero\""), std::string("ThirdPersonShooter"),
                                        "\"weapons\"[1]." + std::string(c.field)})
            EXPECT_NE(said.find(part), std::string::npos) << part << " not in: " << said;
    }
}

// The hero driven by the input actions walks where the move points and fires while fire is down.
TEST_F(Shots, InputActionsMoveAimAndFire) {
    auto& s = hero({0, 0, 0});
    s.use_input = true;
    auto& in = e->service<kit::InputActions>();
    step(2);
    in.set_axis2(kit::Action::move, {0, 1});
    in.set_button(kit::Action::fire, true);
    step(30);
    EXPECT_GT(s.object().transform().position().z, 2.0f);
    EXPECT_GE(s.shots(), 2);
    in.set_button(kit::Action::fire, false);
    in.set_axis2(kit::Action::move, {0, 0});
    in.set_axis2(kit::Action::look, {1, 0});
    step(30);
    // A frame turns 2 degrees, so the tolerance allows for one frame more or less.
    EXPECT_NEAR(s.aim_yaw, 60.0f, 3.0f) << "half a second at 120 degrees per second";
}

TEST_F(Shots, CameraFollowsFromBehindAndComesInFrontOfAWall) {
    auto& s = hero({0, 0, 0});
    auto& cam = w.make("Camera").add_component<kit::ThirdPersonCamera>();
    cam.target = s.object_handle();
    cam.distance = 4.0f;
    // With no sideways offset the camera sits on the hero's centre line, and its z alone tells how
    // far behind it is.
    cam.shoulder = 0.0f;
    step(2);
    EXPECT_NEAR(cam.object().transform().position().z, -4.0f, 1e-3f) << "behind the hero's aim";
    box("Wall", {0, 2, -2.5f}, {6, 4, 0.2f});
    step();
    const float z = cam.object().transform().position().z;
    // The wall's face towards the hero is at -2.5 + 0.1 = -2.4. The upper limit of -1 keeps the
    // camera from collapsing onto the hero.
    EXPECT_GT(z, -2.4f) << "in front of the wall, not behind it";
    EXPECT_LT(z, -1.0f);
}

// ---------------------------------------------------------------- the fight

class Fight : public Shots {
protected:
    // Ten damage at two shots a second needs ten hits, so at least 4.5 s, to kill a character with
    // 100 health. The spread makes some shots miss, so tests allow more time than that.
    kit::EnemyAI& enemy(const std::string& name, glm::vec3 p) {
        auto& c = character(name, p, "Enemy");
        auto& ai = c.object().add_component<kit::EnemyAI>();
        ai.weapon.damage = 10.0f;
        ai.weapon.fire_rate = 2.0f;
        ai.weapon.spread = 2.0f;
        ai.weapon.projectile_speed = 60.0f;
        return ai;
    }
};

TEST_F(Fight, EnemyNoticesChasesAndKillsAHeroWhoStandsStill) {
    auto& h = hero({0, 0, 0});
    auto& ai = enemy("Enemy", {3, 0, 20});
    auto& hc = *h.object().get_component<kit::CharacterController>();
    step(2);
    EXPECT_EQ(ai.state(), kit::EnemyAI::State::Chase);
    step(240);
    const float d = glm::length(ai.object().transform().position() - h.object().transform().position());
    EXPECT_LT(d, ai.keep_distance + 1.0f) << "it closed in";
    EXPECT_GT(d, ai.keep_distance - 1.5f) << "and kept its distance";
    step(600);
    EXPECT_TRUE(hc.is_dead());
    EXPECT_EQ(deaths(hc), 1);
    step(60);
    EXPECT_EQ(deaths(hc), 1) << "the death event fires once";
    EXPECT_EQ(ai.state(), kit::EnemyAI::State::Idle) << "nothing left to shoot";
}

TEST_F(Fight, EnemyBehindAWallOutOfSightStaysIdle) {
    hero({0, 0, 0});
    // The enemy is 12 m away, nearer than the 20 m at which the test above sees one give chase, so
    // only the wall can be what keeps it idle.
    box("Wall", {0, 2, 6}, {10, 4, 0.5f});
    auto& ai = enemy("Enemy", {0, 0, 12});
    step(60);
    EXPECT_EQ(ai.state(), kit::EnemyAI::State::Idle);
    EXPECT_EQ(ai.shots(), 0);
}

TEST_F(Fight, HeroWhoShootsBackKillsTheEnemyAndItsDeathFiresOnce) {
    auto& h = hero({0, 0, 0});
    auto& ai = enemy("Enemy", {0, 0, 15});
    auto& ec = *ai.object().get_component<kit::CharacterController>();
    auto& hc = *h.object().get_component<kit::CharacterController>();
    step(2);
    const float health = ec.health;
    // Aims afresh each frame, as the enemy moves, from 1.26 m above the hero's feet to the enemy's
    // chest. An offset of 3 m in x and 3 m in z gives a yaw of 45 degrees. Calls that come too
    // early for the fire rate are simply refused.
    auto shoot = [&] {
        const glm::vec3 to = ec.chest() - (h.object().transform().position() + glm::vec3(0, 1.26f, 0));
        h.aim_yaw = glm::degrees(std::atan2(to.x, to.z));
        h.aim_pitch = glm::degrees(std::asin(to.y / glm::length(to)));
        h.fire();
        step();
    };
    // Ends at the death or after 10 s, so an enemy that cannot be killed fails the check below
    // instead of hanging the test.
    for (int i = 0; i < 600 && !ec.is_dead(); ++i) shoot();
    EXPECT_TRUE(ec.is_dead());
    EXPECT_FALSE(hc.is_dead());
    // Every hit took 25: as many hits as the health needed, fewer than the shots.
    EXPECT_EQ(h.hits(), static_cast<int>(std::ceil(health / 25.0f)));
    EXPECT_LE(h.hits(), h.shots());
    const int hits = h.hits();
    for (int i = 0; i < 30; ++i) shoot();
    EXPECT_EQ(h.hits(), hits) << "shots at the dead count as no hits";
    // Read only after the enemy is dead, so any later rise would be a shot fired by a dead enemy.
    const int shots = ai.shots();
    step(120);
    EXPECT_EQ(deaths(ec), 1);
    EXPECT_EQ(ai.state(), kit::EnemyAI::State::Dead);
    EXPECT_EQ(ai.shots(), shots) << "the dead do not shoot";
}

// Same seed and script twice: the same poses, bit for bit.
std::vector<glm::vec3> run_fight() {
    // Deriving from the fixture gives access to its protected helpers, and the empty body makes
    // the class one that can be created. No test runner drives this object, so go() calls SetUp
    // itself. Each call of run_fight builds and drops its own world.
    struct Run : Fight {
        void TestBody() override {}
        std::vector<glm::vec3> go() {
            SetUp();
            auto& h = hero({0, 0, 0});
            enemy("E1", {5, 0, 20});
            enemy("E2", {-6, 0, 18});
            // The hero walks diagonally, so the enemies must keep tracking a moving target and
            // small differences have five seconds to grow.
            h.object().get_component<kit::CharacterController>()->set_move({0.3f, 0, 1}, false);
            step(300);
            std::vector<glm::vec3> out;
            e->walk([&](engine::SceneObject& o) { out.push_back(o.transform().position()); });
            return out;
        }
    } f;
    return f.go();
}

TEST(FightDeterminism, TwoRunsGiveTheSamePoses) {
    const auto a = run_fight();
    const auto b = run_fight();
    // The sizes must match before the loop, which indexes both lists by the length of the first.
    ASSERT_EQ(a.size(), b.size());
    // Comparing bytes is stricter than ==, which would take 0.0 and -0.0 as equal.
    for (std::size_t i = 0; i < a.size(); ++i) EXPECT_EQ(std::memcmp(&a[i], &b[i], sizeof(glm::vec3)), 0) << "object " << i;
}

}  // namespace

namespace {

// A hook that throws stops at the engine's barrier: the shooter's own hit
// handling still runs (the damage is done), the line names the shooter.
TEST_F(Shots, AHitHookThatThrowsIsLoggedOnceAndTheHitStillLands) {
    auto& s = hero({0, 0, 0});
    auto& target = character("Target", {0, 0, 10});
    // An int is thrown, not a standard exception, so there is no message to log and the line has
    // to speak of an unknown type.
    s.set_hit_hook([](const kit::ProjectileHit&) { throw 7; });
    step(2);
    aim_z(s);
    // Set up before the shot, because the hook throws during the steps that follow. One shot makes
    // one hit, hence exactly one logged line.
    test::ExpectErrors expected("engine", "method \"hit_hook\" threw: an exception of unknown type", 1);
    s.fire();
    step(3);
    EXPECT_EQ(target.health, 75.0f);
    EXPECT_EQ(expected.seen(), 1u);
}

}  // namespace
