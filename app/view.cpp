#include "view.h"

#include <cmath>

#include "engine/engine.h"
#include "kit/view.h"

namespace {

std::function<glm::ivec2()>& size_source() {
    static std::function<glm::ivec2()> source = [] { return glm::ivec2(1280, 720); };
    return source;
}

}  // namespace

const engine::SceneObject* drawing_camera(engine::Engine& e) { return e.service<kit::View>().camera(); }

std::optional<ScreenPoint> project_to_screen(engine::Engine& e, const engine::SceneObject& camera, glm::vec3 world, glm::ivec2 size) {
    const kit::View& lens = e.service<kit::View>();
    const float aspect = size.y > 0 ? static_cast<float>(size.x) / static_cast<float>(size.y) : 1.0f;
    const kit::ScreenPoint p = kit::project(camera.world_matrix(), lens.fov_degrees, aspect, world, lens.near_clip);
    if (!p.in_front) return std::nullopt;
    return ScreenPoint{(p.ndc.x + 1.0f) * 0.5f * static_cast<float>(size.x), (1.0f - p.ndc.y) * 0.5f * static_cast<float>(size.y), p.eye.z};
}

glm::ivec2 view_size() { return size_source()(); }

void set_view_size_source(std::function<glm::ivec2()> source) { size_source() = std::move(source); }
