// The over-the-shoulder camera, the crosshair's ray, shots toward what it
// covers, facing the aim, camera collision and aim assist.
#include <gtest/gtest.h>

#include <cmath>

#include "kit/aim.h"
#include "kit/input.h"
#include "play_support.h"

namespace {

struct ShotCase { float distance, yaw, pitch; };

class Aim : public play_test::Fixture {
protected:
    // The play scene's hero: a rifle with no spread, its muzzle right and ahead
    // of the chest; the camera over his right shoulder with its crosshair.
    void SetUp() override {
        Fixture::SetUp();
        auto& c = character("Hero", {0, 0, 0}, "Player");
        hero_ = &c.object().add_component<kit::ThirdPersonShooter>();
        hero_->use_input = false;
        hero_->pass_through_tags = {"Bullet", "Player"};
        engine::SceneObject& muzzle = *e->get(e->create_object("Muzzle", c.object_handle()));
        muzzle.transform().set_position({0.3f, 1.35f, 1.0f});
        kit::Weapon rifle;
        rifle.name = "rifle";
        rifle.projectile_speed = 300.0f;
        rifle.range = 150.0f;
        rifle.muzzle = muzzle.handle();
        hero_->weapons.push_back(rifle);
        engine::SceneObject& cam = w.make("Camera");
        camera_ = &cam.add_component<kit::ThirdPersonCamera>();
        camera_->target = c.object_handle();
        camera_->distance = 3.6f;
        camera_->shoulder = 0.75f;
        crosshair_ = &cam.add_component<kit::Crosshair>();
        hero_->set_hit_hook([this](const kit::ProjectileHit& h) { struck_.push_back(h.point); });
    }
    kit::CharacterController& body() { return *hero_->object().get_component<kit::CharacterController>(); }
    // Aims, lets the body turn and the camera settle.
    void look(float yaw, float pitch, int frames = 30) {
        hero_->aim_yaw = yaw;
        hero_->aim_pitch = pitch;
        body().set_facing(hero_->aim() * glm::vec3(1, 0, 1));
        step(frames);
    }
    kit::EnemyAI& enemy(glm::vec3 p) {
        auto& c = character("Enemy", p, "Enemy");
        auto& ai = c.object().add_component<kit::EnemyAI>();
        ai.notice_range = 0.0f;  // it stands and is shot at
        return ai;
    }
    // The closest the ray from the camera comes, within `reach` metres, to the
    // hero's axis from his feet to the top of his head.
    float nearest_to_hero(float reach = 12.0f) const {
        const glm::vec3 o = camera_->object().world_position();
        const glm::vec3 d = camera_->object().world_rotation() * glm::vec3(0, 0, 1);
        const glm::vec3 a = hero_->object().world_position(), b = a + glm::vec3(0, 1.8f, 0);
        float best = 1e9f;
        for (float t = 0.0f; t <= reach; t += 0.01f) {
            const glm::vec3 p = o + d * t;
            const float u = std::clamp(glm::dot(p - a, b - a) / glm::dot(b - a, b - a), 0.0f, 1.0f);
            best = std::min(best, glm::distance(p, a + (b - a) * u));
        }
        return best;
    }

    kit::ThirdPersonShooter* hero_ = nullptr;
    kit::ThirdPersonCamera* camera_ = nullptr;
    kit::Crosshair* crosshair_ = nullptr;
    std::vector<glm::vec3> struck_;
};

// The shot leaves the muzzle (0.45 m left of the camera's ray and below it)
// toward the point under the crosshair, so it strikes within a hand's width of it.
class ShotToCrosshair : public Aim, public ::testing::WithParamInterface<ShotCase> {};

TEST_P(ShotToCrosshair, LandsWithinAHandsWidthOfThePointUnderIt) {
    const ShotCase k = GetParam();
    const glm::vec3 ahead(std::sin(glm::radians(k.yaw)), 0.0f, std::cos(glm::radians(k.yaw)));
    // A wall across the line of sight, k.distance metres ahead of the hero.
    engine::SceneObject& wall = box("Wall", ahead * k.distance + glm::vec3(0, 10, 0), {200, 60, 0.3f});
    wall.transform().set_rotation(glm::angleAxis(glm::radians(k.yaw), glm::vec3(0, 1, 0)));
    look(k.yaw, k.pitch);
    ASSERT_EQ(crosshair_->target(), wall.handle());
    const glm::vec3 point = crosshair_->point();
    ASSERT_TRUE(hero_->fire());
    step(20);
    ASSERT_EQ(struck_.size(), 1u);
    EXPECT_LT(glm::distance(struck_[0], point), 0.1f)
        << "wall " << k.distance << " m ahead, yaw " << k.yaw << ", pitch " << k.pitch << ": struck "
        << struck_[0].x << "," << struck_[0].y << "," << struck_[0].z << ", crosshair " << point.x << "," << point.y << "," << point.z;
}

INSTANTIATE_TEST_SUITE_P(Distances, ShotToCrosshair, ::testing::Values(
    ShotCase{5.0f, 0.0f, 0.0f}, ShotCase{20.0f, 0.0f, 0.0f}, ShotCase{60.0f, 0.0f, 0.0f},
    ShotCase{5.0f, 40.0f, -12.0f}, ShotCase{20.0f, -120.0f, 8.0f}, ShotCase{60.0f, 200.0f, 3.0f}));

// Nothing over the far point either: a shot into the open goes along the ray.
TEST_F(Aim, WithNothingUnderTheCrosshairTheShotFliesAlongItsRay) {
    look(30.0f, 20.0f);
    EXPECT_FALSE(crosshair_->target().is_set());
    EXPECT_NEAR(crosshair_->distance(), crosshair_->range, 1e-3f);
    ASSERT_TRUE(hero_->fire());
    const auto& shot = e->service<kit::Projectiles>().in_flight().at(0);
    const glm::vec3 to = glm::normalize(crosshair_->point() - shot.position);
    EXPECT_GT(glm::dot(glm::normalize(shot.velocity), to), 0.99999f);
}

// A walk with looks round: at no pose does the screen centre's ray pass
// through the hero or within a hand's width of him (his capsule's 0.35 m
// and 0.15 m more: his arms, his rifle; a camera 0.4 m right of him looking
// level over his head fails), in the open, with his back to a wall, with a wall at his
// right shoulder or in a corner; and the crosshair's target is never him.
struct Spot { const char* name; glm::vec3 at; };

TEST_F(Aim, TheCrosshairNeverCoversTheHero) {
    box("BackWall", {0, 2, -0.8f}, {20, 4, 0.3f});        // behind a hero standing at the origin facing +z
    box("SideWall", {30.7f, 2, 0}, {0.3f, 4, 20});        // 0.55 m from his right at (30, 0, 0)
    box("CornerA", {-30, 2, 10.75f}, {6, 4, 0.3f});       // a corner at (-30, 0, 10)
    box("CornerB", {-30.85f, 2, 10}, {0.3f, 4, 6});
    const Spot spots[] = {{"open", {0, 0, 20}}, {"back to a wall", {0, 0, 0}}, {"wall at the right", {30, 0, 0}},
                          {"corner", {-30, 0, 10}}};
    int poses = 0;
    for (const Spot& s : spots) {
        hero_->object().set_world_position(s.at);
        for (float yaw = 0.0f; yaw < 360.0f; yaw += 30.0f)
            for (float pitch : {-60.0f, -30.0f, 0.0f, 30.0f, 60.0f}) {
                look(yaw, pitch, 3);
                ++poses;
                EXPECT_GT(nearest_to_hero(), 0.5f) << s.name << ", yaw " << yaw << ", pitch " << pitch;
                EXPECT_FALSE(crosshair_->target() == hero_->object_handle());
            }
    }
    // The walk itself, driven by the input: forward and round, looking up and down.
    hero_->use_input = true;
    hero_->object().set_world_position({0, 0, 20});
    auto& in = e->service<kit::InputActions>();
    in.set_axis2(kit::Action::move, {0.3f, 1.0f});
    for (int f = 0; f < 240; ++f) {
        in.set_axis2(kit::Action::look, {std::sin(f * 0.05f), std::cos(f * 0.031f)});
        step();
        ++poses;
        ASSERT_GT(nearest_to_hero(), 0.5f) << "walking, frame " << f << ", yaw " << hero_->aim_yaw << ", pitch " << hero_->aim_pitch;
    }
    EXPECT_EQ(poses, 4 * 12 * 5 + 240);
}

// The camera pitches with the aim, and the centre's ray is the aim's direction.
TEST_F(Aim, CameraPitchesWithTheAim) {
    for (float pitch : {-45.0f, 0.0f, 35.0f}) {
        look(0.0f, pitch, 2);
        const glm::vec3 fwd = camera_->object().world_rotation() * glm::vec3(0, 0, 1);
        EXPECT_NEAR(glm::degrees(std::asin(fwd.y)), pitch, 0.01f);
        EXPECT_GT(glm::dot(crosshair_->direction(), hero_->aim()), 0.9999f);
    }
    look(0.0f, -45.0f, 2);
    EXPECT_GT(camera_->object().world_position().y, 3.0f) << "looking down, the camera rises behind the hero";
}

// Paused (time scale 0), the mouse turns nothing: the view under the pause
// panel stands still, and play goes on from the aim it had.
TEST_F(Aim, LookingWhilePausedTurnsNothing) {
    hero_->use_input = true;
    look(10.0f, 0.0f, 2);
    auto& in = e->service<kit::InputActions>();
    e->set_time_scale(0.0f);
    in.add_look_motion({400.0f, 100.0f});
    step(1);
    EXPECT_FLOAT_EQ(hero_->aim_yaw, 10.0f);
    EXPECT_FLOAT_EQ(hero_->aim_pitch, 0.0f);
    e->set_time_scale(1.0f);
    in.add_look_motion({100.0f, 0.0f});
    step(1);
    EXPECT_NEAR(hero_->aim_yaw, 10.0f + 100.0f * in.look_settings.degrees_per_pixel, 0.01f);
}

// The muzzle (an aim part) pitches with the aim about the shoulders, so the
// barrel points where he looks and the shot leaves from its end.
TEST_F(Aim, TheMuzzlePitchesWithTheAim) {
    const engine::ObjectHandle muzzle = hero_->weapons[0].muzzle;
    hero_->aim_parts = {muzzle};
    look(0.0f, 0.0f, 2);
    const glm::vec3 level = e->get(muzzle)->world_position();
    look(0.0f, 30.0f, 2);
    const glm::vec3 up = e->get(muzzle)->world_position();
    // 1 m ahead of the shoulder line at 1.35 m, turned up by 30 degrees.
    EXPECT_NEAR(up.y - level.y, std::sin(glm::radians(30.0f)), 0.01f);
    EXPECT_NEAR(up.z, std::cos(glm::radians(30.0f)), 0.01f);
    look(0.0f, 0.0f, 2);
    EXPECT_LT(glm::distance(e->get(muzzle)->world_position(), level), 1e-4f) << "back at rest";
}

// While only aiming (no fire), the hero turns to the aim and strafes relative
// to it; the first shot of the burst leaves a gun already turned.
TEST_F(Aim, TheHeroFacesTheAimBeforeTheFirstShotAndStrafes) {
    hero_->use_input = true;
    auto& in = e->service<kit::InputActions>();
    step(2);
    in.set_axis2(kit::Action::look, {1, 0});
    step(45);  // 90 degrees at 120 a second
    in.set_axis2(kit::Action::look, {0, 0});
    step(10);
    ASSERT_NEAR(hero_->aim_yaw, 90.0f, 3.0f);
    const glm::vec3 fwd = hero_->object().world_rotation() * glm::vec3(0, 0, 1);
    EXPECT_GT(fwd.x, 0.99f) << "turned with the aim, no shot fired";
    EXPECT_EQ(hero_->shots(), 0);
    const glm::vec3 before = hero_->object().world_position();
    in.set_axis2(kit::Action::move, {1, 0});  // right, which at yaw 90 is -z
    in.set_button(kit::Action::fire, true);
    step();
    ASSERT_EQ(e->service<kit::Projectiles>().in_flight().size(), 1u);
    EXPECT_GT(e->service<kit::Projectiles>().in_flight()[0].position.x - before.x, 0.9f) << "the muzzle is ahead along +x";
    in.set_button(kit::Action::fire, false);
    step(30);
    const glm::vec3 moved = hero_->object().world_position() - before;
    EXPECT_LT(moved.z, -0.5f);
    EXPECT_NEAR(moved.x, 0.0f, 0.1f);
    EXPECT_GT((hero_->object().world_rotation() * glm::vec3(0, 0, 1)).x, 0.99f) << "strafing keeps the face on the aim";
}

// The crosshair tells a live enemy under it; a corpse is no enemy.
TEST_F(Aim, CrosshairMarksALiveEnemyUnderIt) {
    kit::EnemyAI& foe = enemy({0, 0, 15});
    // Laid on its chest: the ray runs 0.75 m right of the hero, so aim that much left.
    const float yaw = -glm::degrees(std::asin(0.75f / 15.0f));
    look(yaw, glm::degrees(std::atan2(1.26f - 1.6f, 15.0f)));
    EXPECT_EQ(crosshair_->target(), foe.object_handle());
    EXPECT_TRUE(crosshair_->on_enemy());
    EXPECT_EQ(crosshair_->enemy(), foe.object_handle());
    EXPECT_TRUE(kit::is_live_enemy(*e, foe.object_handle()));
    foe.object().get_component<kit::CharacterController>()->damage(1000.0f);
    step();
    EXPECT_FALSE(crosshair_->on_enemy()) << "the dead are no target";
    look(yaw + 20.0f, 0.0f, 2);
    EXPECT_FALSE(crosshair_->target().is_set());
    EXPECT_FALSE(crosshair_->on_enemy());
}

// A post just ahead of the muzzle, off the camera's ray: the crosshair says the
// shot is blocked, and the shot strikes the post, not the point it covers.
TEST_F(Aim, CrosshairTellsAShotBlockedOnItsWayFromTheMuzzle) {
    box("Far", {0, 5, 20}, {40, 10, 0.3f});
    engine::SceneObject& post = box("Post", {0.25f, 1.35f, 2.0f}, {0.3f, 0.3f, 0.3f});
    look(0.0f, 0.0f);
    EXPECT_NE(crosshair_->target(), post.handle()) << "the camera sees past it";
    EXPECT_TRUE(crosshair_->blocked());
    std::vector<engine::ObjectHandle> hit;
    hero_->set_hit_hook([&](const kit::ProjectileHit& h) { hit.push_back(h.object); });
    ASSERT_TRUE(hero_->fire());
    step(10);
    EXPECT_EQ(hit, std::vector<engine::ObjectHandle>{post.handle()});
    post.set_active(false);
    step();
    EXPECT_FALSE(crosshair_->blocked());
}

// ---------------------------------------------------------------- camera collision

// The on-foot camera with a wall across its arm, the vehicle camera, and the
// on-foot camera again just back from a car: each stops before the wall (or
// the car), its near plane's corners clear of it.
TEST_F(Aim, TheFootCameraStopsBeforeAWallAndGoesBackOutSlowly) {
    look(0.0f, 0.0f, 2);
    const float free_z = camera_->object().world_position().z;
    EXPECT_NEAR(free_z, -3.6f, 0.01f);
    engine::SceneObject& wall = box("Wall", {0, 2, -2.0f}, {6, 4, 0.2f});
    step();
    const glm::vec3 at = camera_->object().world_position();
    EXPECT_GT(at.z, -1.9f + 0.2f) << "in front of the wall";
    EXPECT_TRUE(physics().capsule_overlaps(at, at, 0.2f).empty()) << "no wall within 0.2 m";
    wall.set_active(false);
    step();
    EXPECT_LT(camera_->object().world_position().z, at.z) << "going back out";
    EXPECT_GT(camera_->object().world_position().z, free_z + 0.5f) << "not at once";
    step(60);
    EXPECT_NEAR(camera_->object().world_position().z, free_z, 0.01f);
}

TEST_F(Aim, BackFromACarTheCameraIsNotInsideIt) {
    look(0.0f, 0.0f, 2);
    camera_->object().set_active(false);
    // The car the hero got out of stands right behind him.
    box("Car", {0.5f, 1.0f, -2.5f}, {2.0f, 2.0f, 4.2f}, 1200.0f);
    step(2);
    // The frame it comes back in is drawn from where it is placed then, before any update.
    camera_->object().set_active(true);
    const glm::vec3 at = camera_->object().world_position();
    for (const auto& p : physics().capsule_overlaps(at, at, 0.2f))
        ADD_FAILURE() << "the camera is in " << e->get(p.object)->name() << " at once";
    EXPECT_GT(at.y, 1.0f);
}

// ---------------------------------------------------------------- aim assist

struct AssistCase {
    const char* name;
    kit::Device device;
    bool setting;       // the player's aim assist setting
    bool wall;          // a wall between the hero and the enemy
    float off;          // degrees the crosshair lies right of the enemy's chest
    bool slowed, bends;
};

class Assist : public Aim, public ::testing::WithParamInterface<AssistCase> {};

// An enemy 20 m ahead with the crosshair just beside it: a gamepad or a touch
// screen slows the look over it and bends the shot onto it; a mouse, the
// setting off, a wall or a crosshair too far off give neither.
TEST_P(Assist, SlowsTheLookAndBendsTheShotOnlyForGamepadAndTouch) {
    const AssistCase k = GetParam();
    auto& in = e->service<kit::InputActions>();
    in.set_device(k.device);
    in.look_settings.aim_assist = k.setting;
    kit::EnemyAI& foe = enemy({0, 0, 20});
    if (k.wall) box("Wall", {0, 2, 10}, {20, 4, 0.3f});
    const float yaw = -glm::degrees(std::asin(0.75f / 20.0f)) + k.off;
    const float pitch = glm::degrees(std::atan2(1.26f - 1.6f, 20.0f));
    look(yaw, pitch);
    EXPECT_FALSE(crosshair_->on_enemy()) << k.name << ": the crosshair itself is beside it";
    EXPECT_EQ(crosshair_->look_scale() < 1.0f, k.slowed) << k.name;
    EXPECT_EQ(crosshair_->magnet_point().has_value(), k.bends) << k.name;
    int hits = 0;
    hero_->set_hit_hook([&](const kit::ProjectileHit& h) { hits += h.object == foe.object_handle(); });
    ASSERT_TRUE(hero_->fire());
    step(10);
    EXPECT_EQ(hits, k.bends ? 1 : 0) << k.name;
    // The look's stick at full right for one frame: 2 degrees, half that over a target.
    look(yaw, pitch, 2);
    hero_->use_input = true;
    in.set_axis2(kit::Action::look, {1, 0});
    step();
    EXPECT_NEAR(hero_->aim_yaw - yaw, k.slowed ? 1.0f : 2.0f, 1e-3f) << k.name;
}

INSTANTIATE_TEST_SUITE_P(Devices, Assist, ::testing::Values(
    AssistCase{"gamepad", kit::Device::gamepad, true, false, 2.5f, true, true},
    AssistCase{"touch", kit::Device::touch, true, false, 2.5f, true, true},
    AssistCase{"mouse", kit::Device::keyboard_mouse, true, false, 2.5f, false, false},
    AssistCase{"setting off", kit::Device::gamepad, false, false, 2.5f, false, false},
    AssistCase{"behind a wall", kit::Device::gamepad, true, true, 2.5f, false, false},
    AssistCase{"too far off", kit::Device::gamepad, true, false, 6.0f, false, false}));

}  // namespace
