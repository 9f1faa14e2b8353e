// Traffic signals: the cycle and its lamps, and vehicles on a path through
// the crossing that wait at red, queue behind one another and go at green.
#include <gtest/gtest.h>

#include <vector>

#include <glm/gtc/quaternion.hpp>

#include "kit/mesh.h"
#include "kit/path.h"
#include "kit/signal.h"
#include "misc_world.h"

namespace {

using kit::PathFollower;
using kit::SignalStop;
using kit::TrafficSignal;
using Aspect = TrafficSignal::Aspect;

class Signals : public ::testing::Test {
protected:
    void SetUp() override { w.start(); }

    // A signal on the east kerb south of a crossing at the origin, facing the
    // northbound traffic of the lane x = 0; its stop line 4 m south of it.
    TrafficSignal& signal(int phase) {
        engine::SceneObject& o = w.make("Signal", {3.0f, 0.0f, 0.0f});
        o.transform().set_rotation(glm::angleAxis(glm::radians(180.0f), glm::vec3(0, 1, 0)));
        auto& r = o.add_component<kit::MeshRenderer>();
        r.materials.resize(4);
        for (auto& m : r.materials) m.material = std::make_shared<kit::Material>();
        auto& s = o.add_component<TrafficSignal>();
        s.phase = phase;
        s.stop_offset = {3.0f, 0.0f, 4.0f};  // world (0, 0, -4)
        return s;
    }
    // A car `back` metres south of the origin driving north up x = 0.
    PathFollower& car(float back, float speed = 7.0f) {
        engine::SceneObject& o = w.make("Car" + std::to_string(n_++));
        auto& f = o.add_component<PathFollower>();
        f.points = {{0, 0, -back}, {0, 0, 100}};
        f.end_mode = PathFollower::EndMode::Stop;
        f.speed = speed;
        o.add_component<SignalStop>();
        return f;
    }
    static float z(const PathFollower& f) { return f.object().world_position().z; }

    test::KitWorld w;
    int n_ = 0;
};

TEST_F(Signals, CyclesGreenAmberRedAndTheCrossingStreetTakesTheOtherHalf) {
    TrafficSignal& s = signal(0);
    // green 9, amber 2.5, both red 1.5: 26 s a cycle
    struct Case { float t; Aspect mine, other; };
    const std::vector<Case> cases = {{0.0f, Aspect::Green, Aspect::Red},   {8.9f, Aspect::Green, Aspect::Red},
                                     {9.1f, Aspect::Amber, Aspect::Red},   {11.6f, Aspect::Red, Aspect::Red},
                                     {13.1f, Aspect::Red, Aspect::Green},  {22.2f, Aspect::Red, Aspect::Amber},
                                     {25.9f, Aspect::Red, Aspect::Red},    {26.1f, Aspect::Green, Aspect::Red}};
    TrafficSignal other = s;
    other.phase = 1;
    for (const Case& c : cases) {
        EXPECT_EQ(s.aspect_at(c.t), c.mine) << c.t;
        EXPECT_EQ(other.aspect_at(c.t), c.other) << c.t;
    }
    // Its lamps show it: the green one lit at the start, the red one 12 s later.
    auto& r = *s.object().get_component<kit::MeshRenderer>();
    w.step();
    EXPECT_GT(r.material(3).color.g, 0.5f);
    EXPECT_LT(r.material(1).color.r, 0.5f);
    w.step(12 * 60);
    EXPECT_EQ(s.aspect(), Aspect::Red);
    EXPECT_GT(r.material(1).color.r, 0.5f);
    EXPECT_LT(r.material(3).color.g, 0.5f);
    EXPECT_NE(r.material(1).color, r.material(2).color);
}

TEST_F(Signals, ACarStopsAtRedBehindTheLineTheNextOneBehindItAndBothGoAtGreen) {
    TrafficSignal& s = signal(1);  // red for the first 13 s
    PathFollower& first = car(20.0f);
    PathFollower& second = car(32.0f);
    w.step(10 * 60);
    ASSERT_EQ(s.aspect(), Aspect::Red);
    EXPECT_NEAR(z(first), -4.0f, 0.6f) << "the first waits at the stop line";
    EXPECT_LT(z(first), -3.99f);
    EXPECT_NEAR(z(second), -4.0f - 7.5f, 0.8f) << "the second a car's length behind it";
    const float waited = z(first);
    w.step(2 * 60);
    EXPECT_FLOAT_EQ(z(first), waited) << "still red";
    w.step(3 * 60);  // green from 13 s
    ASSERT_EQ(s.aspect(), Aspect::Green);
    EXPECT_GT(z(first), 4.0f) << "over the crossing at green";
    EXPECT_GT(z(second), -4.0f);
    EXPECT_EQ(first.object().get_component<SignalStop>()->waiting_at(), nullptr);
}

TEST_F(Signals, AmberStopsACarFarOffAndNotOneAtTheLine) {
    // Amber from 9 s: the car 3 m short of the line then drives over, the one 20 m short stops.
    TrafficSignal& s = signal(0);
    PathFollower& near = car(4.0f + 9.0f * 7.0f + 3.0f);
    PathFollower& far = car(4.0f + 9.0f * 7.0f + 20.0f);
    w.step(9 * 60 + 6);
    ASSERT_EQ(s.aspect(), Aspect::Amber);
    w.step(4 * 60);
    EXPECT_GT(z(near), 4.0f) << "3 m short of the line at amber";
    EXPECT_NEAR(z(far), -4.0f, 0.6f) << "20 m short of the line at amber";
}

TEST_F(Signals, TrafficOfTheCrossingStreetAndTrafficGoingTheOtherWayDriveOn) {
    signal(1);  // red for northbound traffic
    engine::SceneObject& east = w.make("East");
    auto& across = east.add_component<PathFollower>();
    across.points = {{-30, 0, -4}, {60, 0, -4}};  // along the stop line's street, eastbound
    across.end_mode = PathFollower::EndMode::Stop;
    across.speed = 7.0f;
    east.add_component<SignalStop>();
    engine::SceneObject& south = w.make("South");
    auto& back = south.add_component<PathFollower>();
    back.points = {{0, 0, 30}, {0, 0, -60}};  // southbound through the crossing
    back.end_mode = PathFollower::EndMode::Stop;
    back.speed = 7.0f;
    south.add_component<SignalStop>();
    w.step(8 * 60);
    EXPECT_GT(east.world_position().x, 20.0f);
    EXPECT_LT(south.world_position().z, -20.0f);
}

}  // namespace
