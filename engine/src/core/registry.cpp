#include "engine/registry.h"

#include "engine/log.h"
#include "engine/object.h"

namespace engine {

// The cases follow the order of the alternatives in Value, so a change to that order must be made
// here too.
const char* value_kind(const Value& v) {
    switch (v.index()) {
    case 0: return "none";
    case 1: return "bool";
    case 2: return "int";
    case 3: return "float";
    case 4: return "string";
    case 5: return "object";
    default: return "component";
    }
}

bool ParamInfo::takes(const Value& v) const {
    switch (kind) {
    case Kind::boolean: return std::holds_alternative<bool>(v);
    case Kind::integer: return std::holds_alternative<int>(v);
    // An int also passes for a real parameter, so 3 is accepted where 3.0 is meant; a float is not
    // accepted for an integer.
    case Kind::real: return std::holds_alternative<float>(v) || std::holds_alternative<int>(v);
    case Kind::string: return std::holds_alternative<std::string>(v);
    case Kind::object: return std::holds_alternative<ObjectHandle>(v);
    case Kind::component: return std::holds_alternative<Handle<Component>>(v);
    }
    return false;
}

const char* ParamInfo::kind_name() const {
    switch (kind) {
    case Kind::boolean: return "bool";
    case Kind::integer: return "int";
    case Kind::real: return "float";
    case Kind::string: return "string";
    case Kind::object: return "object";
    case Kind::component: return "component";
    }
    return "?";
}

// Every field of every component of a scene file is looked up here: the
// length and first letter rule out the others before any text is compared.
const FieldInfo* TypeInfo::field(std::string_view n) const {
    const char first = n.empty() ? '\0' : n[0];  // an empty name's is the terminator
    // Equal sizes are checked first; for two empty names, name[0] is the terminator, which
    // std::string allows to be read.
    for (const auto& f : fields_)
        if (f.name.size() == n.size() && f.name[0] == first && std::string_view(f.name) == n) return &f;
    return nullptr;
}

const MethodInfo* TypeInfo::method(std::string_view n) const {
    for (const auto& m : methods_)
        if (m.name == n) return &m;
    return nullptr;
}

// Null when the type has no copy function, so callers must check the result.
std::unique_ptr<Component> TypeInfo::copy(const Component& planned) const { return copy_ ? copy_(planned) : nullptr; }

std::unique_ptr<Component> TypeInfo::create() const {
    auto c = create_();
    return c;
}

TypeInfo& Registry::add(std::string name, std::type_index cpp) {
    auto it = types_.find(name);
    if (it != types_.end()) {
        // Registering twice (tests register per fixture) starts the type afresh.
        // A name given to another C++ type now names that one (two tests of a
        // program may each have a "Marker" of their own).
        if (it->second->cpp_ != cpp) {
            if (auto old = by_cpp_.find(it->second->cpp_); old != by_cpp_.end() && old->second == it->second.get()) by_cpp_.erase(old);
            it->second->cpp_ = cpp;
            by_cpp_[cpp] = it->second.get();
        }
        it->second->fields_.clear();
        it->second->methods_.clear();
        it->second->names_templates_ = false;
        return *it->second;
    }
    auto info = std::unique_ptr<TypeInfo>(new TypeInfo(name, cpp));
    TypeInfo& ref = *info;
    by_cpp_[cpp] = &ref;
    types_.emplace(std::move(name), std::move(info));
    return ref;
}

const TypeInfo* Registry::find(std::string_view name) const {
    auto it = types_.find(name);
    return it == types_.end() ? nullptr : it->second.get();
}

const TypeInfo* Registry::find(std::type_index cpp) const {
    auto it = by_cpp_.find(cpp);
    return it == by_cpp_.end() ? nullptr : it->second;
}

// A linear search in which the first entry of that name wins.
const StaticInfo* Registry::find_static(std::string_view name) const {
    for (const auto& s : statics_)
        if (s.name == name) return &s;
    return nullptr;
}

std::vector<const TypeInfo*> Registry::types() const {
    std::vector<const TypeInfo*> out;
    for (const auto& [n, t] : types_) out.push_back(t.get());
    return out;
}

// Built on the first call, so code that runs during static initialisation can already use it.
Registry& Registry::global() {
    static Registry r;
    return r;
}

}  // namespace engine
