// Raycast vehicles: a chassis body on suspended wheel rays.
#include "engine/log.h"
#include "physics/world.h"

namespace engine {
namespace {

// Wheel rays see what the chassis' layer collides with, never the chassis
// itself nor triggers.
struct WheelRays final : btVehicleRaycaster {
    WheelRays(const Physics::Impl& w, ObjectHandle chassis, int layer) : w_(w) {
        filter_.skip_root = chassis;
        // The mask is copied when the vehicle is attached. A later set_layers_collide still
        // reaches it, because it marks entries on those layers stale, and rebuilding the chassis
        // makes a new raycaster.
        filter_.layer_mask = w.layer_masks[layer & 31];
    }
    void* castRay(const btVector3& from, const btVector3& to, btVehicleRaycasterResult& result) override {
        auto hit = cast_ray_nearest(w_, from, to, filter_);
        // Null tells Bullet that the wheel hangs in the air.
        if (!hit) return nullptr;
        result.m_hitPointInWorld = hit->point;
        result.m_hitNormalInWorld = hit->normal.length2() > 0 ? hit->normal.normalized() : btVector3(0, 1, 0);
        // Bullet works out the suspension length from this fraction, so it must be relative to the
        // very ray it passed in.
        result.m_distFraction = hit->fraction;
        return const_cast<btCollisionObject*>(hit->object);
    }
    const Physics::Impl& w_;
    QueryFilter filter_;
};

// Copies the stored controls to the Bullet wheels: engine force on the rear ones, steering on the
// front ones, brake on all. Needs an attached vehicle.
void apply_controls(Physics::Impl::Vehicle& v) {
    for (int i = 0; i < v.v->getNumWheels(); ++i) {
        const bool front = v.setup.wheels[i].front;
        v.v->applyEngineForce(front ? 0.0f : v.engine_force, i);
        v.v->setBrake(v.brake, i);
        // A positive angle about +y turns the wheels from +z towards +x.
        v.v->setSteeringValue(front ? v.steering : 0.0f, i);
    }
}

}  // namespace

// Gives a Bullet vehicle to each one that lacks it and whose chassis is a dynamic body in the
// world. The others are passed over and tried again at the next call, so it can be called at any
// time outside a step.
void Physics::Impl::attach_vehicles() {
    for (auto& [id, v] : vehicles) {
        if (v.v) continue;
        auto* rb = static_cast<RigidBody*>(engine.get(v.chassis.as<Component>()));
        if (!rb || rb->slot_.entry < 0 || !entries[rb->slot_.entry]) continue;
        Entry& e = *entries[rb->slot_.entry];
        if (e.kind != Kind::dynamic) continue;
        btRaycastVehicle::btVehicleTuning tuning;
        tuning.m_suspensionStiffness = v.setup.suspension_stiffness;
        tuning.m_suspensionCompression = v.setup.damping_compression;
        tuning.m_suspensionDamping = v.setup.damping_relaxation;
        tuning.m_frictionSlip = v.setup.friction_slip;
        // Bullet takes this one in centimetres: a travel of 0.3 metres becomes 30.
        tuning.m_maxSuspensionTravelCm = v.setup.max_suspension_travel * 100.0f;
        // The spring force scales with the chassis mass; no cap of its own (a bus is heavy).
        tuning.m_maxSuspensionForce = 1e7f;
        // Made before the vehicle, which keeps a bare pointer to it and must therefore go first on
        // detaching.
        v.raycaster = std::make_unique<WheelRays>(*this, e.group, e.layer);
        v.v = std::make_unique<btRaycastVehicle>(tuning, e.rigid, v.raycaster.get());
        // Axis numbers for right, up and forward: x, y and z.
        v.v->setCoordinateSystem(0, 1, 2);
        // Engine force does not wake a sleeping body, so a parked chassis must never fall asleep.
        e.rigid->setActivationState(DISABLE_DEACTIVATION);
        for (std::size_t i = 0; i < v.setup.wheels.size(); ++i) {
            const auto& w = v.setup.wheels[i];
            btWheelInfo& info = v.v->addWheel(to_bt(w.connection), btVector3(0, -1, 0), btVector3(-1, 0, 0), w.suspension_rest,
                                              w.radius, tuning, w.front);
            info.m_rollInfluence = v.setup.roll_influence;
            // Takes up the angle saved by detach_vehicles_of, so the wheels do not jump when the
            // chassis is rebuilt.
            info.m_rotation = i < v.spin.size() ? v.spin[i] : 0.0f;
            // Bullet leaves a new wheel's ray results unset until the first step's ray
            // cast; a pose read before it (a frame with no fixed step) would place the
            // wheel from whatever the memory held. Until then it hangs at rest, touching nothing.
            info.m_raycastInfo.m_suspensionLength = w.suspension_rest;
            info.m_raycastInfo.m_contactNormalWS = btVector3(0, 1, 0);
            info.m_raycastInfo.m_contactPointWS = btVector3(0, 0, 0);
            info.m_raycastInfo.m_isInContact = false;
            info.m_raycastInfo.m_groundObject = nullptr;
            info.m_clippedInvContactDotSuspension = 1.0f;
            info.m_suspensionRelativeVelocity = 0.0f;
            info.m_wheelsSuspensionForce = 0.0f;
            info.m_skidInfo = 1.0f;
        }
        world->addAction(v.v.get());
        // Places the wheels from the rest values set above, so a pose read before the first step
        // is already right. It has to follow them.
        for (int i = 0; i < v.v->getNumWheels(); ++i) v.v->updateWheelTransform(i, true);
        // New wheels start without force, brake or steering; this restores what was last asked
        // for.
        apply_controls(v);
    }
}

// Drops only the Bullet side. Setup, controls and wheel angles stay in the map, so attach_vehicles
// can build the vehicle again under the same id.
void Physics::Impl::detach_vehicles_of(Handle<Component> chassis) {
    for (auto& [id, v] : vehicles) {
        if (!v.v || v.chassis.as<Component>() != chassis) continue;
        // Saved before the reset below destroys the wheels that hold the angles.
        for (int i = 0; i < v.v->getNumWheels() && i < static_cast<int>(v.spin.size()); ++i) v.spin[i] = v.v->getWheelInfo(i).m_rotation;
        // The world holds a bare pointer to the action, so it must let go before the vehicle is
        // destroyed.
        world->removeAction(v.v.get());
        v.v.reset();
        v.raycaster.reset();
    }
}

int Physics::add_vehicle(RigidBody& chassis, const VehicleSetup& setup) {
    auto& w = *impl_;
    const int id = w.next_vehicle++;
    Impl::Vehicle& v = w.vehicles[id];
    v.chassis = chassis.handle().as<RigidBody>();
    v.setup = setup;
    v.spin.assign(setup.wheels.size(), 0.0f);
    // attach_vehicles skips kinematic bodies, so the chassis is made dynamic first.
    chassis.is_kinematic = false;
    w.sync_structure();
    // A chassis already in the world as kinematic is switched now instead of at the next step.
    if (chassis.slot_.entry >= 0 && w.entries[chassis.slot_.entry]) w.apply_body_settings(*w.entries[chassis.slot_.entry], chassis);
    // sync_structure returns early when nothing is waiting, so it cannot be relied on to attach
    // the new vehicle.
    w.attach_vehicles();
    return id;
}

void Physics::remove_vehicle(int id) {
    auto it = impl_->vehicles.find(id);
    if (it == impl_->vehicles.end()) return;
    if (it->second.v) impl_->world->removeAction(it->second.v.get());
    impl_->vehicles.erase(it);
}

void Physics::drive_vehicle(int id, float engine_force, float brake, float steering) {
    auto it = impl_->vehicles.find(id);
    ENGINE_FAIL_IF(it == impl_->vehicles.end(), , "no vehicle {}", id);
    auto& v = it->second;
    // Stored even while detached; attach_vehicles applies the values once the chassis is in the
    // world.
    v.engine_force = engine_force;
    v.brake = brake;
    v.steering = steering;
    if (v.v) apply_controls(v);
}

std::size_t Physics::vehicle_wheel_count(int id) const {
    auto it = impl_->vehicles.find(id);
    return it == impl_->vehicles.end() ? 0 : it->second.setup.wheels.size();
}

WheelPose Physics::vehicle_wheel(int id, std::size_t wheel) const {
    WheelPose p;
    auto it = impl_->vehicles.find(id);
    // An unknown id or wheel gives the default pose.
    if (it == impl_->vehicles.end() || wheel >= it->second.setup.wheels.size()) return p;
    auto& v = it->second;
    // While detached only the saved spin is known; position, rotation and ground contact keep
    // their defaults.
    if (!v.v) {
        p.spin = v.spin[wheel];
        return p;
    }
    const int i = static_cast<int>(wheel);
    const btTransform& t = v.v->getWheelTransformWS(i);
    p.position = to_glm(t.getOrigin());
    p.rotation = to_glm(t.getRotation());
    p.spin = v.v->getWheelInfo(i).m_rotation;
    p.on_ground = v.v->getWheelInfo(i).m_raycastInfo.m_isInContact;
    return p;
}

float Physics::vehicle_speed(int id) const {
    auto it = impl_->vehicles.find(id);
    if (it == impl_->vehicles.end() || !it->second.v) return 0.0f;
    // From km/h to metres per second: 36 becomes 10. Negative when rolling backwards.
    return it->second.v->getCurrentSpeedKmHour() / 3.6f;
}

}  // namespace engine
