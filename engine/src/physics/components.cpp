// The physics components: what they ask of the world, and their registration.
#include <algorithm>

#include "engine/log.h"
#include "physics/world.h"

namespace engine {

// ---------------------------------------------------------------- colliders

RigidBody* Collider::attached_rigidbody() const {
    // The search starts at the collider's own object and climbs through the parents, so the
    // nearest active and enabled body wins. A disabled body is skipped and the climb goes on.
    const Engine& e = engine();
    for (const SceneObject* o = &object(); o; o = e.get(o->parent()))
        for (const auto& c : o->components())
            if (auto* rb = dynamic_cast<RigidBody*>(c.get()); rb && rb->is_active_and_enabled()) return rb;
    return nullptr;
}

// Enabling only queues the handle; the slot is not filled here.
void Collider::on_enable() { engine().service<Physics>().impl_->pending.push_back(handle()); }

void Collider::on_disable() {
    Physics* p = engine().find_service<Physics>();
    if (!p) return;
    // A slot without an entry, below 0, has nothing in the world to retire. The slot is cleared
    // afterwards so that a later refresh() cannot queue the old entry again.
    if (slot_.entry >= 0) p->impl_->stale.push_back(slot_.entry);
    slot_ = {};
}

// A collider that already has an entry marks it stale, and one without is queued as pending. An
// inactive one needs neither, since on_enable() queues it when it comes back.
void Collider::refresh() {
    Physics* p = engine().find_service<Physics>();
    if (!p || !is_active_and_enabled()) return;
    if (slot_.entry >= 0) p->impl_->stale.push_back(slot_.entry);
    else p->impl_->pending.push_back(handle());
}

Collider::Shape BoxCollider::shape() const {
    Shape s;
    s.kind = Shape::Kind::box;
    // The size is a full edge length, and its sign is dropped: (2, -4, 1) gives half extents (1,
    // 2, 0.5).
    s.half_extents = glm::abs(size) * 0.5f;
    return s;
}

Collider::Shape SphereCollider::shape() const {
    Shape s;
    s.kind = Shape::Kind::sphere;
    s.radius = std::abs(radius);
    return s;
}

Collider::Shape CapsuleCollider::shape() const {
    Shape s;
    s.kind = Shape::Kind::capsule;
    s.radius = std::abs(radius);
    // The height covers both round ends, so it cannot be less than twice the radius: height 1 with
    // radius 0.75 becomes 1.5.
    s.height = std::max(std::abs(height), 2.0f * s.radius);
    // An axis index from 0 to 2; a direction outside that range takes the nearest end.
    s.axis = std::clamp(direction, 0, 2);
    return s;
}

Collider::Shape MeshCollider::shape() const {
    Shape s;
    s.kind = convex ? Shape::Kind::convex : Shape::Kind::triangles;
    // The shape borrows both arrays by pointer, so it must not outlive this collider, and the
    // arrays must not change while it is being read.
    s.vertices = &vertices;
    s.indices = &triangles;
    return s;
}

// The refresh comes last because the new arrays have to be in place before the entry is marked for
// renewal.
void MeshCollider::set_mesh(std::vector<glm::vec3> v, std::vector<int> t) {
    vertices = std::move(v);
    triangles = std::move(t);
    refresh();
}

// ---------------------------------------------------------------- RigidBody

void RigidBody::on_enable() { engine().service<Physics>().impl_->pending.push_back(handle()); }

void RigidBody::on_disable() {
    Physics* p = engine().find_service<Physics>();
    if (!p) return;
    // The velocities are saved before the slot is cleared, because the slot is the way to the
    // body. They are then what velocity() and angular_velocity() return while there is no body. A
    // kinematic body is left out, so the stored values stay as they were.
    if (btRigidBody* b = p->impl_->body_at(slot_.entry); b && !b->isKinematicObject()) {
        velocity_ = to_glm(b->getLinearVelocity());
        angular_velocity_ = to_glm(b->getAngularVelocity());
    }
    if (slot_.entry >= 0) p->impl_->stale.push_back(slot_.entry);
    slot_ = {};
}

void RigidBody::refresh() {
    Physics* p = engine().find_service<Physics>();
    if (!p || !is_active_and_enabled()) return;
    if (slot_.entry >= 0) p->impl_->stale.push_back(slot_.entry);
    else p->impl_->pending.push_back(handle());
}

// Reads and writes first bring the body up to date with the calls before them
// (a kinematic switch, a new mass, a teleport), so they act in the order made.
Physics::Impl* Physics::Impl::of(const Component& c) {
    // Null when no Physics service exists, which the callers take to mean that there is no body.
    Physics* p = c.engine().find_service<Physics>();
    return p ? p->impl_.get() : nullptr;
}

btRigidBody* Physics::Impl::current(const RigidBody& rb, bool join) {
    Impl* w = of(rb);
    return w ? w->current_body(rb, join) : nullptr;
}

// The simulated body has the say when there is one; the stored value stands in otherwise.
glm::vec3 RigidBody::velocity() const {
    const btRigidBody* b = Physics::Impl::current(*this, false);
    return b ? to_glm(b->getLinearVelocity()) : velocity_;
}

void RigidBody::set_velocity(glm::vec3 v) {
    // Stored even without a body, so a velocity set early can still be read back.
    velocity_ = v;
    if (btRigidBody* b = Physics::Impl::current(*this, false); b && !b->isKinematicObject()) {
        b->setLinearVelocity(to_bt(v));
        // Bullet does not move a sleeping body, so it is woken for the new velocity to take
        // effect.
        b->activate(true);
        Physics::Impl::of(*this)->note_velocity(*this);
    }
}

glm::vec3 RigidBody::angular_velocity() const {
    const btRigidBody* b = Physics::Impl::current(*this, false);
    return b ? to_glm(b->getAngularVelocity()) : angular_velocity_;
}

void RigidBody::set_angular_velocity(glm::vec3 w) {
    angular_velocity_ = w;
    if (btRigidBody* b = Physics::Impl::current(*this, false); b && !b->isKinematicObject()) {
        b->setAngularVelocity(to_bt(w));
        b->activate(true);
        Physics::Impl::of(*this)->note_velocity(*this);
    }
}

void RigidBody::set_kinematic(bool on) {
    is_kinematic = on;
    // The returned body is not needed: the call is made so that the body takes up the new flag
    // now, ahead of later calls.
    Physics::Impl::current(*this, false);
}

void RigidBody::set_use_gravity(bool on) {
    use_gravity = on;
    Physics::Impl::current(*this, false);
}

void RigidBody::add_force(glm::vec3 f, ForceMode mode) {
    if (is_kinematic || !is_active_and_enabled()) return;
    // A body enabled this frame joins the world now, so a push right after a clone is kept.
    btRigidBody* b = Physics::Impl::current(*this, true);
    if (!b || b->isKinematicObject()) return;
    // Bullet keeps the inverse mass, which is 0 for a body that cannot be moved; the mass is then
    // taken as 0 rather than dividing by zero.
    const float mass = b->getInvMass() > 0.0f ? 1.0f / b->getInvMass() : 0.0f;
    switch (mode) {
    case ForceMode::force: b->applyCentralForce(to_bt(f)); break;
    // Bullet divides a force by the mass, so multiplying by it first gives the same acceleration
    // to light and heavy bodies.
    case ForceMode::acceleration: b->applyCentralForce(to_bt(f * mass)); break;
    case ForceMode::impulse: b->applyCentralImpulse(to_bt(f)); break;
    // Added straight to the velocity, so neither mass nor step length plays a part.
    case ForceMode::velocity_change: b->setLinearVelocity(b->getLinearVelocity() + to_bt(f)); break;
    }
    b->activate(true);
    Physics::Impl::of(*this)->note_velocity(*this);
}

// The push fades linearly to nothing at the radius. With force 100, radius 10, the centre at the
// origin, no upwards modifier and a body at (6, 0, 0), the falloff is 0.4 and the push is 40 along
// x.
void RigidBody::add_explosion_force(float force, glm::vec3 centre, float radius, float upwards_modifier, ForceMode mode) {
    if (is_kinematic || !is_active_and_enabled()) return;
    const glm::vec3 at = object().world_position();
    const float d = glm::length(at - centre);
    // A radius of 0 or less means no limit and no fading: the early return is skipped and the
    // falloff is 1.
    if (radius > 0.0f && d >= radius) return;
    const float falloff = radius > 0.0f ? 1.0f - d / radius : 1.0f;
    // Only the direction is taken from the lowered centre; the distance above still uses the real
    // one. In the same example a modifier of 8 gives the direction (0.6, 0.8, 0), so the push
    // becomes (24, 32, 0).
    glm::vec3 dir = at - (centre - glm::vec3(0.0f, upwards_modifier, 0.0f));
    const float len = glm::length(dir);
    // A body right at the lowered centre has no direction to normalise and is pushed straight up.
    dir = len > 1e-6f ? dir / len : glm::vec3(0.0f, 1.0f, 0.0f);
    add_force(dir * (force * falloff), mode);
}

// ---------------------------------------------------------------- registration

template <class C>
static TypeBuilder<C> collider(Registry& r, const char* name) {
    // Members of the base, seen as members of C for the field table.
    return r.component<C>(name)
        .field("is_trigger", static_cast<bool C::*>(&Collider::is_trigger))
        .field("center", static_cast<glm::vec3 C::*>(&Collider::center));
}

// The strings are the names that lookups in the registry compare against, so renaming one breaks
// whatever refers to the field or method by its old name.
void register_physics_types(Registry& r) {
    r.component<RigidBody>("RigidBody")
        .field("mass", &RigidBody::mass)
        .field("use_gravity", &RigidBody::use_gravity)
        .field("is_kinematic", &RigidBody::is_kinematic)
        .field("drag", &RigidBody::drag)
        .field("angular_drag", &RigidBody::angular_drag)
        .field("freeze_rotation", &RigidBody::freeze_rotation)
        .method("set_kinematic", &RigidBody::set_kinematic)
        .method("set_use_gravity", &RigidBody::set_use_gravity);
    collider<BoxCollider>(r, "BoxCollider").field("size", &BoxCollider::size);
    collider<SphereCollider>(r, "SphereCollider").field("radius", &SphereCollider::radius);
    collider<CapsuleCollider>(r, "CapsuleCollider")
        .field("radius", &CapsuleCollider::radius)
        .field("height", &CapsuleCollider::height)
        .field("direction", &CapsuleCollider::direction);
    collider<MeshCollider>(r, "MeshCollider")
        .field("convex", &MeshCollider::convex)
        .field("vertices", &MeshCollider::vertices)
        .field("triangles", &MeshCollider::triangles);
}

}  // namespace engine
