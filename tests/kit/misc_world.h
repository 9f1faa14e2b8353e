#pragma once
// A world for the kit's path, minimap, tween, particle and mesh tests: the
// engine and kit types registered, one scene (empty unless given), 1/60 s frames.
#include <string>

#include "engine/builtin.h"
#include "engine/physics.h"
#include "kit/kit.h"
#include "support/world.h"

namespace test {

class KitWorld : public World {
public:
    explicit KitWorld(const std::string& scene = R"({"objects": []})") : World({{"Main", scene}}) {
        engine::register_physics_types(engine::Registry::global());
        kit::register_kit_types(engine::Registry::global());
    }
    /// A new root object at a position.
    engine::SceneObject& make(const std::string& name, glm::vec3 position = glm::vec3(0.0f)) {
        engine::SceneObject& o = *e->get(e->create_object(name));
        o.transform().set_position(position);
        return o;
    }
};

}  // namespace test
