/*
 * Lets a client play through the game's input service and look at its physics: one command sets or
 * reads an input action, one lists moving bodies, and one casts a line through the scene. Each is
 * a plain function that takes the driver, the request and the answer, and becomes reachable by
 * name once register_kit_commands has run. They reach the input and physics services through the
 * driver's engine and refuse bad requests by throwing DriverError. The input command completes its
 * checks before it changes anything, then reports the action's current state.
 */
#include "driver.h"

#include <cmath>
#include <optional>

#include "engine/engine.h"
#include "engine/physics.h"
#include "kit/character.h"
#include "kit/input.h"

// Driver commands of the play kit: input actions, bodies, ray casts.

namespace {

float number_arg(const nlohmann::json& req, const char* key) { return Driver::float_arg(req, key); }

// at() throws the library's own error when the key is absent, so callers test contains first to
// keep the key optional.
bool bool_arg(const nlohmann::json& req, const char* key) {
    const auto& v = req.at(key);
    if (!v.is_boolean()) throw DriverError(std::string("\"") + key + "\" must be true or false");
    return v.get<bool>();
}

// {"cmd":"input","action":"move","x":0,"y":1}, {"cmd":"input","action":"fire","down":true},
// {"cmd":"input","action":"steer","value":-1}; {"cmd":"input","action":"jump","tap":true}
// (a press and its release before the next frame); {"cmd":"input","action":"look","motion":[dx,dy]}
// (pointer motion in pixels, x right, y up, added to what the frame turns by);
// {"cmd":"input","device":"touch"} (the device used last, with or without an action).
// With no value it only reads the action. Values are seen by the game from the next frame on.
void input_command(Driver& d, const nlohmann::json& req, nlohmann::json& out) {
    auto& in = d.engine().service<kit::InputActions>();
    std::optional<kit::Device> device;
    if (auto dev = req.find("device"); dev != req.end()) {
        // A value that is not a string and a name that is not known both end up as an empty
        // optional, so one message covers the two.
        device = dev->is_string() ? kit::device_from_name(dev->get<std::string>()) : std::nullopt;
        if (!device) {
            std::string all;
            for (auto n : kit::device_names) all += (all.empty() ? "" : ", ") + std::string(n);
            throw DriverError("\"device\" must be one of " + all);
        }
    }
    auto name = req.find("action");
    // A device without an action is a complete request: it is applied and answered here, and the
    // action code below is skipped.
    if (name == req.end() && device) {
        in.set_device(*device);
        out["device"] = std::string(kit::device_name(in.device()));
        return;
    }
    if (name == req.end() || !name->is_string()) throw DriverError("\"action\" must be a string");
    const auto action = kit::action_from_name(name->get<std::string>());
    if (!action) {
        std::string all;
        for (auto n : kit::action_names) all += (all.empty() ? "" : ", ") + std::string(n);
        throw DriverError("unknown action \"" + name->get<std::string>() + "\" (actions: " + all + ")");
    }
    const bool has_xy = req.contains("x") || req.contains("y");
    const bool has_value = req.contains("value");
    const bool has_down = req.contains("down");
    const bool has_tap = req.contains("tap");
    const bool has_motion = req.contains("motion");
    // The presence of "tap" is what counts, so even "tap": false is refused for an axis or beside
    // "down".
    if (has_tap && (has_down || kit::action_kind(*action) != kit::ActionKind::button))
        throw DriverError("\"tap\" presses a button (fire, jump, enter_vehicle, reload) and takes no \"down\"");
    if (has_motion && (*action != kit::Action::look || has_xy))
        throw DriverError("\"motion\" is pointer motion of \"look\", beside no \"x\", \"y\"");
    glm::vec2 motion(0.0f);
    if (has_motion) {
        const auto& m = req.at("motion");
        if (!m.is_array() || m.size() != 2) throw DriverError("\"motion\" must be [dx, dy]");
        // Converted before the switch, so a bad number in "motion" is refused while the input is
        // still unchanged.
        motion = {Driver::float_of(m[0], "\"motion\"[0]"), Driver::float_of(m[1], "\"motion\"[1]")};
    }
    // "tap": false is accepted for a button and presses nothing.
    const bool tap = has_tap && bool_arg(req, "tap");
    const std::string what = "\"" + std::string(kit::action_name(*action)) + "\"";
    // Each kind of action refuses keys meant for another kind before it sets a value, so a refused
    // request leaves the input as it was. With none of its keys present, a case changes nothing
    // and the command only reads.
    switch (kit::action_kind(*action)) {
        case kit::ActionKind::axis2:
            if (has_value || has_down) throw DriverError(what + " takes \"x\" and \"y\"");
            if (has_xy) {
                // One coordinate alone is refused, since the command would otherwise have to
                // invent the other.
                if (!req.contains("x") || !req.contains("y")) throw DriverError(what + " takes both \"x\" and \"y\"");
                in.set_axis2(*action, {number_arg(req, "x"), number_arg(req, "y")});
            }
            break;
        case kit::ActionKind::axis1:
            // Either key can drive a one-axis action, but not both at once, because they would
            // write the same action twice.
            if (has_xy || (has_value && has_down)) throw DriverError(what + " takes \"value\" or \"down\"");
            if (has_value) in.set_axis(*action, number_arg(req, "value"));
            if (has_down) {
                // Steering runs from -1 to 1, and a pressed or released state cannot say which
                // side is meant.
                if (*action == kit::Action::steer) throw DriverError(what + " takes \"value\" from -1 to 1");
                in.set_button(*action, bool_arg(req, "down"));
            }
            break;
        case kit::ActionKind::button:
            if (has_xy || has_value) throw DriverError(what + " is a button: it takes \"down\"");
            if (has_down) in.set_button(*action, bool_arg(req, "down"));
            if (tap) {
                // Both calls belong to the tap: without the second, the button would stay held
                // after the command.
                in.set_button(*action, true);
                in.set_button(*action, false);
            }
            break;
    }
    if (has_motion) in.add_look_motion(motion);
    if (device) in.set_device(*device);
    // What the game sees in the current frame (a change shows from the next step).
    out["action"] = std::string(kit::action_name(*action));
    out["device"] = std::string(kit::device_name(in.device()));
    // Runs for every accepted request, so the keys of the answer depend only on the kind of action
    // and not on what the request set.
    switch (kit::action_kind(*action)) {
        case kit::ActionKind::axis2: {
            const glm::vec2 v = in.axis2(*action);
            out["x"] = v.x;
            out["y"] = v.y;
            if (*action == kit::Action::look) {
                const glm::vec2 m = in.look_motion();
                out["motion"] = nlohmann::json::array({m.x, m.y});
            }
            break;
        }
        case kit::ActionKind::axis1: out["value"] = in.axis(*action); break;
        case kit::ActionKind::button:
            out["down"] = in.down(*action);
            out["pressed"] = in.pressed(*action);
            out["released"] = in.released(*action);
            break;
    }
}

}  // namespace

// ---- bodies and ray casts

namespace {

nlohmann::json vec3_json(glm::vec3 v) { return nlohmann::json::array({v.x, v.y, v.z}); }

// Exactly three numbers are required. A bad element is named by its index from 0, so the y of
// "from" is reported as "from"[1].
glm::vec3 vec3_arg(const nlohmann::json& req, const char* key) {
    auto it = req.find(key);
    if (it == req.end() || !it->is_array() || it->size() != 3)
        throw DriverError(std::string("\"") + key + "\" must be [x, y, z]");
    glm::vec3 v{0.0f};
    for (int i = 0; i < 3; ++i) {
        v[i] = Driver::float_of((*it)[static_cast<std::size_t>(i)], std::string("\"") + key + "\"[" + std::to_string(i) + "]");
    }
    return v;
}

// {"cmd":"bodies"}: every rigid body and character, in hierarchy order.
void bodies_command(Driver& d, const nlohmann::json&, nlohmann::json& out) {
    nlohmann::json list = nlohmann::json::array();
    d.engine().walk([&](engine::SceneObject& o) {
        auto* rb = o.get_component<engine::RigidBody>();
        auto* cc = o.get_component<kit::CharacterController>();
        // An object with either component is listed once, even when it has both.
        if (!rb && !cc) return;
        nlohmann::json b = {{"path", o.path()}, {"tag", o.tag()}, {"active", o.active_in_hierarchy()},
                            {"position", vec3_json(o.world_position())}};
        // The rigid body's velocity is preferred when the object also has a character controller.
        b["velocity"] = vec3_json(rb ? rb->velocity() : cc->velocity());
        // A character without a rigid body has no such flag to read and is reported as kinematic.
        b["kinematic"] = rb ? rb->is_kinematic : true;
        // "health" and "dead" appear only for characters, so their presence tells a client which
        // entries are characters.
        if (cc) {
            b["health"] = cc->health;
            b["dead"] = cc->is_dead();
        }
        list.push_back(std::move(b));
    });
    out["bodies"] = std::move(list);
}

// {"cmd":"raycast","from":[x,y,z],"to":[x,y,z]} (optional "all": every hit, "triggers": hit triggers too).
void raycast_command(Driver& d, const nlohmann::json& req, nlohmann::json& out) {
    const glm::vec3 from = vec3_arg(req, "from"), to = vec3_arg(req, "to");
    engine::QueryFilter f;
    // Without "triggers" the filter keeps the default it was built with.
    if (req.contains("triggers")) f.hit_triggers = bool_arg(req, "triggers");
    auto& physics = d.engine().service<engine::Physics>();
    auto describe = [&](const engine::RaycastHit& h) {
        // The hit carries a handle, which may not resolve. The entry is still reported then, with
        // a null path and an empty tag.
        const engine::SceneObject* o = d.engine().get(h.object);
        return nlohmann::json{{"path", d.path_of(o)}, {"tag", o ? o->tag() : ""}, {"point", vec3_json(h.point)},
                              {"normal", vec3_json(h.normal)}, {"distance", h.distance}};
    };
    if (req.contains("all") && bool_arg(req, "all")) {
        nlohmann::json hits = nlohmann::json::array();
        for (const auto& h : physics.linecast_all(from, to, f)) hits.push_back(describe(h));
        // Has to be worked out before the list is moved into the answer on the next line.
        out["hit"] = !hits.empty();
        out["hits"] = std::move(hits);
        return;
    }
    auto hit = physics.linecast(from, to, f);
    out["hit"] = hit.has_value();
    // Merges the hit's keys into the answer beside "hit", where "all" would put them in a "hits"
    // list. A miss leaves "hit": false alone.
    if (hit) out.update(describe(*hit));
}

}  // namespace

// Until this has run, handle answers these three names as unknown commands.
void register_kit_commands() {
    Driver::add_command("input", input_command);
    Driver::add_command("bodies", bodies_command);
    Driver::add_command("raycast", raycast_command);
}
