#include "view.h"

#include <cmath>

#include "engine/engine.h"
#include "kit/shooter.h"
#include "kit/vehicle.h"

namespace {

std::function<glm::ivec2()>& size_source() {
    static std::function<glm::ivec2()> source = [] { return glm::ivec2(1280, 720); };
    return source;
}

}  // namespace

const engine::SceneObject* drawing_camera(engine::Engine& e) {
    const engine::SceneObject* cam = nullptr;
    e.each_component<kit::VehicleCamera>([&](const kit::VehicleCamera& v) {
        if (!cam && v.is_active_and_enabled() && e.alive(v.target)) cam = &v.object();
    });
    e.each_component<kit::ThirdPersonCamera>([&](const kit::ThirdPersonCamera& t) {
        if (!cam && t.is_active_and_enabled()) cam = &t.object();
    });
    if (!cam) {
        const auto tagged = e.find_with_tag("MainCamera");
        if (!tagged.empty()) cam = e.get(tagged.front());
    }
    return cam;
}

// The camera looks along its +z with y up and x to the right (the renderer's
// left-handed perspective): a point at depth z lies tan(fov / 2) * z from the
// centre at the screen's top edge.
std::optional<ScreenPoint> project_to_screen(const engine::SceneObject& camera, glm::vec3 world, glm::ivec2 size) {
    const glm::vec3 v = glm::vec3(glm::inverse(camera.world_matrix()) * glm::vec4(world, 1.0f));
    if (v.z <= kViewNear) return std::nullopt;
    const float aspect = size.y > 0 ? static_cast<float>(size.x) / static_cast<float>(size.y) : 1.0f;
    const float t = std::tan(glm::radians(kViewFovDegrees) * 0.5f);
    const float nx = v.x / (v.z * t * aspect);
    const float ny = v.y / (v.z * t);
    return ScreenPoint{(nx + 1.0f) * 0.5f * static_cast<float>(size.x), (1.0f - ny) * 0.5f * static_cast<float>(size.y), v.z};
}

glm::ivec2 view_size() { return size_source()(); }

void set_view_size_source(std::function<glm::ivec2()> source) { size_source() = std::move(source); }
