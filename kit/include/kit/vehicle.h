#pragma once
// The vehicle controller: a raycast vehicle on the object's rigid body
// (engine force on the rear wheels, brakes on all, steering on the front),
// driven by the input actions (accelerate, brake, steer) or by calls, with
// its wheels' visuals placed and spun every frame and its engine sounds on
// while it runs. Enabling the component switches the vehicle on; disabling it
// switches it off (the body stays, a plain rigid body).
//
// The vehicle camera follows whichever vehicle controller it is told to, on a
// spring arm from above the vehicle, so it stops short of a wall behind.
#include <vector>

#include <glm/glm.hpp>

#include "engine/audio.h"
#include "engine/physics.h"
#include "kit/aim.h"

namespace kit {

struct VehicleWheel {
    engine::ObjectHandle visual;   ///< placed at the wheel's pose each frame (unset: none)
    glm::vec3 connection{0.0f};    ///< top of the suspension, in the vehicle's space
    float radius = 0.4f;
    bool front = false;
};

class VehicleController : public engine::Component {
public:
    std::vector<VehicleWheel> wheels;
    float max_engine_force = 3000.0f;  ///< newtons at full throttle
    float max_brake = 120.0f;          ///< newtons at full brake
    float max_steer = 30.0f;           ///< degrees at full steer
    float suspension_rest = 0.3f;      ///< metres
    float suspension_stiffness = 30.0f;
    float friction_slip = 2.0f;
    bool use_input = true;             ///< read the input actions; off: set_controls drives it
    std::vector<engine::Handle<engine::AudioSource>> engine_sounds;  ///< played while it runs

    /// Throttle 0..1 (negative reverses), brake 0..1, steer -1 (left) .. 1 (right); kept until changed.
    void set_controls(float throttle, float brake, float steer);
    /// Metres per second along the vehicle's forward (+z).
    float speed() const;
    /// The physics world's id of the vehicle while it runs, else 0.
    int vehicle_id() const { return id_; }
    /// Spin of wheel i so far, radians.
    float wheel_spin(std::size_t i) const;

    void on_enable() override;
    void on_disable() override;
    void update() override;

private:
    void apply();
    int id_ = 0;
    float throttle_ = 0.0f, brake_ = 0.0f, steer_ = 0.0f;
};

class VehicleCamera : public engine::Component {
public:
    engine::Handle<VehicleController> target;
    float distance = 7.0f;  ///< metres behind
    float height = 2.8f;    ///< metres above
    float pivot_height = 1.5f;  ///< metres above the vehicle's origin: where the arm starts
    float margin = 0.25f;       ///< metres: radius of the sphere the arm sweeps (kept from a wall)
    /// Follows this vehicle from now on (placed behind it at once).
    void follow(const VehicleController& v);
    /// Places the camera behind the vehicle now (its update does it every frame).
    void place();
    void on_enable() override;
    void update() override { place(); }

private:
    CameraArm arm_;
};

}  // namespace kit

namespace engine {
template <> struct FieldTraits<kit::VehicleWheel> {
    static bool read(const JsonView& j, kit::VehicleWheel& out, ReadContext& ctx);
    static JsonValue write(const kit::VehicleWheel& v, const WriteContext& ctx);
};
}  // namespace engine
