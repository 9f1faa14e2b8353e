/*
 * Builds small physics worlds out of boxes and logs the callbacks of probed objects as strings in
 * one list shared by the whole process. A test derives from Fixture, whose SetUp() empties that
 * list and starts the engine; box() and ground() then create objects and probe() attaches a
 * recorder. step() advances the world while callbacks append to the list, and take() hands the
 * entries over and leaves it empty for the next stage of the test.
 */
#pragma once
// Physics test fixture: an engine with no scene, boxes made in code, and a
// probe component that records every contact callback as "object:event:other".
#include <string>
#include <vector>

#include "engine/physics.h"
#include "support/world.h"

namespace physics_test {

// One list for all probes keeps the order of callbacks across objects, which tests compare as a
// whole.
inline std::vector<std::string>& events() {
    static std::vector<std::string> e;
    return e;
}

class Probe : public engine::Component {
public:
    void on_trigger_enter(engine::Collider& other) override { record("trigger_enter", other.object().name()); }
    void on_trigger_exit(engine::Collider& other) override { record("trigger_exit", other.object().name()); }
    void on_collision_enter(const engine::Collision& c) override {
        // The other object is looked up by handle and may be gone, in which case "?" is recorded.
        auto* o = engine().get(c.object);
        record("collision_enter", o ? o->name() : "?");
        // Holds the latest collision only; an earlier one is overwritten.
        last = c;
    }
    void record(const char* what, const std::string& other) { events().push_back(object().name() + ":" + what + ":" + other); }
    engine::Collision last;
};

struct BoxSetup {
    glm::vec3 position{0.0f};
    glm::vec3 size{1.0f};
    float mass = 0.0f;  // 0: no body (a static collider)
    bool kinematic = false;
    bool trigger = false;
    bool gravity = true;
};

class Fixture : public ::testing::Test {
protected:
    void SetUp() override {
        events().clear();
        e = &w.start(-1);
    }
    engine::Physics& physics() { return e->service<engine::Physics>(); }
    // An empty parent handle makes a root object. With a mass of 0 no body is added, so the
    // kinematic and gravity settings have no effect.
    engine::ObjectHandle box(const std::string& name, BoxSetup s, engine::ObjectHandle parent = {}) {
        auto h = e->create_object(name, parent);
        engine::SceneObject& o = *e->get(h);
        o.transform().set_position(s.position);
        auto& c = o.add_component<engine::BoxCollider>();
        c.size = s.size;
        c.is_trigger = s.trigger;
        if (s.mass > 0.0f) {
            auto& rb = o.add_component<engine::RigidBody>();
            rb.mass = s.mass;
            rb.is_kinematic = s.kinematic;
            rb.use_gravity = s.gravity;
        }
        return h;
    }
    engine::ObjectHandle ground() { return box("Ground", {{0, -0.5f, 0}, {40, 1, 40}}); }
    engine::SceneObject& obj(engine::ObjectHandle h) { return *e->get(h); }
    engine::RigidBody& body(engine::ObjectHandle h) { return *obj(h).get_component<engine::RigidBody>(); }
    Probe& probe(engine::ObjectHandle h) { return obj(h).add_component<Probe>(); }
    void step(int frames = 1) { w.step(frames); }
    std::vector<std::string> take() { return std::exchange(events(), {}); }

    test::World w;
    engine::Engine* e = nullptr;
};

}  // namespace physics_test
