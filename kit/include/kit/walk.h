#pragma once
// Walk cycle of a figure built from parts: the legs swing from the hips and
// the arms from the shoulders, opposite each other, at a pace set by how fast
// the figure's object moves over the ground. A figure standing still eases
// back to its rest pose. Arms held up to aim (rotated more than 45 degrees at
// rest) keep their pose; only the legs walk.
//
// The parts are the object's direct children named by `left_leg`,
// `right_leg`, `left_arm` and `right_arm`; any of them may be missing. Each
// part swings about the top of its rest pose (hip or shoulder): `limb_top`
// up its own axis, in its own scaled units (1 for the kit's capsule, which
// is 2 from tip to tip).
#include <string>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include "engine/engine.h"

namespace kit {

class WalkCycle : public engine::Component {
public:
    float stride = 1.4f;       ///< metres covered in one full cycle (two steps) at walking pace
    float leg_swing = 32.0f;   ///< degrees either way at a run
    float arm_swing = 24.0f;   ///< degrees either way at a run
    float run_speed = 5.0f;    ///< metres per second at which the swing is full
    float limb_top = 1.0f;     ///< a limb part's top, up its own axis in its scaled units
    std::string left_leg = "LegL", right_leg = "LegR", left_arm = "ArmL", right_arm = "ArmR";

    /// The phase of the cycle in turns (0 to 1) and the present swing (0 at rest, 1 at a run).
    float phase() const { return phase_; }
    float amount() const { return amount_; }
    /// Ground speed of the last frame, metres per second.
    float speed() const { return speed_; }

    void start() override;
    void update() override;

private:
    struct Limb {
        engine::ObjectHandle object;
        glm::vec3 rest_position{0.0f};
        glm::quat rest_rotation{1.0f, 0.0f, 0.0f, 0.0f};
        glm::vec3 pivot{0.0f};  ///< hip or shoulder, in the figure's space
        float sign = 1.0f;      ///< which way it swings when the phase is positive
        bool swings = true;
    };
    void find(Limb& limb, const std::string& name, float sign, bool arm);
    void pose(const Limb& limb, float degrees);

    Limb limbs_[4];
    glm::vec3 last_position_{0.0f};
    float phase_ = 0.0f;
    float amount_ = 0.0f;
    float speed_ = 0.0f;
    bool started_ = false;
    bool at_rest_ = true;
};

}  // namespace kit
