#pragma once
// Fixture of the character, shooter and vehicle tests: a ground, walls and
// characters made in code on the kit world, and a death counter bound by name.
#include <string>

#include "engine/physics.h"
#include "kit/character.h"
#include "kit/shooter.h"
#include "kit/vehicle.h"
#include "misc_world.h"

namespace play_test {

class DeathCount : public engine::Behaviour {
public:
    int deaths = 0;
    void died() { ++deaths; }
};

class Fixture : public ::testing::Test {
protected:
    void SetUp() override {
        engine::Registry::global().behaviour<DeathCount>("DeathCount").method("died", &DeathCount::died);
        e = &w.start();
        box("Ground", {0, -0.5f, 0}, {200, 1, 200});
    }
    engine::SceneObject& box(const std::string& name, glm::vec3 p, glm::vec3 size, float mass = 0.0f) {
        engine::SceneObject& o = w.make(name, p);
        o.add_component<engine::BoxCollider>().size = size;
        if (mass > 0.0f) o.add_component<engine::RigidBody>().mass = mass;
        return o;
    }
    /// A character with a death counter bound to its death event.
    kit::CharacterController& character(const std::string& name, glm::vec3 p, const std::string& tag = "Untagged") {
        engine::SceneObject& o = w.make(name, p);
        o.set_tag(tag);
        o.add_component<DeathCount>();
        auto& c = o.add_component<kit::CharacterController>();
        c.on_death.push_back({o.handle(), "DeathCount", "died", {}});
        return c;
    }
    int deaths(const kit::CharacterController& c) { return c.object().get_component<DeathCount>()->deaths; }
    void step(int frames = 1) { w.step(frames); }
    engine::Physics& physics() { return e->service<engine::Physics>(); }

    test::KitWorld w;
    engine::Engine* e = nullptr;
};

}  // namespace play_test
