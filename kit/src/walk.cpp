#include "kit/walk.h"

#include <algorithm>
#include <cmath>

#include <glm/gtc/constants.hpp>

namespace kit {

void WalkCycle::find(Limb& limb, const std::string& name, float sign, bool arm) {
    limb = Limb{};
    for (engine::ObjectHandle h : object().children()) {
        engine::SceneObject* o = engine().get(h);
        if (!o || o->name() != name) continue;
        limb.object = h;
        limb.rest_position = o->transform().position();
        limb.rest_rotation = o->transform().rotation();
        // The part hangs from its top.
        limb.pivot = limb.rest_position + limb.rest_rotation * glm::vec3(0.0f, limb_top * o->transform().scale().y, 0.0f);
        limb.sign = sign;
        // An arm raised to aim holds its pose.
        const glm::vec3 along = limb.rest_rotation * glm::vec3(0.0f, 1.0f, 0.0f);
        limb.swings = !arm || along.y > std::cos(glm::radians(45.0f));
        return;
    }
}

void WalkCycle::start() {
    find(limbs_[0], left_leg, 1.0f, false);
    find(limbs_[1], right_leg, -1.0f, false);
    find(limbs_[2], left_arm, -1.0f, true);
    find(limbs_[3], right_arm, 1.0f, true);
    last_position_ = object().world_position();
    started_ = true;
}

void WalkCycle::pose(const Limb& limb, float degrees) {
    engine::SceneObject* o = engine().get(limb.object);
    if (!o || !limb.swings) return;
    const glm::quat swing = glm::angleAxis(glm::radians(degrees * limb.sign), glm::vec3(1.0f, 0.0f, 0.0f));
    o->transform().set_position(limb.pivot + swing * (limb.rest_position - limb.pivot));
    o->transform().set_rotation(swing * limb.rest_rotation);
}

void WalkCycle::update() {
    if (!started_) return;
    const float dt = engine().time().delta_time;
    const glm::vec3 now = object().world_position();
    glm::vec3 moved = now - last_position_;
    last_position_ = now;
    if (dt <= 0.0f) return;  // paused: hold the pose
    moved.y = 0.0f;
    const float distance = glm::length(moved);
    // A jump of more than a few metres in a frame is a placement, not a step.
    speed_ = distance > 3.0f ? 0.0f : distance / dt;

    // The swing grows quickly at low speeds, so a walk reads as a walk.
    const float wanted = std::sqrt(std::clamp(speed_ / std::max(run_speed, 0.1f), 0.0f, 1.0f));
    // Ease in and out over about a fifth of a second.
    amount_ += (wanted - amount_) * std::min(1.0f, dt * 5.0f);
    if (wanted == 0.0f && amount_ < 0.01f) amount_ = 0.0f;
    if (speed_ > 0.05f) {
        // Longer strides at a run.
        const float length = stride * (1.0f + amount_ * 0.5f);
        phase_ = std::fmod(phase_ + speed_ * dt / std::max(length, 0.1f), 1.0f);
    }
    // Standing still at rest: leave the parts alone.
    if (amount_ == 0.0f && at_rest_) return;
    at_rest_ = amount_ == 0.0f;
    const float wave = std::sin(phase_ * 2.0f * glm::pi<float>()) * amount_;
    pose(limbs_[0], wave * leg_swing);
    pose(limbs_[1], wave * leg_swing);
    pose(limbs_[2], wave * arm_swing);
    pose(limbs_[3], wave * arm_swing);
}

}  // namespace kit
