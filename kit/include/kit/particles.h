#pragma once
// Particle systems and trails. Headless they are simulated as state (every
// particle's position, size and colour; every trail point); the window draws
// them. Both run in scaled time unless told otherwise, so time scale 0
// freezes them.
#include <cstdint>
#include <span>
#include <vector>

#include <glm/glm.hpp>

#include "engine/engine.h"
#include "engine/fields.h"
#include "engine/object.h"
#include "engine/random.h"

namespace kit {

/// One live particle, in the system's simulation space (world, or the object's local space).
struct Particle {
    glm::vec3 position{0.0f};
    glm::vec3 velocity{0.0f};  ///< units per second
    float age = 0.0f;          ///< seconds since birth
    float lifetime = 1.0f;     ///< seconds it lives
    float start_size = 1.0f;
    float size = 1.0f;         ///< start_size × size over life at its age
    glm::vec4 color{1.0f};     ///< start colour to end colour over life
};

/// A number of particles emitted at once, `time` seconds into each cycle of the system.
struct Burst {
    float time = 0.0f;
    int count = 10;
};

/// World gravity the systems fall under (gravity_modifier 1), units per second².
inline constexpr glm::vec3 particle_gravity{0.0f, -9.81f, 0.0f};

/// Emits particles from a cone around its object's up axis (local +y).
/// A cycle lasts `duration` seconds: the rate emits through it, bursts fire at
/// their time in it; a looping system starts the next cycle, another stops
/// emitting and lets its particles play out. Random draws come from the
/// system's own generator, seeded by `seed` (0: a seed drawn from the run's
/// generator) at the first emission after every play(): a seed gives the same
/// particles every time.
class ParticleSystem : public engine::Component {
public:
    // ---- main settings ----
    float duration = 5.0f;             ///< seconds of one cycle
    bool looping = true;
    bool play_on_awake = true;
    glm::vec2 start_lifetime{5.0f};    ///< seconds, min and max (both possible)
    glm::vec2 start_speed{5.0f};       ///< units per second, min and max
    glm::vec2 start_size{1.0f};        ///< min and max
    glm::vec4 start_color{1.0f};       ///< colour at birth
    glm::vec4 end_color{1.0f};         ///< colour at death (linear in between)
    glm::vec2 size_over_life{1.0f};    ///< size multiplier at birth and at death (linear in between)
    float gravity_modifier = 0.0f;     ///< times particle_gravity
    int max_particles = 1000;          ///< emission beyond this is dropped
    bool world_space = true;           ///< particles stay where they were born when the object moves
    bool use_unscaled_time = false;    ///< run on real time (interface effects during a pause)
    std::uint32_t seed = 0;            ///< 0: drawn from the run's generator at each play()
    // ---- emission ----
    float rate_over_time = 10.0f;      ///< particles per second while emitting
    std::vector<Burst> bursts;
    // ---- shape ----
    float shape_angle = 25.0f;         ///< degrees between the cone's axis and its side
    float shape_radius = 0.0f;         ///< particles start within this distance of the axis

    /// Starts a cycle from time 0 (and the child systems with it). A system already
    /// emitting carries on untouched.
    void play(bool with_children = true);
    /// Stops emitting; live particles play out unless `clear`.
    void stop(bool with_children = true, bool clear = false);
    /// play() and stop() with their defaults, for calls by name (buttons, messages).
    void play_all() { play(true); }
    void stop_all() { stop(true, false); }
    /// Removes every live particle.
    void clear();
    /// Emits `count` particles now (also while stopped), up to max_particles.
    void emit(int count);
    /// Advances the simulation by `dt` seconds (update() does this every frame).
    void simulate(float dt);

    bool is_emitting() const { return emitting_; }
    /// Emitting or with particles still alive.
    bool is_alive() const { return emitting_ || !particles_.empty(); }
    std::span<const Particle> particles() const { return particles_; }
    std::size_t particle_count() const { return particles_.size(); }
    /// Seconds into the current cycle.
    float time() const { return clock_; }
    /// Longest life a particle may have (the maximum of start_lifetime).
    float max_lifetime() const { return start_lifetime.x > start_lifetime.y ? start_lifetime.x : start_lifetime.y; }
    /// The seed the generator was last started from.
    std::uint64_t current_seed() const { return current_seed_; }

    /// Most particles alive at once, from the emission settings (at most max_particles).
    std::size_t most_alive() const;

    void awake() override;
    void update() override;
    void reserve_ahead(engine::Engine& e, std::size_t clones) override;

private:
    void emit_one();
    void run_emission(float from, float to);
    void each_system(bool children, engine::FunctionRef<void(ParticleSystem&)> f);

    std::vector<Particle> particles_;
    engine::Random rng_{1};
    std::uint64_t current_seed_ = 0;
    float clock_ = 0.0f;
    double rate_carry_ = 0.0;
    bool emitting_ = false;
    bool seeded_ = false;
};

/// A trail of points its object leaves behind as it moves; each point fades
/// from the start colour and width to the end ones over `time` seconds.
/// Detached (detach()), the trail stays where it is in the world and fades
/// out there; with destroy_when_faded its object then goes once the last point has.
class Trail : public engine::Component {
public:
    struct Point {
        glm::vec3 position{0.0f};  ///< world space
        float age = 0.0f;          ///< seconds
    };

    float time = 0.5f;                     ///< seconds a point lives
    float min_point_distance = 0.1f;       ///< units moved before a new point is added
    float start_width = 0.2f;              ///< of a new point (the head)
    float end_width = 0.0f;                ///< of a point at the end of its life (the tail)
    glm::vec4 start_color{1.0f};           ///< of a new point
    glm::vec4 end_color{1.0f, 1.0f, 1.0f, 0.0f};  ///< of a point at the end of its life
    bool emitting = true;                  ///< adds points as it moves
    bool destroy_when_faded = false;       ///< once detached or not emitting, destroy the object when every point is gone
    bool use_unscaled_time = false;

    /// Points, oldest first.
    std::span<const Point> points() const { return points_; }
    /// Colour and width of a point at its age.
    glm::vec4 color_of(const Point& p) const;
    float width_of(const Point& p) const;
    /// Leaves the parent in place (world position and rotation kept) and stops
    /// adding points: the trail fades where it was left.
    void detach();
    bool detached() const { return detached_; }
    void clear() { points_.clear(); }
    /// Advances by `dt` seconds (update() does this every frame).
    void simulate(float dt);

    void update() override;
    void reserve_ahead(engine::Engine& e, std::size_t clones) override;

private:
    std::vector<Point> points_;
    bool detached_ = false;
    bool had_points_ = false;
};

/// Moves an object to the root of the scene where it stands: world position,
/// rotation and (approximately, for rotated parents) scale are kept.
void detach_in_place(engine::Engine& e, engine::ObjectHandle h);

}  // namespace kit

namespace engine {
template <> struct FieldTraits<kit::Burst> {
    static bool read(const JsonView& j, kit::Burst& out, ReadContext& ctx);
    static JsonValue write(const kit::Burst& v, const WriteContext& ctx);
};
}  // namespace engine
