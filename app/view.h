#pragma once
// What the screen shows of the world: the camera the frame is drawn through
// and its projection onto the window. The window draws through these and the
// driver's "view" report reads them, so both agree headless and in a window.
#include <functional>
#include <optional>

#include <glm/glm.hpp>

namespace engine { class Engine; class SceneObject; }

/// The projection of every frame: vertical field of view and clip planes.
constexpr float kViewFovDegrees = 60.0f;
constexpr float kViewNear = 0.1f;
constexpr float kViewFar = 1000.0f;

/// The camera a frame is drawn through: the vehicle camera while it follows a
/// vehicle, else the third-person camera, else the active object tagged
/// "MainCamera" (the victory dancer's); null when there is none.
const engine::SceneObject* drawing_camera(engine::Engine& e);

/// A world point on the screen of `size` pixels: `x`, `y` from the top-left
/// corner and `depth` in metres along the camera's view; nullopt behind the
/// near plane. The point may lie off the screen (x, y outside the size).
struct ScreenPoint {
    float x = 0.0f, y = 0.0f, depth = 0.0f;
};
std::optional<ScreenPoint> project_to_screen(const engine::SceneObject& camera, glm::vec3 world, glm::ivec2 size);

/// The size in pixels the frames are drawn at: the window's drawable size
/// when there is a window, else the configured window size.
glm::ivec2 view_size();
/// Sets where view_size() comes from (the runner: the configured size; the window: its drawable size).
void set_view_size_source(std::function<glm::ivec2()> source);
