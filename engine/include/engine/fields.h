#pragma once
// How each field type is read from a scene file (or a driver value) and
// written back out. Specialise FieldTraits<T> for a new field type.
//
// References name objects by path from the scene root: {"ref": "Canvas/panel"}.
// A reference to a component names the object that carries it; the field's
// type says which component, the first of that type on the object. Where an
// object carries more than one, "component" names the type and "index"
// counts from 0 among the components of that type:
//   {"ref": "Car", "component": "BoxCollider", "index": 1}
// null leaves a reference unset.
#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <glm/glm.hpp>
#include "engine/handle.h"
#include "engine/json_value.h"
#include "engine/json_view.h"

namespace engine {

class SceneObject;
class Component;
class Registry;

/// A reference read from a file, bound once the objects exist. bind() returns
/// an error text when the target does not fit (no such component); with
/// apply set it stores the handle.
struct DeferredRef {
    /// Points into the document being read: valid only while it lives (a scene's
    /// references are resolved before its plan leaves the loader).
    std::string_view path;
    std::string where;  // field and index, for the message
    std::function<std::string(SceneObject& target, bool apply)> bind;
};

/// Collects the first error of a read and the references to bind later.
class ReadContext {
public:
    /// Records an error at the current position; returns false so readers can `return ctx.fail(...)`.
    bool fail(const std::string& what);
    /// "expected X, found <value>" at the current position.
    bool expected(const char* what, const JsonView& found);
    /// Position inside the field ("[2]", ".x"), pushed by readers of compound values.
    void push(std::string part) { parts_.push_back(std::move(part)); }
    void pop() { parts_.pop_back(); }
    std::string where() const;

    void defer(std::string_view path, std::function<std::string(SceneObject&, bool)> bind);

    std::string error;
    std::vector<DeferredRef> refs;
    /// The registry of the load, for readers that check names against it (button
    /// bindings); null where nothing is checked.
    const Registry* registry = nullptr;

private:
    std::vector<std::string> parts_;
};

/// Turns handles into paths when a field is written out for the driver.
struct WriteContext {
    std::function<JsonValue(ObjectHandle)> object_path;
};

// Lookups the reference readers need; defined with the scene objects.
ObjectHandle handle_of(const SceneObject& o);
Component* find_component_if(SceneObject& o, const std::function<bool(const Component&)>& pred);
Handle<Component> handle_of(const Component& c);
ObjectHandle owner_of(Handle<Component> c);
/// The live component behind a handle in the running engine, or nullptr.
Component* component_of(Handle<Component> c);

/// Why a name of a file inside an assets folder (a template, a clip, a mesh)
/// would reach outside that folder: empty when it stays inside. Subfolders
/// are fine ("Cars/Police"); an absolute path, "..", "." or a backslash is not.
std::string asset_name_fault(std::string_view name);

/// A reference as written in a file: {"ref": path} with an optional
/// "component" type name and "index" among the components of that type.
struct RefSpec {
    std::string_view path;       // into the document
    std::string component;       // empty: the field's type decides
    int index = 0;
    bool names_component() const { return !component.empty(); }
};
/// Reads {"ref": ...}; false with the context's error set when it is not one.
bool read_ref(const JsonView& j, RefSpec& out, ReadContext& ctx);
/// The component `spec` names on `target` among those `fits` accepts (all, when
/// null); nullptr with `why` set when there is none.
Component* pick_component(SceneObject& target, const RefSpec& spec, bool (*fits)(const Component&), std::string& why);

template <class T, class Enable = void> struct FieldTraits;

template <> struct FieldTraits<bool> {
    static bool read(const JsonView& j, bool& out, ReadContext& ctx) {
        auto v = j.as_bool();
        if (!v) return ctx.expected("bool", j);
        out = *v;
        return true;
    }
    static JsonValue write(const bool& v, const WriteContext&) { return v; }
};

template <class I>
struct FieldTraits<I, std::enable_if_t<std::is_integral_v<I> && !std::is_same_v<I, bool>>> {
    static bool read(const JsonView& j, I& out, ReadContext& ctx) {
        auto v = j.as_int();
        if (!v) return ctx.expected("int", j);
        // Compare in the wider of the two types: a 64-bit unsigned maximum does not fit an int64.
        const bool below = std::is_signed_v<I> ? *v < static_cast<std::int64_t>(std::numeric_limits<I>::min()) : *v < 0;
        const bool above = std::is_signed_v<I> || sizeof(I) < sizeof(std::int64_t)
                               ? *v > static_cast<std::int64_t>(std::numeric_limits<I>::max())
                               : false;
        if (below || above) return ctx.fail("value " + std::to_string(*v) + " out of range");
        out = static_cast<I>(*v);
        return true;
    }
    static JsonValue write(const I& v, const WriteContext&) { return v; }
};

template <class F>
struct FieldTraits<F, std::enable_if_t<std::is_floating_point_v<F>>> {
    static bool read(const JsonView& j, F& out, ReadContext& ctx) {
        auto v = j.as_number();
        if (!v) return ctx.expected("number", j);
        // A number beyond the type's range would turn into infinity.
        if (std::abs(*v) > static_cast<double>(std::numeric_limits<F>::max()))
            return ctx.fail("value " + j.brief() + " out of range");
        out = static_cast<F>(*v);
        return true;
    }
    static JsonValue write(const F& v, const WriteContext&) { return v; }
};

template <> struct FieldTraits<std::string> {
    static bool read(const JsonView& j, std::string& out, ReadContext& ctx) {
        auto v = j.as_string();
        if (!v) return ctx.expected("string", j);
        out = std::string(*v);
        return true;
    }
    static JsonValue write(const std::string& v, const WriteContext&) { return v; }
};

/// Fixed-size float vectors: [x, y], [x, y, z], [r, g, b, a].
template <glm::length_t N>
struct FieldTraits<glm::vec<N, float, glm::defaultp>> {
    using V = glm::vec<N, float, glm::defaultp>;
    static bool read(const JsonView& j, V& out, ReadContext& ctx) {
        float fast[N];
        if (j.numbers(fast, static_cast<std::size_t>(N))) {
            bool finite = true;
            for (glm::length_t i = 0; i < N; ++i) finite = finite && std::isfinite(fast[i]);
            if (finite) {
                for (glm::length_t i = 0; i < N; ++i) out[i] = fast[i];
                return true;
            }
        }
        // Not N numbers: the checks below find which message fits.
        if (j.kind() != JsonView::Kind::array || j.size() != static_cast<std::size_t>(N))
            return ctx.expected(N == 2 ? "array of 2 numbers" : N == 3 ? "array of 3 numbers" : "array of 4 numbers", j);
        V v{};
        bool numbers = true;
        std::optional<std::size_t> too_large;
        j.for_each_element([&](std::size_t i, JsonView e) {
            auto x = e.as_number();
            if (x && std::abs(*x) > static_cast<double>(std::numeric_limits<float>::max())) too_large = i;
            if (x) v[static_cast<glm::length_t>(i)] = static_cast<float>(*x);
            numbers = numbers && x.has_value() && !too_large;
            return numbers;
        });
        if (too_large) return ctx.fail("[" + std::to_string(*too_large) + "]: value " + j.at(*too_large).brief() + " out of range");
        if (!numbers) return ctx.expected("array of numbers", j);
        out = v;
        return true;
    }
    static JsonValue write(const V& v, const WriteContext&) {
        auto a = JsonValue::array();
        for (glm::length_t i = 0; i < N; ++i) a.push_back(v[i]);
        return a;
    }
};

template <class E>
struct FieldTraits<std::vector<E>> {
    static bool read(const JsonView& j, std::vector<E>& out, ReadContext& ctx) {
        if (j.kind() != JsonView::Kind::array) return ctx.expected("array", j);
        std::vector<E> v(j.size());
        bool ok = true;
        j.for_each_element([&](std::size_t i, JsonView e) {
            ctx.push("[" + std::to_string(i) + "]");
            ok = FieldTraits<E>::read(e, v[i], ctx);
            ctx.pop();
            return ok;
        });
        if (!ok) return false;
        // swap hands the buffer over, so references deferred into its elements stay valid
        out.swap(v);
        return true;
    }
    static JsonValue write(const std::vector<E>& v, const WriteContext& ctx) {
        auto a = JsonValue::array();
        for (const auto& e : v) a.push_back(FieldTraits<E>::write(e, ctx));
        return a;
    }
};

/// Reference to a scene object.
template <> struct FieldTraits<ObjectHandle> {
    static bool read(const JsonView& j, ObjectHandle& out, ReadContext& ctx);
    static JsonValue write(const ObjectHandle& v, const WriteContext& ctx) { return ctx.object_path(v); }
};

/// Reference to a component: the object named must carry a component of type T.
template <class T>
struct FieldTraits<Handle<T>, std::enable_if_t<std::is_base_of_v<Component, T>>> {
    static bool read(const JsonView& j, Handle<T>& out, ReadContext& ctx) {
        if (j.is_null()) { out = {}; return true; }
        RefSpec spec;
        if (!read_ref(j, spec, ctx)) return false;
        auto fits = [](const Component& x) { return dynamic_cast<const T*>(&x) != nullptr; };
        if (!spec.names_component() && spec.index == 0) {
            // The common case keeps the callback small enough to need no allocation.
            ctx.defer(spec.path, [&out](SceneObject& target, bool apply) -> std::string {
                Component* c = find_component_if(target, [](const Component& x) { return dynamic_cast<const T*>(&x) != nullptr; });
                if (!c) return "has no component of the field's type";
                if (apply) out = handle_of(*c).template as<T>();
                return {};
            });
            return true;
        }
        ctx.defer(spec.path, [&out, spec = std::move(spec), fits](SceneObject& target, bool apply) -> std::string {
            std::string why;
            Component* c = pick_component(target, spec, fits, why);
            if (!c) return why;
            if (apply) out = handle_of(*c).template as<T>();
            return {};
        });
        return true;
    }
    static JsonValue write(const Handle<T>& v, const WriteContext& ctx) {
        return ctx.object_path(owner_of(v.template as<Component>()));
    }
};

/// Enumerations are written by member name; specialise EnumNames<E> with a
/// `static constexpr std::array names` in the order of the enumerators.
template <class E> struct EnumNames;

template <class E>
struct FieldTraits<E, std::enable_if_t<std::is_enum_v<E>>> {
    static bool read(const JsonView& j, E& out, ReadContext& ctx) {
        auto s = j.as_string();
        if (s) {
            const auto& names = EnumNames<E>::names;
            for (std::size_t i = 0; i < names.size(); ++i)
                if (names[i] == *s) { out = static_cast<E>(i); return true; }
        }
        std::string all;
        for (const auto& n : EnumNames<E>::names) all += (all.empty() ? "" : ", ") + std::string(n);
        return ctx.expected(("one of " + all).c_str(), j);
    }
    static JsonValue write(const E& v, const WriteContext&) {
        const auto i = static_cast<std::size_t>(v);
        const auto& names = EnumNames<E>::names;
        return i < names.size() ? JsonValue(std::string(names[i])) : JsonValue(static_cast<int>(i));
    }
};

}  // namespace engine
