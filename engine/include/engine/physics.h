#pragma once
// Physics: rigid bodies, colliders, triggers and contacts, ray, segment and
// capsule casts, and raycast vehicles. The world is an engine service
// (engine.service<Physics>()) made when the first body or collider enables.
//
// Each fixed step (scaled time, see engine.h) runs, in this order:
//   1. step callbacks of live components (characters, projectiles, vehicles),
//      in the order they were added;
//   2. bodies and colliders enabled, disabled or rebuilt since the last step
//      join or leave the world; moved objects carry their colliders along;
//   3. the world moves by one step;
//   4. dynamic bodies write their pose back to their objects;
//   5. contacts are collected (one entry per pair of colliders, lower serial
//      first), compared with the last step, sorted, and dispatched:
//      on_trigger_enter / on_trigger_exit / on_collision_enter to the
//      components of both objects (the collider's object, then the object of
//      its rigid body when that is another one).
// Units: metres, kilograms, seconds; forward is +z, up +y, right +x.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include "engine/engine.h"
#include "engine/fields.h"
#include "engine/object.h"

namespace engine {

class Physics;
class RigidBody;
class Collider;

/// How add_force and add_explosion_force act.
enum class ForceMode {
    force,            ///< newtons, spread over the next step (mass-dependent)
    impulse,          ///< newton-seconds, at once (mass-dependent)
    velocity_change,  ///< metres per second, at once (mass-independent)
    acceleration,     ///< metres per second², over the next step (mass-independent)
};
template <> struct EnumNames<ForceMode> {
    static constexpr std::array<std::string_view, 4> names{"force", "impulse", "velocity_change", "acceleration"};
};

namespace detail {
/// Where a component sits in the physics world; kept by the world only.
struct PhysicsSlot {
    int entry = -1;            // index of the world entry holding it, -1 when out of the world
    std::uint64_t serial = 0;  // collider serial while in the world (0: out)
};
}  // namespace detail

/// One point of a contact, seen from the receiving collider.
struct ContactPoint {
    glm::vec3 point{0.0f};   ///< on the other collider's surface, world space
    glm::vec3 normal{0.0f};  ///< out of the other collider's surface, towards this one
    float separation = 0.0f; ///< metres; negative while they overlap
};

/// A collision as its receiver sees it: the other side and the contact points.
struct Collision {
    Handle<Collider> collider;     ///< the other collider
    ObjectHandle object;           ///< the other collider's object
    Handle<RigidBody> rigidbody;   ///< the other body, unset for a static collider
    Handle<Collider> this_collider;
    glm::vec3 relative_velocity{0.0f};  ///< other's minus this one's, metres per second
    std::vector<ContactPoint> contacts;
};

/// A ray, segment or shape cast hit.
struct RaycastHit {
    Handle<Collider> collider;
    ObjectHandle object;          ///< the collider's object
    Handle<RigidBody> rigidbody;  ///< its body, unset for a static collider
    glm::vec3 point{0.0f};
    glm::vec3 normal{0.0f};
    float distance = 0.0f;        ///< metres from the start along the cast
};

/// What a cast may hit.
struct QueryFilter {
    std::uint32_t layer_mask = 0xffffffffu;  ///< bit n: layer n may be hit
    /// Colliders whose object has one of these tags are passed through. A view:
    /// the list it is set from must outlive the query (a component's field does).
    std::span<const std::string> skip_tags;
    ObjectHandle skip_root;                  ///< colliders of this object's subtree (and of its body) are passed through
    bool hit_triggers = false;
};

/// A capsule overlapping a collider: move the capsule by normal × depth to get out.
struct Penetration {
    Handle<Collider> collider;
    ObjectHandle object;
    glm::vec3 normal{0.0f};
    float depth = 0.0f;
};

/// A raycast vehicle on a chassis rigid body: wheels as suspended rays.
struct VehicleWheelSetup {
    glm::vec3 connection{0.0f};      ///< top of the suspension in the chassis object's space
    float radius = 0.4f;
    float suspension_rest = 0.3f;    ///< metres
    bool front = false;              ///< front wheels steer; the others drive
};
struct VehicleSetup {
    std::vector<VehicleWheelSetup> wheels;
    float suspension_stiffness = 20.0f;
    float damping_compression = 2.3f;
    float damping_relaxation = 4.4f;
    float friction_slip = 1.8f;
    float roll_influence = 0.1f;
    float max_suspension_travel = 0.5f;  ///< metres
};
/// A wheel's pose in the world (steering and spin included).
struct WheelPose {
    glm::vec3 position{0.0f};
    glm::quat rotation{1.0f, 0.0f, 0.0f, 0.0f};
    float spin = 0.0f;        ///< radians turned about the axle so far
    bool on_ground = false;
};

/// The physics world of an engine.
class Physics : public Service {
public:
    explicit Physics(Engine& engine);
    ~Physics() override;
    Physics(const Physics&) = delete;
    Physics& operator=(const Physics&) = delete;

    /// Metres per second², (0, -9.81, 0) unless assets/physics.json says otherwise.
    glm::vec3 gravity() const;
    void set_gravity(glm::vec3 g);
    /// Layer collision matrix (assets/physics.json "ignore": pairs of layer names).
    bool layers_collide(int a, int b) const;
    void set_layers_collide(int a, int b, bool collide);
    /// Mask of the named layers (unknown names are logged and left out).
    std::uint32_t mask_of(std::initializer_list<std::string_view> layers) const;

    /// First hit along a ray of `max_distance` metres (direction need not be unit).
    std::optional<RaycastHit> raycast(glm::vec3 origin, glm::vec3 direction, float max_distance, const QueryFilter& filter = {});
    /// Every hit along the ray, nearest first.
    std::vector<RaycastHit> raycast_all(glm::vec3 origin, glm::vec3 direction, float max_distance, const QueryFilter& filter = {});
    /// First hit on the segment from `from` to `to`.
    std::optional<RaycastHit> linecast(glm::vec3 from, glm::vec3 to, const QueryFilter& filter = {});
    /// Every hit on the segment, nearest first.
    std::vector<RaycastHit> linecast_all(glm::vec3 from, glm::vec3 to, const QueryFilter& filter = {});
    /// First hit of a capsule (sphere centres a and b, `radius`) swept by `motion`.
    std::optional<RaycastHit> capsule_cast(glm::vec3 a, glm::vec3 b, float radius, glm::vec3 motion, const QueryFilter& filter = {});
    /// Colliders the capsule overlaps now (triggers only with filter.hit_triggers).
    std::vector<Penetration> capsule_overlaps(glm::vec3 a, glm::vec3 b, float radius, const QueryFilter& filter = {});
    /// The same into `out` (cleared first), for callers that keep the list between steps.
    void capsule_overlaps(glm::vec3 a, glm::vec3 b, float radius, const QueryFilter& filter, std::vector<Penetration>& out);

    /// Runs `f(dt)` at the start of every fixed step while `owner` is enabled and
    /// active; dropped when the owner dies. Returns an id for remove_step_callback.
    int add_step_callback(Component& owner, std::function<void(float)> f);
    void remove_step_callback(int id);

    /// Puts a raycast vehicle on a body (made dynamic); returns its id. It leaves
    /// and rejoins the world with the body.
    int add_vehicle(RigidBody& chassis, const VehicleSetup& setup);
    void remove_vehicle(int id);
    /// Engine force on the driving wheels (newtons), brake on all (newtons), steering of the front wheels (radians, + turns towards +x).
    void drive_vehicle(int id, float engine_force, float brake, float steering);
    std::size_t vehicle_wheel_count(int id) const;
    WheelPose vehicle_wheel(int id, std::size_t wheel) const;
    /// Speed along the chassis' forward axis, metres per second (negative backwards).
    float vehicle_speed(int id) const;

    /// One fixed step of `dt` seconds (the engine calls it; benchmarks may too).
    void step(float dt);
    /// Steps run so far.
    std::uint64_t steps() const;
    /// Collision objects in the world (bodies, standalone colliders, triggers).
    std::size_t object_count() const;

    /// Readies the world, before play, for clones made ahead
    /// (Engine::reserve_clones): room for at least `entries` bodies and
    /// standalone colliders to join beyond those in it now, their entries
    /// made, so none of them allocates as it joins.
    void make_room(std::size_t entries);
    /// Makes now the shape `collider` gets at `scale` (its object's world
    /// scale as it joins), so the first to join with it finds it made.
    void prepare_shape(const Collider& collider, glm::vec3 scale);

    struct Impl;

private:
    friend class Collider;
    friend class RigidBody;
    std::unique_ptr<Impl> impl_;
};

/// Base of the collider shapes. The shape sits in its object's space, moved
/// by `center` and scaled by the object's world scale as it enters the world.
/// Non-trigger colliders on a rigid body's object (or on descendants without
/// a body of their own) move with that body; the others stand alone and
/// follow their object's transform.
class Collider : public Component {
public:
    /// A trigger reports enter and exit and pushes nothing.
    bool is_trigger = false;
    /// Offset of the shape in the object's space, metres.
    glm::vec3 center{0.0f};

    /// Shape description the world builds from.
    struct Shape {
        enum class Kind { box, sphere, capsule, convex, triangles } kind = Kind::box;
        glm::vec3 half_extents{0.5f};    ///< box
        float radius = 0.5f;             ///< sphere, capsule
        float height = 2.0f;             ///< capsule, end to end (at least 2 × radius)
        int axis = 1;                    ///< capsule axis: 0 x, 1 y, 2 z
        const std::vector<glm::vec3>* vertices = nullptr;  ///< convex, triangles
        const std::vector<int>* indices = nullptr;         ///< triangles
    };
    virtual Shape shape() const = 0;
    /// Moves on its own without a rigid body (a character controller): it
    /// meets static triggers and pushes dynamic bodies like a kinematic body.
    virtual bool moves_by_itself() const { return false; }

    /// The rigid body this collider moves with, or nullptr (valid for this callback only).
    RigidBody* attached_rigidbody() const;
    /// Whether the collider is in the physics world now.
    bool in_world() const { return slot_.serial != 0; }
    /// Asks the world to rebuild it from its fields at the next step (after a change of shape or scale).
    void refresh();

    void on_enable() override;
    void on_disable() override;

private:
    friend class Physics;
    friend struct Physics::Impl;
    friend class RigidBody;
    detail::PhysicsSlot slot_;
};

class BoxCollider : public Collider {
public:
    glm::vec3 size{1.0f};  ///< full edge lengths, metres
    Shape shape() const override;
};

class SphereCollider : public Collider {
public:
    float radius = 0.5f;
    Shape shape() const override;
};

class CapsuleCollider : public Collider {
public:
    float radius = 0.5f;
    float height = 2.0f;  ///< end to end, metres
    int direction = 1;    ///< axis: 0 x, 1 y, 2 z
    Shape shape() const override;
};

/// A mesh: convex (its hull; fit for dynamic bodies) or the triangles
/// themselves (static or kinematic only; on a dynamic body the hull is used).
class MeshCollider : public Collider {
public:
    bool convex = false;
    std::vector<glm::vec3> vertices;  ///< object space
    std::vector<int> triangles;       ///< three indices per triangle
    /// Replaces the mesh (from a mesh component's data); the world rebuilds it at the next step.
    void set_mesh(std::vector<glm::vec3> v, std::vector<int> t);
    Shape shape() const override;
};

/// A body moved by the physics world (dynamic) or by its object's transform
/// (kinematic). It leaves the world while its object is inactive and comes
/// back at the object's pose, at rest.
class RigidBody : public Component {
public:
    float mass = 1.0f;            ///< kilograms, above 0
    bool use_gravity = true;
    bool is_kinematic = false;    ///< follows its transform, pushes dynamic bodies, ignores forces
    float drag = 0.0f;            ///< linear damping, 0 to 1 per second
    float angular_drag = 0.05f;   ///< angular damping, 0 to 1 per second
    bool freeze_rotation = false; ///< dynamics never turn it

    /// Metres per second (the last value set while out of the world).
    glm::vec3 velocity() const;
    void set_velocity(glm::vec3 v);
    /// Radians per second about the world axes.
    glm::vec3 angular_velocity() const;
    void set_angular_velocity(glm::vec3 w);
    /// A force through the centre of mass. Ignored for kinematic bodies and out of the world.
    void add_force(glm::vec3 f, ForceMode mode = ForceMode::force);
    /// add_force(v, ForceMode::impulse).
    void add_impulse(glm::vec3 j) { add_force(j, ForceMode::impulse); }
    /// An explosion at `centre`: a force of `force` × (1 − d / radius) pushing
    /// the body away from the centre, d being the distance from the centre to
    /// the body's centre of mass; nothing at or beyond `radius` (a radius of 0
    /// has no fall-off). The push direction is taken from the centre lowered by
    /// `upwards_modifier` metres, which lifts what it pushes.
    void add_explosion_force(float force, glm::vec3 centre, float radius, float upwards_modifier = 0.0f,
                             ForceMode mode = ForceMode::force);
    /// Turns kinematic on or off at once: a force or velocity right after it
    /// meets the new kind. (Fields written directly take effect at the next
    /// body call or step, whichever comes first.)
    void set_kinematic(bool on);
    void set_use_gravity(bool on);
    /// Whether the body is in the physics world now.
    bool in_world() const { return slot_.entry >= 0; }
    /// Asks the world to rebuild the body (colliders changed) at the next step.
    void refresh();

    void on_enable() override;
    void on_disable() override;

private:
    friend class Physics;
    friend struct Physics::Impl;
    detail::PhysicsSlot slot_;
    glm::vec3 velocity_{0.0f};
    glm::vec3 angular_velocity_{0.0f};
};

/// Registers RigidBody, BoxCollider, SphereCollider, CapsuleCollider and MeshCollider.
void register_physics_types(Registry& r);

}  // namespace engine
