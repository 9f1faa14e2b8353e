#pragma once
// Spline path follower: moves its object at a steady speed along a smooth
// curve through control points (a centripetal Catmull-Rom spline, which
// passes through every point and never loops on itself between two of them)
// and turns it along the curve (its forward, +z, on the tangent, up kept to +y).
//
// It moves in scaled time: with a rigid body on the object (kinematic, as the
// traffic drives) it moves in the physics world's fixed steps, so the body's
// pose is driven step by step; without one it moves its transform every
// frame. Time scale 0 freezes it either way.
//
// pause() holds the object where it is and leaves its transform alone (other
// code or physics may move it meanwhile); resume() goes on from the distance
// it had reached (or from the path point nearest the object, with
// rejoin_nearest). Resuming a follower that is not paused does nothing.
//
// hold_at(s) keeps it short of `s` metres along (a stop line): it slows over
// the last metres and waits there, paused or not, until release_hold().
#include <cstdint>
#include <vector>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include "engine/engine.h"
#include "engine/fields.h"
#include "engine/object.h"

namespace kit {

class PathFollower : public engine::Component {
public:
    /// What an open path does at its end (a closed one always goes round).
    enum class EndMode : std::uint8_t { Loop, PingPong, Stop };

    /// Control points in world space, used when `path` is unset.
    std::vector<glm::vec3> points;
    /// An object whose children, in order, are the control points (their world
    /// positions when the follower starts, or at rebuild()).
    engine::ObjectHandle path;
    bool closed = false;            ///< the last point joins the first
    float speed = 5.0f;             ///< metres per second along the curve; negative runs backwards
    EndMode end_mode = EndMode::Loop;
    bool face_tangent = true;       ///< turn the object along the curve
    bool start_paused = false;      ///< wait for resume() before moving
    bool rejoin_nearest = false;    ///< resume from the path point nearest the object
    float distance = 0.0f;          ///< metres along the path from the first point (start value, then where it is)

    // ---- the follower ----
    void pause();
    void resume();
    bool is_paused() const { return paused_; }
    /// An open path with EndMode::Stop has reached its end.
    bool finished() const { return finished_; }
    /// Goes no further than `s` metres along (the way it runs), slowing to stop there.
    void hold_at(float s);
    /// Goes on past the hold.
    void release_hold() { holding_ = false; }
    /// Whether a hold stands.
    bool holding() const { return holding_; }
    /// Moves `dt` seconds along (the engine's frames or steps do this).
    void advance(float dt);
    /// Reads the control points again (from `path` or `points`).
    void rebuild();

    // ---- the curve ----
    /// Length of the curve, metres (0 when there are fewer than two distinct points).
    float length() const { return total_; }
    /// Point at `s` metres along (wrapped on closed paths, held to the ends on open ones).
    glm::vec3 position_at(float s) const;
    /// Unit tangent at `s`, in the direction of increasing distance.
    glm::vec3 tangent_at(float s) const;
    /// Distance along the curve of the point nearest `p` (to a sample every few centimetres).
    float nearest_distance(glm::vec3 p) const;
    /// Whether the object moves in physics steps (it carries a rigid body).
    bool moves_in_steps() const { return in_steps_; }

    void start() override;
    void update() override;

private:
    struct Sample {
        float s;      // arc length at this sample
        int segment;  // segment index
        float t;      // parameter in the segment, 0..1
    };
    glm::vec3 eval(int segment, float t) const;
    void locate(float s, int& segment, float& t) const;
    float wrap(float s) const;
    void place();

    std::vector<glm::vec3> ctrl_;  // distinct control points
    std::vector<Sample> samples_;
    float total_ = 0.0f;
    float direction_ = 1.0f;  // ping-pong
    bool paused_ = false;
    bool finished_ = false;
    bool built_ = false;
    bool in_steps_ = false;
    bool told_ = false;  // pause() or resume() was called
    bool holding_ = false;
    float hold_ = 0.0f;  // where a hold stops it
    glm::quat last_rotation_{1.0f, 0.0f, 0.0f, 0.0f};
};

}  // namespace kit

namespace engine {
template <> struct EnumNames<kit::PathFollower::EndMode> {
    static constexpr std::array<std::string_view, 3> names{"Loop", "PingPong", "Stop"};
};
}  // namespace engine
