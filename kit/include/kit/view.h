#pragma once
// The player's view: the camera the world is drawn through, the screen it is
// drawn on, and where a world point lands there. An engine service
// (engine.service<kit::View>()); the window tells it the screen's size every
// frame and draws the world through camera() with fov_degrees, so what game
// code works out here is what the player sees. Headless the screen keeps
// 1280 x 720.
//
// Normalised screen space: x right, y up, (0, 0) the centre, ±1 the edges.
// Screen pixels here are counted from the screen's centre, x right, y up.
#include <glm/glm.hpp>

#include "engine/engine.h"
#include "engine/object.h"

namespace kit {

/// Where a world point lands on the screen.
struct ScreenPoint {
    glm::vec3 eye{0.0f};     ///< the point in the camera's space: x right, y up, z ahead, metres
    glm::vec2 ndc{0.0f};     ///< normalised screen position; meaningful only when in_front
    bool in_front = false;   ///< ahead of the camera, past its near plane
};

/// A pointer on the screen towards a world point: over it while it is in
/// view, else at the screen's edge on the side it lies.
struct ScreenPointer {
    glm::vec2 position{0.0f};   ///< pixels from the screen's centre, x right, y up
    glm::vec2 direction{0.0f, 1.0f};  ///< unit, x right, y up: the way from the centre to the point
    bool on_screen = false;     ///< the point is in view (the pointer stands over it)
};

/// A world point seen by a camera (its world matrix: looks along its +z, y up)
/// with a vertical field of view of `fov_degrees` on a screen `aspect` wide per unit high.
ScreenPoint project(const glm::mat4& camera_world, float fov_degrees, float aspect, glm::vec3 world, float near_clip = 0.1f);

/// The pointer towards `p` on a screen of `screen` pixels, kept `margin`
/// pixels inside its edges. A point behind the camera is pointed at along the
/// ground: straight behind points down, behind and to a side leans that way.
ScreenPointer point_toward(const ScreenPoint& p, glm::vec2 screen, glm::vec2 margin);

/// Degrees clockwise from up of a screen direction (x right, y up).
float screen_angle(glm::vec2 direction);

class View : public engine::Service {
public:
    explicit View(engine::Engine& e) : engine_(e) {}

    glm::vec2 screen{1280.0f, 720.0f};  ///< pixels (the window writes it every frame)
    float fov_degrees = 60.0f;          ///< vertical field of view
    float near_clip = 0.1f;             ///< metres

    /// Width over height of the screen.
    float aspect() const { return screen.y > 0.0f ? screen.x / screen.y : 1.0f; }
    /// The camera the world is drawn through now: the vehicle camera while it
    /// follows a vehicle, else the third-person camera, else the object tagged
    /// "MainCamera"; nullptr when there is none. Valid for this callback only.
    const engine::SceneObject* camera() const;
    /// Where a world point lands through camera(); not in front when there is no camera.
    ScreenPoint project(glm::vec3 world) const;

private:
    engine::Engine& engine_;
};

}  // namespace kit
