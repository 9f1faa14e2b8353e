#pragma once
// Value: the argument or result of a call by name (buttons, messages, the
// driver). Only the kinds a button binding can carry: plain values, a scene
// object, or one component.
#include <string>
#include <variant>

#include "engine/handle.h"

namespace engine {

/// No value, bool, int, float, string, a scene object or a component.
using Value = std::variant<std::monostate, bool, int, float, std::string, ObjectHandle, Handle<Component>>;

/// Human-readable kind name ("none", "bool", "int", "float", "string", "object", "component") for error messages.
const char* value_kind(const Value& v);

}  // namespace engine
