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

/// Where a reference's value lies inside the component that holds it, so a
/// copy of the component (a template clone, a restarted scene) gets the same
/// reference bound in its own fields: an offset from the component, then, for
/// each list the value sits in, the list's offset and the element's index.
/// `count` is 0 when the value lies outside the component (a reader that keeps
/// it elsewhere); a plan holding one is built by reading its file again.
struct RefPlace {
    // 16 bytes: a city's scene keeps hundreds of thousands of these in its plan.
    struct Step {
        std::uint32_t offset = 0;  // from the start of the component, or of the enclosing element
        std::uint32_t index = 0;   // the element of the list at `offset`, when `element` is set
        void* (*element)(void* list, std::size_t index) = nullptr;
    };
    static constexpr int kMaxSteps = 4;
    std::array<Step, kMaxSteps> steps{};
    int count = 0;
    /// The value's address in `component`, a copy of the one it was read into.
    void* in(void* component) const {
        char* p = static_cast<char*>(component);
        for (int i = 0; i < count; ++i) {
            const Step& s = steps[static_cast<std::size_t>(i)];
            p += s.offset;
            if (s.element) p = static_cast<char*>(s.element(p, s.index));
        }
        return p;
    }
};

/// Checks that a reference's target fits and, with `apply`, stores it into
/// `dest` (the value the reader deferred: a handle, a binding).
using RefBinder = std::function<std::string(SceneObject& target, void* dest, bool apply)>;

/// A reference read from a file, bound once the objects exist. bind() returns
/// an error text when the target does not fit (no such component); with
/// apply set it stores the handle.
struct DeferredRef {
    /// Points into the document being read: valid only while it lives (a scene's
    /// references are resolved before its plan leaves the loader).
    std::string_view path;
    std::string where;  // field and index, for the message
    void* dest = nullptr;  // what the reference sets, in the component that was read
    RefPlace place;        // the same inside a copy of that component
    RefBinder binder;
    std::string bind(SceneObject& target, bool apply) const { return binder(target, dest, apply); }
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

    /// A reference to bind later into `dest`, which the reader owns (a field of
    /// the component, or inside one of its lists).
    void defer(std::string_view path, void* dest, RefBinder bind);

    /// The component the fields are read into (the scene planner sets it), so
    /// deferred references know their place in it.
    void begin_component(void* component, std::size_t size) {
        frames_.clear();
        frames_.push_back(Frame{static_cast<char*>(component), size, nullptr, 0, nullptr});
    }
    void end_component() { frames_.clear(); }
    /// Empty again, keeping its buffers (one context serves many reads).
    void reset() {
        error.clear();
        refs.clear();
        parts_.clear();
        frames_.clear();
    }
    /// List readers: element `index` of the list at `list` (a field or part of
    /// one) is read at `element`, `size` bytes; `at` finds it in a copy.
    void enter_element(void* list, std::size_t index, void* element, std::size_t size, void* (*at)(void*, std::size_t)) {
        if (!frames_.empty()) frames_.push_back(Frame{static_cast<char*>(element), size, static_cast<char*>(list), index, at});
    }
    void leave_element() {
        if (frames_.size() > 1) frames_.pop_back();
    }

    std::string error;
    std::vector<DeferredRef> refs;
    /// The registry of the load, for readers that check names against it (button
    /// bindings); null where nothing is checked.
    const Registry* registry = nullptr;

private:
    struct Frame {
        char* origin;
        std::size_t size;
        char* list;  // where the list holding this element lies (in the frame before)
        std::size_t index;
        void* (*at)(void*, std::size_t);
    };
    RefPlace place_of(void* dest) const;
    std::vector<std::string> parts_;
    std::vector<Frame> frames_;
};

/// Turns handles into paths when a field is written out for the driver.
struct WriteContext {
    std::function<JsonValue(ObjectHandle)> object_path;
};

// Lookups the reference readers need; defined with the scene objects.
ObjectHandle handle_of(const SceneObject& o);
Component* find_component_if(SceneObject& o, const std::function<bool(const Component&)>& pred);
Component* find_component_if(SceneObject& o, bool (*pred)(const Component&));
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
        // The fast path takes only numbers within a float's range.
        float fast[N];
        if (j.numbers(fast, static_cast<std::size_t>(N))) {
            for (glm::length_t i = 0; i < N; ++i) out[i] = fast[i];
            return true;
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
        if (too_large) {
            ctx.push("[" + std::to_string(*too_large) + "]");
            ctx.fail("value " + j.at(*too_large).brief() + " out of range");
            ctx.pop();
            return false;
        }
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
        auto at = [](void* list, std::size_t i) -> void* { return &(*static_cast<std::vector<E>*>(list))[i]; };
        j.for_each_element([&](std::size_t i, JsonView e) {
            ctx.push("[" + std::to_string(i) + "]");
            ctx.enter_element(&out, i, &v[i], sizeof(E), at);
            ok = FieldTraits<E>::read(e, v[i], ctx);
            ctx.leave_element();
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
        bool (*fits)(const Component&) = [](const Component& x) { return dynamic_cast<const T*>(&x) != nullptr; };
        if (!spec.names_component() && spec.index == 0) {
            // The common case keeps the callback small enough to need no allocation.
            ctx.defer(spec.path, &out, [fits](SceneObject& target, void* dest, bool apply) -> std::string {
                Component* c = find_component_if(target, fits);
                if (!c) return "has no component of the field's type";
                if (apply) *static_cast<Handle<T>*>(dest) = handle_of(*c).template as<T>();
                return {};
            });
            return true;
        }
        ctx.defer(spec.path, &out, [spec = std::move(spec), fits](SceneObject& target, void* dest, bool apply) -> std::string {
            std::string why;
            Component* c = pick_component(target, spec, fits, why);
            if (!c) return why;
            if (apply) *static_cast<Handle<T>*>(dest) = handle_of(*c).template as<T>();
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
