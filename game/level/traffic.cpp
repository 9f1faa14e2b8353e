/*
 * Carries a traffic vehicle between following its path, standing for the player, being driven and
 * being left behind, and passes projectile hits on to people and vehicles. Touching a car pauses
 * it and records it in gamestarter::current_car_player; change_to_cars then gives it to physics
 * and its controller, and change_to_thirdperson takes the controller away again. Traffic::update
 * returns it to the path once the hero is far enough off. The path follower and the vehicle
 * controller are not meant to move the body together, so the handovers pause the path.
 */
#include "engine/log.h"
#include "game/level/level.h"
#include "kit/path.h"
#include "kit/vehicle.h"

namespace {

// Trigger boxes are passed over, and a disabled box still counts, so change_to_cars can find the
// solid one and switch it on.
engine::BoxCollider* solid_box(const engine::SceneObject& o) {
    for (const auto& c : o.components())
        if (auto* b = dynamic_cast<engine::BoxCollider*>(c.get()); b && !b->is_trigger) return b;
    return nullptr;
}

void restart(engine::Engine& e, engine::Handle<engine::Animator> h, bool activate_object) {
    engine::Animator* a = e.get(h);
    if (!a) return;
    // off_all_animations deactivates the whole object of each person but only the animator of the
    // door, so only the persons need activating here.
    if (activate_object) a->object().set_active(true);
    a->rebind();
    a->set_enabled(true);
}

}  // namespace

void rotating::update() {
    const glm::vec3 radians = glm::radians(glm::vec3(xAngle, yAngle, zAngle));
    const glm::quat turn(radians);
    engine::Transform& t = object().transform();
    // Multiplying on the right turns about the object's own axes, on the left about the world's;
    // normalizing keeps rounding errors from building up over many turns.
    if (is_self) {
        t.set_rotation(glm::normalize(t.rotation() * turn));
    } else {
        const glm::quat world = object().world_rotation();
        object().set_world_rotation(glm::normalize(turn * world));
    }
}

bool Traffic::stopped() const {
    const auto* path = object().get_component<kit::PathFollower>();
    return path && path->is_paused();
}

void Traffic::pause_path() {
    if (auto* path = object().get_component<kit::PathFollower>()) path->pause();
}

void Traffic::resume_path() {
    if (auto* path = object().get_component<kit::PathFollower>()) path->resume();
}

void Traffic::start() { off_all_animations(); }

// Back to the path once the hero is range away; nothing here ever stops a vehicle.
void Traffic::update() {
    // The engine keeps the list by tag: a lookup each frame costs nothing, and the first copies nothing.
    player = engine().find_first_with_tag("Player");
    if (!player.is_set()) return;
    const engine::SceneObject* hero = engine().get(player);
    if (!hero) return;
    distance = glm::distance(object().world_position(), hero->world_position());
    // With range at 30, a hero at 30 sends the vehicle back and one at 29.9 leaves it as it is.
    // Making the body kinematic without gravity undoes what driving set, so physics no longer
    // pulls it off the path.
    if (distance >= range) {
        resume_path();
        if (auto* rb = object().get_component<engine::RigidBody>()) {
            rb->set_use_gravity(false);
            rb->set_kinematic(true);
        }
        on_tyre_rotation();
    }
}

void Traffic::on_trigger_enter(engine::Collider& other) {
    if (other.object().tag() != "Player") return;
    if (is_buss) {
        off_tyre_rotation();
        pause_path();
        return;
    }
    ingamegui* gui = ingamegui::get();
    // Once the level is won or lost no car is offered: the end panel stays alone.
    const bool over = gui && (gui->won() || gui->failed());
    if (engine().prefs().get_int("tut") == 0 && gui && !over) gui->tut_active();
    if (gui && !over) engine().set_active(gui->car_btn, true);
    engine::log::info("game", "i am new changers{}", other.object().name());
    // The car stops and becomes the current one even when no button is offered, as after the
    // level's end.
    pause_path();
    off_tyre_rotation();
    gamestarter::current_car_player() = object_handle();
}

void Traffic::on_trigger_exit(engine::Collider& other) {
    // The exit may concern an object that is already gone, so its handle is checked before its tag
    // is read.
    if (!engine().alive(other.object_handle()) || other.object().tag() != "Player") return;
    if (is_buss) {
        on_tyre_rotation();
        resume_path();
        return;
    }
    // Leaving a car only withdraws the offer: it stays paused and recorded as current, and update
    // sets it moving once the hero is range away. A bus leaves at once.
    ingamegui* gui = ingamegui::get();
    if (!gui) return;
    if (engine().prefs().get_int("tut") == 0) engine().set_active(gui->pick_car_panel, false);
    engine().set_active(gui->car_btn, false);
}

void Traffic::on_tyre_rotation() {
    // Update calls this every frame while the hero is far off, so tyres already turning are left
    // alone.
    for (auto h : rotate_objects)
        if (rotating* r = engine().get(h); r && !r->enabled()) r->set_enabled(true);
}

void Traffic::off_tyre_rotation() {
    for (auto h : rotate_objects)
        if (rotating* r = engine().get(h)) r->set_enabled(false);
}

void Traffic::off_all_animations() {
    if (engine::Animator* a = engine().get(door)) a->set_enabled(false);
    if (engine::Animator* a = engine().get(entery_person)) a->object().set_active(false);
    if (engine::Animator* a = engine().get(exit_person)) a->object().set_active(false);
}

void Traffic::change_to_cars() {
    // The path stops first so that it doesn't work against the controller, and the body turns
    // dynamic only after its solid box and gravity are on.
    pause_path();
    if (auto* box = solid_box(object())) box->set_enabled(true);
    auto* rb = object().get_component<engine::RigidBody>();
    if (rb) rb->set_use_gravity(true);
    auto* vehicle = object().get_component<kit::VehicleController>();
    if (vehicle) vehicle->set_enabled(true);
    if (rb) rb->set_kinematic(false);
    gamestarter::current_car_player() = object_handle();
    if (vehicle) {
        const auto cameras = engine().find_components<kit::VehicleCamera>();
        if (!cameras.empty()) cameras.front()->follow(*vehicle);
    }
}

void Traffic::enable_entery_cars() {
    off_all_animations();
    restart(engine(), door, false);
    restart(engine(), entery_person, true);
}

void Traffic::enable_exit_cars() {
    off_all_animations();
    restart(engine(), door, false);
    restart(engine(), exit_person, true);
}

// The abandoned car rests under physics where it was left until the hero is range away.
void Traffic::change_to_thirdperson() {
    gamestarter::current_car_player() = object_handle();
    if (auto* rb = object().get_component<engine::RigidBody>()) rb->set_use_gravity(true);
    if (auto* vehicle = object().get_component<kit::VehicleController>()) vehicle->set_enabled(false);
    pause_path();
}

void Traffic::destroytraffic() {
    pause_path();
    if (!destroyeffect.empty()) engine().instantiate(destroyeffect, object().world_position(), glm::quat(1.0f, 0.0f, 0.0f, 0.0f));
    object().set_active(false);
    // The vehicle is hidden, not destroyed: active_now shows it again 20 seconds later and resumes
    // the path paused above.
    invoke("active_now", 20.0f);
}

void Traffic::active_now() {
    object().set_active(true);
    resume_path();
}

void traffic_projectile_hook(engine::Engine& e, const kit::ProjectileHit& hit) {
    engine::SceneObject* struck = e.get(hit.object);
    if (!struck) return;
    if (struck->tag() == "person")
        if (auto* person = struck->get_component<persondestroy>()) person->person_death();
    // The struck part sits two levels below the vehicle, so Traffic is looked for on the parent's
    // parent; a gap anywhere in that chain destroys nothing.
    if (struck->tag() == "traffic") {
        if (engine::SceneObject* parent = e.get(struck->parent()))
            if (engine::SceneObject* vehicle = e.get(parent->parent()))
                if (auto* t = vehicle->get_component<Traffic>()) t->destroytraffic();
        engine::log::info("game", "i am traffic");
    }
}
