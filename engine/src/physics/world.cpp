#include "physics/world.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <span>

#include <LinearMath/btAlignedAllocator.h>
#include <glm/gtc/matrix_transform.hpp>

#include "core/block_pool.h"
#include "engine/json_view.h"
#include "engine/log.h"

namespace engine {
namespace {

// Bullet makes and drops small things as bodies come near each other and part
// (collision algorithms, their pair caches): they come from the engine's
// small-block pools, so a moving street allocates nothing once warm. Bullet
// frees without a size, so each block carries its own in front.
constexpr std::size_t kBulletHeader = 16;  // keeps the pools' 16-byte alignment
void* bullet_alloc(std::size_t size) {
    auto* block = static_cast<unsigned char*>(detail::take_block(size + kBulletHeader));
    *reinterpret_cast<std::size_t*>(block) = size + kBulletHeader;
    return block + kBulletHeader;
}
void bullet_free(void* p) {
    if (!p) return;
    auto* block = static_cast<unsigned char*>(p) - kBulletHeader;
    detail::give_block(block, *reinterpret_cast<std::size_t*>(block));
}
// Installed before main, so no Bullet object of the process comes from another allocator.
[[maybe_unused]] const bool g_bullet_blocks = [] {
    btAlignedAllocSetCustom(&bullet_alloc, &bullet_free);
    return true;
}();

// Manifold points closer than this count as touching (metres). Bullet keeps
// points a little apart too; those are not contacts yet.
constexpr float kTouch = 0.005f;
// Shapes never get thinner than this, so an object scaled to zero stays valid.
constexpr float kMinSize = 0.001f;

glm::vec3 world_scale(const SceneObject& o) {
    const glm::mat4 m = o.world_matrix();
    return {glm::length(glm::vec3(m[0])), glm::length(glm::vec3(m[1])), glm::length(glm::vec3(m[2]))};
}

// Changes whenever the object's world pose may have: a root's own transform
// version (cheapest), otherwise the cached world version. Both come from one
// counter, so a root turned child (or back) never passes for unchanged.
std::uint64_t pose_version(const SceneObject& o) {
    return o.parent().is_set() ? o.world_version() : o.transform().version();
}

btTransform pose_of(glm::vec3 p, glm::quat q) { return btTransform(to_bt(glm::normalize(q)), to_bt(p)); }

// Bit for bit (so -0 differs from 0), ignoring the unused fourth lane.
bool same_vector(const btVector3& x, const btVector3& y) {
    auto bits = [](btScalar f) { return std::bit_cast<std::uint32_t>(f); };
    return bits(x.x()) == bits(y.x()) && bits(x.y()) == bits(y.y()) && bits(x.z()) == bits(y.z());
}

bool same_basis(const btMatrix3x3& a, const btMatrix3x3& b) {
    return same_vector(a[0], b[0]) && same_vector(a[1], b[1]) && same_vector(a[2], b[2]);
}

// Decides which pairs of collision objects Bullet tests at all: the layer
// matrix, at least one of them moving, never two parts of one body.
struct PairFilter final : btOverlapFilterCallback {
    explicit PairFilter(const Physics::Impl& w) : w_(w) {}
    bool needBroadphaseCollision(btBroadphaseProxy* p0, btBroadphaseProxy* p1) const override {
        const auto* a = w_.entry_of(static_cast<const btCollisionObject*>(p0->m_clientObject));
        const auto* b = w_.entry_of(static_cast<const btCollisionObject*>(p1->m_clientObject));
        if (!a || !b) return true;  // objects of our own queries
        if (a->group == b->group) return false;
        if (!(w_.layer_masks[a->layer & 31] & (1u << (b->layer & 31)))) return false;
        using K = Physics::Impl::Kind;
        const bool a_dyn = a->kind == K::dynamic, b_dyn = b->kind == K::dynamic;
        if (a_dyn || b_dyn) return true;
        // Without a dynamic body only a trigger meeting something that moves counts.
        const bool moving = a->kind == K::kinematic || b->kind == K::kinematic;
        return moving && (a->trigger || b->trigger);
    }
    const Physics::Impl& w_;
};

}  // namespace

// ---------------------------------------------------------------- shape cache

namespace {
// Sizes come from world matrices, and a turned object's scale wobbles in the
// last bits; sizes a few parts in a million apart share one shape (so a car
// rebuilt as it turns finds its shape, and the cache stops growing).
float snapped(float size) {
    constexpr std::uint32_t kDropped = 0x7f;  // the low 7 of 23 mantissa bits, rounded to nearest
    return std::bit_cast<float>((std::bit_cast<std::uint32_t>(size) + (kDropped + 1) / 2) & ~kDropped);
}
}  // namespace

btCollisionShape* ShapeCache::box(glm::vec3 h) {
    h = glm::max(h, glm::vec3(kMinSize));
    h = {snapped(h.x), snapped(h.y), snapped(h.z)};
    auto& s = shapes_[{0, h.x, h.y, h.z}];
    if (!s) s = std::make_unique<btBoxShape>(to_bt(h));
    return s.get();
}

btCollisionShape* ShapeCache::sphere(float r) {
    r = snapped(std::max(r, kMinSize));
    auto& s = shapes_[{1, r, 0.0f, 0.0f}];
    if (!s) s = std::make_unique<btSphereShape>(r);
    return s.get();
}

btCollisionShape* ShapeCache::capsule(float r, float cyl, int axis) {
    r = snapped(std::max(r, kMinSize));
    cyl = snapped(std::max(cyl, 0.0f));
    auto& s = shapes_[{2 + std::clamp(axis, 0, 2), r, cyl, 0.0f}];
    if (!s) {
        if (axis == 0) s = std::make_unique<btCapsuleShapeX>(r, cyl);
        else if (axis == 2) s = std::make_unique<btCapsuleShapeZ>(r, cyl);
        else s = std::make_unique<btCapsuleShape>(r, cyl);
    }
    return s.get();
}

// ---------------------------------------------------------------- the world

Physics::Impl::Impl(Engine& e) : engine(e) {
    layer_masks.fill(0xffffffffu);
    std::string error;
    const std::string file = e.assets().file("", "physics", ".json", error).string();
    JsonDocument doc;
    if (file.empty()) {
        log::error("physics", "{}: {}; default physics settings used", (e.assets().folder() / "physics.json").string(), error);
    } else if (e.assets().exists(file)) {
        if (!doc.load(e.assets(), file, error)) {
            log::error("physics", "{}: {}; default physics settings used", file, error);
        } else {
            const JsonView root = doc.root();
            if (auto g = root.member("gravity")) {
                ReadContext ctx;
                if (!FieldTraits<glm::vec3>::read(*g, gravity, ctx))
                    log::error("physics", "{}: field \"gravity\"{}", file, ctx.error);
            }
            if (auto ignore = root.member("ignore")) {
                const auto& names = e.build().layers;
                auto index = [&](JsonView v) {
                    auto s = v.as_string();
                    for (std::size_t i = 0; s && i < names.size() && i < 32; ++i)
                        if (names[i] == *s) return static_cast<int>(i);
                    return -1;
                };
                for (std::size_t i = 0; i < ignore->size(); ++i) {
                    JsonView pair = ignore->at(i);
                    const int a = pair.size() == 2 ? index(pair.at(0)) : -1;
                    const int b = pair.size() == 2 ? index(pair.at(1)) : -1;
                    if (a < 0 || b < 0) {
                        log::error("physics", "{}: field \"ignore\"[{}]: expected a pair of layer names from project.json, found {}",
                                   file, i, pair.brief());
                        continue;
                    }
                    layer_masks[a] &= ~(1u << b);
                    layer_masks[b] &= ~(1u << a);
                }
            }
        }
    }
    // Bullet's pools are made, and touched page by page, with the world: 4096
    // of each by default, some 4 MB. The busiest level holds a few dozen
    // manifolds at once; past a pool Bullet takes from the heap.
    btDefaultCollisionConstructionInfo pools;
    pools.m_defaultMaxPersistentManifoldPoolSize = 1024;
    pools.m_defaultMaxCollisionAlgorithmPoolSize = 1024;
    configuration = std::make_unique<btDefaultCollisionConfiguration>(pools);
    dispatcher = std::make_unique<RoomyDispatcher>(configuration.get());
    // Boxes whose bounds overlap, the whole city's: the busiest levels reach 512.
    constexpr int kOverlaps = 4096;
    pair_cache = std::make_unique<RoomyPairCache>(kOverlaps);
    broadphase = std::make_unique<BatchBroadphase>(pair_cache.get());
    solver = std::make_unique<RoomySolver>();
    filter = std::make_unique<PairFilter>(*this);
    world = std::make_unique<RoomyWorld>(dispatcher.get(), broadphase.get(), solver.get(), configuration.get());
    world->getPairCache()->setOverlapFilterCallback(filter.get());
    world->setGravity(to_bt(gravity));
    // Room for a busy street from the start, so the lists a step fills do not
    // grow in the middle of a fight.
    constexpr std::size_t kPairs = 1024, kChanges = 256;
    for (auto* v : {&touching, &found_last, &found}) v->reserve(kPairs);
    for (auto* v : {&pending, &sync_todo}) v->reserve(kChanges);
    for (auto* v : {&stale, &sync_stale}) v->reserve(kChanges);
    // As many enters and exits in one step as a burst of crates makes (their
    // pieces striking the ground and each other), each with its points' room.
    events.reserve(kPairs);
    while (events.size() < kChanges) add_event();
    // As many manifolds as pairs in Bullet's lists of them.
    dispatcher->make_room(static_cast<int>(kPairs), *world, *world->getSimulationIslandManager());
    world->make_room_for_manifolds(static_cast<int>(kPairs));
}

void RoomyDispatcher::make_room(int manifolds, btCollisionWorld& world, btSimulationIslandManager& islands) {
    m_manifoldsPtr.reserve(manifolds);
    // The island builder's list is its own: it grows as the builder lists a
    // step's manifolds. One pass over as many stand-ins (one touching pair of
    // objects outside the world) gives it the room; with the world empty the
    // pass touches nothing else, and the next step's pass starts the list anew.
    if (world.getNumCollisionObjects() > 0) return;
    btCollisionObject a, b;
    a.setCollisionFlags(0);
    b.setCollisionFlags(0);
    btPersistentManifold stand_in(&a, &b, 0, gContactBreakingThreshold, gContactBreakingThreshold);
    stand_in.addManifoldPoint(btManifoldPoint());
    for (int i = m_manifoldsPtr.size(); i < manifolds; ++i) m_manifoldsPtr.push_back(&stand_in);
    islands.buildIslands(this, &world);
    m_manifoldsPtr.resize(0);
}

void RoomyWorld::make_room(int objects, int moving) {
    if (m_collisionObjects.capacity() < objects) m_collisionObjects.reserve(objects);
    if (m_nonStaticRigidBodies.capacity() < moving) m_nonStaticRigidBodies.reserve(moving);
    // The islands' union of the moving objects is sized to them each step.
    btUnionFind& unions = m_islandManager->getUnionFind();
    if (const int now = unions.getNumElements(); now < moving) {
        unions.allocate(moving);
        unions.allocate(now);
    }
    // A batch may gather every moving body (lone ones bring no manifold).
    if (batches_.bodies.capacity() < static_cast<std::size_t>(moving)) batches_.bodies.reserve(static_cast<std::size_t>(moving));
}

void RoomyWorld::make_room_for_manifolds(int manifolds) {
    // A batch never holds more than the step's manifolds.
    if (batches_.manifolds.capacity() < static_cast<std::size_t>(manifolds)) batches_.manifolds.reserve(static_cast<std::size_t>(manifolds));
}

void RoomyWorld::solveConstraints(btContactSolverInfo& info) {
    if (m_constraints.size() > 0) {
        btDiscreteDynamicsWorld::solveConstraints(info);
        return;
    }
    batches_.solver = m_constraintSolver;
    batches_.info = &info;
    batches_.drawer = getDebugDrawer();
    batches_.dispatcher = getDispatcher();
    batches_.bodies.clear();
    batches_.manifolds.clear();
    m_constraintSolver->prepareSolve(getNumCollisionObjects(), getDispatcher()->getNumManifolds());
    m_islandManager->buildAndProcessIslands(getDispatcher(), this, &batches_);
    batches_.solve();
    m_constraintSolver->allSolved(info, getDebugDrawer());
}

void RoomyWorld::Batches::processIsland(btCollisionObject** b, int nb, btPersistentManifold** m, int nm, int island) {
    if (island < 0 || info->m_minimumSolverBatchSize <= 1) {
        // All in one (islands not split), or each island alone.
        solver->solveGroup(b, nb, m, nm, nullptr, 0, *info, drawer, dispatcher);
        return;
    }
    bodies.insert(bodies.end(), b, b + nb);
    manifolds.insert(manifolds.end(), m, m + nm);
    if (static_cast<int>(manifolds.size()) > info->m_minimumSolverBatchSize) solve();
}

void RoomyWorld::Batches::solve() {
    solver->solveGroup(bodies.empty() ? nullptr : bodies.data(), static_cast<int>(bodies.size()),
                       manifolds.empty() ? nullptr : manifolds.data(), static_cast<int>(manifolds.size()), nullptr, 0, *info, drawer,
                       dispatcher);
    bodies.clear();
    manifolds.clear();
}

void RoomySolver::make_room(int bodies) {
    auto at_least = [](auto& a, int n) {
        if (a.capacity() < n) a.reserve(n);
    };
    const int contacts = bodies * kContacts;
    at_least(m_tmpSolverBodyPool, bodies + 1);  // and the one fixed body
    at_least(m_tmpSolverContactConstraintPool, contacts);
    at_least(m_orderTmpConstraintPool, contacts);
    // One or two friction directions for each contact.
    at_least(m_tmpSolverContactFrictionConstraintPool, 2 * contacts);
    at_least(m_orderFrictionConstraintPool, 2 * contacts);
}

Physics::Impl::~Impl() {
    for (auto& [id, v] : vehicles)
        if (v.v) world->removeAction(v.v.get());
    vehicles.clear();
    for (auto& e : entries)
        if (e) remove_from_world(*e);
    entries.clear();
}

void Physics::Impl::fixed_step(Engine&, float dt) { step(dt); }

Physics::Impl::Entry* Physics::Impl::entry_of(const btCollisionObject* o) const {
    const int i = o ? o->getUserIndex3() : -1;
    if (i < 0 || i >= static_cast<int>(entries.size())) return nullptr;
    return entries[i].get();
}

Handle<Collider> Physics::Impl::collider_at(const Entry& e, int child) const {
    if (child < 0 || child >= static_cast<int>(e.colliders.size())) child = 0;
    return e.colliders.empty() ? Handle<Collider>{} : e.colliders[child];
}

Handle<RigidBody> Physics::Impl::body_handle(const Entry& e) const {
    if (e.rigid) return e.owner.as<RigidBody>();
    // A standalone trigger on a body's object belongs to that body.
    if (auto* o = engine.get(e.group))
        if (auto* rb = o->get_component<RigidBody>(); rb && rb->in_world()) return rb->handle().as<RigidBody>();
    return {};
}

RigidBody* Physics::Impl::body_for(const Collider& c) const {
    for (const SceneObject* o = &c.object(); o; o = engine.get(o->parent()))
        for (const auto& comp : o->components())
            if (auto* rb = dynamic_cast<RigidBody*>(comp.get()); rb && rb->is_active_and_enabled()) return rb;
    return nullptr;
}

void Physics::Impl::Entry::recycle() {
    // The body dies before the shapes it points at.
    body.reset();
    compound.reset();
    own_shapes.clear();
    meshes.clear();
    mesh_vertices.clear();
    mesh_indices.clear();
    colliders.clear();
    serials.clear();
    collider_objects.clear();
    auto kept_colliders = std::move(colliders);
    auto kept_serials = std::move(serials);
    auto kept_objects = std::move(collider_objects);
    auto kept_shapes = std::move(own_shapes);
    *this = Entry();
    colliders = std::move(kept_colliders);
    serials = std::move(kept_serials);
    collider_objects = std::move(kept_objects);
    own_shapes = std::move(kept_shapes);
}

int Physics::Impl::new_entry(std::size_t colliders) {
    int i;
    if (!free_entries.empty()) {
        i = free_entries.back();
        free_entries.pop_back();
    } else {
        i = static_cast<int>(entries.size());
        entries.emplace_back();
        // The lists of slots let go can never outgrow the slots: they grow with
        // them (while the scene loads), not when bodies leave during play.
        if (free_entries.capacity() < entries.capacity()) {
            free_entries.reserve(entries.capacity());
            spare_entries.reserve(entries.capacity());
        }
    }
    if (!spare_entries.empty()) {
        // One whose lists already hold this many colliders, if any has grown so far.
        auto roomy = std::find_if(spare_entries.rbegin(), spare_entries.rend(),
                                  [colliders](const auto& e) { return e->colliders.capacity() >= colliders; });
        if (roomy != spare_entries.rend()) std::swap(*roomy, spare_entries.back());
        entries[i] = std::move(spare_entries.back());
        spare_entries.pop_back();
    } else {
        entries[i] = std::make_unique<Entry>();
    }
    entries[i]->index = i;
    if (applied.size() < entries.size()) applied.resize(entries.size());
    applied[i] = {};
    return i;
}

void Physics::Impl::refresh_quick(int index) {
    if (static_cast<int>(quick.size()) < static_cast<int>(entries.size())) quick.resize(entries.size());
    Quick q;
    if (const Entry* e = entries[index].get(); e && !e->compound && !e->serials.empty()) {
        q.serial = e->serials[0];
        q.collider = e->colliders[0];
        q.trigger = e->trigger;
    }
    quick[index] = q;
}

void Physics::Impl::add_to_world(Entry& e) {
    if (e.rigid) {
        world->addRigidBody(e.rigid, btBroadphaseProxy::DefaultFilter, btBroadphaseProxy::AllFilter);
        if (!applied[e.index].gravity) e.rigid->setGravity(btVector3(0, 0, 0));
    } else {
        world->addCollisionObject(e.body.get(), btBroadphaseProxy::DefaultFilter, btBroadphaseProxy::AllFilter);
    }
}

void Physics::Impl::remove_from_world(Entry& e) {
    if (!e.body) return;
    if (e.rigid) world->removeRigidBody(e.rigid);
    else world->removeCollisionObject(e.body.get());
}

// Takes an entry out of the world. Live components it held go to `orphans`
// (they join again at this sync, standalone or in a rebuilt body).
void Physics::Impl::remove_entry(int index, std::vector<Handle<Component>>* orphans) {
    std::unique_ptr<Entry> e = std::move(entries[index]);
    if (!e) return;
    if (e->rigid) {
        detach_vehicles_of(e->owner);
        if (auto* rb = static_cast<RigidBody*>(engine.get(e->owner))) {
            // A body disabled since kept its velocity then, and may have been given another.
            if (e->kind == Kind::dynamic && rb->slot_.entry == index) {
                rb->velocity_ = to_glm(e->rigid->getLinearVelocity());
                rb->angular_velocity_ = to_glm(e->rigid->getAngularVelocity());
            }
            if (rb->slot_.entry == index) rb->slot_ = {};
            if (orphans && rb->is_active_and_enabled()) orphans->push_back(rb->handle());
        }
    } else if (auto* c = engine.get(e->owner); c && orphans && c->is_active_and_enabled()) {
        orphans->push_back(c->handle());
    }
    for (auto h : e->colliders)
        if (auto* c = engine.get(h)) {
            if (c->slot_.entry == index) c->slot_ = {};
            if (orphans && e->rigid && c->is_active_and_enabled()) orphans->push_back(c->handle());
        }
    remove_from_world(*e);
    applied[index] = {};
    free_entries.push_back(index);
    refresh_quick(index);
    e->recycle();
    spare_entries.push_back(std::move(e));
}

btCollisionShape* Physics::Impl::make_shape(Entry& e, const Collider& c, glm::vec3 scale, bool sole) {
    using K = Collider::Shape::Kind;
    const Collider::Shape s = c.shape();
    scale = glm::abs(scale);
    auto hull = [&](const std::vector<glm::vec3>* v) -> btCollisionShape* {
        if (!v || v->empty()) {
            log::error("physics", "\"{}\": {} has no vertices; a unit box stands in", c.object().path(), c.type_name());
            return shapes.box(glm::vec3(0.5f) * scale);
        }
        auto h = std::make_unique<btConvexHullShape>();
        for (const auto& p : *v) h->addPoint(to_bt(p * scale), false);
        h->recalcLocalAabb();
        e.own_shapes.push_back(std::move(h));
        return e.own_shapes.back().get();
    };
    switch (s.kind) {
    case K::box: return shapes.box(s.half_extents * scale);
    case K::sphere: return shapes.sphere(s.radius * std::max({scale.x, scale.y, scale.z}));
    case K::capsule: {
        const int a = std::clamp(s.axis, 0, 2);
        const float across = std::max(scale[(a + 1) % 3], scale[(a + 2) % 3]);
        const float r = s.radius * across;
        return shapes.capsule(r, s.height * scale[a] - 2.0f * r, a);
    }
    case K::convex: return hull(s.vertices);
    case K::triangles: {
        // Triangles serve only as the whole shape of a static or kinematic entry.
        if (!sole || e.kind == Kind::dynamic || !s.vertices || !s.indices) return hull(s.vertices);
        const auto& v = *s.vertices;
        const auto& idx = *s.indices;
        const bool valid = idx.size() >= 3 && idx.size() % 3 == 0 &&
                           std::all_of(idx.begin(), idx.end(), [&](int i) { return i >= 0 && i < static_cast<int>(v.size()); });
        if (!valid) {
            log::error("physics", "\"{}\": MeshCollider triangles must be whole and index its {} vertices; its hull is used",
                       c.object().path(), v.size());
            return hull(s.vertices);
        }
        std::vector<btVector3> verts;
        verts.reserve(v.size());
        for (const auto& p : v) verts.push_back(to_bt(p * scale + c.center * scale));
        e.mesh_vertices.push_back(std::move(verts));
        e.mesh_indices.push_back(idx);
        auto& mv = e.mesh_vertices.back();
        auto& mi = e.mesh_indices.back();
        e.meshes.push_back(std::make_unique<btTriangleIndexVertexArray>(
            static_cast<int>(mi.size() / 3), mi.data(), static_cast<int>(3 * sizeof(int)), static_cast<int>(mv.size()),
            reinterpret_cast<btScalar*>(mv.data()), static_cast<int>(sizeof(btVector3))));
        e.own_shapes.push_back(std::make_unique<btBvhTriangleMeshShape>(e.meshes.back().get(), true));
        return e.own_shapes.back().get();
    }
    }
    return shapes.box(glm::vec3(0.5f));
}

void Physics::Impl::build_body(RigidBody& rb) {
    SceneObject& o = rb.object();
    // The body's colliders: its object's and its descendants' without a body of their own.
    std::vector<Collider*>& parts = build_parts;
    std::vector<const SceneObject*>& todo = build_todo;
    parts.clear();
    todo.assign(1, &o);
    while (!todo.empty()) {
        const SceneObject* x = todo.back();
        todo.pop_back();
        for (const auto& comp : x->components())
            if (auto* c = dynamic_cast<Collider*>(comp.get()); c && c->is_active_and_enabled() && !c->is_trigger) parts.push_back(c);
        for (auto it = x->children().rbegin(); it != x->children().rend(); ++it) {
            const SceneObject* ch = engine.get(*it);
            if (!ch || !ch->active_in_hierarchy()) continue;
            auto* other = ch->get_component<RigidBody>();
            if (other && other->is_active_and_enabled()) continue;
            todo.push_back(ch);
        }
    }
    for (Collider* c : parts)
        if (c->slot_.entry >= 0) remove_entry(c->slot_.entry, nullptr);

    const int index = new_entry(parts.size());
    Entry& e = *entries[index];
    e.owner = rb.handle();
    e.object = o.handle();
    e.group = o.handle();
    e.layer = o.layer();
    e.kind = rb.is_kinematic ? Kind::kinematic : Kind::dynamic;
    e.pos = o.world_position();
    e.rot = o.world_rotation();
    const btTransform tf = pose_of(e.pos, e.rot);

    btCollisionShape* shape = nullptr;
    const bool single = parts.size() == 1 && &parts[0]->object() == &o && parts[0]->center == glm::vec3(0.0f);
    if (single) {
        shape = make_shape(e, *parts[0], world_scale(o), true);
    } else if (!parts.empty()) {
        e.compound = std::make_unique<btCompoundShape>(true, static_cast<int>(parts.size()));
        const glm::mat4 body_inv = glm::inverse(glm::translate(glm::mat4(1.0f), e.pos) * glm::mat4_cast(glm::normalize(e.rot)));
        for (Collider* c : parts) {
            const glm::mat4 m = c->object().world_matrix();
            const glm::mat4 rel = body_inv * m;
            const glm::vec3 origin = glm::vec3(rel * glm::vec4(c->center, 1.0f));
            const glm::mat3 basis(glm::normalize(glm::vec3(rel[0])), glm::normalize(glm::vec3(rel[1])), glm::normalize(glm::vec3(rel[2])));
            e.compound->addChildShape(pose_of(origin, glm::quat_cast(basis)), make_shape(e, *c, world_scale(c->object()), false));
        }
        shape = e.compound.get();
    } else {
        e.own_shapes.push_back(std::make_unique<btEmptyShape>());
        shape = e.own_shapes.back().get();
    }

    float mass = rb.mass;
    if (!(mass > 0.0f)) {
        log::error("physics", "\"{}\": RigidBody mass must be above 0, found {}; 1 is used", o.path(), mass);
        mass = 1.0f;
    }
    btVector3 inertia(0, 0, 0);
    const bool dynamic = e.kind == Kind::dynamic;
    if (dynamic) shape->calculateLocalInertia(mass, inertia);
    btRigidBody::btRigidBodyConstructionInfo info(dynamic ? mass : 0.0f, nullptr, shape, inertia);
    info.m_startWorldTransform = tf;
    info.m_linearDamping = std::clamp(rb.drag, 0.0f, 1.0f);
    info.m_angularDamping = std::clamp(rb.angular_drag, 0.0f, 1.0f);
    auto body = std::make_unique<btRigidBody>(info);
    e.rigid = body.get();
    e.body = std::move(body);
    e.body->setUserIndex(static_cast<int>(rb.handle().slot));
    e.body->setUserIndex2(static_cast<int>(rb.handle().gen));
    e.body->setUserIndex3(index);
    if (dynamic) {
        e.velocity_next = rb.velocity_;
        e.rigid->setLinearVelocity(to_bt(rb.velocity_));
        e.rigid->setAngularVelocity(to_bt(rb.angular_velocity_));
    } else {
        e.rigid->setCollisionFlags(e.rigid->getCollisionFlags() | btCollisionObject::CF_KINEMATIC_OBJECT);
        e.rigid->setActivationState(DISABLE_DEACTIVATION);
    }
    if (rb.freeze_rotation) e.rigid->setAngularFactor(0.0f);
    if (!rb.use_gravity) e.rigid->setFlags(e.rigid->getFlags() | BT_DISABLE_WORLD_GRAVITY);
    applied[index] = {rb.handle(), rb.mass, rb.drag, rb.angular_drag, rb.is_kinematic, rb.use_gravity, rb.freeze_rotation};

    for (Collider* c : parts) {
        c->slot_ = {index, next_serial++};
        e.colliders.push_back(c->handle().as<Collider>());
        e.serials.push_back(c->slot_.serial);
        e.collider_objects.push_back(c->object_handle());
    }
    rb.slot_ = {index, 0};
    add_to_world(e);
    refresh_quick(index);
}

void Physics::Impl::build_standalone(Collider& c, ObjectHandle group, bool follows_body) {
    const int index = new_entry(1);
    Entry& e = *entries[index];
    SceneObject& o = c.object();
    e.owner = c.handle();
    e.object = o.handle();
    e.group = group;
    e.layer = o.layer();
    e.trigger = c.is_trigger;
    e.kind = (follows_body || c.moves_by_itself()) ? Kind::kinematic : Kind::fixed;
    e.pos = o.world_position();
    e.rot = o.world_rotation();
    const glm::vec3 scale = world_scale(o);
    btCollisionShape* shape = nullptr;
    if (c.center == glm::vec3(0.0f) || c.shape().kind == Collider::Shape::Kind::triangles) {
        shape = make_shape(e, c, scale, true);
    } else {
        e.compound = std::make_unique<btCompoundShape>(true, 1);
        e.compound->addChildShape(pose_of(c.center * scale, glm::quat(1, 0, 0, 0)), make_shape(e, c, scale, false));
        shape = e.compound.get();
    }
    e.body = std::make_unique<btCollisionObject>();
    e.body->setCollisionShape(shape);
    e.body->setWorldTransform(pose_of(e.pos, e.rot));
    int flags = e.body->getCollisionFlags();
    if (e.trigger) flags |= btCollisionObject::CF_NO_CONTACT_RESPONSE;
    if (e.kind == Kind::kinematic) {
        flags |= btCollisionObject::CF_KINEMATIC_OBJECT;
        e.body->setActivationState(DISABLE_DEACTIVATION);
    } else {
        flags |= btCollisionObject::CF_STATIC_OBJECT;
    }
    e.body->setCollisionFlags(flags);
    e.body->setUserIndex(static_cast<int>(c.handle().slot));
    e.body->setUserIndex2(static_cast<int>(c.handle().gen));
    e.body->setUserIndex3(index);
    c.slot_ = {index, next_serial++};
    e.colliders.push_back(c.handle().as<Collider>());
    e.serials.push_back(c.slot_.serial);
    e.collider_objects.push_back(o.handle());
    add_to_world(e);
    refresh_quick(index);
}

// Bodies and colliders that were enabled, disabled or changed join or leave
// the world here, never while Bullet is stepping.
void Physics::Impl::sync_structure() {
    if (stepping || (pending.empty() && stale.empty())) return;
    stirred = true;
    // The lists borrow kept storage (a nested sync finds it taken and makes its own).
    std::vector<Handle<Component>> todo;
    todo.swap(sync_todo);
    todo.clear();
    std::vector<int> old;
    old.swap(sync_stale);
    old.clear();
    old.swap(stale);
    // Whatever joins now enters the broadphase together, when the lists are done.
    const bool batch = broadphase->begin_batch();
    for (int i : old)
        if (i >= 0 && i < static_cast<int>(entries.size()) && entries[i]) remove_entry(i, &todo);
    todo.insert(todo.end(), pending.begin(), pending.end());
    pending.clear();
    for (auto h : todo) {
        Component* c = engine.get(h);
        if (!c || !c->is_active_and_enabled()) continue;
        if (auto* rb = dynamic_cast<RigidBody*>(c)) {
            if (rb->slot_.entry < 0) build_body(*rb);
            continue;
        }
        auto* col = dynamic_cast<Collider*>(c);
        if (!col || col->slot_.entry >= 0) continue;
        RigidBody* body = body_for(*col);
        if (body && !col->is_trigger) {
            // Joins its body: rebuild it now, or it gathers the collider when it is built later in this list.
            if (body->slot_.entry >= 0) {
                remove_entry(body->slot_.entry, nullptr);
                build_body(*body);
            }
            continue;
        }
        build_standalone(*col, body ? body->object_handle() : col->object_handle(), body != nullptr);
    }
    sync_todo.swap(todo);
    sync_stale.swap(old);
    if (batch) broadphase->end_batch();
    attach_vehicles();
}

// A dynamic body's mass and the inertia its shape has with it (a body set to
// no mass weighs 1: without mass it would join the world as a static one).
void Physics::Impl::set_dynamic_mass(Entry& e, float wanted) {
    const float mass = wanted > 0.0f ? wanted : 1.0f;
    btVector3 inertia(0, 0, 0);
    e.rigid->getCollisionShape()->calculateLocalInertia(mass, inertia);
    e.rigid->setMassProps(mass, inertia);
    e.rigid->updateInertiaTensor();
}

void Physics::Impl::apply_body_settings(Entry& e, const RigidBody& rb) {
    stirred = true;
    Applied& a = applied[e.index];
    if (rb.is_kinematic != a.kinematic) {
        // Kinematic and dynamic bodies meet different partners: leave and rejoin the broadphase.
        detach_vehicles_of(e.owner);
        remove_from_world(e);
        if (rb.is_kinematic) {
            // Forces added while it was dynamic die with its dynamics.
            e.rigid->clearForces();
            e.rigid->setLinearVelocity(btVector3(0, 0, 0));
            e.rigid->setAngularVelocity(btVector3(0, 0, 0));
            e.rigid->setMassProps(0.0f, btVector3(0, 0, 0));
            e.rigid->setCollisionFlags(e.rigid->getCollisionFlags() | btCollisionObject::CF_KINEMATIC_OBJECT);
            e.rigid->setActivationState(DISABLE_DEACTIVATION);
            e.velocity_next = glm::vec3(0.0f);
            e.kind = Kind::kinematic;
        } else {
            e.rigid->setCollisionFlags(e.rigid->getCollisionFlags() & ~btCollisionObject::CF_KINEMATIC_OBJECT);
            // Mass first: a body without mass would join the world as a static one.
            set_dynamic_mass(e, rb.mass);
            a.mass = rb.mass;
            e.rigid->forceActivationState(ACTIVE_TAG);
            e.rigid->setDeactivationTime(0.0f);
            e.kind = Kind::dynamic;
        }
        a.kinematic = rb.is_kinematic;
        add_to_world(e);
        attach_vehicles();
    }
    if (e.kind == Kind::dynamic && rb.mass != a.mass) {
        set_dynamic_mass(e, rb.mass);
        a.mass = rb.mass;
    }
    if (rb.use_gravity != a.gravity) {
        if (rb.use_gravity) {
            e.rigid->setFlags(e.rigid->getFlags() & ~BT_DISABLE_WORLD_GRAVITY);
            e.rigid->setGravity(to_bt(gravity));
        } else {
            e.rigid->setFlags(e.rigid->getFlags() | BT_DISABLE_WORLD_GRAVITY);
            e.rigid->setGravity(btVector3(0, 0, 0));
        }
        e.rigid->activate(true);
        a.gravity = rb.use_gravity;
    }
    if (rb.drag != a.drag || rb.angular_drag != a.angular_drag) {
        e.rigid->setDamping(std::clamp(rb.drag, 0.0f, 1.0f), std::clamp(rb.angular_drag, 0.0f, 1.0f));
        a.drag = rb.drag;
        a.angular_drag = rb.angular_drag;
    }
    if (rb.freeze_rotation != a.freeze) {
        e.rigid->setAngularFactor(rb.freeze_rotation ? 0.0f : 1.0f);
        a.freeze = rb.freeze_rotation;
    }
}

// Objects moved by game code (or by a path) carry their collision objects along.
void Physics::Impl::sync_poses() {
    // No transform set anywhere since the last step: only body fields may have changed.
    const bool moved = Transform::last_version() != transforms_seen;
    // Body fields first, from the packed list: a still step reads no entry.
    for (std::size_t i = 0; i < applied.size(); ++i) {
        if (!applied[i].body.is_set()) continue;
        const auto* rb = static_cast<const RigidBody*>(engine.get(applied[i].body));
        if (rb && settings_changed(applied[i], *rb)) apply_body_settings(*entries[i], *rb);
    }
    if (!moved) return;
    for (auto& ep : entries)
        if (ep)
            if (const SceneObject* o = engine.get(ep->object)) sync_pose(*ep, *o);
}

void Physics::Impl::sync_pose(Entry& e, const SceneObject& o) {
    // Untouched since the last sync: nothing to compare.
    const std::uint64_t version = pose_version(o);
    if (version == e.pose_version) return;
    e.pose_version = version;
    // Roots (most bodies) read their transform directly.
    const bool root = !o.parent().is_set();
    const glm::vec3 p = root ? o.transform().position() : o.world_position();
    const glm::quat q = root ? o.transform().rotation() : o.world_rotation();
    if (p == e.pos && q == e.rot) return;
    stirred = true;
    const btTransform t = pose_of(p, q);
    e.body->setWorldTransform(t);
    e.read_back_valid = false;
    if (e.kind == Kind::dynamic) {
        e.rigid->setInterpolationWorldTransform(t);
        e.rigid->activate(true);
    }
    e.pos = p;
    e.rot = q;
}

btRigidBody* Physics::Impl::current_body(const RigidBody& rb, bool join) {
    // Bullet's own data is off limits while it steps; nothing of ours runs then anyway.
    if (stepping || !rb.is_active_and_enabled()) return body_at(rb.slot_.entry);
    if (join && rb.slot_.entry < 0) sync_structure();
    if (rb.slot_.entry < 0 || rb.slot_.entry >= static_cast<int>(entries.size()) || !entries[rb.slot_.entry]) return nullptr;
    Entry& e = *entries[rb.slot_.entry];
    if (settings_changed(applied[e.index], rb)) apply_body_settings(e, rb);
    if (const SceneObject* o = engine.get(e.object)) sync_pose(e, *o);
    return e.rigid;
}

void Physics::Impl::note_velocity(const RigidBody& rb) {
    stirred = true;
    if (btRigidBody* b = body_at(rb.slot_.entry)) entries[rb.slot_.entry]->velocity_next = to_glm(b->getLinearVelocity());
}

void Physics::Impl::write_back() {
    bool awake = false;
    for (auto& ep : entries) {
        if (!ep || !ep->rigid) continue;
        Entry& e = *ep;
        // What this step started with, for its impacts; what the next one starts with.
        e.velocity_before = e.velocity_next;
        if (e.kind != Kind::dynamic) {
            // Kinematic bodies move with their transforms, and Bullet takes their velocity from
            // that; one still moving keeps the world stirred until it is seen standing.
            e.velocity_next = to_glm(e.rigid->getLinearVelocity());
            awake = awake || e.velocity_next != glm::vec3(0.0f) || e.rigid->getAngularVelocity() != btVector3(0, 0, 0);
            continue;
        }
        if (!e.rigid->isActive()) {
            // Asleep: its velocity stays what it was when it fell asleep.
            if (e.awake) e.velocity_next = to_glm(e.rigid->getLinearVelocity());
            e.awake = false;
            continue;
        }
        e.awake = awake = true;
        e.velocity_next = to_glm(e.rigid->getLinearVelocity());
        SceneObject* o = engine.get(e.object);
        if (!o) continue;
        const btTransform& t = e.rigid->getWorldTransform();
        if (!o->parent().is_set()) {
            // Bullet left it where it was: the object holds that pose already.
            const bool turned = !e.read_back_valid || !same_basis(t.getBasis(), e.read_back.getBasis());
            if (!turned && same_vector(t.getOrigin(), e.read_back.getOrigin())) continue;
            e.read_back = t;
            e.read_back_valid = true;
            o->transform().set_position(e.pos = to_glm(t.getOrigin()));
            // An unturned body keeps the rotation read from this basis last time.
            if (turned) o->transform().set_rotation(e.rot = to_glm(t.getRotation()));
            e.pose_version = pose_version(*o);
            continue;
        }
        e.read_back_valid = false;
        o->set_world_position(to_glm(t.getOrigin()));
        o->set_world_rotation(to_glm(t.getRotation()));
        // Read back what the object holds, so the next step does not take it for a move.
        e.pos = o->world_position();
        e.rot = o->world_rotation();
        e.pose_version = pose_version(*o);
    }
    stirred = awake;
}

void Physics::Impl::make_solver_room() {
    if (solver_room == 0) return;
    solver->make_room(solver_room);
    solver_room = 0;
}

void Physics::Impl::step(float dt) {
    if (!(dt > 0.0f)) return;
    make_solver_room();
    // 1. step callbacks, over the list as it stood when the step began
    const std::size_t n = callbacks.size();
    for (std::size_t i = 0; i < n; ++i) {
        if (callbacks[i].id == 0) continue;
        Component* c = engine.get(callbacks[i].owner);
        if (!c) {
            callbacks[i].id = 0;
            continue;
        }
        if (!c->is_active_and_enabled()) continue;
        auto f = callbacks[i].f;  // the list may grow during the call
        engine.guarded(*c, "step callback", [&] { f(dt); });
    }
    callbacks.erase(std::remove_if(callbacks.begin(), callbacks.end(), [](const StepCallback& c) { return c.id == 0; }),
                    callbacks.end());
    // 2. membership and poses, 3. the step, 4. poses back
    sync_structure();
    sync_poses();
    // Vehicles drive at every step, so a world with one is never still.
    const bool still = !stirred && vehicles.empty();
    stepping = true;
    world->stepSimulation(dt, 0);
    stepping = false;
    ++steps;
    // Nothing awake, nothing moved: Bullet finds the same contacts and writes no pose.
    if (!still) write_back();
    // Poses are in step with the objects here; the contact callbacks below may move things again.
    transforms_seen = Transform::last_version();
    // 5. contacts
    if (!still) collect_and_dispatch();
}

// ---------------------------------------------------------------- contacts

namespace {

bool same_pair(const Physics::Impl::Pair& x, const Physics::Impl::Pair& y) {
    return x.a == y.a && x.b == y.b && x.manifold == y.manifold && x.ca == y.ca && x.cb == y.cb && x.trigger == y.trigger;
}

// Takes a step's pairs in manifold order into `current`. While they come out as
// last step's, in the same order, they are only counted; the first difference
// copies the matching run and stores from there, so a settled scene copies nothing.
class PairCollector {
public:
    PairCollector(std::vector<Physics::Impl::Pair>& current, const std::vector<Physics::Impl::Pair>& last)
        : current_(current), last_(last) {}

    void add(const Physics::Impl::Pair& p) {
        if (!diverged_ && same_ < last_.size() && same_pair(p, last_[same_])) {
            ++same_;
            return;
        }
        if (!diverged_) diverge();
        current_.push_back(p);
    }

    // Whether the step's pairs differ from last step's (then `current` holds them all).
    bool finish() {
        if (diverged_) return true;
        if (same_ == last_.size()) return false;
        diverge();
        return true;
    }

private:
    void diverge() {
        diverged_ = true;
        current_.assign(last_.begin(), last_.begin() + static_cast<std::ptrdiff_t>(same_));
    }

    std::vector<Physics::Impl::Pair>& current_;
    const std::vector<Physics::Impl::Pair>& last_;
    std::size_t same_ = 0;
    bool diverged_ = false;
};

// A pair is kept lower serial first, whichever body Bullet named first.
void order_sides(Physics::Impl::Pair& p) {
    if (p.a > p.b) {
        std::swap(p.a, p.b);
        std::swap(p.ca, p.cb);
    }
}

}  // namespace

// Contacts in four phases: collect the touching pairs, compare them with last
// step's into enter and exit events, copy the contact points the events need
// out of Bullet, then tell the components. Each later phase runs only when
// the one before found something.
void Physics::Impl::collect_and_dispatch() {
    if (!collect_pairs()) return;
    if (!diff_pairs()) return;
    const std::span<Event> step_events(events.data(), event_count);
    copy_contacts(step_events);
    dispatch_events(step_events);
}

// Phase 1: the pairs touching after this step, sorted by (a, b, manifold), in
// `found`; false when they are the same pairs from the same manifolds as last
// step's (nothing entered or left: a settled scene, most steps).
bool Physics::Impl::collect_pairs() {
    std::vector<Pair>& current = found;
    current.clear();
    const int manifolds = dispatcher->getNumManifolds();
    current.reserve(static_cast<std::size_t>(manifolds));
    PairCollector pairs(current, found_last);
    for (int i = 0; i < manifolds; ++i) {
        const btPersistentManifold* m = dispatcher->getManifoldByIndexInternal(i);
        const int points = m->getNumContacts();
        if (points == 0) continue;
        const int ia0 = m->getBody0()->getUserIndex3(), ib0 = m->getBody1()->getUserIndex3();
        if (ia0 < 0 || ib0 < 0 || ia0 >= static_cast<int>(quick.size()) || ib0 >= static_cast<int>(quick.size())) continue;
        const Quick& qa = quick[ia0];
        const Quick& qb = quick[ib0];
        if (qa.serial && qb.serial) {
            // The common case: two single colliders, one pair.
            bool touching_now = false;
            for (int j = 0; j < points && !touching_now; ++j) touching_now = m->getContactPoint(j).getDistance() <= kTouch;
            if (!touching_now) continue;
            Pair p;
            p.a = qa.serial;
            p.b = qb.serial;
            p.ca = qa.collider;
            p.cb = qb.collider;
            order_sides(p);
            p.trigger = qa.trigger || qb.trigger;
            p.manifold = i;
            pairs.add(p);
            continue;
        }
        const Entry* ea = entry_of(m->getBody0());
        const Entry* eb = entry_of(m->getBody1());
        if (!ea || !eb) continue;
        for (int j = 0; j < points; ++j) {
            const btManifoldPoint& pt = m->getContactPoint(j);
            if (pt.getDistance() > kTouch) continue;
            const int ia = ea->compound ? std::clamp(pt.m_index0, 0, static_cast<int>(ea->serials.size()) - 1) : 0;
            const int ib = eb->compound ? std::clamp(pt.m_index1, 0, static_cast<int>(eb->serials.size()) - 1) : 0;
            if (ea->serials.empty() || eb->serials.empty()) continue;
            Pair p;
            p.a = ea->serials[ia];
            p.b = eb->serials[ib];
            p.ca = ea->colliders[ia];
            p.cb = eb->colliders[ib];
            order_sides(p);
            p.trigger = ea->trigger || eb->trigger;
            p.manifold = i;
            pairs.add(p);
        }
    }
    if (!pairs.finish()) return false;
    found_last.assign(current.begin(), current.end());
    std::sort(current.begin(), current.end(), [](const Pair& x, const Pair& y) {
        return x.a != y.a ? x.a < y.a : x.b != y.b ? x.b < y.b : x.manifold < y.manifold;
    });
    current.erase(std::unique(current.begin(), current.end()), current.end());
    return true;
}

void Physics::Impl::add_event() {
    // A pair's points come from one manifold, which holds MANIFOLD_CACHE_SIZE at most.
    Event& fresh = events.emplace_back();
    fresh.for_a.reserve(MANIFOLD_CACHE_SIZE);
    fresh.for_b.reserve(MANIFOLD_CACHE_SIZE);
}

Physics::Impl::Event& Physics::Impl::next_event() {
    if (event_count == events.size()) add_event();
    Event& ev = events[event_count++];
    ev.pair = {};
    ev.enter = true;
    ev.va = ev.vb = glm::vec3(0.0f);
    ev.for_a.clear();
    ev.for_b.clear();
    return ev;
}

// Phase 2: the step's pairs (`found`) against last step's (`touching`), both
// sorted by (a, b): a new pair is an enter, a pair gone is a trigger's exit.
// False when nothing entered or left.
bool Physics::Impl::diff_pairs() {
    const std::vector<Pair>& current = found;
    event_count = 0;
    auto still_in_world = [&](Handle<Collider> h, std::uint64_t serial) {
        const Collider* c = engine.get(h);
        return c && c->slot_.serial == serial;
    };
    std::size_t i = 0, j = 0;
    while (i < current.size() || j < touching.size()) {
        const bool take_new = j == touching.size() || (i < current.size() && current[i] < touching[j]);
        const bool take_old = i == current.size() || (j < touching.size() && touching[j] < current[i]);
        if (take_new) {
            next_event().pair = current[i++];
        } else if (take_old) {
            const Pair& p = touching[j++];
            // A pair whose collider left the world ends silently: no exit for the departed.
            if (p.trigger && still_in_world(p.ca, p.a) && still_in_world(p.cb, p.b)) {
                Event& ev = next_event();
                ev.pair = p;
                ev.enter = false;
            }
        } else {
            ++i;
            ++j;
        }
    }
    touching.swap(found);
    return event_count != 0;
}

// Phase 3: what the callbacks need, copied out of Bullet before any of them
// runs (a callback may change the world): the bodies' velocities before the
// step and each side's contact points.
void Physics::Impl::copy_contacts(std::span<Event> step_events) {
    for (Event& ev : step_events) {
        if (!ev.enter || ev.pair.trigger) continue;
        const btPersistentManifold* m = dispatcher->getManifoldByIndexInternal(ev.pair.manifold);
        const Entry* e0 = entry_of(m->getBody0());
        const Entry* e1 = entry_of(m->getBody1());
        const bool a_is_0 = e0->serials.end() != std::find(e0->serials.begin(), e0->serials.end(), ev.pair.a) &&
                            e1->serials.end() != std::find(e1->serials.begin(), e1->serials.end(), ev.pair.b);
        const glm::vec3 v0 = e0->velocity_before, v1 = e1->velocity_before;
        ev.va = a_is_0 ? v0 : v1;
        ev.vb = a_is_0 ? v1 : v0;
        for (int k = 0; k < m->getNumContacts(); ++k) {
            const btManifoldPoint& pt = m->getContactPoint(k);
            if (pt.getDistance() > kTouch) continue;
            const int i0 = e0->compound ? pt.m_index0 : 0, i1 = e1->compound ? pt.m_index1 : 0;
            const std::uint64_t s0 = i0 >= 0 && i0 < static_cast<int>(e0->serials.size()) ? e0->serials[i0] : 0;
            const std::uint64_t s1 = i1 >= 0 && i1 < static_cast<int>(e1->serials.size()) ? e1->serials[i1] : 0;
            if (!((s0 == ev.pair.a && s1 == ev.pair.b) || (s0 == ev.pair.b && s1 == ev.pair.a))) continue;
            // Bullet's normal points from body 1 towards body 0.
            ContactPoint for0{to_glm(pt.getPositionWorldOnB()), to_glm(pt.m_normalWorldOnB), pt.getDistance()};
            ContactPoint for1{to_glm(pt.getPositionWorldOnA()), -to_glm(pt.m_normalWorldOnB), pt.getDistance()};
            (a_is_0 ? ev.for_a : ev.for_b).push_back(for0);
            (a_is_0 ? ev.for_b : ev.for_a).push_back(for1);
        }
    }
}

// Phase 4: the events told, in pair order: triggers' enters and exits, and
// collision enters, the lower serial's side first.
void Physics::Impl::dispatch_events(std::span<const Event> step_events) {
    for (const Event& ev : step_events) {
        if (ev.pair.trigger) {
            dispatch_trigger(ev.pair, ev.enter);
            continue;
        }
        for (int side = 0; side < 2; ++side) {
            const Handle<Collider> self = side == 0 ? ev.pair.ca : ev.pair.cb;
            const Handle<Collider> other = side == 0 ? ev.pair.cb : ev.pair.ca;
            const Collider* me = engine.get(self);
            const Collider* them = engine.get(other);
            if (!me || !them || !me->in_world() || !them->in_world()) continue;
            Collision col;
            col.collider = other;
            col.object = them->object_handle();
            col.this_collider = self;
            if (them->slot_.entry >= 0 && entries[them->slot_.entry]) col.rigidbody = body_handle(*entries[them->slot_.entry]);
            col.relative_velocity = side == 0 ? ev.vb - ev.va : ev.va - ev.vb;
            // The points go in the kept list (a receiver that steps the world meanwhile finds it taken and makes its own).
            col.contacts.swap(delivered);
            col.contacts.assign((side == 0 ? ev.for_a : ev.for_b).begin(), (side == 0 ? ev.for_a : ev.for_b).end());
            ObjectHandle body_object;
            if (me->slot_.entry >= 0 && entries[me->slot_.entry]) body_object = entries[me->slot_.entry]->group;
            deliver(me->object_handle(), body_object,
                    [&](Component& c) { engine.guarded(c, "on_collision_enter", [&] { c.on_collision_enter(col); }); });
            delivered.swap(col.contacts);
        }
    }
}

void Physics::Impl::dispatch_trigger(const Pair& p, bool enter) {
    for (int side = 0; side < 2; ++side) {
        const Handle<Collider> self = side == 0 ? p.ca : p.cb;
        const Handle<Collider> other = side == 0 ? p.cb : p.ca;
        const Collider* me = engine.get(self);
        const Collider* them = engine.get(other);
        // Whoever left the world during the dispatch hears no more and is not heard of.
        if (!me || !them || !me->in_world() || !them->in_world()) continue;
        ObjectHandle body_object;
        if (me->slot_.entry >= 0 && entries[me->slot_.entry]) body_object = entries[me->slot_.entry]->group;
        deliver(me->object_handle(), body_object, [&](Component& c) {
            // The other side may have been destroyed by an earlier receiver.
            if (Collider* o = engine.get(other))
                engine.guarded(c, enter ? "on_trigger_enter" : "on_trigger_exit",
                               [&] { enter ? c.on_trigger_enter(*o) : c.on_trigger_exit(*o); });
        });
    }
}

// Calls `call` on the live components of the collider's object, then of its
// body's object when that is another object. Receivers are resolved one by
// one, so one that deactivates or destroys things cannot break the rest.
void Physics::Impl::deliver(ObjectHandle receiver_object, ObjectHandle body_object, FunctionRef<void(Component&)> call) {
    ObjectHandle targets[2] = {receiver_object, body_object == receiver_object ? ObjectHandle{} : body_object};
    for (ObjectHandle t : targets) {
        SceneObject* o = engine.get(t);
        if (!o || !o->active_in_hierarchy()) continue;
        // The receivers as they are now, on the stack for an ordinary object.
        constexpr std::size_t kInline = 16;
        std::array<Handle<Component>, kInline> inline_list;
        std::vector<Handle<Component>> long_list;
        const std::size_t n = o->components().size();
        std::span<Handle<Component>> receivers(inline_list.data(), std::min(n, kInline));
        if (n > kInline) {
            long_list.resize(n);
            receivers = long_list;
        }
        for (std::size_t i = 0; i < n; ++i) receivers[i] = o->components()[i]->handle();
        for (auto h : receivers) {
            Component* c = engine.get(h);
            if (c && c->is_active_and_enabled()) call(*c);
        }
    }
}

// ---------------------------------------------------------------- Physics

Physics::Physics(Engine& engine) : impl_(std::make_unique<Impl>(engine)) { engine.add_hook(impl_.get()); }

Physics::~Physics() { impl_->engine.remove_hook(impl_.get()); }

glm::vec3 Physics::gravity() const { return impl_->gravity; }

void Physics::set_gravity(glm::vec3 g) {
    impl_->stirred = true;
    impl_->gravity = g;
    impl_->world->setGravity(to_bt(g));
    for (auto& e : impl_->entries)
        if (e && e->rigid && impl_->applied[e->index].gravity) {
            e->rigid->setGravity(to_bt(g));
            e->rigid->activate(true);
        }
}

bool Physics::layers_collide(int a, int b) const {
    if (a < 0 || a > 31 || b < 0 || b > 31) return false;
    return (impl_->layer_masks[a] & (1u << b)) != 0;
}

void Physics::set_layers_collide(int a, int b, bool collide) {
    ENGINE_FAIL_IF(a < 0 || a > 31 || b < 0 || b > 31, , "layers {} and {}: layers are 0 to 31", a, b);
    auto& m = impl_->layer_masks;
    if (collide) {
        m[a] |= 1u << b;
        m[b] |= 1u << a;
    } else {
        m[a] &= ~(1u << b);
        m[b] &= ~(1u << a);
    }
    // Pairs already found keep their verdict until their objects rejoin the broadphase.
    for (auto& e : impl_->entries)
        if (e && (e->layer == a || e->layer == b)) impl_->stale.push_back(static_cast<int>(&e - impl_->entries.data()));
}

std::uint32_t Physics::mask_of(std::initializer_list<std::string_view> layers) const {
    std::uint32_t mask = 0;
    const auto& names = impl_->engine.build().layers;
    for (auto n : layers) {
        auto it = std::find(names.begin(), names.end(), n);
        if (it == names.end() || it - names.begin() > 31) {
            log::error("physics", "no layer named \"{}\"", n);
            continue;
        }
        mask |= 1u << (it - names.begin());
    }
    return mask;
}

int Physics::add_step_callback(Component& owner, std::function<void(float)> f) {
    const int id = impl_->next_callback++;
    impl_->callbacks.push_back({id, owner.handle(), std::move(f)});
    return id;
}

void Physics::remove_step_callback(int id) {
    for (auto& c : impl_->callbacks)
        if (c.id == id) c.id = 0;
}

void Physics::step(float dt) { impl_->step(dt); }
std::uint64_t Physics::steps() const { return impl_->steps; }

namespace {

// Bullet's own objects for `count` entries to come (a body or a collision
// object, a compound shape with a child and its tree, a broadphase proxy and
// its leaves), their blocks taken and given back: the pools keep them on
// hand, so an entry joining in play never cuts a fresh chunk.
void keep_bullet_blocks(std::size_t count) {
    if (count == 0) return;
    struct Kind {
        std::size_t size, each;
    };
    const Kind kinds[] = {{sizeof(btRigidBody), 1},          {sizeof(btCollisionObject), 1}, {sizeof(btCompoundShape), 1},
                          {sizeof(btCompoundShapeChild), 1}, {sizeof(btDbvt), 1},            {sizeof(btDbvtNode), 3},
                          {sizeof(btDbvtProxy), 1}};
    std::vector<void*> taken;
    taken.reserve(3 * count);
    for (const Kind& k : kinds) {
        taken.clear();
        for (std::size_t i = 0; i < k.each * count; ++i) taken.push_back(btAlignedAlloc(k.size, 16));
        for (void* p : taken) btAlignedFree(p);
    }
}

}  // namespace

void Physics::make_room(std::size_t more) {
    Impl& w = *impl_;
    auto at_least = [](auto& v, std::size_t n) {
        if (v.capacity() < n) v.reserve(n);
    };
    // Those waiting to join at the next sync count as in the world.
    more += w.pending.size();
    const std::size_t used = w.entries.size() - w.free_entries.size();
    at_least(w.entries, used + more);
    at_least(w.free_entries, w.entries.capacity());
    at_least(w.spare_entries, w.entries.capacity());
    at_least(w.applied, w.entries.capacity());
    at_least(w.quick, w.entries.capacity());
    at_least(w.pending, w.pending.size() + more);
    at_least(w.stale, w.stale.size() + more);
    at_least(w.sync_todo, w.pending.capacity() + w.stale.capacity());
    at_least(w.sync_stale, w.stale.capacity());
    at_least(w.callbacks, w.callbacks.size() + more);  // a character's step, say
    // The solver, for every body that moves now or may join, all in contact at once.
    std::size_t moving = more;
    for (const auto& e : w.entries)
        if (e && e->kind != Impl::Kind::fixed) ++moving;
    // Made once at the frame's end (or the next step), whatever the number of templates asking.
    w.solver_room = std::max(w.solver_room, static_cast<int>(moving));
    w.world->make_room(static_cast<int>(used + more), static_cast<int>(moving));
    keep_bullet_blocks(more);
    // Spare entries, each with room for a collider or two (a wreck's part, a
    // character) and for a shape of its own (the empty one of a body whose
    // colliders are all off, as a burst crate's).
    while (w.spare_entries.size() < more) {
        auto e = std::make_unique<Impl::Entry>();
        e->own_shapes.reserve(1);
        e->colliders.reserve(2);
        e->serials.reserve(2);
        e->collider_objects.reserve(2);
        w.spare_entries.push_back(std::move(e));
    }
}

void Physics::prepare_shape(const Collider& c, glm::vec3 scale) {
    using K = Collider::Shape::Kind;
    const Collider::Shape s = c.shape();
    // Only the shared shapes are made ahead; hulls and meshes belong to their entry.
    if (s.kind == K::box || s.kind == K::sphere || s.kind == K::capsule) {
        Impl::Entry scratch;
        impl_->make_shape(scratch, c, scale, true);
    }
}

std::size_t Physics::object_count() const { return static_cast<std::size_t>(impl_->world->getNumCollisionObjects()); }

}  // namespace engine
