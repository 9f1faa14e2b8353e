/*
 * Answers the "level" command with one JSON snapshot of the level in play: the panel on screen,
 * the goal, the hero and his shots, wave boxes, living enemies and vehicles. It starts from the
 * two level singletons, fails when either is missing, then collects the rest from the engine's
 * active components. The list of living enemies is shared with the view command and the replay
 * digest, and the hero's report with the digest, so a change to either shows there too.
 */
#include "driver.h"

#include "engine/engine.h"
#include "game/level/level.h"
#include "game/state/profile.h"
#include "kit/character.h"
#include "kit/path.h"
#include "kit/shooter.h"

// {"cmd":"level"}: what a test or a bot needs to play the level as a player.

namespace {

nlohmann::json vec3_json(glm::vec3 v) { return nlohmann::json::array({v.x, v.y, v.z}); }

// A handle that resolves to no object counts as inactive, so callers need no check of their own.
bool active(engine::Engine& e, engine::ObjectHandle h) {
    const engine::SceneObject* o = e.get(h);
    return o && o->active_in_hierarchy();
}

// The first match wins, so the order is a priority: with the complete and pause panels both up the
// answer is "won". A null starter only skips the "start" test.
std::string panel_of(engine::Engine& e, const ingamegui& gui, const gamestarter* starter) {
    if (active(e, gui.loading_panel)) return "leaving";
    if (active(e, gui.complete_panel) || active(e, gui.double_panel)) return "won";
    if (active(e, gui.fail_panel)) return "failed";
    if (active(e, gui.pause_panel)) return "paused";
    if (starter && active(e, starter->start_panel)) return "start";
    return "playing";
}

}  // namespace

// An enemy without a character controller counts as alive while its object is active, since
// nothing can report it dead. The pointers are borrowed from the engine, so use them before
// objects can be destroyed.
std::vector<const engine::SceneObject*> live_enemies(engine::Engine& e) {
    std::vector<const engine::SceneObject*> out;
    for (const EnemyDead* en : e.find_components<EnemyDead>()) {
        const engine::SceneObject& o = en->object();
        const auto* c = o.get_component<kit::CharacterController>();
        if (o.active_in_hierarchy() && !(c && c->is_dead())) out.push_back(&o);
    }
    return out;
}

// Null when there is no starter, its controller list is empty, or the first handle in it resolves
// to nothing. Health alone is null when the hero has no character controller.
nlohmann::json hero_report(engine::Engine& e) {
    const gamestarter* starter = gamestarter::get();
    if (!starter || starter->thirdpersoncontroller.empty()) return nullptr;
    const engine::SceneObject* h = e.get(starter->thirdpersoncontroller[0]);
    if (!h) return nullptr;
    const auto* c = h->get_component<kit::CharacterController>();
    return {{"path", h->path()}, {"position", vec3_json(h->world_position())},
            {"health", c ? nlohmann::json(c->health) : nlohmann::json(nullptr)}};
}

namespace {

void level_command(Driver& d, const nlohmann::json&, nlohmann::json& out) {
    engine::Engine& e = d.engine();
    ingamegui* gui = ingamegui::get();
    gamestarter* starter = gamestarter::get();
    if (!gui || !starter) throw DriverError("no level is being played (scene \"" + e.scene_name() + "\")");
    const int level_no = GameManager1::level_no();
    out["level_no"] = level_no;
    out["kills"] = gui->killed_enemies;
    // The level number indexes the targets from zero: with three entries, levels 0 to 2 have a
    // target, while -1 or 3 reads null.
    out["target"] = level_no >= 0 && static_cast<std::size_t>(level_no) < gui->totelenemies.size()
                        ? nlohmann::json(gui->totelenemies[static_cast<std::size_t>(level_no)])
                        : nlohmann::json(nullptr);
    out["panel"] = panel_of(e, *gui, starter);
    out["mode"] = control_mode_name(starter->mode);

    out["hero"] = hero_report(e);
    // What the hero's gun did this level: shots fired, and those that struck a living character.
    const engine::SceneObject* hero = starter->thirdpersoncontroller.empty() ? nullptr : e.get(starter->thirdpersoncontroller[0]);
    const auto* gun = hero ? hero->get_component<kit::ThirdPersonShooter>() : nullptr;
    out["shots"] = {{"fired", gun ? gun->shots() : 0}, {"hit", gun ? gun->hits() : 0}};
    // Where the last shot that struck something struck it; null before the first.
    const bool struck = gun && gun->struck_any();
    // The struck object may be gone by now, in which case the point is still reported and only the
    // path is null.
    const engine::SceneObject* struck_object = struck ? e.get(gun->last_strike_object()) : nullptr;
    out["shots"]["point"] = struck ? vec3_json(gun->last_strike_point()) : nlohmann::json(nullptr);
    out["shots"]["path"] = struck_object ? nlohmann::json(struck_object->path()) : nlohmann::json(nullptr);

    nlohmann::json waves = nlohmann::json::array();
    for (const activeWave* w : e.find_components<activeWave>()) {
        if (!w->object().active_in_hierarchy()) continue;
        const auto* box = w->object().get_component<engine::BoxCollider>();
        const glm::vec3 scale = w->object().transform().scale();
        const glm::vec3 size = box ? box->size * scale : glm::vec3(0.0f);
        // The box's offset is scaled, then turned, then added to the object's position. With
        // offset (0, 1, 0), scale 2, no rotation and position (10, 0, 5) the centre is (10, 2, 5).
        // The size is scaled but not turned, so it runs along the object's own axes. Without a box
        // the wave reports its own position and a zero size.
        const glm::vec3 centre = w->object().world_position() + (box ? w->object().world_rotation() * (box->center * scale) : glm::vec3(0.0f));
        waves.push_back({{"path", w->object().path()}, {"wave_no", w->wave_no}, {"position", vec3_json(centre)},
                         {"size", vec3_json(size)}, {"fired", w->fired()}});
    }
    out["waves"] = std::move(waves);

    nlohmann::json enemies = nlohmann::json::array();
    for (const engine::SceneObject* o : live_enemies(e)) {
        const auto* c = o->get_component<kit::CharacterController>();
        enemies.push_back({{"path", o->path()}, {"position", vec3_json(o->world_position())},
                           {"health", c ? nlohmann::json(c->health) : nlohmann::json(nullptr)}});
    }
    out["enemies"] = std::move(enemies);

    nlohmann::json vehicles = nlohmann::json::array();
    for (const Traffic* t : e.find_components<Traffic>()) {
        const engine::SceneObject& o = t->object();
        if (!o.active_in_hierarchy()) continue;
        vehicles.push_back({{"path", o.path()}, {"position", vec3_json(o.world_position())}, {"bus", t->is_buss},
                            {"stopped", t->stopped()}});
    }
    out["vehicles"] = std::move(vehicles);

    const engine::SceneObject* car = e.get(gamestarter::current_car_player());
    out["vehicle"] = car ? nlohmann::json{{"path", car->path()}, {"position", vec3_json(car->world_position())}} : nlohmann::json(nullptr);
}

}  // namespace

void register_level_commands() { Driver::add_command("level", level_command); }
