#include "scene/plan.h"

#include <algorithm>
#include <unordered_map>

#include "engine/log.h"

namespace engine {
namespace {

std::string in_quotes(std::string_view s) { return "\"" + std::string(s) + "\""; }

// Templates may include templates; this deep is surely a loop.
constexpr int kMaxTemplateDepth = 8;

std::string object_at(const ScenePlan& plan, int entry) { return "object " + in_quotes(plan.entries[entry].path); }

std::string component_at(const ScenePlan& plan, int entry, const TypeInfo& type) {
    return object_at(plan, entry) + ", component " + in_quotes(type.name());
}

// "object "A/B", component "T", field "f"[2]" for a reference's message.
std::string ref_at(const ScenePlan& plan, const ScenePlan::Ref& r) {
    return component_at(plan, r.owner, *r.type) + ", field " + in_quotes(r.field->name) + r.ref.where;
}

}  // namespace

std::unique_ptr<ScenePlan> ScenePlanner::compile(const std::string& file, const JsonView& root, std::string& error) const {
    auto plan = std::make_unique<ScenePlan>();
    plan->file = file;
    if (!compile_into(*plan, root, error, 0)) return nullptr;
    return plan;
}

bool ScenePlanner::compile_into(ScenePlan& plan, const JsonView& root, std::string& error, int depth) const {
    auto objects = root.member("objects");
    if (!objects || objects->kind() != JsonView::Kind::array) {
        error = plan.file + ": top level: expected {\"objects\": [...]}; scene not loaded";
        return false;
    }
    bool ok = true;
    objects->for_each_element([&](std::size_t, JsonView o) { return ok = object(plan, o, -1, error, depth); });
    if (!ok) return false;

    // References name objects by path inside the same file.
    std::unordered_map<std::string_view, int> by_path;
    by_path.reserve(plan.entries.size());
    for (int i = static_cast<int>(plan.entries.size()) - 1; i >= 0; --i) by_path[plan.entries[i].path] = i;
    for (auto& r : plan.refs) {
        if (r.target >= 0) continue;  // resolved inside an included template
        auto it = by_path.find(r.ref.path);
        if (it == by_path.end()) {
            error = plan.file + ": " + ref_at(plan, r) + ": reference " + in_quotes(r.ref.path) + " names no object; scene not loaded";
            return false;
        }
        r.target = it->second;
        std::string why = r.ref.bind(*plan.entries[it->second].object, false);
        if (!why.empty()) {
            error = plan.file + ": " + ref_at(plan, r) + ": reference " + in_quotes(r.ref.path) + " " + why + "; scene not loaded";
            return false;
        }
    }
    return true;
}

// The keys an object (or a template copy) may carry besides its components.
std::string ScenePlanner::object_keys(SceneObject& o, const JsonView& j, bool is_instance) const {
    std::string bad;
    j.for_each_member([&](std::string_view key, JsonView v) {
        if (!bad.empty()) return;
        auto need = [&](const char* what, bool ok) {
            if (!ok) bad = "field " + in_quotes(key) + ": expected " + what + ", found " + v.brief();
            return ok;
        };
        if (key == "name") return;
        if (is_instance ? (key == "template" || key == "overrides") : (key == "children" || key == "components")) return;
        if (key == "tag") {
            if (need("string", v.as_string().has_value())) o.set_tag(std::string(*v.as_string()));
        } else if (key == "layer") {
            if (auto s = v.as_string()) {
                int found = -1;
                for (std::size_t i = 0; i < layers_.size(); ++i)
                    if (layers_[i] == *s) found = static_cast<int>(i);
                if (found < 0) bad = "field \"layer\": no layer named " + in_quotes(*s);
                else o.set_layer(found);
            } else if (need("layer name or number", v.as_int().has_value())) {
                o.set_layer(static_cast<int>(*v.as_int()));
            }
        } else if (key == "active") {
            if (need("bool", v.as_bool().has_value())) o.active_self_ = *v.as_bool();
        } else if (key == "persistent") {
            if (need("bool", v.as_bool().has_value())) o.set_persistent(*v.as_bool());
        } else if (key == "transform") {
            if (!need("object", v.kind() == JsonView::Kind::object)) return;
            v.for_each_member([&](std::string_view tk, JsonView tv) {
                if (!bad.empty()) return;
                ReadContext ctx;
                bool ok = true;
                if (tk == "position") ok = FieldTraits<glm::vec3>::read(tv, o.transform().position, ctx);
                else if (tk == "scale") ok = FieldTraits<glm::vec3>::read(tv, o.transform().scale, ctx);
                else if (tk == "rotation") {
                    glm::vec3 e{0.0f};
                    ok = FieldTraits<glm::vec3>::read(tv, e, ctx);
                    if (ok) o.transform().set_euler_degrees(e);
                } else {
                    bad = "transform: unknown field " + in_quotes(tk);
                    return;
                }
                if (!ok) bad = "transform field " + in_quotes(tk) + ctx.error;
            });
        } else {
            bad = "unknown field " + in_quotes(key);
        }
    });
    return bad;
}

bool ScenePlanner::component_fields(ScenePlan& plan, int owner, Component& comp, const TypeInfo& type, const JsonView& fields,
                                    std::string& error) const {
    if (fields.kind() != JsonView::Kind::object) {
        error = plan.file + ": " + component_at(plan, owner, type) + ": \"fields\": expected object, found " + fields.brief() +
                "; scene not loaded";
        return false;
    }
    bool ok = true;
    fields.for_each_member([&](std::string_view fname, JsonView fv) {
        if (!ok) return;
        const FieldInfo* f = type.field(fname);
        if (!f) {
            error = plan.file + ": " + component_at(plan, owner, type) + ": unknown field " + in_quotes(fname) + "; scene not loaded";
            ok = false;
            return;
        }
        ReadContext ctx;
        if (!f->read(comp, fv, ctx)) {
            error = plan.file + ": " + component_at(plan, owner, type) + ", field " + in_quotes(fname) + ctx.error +
                    "; scene not loaded";
            ok = false;
            return;
        }
        for (auto& r : ctx.refs) plan.refs.push_back(ScenePlan::Ref{-1, std::move(r), owner, &type, f});
    });
    return ok;
}

bool ScenePlanner::object(ScenePlan& plan, const JsonView& j, int parent, std::string& error, int depth) const {
    const std::string parent_path = parent >= 0 ? plan.entries[parent].path + "/" : "";
    auto fail = [&](const std::string& where, const std::string& what) {
        error = plan.file + ": " + where + ": " + what + "; scene not loaded";
        return false;
    };
    if (j.kind() != JsonView::Kind::object)
        return fail(parent_path.empty() ? "objects" : "object " + in_quotes(parent_path), "expected object, found " + j.brief());
    if (j.member("template")) return instance(plan, j, parent, error, depth);

    auto obj = std::make_unique<SceneObject>();
    std::string name = "GameObject";
    if (auto n = j.member("name")) {
        auto s = n->as_string();
        if (!s) return fail("object " + in_quotes(parent_path + "?"), "field \"name\": expected string, found " + n->brief());
        name = std::string(*s);
    }
    std::string path = parent_path + name;
    obj->set_name(std::move(name));
    if (std::string bad = object_keys(*obj, j, false); !bad.empty()) return fail("object " + in_quotes(path), bad);

    const int index = static_cast<int>(plan.entries.size());
    plan.entries.push_back(ScenePlan::Entry{std::move(obj), parent, std::move(path)});
    auto at = [&] { return object_at(plan, index); };

    if (auto comps = j.member("components")) {
        if (comps->kind() != JsonView::Kind::array) return fail(at(), "field \"components\": expected array, found " + comps->brief());
        bool ok = true;
        comps->for_each_element([&](std::size_t ci, JsonView cj) {
            auto type_name = cj.member("type");
            auto tn = type_name ? type_name->as_string() : std::nullopt;
            if (!tn) return ok = fail(at() + ", component " + std::to_string(ci), "field \"type\": expected a type name");
            const TypeInfo* type = registry_.find(*tn);
            if (!type) return ok = fail(at(), "unknown component type " + in_quotes(*tn));
            auto cat = [&] { return component_at(plan, index, *type); };
            std::unique_ptr<Component> comp = type->create();
            comp->type_ = type;
            cj.for_each_member([&](std::string_view key, JsonView v) {
                if (!ok || key == "type") return;
                if (key == "enabled") {
                    auto b = v.as_bool();
                    if (!b) { ok = fail(cat(), "field \"enabled\": expected bool, found " + v.brief()); return; }
                    comp->enabled_ = *b;
                } else if (key == "fields") {
                    ok = component_fields(plan, index, *comp, *type, v, error);
                } else {
                    ok = fail(cat(), "unknown key " + in_quotes(key) + " (fields go under \"fields\")");
                }
            });
            if (ok) plan.entries[index].object->components_.push_back(std::move(comp));
            return ok;
        });
        if (!ok) return false;
    }
    if (auto kids = j.member("children")) {
        if (kids->kind() != JsonView::Kind::array) return fail(at(), "field \"children\": expected array, found " + kids->brief());
        bool ok = true;
        kids->for_each_element([&](std::size_t, JsonView kid) { return ok = object(plan, kid, index, error, depth); });
        if (!ok) return false;
    }
    return true;
}

bool ScenePlanner::instance(ScenePlan& plan, const JsonView& j, int parent, std::string& error, int depth) const {
    const std::string parent_path = parent >= 0 ? plan.entries[parent].path + "/" : "";
    auto tname = j.member("template")->as_string();
    auto fail = [&](const std::string& where, const std::string& what) {
        error = plan.file + ": " + where + ": " + what + "; scene not loaded";
        return false;
    };
    if (!tname) return fail("object under " + in_quotes(parent_path), "field \"template\": expected a template name");
    if (depth >= kMaxTemplateDepth) return fail("template " + in_quotes(*tname), "templates include each other too deeply");

    // The template is planned on its own, so its references stay inside the copy.
    const std::string tfile = (templates_ / (std::string(*tname) + ".json")).string();
    JsonDocument doc;
    std::string why;
    if (!doc.load(tfile, why)) return fail("template " + in_quotes(*tname), tfile + ": " + why);
    ScenePlan sub;
    sub.file = tfile;
    if (!compile_into(sub, doc.root(), error, depth + 1)) return false;
    if (sub.entries.empty() || std::count_if(sub.entries.begin(), sub.entries.end(), [](auto& e) { return e.parent < 0; }) != 1)
        return fail("template " + in_quotes(*tname), "a template holds exactly one root object");

    std::string name = sub.entries[0].object->name();
    if (auto n = j.member("name")) {
        auto s = n->as_string();
        if (!s) return fail("template " + in_quotes(*tname), "field \"name\": expected string, found " + n->brief());
        name = std::string(*s);
    }
    const std::string path = parent_path + name;
    const std::string at = "object " + in_quotes(path);
    const std::string old_root = sub.entries[0].path;
    SceneObject& root = *sub.entries[0].object;
    root.set_name(name);
    if (std::string bad = object_keys(root, j, true); !bad.empty()) return fail(at, bad);

    const int offset = static_cast<int>(plan.entries.size());
    for (auto& e : sub.entries) {
        e.parent = e.parent < 0 ? parent : e.parent + offset;
        e.path = path + e.path.substr(old_root.size());
        plan.entries.push_back(std::move(e));
    }
    for (auto& r : sub.refs) {
        r.target += offset;
        r.owner += offset;
        plan.refs.push_back(std::move(r));
    }

    if (auto overrides = j.member("overrides")) {
        if (overrides->kind() != JsonView::Kind::object) return fail(at, "field \"overrides\": expected object, found " + overrides->brief());
        bool ok = true;
        overrides->for_each_member([&](std::string_view type_name, JsonView fields) {
            if (!ok) return;
            SceneObject& o = *plan.entries[offset].object;
            Component* target = nullptr;
            for (auto& c : o.components_)
                if (c->type_ && c->type_->name() == type_name) { target = c.get(); break; }
            if (!target) { ok = fail(at, "overrides: the template's root has no component " + in_quotes(type_name)); return; }
            ok = component_fields(plan, offset, *target, *target->type_, fields, error);
        });
        if (!ok) return false;
    }
    return true;
}

}  // namespace engine
