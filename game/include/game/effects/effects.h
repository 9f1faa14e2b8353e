#pragma once
// Combat effects: what a projectile leaves where it hits, and objects that
// burst into flying triangles.
#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/physics.h"

namespace engine { class Registry; }

/// The impact of a projectile: its sound, trails left to fade, an effect on
/// the surface it hit along the normal, then the projectile goes.
class ProjectileScript : public engine::Behaviour {
public:
    /// Template of the impact effect ("" for none).
    std::string hitPrefab;
    std::string shotSFX;
    std::string hitSFX;
    std::vector<engine::ObjectHandle> trails;

    bool collided() const { return collided_; }
    void on_collision_enter(const engine::Collision& contact) override;
    /// A projectile's hit effect is as many as its projectiles.
    void reserve_ahead(engine::Engine& e, std::size_t clones) override;
    /// Optionally shrinks the first child away, waits, and removes the projectile.
    engine::Routine DestroyParticle(float waitTime);

private:
    bool collided_ = false;
};

/// Bursts its object into two-sided triangles that fly apart and vanish.
class meshbreaker : public engine::Behaviour {
public:
    engine::Routine SplitMesh(bool destroy);
    /// SplitMesh for calls by name (buttons, messages, the driver).
    void split(bool destroy) { start_routine(SplitMesh(destroy)); }
    /// Makes the pieces of the burst ahead (hidden), so that the burst allocates nothing.
    void awake() override;
    /// Gone unburst: its hidden pieces go with it.
    void on_destroy() override;

private:
    void make_pieces();
    std::vector<engine::ObjectHandle> pieces_;  // hidden until the burst, which shows them
    std::vector<glm::vec3> middles_;            // each piece's middle in the object's mesh
    bool made_ = false;
};

/// A crate or the like that a shot of the hero bursts: its meshbreaker
/// shatters it (the object goes a second later) and a debris template, whose
/// pieces settle where they fall, is left in its place. It breaks once.
class Breakable : public engine::Behaviour {
public:
    /// Template left where the object stood ("" for none).
    std::string debris;

    bool broken() const { return broken_; }
    /// Bursts the object, unless it already broke.
    void break_now();
    /// The hero's shots: bursts what the shot struck when it is breakable.
    static void on_shot(engine::Engine& e, engine::ObjectHandle struck);

private:
    bool broken_ = false;
};

/// Registers ProjectileScript, meshbreaker and Breakable.
void register_effects_types(engine::Registry& r);
