#pragma once
// The registry: every component type, with its fields (set from scene files,
// read and written by the driver) and its callable methods (buttons,
// messages, delayed calls, the driver), under their code names. Run-wide
// static fields register here too, so the driver can show them.
//
// Adding a behaviour type is one class plus one registration line:
//   r.behaviour<Splash>("Splash").field("time", &Splash::time).method("Close", &Splash::Close);
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeindex>
#include <vector>

#include "engine/fields.h"
#include "engine/value.h"

namespace engine {

class Component;
class TypeInfo;

/// Receives one template name a field holds and its place inside the field
/// ("[2]", "[0].projectile"; empty for the field itself).
using TemplateSink = std::function<void(const std::string& name, const std::string& where)>;

/// A field of a component type: read from a scene file or driver value, written out for the driver.
struct FieldInfo {
    std::string name;
    std::function<bool(Component&, const JsonView&, ReadContext&)> read;
    std::function<JsonValue(const Component&, const WriteContext&)> write;
    /// For a field naming templates the component clones: hands each name it
    /// holds (empty ones left out) to the sink. Unset for other fields.
    std::function<void(const Component&, const TemplateSink&)> templates;
};

/// One parameter of a method callable by name, for checks before the call
/// (a scene file's button bindings are checked at load).
struct ParamInfo {
    enum class Kind { boolean, integer, real, string, object, component };
    Kind kind = Kind::integer;
    /// Component parameters: the C++ type the component must be (or derive from).
    const std::type_info* component = nullptr;
    bool (*fits)(const Component&) = nullptr;
    /// Whether a plain value (bool, int, float, string) may be passed; ints pass as floats.
    bool takes(const Value& v) const;
    /// "bool", "int", "float", "string", "object" or "component".
    const char* kind_name() const;
};

/// A method callable by name. call() returns false and sets error when the
/// arguments do not fit.
struct MethodInfo {
    std::string name;
    std::size_t arity = 0;
    std::vector<ParamInfo> params;
    std::function<bool(Component&, std::span<const Value>, Value& result, std::string& error)> call;
};

/// A run-wide static field shown to the driver ("GameManager1.level_no").
struct StaticInfo {
    std::string name;
    std::function<JsonValue()> get;
    /// Writes the static; false, with the reason in `error`, when the value does not fit it (wrong kind, out of range).
    std::function<bool(const JsonView&, std::string& error)> set;
};

class TypeInfo {
public:
    const std::string& name() const { return name_; }
    const FieldInfo* field(std::string_view n) const;
    const MethodInfo* method(std::string_view n) const;
    const std::vector<FieldInfo>& fields() const { return fields_; }
    std::unique_ptr<Component> create() const;
    /// A copy of `planned`, a component of this type that is not attached;
    /// null when the type cannot be copied.
    std::unique_ptr<Component> copy(const Component& planned) const;
    bool copyable() const { return copy_ != nullptr; }
    /// Gives `dst`, a detached component of this type, the fields of `planned`
    /// (copy assignment: the buffers `dst` holds are reused). False, changing
    /// nothing, when the type cannot be assigned.
    bool assign(Component& dst, const Component& planned) const { return assign_ && (assign_(dst, planned), true); }
    bool assignable() const { return assign_ != nullptr; }
    /// sizeof the C++ type: references read into it know their place.
    std::size_t size() const { return size_; }
    /// Whether a component of this type is an instance of C++ type `t`.
    bool is(const Component& c) const { return is_(c); }
    std::type_index cpp_type() const { return cpp_; }
    /// Whether a field of this type names templates (FieldInfo::templates).
    bool names_templates() const { return names_templates_; }

private:
    friend class Registry;
    template <class T> friend class TypeBuilder;
    TypeInfo(std::string n, std::type_index cpp) : name_(std::move(n)), cpp_(cpp) {}
    std::string name_;
    std::type_index cpp_;
    std::function<std::unique_ptr<Component>()> create_;
    std::function<bool(const Component&)> is_;
    std::unique_ptr<Component> (*copy_)(const Component&) = nullptr;
    void (*assign_)(Component&, const Component&) = nullptr;
    std::size_t size_ = 0;
    bool names_templates_ = false;
    std::vector<FieldInfo> fields_;
    std::vector<MethodInfo> methods_;
    const TypeInfo* base_ = nullptr;
};

namespace detail {

template <class A> struct ArgOf { using type = std::remove_cvref_t<A>; };

template <class A> struct IsComponentHandle : std::false_type {};
template <class T> struct IsComponentHandle<Handle<T>> : std::bool_constant<std::is_base_of_v<Component, T>> {};

template <class A>
bool value_to(const Value& v, A& out) {
    if constexpr (std::is_same_v<A, ObjectHandle>) {
        if (auto* h = std::get_if<ObjectHandle>(&v)) { out = *h; return true; }
    } else if constexpr (IsComponentHandle<A>::value) {
        // A component argument must be of the parameter's type; one that is gone passes as gone.
        if (auto* h = std::get_if<Handle<Component>>(&v)) {
            const Component* c = component_of(*h);
            if (c && !dynamic_cast<const typename A::target_type*>(c)) return false;
            out = h->template as<typename A::target_type>();
            return true;
        }
    } else if constexpr (std::is_same_v<A, bool>) {
        if (auto* b = std::get_if<bool>(&v)) { out = *b; return true; }
    } else if constexpr (std::is_same_v<A, int>) {
        if (auto* i = std::get_if<int>(&v)) { out = *i; return true; }
    } else if constexpr (std::is_same_v<A, float>) {
        if (auto* f = std::get_if<float>(&v)) { out = *f; return true; }
        if (auto* i = std::get_if<int>(&v)) { out = static_cast<float>(*i); return true; }
    } else if constexpr (std::is_same_v<A, std::string>) {
        if (auto* s = std::get_if<std::string>(&v)) { out = *s; return true; }
    } else {
        static_assert(sizeof(A) == 0, "method arguments may be bool, int, float, std::string, ObjectHandle or Handle<Component type>");
    }
    return false;
}

template <class A> ParamInfo param_of() {
    ParamInfo p;
    if constexpr (std::is_same_v<A, bool>) p.kind = ParamInfo::Kind::boolean;
    else if constexpr (std::is_same_v<A, int>) p.kind = ParamInfo::Kind::integer;
    else if constexpr (std::is_same_v<A, float>) p.kind = ParamInfo::Kind::real;
    else if constexpr (std::is_same_v<A, std::string>) p.kind = ParamInfo::Kind::string;
    else if constexpr (std::is_same_v<A, ObjectHandle>) p.kind = ParamInfo::Kind::object;
    else if constexpr (IsComponentHandle<A>::value) {
        using T = typename A::target_type;
        p.kind = ParamInfo::Kind::component;
        p.component = &typeid(T);
        p.fits = [](const Component& c) { return dynamic_cast<const T*>(&c) != nullptr; };
    }
    return p;
}

template <class R> Value to_value(R&& r) {
    using D = std::remove_cvref_t<R>;
    if constexpr (std::is_same_v<D, bool> || std::is_same_v<D, int> || std::is_same_v<D, float> ||
                  std::is_same_v<D, std::string>)
        return Value(std::forward<R>(r));
    else if constexpr (std::is_same_v<D, double>)
        return Value(static_cast<float>(r));
    else if constexpr (std::is_same_v<D, ObjectHandle>)
        return Value(r);
    else if constexpr (IsComponentHandle<D>::value)
        return Value(r.template as<Component>());
    else
        static_assert(sizeof(D) == 0, "method results may be bool, int, float, std::string or a handle");
}

template <class A>
bool convert_arg(const Value& v, std::size_t i, A& out, std::string& error) {
    if (value_to(v, out)) return true;
    error = "argument " + std::to_string(i) + ": expected " + param_of<A>().kind_name() + ", found " + value_kind(v);
    return false;
}

/// Converts the arguments, calls f(self, args...) and stores its result.
template <class R, class... A, class T, class F, std::size_t... I>
bool call_with(T& self, const F& f, std::span<const Value> args, Value& result, std::string& error, std::index_sequence<I...>) {
    (void)args;  // unused by methods without arguments
    std::tuple<typename ArgOf<A>::type...> converted;
    const bool ok = (convert_arg(args[I], I, std::get<I>(converted), error) && ...);
    if (!ok) return false;
    if constexpr (std::is_void_v<R>) {
        f(self, std::get<I>(converted)...);
        result = std::monostate{};
    } else {
        result = to_value(f(self, std::get<I>(converted)...));
    }
    return true;
}

}  // namespace detail

/// Fluent registration of one type's fields and methods.
template <class T>
class TypeBuilder {
public:
    explicit TypeBuilder(TypeInfo& info) : info_(info) {}

    /// A field set from scene files; F must have a FieldTraits specialisation.
    template <class F>
    TypeBuilder& field(std::string name, F T::*member) {
        FieldInfo f;
        f.name = name;
        f.read = [member](Component& c, const JsonView& j, ReadContext& ctx) {
            T& self = static_cast<T&>(c);
            return FieldTraits<F>::read(j, self.*member, ctx);
        };
        f.write = [member](const Component& c, const WriteContext& ctx) {
            const T& self = static_cast<const T&>(c);
            return FieldTraits<F>::write(self.*member, ctx);
        };
        info_.fields_.push_back(std::move(f));
        return *this;
    }

    /// A string (or list of strings) field naming files inside an assets
    /// folder: a name that would leave the folder refuses the scene at load.
    template <class F>
    TypeBuilder& asset_name_field(std::string name, F T::*member) {
        static_assert(std::is_same_v<F, std::string> || std::is_same_v<F, std::vector<std::string>>,
                      "asset names are strings or lists of strings");
        field(name, member);
        FieldInfo& f = info_.fields_.back();
        f.read = [member](Component& c, const JsonView& j, ReadContext& ctx) {
            F value;
            if (!FieldTraits<F>::read(j, value, ctx)) return false;
            auto check = [&](const std::string& n) {
                const std::string why = n.empty() ? std::string() : asset_name_fault(n);
                return why.empty() || ctx.fail("\"" + n + "\" " + why);
            };
            if constexpr (std::is_same_v<F, std::string>) {
                if (!check(value)) return false;
            } else {
                for (const auto& n : value)
                    if (!check(n)) return false;
            }
            static_cast<T&>(c).*member = std::move(value);
            return true;
        };
        return *this;
    }

    /// A string (or list of strings) field naming templates the component
    /// clones (assets/templates/<name>.json): every name it holds once a file
    /// is read, its initialiser's included, must plan, or the file is refused
    /// at load, naming the field (rather than failing at the first clone, in
    /// the middle of play). A name that would leave the folder refuses it too.
    template <class F>
    TypeBuilder& template_field(std::string name, F T::*member) {
        asset_name_field(name, member);
        return names_templates(std::move(name), [member](const T& self, const TemplateSink& sink) {
            if constexpr (std::is_same_v<F, std::string>) {
                if (!(self.*member).empty()) sink(self.*member, "");
            } else {
                for (std::size_t i = 0; i < (self.*member).size(); ++i)
                    if (!(self.*member)[i].empty()) sink((self.*member)[i], "[" + std::to_string(i) + "]");
            }
        });
    }

    /// Marks the registered field `field` as naming templates held somewhere
    /// inside it (a weapon's projectile in a list of weapons): `list` hands
    /// each name and its place in the field to the sink. Checked at load as
    /// template_field's names are.
    TypeBuilder& names_templates(std::string_view field, std::function<void(const T&, const TemplateSink&)> list) {
        for (auto& f : info_.fields_)
            if (f.name == field)
                f.templates = [list](const Component& c, const TemplateSink& sink) { list(static_cast<const T&>(c), sink); };
        info_.names_templates_ = true;
        return *this;
    }

    /// A field with its own reader and writer (engine components with derived state).
    TypeBuilder& field_custom(std::string name, std::function<bool(T&, const JsonView&, ReadContext&)> read,
                              std::function<JsonValue(const T&, const WriteContext&)> write) {
        FieldInfo f;
        f.name = std::move(name);
        f.read = [read](Component& c, const JsonView& j, ReadContext& ctx) { return read(static_cast<T&>(c), j, ctx); };
        f.write = [write](const Component& c, const WriteContext& ctx) { return write(static_cast<const T&>(c), ctx); };
        info_.fields_.push_back(std::move(f));
        return *this;
    }

    /// A method callable by name with bool, int, float, string, object
    /// (ObjectHandle) or component (Handle<T>) arguments.
    template <class R, class... A>
    TypeBuilder& method(std::string name, R (T::*fn)(A...)) {
        return add_method<R, A...>(std::move(name), [fn](T& self, auto&&... a) -> R { return (self.*fn)(a...); });
    }
    template <class R, class... A>
    TypeBuilder& method(std::string name, R (T::*fn)(A...) const) {
        return add_method<R, A...>(std::move(name), [fn](T& self, auto&&... a) -> R { return (self.*fn)(a...); });
    }

private:
    template <class R, class... A, class F>
    TypeBuilder& add_method(std::string name, F f) {
        MethodInfo m;
        m.name = name;
        m.arity = sizeof...(A);
        m.params = {detail::param_of<typename detail::ArgOf<A>::type>()...};
        m.call = [f, name](Component& c, std::span<const Value> args, Value& result, std::string& error) {
            if (args.size() != sizeof...(A)) {
                error = name + " takes " + std::to_string(sizeof...(A)) + " argument(s), got " + std::to_string(args.size());
                return false;
            }
            return detail::call_with<R, A...>(static_cast<T&>(c), f, args, result, error, std::index_sequence_for<A...>{});
        };
        info_.methods_.push_back(std::move(m));
        return *this;
    }
    TypeInfo& info_;
};

class Registry {
public:
    /// Registers a component type under its code name (behaviours and engine
    /// components alike). A name registered again starts afresh, naming the
    /// C++ type registered last.
    template <class T>
    TypeBuilder<T> component(std::string name) {
        TypeInfo& info = add(std::move(name), typeid(T));
        info.create_ = [] { return std::unique_ptr<Component>(new T()); };
        info.is_ = [](const Component& c) { return dynamic_cast<const T*>(&c) != nullptr; };
        info.size_ = sizeof(T);
        if constexpr (std::is_copy_constructible_v<T>)
            info.copy_ = [](const Component& c) { return std::unique_ptr<Component>(new T(static_cast<const T&>(c))); };
        else
            info.copy_ = nullptr;
        if constexpr (std::is_copy_assignable_v<T>)
            info.assign_ = [](Component& dst, const Component& c) { static_cast<T&>(dst) = static_cast<const T&>(c); };
        else
            info.assign_ = nullptr;
        return TypeBuilder<T>(info);
    }
    /// Same as component(); reads better for game behaviours.
    template <class T> TypeBuilder<T> behaviour(std::string name) { return component<T>(std::move(name)); }

    /// A run-wide static (int, float, bool or string) under "Class.field",
    /// reached through `value`, which gives the running engine's (engine/run_state.h).
    template <class V>
    void static_field(std::string name, V& (*value)()) {
        StaticInfo s;
        s.name = name;
        s.get = [value] { return JsonValue(value()); };
        s.set = [value](const JsonView& j, std::string& error) {
            // Read into a copy first: a refused value leaves the static as it was.
            V v = value();
            ReadContext ctx;
            if (!FieldTraits<V>::read(j, v, ctx)) {
                error = ctx.error;
                return false;
            }
            value() = v;
            return true;
        };
        // Registering twice (tests register per fixture) keeps one entry.
        for (auto& old : statics_)
            if (old.name == s.name) {
                old = std::move(s);
                return;
            }
        statics_.push_back(std::move(s));
    }

    const TypeInfo* find(std::string_view name) const;
    /// The registered type of a C++ type, or nullptr.
    const TypeInfo* find(std::type_index cpp) const;
    const std::vector<StaticInfo>& statics() const { return statics_; }
    const StaticInfo* find_static(std::string_view name) const;
    std::vector<const TypeInfo*> types() const;

    /// The process-wide registry (types are registered once, from app/ and tests).
    static Registry& global();

private:
    TypeInfo& add(std::string name, std::type_index cpp);
    std::map<std::string, std::unique_ptr<TypeInfo>, std::less<>> types_;
    std::map<std::type_index, const TypeInfo*> by_cpp_;
    std::vector<StaticInfo> statics_;
};

}  // namespace engine
