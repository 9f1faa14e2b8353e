#pragma once
// The hero's aim on foot and the arm every follow camera stands on.
//
// The over-the-shoulder camera hangs on an arm from a pivot beside the hero's
// head (shoulder metres to his right) straight back along the aim, so the
// screen centre's ray passes that pivot: its line never comes nearer to the
// hero's axis than the shoulder offset, and the hero never hides what the
// crosshair covers. The camera pitches with the aim.
//
// The crosshair (a component beside the camera) owns the aim ray: from the
// camera through the screen centre, its first hit past the hero and the
// tags his shots pass through, else a far point. The hero's shots leave the
// muzzle toward that point. For gamepad and touch (never the mouse) it also
// gives aim assist: the look slows over a live enemy near the ray, and a shot
// bends toward the chest of a visible enemy within a small cone.
//
// Frame order: the camera places itself and the crosshair traces in their
// update, and the hero's shooter places and traces again right after turning
// the aim, so shots and the drawn picture both see this frame's aim whatever
// order the objects update in (a second placement in one frame is the same
// as the first: the arm's spring counts from where the frame began).
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <glm/glm.hpp>

#include "engine/physics.h"
#include "engine/ui.h"

namespace kit {

class EnemyAI;

/// A spring arm: a sphere swept from a pivot toward where a camera wants to
/// be; the camera stops that sphere's radius short of what it meets, comes in
/// at once and goes back out at return_speed.
class CameraArm {
public:
    float radius = 0.25f;       ///< metres: the swept sphere, more than the near plane's corner, so no wall is cut into
    float return_speed = 6.0f;  ///< metres per second the arm grows back once nothing holds it

    /// Where the camera goes this frame: pivot toward `wanted`, as far as the
    /// sweep (through `filter`) and the spring allow. Called again in the same
    /// `frame`, it springs from the length the frame began with.
    glm::vec3 reach(engine::Physics& physics, glm::vec3 pivot, glm::vec3 wanted, const engine::QueryFilter& filter,
                    float dt, std::uint64_t frame);
    /// Forgets the length: the next reach goes as far as the sweep allows at once.
    void reset() { length_ = before_ = -1.0f; }
    /// Metres from the pivot of the last reach (negative before the first).
    float length() const { return length_; }

private:
    float length_ = -1.0f;
    float before_ = -1.0f;  // length_ as the frame `frame_` began
    std::uint64_t frame_ = ~std::uint64_t{0};
};

/// Follows a target over the right shoulder, looking along its shooter's aim
/// (else the way it faces, level): the arm pivot `height` above the target's
/// origin and `shoulder` to its right, the camera `distance` back along the aim.
/// A wall at the right shoulder moves the pivot over the left one when there
/// is more room there (a jump, never a slide through the hero's head).
class ThirdPersonCamera : public engine::Component {
public:
    engine::ObjectHandle target;
    float distance = 3.2f;   ///< metres behind the pivot, along the aim
    float height = 1.6f;     ///< metres above the target's origin: the pivot, at the head
    float shoulder = 0.7f;   ///< metres right of the target: the screen centre passes that far beside him
    float margin = 0.25f;    ///< metres: radius of the sphere the arm sweeps (kept from a wall)
    float return_speed = 6.0f;  ///< metres per second the arm grows back after a wall
    std::vector<std::string> pass_through_tags;  ///< what the arm sweeps through (people walking past)

    /// Places the camera for the target's aim now (its update does it too).
    void place();
    /// The arm's pivot beside the head this frame (world), after the last place().
    glm::vec3 pivot() const { return pivot_; }
    /// Degrees the camera looks along: yaw about +y (0 along +z), pitch up positive.
    float yaw() const { return yaw_; }
    float pitch() const { return pitch_; }

    /// Placed at once, so the frame it comes back in (out of a car) is drawn from the hero's arm.
    void on_enable() override;
    void update() override { place(); }

private:
    float side_at(glm::vec3 head, glm::vec3 right, const engine::QueryFilter& f);
    CameraArm back_;
    static constexpr float kUnset = 1e9f;
    float side_ = 0.0f, side_before_ = kUnset;  // metres right of the head (negative: left); before: as the frame began
    bool side_set_ = false;
    std::uint64_t side_frame_ = ~std::uint64_t{0};
    glm::vec3 pivot_{0.0f};
    float yaw_ = 0.0f, pitch_ = 0.0f;
};

/// The aim ray of the camera on its object (a ThirdPersonCamera's target is
/// the hero it skips): what lies under the crosshair at the screen centre.
class Crosshair : public engine::Component {
public:
    float range = 250.0f;           ///< metres: the far point when the ray meets nothing
    float assist_range = 60.0f;     ///< metres: enemies further away get no assist
    float assist_radius = 1.2f;     ///< metres from an enemy's chest to the ray within which the look slows
    float assist_slowdown = 0.5f;   ///< the look's turn rate over a target, as a fraction
    float magnetism = 3.0f;         ///< degrees: a shot bends to a visible enemy's chest this near the ray

    /// Casts the ray now from the camera's pose (its update does it too, once a frame).
    void trace();
    /// The world point under the crosshair: the first hit, else `range` along the ray.
    glm::vec3 point() const { return point_; }
    /// The object hit (the collider's), unset when the ray met nothing.
    engine::ObjectHandle target() const { return target_; }
    /// The live enemy under the crosshair (its EnemyAI's object), unset when none.
    engine::ObjectHandle enemy() const { return enemy_; }
    /// Whether a live enemy is under the crosshair.
    bool on_enemy() const { return enemy_.is_set(); }
    /// Whether something stands between the hero's muzzle and point() (a corner
    /// beside him): his shot strikes that instead.
    bool blocked() const { return blocked_; }
    /// The ray: from the camera, unit direction; metres to point().
    glm::vec3 origin() const { return origin_; }
    glm::vec3 direction() const { return direction_; }
    float distance() const { return distance_; }
    /// Whether assist helps this frame: the device in use is a gamepad or touch and the setting is on.
    bool assist_on() const;
    /// The look's turn rate factor this frame: assist_slowdown over a target, else 1.
    float look_scale() const { return slowed_ ? assist_slowdown : 1.0f; }
    /// With assist on, the chest of the visible live enemy nearest the ray within `magnetism` degrees.
    std::optional<glm::vec3> magnet_point() const { return magnet_; }

    void update() override;

private:
    void assist(const engine::QueryFilter& f);
    glm::vec3 origin_{0.0f}, direction_{0.0f, 0.0f, 1.0f}, point_{0.0f};
    float distance_ = 0.0f;
    engine::ObjectHandle target_, enemy_;
    bool blocked_ = false;
    bool slowed_ = false;
    std::optional<glm::vec3> magnet_;
    std::uint64_t traced_frame_ = ~std::uint64_t{0};
};

/// The crosshair's picture on the interface: ticks round the screen centre
/// (up, right, down, left) and a dot, each an outline (its own Image) round
/// a fill (its first child's Image); over a live enemy the fills turn
/// enemy_color and the ticks close in, and blocked_color when the hero's shot
/// would strike something on the way. Hidden while the crosshair is inactive (driving).
class CrosshairView : public engine::Component {
public:
    engine::Handle<Crosshair> aim;
    std::vector<engine::ObjectHandle> ticks;   ///< up, right, down, left
    engine::ObjectHandle dot;
    float gap = 14.0f;                         ///< canvas units from the centre to a tick's middle
    float enemy_gap = 9.0f;                    ///< the same over an enemy
    glm::vec4 color{1.0f, 1.0f, 1.0f, 0.9f};
    glm::vec4 enemy_color{1.0f, 0.15f, 0.1f, 1.0f};
    glm::vec4 blocked_color{0.55f, 0.55f, 0.55f, 0.8f};
    glm::vec4 outline{0.0f, 0.0f, 0.0f, 0.7f};  ///< so it reads over any colour (a red shirt)

    void update() override;
};

/// The enemy `object` is part of: the EnemyAI on it or on its nearest parent
/// that has one; null for anything else.
EnemyAI* enemy_of(engine::Engine& e, engine::ObjectHandle object);
/// Whether `object` is part of a live enemy (an active EnemyAI whose character has not died).
bool is_live_enemy(engine::Engine& e, engine::ObjectHandle object);

}  // namespace kit
