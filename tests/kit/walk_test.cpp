// Walk cycles of part-built figures: legs swing opposite each other from the
// hip at a pace set by ground speed, arms against the legs, raised arms hold,
// and a figure that stops eases back to its rest pose.
#include <gtest/gtest.h>

#include <cmath>

#include "kit/walk.h"
#include "misc_world.h"

namespace {

class WalkTest : public ::testing::Test {
protected:
    void SetUp() override {
        w.start();
        figure = &w.make("figure");
        // As the game's figures are built: capsules 2 units tip to tip, scaled.
        leg_l = part("LegL", {-0.13f, 0.42f, 0.0f}, 0.42f, 0.0f);
        leg_r = part("LegR", {0.13f, 0.42f, 0.0f}, 0.42f, 0.0f);
        arm_l = part("ArmL", {-0.33f, 1.05f, 0.0f}, 0.3f, 0.0f);
        arm_r = part("ArmR", {0.33f, 1.35f, 0.3f}, 0.3f, -80.0f);  // raised to aim
        walk = &figure->add_component<kit::WalkCycle>();
        w.step(1);
    }
    engine::SceneObject* part(const char* name, glm::vec3 at, float half, float pitch) {
        engine::SceneObject& o = w.make(name, at);
        o.transform().set_scale({0.17f, half, 0.17f});
        o.transform().set_euler_degrees({pitch, 0.0f, 0.0f});
        w.e->set_parent(o.handle(), figure->handle());
        return &o;
    }
    // Forward tilt of a part's long axis, degrees (positive: its foot ahead, along +z).
    static float swing(const engine::SceneObject& o) {
        const glm::vec3 down = o.transform().rotation() * glm::vec3(0.0f, -1.0f, 0.0f);
        return glm::degrees(std::atan2(down.z, -down.y));
    }
    // Walks along +z at `speed` for `frames`.
    void walk_for(float speed, int frames) {
        for (int i = 0; i < frames; ++i) {
            figure->transform().translate({0.0f, 0.0f, speed / 60.0f});
            w.step(1);
        }
    }
    test::KitWorld w;
    engine::SceneObject *figure = nullptr, *leg_l = nullptr, *leg_r = nullptr, *arm_l = nullptr, *arm_r = nullptr;
    kit::WalkCycle* walk = nullptr;
};

TEST_F(WalkTest, LegsSwingOppositeFromTheHipAtAPaceSetBySpeed) {
    float widest = 0.0f;
    for (int i = 0; i < 90; ++i) {
        walk_for(2.5f, 1);
        EXPECT_NEAR(swing(*leg_l), -swing(*leg_r), 0.01f) << "frame " << i;
        // The arm goes against the leg on its side.
        EXPECT_LE(swing(*arm_l) * swing(*leg_l), 1e-4f) << "frame " << i;
        widest = std::max(widest, std::abs(swing(*leg_l)));
        // The hip stays where it was: the leg hangs from its top.
        const glm::vec3 hip = leg_l->transform().position() + leg_l->transform().rotation() * glm::vec3(0.0f, 0.42f, 0.0f);
        EXPECT_NEAR(glm::distance(hip, glm::vec3(-0.13f, 0.84f, 0.0f)), 0.0f, 1e-4f) << "frame " << i;
    }
    EXPECT_GT(widest, 10.0f) << "a visible stride at a walk";
    EXPECT_LE(widest, walk->leg_swing + 0.01f);
    EXPECT_NEAR(walk->speed(), 2.5f, 0.01f);
    EXPECT_NEAR(swing(*arm_r), 80.0f, 0.01f) << "an arm raised to aim holds its pose";

    // Twice the speed covers the cycle faster.
    const float before = walk->phase();
    walk_for(2.5f, 6);
    const float slow = std::fmod(walk->phase() - before + 1.0f, 1.0f);
    walk_for(5.0f, 30);
    const float mid = walk->phase();
    walk_for(5.0f, 6);
    const float fast = std::fmod(walk->phase() - mid + 1.0f, 1.0f);
    EXPECT_GT(fast, slow * 1.2f);
}

TEST_F(WalkTest, AFigureThatStopsEasesBackToRestAndAPlacementIsNoStep) {
    walk_for(4.0f, 40);
    ASSERT_GT(std::abs(swing(*leg_l)) + std::abs(swing(*arm_l)), 1.0f);
    w.step(60);
    EXPECT_NEAR(swing(*leg_l), 0.0f, 0.01f);
    EXPECT_NEAR(swing(*arm_l), 0.0f, 0.01f);
    EXPECT_EQ(leg_l->transform().position(), glm::vec3(-0.13f, 0.42f, 0.0f));

    // Put twenty metres away in one frame: a teleport, not a run.
    figure->transform().translate({20.0f, 0.0f, 0.0f});
    w.step(1);
    EXPECT_EQ(walk->speed(), 0.0f);
    EXPECT_NEAR(swing(*leg_l), 0.0f, 0.01f);
}

}  // namespace
