/*
 * Projects world points through the active camera and turns the result into on-screen markers or
 * edge pointers. View picks the camera and passes its matrix to the free project function, whose
 * ScreenPoint feeds point_toward; screen_angle turns the resulting direction into degrees.
 */
#include "kit/view.h"

#include <algorithm>
#include <cmath>

#include "kit/shooter.h"
#include "kit/vehicle.h"

namespace kit {

namespace {
constexpr float kDegrees = 57.29577951308232f;
}

// The camera looks along its +Z, and ndc is computed only in front of the near plane. With a field
// of view of 90, aspect 2 and eye (2, 1, 4), ndc is (0.25, 0.25).
ScreenPoint project(const glm::mat4& camera_world, float fov_degrees, float aspect, glm::vec3 world, float near_clip) {
    ScreenPoint p;
    p.eye = glm::vec3(glm::inverse(camera_world) * glm::vec4(world, 1.0f));
    p.in_front = p.eye.z > near_clip;
    if (p.in_front) {
        const float t = std::tan(fov_degrees / kDegrees * 0.5f);
        p.ndc = {p.eye.x / (p.eye.z * t * aspect), p.eye.y / (p.eye.z * t)};
    }
    return p;
}

// Positions are measured from the screen centre, y up. On 800 by 600 with margin 50, ndc (2, 0)
// gives (800, 0), which is pulled in to (350, 0).
ScreenPointer point_toward(const ScreenPoint& p, glm::vec2 screen, glm::vec2 margin) {
    ScreenPointer out;
    const glm::vec2 half = screen * 0.5f;
    const glm::vec2 room = glm::max(half - margin, glm::vec2(1.0f));
    glm::vec2 way{0.0f};
    if (p.in_front) {
        way = p.ndc * half;
        if (std::abs(way.x) <= room.x && std::abs(way.y) <= room.y) {
            out.on_screen = true;
            out.position = way;
            const float len = glm::length(way);
            out.direction = len > 1e-4f ? way / len : glm::vec2(0.0f, 1.0f);
            return out;
        }
    } else {
        // Behind: the way along the ground, turned down the screen. At the
        // sides (z near 0) it meets the in-front case, which is far left or right.
        way = {p.eye.x, -std::abs(p.eye.z)};
    }
    const float len = glm::length(way);
    out.direction = len > 1e-6f ? way / len : glm::vec2(0.0f, -1.0f);
    const float tx = std::abs(out.direction.x) > 1e-6f ? room.x / std::abs(out.direction.x) : 1e30f;
    const float ty = std::abs(out.direction.y) > 1e-6f ? room.y / std::abs(out.direction.y) : 1e30f;
    // The smaller factor is the edge met first.
    out.position = out.direction * std::min(tx, ty);
    return out;
}

// Clockwise from up: (0, 1) gives 0 and (1, 0) gives 90.
float screen_angle(glm::vec2 direction) { return std::atan2(direction.x, direction.y) * kDegrees; }

// An enabled vehicle camera with a live target wins, then an enabled third-person camera, then the
// tagged object; within each kind the first one visited is kept.
const engine::SceneObject* View::camera() const {
    const engine::SceneObject* cam = nullptr;
    engine_.each_component<VehicleCamera>([&](const VehicleCamera& v) {
        if (!cam && v.is_active_and_enabled() && engine_.alive(v.target)) cam = &v.object();
    });
    engine_.each_component<ThirdPersonCamera>([&](const ThirdPersonCamera& t) {
        if (!cam && t.is_active_and_enabled()) cam = &t.object();
    });
    if (!cam) cam = engine_.get(engine_.find_first_with_tag("MainCamera"));
    return cam;
}

ScreenPoint View::project(glm::vec3 world) const {
    const engine::SceneObject* cam = camera();
    if (!cam) return {};
    return kit::project(cam->world_matrix(), fov_degrees, aspect(), world, near_clip);
}

}  // namespace kit
