// The spline path follower: steady speed along the curve, pause and resume,
// ends of open paths, closed paths, time scale 0, and kinematic bodies.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/physics.h"
#include "kit/path.h"
#include "misc_world.h"

namespace {

using kit::PathFollower;

glm::vec3 forward_of(const engine::SceneObject& o) { return o.world_rotation() * glm::vec3(0.0f, 0.0f, 1.0f); }

class PathTest : public ::testing::Test {
protected:
    void SetUp() override { w.start(); }
    // A follower on a new object; it starts (and snaps onto the path) in the next frame.
    PathFollower& follower(std::vector<glm::vec3> points, bool closed = false, float speed = 5.0f) {
        engine::SceneObject& o = w.make("car" + std::to_string(n_++));
        auto& f = o.add_component<PathFollower>();
        f.points = std::move(points);
        f.closed = closed;
        f.speed = speed;
        return f;
    }
    test::KitWorld w;
    int n_ = 0;
    // a bent street: a square corner and a long straight
    const std::vector<glm::vec3> street{{0, 0, 0}, {0, 0, 20}, {20, 0, 20}, {20, 0, 60}};
    const std::vector<glm::vec3> square{{0, 0, 0}, {0, 0, 20}, {20, 0, 20}, {20, 0, 0}};
};

TEST_F(PathTest, MovesAtItsSpeedAlongTheCurveFacingTheWayItGoes) {
    auto& f = follower(street, false, 6.0f);
    f.end_mode = PathFollower::EndMode::Stop;
    w.step();  // starts at the first point, moves its first frame
    glm::vec3 last = f.object().world_position();
    float travelled = 0.0f;
    for (int i = 0; i < 300; ++i) {
        w.step();
        const glm::vec3 p = f.object().world_position();
        const float step = glm::distance(p, last);
        // steady speed, corners included (chords are a hair shorter than arcs)
        ASSERT_NEAR(step, 6.0f / 60.0f, 0.004f) << "frame " << i;
        ASSERT_GT(glm::dot(forward_of(f.object()), glm::normalize(p - last)), 0.99f) << "frame " << i;
        travelled += step;
        last = p;
    }
    EXPECT_NEAR(f.distance, 6.0f * 301.0f / 60.0f, 1e-3f);
    EXPECT_NEAR(travelled, 30.0f, 0.1f);
}

TEST_F(PathTest, TheCurvePassesThroughEveryControlPoint) {
    auto& f = follower(street);
    w.step();
    for (const glm::vec3& p : street) {
        const float s = f.nearest_distance(p);
        EXPECT_LT(glm::distance(f.position_at(s), p), 0.05f) << p.x << "," << p.z;
    }
    EXPECT_GT(f.length(), 80.0f - 1.0f) << "at least the chords minus the cut corners";
}

TEST_F(PathTest, PauseHoldsAndResumeGoesOnFromTheSameSpot) {
    auto& f = follower(street);
    w.step(30);
    f.pause();
    const glm::vec3 held = f.object().world_position();
    const float at = f.distance;
    w.step(60);
    EXPECT_EQ(f.object().world_position(), held);
    EXPECT_EQ(f.distance, at);
    EXPECT_TRUE(f.is_paused());
    // while paused the follower leaves the transform to others (physics, a driver)
    f.object().transform().translate(glm::vec3(3.0f, 0.0f, 0.0f));
    w.step();
    EXPECT_EQ(f.object().world_position(), held + glm::vec3(3.0f, 0.0f, 0.0f));

    f.resume();
    w.step();
    EXPECT_NEAR(f.distance, at + 5.0f / 60.0f, 1e-4f);
    EXPECT_LT(glm::distance(f.object().world_position(), f.position_at(at + 5.0f / 60.0f)), 1e-4f) << "back on the path";
}

TEST_F(PathTest, ResumeOfARunningFollowerDoesNothing) {
    auto& plain = follower(square, true);
    auto& nagged = follower(square, true);
    nagged.rejoin_nearest = true;  // a resume that did anything would jump it
    for (int i = 0; i < 200; ++i) {
        nagged.resume();  // the traffic calls it every frame the hero is far away
        w.step();
        ASSERT_EQ(nagged.distance, plain.distance) << "frame " << i;
        ASSERT_EQ(nagged.object().world_position(), plain.object().world_position()) << "frame " << i;
    }
}

TEST_F(PathTest, RejoinNearestPicksUpWhereTheObjectWasLeft) {
    auto& f = follower(street);
    f.rejoin_nearest = true;
    w.step(10);
    f.pause();
    const glm::vec3 left_at{19.0f, 0.0f, 40.0f};  // abandoned beside the long straight
    f.object().transform().set_position(left_at);
    f.resume();
    w.step();
    // the nearest point of the curve, by brute force every centimetre
    float best_s = 0.0f, best = 1e9f;
    for (float s = 0.0f; s <= f.length(); s += 0.01f)
        if (glm::distance(f.position_at(s), left_at) < best) {
            best = glm::distance(f.position_at(s), left_at);
            best_s = s;
        }
    EXPECT_NEAR(f.distance, best_s + 5.0f / 60.0f, 0.02f);
    EXPECT_GT(best_s, 30.0f) << "on the long straight, not back at the start";
}

TEST_F(PathTest, ClosedPathGoesRoundAndRound) {
    auto& f = follower(square, true, 10.0f);
    w.step();
    const float lap = f.length();
    ASSERT_GT(lap, 60.0f);
    const glm::vec3 start = f.position_at(0.0f);
    float prev = f.distance;
    int wraps = 0;
    const int frames = static_cast<int>(std::ceil(lap * 2.5f / 10.0f * 60.0f));
    for (int i = 0; i < frames; ++i) {
        w.step();
        ASSERT_GE(f.distance, 0.0f);
        ASSERT_LT(f.distance, lap);
        if (f.distance < prev) ++wraps;
        prev = f.distance;
        // no jump at the seam: the last point joins the first along the curve
        ASSERT_LT(glm::distance(f.object().world_position(), f.position_at(f.distance)), 1e-4f);
    }
    EXPECT_EQ(wraps, 2);
    EXPECT_LT(glm::distance(f.position_at(lap), start), 1e-3f);
}

struct EndCase {
    const char* name;
    PathFollower::EndMode mode;
    float expect_distance;  // after 14 s at 5 m/s on a 60 m straight path
    float expect_heading_z; // forward along +z (1) or back (-1)
    bool finished;
};
class OpenEnds : public PathTest, public ::testing::WithParamInterface<EndCase> {};

TEST_P(OpenEnds, WhatAnOpenPathDoesAtItsEnd) {
    const EndCase c = GetParam();
    auto& f = follower({{0, 0, 0}, {0, 0, 30}, {0, 0, 60}});
    f.end_mode = c.mode;
    w.step(14 * 60);  // 14 s: the first frame starts it and moves it too
    EXPECT_NEAR(f.distance, c.expect_distance, 0.05f);
    EXPECT_NEAR(forward_of(f.object()).z, c.expect_heading_z, 1e-3f);
    EXPECT_EQ(f.finished(), c.finished);
}

INSTANTIATE_TEST_SUITE_P(Modes, OpenEnds,
                         ::testing::Values(EndCase{"Loop", PathFollower::EndMode::Loop, 10.0f, 1.0f, false},
                                           EndCase{"PingPong", PathFollower::EndMode::PingPong, 50.0f, -1.0f, false},
                                           EndCase{"Stop", PathFollower::EndMode::Stop, 60.0f, 1.0f, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PathTest, TimeScaleZeroFreezesItAndOneLetsItGoOn) {
    auto& f = follower(street);
    w.step(10);
    const float at = f.distance;
    w.e->set_time_scale(0.0f);
    w.step(120);
    EXPECT_EQ(f.distance, at);
    w.e->set_time_scale(0.5f);
    w.step(60);
    EXPECT_NEAR(f.distance, at + 2.5f, 1e-3f) << "half speed in half-speed time";
}

TEST_F(PathTest, StartPausedWaitsForResume) {
    auto& f = follower(street);
    f.start_paused = true;
    f.object().transform().set_position({5.0f, 0.0f, 5.0f});
    w.step(30);
    EXPECT_EQ(f.object().world_position(), glm::vec3(5.0f, 0.0f, 5.0f)) << "not even snapped onto the path";
    f.resume();
    w.step();
    EXPECT_NEAR(f.distance, 5.0f / 60.0f, 1e-4f);
}

TEST_F(PathTest, ControlPointsFromAPathObjectsChildren) {
    engine::SceneObject& route = w.make("route", {100.0f, 0.0f, 0.0f});
    for (int i = 0; i < 3; ++i) {
        engine::SceneObject& p = *w.e->get(w.e->create_object("p" + std::to_string(i), route.handle()));
        p.transform().set_position({0.0f, 0.0f, 10.0f * static_cast<float>(i)});
    }
    auto& f = follower({});
    f.path = route.handle();
    w.step();
    EXPECT_NEAR(f.length(), 20.0f, 1e-3f);
    EXPECT_NEAR(f.object().world_position().x, 100.0f, 1e-4f) << "children's world positions";
}

TEST_F(PathTest, TooFewPointsIsReportedAndNothingMoves) {
    test::ExpectErrors expected("kit", "at least 2 distinct");
    test::LogWatch log;
    auto& f = follower({{1, 2, 3}, {1, 2, 3}});  // one distinct point
    f.object().transform().set_position({7.0f, 0.0f, 0.0f});
    w.step(10);
    EXPECT_EQ(f.object().world_position(), glm::vec3(7.0f, 0.0f, 0.0f));
    EXPECT_EQ(f.length(), 0.0f);
    ASSERT_EQ(log.errors().size(), 1u);
    EXPECT_NE(log.errors()[0].find("at least 2 distinct control points"), std::string::npos) << log.errors()[0];
}

// With a kinematic rigid body the follower moves in the physics steps and the body goes with it.
TEST_F(PathTest, DrivesAKinematicBodyInPhysicsSteps) {
    auto& f = follower(street);
    auto& body = f.object().add_component<engine::RigidBody>();
    body.is_kinematic = true;
    body.use_gravity = false;
    f.object().add_component<engine::BoxCollider>();
    w.step(60);
    EXPECT_TRUE(f.moves_in_steps());
    EXPECT_NEAR(f.distance, 5.0f, 5.0f / 60.0f + 1e-3f) << "one second of steps";
    const glm::vec3 p = f.object().world_position();
    EXPECT_LT(glm::distance(p, f.position_at(f.distance)), 1e-4f);
    w.e->set_time_scale(0.0f);
    w.step(30);
    EXPECT_EQ(f.object().world_position(), p) << "no steps at time scale 0";
}

}  // namespace
