// Contacts: trigger enter/exit, collision enter on both sides, dispatch order
// and safety when callbacks deactivate or destroy things.
#include <gtest/gtest.h>

#include "physics_support.h"

namespace {

using V = std::vector<std::string>;

class Contacts : public physics_test::Fixture {};

// A kinematic mover walked through a static trigger: one enter and one exit on each side.
TEST_F(Contacts, TriggerEnterAndExitOnceEachOnBothSides) {
    auto trig = box("Trigger", {{0, 1, 0}, {2, 2, 2}, 0, false, true});
    auto mover = box("Mover", {{-5, 1, 0}, {1, 1, 1}, 1, true});
    probe(trig);
    probe(mover);
    for (int i = 0; i < 100; ++i) {
        obj(mover).transform().translate({0.1f, 0.0f, 0.0f});
        step();
    }
    EXPECT_EQ(take(), (V{"Trigger:trigger_enter:Mover", "Mover:trigger_enter:Trigger", "Trigger:trigger_exit:Mover",
                         "Mover:trigger_exit:Trigger"}));
}

TEST_F(Contacts, StaticColliderInsideStaticTriggerReportsNothing) {
    auto trig = box("Trigger", {{0, 1, 0}, {2, 2, 2}, 0, false, true});
    box("Crate", {{0, 1, 0}, {1, 1, 1}});
    probe(trig);
    step(10);
    EXPECT_EQ(take(), V{});
}

// A falling box lands on the ground: both hear of it once, each with the
// normal pointing out of the other's surface.
TEST_F(Contacts, CollisionReachesBothSidesWithNormalsAndPoints) {
    auto g = ground();
    auto b = box("Box", {{0, 3, 0}, {1, 1, 1}, 1});
    auto& pg = probe(g);
    auto& pb = probe(b);
    step(120);
    EXPECT_EQ(take(), (V{"Ground:collision_enter:Box", "Box:collision_enter:Ground"}));
    ASSERT_FALSE(pb.last.contacts.empty());
    ASSERT_FALSE(pg.last.contacts.empty());
    EXPECT_NEAR(pb.last.contacts[0].normal.y, 1.0f, 1e-3f) << "out of the ground, towards the box";
    EXPECT_NEAR(pg.last.contacts[0].normal.y, -1.0f, 1e-3f);
    EXPECT_NEAR(pb.last.contacts[0].point.y, 0.0f, 0.05f) << "the point lies on the ground's top";
    EXPECT_GT(pb.last.relative_velocity.y, 1.0f) << "ground minus box, at impact: the box was falling";
    EXPECT_TRUE(pb.last.rigidbody.is_set() == false) << "the ground has no body";
    EXPECT_TRUE(pg.last.rigidbody.is_set());
    EXPECT_NEAR(obj(b).transform().position().y, 0.5f, 0.05f);
}

// The first receiver deactivates a second mover and destroys the trigger's
// sibling: the rest of the dispatch goes on, skipping what left.
class Saboteur : public engine::Component {
public:
    engine::ObjectHandle victim;
    void on_trigger_enter(engine::Collider& other) override {
        physics_test::events().push_back("Saboteur:enter:" + other.object().name());
        engine().set_active(victim, false);
        engine().destroy(other.object_handle());
    }
};

TEST_F(Contacts, CallbackThatDeactivatesAndDestroysDoesNotBreakTheDispatch) {
    auto trig = box("Trigger", {{0, 1, 0}, {4, 2, 4}, 0, false, true});
    auto a = box("A", {{-5, 1, 0}, {1, 1, 1}, 1, true});
    auto b = box("B", {{-5, 1, 1}, {1, 1, 1}, 1, true});
    auto c = box("C", {{-5, 1, -1}, {1, 1, 1}, 1, true});
    obj(trig).add_component<Saboteur>().victim = b;
    probe(a);
    probe(b);
    probe(c);
    test::LogWatch log;
    // All three enter in the same step, A first (lowest serial after the trigger's).
    for (auto h : {a, b, c}) {
        engine::Transform& t = obj(h).transform();
        t.set_position({0.0f, t.position().y, t.position().z});
    }
    step();
    EXPECT_EQ(take(), (V{"Saboteur:enter:A", "A:trigger_enter:Trigger", "Saboteur:enter:C", "C:trigger_enter:Trigger"}));
    step(5);
    EXPECT_FALSE(e->alive(a));
    EXPECT_EQ(take(), V{}) << "no exit for what left the world";
    EXPECT_EQ(log.errors(), std::vector<std::string>{});
    // B comes back inside the trigger: it enters afresh (and is sent away again before it hears of it).
    e->set_active(b, true);
    step();
    EXPECT_EQ(take(), (V{"Saboteur:enter:B"}));
}

// A child collider of a body moves with it and reports as its own object.
TEST_F(Contacts, ChildColliderOfABodyReportsItsOwnObjectAndTheBodyHearsToo) {
    auto g = ground();
    auto car = box("Car", {{0, 2, 0}, {2, 1, 4}, 50});
    auto body = e->create_object("Body", car);
    auto shell = box("Shell", {{0, -0.75f, 0}, {2, 0.5f, 4}}, body);
    probe(car);
    probe(shell);
    probe(g);
    step(120);
    const V got = take();
    EXPECT_EQ(got, (V{"Ground:collision_enter:Shell", "Shell:collision_enter:Ground", "Car:collision_enter:Ground"}));
    EXPECT_NEAR(obj(car).transform().position().y, 1.0f, 0.06f) << "resting on the child shell, not the root box";
}

// A body thrown down at the ground before it ever stepped: the impact speed
// is the one it was thrown with, not its speed at rest after the blow.
TEST_F(Contacts, ImpactSpeedOfABodyThrownBeforeItsFirstStep) {
    ground();
    auto b = box("Shot", {{0, 0.6f, 0}, {1, 1, 1}, 1});
    auto& pb = probe(b);
    body(b).set_velocity({0, -20, 0});
    step(3);
    EXPECT_EQ(take(), V{"Shot:collision_enter:Ground"});
    EXPECT_NEAR(pb.last.relative_velocity.y, 20.0f, 0.5f) << "ground minus shot";
}

}  // namespace
