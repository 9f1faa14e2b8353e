#include "engine/fields.h"

#include "engine/engine.h"
#include "engine/object.h"

namespace engine {

std::string ReadContext::where() const {
    std::string w;
    for (const auto& p : parts_) w += p;
    return w;
}

bool ReadContext::fail(const std::string& what) {
    if (error.empty()) error = where() + ": " + what;
    return false;
}

bool ReadContext::expected(const char* what, const JsonView& found) {
    return fail(std::string("expected ") + what + ", found " + found.brief());
}

void ReadContext::defer(std::string_view path, std::function<std::string(SceneObject&, bool)> bind) {
    refs.push_back(DeferredRef{path, where(), std::move(bind)});
}

bool FieldTraits<ObjectHandle>::read(const JsonView& j, ObjectHandle& out, ReadContext& ctx) {
    if (j.is_null()) {
        out = {};
        return true;
    }
    auto ref = j.member("ref");
    auto path = ref ? ref->as_string() : std::nullopt;
    if (!path) return ctx.expected("{\"ref\": path} or null", j);
    ctx.defer(*path, [&out](SceneObject& target, bool apply) -> std::string {
        if (apply) out = handle_of(target);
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

Handle<Component> handle_of(const Component& c) { return c.handle(); }

ObjectHandle owner_of(Handle<Component> h) {
    Engine* e = Engine::current();
    Component* c = e ? e->get(h) : nullptr;
    return c ? c->object_handle() : ObjectHandle{};
}

}  // namespace engine
