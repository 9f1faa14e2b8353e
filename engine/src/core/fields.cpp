/*
 * Reads references written in JSON and turns them into handles in two stages. While fields are
 * read, read_ref only checks the shape of a reference, and ReadContext::defer queues it with its
 * destination, its position in the text and a binder. The binder needs the target object, so
 * handles are written when it is called with apply set, not during reading. Failures go through
 * the shared context, which keeps the first message. The remaining functions choose a component on
 * a target or look handles up in the current engine.
 */
#include "engine/fields.h"

#include <cstdint>

#include "engine/engine.h"
#include "engine/object.h"

namespace engine {

// Joins the parts with no separator, so each part has to carry its own punctuation.
std::string ReadContext::where() const {
    std::string w;
    for (const auto& p : parts_) w += p;
    return w;
}

// Keeps only the first error, since later ones may just follow from it. The constant false lets a
// reader write "return ctx.fail(...)".
bool ReadContext::fail(const std::string& what) {
    if (error.empty()) error = where() + ": " + what;
    return false;
}

bool ReadContext::expected(const char* what, const JsonView& found) {
    return fail(std::string("expected ") + what + ", found " + found.brief());
}

// The position is rendered to text now, because parts_ describes only where the reader currently
// stands.
void ReadContext::defer(std::string_view path, void* dest, RefBinder bind) {
    refs.push_back(DeferredRef{path, where(), dest, place_of(dest), std::move(bind)});
}

// Each frame lies inside the one before; a value outside its frame (kept by
// its reader somewhere else) has no place.
RefPlace ReadContext::place_of(void* dest) const {
    // Example: the outer frame starts at 1000, its list sits at 1024, element 3 starts at 5000 and
    // dest is 5008. The steps become {24, 3, at} and {8, 0, null}, with count 2.
    RefPlace place;
    if (frames_.empty() || static_cast<int>(frames_.size()) > RefPlace::kMaxSteps) return place;
    auto inside = [](const char* p, const Frame& f) { return p >= f.origin && p < f.origin + f.size; };
    for (std::size_t i = 1; i < frames_.size(); ++i) {
        const Frame& outer = frames_[i - 1];
        const Frame& f = frames_[i];
        if (!inside(f.list, outer) || f.index > UINT32_MAX) return place;
        place.steps[i - 1] = RefPlace::Step{static_cast<std::uint32_t>(f.list - outer.origin), static_cast<std::uint32_t>(f.index), f.at};
    }
    const char* p = static_cast<const char*>(dest);
    if (!inside(p, frames_.back())) return place;
    place.steps[frames_.size() - 1] = RefPlace::Step{static_cast<std::uint32_t>(p - frames_.back().origin), 0, nullptr};
    // Set last, so an early return leaves count at its default even when some steps are already
    // filled.
    place.count = static_cast<int>(frames_.size());
    return place;
}

// Returns an empty string for an acceptable name, otherwise a phrase meant to follow the name in a
// message.
std::string asset_name_fault(std::string_view name) {
    if (name.empty()) return "is empty";
    if (name.front() == '/') return "is an absolute path";
    if (name.find('\\') != std::string_view::npos || name.find('\0') != std::string_view::npos)
        return "holds a backslash or a NUL byte";
    std::size_t from = 0;
    // The <= gives a trailing slash one more pass: for "a/" from reaches 2, the size, and the
    // empty part there is refused. For "a/b" from ends at 4, past the size 3.
    while (from <= name.size()) {
        const std::size_t to = std::min(name.find('/', from), name.size());
        const std::string_view part = name.substr(from, to - from);
        if (part.empty() || part == "." || part == "..") return "leaves its folder (\"..\", \".\" or an empty part)";
        from = to + 1;
    }
    return {};
}

bool read_ref(const JsonView& j, RefSpec& out, ReadContext& ctx) {
    if (j.kind() != JsonView::Kind::object) return ctx.expected("{\"ref\": path} or null", j);
    bool has_path = false;
    bool ok = true;
    j.for_each_member([&](std::string_view key, JsonView v) {
        // The walk isn't stopped after a failure, so the remaining members are skipped here.
        // Without this a later good key could set nothing right but still alter out.
        if (!ok) return;
        if (key == "ref") {
            auto s = v.as_string();
            if (!s) ok = ctx.fail("\"ref\": expected a path, found " + v.brief());
            else out.path = *s, has_path = true;
        } else if (key == "component") {
            auto s = v.as_string();
            if (!s || s->empty()) ok = ctx.fail("\"component\": expected a component type name, found " + v.brief());
            else out.component = std::string(*s);
        } else if (key == "index") {
            auto i = v.as_int();
            if (!i || *i < 0 || *i > 1000) ok = ctx.fail("\"index\": expected a number from 0, found " + v.brief());
            else out.index = static_cast<int>(*i);
        } else {
            ok = ctx.fail("unknown key \"" + std::string(key) + "\" in a reference (\"ref\", \"component\", \"index\")");
        }
    });
    // Only a missing "ref" key fails here; an empty path string counts as given.
    if (ok && !has_path) return ctx.expected("{\"ref\": path} or null", j);
    return ok;
}

// Counts matching components in order and returns the one at spec.index; with index 1, the first
// match raises seen to 1 and the second is returned. A null fits accepts any type. On failure why
// is filled and null returned.
Component* pick_component(SceneObject& target, const RefSpec& spec, bool (*fits)(const Component&), std::string& why) {
    int seen = 0;
    for (const auto& c : target.components()) {
        if (spec.names_component() ? c->type_name() != spec.component : fits && !fits(*c)) continue;
        // Reached with a misfit only when the component was named, as unnamed misfits were skipped
        // above.
        if (fits && !fits(*c)) {
            why = "names component \"" + spec.component + "\", which is not of the field's type";
            return nullptr;
        }
        if (seen++ == spec.index) return c.get();
    }
    const std::string which = spec.names_component() ? "component \"" + spec.component + "\"" : "component of the field's type";
    why = seen == 0 ? "has no " + which : "has no " + which + " at index " + std::to_string(spec.index) + " (it has " + std::to_string(seen) + ")";
    return nullptr;
}

bool FieldTraits<ObjectHandle>::read(const JsonView& j, ObjectHandle& out, ReadContext& ctx) {
    if (j.is_null()) {
        out = {};
        return true;
    }
    RefSpec spec;
    if (!read_ref(j, spec, ctx)) return false;
    // An explicit index of 0 passes, as it selects nothing special.
    if (spec.names_component() || spec.index != 0) return ctx.fail("an object reference names no component (\"component\", \"index\")");
    // The binder writes through the dest it is handed and captures nothing; with apply false it
    // leaves dest alone.
    ctx.defer(spec.path, &out, [](SceneObject& target, void* dest, bool apply) -> std::string {
        if (apply) *static_cast<ObjectHandle*>(dest) = handle_of(target);
        return {};
    });
    return true;
}

ObjectHandle handle_of(const SceneObject& o) { return o.handle(); }

Component* find_component_if(SceneObject& o, const std::function<bool(const Component&)>& pred) {
    for (const auto& c : o.components())
        if (pred(*c)) return c.get();
    return nullptr;
}

Component* find_component_if(SceneObject& o, bool (*pred)(const Component&)) {
    for (const auto& c : o.components())
        if (pred(*c)) return c.get();
    return nullptr;
}

Handle<Component> handle_of(const Component& c) { return c.handle(); }

Component* component_of(Handle<Component> h) {
    Engine* e = Engine::current();
    return e ? e->get(h) : nullptr;
}

// Gives an empty handle when there is no current engine or the component can't be found.
ObjectHandle owner_of(Handle<Component> h) {
    Engine* e = Engine::current();
    Component* c = e ? e->get(h) : nullptr;
    return c ? c->object_handle() : ObjectHandle{};
}

}  // namespace engine
