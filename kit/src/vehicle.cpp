/*
 * Links a physics vehicle to its controls, wheel visuals and engine sounds, and places a camera
 * behind it. Enabling the controller registers the vehicle and stores its id; an id of 0 means
 * unregistered, and driving and queries then do nothing or return 0. Controls are kept as
 * fractions and scaled to the vehicle's limits when sent to physics. The camera reads only the
 * target's transform, never the controls.
 */
#include "kit/vehicle.h"

#include <algorithm>
#include <cmath>

#include "engine/engine.h"
#include "engine/log.h"
#include "kit/input.h"

namespace kit {

void VehicleController::on_enable() {
    auto* rb = object().get_component<engine::RigidBody>();
    ENGINE_FAIL_IF(!rb, , "\"{}\": a VehicleController needs a RigidBody on its object", object().path());
    engine::VehicleSetup setup;
    setup.suspension_stiffness = suspension_stiffness;
    setup.friction_slip = friction_slip;
    // Pushed in the order of wheels, because update uses the same index to fetch each wheel's
    // pose.
    for (const auto& w : wheels) setup.wheels.push_back({w.connection, w.radius, suspension_rest, w.front});
    id_ = engine().service<engine::Physics>().add_vehicle(*rb, setup);
    // Sends controls that were set while no vehicle was registered.
    apply();
    for (auto h : engine_sounds)
        if (auto* s = engine().get(h); s && !s->is_playing()) {
            s->loop = true;
            s->play();
        }
}

void VehicleController::on_disable() {
    if (auto* p = engine().find_service<engine::Physics>(); p && id_) p->remove_vehicle(id_);
    id_ = 0;
    for (auto h : engine_sounds)
        if (auto* s = engine().get(h)) s->stop();
}

// A NaN or infinite input becomes 0 rather than a limit, since clamp would let NaN through to
// physics.
void VehicleController::set_controls(float throttle, float brake, float steer) {
    auto clean = [](float v, float lo, float hi) { return std::isfinite(v) ? std::clamp(v, lo, hi) : 0.0f; };
    throttle_ = clean(throttle, -1.0f, 1.0f);
    brake_ = clean(brake, 0.0f, 1.0f);
    steer_ = clean(steer, -1.0f, 1.0f);
    apply();
}

void VehicleController::apply() {
    if (!id_) return;
    engine().service<engine::Physics>().drive_vehicle(id_, throttle_ * max_engine_force, brake_ * max_brake,
                                                      glm::radians(steer_ * max_steer));
}

float VehicleController::speed() const {
    const auto* p = engine().find_service<engine::Physics>();
    return p && id_ ? p->vehicle_speed(id_) : 0.0f;
}

float VehicleController::wheel_spin(std::size_t i) const {
    const auto* p = engine().find_service<engine::Physics>();
    return p && id_ ? p->vehicle_wheel(id_, i).spin : 0.0f;
}

void VehicleController::update() {
    if (use_input) {
        const auto& in = engine().service<InputActions>();
        const float accelerate = in.axis(Action::accelerate), brake = in.axis(Action::brake);
        // Braking at a standstill backs up.
        const bool reverse = brake > 0.0f && accelerate <= 0.0f && speed() < 0.5f;
        // Full brake at rest with no accelerator gives throttle -0.5 and brake 0. The speed test
        // has no lower bound, so a negative speed keeps it in reverse.
        set_controls(reverse ? -0.5f * brake : accelerate, reverse ? 0.0f : brake, in.axis(Action::steer));
    }
    auto& physics = engine().service<engine::Physics>();
    for (std::size_t i = 0; i < wheels.size(); ++i) {
        engine::SceneObject* v = engine().get(wheels[i].visual);
        if (!v || !id_) continue;
        const engine::WheelPose p = physics.vehicle_wheel(id_, i);
        v->set_world_position(p.position);
        v->set_world_rotation(p.rotation);
    }
    // Volume runs from 0.4 at rest to 1 at speed 25 and above; at 12.5 it is 0.7.
    const float level = 0.4f + 0.6f * std::min(std::abs(speed()) / 25.0f, 1.0f);
    for (auto h : engine_sounds)
        if (auto* s = engine().get(h)) s->volume = level;
}

// While disabled this only stores the target and resets the arm; on_enable then does the placing.
void VehicleCamera::follow(const VehicleController& v) {
    target = v.handle().as<VehicleController>();
    arm_.reset();
    if (is_active_and_enabled()) place();
}

void VehicleCamera::on_enable() {
    arm_.reset();
    place();
}

void VehicleCamera::place() {
    const VehicleController* v = engine().get(target);
    if (!v) return;
    const engine::SceneObject& car = v->object();
    const glm::vec3 fwd3 = car.world_rotation() * glm::vec3(0, 0, 1);
    glm::vec3 fwd(fwd3.x, 0.0f, fwd3.z);
    // A vehicle standing on its nose or tail has no horizontal heading, and normalising a zero
    // vector would give NaN.
    fwd = glm::length(fwd) > 1e-4f ? glm::normalize(fwd) : glm::vec3(0, 0, 1);
    const glm::vec3 at = car.world_position();
    engine::QueryFilter f;
    // Keeps the arm's query from hitting the vehicle it follows.
    f.skip_root = car.handle();
    arm_.radius = margin;
    const glm::vec3 pivot = at + glm::vec3(0.0f, pivot_height, 0.0f);
    object().set_world_position(arm_.reach(engine().service<engine::Physics>(), pivot,
                                           at - fwd * distance + glm::vec3(0.0f, height, 0.0f), f,
                                           engine().time().delta_time, engine().time().frame_count));
    // Yaw only, so the view stays level when the vehicle pitches or rolls; a heading of +X gives
    // 90 degrees.
    object().set_world_rotation(glm::angleAxis(std::atan2(fwd.x, fwd.z), glm::vec3(0, 1, 0)));
}

}  // namespace kit
