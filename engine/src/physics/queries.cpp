// Ray, segment and capsule casts, and capsule overlaps.
#include <algorithm>
#include <cmath>

#include <BulletCollision/CollisionDispatch/btCollisionObjectWrapper.h>
#include <BulletCollision/CollisionDispatch/btManifoldResult.h>

#include "engine/log.h"
#include "physics/world.h"

namespace engine {
namespace {

// One NaN or infinite component makes the whole vector fail; the queries below then return empty
// instead of passing it to Bullet.
bool finite(glm::vec3 v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// Cheap tests on the whole collision object; the per-collider tests follow in passes().
bool may_hit(const Physics::Impl& w, const btBroadphaseProxy* proxy, const QueryFilter& f) {
    const auto* e = w.entry_of(static_cast<const btCollisionObject*>(proxy->m_clientObject));
    // entry_of gives null for an object whose user index names no live entry; such an object is
    // never a hit.
    if (!e) return false;
    if (e->trigger && !f.hit_triggers) return false;
    // The group is the object of the owning body, so skipping a body's own root drops its whole
    // compound here. A skip root elsewhere in the hierarchy needs the parent walk in passes().
    return !(f.skip_root.is_set() && e->group == f.skip_root);
}

// Bullet reports a compound's child number in m_triangleIndex, but a mesh's triangle number in the
// same field. Only a compound may use it as a child: triangle 57 of a lone mesh collider must give
// child 0, its only collider.
int child_of(const Physics::Impl::Entry& e, const btCollisionWorld::LocalShapeInfo* info) {
    return (e.compound && info) ? info->m_triangleIndex : 0;
}

// Serves both ray casts: all_ decides whether hits pile up in `hits` or only `nearest` is kept. It
// holds references to the world and the filter, so both must outlive the cast.
struct RayCollector final : btCollisionWorld::RayResultCallback {
    RayCollector(const Physics::Impl& w, const QueryFilter& f, bool all) : w_(w), f_(f), all_(all) {}
    bool needsCollision(btBroadphaseProxy* proxy) const override { return may_hit(w_, proxy, f_); }
    btScalar addSingleResult(btCollisionWorld::LocalRayResult& r, bool normal_in_world) override {
        const auto* e = w_.entry_of(r.m_collisionObject);
        const int child = e ? child_of(*e, r.m_localShapeInfo) : 0;
        // A refused hit leaves m_closestHitFraction as it was, so it does not shorten the ray and
        // colliders behind it are still found.
        if (!e || !w_.passes(*e, w_.collider_at(*e, child), f_)) return m_closestHitFraction;
        // The point stays unset: a ray result carries none, so cast_ray_nearest and cast_ray_all
        // derive it from the fraction afterwards.
        RawHit h;
        h.object = r.m_collisionObject;
        h.child = child;
        h.fraction = r.m_hitFraction;
        // Bullet gives some normals in the object's own space; those are turned by the basis
        // alone, since a direction takes no translation.
        h.normal = normal_in_world ? r.m_hitNormalLocal : r.m_collisionObject->getWorldTransform().getBasis() * r.m_hitNormalLocal;
        if (all_) {
            hits.push_back(h);
            return m_closestHitFraction;  // stays 1: keep looking
        }
        // Bullet reports only hits nearer than this fraction, so lowering it clips the ray and
        // `nearest` can be overwritten without a comparison. After hits at 0.8 and 0.3, one at 0.5
        // is not reported.
        m_closestHitFraction = r.m_hitFraction;
        m_collisionObject = r.m_collisionObject;
        nearest = h;
        return r.m_hitFraction;
    }
    std::vector<RawHit> hits;       // every hit, when asked for all
    std::optional<RawHit> nearest;  // else the nearest so far (queries made every frame allocate nothing)
    const Physics::Impl& w_;
    const QueryFilter& f_;
    bool all_;
};

// Keeps the nearest hit of a convex sweep. Unlike the ray collector it compares fractions itself
// and takes the point straight from Bullet's result.
struct SweepCollector final : btCollisionWorld::ConvexResultCallback {
    SweepCollector(const Physics::Impl& w, const QueryFilter& f) : w_(w), f_(f) {}
    bool needsCollision(btBroadphaseProxy* proxy) const override { return may_hit(w_, proxy, f_); }
    btScalar addSingleResult(btCollisionWorld::LocalConvexResult& r, bool normal_in_world) override {
        const auto* e = w_.entry_of(r.m_hitCollisionObject);
        const int child = e ? child_of(*e, r.m_localShapeInfo) : 0;
        if (!e || !w_.passes(*e, w_.collider_at(*e, child), f_)) return m_closestHitFraction;
        // At equal fractions the first hit stays. The test on hit.object lets a first hit in at
        // fraction 1, which equals the starting value and would otherwise be refused.
        if (r.m_hitFraction >= m_closestHitFraction && hit.object) return m_closestHitFraction;
        m_closestHitFraction = r.m_hitFraction;
        hit.object = r.m_hitCollisionObject;
        hit.child = child;
        hit.fraction = r.m_hitFraction;
        // Used as a world position despite its name: to_hit passes it on without transforming it.
        hit.point = r.m_hitPointLocal;
        hit.normal = normal_in_world ? r.m_hitNormalLocal : r.m_hitCollisionObject->getWorldTransform().getBasis() * r.m_hitNormalLocal;
        return r.m_hitFraction;
    }
    RawHit hit;
    const Physics::Impl& w_;
    const QueryFilter& f_;
};

// Penetrations of a probe shape, gathered without Bullet's contactTest: that
// one builds a compound algorithm per compound object it meets, whose lists
// go to the heap on every query. Here a compound's children are tested one by
// one through the dispatcher's pooled convex algorithms, so a query that finds
// no more than earlier ones allocates nothing.
class OverlapCollector final : public btBroadphaseAabbCallback {
public:
    OverlapCollector(const Physics::Impl& w, const QueryFilter& f, btCollisionObject& probe, std::vector<Penetration>& found)
        : w_(w), f_(f), probe_(probe), found_(found) {}

    bool process(const btBroadphaseProxy* proxy) override {
        if (!may_hit(w_, proxy, f_)) return true;
        const auto* other = static_cast<const btCollisionObject*>(proxy->m_clientObject);
        if (other == &probe_) return true;
        const auto* e = w_.entry_of(other);
        if (!e) return true;
        const btCollisionShape* shape = other->getCollisionShape();
        if (e->compound && shape->isCompound()) {
            const auto* compound = static_cast<const btCompoundShape*>(shape);
            // The child number doubles as the collider number, because build_body adds child
            // shapes in the order in which it fills the entry's collider lists.
            for (int i = 0; i < compound->getNumChildShapes(); ++i)
                test(*e, other, compound->getChildShape(i), other->getWorldTransform() * compound->getChildTransform(i), i);
        } else {
            test(*e, other, shape, other->getWorldTransform(), 0);
        }
        return true;
    }

    // The probe's world bounds. The caller must fill them before the broadphase walk, as test()
    // compares each shape with them.
    btVector3 probe_min, probe_max;

private:
    // Takes the deepest point of each probe-and-shape pair, as a manifold result.
    struct Deepest final : btManifoldResult {
        Deepest(const btCollisionObjectWrapper* probe, const btCollisionObjectWrapper* other) : btManifoldResult(probe, other) {}
        void addContactPoint(const btVector3& normal_on_other, const btVector3&, btScalar distance) override {
            if (distance < deepest) deepest = distance, normal = normal_on_other;
        }
        // Starting from 0 means only points with a negative distance, real penetrations, are
        // taken. Distances 0.01, -0.02 and -0.05 leave -0.05; a pair that merely touches leaves 0
        // and is dropped by test().
        btScalar deepest = 0.0f;
        btVector3 normal{0.0f, 0.0f, 0.0f};
    };

    // Runs one probe-and-shape pair: bounds, filter, narrow phase, then a merge into the results.
    // `pose` is the shape's own world pose, which for a compound's child differs from the
    // object's.
    void test(const Physics::Impl::Entry& e, const btCollisionObject* other, const btCollisionShape* shape, const btTransform& pose,
              int child) {
        btVector3 lo, hi;
        shape->getAabb(pose, lo, hi);
        // The broadphase box spans the whole compound, so most children of a large one may be far
        // from the probe. This rejects them before the costlier filter and algorithm.
        if (!TestAabbAgainstAabb2(lo, hi, probe_min, probe_max)) return;
        const Handle<Collider> c = w_.collider_at(e, child);
        if (!w_.passes(e, c, f_)) return;
        btCollisionObjectWrapper probe(nullptr, probe_.getCollisionShape(), &probe_, probe_.getWorldTransform(), -1, -1);
        btCollisionObjectWrapper them(nullptr, shape, other, pose, -1, child);
        btDispatcher& dispatcher = *w_.dispatcher;
        btCollisionAlgorithm* algorithm = dispatcher.findAlgorithm(&probe, &them, nullptr, BT_CLOSEST_POINT_ALGORITHMS);
        if (!algorithm) return;
        Deepest result(&probe, &them);
        algorithm->processCollision(&probe, &them, w_.world->getDispatchInfo(), &result);
        // The algorithm lives in the dispatcher's memory, so it is destroyed in place and its
        // block handed back afterwards. A plain delete would free memory that does not belong to
        // the heap, and skipping either call would leak.
        algorithm->~btCollisionAlgorithm();
        dispatcher.freeCollisionAlgorithm(algorithm);
        if (result.deepest >= 0.0f) return;
        // The normal points out of the other shape, towards the probe.
        const float depth = -result.deepest;
        // One result per collider: a second contact with the same one replaces depth and normal
        // together, and only if it is deeper. Depths 0.02 then 0.05 leave a single entry of 0.05.
        for (auto& p : found_)
            if (p.collider == c) {
                if (depth > p.depth) p.depth = depth, p.normal = to_glm(result.normal);
                return;
            }
        Penetration p;
        p.collider = c;
        // Names the object the collider sits on, which may be a descendant of the body's object.
        p.object = e.collider_objects.empty() ? e.object : e.collider_objects[std::clamp(child, 0, static_cast<int>(e.collider_objects.size()) - 1)];
        p.normal = to_glm(result.normal);
        p.depth = depth;
        found_.push_back(p);
    }

    const Physics::Impl& w_;
    const QueryFilter& f_;
    btCollisionObject& probe_;
    std::vector<Penetration>& found_;
};

// The capsule between sphere centres a and b, as Bullet's y-axis capsule and its pose.
btTransform capsule_pose(glm::vec3 a, glm::vec3 b) {
    const glm::vec3 mid = (a + b) * 0.5f;
    const glm::vec3 axis = b - a;
    glm::quat q(1.0f, 0.0f, 0.0f, 0.0f);
    const float len = glm::length(axis);
    // With both centres in one place the capsule is a sphere; any rotation will do, and dividing
    // by the length would not.
    if (len > 1e-6f) {
        const glm::vec3 d = axis / len;
        // The cosine between +y and the axis. (1 + c, y cross d), normalised, is the shortest turn
        // from one to the other: for d = +x, c is 0 and the result is a quarter turn about -z.
        const float c = glm::dot(glm::vec3(0, 1, 0), d);
        // Near straight down both 1 + c and the cross product vanish, leaving nothing to
        // normalise, so a half turn about x is used instead.
        if (c < -0.9999f) q = glm::angleAxis(glm::pi<float>(), glm::vec3(1, 0, 0));
        else q = glm::normalize(glm::quat(1.0f + c, glm::cross(glm::vec3(0, 1, 0), d)));
    }
    return btTransform(to_bt(q), to_bt(mid));
}

}  // namespace

// The full verdict on one collider. Layer and tag are read from the collider's own object, not the
// body's, so parts of one body can be filtered differently.
bool Physics::Impl::passes(const Entry& e, Handle<Collider> c, const QueryFilter& f) const {
    ObjectHandle object = e.object;
    for (std::size_t i = 0; i < e.colliders.size(); ++i)
        if (e.colliders[i] == c) object = e.collider_objects[i];
    const SceneObject* o = engine.get(object);
    if (!o) return false;
    // Layer 3 tests bit 8, so a mask of 11 (8 + 2 + 1) lets it through.
    if (!(f.layer_mask & (1u << (o->layer() & 31)))) return false;
    if (e.trigger && !f.hit_triggers) return false;
    if (!f.skip_tags.empty() && std::find(f.skip_tags.begin(), f.skip_tags.end(), o->tag()) != f.skip_tags.end()) return false;
    if (f.skip_root.is_set()) {
        if (e.group == f.skip_root) return false;
        // Climbs from the collider's object to the scene root, which catches a skip root lying
        // above the body or between the body and the collider.
        for (const SceneObject* p = o; p; p = engine.get(p->parent()))
            if (p->handle() == f.skip_root) return false;
    }
    return true;
}

// Does not bring the world up to date itself: linecast does so first, and wheel rays run inside a
// step, when nothing may join or leave.
std::optional<RawHit> cast_ray_nearest(const Physics::Impl& w, const btVector3& from, const btVector3& to, const QueryFilter& f) {
    RayCollector cb(w, f, false);
    w.world->rayTest(from, to, cb);
    if (cb.nearest) cb.nearest->point = from.lerp(to, cb.nearest->fraction);
    return cb.nearest;
}

std::vector<RawHit> cast_ray_all(const Physics::Impl& w, const btVector3& from, const btVector3& to, const QueryFilter& f) {
    RayCollector cb(w, f, true);
    w.world->rayTest(from, to, cb);
    for (auto& h : cb.hits) h.point = from.lerp(to, h.fraction);
    // Nearest first; equal distances by collider serial, so the order never depends on Bullet's.
    auto serial = [&](const RawHit& h) {
        const auto* e = w.entry_of(h.object);
        // A hit without a matching serial sorts as 0 instead of reading past the list.
        return e && h.child >= 0 && h.child < static_cast<int>(e->serials.size()) ? e->serials[h.child] : 0;
    };
    std::sort(cb.hits.begin(), cb.hits.end(), [&](const RawHit& a, const RawHit& b) {
        // Hits at 0.5 and 0.2 come out as 0.2, 0.5; two at 0.2 with serials 7 and 4 come out as 4,
        // 7.
        return a.fraction != b.fraction ? a.fraction < b.fraction : serial(a) < serial(b);
    });
    // `hits` is a member, not a local, so without the move the return would copy it.
    return std::move(cb.hits);
}

namespace {

// Needs a hit whose object has an entry, which the collectors guarantee, and the length of the
// same cast, since the fraction is relative to it: 0.25 of an 8 metre cast gives 2.
RaycastHit to_hit(const Physics::Impl& w, const RawHit& r, float length) {
    RaycastHit h;
    const auto* e = w.entry_of(r.object);
    h.collider = w.collider_at(*e, r.child);
    const int i = std::clamp(r.child, 0, static_cast<int>(e->collider_objects.size()) - 1);
    h.object = e->collider_objects.empty() ? e->object : e->collider_objects[i];
    h.rigidbody = w.body_handle(*e);
    h.point = to_glm(r.point);
    // A zero normal cannot be normalised; straight up stands in, so callers always get a unit
    // vector.
    const btVector3 n = r.normal.length2() > 0 ? r.normal.normalized() : btVector3(0, 1, 0);
    h.normal = to_glm(n);
    h.distance = r.fraction * length;
    return h;
}

}  // namespace

std::optional<RaycastHit> Physics::linecast(glm::vec3 from, glm::vec3 to, const QueryFilter& filter) {
    const float length = glm::length(to - from);
    // Written as a negated comparison so that a NaN length fails too.
    if (!finite(from) || !finite(to) || !(length > 1e-6f)) return std::nullopt;
    // Lets colliders enabled or disabled since the last step join or leave first. Poses are not
    // carried over here; sync_poses does that during a step.
    impl_->sync_structure();
    auto hit = cast_ray_nearest(*impl_, to_bt(from), to_bt(to), filter);
    if (!hit) return std::nullopt;
    return to_hit(*impl_, *hit, length);
}

std::vector<RaycastHit> Physics::linecast_all(glm::vec3 from, glm::vec3 to, const QueryFilter& filter) {
    const float length = glm::length(to - from);
    std::vector<RaycastHit> out;
    if (!finite(from) || !finite(to) || !(length > 1e-6f)) return out;
    impl_->sync_structure();
    for (const auto& r : cast_ray_all(*impl_, to_bt(from), to_bt(to), filter)) out.push_back(to_hit(*impl_, r, length));
    return out;
}

std::optional<RaycastHit> Physics::raycast(glm::vec3 origin, glm::vec3 direction, float max_distance, const QueryFilter& filter) {
    const float len = glm::length(direction);
    if (!(len > 1e-6f) || !(max_distance > 0.0f) || !std::isfinite(max_distance)) return std::nullopt;
    // The direction need not be unit length: (0, 0, 2) with a maximum of 10 ends 10 units along
    // +z, and the hit distance comes out in world units.
    return linecast(origin, origin + direction / len * max_distance, filter);
}

std::vector<RaycastHit> Physics::raycast_all(glm::vec3 origin, glm::vec3 direction, float max_distance, const QueryFilter& filter) {
    const float len = glm::length(direction);
    if (!(len > 1e-6f) || !(max_distance > 0.0f) || !std::isfinite(max_distance)) return {};
    return linecast_all(origin, origin + direction / len * max_distance, filter);
}

std::optional<RaycastHit> Physics::capsule_cast(glm::vec3 a, glm::vec3 b, float radius, glm::vec3 motion, const QueryFilter& filter) {
    const float length = glm::length(motion);
    if (!finite(a) || !finite(b) || !finite(motion) || !(length > 1e-7f) || !(radius > 0.0f)) return std::nullopt;
    impl_->sync_structure();
    // Bullet's capsule height runs between the sphere centres, without the caps: centres 1.2 apart
    // with radius 0.3 make a capsule 1.8 tall.
    btCapsuleShape shape(radius, glm::length(b - a));
    const btTransform start = capsule_pose(a, b);
    btTransform end = start;
    // Only the origin moves; start and end share one rotation, so the sweep is a pure translation.
    end.setOrigin(start.getOrigin() + to_bt(motion));
    SweepCollector cb(*impl_, filter);
    impl_->world->convexSweepTest(&shape, start, end, cb, 0.0f);
    if (!cb.hit.object) return std::nullopt;
    // The distance is how far the capsule travels along the motion before it touches, not how far
    // away the contact point lies.
    return to_hit(*impl_, cb.hit, length);
}

std::vector<Penetration> Physics::capsule_overlaps(glm::vec3 a, glm::vec3 b, float radius, const QueryFilter& filter) {
    std::vector<Penetration> out;
    capsule_overlaps(a, b, radius, filter, out);
    return out;
}

void Physics::capsule_overlaps(glm::vec3 a, glm::vec3 b, float radius, const QueryFilter& filter, std::vector<Penetration>& out) {
    // Cleared before the checks, so bad input yields an empty list and never an earlier result.
    // The capacity stays for reuse.
    out.clear();
    if (!finite(a) || !finite(b) || !(radius > 0.0f)) return;
    impl_->sync_structure();
    btCapsuleShape shape(radius, glm::length(b - a));
    // Lives on the stack and never joins the world; it only lends its shape and pose to the pair
    // tests.
    btCollisionObject probe;
    probe.setCollisionShape(&shape);
    probe.setWorldTransform(capsule_pose(a, b));
    OverlapCollector cb(*impl_, filter, probe, out);
    shape.getAabb(probe.getWorldTransform(), cb.probe_min, cb.probe_max);
    impl_->world->getBroadphase()->aabbTest(cb.probe_min, cb.probe_max, cb);
    // Deterministic order: by collider serial.
    auto serial = [&](const Penetration& p) {
        const Collider* c = impl_->engine.get(p.collider);
        return c ? c->slot_.serial : 0;
    };
    // The broadphase visits objects in an order that depends on its tree, so the results are
    // sorted once all are gathered.
    std::sort(out.begin(), out.end(), [&](const Penetration& x, const Penetration& y) { return serial(x) < serial(y); });
}

}  // namespace engine
