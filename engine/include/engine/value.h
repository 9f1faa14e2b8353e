#pragma once
// Value: the argument or result of a call by name (buttons, messages, the
// driver). Only the kinds a button binding can carry.
#include <string>
#include <variant>

namespace engine {

/// No value, bool, int, float or string.
using Value = std::variant<std::monostate, bool, int, float, std::string>;

/// Human-readable kind name ("none", "bool", "int", "float", "string") for error messages.
const char* value_kind(const Value& v);

}  // namespace engine
