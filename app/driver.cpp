/*
 * Answers automation requests, each a JSON object on one line of text, by acting on a running
 * engine and writing back one JSON object per request. Lines come in through serve, which passes
 * each to handle; handle parses it, looks the command up by name in a map shared by the whole
 * process, and lets that command fill the answer. Commands refuse a request by throwing
 * DriverError, which handle turns into an error answer. The helpers for arguments, objects and
 * components throw the same way, so a command can use their results without checking them.
 * Commands have to be registered before a line that names them is handled.
 */
#include "driver.h"

#include <istream>
#include <ostream>

#include <cfloat>
#include <climits>
#include <cmath>

#include "engine/animator.h"
#include "engine/audio.h"
#include "engine/engine.h"
#include "engine/json_view.h"
#include "engine/log.h"
#include "engine/ui.h"
#include "replay.h"

using nlohmann::json;

// The map is a local static, so it is built on the first call and exists however early a module
// adds its commands. It belongs to no single driver: every Driver object looks up the same
// entries.
std::map<std::string, Driver::Command>& Driver::commands() {
    static std::map<std::string, Command> c;
    return c;
}

// Assigns through operator[], so adding a name a second time silently replaces the earlier
// command.
void Driver::add_command(const std::string& name, Command c) { commands()[name] = std::move(c); }

namespace {

// An absent key and a value of another type are refused with the same message. The empty string is
// a string and passes, so callers that mind it must check for themselves.
std::string str_arg(const json& req, const char* key) {
    auto it = req.find(key);
    if (it == req.end() || !it->is_string()) throw DriverError(std::string("\"") + key + "\" must be a string");
    return it->get<std::string>();
}

// One entry per component, in the object's own order. A type attached twice is therefore listed
// twice.
json components_of(const engine::SceneObject& o) {
    json list = json::array();
    for (const auto& c : o.components()) list.push_back(c->type_name());
    return list;
}

// {"ref": path} passes the object, {"ref": path, "component": "Type"} that component.
engine::Value to_value(engine::Engine& e, const json& j, std::size_t i) {
    // Arguments are counted from 0 in error messages, so the second one is reported as "argument
    // 1".
    const std::string what = "argument " + std::to_string(i);
    if (j.is_boolean()) return j.get<bool>();
    // Integers are tested before the general number case, because is_number is true for them too.
    // So 3 reaches the method as an int and 3.0 as a float, and an integer too large for an int is
    // refused instead of becoming a float.
    if (j.is_number_integer()) return static_cast<int>(Driver::int_of(j, what, INT_MIN, INT_MAX));
    if (j.is_number()) return Driver::float_of(j, what);
    if (j.is_string()) return j.get<std::string>();
    if (j.is_null()) return std::monostate{};
    // An object without a string under "ref" does not enter this branch and ends in the general
    // refusal at the bottom.
    if (j.is_object() && j.contains("ref") && j.at("ref").is_string()) {
        const std::string path = j.at("ref").get<std::string>();
        engine::SceneObject* o = e.get(e.find(path));
        if (!o) throw DriverError("no object at path \"" + path + "\"");
        if (!j.contains("component")) return o->handle();
        if (!j.at("component").is_string()) throw DriverError("\"component\" must be a type name");
        const std::string type = j.at("component").get<std::string>();
        // The first component of the type wins. When an object carries two of them, the second
        // cannot be named by this form of argument.
        for (const auto& c : o->components())
            if (c->type_name() == type) return c->handle();
        throw DriverError("\"" + path + "\" has no component \"" + type + "\"");
    }
    throw DriverError("arguments may be bool, int, float, string, null or {\"ref\": path[, \"component\": type]}");
}

// The engine writes field values as its own JSON; the driver answers in its library's.
json to_json(const engine::JsonValue& v) { return json::parse(v.dump()); }

// The returned context keeps a reference to the driver and must not outlive it. A handle is
// written as its object's path, or as a default JsonValue when the engine no longer resolves it.
engine::WriteContext write_context(Driver& d) {
    return engine::WriteContext{[&d](engine::ObjectHandle h) {
        const engine::SceneObject* o = d.engine().get(h);
        return o ? engine::JsonValue(o->path()) : engine::JsonValue();
    }};
}

// The counterpart of to_value for results: a handle comes out in the same {"ref": ...} form that
// to_value accepts, so a client can pass a returned object on as an argument of a later call.
// Handles that no longer resolve become null, and plain values are converted by the JSON library.
json from_value(engine::Engine& e, const engine::Value& v) {
    return std::visit([&](const auto& x) -> json {
        using X = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<X, std::monostate>) return nullptr;
        else if constexpr (std::is_same_v<X, engine::ObjectHandle>) {
            const engine::SceneObject* o = e.get(x);
            return o ? json{{"ref", o->path()}} : json(nullptr);
        } else if constexpr (std::is_same_v<X, engine::Handle<engine::Component>>) {
            const engine::Component* c = e.get(x);
            return c ? json{{"ref", c->object().path()}, {"component", c->type_name()}} : json(nullptr);
        } else return x;
    }, v);
}

}  // namespace

Driver::Driver(engine::Engine& engine, StepFn step) : engine_(engine), step_(std::move(step)) {}

// The type is checked before the range, so 3.0 is refused even where 3 would be accepted. Signed
// and unsigned values are handled apart, since the library stores them in different types.
long long Driver::int_of(const json& v, const std::string& what, long long lo, long long hi) {
    auto refuse = [&] { return DriverError(what + " must be an integer from " + std::to_string(lo) + " to " + std::to_string(hi)); };
    if (!v.is_number_integer()) throw refuse();
    // Compared before any narrowing: 4294967297 is out of an int's range, not 1.
    if (v.is_number_unsigned()) {
        const auto u = v.get<std::uint64_t>();
        // The sign of hi has to be tested before the cast: hi = -1 would turn into
        // 18446744073709551615 as an unsigned number, and every value would pass.
        if (hi < 0 || u > static_cast<std::uint64_t>(hi)) throw refuse();
        return static_cast<long long>(u);
    }
    // Parsed negative numbers arrive here, because the parser stores integers of 0 and above as
    // unsigned.
    const auto i = v.get<std::int64_t>();
    if (i < lo || i > hi) throw refuse();
    return i;
}

long long Driver::int_arg(const json& req, const char* key, long long lo, long long hi) {
    auto it = req.find(key);
    const std::string what = std::string("\"") + key + "\"";
    // An absent key is passed on as a null value. Null is not an integer, so int_of refuses it
    // with the same message, including the range.
    return int_of(it == req.end() ? json() : *it, what, lo, hi);
}

float Driver::float_of(const json& v, const std::string& what) {
    if (!v.is_number()) throw DriverError(what + " must be a number");
    // Integers are welcome here as well. The range is checked on the double, before the cast: 1e39
    // is finite as a double but above FLT_MAX, about 3.4e38, and converting it to a float would be
    // undefined.
    const double d = v.get<double>();
    if (!std::isfinite(d) || std::fabs(d) > static_cast<double>(FLT_MAX))
        throw DriverError(what + " must be a number within a float's range");
    return static_cast<float>(d);
}

float Driver::float_arg(const json& req, const char* key) {
    auto it = req.find(key);
    const std::string what = std::string("\"") + key + "\"";
    if (it == req.end()) throw DriverError(what + " must be a number");
    return float_of(*it, what);
}

// find gives a handle and get turns it into a pointer, which is null when nothing is at the path.
// Throwing here is what lets callers take a plain reference.
engine::SceneObject& Driver::object_at(const json& req) {
    const std::string path = str_arg(req, "path");
    engine::SceneObject* o = engine_.get(engine_.find(path));
    if (!o) throw DriverError("no object at path \"" + path + "\"");
    return *o;
}

// With a "path", only that object is searched and nothing is remembered about the match. Without
// one, the whole scene is searched and the match is noted in last_match_ and last_matches_, which
// handle copies into the answer.
engine::Component& Driver::component_of(const json& req) {
    const std::string type = str_arg(req, "type");
    if (req.contains("path")) {
        engine::SceneObject& o = object_at(req);
        for (const auto& c : o.components())
            if (c->type_name() == type) return *c;
        throw DriverError("\"" + o.path() + "\" has no component \"" + type + "\"");
    }
    engine::Component* found = nullptr;
    int matches = 0;
    // The walk goes on after the first match because the total is needed too. With three
    // components of the type, the first one met is returned and last_matches_ becomes 3.
    engine_.walk([&](engine::SceneObject& o) {
        for (const auto& c : o.components())
            if (c->type_name() == type) {
                if (!found) found = c.get();
                ++matches;
            }
    });
    if (!found) throw DriverError("no component \"" + type + "\" in the scene");
    last_match_ = found->object().path();
    last_matches_ = matches;
    return *found;
}

json Driver::path_of(const engine::SceneObject* o) const { return o ? json(o->path()) : json(nullptr); }

void Driver::serve(std::istream& in, std::ostream& out) {
    std::string line;
    // Both stop conditions come before getline, so once the run has ended no further line is taken
    // from the input or waited for.
    while (!finished() && !engine_.quit_requested() && std::getline(in, line)) {
        // Blank lines are neither recorded nor answered. A client that counts answers must not
        // expect one for them.
        if (line.empty()) continue;
        // Recorded before it is handled, so the recording also holds requests that end in an
        // error.
        if (auto* r = replay::recorder()) r->command(line);
        // Flushed after each answer: a client that waits for the reply before sending its next
        // line would otherwise hang on a buffered stream.
        out << handle(line) << '\n' << std::flush;
    }
}

std::string Driver::handle(const std::string& line) {
    json answer = json::object();
    // Cleared for every line; otherwise a match found by an earlier command would be reported in
    // the answer to this one.
    last_match_.clear();
    last_matches_ = 0;
    try {
        // Deeply nested values are refused while they are read, before anything walks them.
        json req = json::parse(line, [](int depth, json::parse_event_t, json&) {
            // The exception leaves the parser midway and reaches the DriverError handler below, so
            // the client reads about the limit and not about malformed JSON. Returning true keeps
            // the value just read.
            if (depth > max_depth)
                throw DriverError("values nested deeper than " + std::to_string(max_depth) + " levels are refused");
            return true;
        }, true);
        // Valid JSON such as 5 or [1, 2] parses without error and is refused here, before keys are
        // looked up.
        if (!req.is_object()) throw DriverError("each line must be a JSON object");
        auto cmd = req.find("cmd");
        if (cmd == req.end() || !cmd->is_string()) throw DriverError("missing \"cmd\"");
        auto it = commands().find(cmd->get<std::string>());
        if (it == commands().end()) throw DriverError("unknown command \"" + cmd->get<std::string>() + "\"");
        // The command may throw at any point. Whatever it had put into the answer is then replaced
        // by the error, but changes it had already made to the game are not undone.
        it->second(*this, req, answer);
        // Without a path the first component of the type served: say whose it was.
        if (!last_match_.empty() && !req.contains("path")) {
            // For example, when two objects carry the requested type, "path" names the one that
            // was used and "matches" is 2, which tells the client that its request was ambiguous.
            answer["path"] = last_match_;
            answer["matches"] = last_matches_;
        }
        // Reached only when the command returned normally, so a quit that throws leaves finished_
        // as it was.
        if (cmd->get<std::string>() == "quit") finished_ = true;
        // Written last, so a command cannot change the outcome by setting "ok" itself.
        answer["ok"] = true;
    } catch (const json::parse_error& e) {
        answer = {{"ok", false}, {"error", std::string("malformed JSON: ") + e.what()}};
    } catch (const DriverError& e) {
        answer = {{"ok", false}, {"error", e.what()}};
    } catch (const json::exception& e) {
        // Covers errors the library raises inside a command, such as at() on an absent key.
        // parse_error derives from json::exception, so its handler has to stay ahead of this one
        // to be chosen.
        answer = {{"ok", false}, {"error", std::string("bad request: ") + e.what()}};
    }
    // An indent of -1 keeps the answer on a single line, as the protocol needs. Bytes that are not
    // valid UTF-8 are replaced, since dump would otherwise throw here, outside the try block.
    return answer.dump(-1, ' ', false, json::error_handler_t::replace);
}

// ---------------------------------------------------------------- the core commands

namespace {

// Declared fields come first. For an animator, any name that is not a declared field is taken as a
// parameter, so the refusal at the end is reached only by other types.
json field_value(Driver& d, engine::Component& c, const std::string& field) {
    if (const engine::TypeInfo* t = c.type())
        if (const engine::FieldInfo* f = t->field(field)) return to_json(f->write(c, write_context(d)));
    // An animator's bool parameters read like fields.
    if (auto* a = dynamic_cast<engine::Animator*>(&c)) return a->get_bool(field);
    throw DriverError("type \"" + c.type_name() + "\" has no field \"" + field + "\"");
}

void set_field(Driver& d, engine::Component& c, const std::string& field, const json& value) {
    // Takes the parameter path only when the animator declares no field of this name. This matches
    // the order in field_value, so a set and the read that follows it reach the same value.
    if (auto* a = dynamic_cast<engine::Animator*>(&c); a && !(a->type() && a->type()->field(field))) {
        if (!value.is_boolean()) throw DriverError("animator parameter \"" + field + "\" takes a bool");
        a->set_bool(field, value.get<bool>());
        return;
    }
    const engine::FieldInfo* f = c.type() ? c.type()->field(field) : nullptr;
    if (!f) throw DriverError("type \"" + c.type_name() + "\" has no field \"" + field + "\"");
    std::string error;
    // The engine parses the value itself, so it is passed on as text. The reason for a refusal
    // comes back through error.
    if (!d.engine().set_field(c, field, value.dump(), error)) throw DriverError(error);
}

// The value of a request as the engine's reader sees it.
struct ParsedValue {
    // The view is taken from the document's root, so the two are kept side by side and the caller
    // holds both while it reads.
    engine::JsonDocument doc;
    engine::JsonView view;
};
void parse_value(const json& value, ParsedValue& out) {
    std::string error;
    if (!out.doc.parse(value.dump(), error)) throw DriverError("\"value\": " + error);
    out.view = out.doc.root();
}

// Every object carries a transform; the driver reads and writes it like a
// component "Transform" with the fields of a scene file (rotation in Euler
// degrees) and the world position.
constexpr const char* kTransformFields = "position, rotation, scale, world_position";

// Also serves set_transform as the check for field names, which relies on the throw at the end for
// any name outside these four.
json transform_value(const engine::SceneObject& o, const std::string& field) {
    auto vec = [](glm::vec3 v) { return json::array({v.x, v.y, v.z}); };
    if (field == "position") return vec(o.transform().position());
    if (field == "rotation") return vec(o.transform().euler_degrees());
    if (field == "scale") return vec(o.transform().scale());
    if (field == "world_position") return vec(o.world_position());
    throw DriverError("\"Transform\" has no field \"" + field + "\" (fields: " + kTransformFields + ")");
}

void set_transform(engine::SceneObject& o, const std::string& field, const json& value) {
    transform_value(o, field);  // an unknown field is refused before the value is read
    ParsedValue p;
    parse_value(value, p);
    glm::vec3 v{0.0f};
    engine::ReadContext ctx;
    if (!engine::FieldTraits<glm::vec3>::read(p.view, v, ctx)) throw DriverError("field \"" + field + "\"" + ctx.error);
    // The last branch can stand for world_position without a test because transform_value has
    // already refused every other name. A field added there needs its own branch here, or it would
    // be written as a world position.
    if (field == "position") o.transform().set_position(v);
    else if (field == "rotation") o.transform().set_euler_degrees(v);
    else if (field == "scale") o.transform().set_scale(v);
    else o.set_world_position(v);
}

engine::SceneObject& transform_owner(Driver& d, const json& req) {
    if (!req.contains("path")) throw DriverError("\"Transform\" needs a \"path\" (every object has one)");
    return d.object_at(req);
}

}  // namespace

// The commands capture nothing and receive the driver with each call, so one registration serves
// every driver.
void Driver::register_core_commands() {
    Driver::add_command("step", [](Driver& d, const json& req, json& out) {
        // "frames" wins when "seconds" is given too, and with neither a single frame runs. A count
        // of 0 is allowed and still reports the current state.
        int frames = 1;
        if (req.contains("frames")) {
            frames = static_cast<int>(Driver::int_arg(req, "frames", 0, INT_MAX));
        } else if (req.contains("seconds")) {
            const float seconds = Driver::float_arg(req, "seconds");
            // The highest number of seconds whose frame count still fits an int: 2147483647 / 60,
            // shown in the message as 35791394.
            constexpr double most = INT_MAX / 60.0;
            if (seconds < 0.0f || seconds > most)
                throw DriverError("\"seconds\" must be from 0 to " + std::to_string(static_cast<long long>(most)));
            // Counts frames of 1/60 second and rounds up: 0.5 gives 30 frames, while 0.51 gives
            // 30.6 and so 31. Taking off 1e-9 first keeps a quotient that lies less than that
            // above a whole number from costing an extra frame.
            frames = static_cast<int>(std::ceil(seconds / (1.0 / 60.0) - 1e-9));
        }
        d.step(frames);
        // Read after the frames have run, so a scene change during the step shows in this answer.
        out["frame"] = d.engine().time().frame_count;
        out["scene"] = d.engine().scene_name();
        out["time_scale"] = d.engine().time_scale();
        out["overlay_paused"] = d.engine().overlay_paused();
    });
    Driver::add_command("scene", [](Driver& d, const json&, json& out) {
        out["scene"] = d.engine().scene_name();
        out["index"] = d.engine().scene_index();
    });
    Driver::add_command("objects", [](Driver& d, const json& req, json& out) {
        const std::string filter = req.contains("component") ? str_arg(req, "component") : "";
        json list = json::array();
        d.engine().walk([&](engine::SceneObject& o) {
            if (!filter.empty()) {
                bool has = false;
                // Compares exact type names, so asking for a base type does not find components of
                // derived types.
                for (const auto& c : o.components()) has = has || c->type_name() == filter;
                // Leaves only the callback for this object; the walk continues with the next.
                if (!has) return;
            }
            list.push_back({{"path", o.path()}, {"active_self", o.active_self()}, {"active", o.active_in_hierarchy()},
                            {"components", components_of(o)}});
        });
        out["objects"] = list;
    });
    Driver::add_command("find", [](Driver& d, const json& req, json& out) {
        if (req.contains("tag")) {
            // Active objects with the tag, in hierarchy order.
            json paths = json::array();
            for (engine::ObjectHandle h : d.engine().find_with_tag(str_arg(req, "tag")))
                if (const engine::SceneObject* o = d.engine().get(h)) paths.push_back(o->path());
            // "tag" wins over "path" when both are given. "path" repeats the first entry of
            // "paths" for clients that want a single object, and is null when there is none.
            out["exists"] = !paths.empty();
            out["path"] = paths.empty() ? json(nullptr) : paths[0];
            out["paths"] = paths;
            return;
        }
        // Unlike object_at, a path with nothing behind it is a normal answer here, with "exists"
        // false, so clients can ask whether an object is there without causing an error.
        engine::SceneObject* o = d.engine().get(d.engine().find(str_arg(req, "path")));
        out["exists"] = o != nullptr;
        if (o) {
            out["active_self"] = o->active_self();
            out["active"] = o->active_in_hierarchy();
            out["components"] = components_of(*o);
        }
    });
    Driver::add_command("buttons", [](Driver& d, const json&, json& out) {
        json list = json::array();
        const engine::WriteContext ctx = write_context(d);
        for (auto* b : d.engine().find_components<engine::Button>()) {
            json bindings = json::array();
            for (const auto& cb : b->on_click) bindings.push_back(to_json(engine::FieldTraits<engine::ClickBinding>::write(cb, ctx)));
            list.push_back({{"path", b->object().path()}, {"interactable", b->interactable},
                            {"active", b->is_active_and_enabled()}, {"bindings", bindings}});
        }
        out["buttons"] = list;
    });
    Driver::add_command("click", [](Driver& d, const json& req, json& out) {
        engine::SceneObject& o = d.object_at(req);
        auto* b = o.get_component<engine::Button>();
        if (!b) throw DriverError("\"" + o.path() + "\" has no Button");
        // Checked before clicking so that the client gets a reason. When the button is marked
        // interactable, the cause is reported as inactivity or a disabled state.
        if (!b->takes_input())
            throw DriverError("button \"" + o.path() + "\" does not take input (" +
                              (b->interactable ? "inactive or disabled" : "not interactable") + ")");
        // A full-screen ad lies over the whole interface: a tap would land on the ad.
        if (d.engine().overlay_paused())
            throw DriverError("button \"" + o.path() + "\" is covered by the full-screen ad (close the ad first)");
        b->click();
        out["clicked"] = o.path();
    });
    Driver::add_command("call", [](Driver& d, const json& req, json& out) {
        engine::Component& c = d.component_of(req);
        std::vector<engine::Value> args;
        if (req.contains("args")) {
            if (!req.at("args").is_array()) throw DriverError("\"args\" must be an array");
            // args.size() is read before the new element is added, so it is the index of the
            // argument being converted.
            for (const auto& a : req.at("args")) args.push_back(to_value(d.engine(), a, args.size()));
        }
        engine::Value result;
        std::string error;
        if (!d.engine().call(c, str_arg(req, "method"), args, result, error)) throw DriverError(error);
        // A method that returns nothing leaves "result" out altogether, while a returned handle
        // that no longer resolves gives "result": null.
        if (!std::holds_alternative<std::monostate>(result)) out["result"] = from_value(d.engine(), result);
    });
    Driver::add_command("get", [](Driver& d, const json& req, json& out) {
        const std::string type = str_arg(req, "type");
        const std::string field = str_arg(req, "field");
        if (type == "Transform") {
            out["value"] = transform_value(transform_owner(d, req), field);
            return;
        }
        // Run-wide statics read as type "Class", field "name".
        if (!req.contains("path"))
            if (const auto* s = d.engine().registry().find_static(type + "." + field)) {
                // Statics are tried only without a "path". Giving one therefore reaches a
                // component's field even when a static has the same full name.
                out["value"] = to_json(s->get());
                return;
            }
        out["value"] = field_value(d, d.component_of(req), field);
    });
    Driver::add_command("set", [](Driver& d, const json& req, json& out) {
        const std::string type = str_arg(req, "type");
        const std::string field = str_arg(req, "field");
        // Only an absent key is refused here. An explicit null counts as a value and goes on to
        // the code that reads it.
        if (!req.contains("value")) throw DriverError("missing \"value\"");
        if (type == "Transform") {
            engine::SceneObject& o = transform_owner(d, req);
            set_transform(o, field, req.at("value"));
            // Read back from the object, not echoed from the request, so the answer shows what the
            // transform holds now.
            out["value"] = transform_value(o, field);
            return;
        }
        if (!req.contains("path"))
            if (const auto* s = d.engine().registry().find_static(type + "." + field)) {
                ParsedValue p;
                parse_value(req.at("value"), p);
                std::string error;
                if (!s->set(p.view, error)) throw DriverError("\"" + s->name + "\"" + error + "; the static keeps its value");
                out["value"] = to_json(s->get());
                return;
            }
        engine::Component& c = d.component_of(req);
        set_field(d, c, field, req.at("value"));
        out["value"] = field_value(d, c, field);
    });
    Driver::add_command("text", [](Driver& d, const json& req, json& out) {
        engine::SceneObject& o = d.object_at(req);
        auto* t = o.get_component<engine::Text>();
        if (!t) throw DriverError("\"" + o.path() + "\" has no Text");
        out["text"] = t->text;
    });
    Driver::add_command("fill", [](Driver& d, const json& req, json& out) {
        engine::SceneObject& o = d.object_at(req);
        auto* i = o.get_component<engine::Image>();
        if (!i) throw DriverError("\"" + o.path() + "\" has no Image");
        out["fill"] = i->fill_amount();
    });
    Driver::add_command("key", [](Driver& d, const json& req, json& out) {
        const std::string key = str_arg(req, "key");
        if (key != "back") throw DriverError("unknown key \"" + key + "\" (known: back)");
        d.engine().press_back();
        out["key"] = key;
    });
    Driver::add_command("prefs", [](Driver& d, const json&, json& out) {
        // Kept in two objects, so a key present in both stores does not hide one of its values.
        json ints = json::object(), floats = json::object();
        for (const auto& [k, v] : d.engine().prefs().all_ints()) ints[k] = v;
        for (const auto& [k, v] : d.engine().prefs().all_floats()) floats[k] = v;
        out["ints"] = ints;
        out["floats"] = floats;
        // While saving fails the player's progress lives only in memory.
        if (!d.engine().prefs().save_error().empty()) out["unsaved"] = d.engine().prefs().save_error();
    });
    Driver::add_command("pref_set", [](Driver& d, const json& req, json& out) {
        const std::string key = str_arg(req, "key");
        // A value that does not fit is refused whole: nothing is stored.
        try {
            // The argument is converted before the setter is called, so a refused number never
            // reaches the store. When both keys are given, "int" wins.
            if (req.contains("int")) d.engine().prefs().set_int(key, static_cast<int>(Driver::int_arg(req, "int", INT_MIN, INT_MAX)));
            else if (req.contains("float")) d.engine().prefs().set_float(key, Driver::float_arg(req, "float"));
            else throw DriverError("nothing to store");
        } catch (const DriverError& e) {
            // Wraps every refusal from the block above, so the client sees the accepted forms
            // first and the particular cause at the end.
            throw DriverError(std::string("pref_set needs \"int\" (an integer from ") + std::to_string(INT_MIN) + " to " +
                              std::to_string(INT_MAX) + ") or \"float\" (a number within a float's range): " + e.what());
        }
        out["key"] = key;
    });
    Driver::add_command("statics", [](Driver& d, const json&, json& out) {
        json s = json::object();
        for (const auto& st : d.engine().registry().statics()) s[st.name] = to_json(st.get());
        out["statics"] = s;
    });
    Driver::add_command("log", [](Driver&, const json& req, json& out) {
        std::uint64_t since = 0;
        if (req.contains("since")) {
            // A negative number or one with a fraction, such as 1.0, is refused, because the
            // parser stores neither as unsigned.
            if (!req.at("since").is_number_unsigned()) throw DriverError("\"since\" must be a log index (0 or more)");
            since = req.at("since").get<std::uint64_t>();
        }
        std::uint64_t next = 0;
        json lines = json::array();
        for (const auto& l : engine::log::since(since, &next))
            lines.push_back({{"index", l.index}, {"level", engine::log::level_name(l.level)}, {"component", l.component}, {"text", l.text}});
        // "next" comes from the log together with the lines, so a client can send it as "since" in
        // its following request and read on from there.
        out["lines"] = lines;
        out["next"] = next;
    });
    Driver::add_command("sounds", [](Driver& d, const json&, json& out) { out["sounds"] = d.engine().played_sounds(); });
    Driver::add_command("urls", [](Driver& d, const json&, json& out) { out["urls"] = d.engine().opened_urls(); });
    // The final save happens here, so the answer can say when it failed.
    Driver::add_command("quit", [](Driver& d, const json&, json&) {
        // The quit is requested before the save is tried, so a failed save changes the answer into
        // an error but does not take the request back.
        d.engine().quit();
        if (!d.engine().prefs().commit())
            throw DriverError("the profile could not be saved: " + d.engine().prefs().save_error());
    });
}
