/*
 * Turns a hit into what the player sees: a projectile's impact, and an object bursting into pieces
 * of its own mesh. A counted collision plays its sound, frees the trails, places an effect and
 * starts the routine that removes the projectile. A shot goes through Breakable to the meshbreaker
 * on the same object, whose hidden pieces were cut when it awoke. Objects are held by handle and
 * looked up again before use, since they may be gone by then.
 */
#include "game/effects/effects.h"

#include <memory>
#include <string>

#include <glm/gtx/quaternion.hpp>

#include "engine/audio.h"
#include "engine/log.h"
#include "engine/registry.h"
#include "kit/mesh.h"
#include "kit/particles.h"

namespace {

// Looks on the object itself, then on its first child only; a system on a second child or deeper
// is not found and gives null.
kit::ParticleSystem* system_on(engine::Engine& e, engine::ObjectHandle h) {
    engine::SceneObject* o = e.get(h);
    if (!o) return nullptr;
    if (auto* p = o->get_component<kit::ParticleSystem>()) return p;
    if (o->children().empty()) return nullptr;
    engine::SceneObject* first = e.get(o->children().front());
    return first ? first->get_component<kit::ParticleSystem>() : nullptr;
}

}  // namespace

void ProjectileScript::on_collision_enter(const engine::Collision& contact) {
    const engine::SceneObject* other = engine().get(contact.object);
    // Touching a bullet returns before the flag is set, so a later hit on something else still
    // counts. An object that no longer resolves counts as a hit.
    if ((other && other->tag() == "Bullet") || collided_) return;
    collided_ = true;

    // The test is on shotSFX; the clip played is hitSFX.
    if (!shotSFX.empty())
        if (auto* source = object().get_component<engine::AudioSource>()) source->play_one_shot(hitSFX, 1.0f);

    for (auto h : trails) {
        engine::SceneObject* trail = engine().get(h);
        if (!trail) continue;
        // Detached first, or the trail would go with the projectile when that is destroyed.
        kit::detach_in_place(engine(), h);
        if (auto* t = trail->get_component<kit::Trail>()) t->emitting = false;
        if (auto* p = trail->get_component<kit::ParticleSystem>()) {
            p->stop(true, false);
            // A particle born at the very end of the duration still lives its full lifetime:
            // duration 2 and longest lifetime 1.5 give a delay of 3.5.
            engine().destroy(h, p->duration + p->max_lifetime());
        }
    }

    if (auto* rb = object().get_component<engine::RigidBody>()) rb->set_kinematic(true);

    // Nothing to place against without a contact point.
    if (!contact.contacts.empty() && !hitPrefab.empty()) {
        const glm::vec3 point = contact.contacts.front().point;
        const glm::vec3 normal = contact.contacts.front().normal;
        // Turns the effect's up axis onto the normal: a wall normal of (1, 0, 0) gives a quarter
        // turn about z. A zero normal cannot be normalised, so it leaves the effect unturned.
        const glm::quat rotation = glm::length(normal) > 0.0f ? glm::rotation(glm::vec3(0.0f, 1.0f, 0.0f), glm::normalize(normal))
                                                              : glm::quat(1.0f, 0.0f, 0.0f, 0.0f);
        const engine::ObjectHandle effect = engine().instantiate(hitPrefab, point, rotation);
        // An effect without a particle system has no lifetime to go by: it is left alone.
        if (kit::ParticleSystem* p = system_on(engine(), effect)) engine().destroy(effect, p->duration);
    }
    // Zero skips the shrinking in DestroyParticle.
    start_routine(DestroyParticle(0.0f));
}

void ProjectileScript::reserve_ahead(engine::Engine& e, std::size_t clones) {
    // One effect per projectile is enough, because collided_ lets each place its effect only once.
    if (!hitPrefab.empty()) e.reserve_clones(hitPrefab, clones);
}

engine::Routine ProjectileScript::DestroyParticle(float waitTime) {
    if (!object().children().empty() && waitTime != 0.0f) {
        const engine::ObjectHandle first = object().children().front();
        std::vector<engine::ObjectHandle> shrinking;
        // This list is taken once, so children added during the shrinking keep their size.
        if (engine::SceneObject* f = engine().get(first)) shrinking = f->children();
        while (engine::SceneObject* f = engine().get(first)) {
            if (f->transform().scale().x <= 0.0f) break;
            co_await engine::wait_seconds{0.01f};
            // The child may have been destroyed during the wait, so the old pointer must not be
            // used. From scale 1 the loop takes about ten steps of 0.1, and only x decides when it
            // ends.
            if ((f = engine().get(first)) == nullptr) break;
            f->transform().set_scale(f->transform().scale() - glm::vec3(0.1f));
            for (auto h : shrinking)
                if (engine::SceneObject* c = engine().get(h)) c->transform().set_scale(c->transform().scale() - glm::vec3(0.1f));
        }
    }
    co_await engine::wait_seconds{waitTime};
    engine().destroy(object_handle());
}

void meshbreaker::awake() { make_pieces(); }

// Gone unburst: its hidden pieces go with it.
void meshbreaker::on_destroy() {
    // Finds nothing after a burst: SplitMesh has emptied the list by then, so the flying pieces
    // outlive the object.
    for (engine::ObjectHandle h : pieces_) engine().destroy(h);
    pieces_.clear();
}

// The pieces of the burst, made once and hidden: the first four triangles of
// each sub-mesh (or as many as it holds), two-sided, each with its own box and
// body. The physics world gets their entries and shapes now, so showing them
// joins it without allocating.
void meshbreaker::make_pieces() {
    if (made_) return;
    // Set before the checks, so an object without a mesh is not tried again until a burst resets
    // the flag.
    made_ = true;
    auto& e = engine();
    auto* renderer = object().get_component<kit::MeshRenderer>();
    if (!renderer || !renderer->get_mesh()) return;
    const std::shared_ptr<const kit::Mesh> mesh = renderer->mesh.mesh;
    const std::vector<kit::MaterialRef>& materials = renderer->materials;
    const auto vertices = mesh->vertices();
    const auto normals = mesh->normals();
    const auto uvs = mesh->uvs();
    // Stays 0 when no layer is named "Particle".
    int layer = 0;
    const auto& layers = e.build().layers;
    for (std::size_t i = 0; i < layers.size(); ++i)
        if (layers[i] == "Particle") layer = static_cast<int>(i);
    auto& physics = e.service<engine::Physics>();
    for (std::size_t s = 0; s < mesh->submesh_count(); ++s) {
        const auto indices = mesh->triangles(s);
        // Eight indices give the triangles at 0 and 3; the two left over are dropped. A triangle
        // skipped for a bad index still counts towards the four.
        for (std::size_t i = 0; i + 2 < indices.size() && i < 12; i += 3) {
            if (indices[i] >= vertices.size() || indices[i + 1] >= vertices.size() || indices[i + 2] >= vertices.size()) continue;
            std::vector<glm::vec3> v, n;
            std::vector<glm::vec2> u;
            for (std::size_t c = 0; c < 3; ++c) {
                const std::uint32_t k = indices[i + c];
                v.push_back(vertices[k]);
                n.push_back(k < normals.size() ? normals[k] : glm::vec3(0.0f, 1.0f, 0.0f));
                u.push_back(k < uvs.size() ? uvs[k] : glm::vec2(0.0f));
            }
            // The piece about its own middle, placed there: its box is its body's one shape.
            const glm::vec3 middle = (glm::min(glm::min(v[0], v[1]), v[2]) + glm::max(glm::max(v[0], v[1]), v[2])) * 0.5f;
            // The middle is that of the bounding box, not the average of the corners: (0,0,0),
            // (2,0,0), (0,4,0) have middle (1,2,0) and become (-1,-2,0), (1,-2,0), (-1,2,0).
            for (glm::vec3& p : v) p -= middle;
            auto piece = std::make_shared<kit::Mesh>();
            piece->set_vertices(std::move(v));
            piece->set_normals(std::move(n));
            piece->set_uvs(std::move(u));
            // The second triple is the first in reverse winding, which makes the back face.
            piece->set_triangles({0, 1, 2, 2, 1, 0});

            const engine::ObjectHandle h = e.create_object("Triangle " + std::to_string(i / 3));
            engine::SceneObject* o = e.get(h);
            // Hidden before it gets a renderer and a body, so it neither shows nor collides ahead
            // of the burst.
            o->set_active(false);
            o->set_layer(layer);
            auto& r = o->add_component<kit::MeshRenderer>();
            if (s < materials.size()) r.materials = {materials[s]};
            r.set_mesh(piece);
            auto& box = o->add_component<engine::BoxCollider>();
            const kit::Bounds b = piece->bounds();
            // A flat triangle still needs some thickness to collide.
            box.size = glm::max(b.size(), glm::vec3(0.02f));
            o->add_component<engine::RigidBody>();
            physics.prepare_shape(box, glm::vec3(1.0f));
            pieces_.push_back(h);
            // Must grow in step with pieces_: SplitMesh pairs the two by index.
            middles_.push_back(middle);
        }
    }
    // Each piece a body, and the object's own body built again without its collider.
    e.make_room_for_shown(pieces_.size(), pieces_.size() + 1);
}

engine::Routine meshbreaker::SplitMesh(bool destroy) {
    // Our renderers carry their mesh themselves; there is no skinned form, so
    // the burst always waits one frame, as an ordinary object's does.
    co_await engine::next_frame{};
    auto& e = engine();
    // The pieces appear inside this collider, so it goes off before they are shown.
    if (auto* c = object().get_component<engine::Collider>()) c->set_enabled(false);
    // Does nothing if the pieces are already there.
    make_pieces();
    auto* renderer = object().get_component<kit::MeshRenderer>();
    const glm::vec3 position = object().world_position();
    const glm::quat rotation = object().world_rotation();
    auto& random = e.random();
    for (std::size_t i = 0; i < pieces_.size(); ++i) {
        const engine::ObjectHandle h = pieces_[i];
        engine::SceneObject* o = e.get(h);
        if (!o) continue;
        // With the object at (10,0,0) turned 90 degrees about z, middle (1,2,0) lands at (8,1,0).
        // Placed before activation, so the piece starts from there.
        o->set_world_position(position + rotation * middles_[i]);
        o->set_world_rotation(rotation);
        o->set_active(true);
        glm::vec3 centre = position;
        // Every piece draws its own blast centre, never below the object's position, so they
        // scatter unevenly.
        centre.x += random.range(-0.5f, 0.5f);
        centre.y += random.range(0.0f, 0.5f);
        centre.z += random.range(-0.5f, 0.5f);
        const float force = static_cast<float>(random.range(300, 500));
        if (auto* body = o->get_component<engine::RigidBody>()) body->add_explosion_force(force, centre, 5.0f, 0.0f, engine::ForceMode::force);
        // Each piece goes after its own delay of 5 to 10, not all at once.
        e.destroy(h, 5.0f + random.range(0.0f, 5.0f));
    }
    pieces_.clear();
    middles_.clear();
    made_ = false;  // an object woken again makes its pieces again
    // Hidden in the same step that shows the pieces, so they take its place without a gap.
    if (renderer) renderer->set_enabled(false);
    co_await engine::wait_seconds{1.0f};
    // Without destroy the object stays, its renderer and collider off.
    if (destroy) e.destroy(object_handle());
}

void Breakable::break_now() {
    if (broken_) return;
    auto* breaker = object().get_component<meshbreaker>();
    if (!breaker) {
        engine::log::error("game", "Breakable \"{}\": no meshbreaker to burst it", object().path());
        return;
    }
    // Set only once a meshbreaker is found, so a failed call leaves the object unbroken and a
    // later one can still succeed.
    broken_ = true;
    breaker->split(true);
    // The object is still in place here, since the burst waits a frame and the removal a second
    // more.
    if (!debris.empty()) engine().instantiate(debris, object().world_position(), object().world_rotation());
}

void Breakable::on_shot(engine::Engine& e, engine::ObjectHandle struck) {
    // Only the struck object itself is asked, not its parents. A disabled Breakable ignores shots,
    // though break_now called directly does not check this.
    if (engine::SceneObject* o = e.get(struck))
        if (auto* b = o->get_component<Breakable>(); b && b->is_active_and_enabled()) b->break_now();
}

void register_effects_types(engine::Registry& r) {
    r.behaviour<ProjectileScript>("ProjectileScript")
        .template_field("hitPrefab", &ProjectileScript::hitPrefab)
        .field("shotSFX", &ProjectileScript::shotSFX)
        .field("hitSFX", &ProjectileScript::hitSFX)
        .field("trails", &ProjectileScript::trails);
    // The name is bound to split, which starts the routine, not to the routine itself.
    r.behaviour<meshbreaker>("meshbreaker").method("SplitMesh", &meshbreaker::split);
    r.behaviour<Breakable>("Breakable")
        .template_field("debris", &Breakable::debris)
        .method("break_now", &Breakable::break_now)
        .method("broken", &Breakable::broken);
}
