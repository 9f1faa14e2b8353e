#include "driver.h"

#include <cmath>

#include "engine/animator.h"
#include "engine/audio.h"
#include "engine/engine.h"
#include "engine/log.h"
#include "engine/ui.h"

using nlohmann::json;

std::map<std::string, Driver::Command>& Driver::commands() {
    static std::map<std::string, Command> c;
    return c;
}

void Driver::add_command(const std::string& name, Command c) { commands()[name] = std::move(c); }

namespace {

std::string str_arg(const json& req, const char* key) {
    auto it = req.find(key);
    if (it == req.end() || !it->is_string()) throw DriverError(std::string("\"") + key + "\" must be a string");
    return it->get<std::string>();
}

json components_of(const engine::SceneObject& o) {
    json list = json::array();
    for (const auto& c : o.components()) list.push_back(c->type_name());
    return list;
}

// {"ref": path} passes the object, {"ref": path, "component": "Type"} that component.
engine::Value to_value(engine::Engine& e, const json& j) {
    if (j.is_boolean()) return j.get<bool>();
    if (j.is_number_integer()) return j.get<int>();
    if (j.is_number()) return j.get<float>();
    if (j.is_string()) return j.get<std::string>();
    if (j.is_null()) return std::monostate{};
    if (j.is_object() && j.contains("ref") && j.at("ref").is_string()) {
        const std::string path = j.at("ref").get<std::string>();
        engine::SceneObject* o = e.get(e.find(path));
        if (!o) throw DriverError("no object at path \"" + path + "\"");
        if (!j.contains("component")) return o->handle();
        if (!j.at("component").is_string()) throw DriverError("\"component\" must be a type name");
        const std::string type = j.at("component").get<std::string>();
        for (const auto& c : o->components())
            if (c->type_name() == type) return c->handle();
        throw DriverError("\"" + path + "\" has no component \"" + type + "\"");
    }
    throw DriverError("arguments may be bool, int, float, string, null or {\"ref\": path[, \"component\": type]}");
}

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

engine::SceneObject& Driver::object_at(const json& req) {
    const std::string path = str_arg(req, "path");
    engine::SceneObject* o = engine_.get(engine_.find(path));
    if (!o) throw DriverError("no object at path \"" + path + "\"");
    return *o;
}

engine::Component& Driver::component_of(const json& req) {
    const std::string type = str_arg(req, "type");
    if (req.contains("path")) {
        engine::SceneObject& o = object_at(req);
        for (const auto& c : o.components())
            if (c->type_name() == type) return *c;
        throw DriverError("\"" + o.path() + "\" has no component \"" + type + "\"");
    }
    engine::Component* found = nullptr;
    engine_.walk([&](engine::SceneObject& o) {
        for (const auto& c : o.components())
            if (!found && c->type_name() == type) found = c.get();
    });
    if (!found) throw DriverError("no component \"" + type + "\" in the scene");
    return *found;
}

json Driver::path_of(const engine::SceneObject* o) const { return o ? json(o->path()) : json(nullptr); }

std::string Driver::handle(const std::string& line) {
    json answer = json::object();
    try {
        json req = json::parse(line, nullptr, true);
        if (!req.is_object()) throw DriverError("each line must be a JSON object");
        auto cmd = req.find("cmd");
        if (cmd == req.end() || !cmd->is_string()) throw DriverError("missing \"cmd\"");
        auto it = commands().find(cmd->get<std::string>());
        if (it == commands().end()) throw DriverError("unknown command \"" + cmd->get<std::string>() + "\"");
        it->second(*this, req, answer);
        if (cmd->get<std::string>() == "quit") finished_ = true;
        answer["ok"] = true;
    } catch (const json::parse_error& e) {
        answer = {{"ok", false}, {"error", std::string("malformed JSON: ") + e.what()}};
    } catch (const DriverError& e) {
        answer = {{"ok", false}, {"error", e.what()}};
    } catch (const json::exception& e) {
        answer = {{"ok", false}, {"error", std::string("bad request: ") + e.what()}};
    }
    return answer.dump(-1, ' ', false, json::error_handler_t::replace);
}

// ---------------------------------------------------------------- the core commands

namespace {

json field_value(Driver& d, engine::Component& c, const std::string& field) {
    if (const engine::TypeInfo* t = c.type())
        if (const engine::FieldInfo* f = t->field(field)) {
            engine::WriteContext ctx{[&](engine::ObjectHandle h) { return d.path_of(d.engine().get(h)); }};
            return f->write(c, ctx);
        }
    // An animator's bool parameters read like fields.
    if (auto* a = dynamic_cast<engine::Animator*>(&c)) return a->get_bool(field);
    throw DriverError("type \"" + c.type_name() + "\" has no field \"" + field + "\"");
}

void set_field(Driver& d, engine::Component& c, const std::string& field, const json& value) {
    if (auto* a = dynamic_cast<engine::Animator*>(&c); a && !(a->type() && a->type()->field(field))) {
        if (!value.is_boolean()) throw DriverError("animator parameter \"" + field + "\" takes a bool");
        a->set_bool(field, value.get<bool>());
        return;
    }
    const engine::FieldInfo* f = c.type() ? c.type()->field(field) : nullptr;
    if (!f) throw DriverError("type \"" + c.type_name() + "\" has no field \"" + field + "\"");
    std::string error;
    if (!d.engine().set_field(c, field, value.dump(), error)) throw DriverError(error);
}

}  // namespace

void Driver::register_core_commands() {
    Driver::add_command("step", [](Driver& d, const json& req, json& out) {
        int frames = 1;
        if (req.contains("frames")) frames = req.at("frames").get<int>();
        else if (req.contains("seconds"))
            frames = static_cast<int>(std::ceil(req.at("seconds").get<double>() / (1.0 / 60.0) - 1e-9));
        if (frames < 0) throw DriverError("\"frames\" must not be negative");
        d.step(frames);
        out["frame"] = d.engine().time().frame_count;
        out["scene"] = d.engine().scene_name();
        out["time_scale"] = d.engine().time_scale();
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
                for (const auto& c : o.components()) has = has || c->type_name() == filter;
                if (!has) return;
            }
            list.push_back({{"path", o.path()}, {"active_self", o.active_self()}, {"active", o.active_in_hierarchy()},
                            {"components", components_of(o)}});
        });
        out["objects"] = list;
    });
    Driver::add_command("find", [](Driver& d, const json& req, json& out) {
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
        engine::WriteContext ctx{[&](engine::ObjectHandle h) { return d.path_of(d.engine().get(h)); }};
        for (auto* b : d.engine().find_components<engine::Button>()) {
            json bindings = json::array();
            for (const auto& cb : b->on_click) bindings.push_back(engine::FieldTraits<engine::ClickBinding>::write(cb, ctx));
            list.push_back({{"path", b->object().path()}, {"interactable", b->interactable},
                            {"active", b->is_active_and_enabled()}, {"bindings", bindings}});
        }
        out["buttons"] = list;
    });
    Driver::add_command("click", [](Driver& d, const json& req, json& out) {
        engine::SceneObject& o = d.object_at(req);
        auto* b = o.get_component<engine::Button>();
        if (!b) throw DriverError("\"" + o.path() + "\" has no Button");
        if (!b->takes_input())
            throw DriverError("button \"" + o.path() + "\" does not take input (" +
                              (b->interactable ? "inactive or disabled" : "not interactable") + ")");
        b->click();
        out["clicked"] = o.path();
    });
    Driver::add_command("call", [](Driver& d, const json& req, json& out) {
        engine::Component& c = d.component_of(req);
        std::vector<engine::Value> args;
        if (req.contains("args")) {
            if (!req.at("args").is_array()) throw DriverError("\"args\" must be an array");
            for (const auto& a : req.at("args")) args.push_back(to_value(d.engine(), a));
        }
        engine::Value result;
        std::string error;
        if (!d.engine().call(c, str_arg(req, "method"), args, result, error)) throw DriverError(error);
        if (!std::holds_alternative<std::monostate>(result)) out["result"] = from_value(d.engine(), result);
    });
    Driver::add_command("get", [](Driver& d, const json& req, json& out) {
        const std::string type = str_arg(req, "type");
        const std::string field = str_arg(req, "field");
        // Run-wide statics read as type "Class", field "name".
        if (!req.contains("path"))
            if (const auto* s = d.engine().registry().find_static(type + "." + field)) {
                out["value"] = s->get();
                return;
            }
        out["value"] = field_value(d, d.component_of(req), field);
    });
    Driver::add_command("set", [](Driver& d, const json& req, json& out) {
        const std::string type = str_arg(req, "type");
        const std::string field = str_arg(req, "field");
        if (!req.contains("value")) throw DriverError("missing \"value\"");
        if (!req.contains("path"))
            if (const auto* s = d.engine().registry().find_static(type + "." + field)) {
                if (!s->set(req.at("value"))) throw DriverError("wrong type for \"" + s->name + "\"");
                out["value"] = s->get();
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
        if (req.contains("int") && req.at("int").is_number_integer()) d.engine().prefs().set_int(key, req.at("int").get<int>());
        else if (req.contains("float") && req.at("float").is_number()) d.engine().prefs().set_float(key, req.at("float").get<float>());
        else throw DriverError("pref_set needs \"int\" (an integer) or \"float\" (a number)");
        out["key"] = key;
    });
    Driver::add_command("statics", [](Driver& d, const json&, json& out) {
        json s = json::object();
        for (const auto& st : d.engine().registry().statics()) s[st.name] = st.get();
        out["statics"] = s;
    });
    Driver::add_command("log", [](Driver&, const json& req, json& out) {
        std::uint64_t since = 0;
        if (req.contains("since")) since = req.at("since").get<std::uint64_t>();
        std::uint64_t next = 0;
        json lines = json::array();
        for (const auto& l : engine::log::since(since, &next))
            lines.push_back({{"index", l.index}, {"level", engine::log::level_name(l.level)}, {"component", l.component}, {"text", l.text}});
        out["lines"] = lines;
        out["next"] = next;
    });
    Driver::add_command("sounds", [](Driver& d, const json&, json& out) { out["sounds"] = d.engine().played_sounds(); });
    Driver::add_command("urls", [](Driver& d, const json&, json& out) { out["urls"] = d.engine().opened_urls(); });
    // The final save happens here, so the answer can say when it failed.
    Driver::add_command("quit", [](Driver& d, const json&, json&) {
        d.engine().quit();
        if (!d.engine().prefs().commit())
            throw DriverError("the profile could not be saved: " + d.engine().prefs().save_error());
    });
}
