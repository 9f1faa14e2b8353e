#pragma once
// What the screen shows of the world: the camera the frame is drawn through
// and its projection onto the window. The window draws through these and the
// driver's "view" report reads them, so both agree headless and in a window.
#include <functional>
#include <optional>

#include <glm/glm.hpp>

namespace engine { class Engine; class SceneObject; }

/// The camera a frame is drawn through (kit::View::camera); null when there is none.
const engine::SceneObject* drawing_camera(engine::Engine& e);

/// A world point on the screen of `size` pixels: `x`, `y` from the top-left
/// corner and `depth` in metres along the camera's view; nullopt behind the
/// near plane. The point may lie off the screen (x, y outside the size).
struct ScreenPoint {
    float x = 0.0f, y = 0.0f, depth = 0.0f;
};
/// The lens is kit::View's (its field of view and near plane).
std::optional<ScreenPoint> project_to_screen(engine::Engine& e, const engine::SceneObject& camera, glm::vec3 world, glm::ivec2 size);

/// The size in pixels the frames are drawn at: the window's drawable size
/// when there is a window, else the configured window size.
glm::ivec2 view_size();
/// Sets where view_size() comes from (the runner: the configured size; the window: its drawable size).
void set_view_size_source(std::function<glm::ivec2()> source);
