#pragma once
// The physics world's private side: Bullet objects and the entries that tie
// them to components. Only engine/src/physics sees Bullet.
#include <map>
#include <memory>
#include <span>
#include <tuple>
#include <vector>

#include <btBulletDynamicsCommon.h>
#include <BulletCollision/CollisionDispatch/btSimulationIslandManager.h>
#include <BulletDynamics/Vehicle/btRaycastVehicle.h>

#include "engine/json_view.h"
#include "engine/physics.h"
#include "physics/broadphase.h"

namespace engine {

inline btVector3 to_bt(glm::vec3 v) { return btVector3(v.x, v.y, v.z); }
inline glm::vec3 to_glm(const btVector3& v) { return glm::vec3(v.x(), v.y(), v.z()); }
inline btQuaternion to_bt(glm::quat q) { return btQuaternion(q.x, q.y, q.z, q.w); }
inline glm::quat to_glm(const btQuaternion& q) { return glm::quat(q.w(), q.x(), q.y(), q.z()); }

/// Bullet's solver, whose step lists can be sized ahead (Physics::make_room):
/// the first time a wreck's parts land together they fill more of them than
/// the street ever did, and would grow them in the middle of play.
class RoomySolver final : public btSequentialImpulseConstraintSolver {
public:
    /// Room for `bodies` moving bodies in contact at once, kContacts points each.
    void make_room(int bodies);

private:
    static constexpr int kContacts = 4;  // a manifold's points
};

/// Bullet's dispatcher, whose list of manifolds (and the island builder's,
/// which lists the same manifolds each step) has room from the start: a burst
/// of crates or a wreck's parts landing together brings more contacts than
/// the street ever had, and would grow both lists in the middle of play.
class RoomyDispatcher final : public btCollisionDispatcher {
public:
    explicit RoomyDispatcher(btCollisionConfiguration* configuration) : btCollisionDispatcher(configuration) {}
    /// Room for `manifolds` in this list and in `world`'s island builder's;
    /// `world` must still be empty (never stepped with an object in it).
    void make_room(int manifolds, btCollisionWorld& world, btSimulationIslandManager& islands);
};

/// Bullet's world, whose lists of objects and of each step's islands can be
/// sized ahead (Physics::make_room). Without joints (the engine makes none) it
/// solves the islands as Bullet's own world does, in batches of
/// m_minimumSolverBatchSize manifolds, in lists kept here; with joints it
/// leaves the step to Bullet.
class RoomyWorld final : public btDiscreteDynamicsWorld {
public:
    using btDiscreteDynamicsWorld::btDiscreteDynamicsWorld;
    /// Room for `objects` collision objects in the world, `moving` of them moving.
    void make_room(int objects, int moving);
    /// Room for `manifolds` in a step's batches of islands.
    void make_room_for_manifolds(int manifolds);
    void solveConstraints(btContactSolverInfo& info) override;

private:
    // Gathers islands until a batch is big enough, then solves it.
    struct Batches final : btSimulationIslandManager::IslandCallback {
        btConstraintSolver* solver = nullptr;
        const btContactSolverInfo* info = nullptr;
        btIDebugDraw* drawer = nullptr;
        btDispatcher* dispatcher = nullptr;
        std::vector<btCollisionObject*> bodies;
        std::vector<btPersistentManifold*> manifolds;
        void processIsland(btCollisionObject** b, int nb, btPersistentManifold** m, int nm, int island) override;
        void solve();  // the batch gathered so far
    };
    Batches batches_;
};

/// Shapes shared by every collider of the same kind and size; they outlive the bodies.
class ShapeCache {
public:
    btCollisionShape* box(glm::vec3 half_extents);
    btCollisionShape* sphere(float radius);
    btCollisionShape* capsule(float radius, float cylinder_height, int axis);

private:
    std::map<std::tuple<int, float, float, float>, std::unique_ptr<btCollisionShape>> shapes_;
};

struct Physics::Impl final : FrameHook {
    enum class Kind { fixed, kinematic, dynamic };

    /// One collision object in the world: a rigid body with its colliders, or one standalone collider.
    struct alignas(64) Entry {
        // What every step reads comes first, in the first cache line.
        ObjectHandle object;      // owner's object
        Handle<Component> owner;  // the RigidBody, or the standalone Collider
        btRigidBody* rigid = nullptr;             // the same object as `body` seen as a body, or nullptr
        std::uint64_t pose_version = 0;           // the object's pose_version() when pos/rot were synced
        Kind kind = Kind::fixed;
        int index = -1;      // in `entries` and `applied`
        bool awake = false;  // a dynamic body Bullet had active at the last write-back
        ObjectHandle group;       // the body's object: entries of one group never meet
        bool trigger = false;
        int layer = 0;
        glm::vec3 pos{0.0f};                      // pose last synced with the object
        glm::quat rot{1.0f, 0.0f, 0.0f, 0.0f};
        // The body's velocity as this step started (the speed of an impact), and as
        // the next one starts. Kept at each write-back and by the calls that change
        // it, so a step reads no velocity from bodies that sleep.
        glm::vec3 velocity_before{0.0f};
        glm::vec3 velocity_next{0.0f};
        // Bullet's pose as the last write-back read it; while Bullet leaves it
        // alone the object still holds what was written, and the write is skipped.
        bool read_back_valid = false;
        btTransform read_back = btTransform::getIdentity();
        // Colliders by compound child index (one entry when the shape is not compound).
        std::vector<Handle<Collider>> colliders;
        std::vector<std::uint64_t> serials;
        std::vector<ObjectHandle> collider_objects;
        // Owners of Bullet data, in the order they must outlive each other (the body dies first).
        std::unique_ptr<btCompoundShape> compound;
        std::vector<std::unique_ptr<btCollisionShape>> own_shapes;  // hulls, meshes, scaled copies
        std::vector<std::unique_ptr<btTriangleIndexVertexArray>> meshes;
        std::vector<std::vector<btVector3>> mesh_vertices;
        std::vector<std::vector<int>> mesh_indices;
        std::unique_ptr<btCollisionObject> body;  // btRigidBody for bodies

        // Drops the Bullet objects and returns to a fresh entry's state, its
        // lists keeping their storage for the next body or collider.
        void recycle();
    };

    struct StepCallback {
        int id = 0;
        Handle<Component> owner;
        std::function<void(float)> f;
    };

    struct Vehicle {
        Handle<RigidBody> chassis;
        VehicleSetup setup;
        std::unique_ptr<btVehicleRaycaster> raycaster;
        std::unique_ptr<btRaycastVehicle> v;
        float engine_force = 0.0f, brake = 0.0f, steering = 0.0f;
        std::vector<float> spin;  // kept across rebuilds of the chassis
    };

    // A touching pair of colliders, lower serial first.
    struct Pair {
        std::uint64_t a = 0, b = 0;
        Handle<Collider> ca, cb;
        bool trigger = false;
        int manifold = -1;  // index of the first manifold that holds it, this step
        bool operator<(const Pair& o) const { return a != o.a ? a < o.a : b < o.b; }
        bool operator==(const Pair& o) const { return a == o.a && b == o.b; }
    };
    // A pair that began or ended touching this step, with what its callbacks are told.
    struct Event {
        Pair pair;
        bool enter = true;
        glm::vec3 va{0.0f}, vb{0.0f};           // velocities of the two sides
        std::vector<ContactPoint> for_a, for_b;  // the points as each side sees them
    };

    explicit Impl(Engine& e);
    ~Impl() override;

    void fixed_step(Engine&, float dt) override;
    /// The solver's room asked for in the frame, made once at its end.
    void end_frame(Engine&) override { make_solver_room(); }
    void step(float dt);
    // The solver's lists sized for `solver_room` bodies, if more were asked for
    // (Bullet clears what it allocates: each growth touches every page once).
    void make_solver_room();
    int solver_room = 0;

    // world membership
    void sync_structure();
    void sync_poses();
    void write_back();
    // A fresh entry for a body of `colliders` colliders (a spare one if there is).
    int new_entry(std::size_t colliders);
    void remove_entry(int index, std::vector<Handle<Component>>* orphans);
    void build_body(RigidBody& rb);
    void build_standalone(Collider& c, ObjectHandle group, bool follows_body);
    void add_to_world(Entry& e);
    void remove_from_world(Entry& e);
    void apply_body_settings(Entry& e, const RigidBody& rb);
    void set_dynamic_mass(Entry& e, float mass);
    // Moves the entry's collision object to its object's pose when that changed since the last sync.
    void sync_pose(Entry& e, const SceneObject& o);
    // The body's Bullet side brought up to date now: in the world if it was enabled
    // since the last sync (with `join`), its fields applied, its object's pose taken.
    // Every body call goes through it, so calls in a row act in order within a frame.
    btRigidBody* current_body(const RigidBody& rb, bool join);
    // Records the velocity a body call left (for the impacts of the next step) and stirs the world.
    void note_velocity(const RigidBody& rb);
    // current_body() in the body's engine's world (nullptr without one).
    static btRigidBody* current(const RigidBody& rb, bool join);
    // The world of the component's engine, or nullptr before it has one.
    static Impl* of(const Component& c);
    /// A body's settings as last applied to Bullet, to see changes to its fields.
    /// Kept apart from the entries, packed tight: every step compares them all.
    struct Applied {
        Handle<Component> body;  // the RigidBody; unset for other entries and free slots
        float mass = 1.0f;
        float drag = 0.0f, angular_drag = 0.0f;
        bool kinematic = false;
        bool gravity = true;
        bool freeze = false;
    };
    // Whether a field of the body differs from what Bullet was given (checked every step, so inline).
    static bool settings_changed(const Applied& a, const RigidBody& rb) {
        return rb.is_kinematic != a.kinematic || rb.mass != a.mass || rb.use_gravity != a.gravity || rb.drag != a.drag ||
               rb.angular_drag != a.angular_drag || rb.freeze_rotation != a.freeze;
    }
    btCollisionShape* make_shape(Entry& e, const Collider& c, glm::vec3 scale, bool dynamic);
    RigidBody* body_for(const Collider& c) const;

    // lookups
    Entry* entry_of(const btCollisionObject* o) const;
    btRigidBody* body_at(int entry) const {
        return entry >= 0 && entry < static_cast<int>(entries.size()) && entries[entry] ? entries[entry]->rigid : nullptr;
    }
    Handle<Collider> collider_at(const Entry& e, int child) const;
    Handle<RigidBody> body_handle(const Entry& e) const;
    bool passes(const Entry& e, Handle<Collider> c, const QueryFilter& f) const;

    // contacts
    void collect_and_dispatch();
    bool collect_pairs();
    bool diff_pairs();
    void copy_contacts(std::span<Event> step_events);
    void dispatch_events(std::span<const Event> step_events);
    Event& next_event();
    void add_event();  // one more event kept, its point lists sized
    void dispatch_trigger(const Pair& p, bool enter);
    void dispatch_collision(const Pair& p, const btPersistentManifold& m);
    void deliver(ObjectHandle receiver_object, ObjectHandle body_object, FunctionRef<void(Component&)> call);

    // vehicles
    void attach_vehicles();
    void detach_vehicles_of(Handle<Component> chassis);

    Engine& engine;
    glm::vec3 gravity{0.0f, -9.81f, 0.0f};
    std::array<std::uint32_t, 32> layer_masks{};
    std::uint64_t steps = 0;
    std::uint64_t next_serial = 1;
    bool stepping = false;
    // Whether the world may differ from how the last step left it: something
    // joined, left, moved, woke or changed since, or a body was awake after the
    // last step. While it holds still, a step changes no contact and moves nothing.
    bool stirred = true;
    // Transform::last_version() as the last step left it: while it holds, no
    // object moved and the pose checks are skipped.
    std::uint64_t transforms_seen = 0;

    // Bullet, in construction order (they die in reverse).
    std::unique_ptr<btDefaultCollisionConfiguration> configuration;
    std::unique_ptr<RoomyDispatcher> dispatcher;
    std::unique_ptr<RoomyPairCache> pair_cache;  // the broadphase's, with room for a busy street
    std::unique_ptr<BatchBroadphase> broadphase;  // takes each sync's newcomers together
    std::unique_ptr<RoomySolver> solver;
    ShapeCache shapes;
    std::unique_ptr<btOverlapFilterCallback> filter;
    std::unique_ptr<RoomyWorld> world;

    std::vector<std::unique_ptr<Entry>> entries;  // slots; nullptr when free
    std::vector<Applied> applied;                 // by entry slot
    // What contact collection reads of each entry, packed tight (the step walks it for every manifold).
    struct Quick {
        std::uint64_t serial = 0;        // of the single collider; 0 for compound or free entries
        Handle<Collider> collider;
        bool trigger = false;
    };
    std::vector<Quick> quick;
    void refresh_quick(int index);
    std::vector<int> free_entries;
    // Entries taken out of the world, kept for the next body or collider to
    // join (a civilian back from the dead, a wreck's parts), so that allocates nothing.
    std::vector<std::unique_ptr<Entry>> spare_entries;
    // build_body()'s lists, kept for their storage.
    std::vector<Collider*> build_parts;
    std::vector<const SceneObject*> build_todo;
    std::vector<Handle<Component>> pending;       // enabled since the last sync, in order
    std::vector<int> stale;                       // entries to rebuild or drop at the next sync
    std::vector<Handle<Component>> sync_todo;     // sync_structure()'s lists, kept for their storage
    std::vector<int> sync_stale;
    std::vector<StepCallback> callbacks;
    int next_callback = 1;
    std::map<int, Vehicle> vehicles;
    int next_vehicle = 1;
    std::vector<Pair> touching;                   // last step's pairs, sorted
    // Last step's pairs in manifold order, before sorting: when a step finds
    // exactly these again nothing entered or left, and the sort is skipped.
    std::vector<Pair> found_last;
    std::vector<Pair> found;                      // this step's, reused from step to step
    // The step's events: the first event_count are this step's; the rest keep
    // their point lists' storage for later steps.
    std::vector<Event> events;
    std::size_t event_count = 0;
    std::vector<ContactPoint> delivered;          // the contacts handed to a receiver, reused
};

}  // namespace engine

namespace engine {

/// A hit as the world finds it, before it becomes a RaycastHit.
struct RawHit {
    const btCollisionObject* object = nullptr;
    int child = 0;
    float fraction = 1.0f;
    btVector3 point{0, 0, 0};
    btVector3 normal{0, 1, 0};
};

/// Ray from `from` to `to` through the filter: every hit, nearest first.
std::vector<RawHit> cast_ray_all(const Physics::Impl& w, const btVector3& from, const btVector3& to, const QueryFilter& f);
/// The nearest hit alone, with no allocation (wheels, sight lines: queries made every step).
std::optional<RawHit> cast_ray_nearest(const Physics::Impl& w, const btVector3& from, const btVector3& to, const QueryFilter& f);

}  // namespace engine
