#pragma once
// Character controller: a capsule that walks, runs, turns, jumps and falls
// through the city by its own sweeps (collide and slide, steps up kerbs,
// walks slopes up to slope_limit), with health, damage and a death event.
//
// It is a collider of the physics world that moves by itself: rays and
// projectiles hit it, triggers see it, dynamic bodies are pushed aside.
// It moves in the physics world's fixed steps (nothing moves while the time
// scale is 0); the object's origin is at the capsule's feet.
//
// Events call behaviour methods by name through bindings in the scene file,
// written like a button's:
//   "on_death": [{"target": {"ref": "HUD"}, "type": "ingamegui", "method": "counter"}]
// A binding without a target calls a component of the character's own object.
#include <string>
#include <vector>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include "engine/physics.h"
#include "engine/ui.h"

namespace kit {

/// Calls every binding (a method by name on a component of its target, or
/// "GameObject"."SetActive"); bindings without a target go to `self`. Errors are logged.
void fire_bindings(engine::Engine& e, const std::vector<engine::ClickBinding>& bindings, engine::ObjectHandle self,
                   const char* event);

class CharacterController : public engine::CapsuleCollider {
public:
    CharacterController();

    float walk_speed = 2.0f;     ///< metres per second
    float run_speed = 5.5f;
    float turn_speed = 540.0f;   ///< degrees per second
    float jump_speed = 5.0f;     ///< upward metres per second at take-off
    float gravity = 20.0f;       ///< metres per second², downwards
    float slope_limit = 45.0f;   ///< degrees; steeper ground is a wall
    float step_offset = 0.35f;   ///< metres: kerbs and stairs up to this are climbed
    float max_health = 100.0f;
    float health = 100.0f;       ///< set to max_health at awake when above it
    std::vector<engine::ClickBinding> on_damage;  ///< after each hit that hurts
    std::vector<engine::ClickBinding> on_death;   ///< once, when health reaches 0

    // ---- control (read at the next fixed step) ----
    /// Where to walk: a world direction on the ground plane, length up to 1 (0: stand).
    void set_move(glm::vec3 direction, bool run);
    /// Which way to face (world direction; 0 faces the way it walks).
    void set_facing(glm::vec3 direction);
    /// Jumps at the next step if it stands on the ground.
    void jump() { jump_ = true; }

    // ---- state ----
    bool grounded() const { return grounded_; }
    bool is_dead() const { return dead_; }
    /// Metres per second, of the last step.
    glm::vec3 velocity() const { return velocity_; }
    /// Capsule sphere centres for a pose of the object's origin.
    glm::vec3 bottom_at(glm::vec3 origin) const;
    glm::vec3 top_at(glm::vec3 origin) const;
    /// World point at chest height (what an aimer aims at).
    glm::vec3 chest() const;

    // ---- health ----
    /// Takes damage; at 0 health the character dies (on_death fires once). Ignored once dead.
    void damage(float amount);
    /// damage() by a blow that came from `from` (a world point: where the shot was fired).
    void damage_from(float amount, glm::vec3 from);
    /// Hits that hurt so far.
    int hits_taken() const { return hits_taken_; }
    /// Where the last hit that hurt came from (a blow from nowhere: the character's own position then).
    glm::vec3 last_hit_from() const { return last_hit_from_; }
    /// Back to max_health and alive (the death event may fire again).
    void revive();

    /// Moves by `motion` metres now, sliding along what it meets (tests and scripted moves).
    glm::vec3 move(glm::vec3 motion);

    bool moves_by_itself() const override { return true; }
    void awake() override;
    void on_enable() override;
    void on_disable() override;
    void reserve_ahead(engine::Engine& e, std::size_t clones) override;

private:
    // Overlaps depenetrate() finds at once before its list grows (a crowd at a spawn point).
    static constexpr std::size_t kOverlapsAhead = 16;
    void step(float dt);
    glm::vec3 slide(glm::vec3 origin, glm::vec3 motion, bool horizontal);
    void depenetrate(glm::vec3& origin);
    glm::vec3 parting_from(const CharacterController& other, glm::vec3 origin) const;
    bool ground_below(glm::vec3 origin, float reach, float* distance = nullptr) const;
    engine::QueryFilter filter() const;

    glm::vec3 move_{0.0f};
    glm::vec3 facing_{0.0f};
    bool run_ = false;
    bool jump_ = false;
    bool grounded_ = false;
    bool dead_ = false;
    float vertical_ = 0.0f;
    glm::vec3 velocity_{0.0f};
    int hits_taken_ = 0;
    glm::vec3 last_hit_from_{0.0f};
    int step_callback_ = 0;
    std::vector<engine::Penetration> overlaps_;  // depenetrate()'s list, kept for its storage
};

/// Shows on a figure what happens to its character (the CharacterController on
/// the same object): at every hit that hurts it flinches, tipped a few degrees
/// away from the shot and eased upright again; when it dies it falls, tipped
/// about its feet away from the last shot until it lies on the ground, and
/// stays so. A dead character's capsule leaves the world as it falls, so shots
/// and walkers pass over the body. Revived, it stands up again.
class HitReaction : public engine::Component {
public:
    float flinch_angle = 12.0f;  ///< degrees tipped at a hit
    float flinch_time = 0.3f;    ///< seconds from a hit back to upright
    float fall_time = 0.55f;     ///< seconds from standing to lying
    float lie_height = 0.16f;    ///< metres the lying figure is raised, half its thickness, so nothing sinks into the ground
    std::string hurt_sound;      ///< clip the object's audio source plays at a hit that does not kill ("" for none)

    /// Degrees the figure is tipped from upright now (0 standing, 90 lying).
    float tilt() const { return tilt_; }
    /// Whether it has fallen (or is falling) for a death.
    bool fallen() const { return fallen_; }
    /// Seconds of flinch left (0: none).
    float flinching() const { return flinch_left_; }

    /// Flinches away from a blow coming from `from` (a world point).
    void flinch(glm::vec3 from);
    /// Falls away from a blow coming from `from`.
    void fall(glm::vec3 from);

    void start() override;
    void update() override;

private:
    glm::vec3 tip_axis(glm::vec3 from) const;
    void pose(float degrees);
    int seen_hits_ = 0;
    bool fallen_ = false;
    float flinch_left_ = 0.0f;
    float fall_clock_ = 0.0f;
    float tilt_ = 0.0f;
    glm::vec3 axis_{1.0f, 0.0f, 0.0f};  // in the figure's own space, tipping its top away from the blow
    glm::quat upright_{1.0f, 0.0f, 0.0f, 0.0f};  // the rotation the character itself gave, under the tip
    glm::quat posed_{1.0f, 0.0f, 0.0f, 0.0f};    // the rotation the last pose wrote
    glm::vec3 ground_{0.0f};                     // where the feet were when the fall began
};

}  // namespace kit
