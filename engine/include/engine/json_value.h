#pragma once
// JsonValue: a JSON value the engine builds when it writes a field out (the
// driver's answers). Owned and small, with no JSON library behind it, so the
// engine's headers name none; the driver turns it into its own type.
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace engine {

class JsonValue {
public:
    using Array = std::vector<JsonValue>;
    using Member = std::pair<std::string, JsonValue>;
    /// Members in the order they were added.
    using Object = std::vector<Member>;
    using Data = std::variant<std::nullptr_t, bool, std::int64_t, std::uint64_t, double, std::string, Array, Object>;

    /// null
    JsonValue() = default;
    JsonValue(std::nullptr_t) {}  // NOLINT: converts like the literal it stands for
    JsonValue(bool b) : data_(b) {}  // NOLINT
    template <class I, std::enable_if_t<std::is_integral_v<I> && !std::is_same_v<I, bool>, int> = 0>
    JsonValue(I i) {  // NOLINT
        if constexpr (std::is_signed_v<I>) data_ = static_cast<std::int64_t>(i);
        else data_ = static_cast<std::uint64_t>(i);
    }
    JsonValue(double d) : data_(d) {}  // NOLINT
    JsonValue(float f) : data_(static_cast<double>(f)) {}  // NOLINT
    JsonValue(const char* s) : data_(std::string(s)) {}  // NOLINT
    JsonValue(std::string s) : data_(std::move(s)) {}  // NOLINT
    JsonValue(std::string_view s) : data_(std::string(s)) {}  // NOLINT
    /// An object from key/value pairs: {{"name", n}, {"length", 2.0f}}.
    JsonValue(std::initializer_list<Member> members) : data_(Object(members)) {}

    /// An array of the given items (empty by default).
    static JsonValue array(std::initializer_list<JsonValue> items = {}) {
        JsonValue v;
        v.data_ = Array(items);
        return v;
    }
    /// An empty object.
    static JsonValue object() {
        JsonValue v;
        v.data_ = Object{};
        return v;
    }

    /// Appends to an array (a null becomes an empty array first).
    void push_back(JsonValue item) {
        if (std::holds_alternative<std::nullptr_t>(data_)) data_ = Array{};
        if (auto* a = std::get_if<Array>(&data_)) a->push_back(std::move(item));
    }
    /// Adds a member to an object (a null becomes an empty object first).
    void add(std::string key, JsonValue item) {
        if (std::holds_alternative<std::nullptr_t>(data_)) data_ = Object{};
        if (auto* o = std::get_if<Object>(&data_)) o->emplace_back(std::move(key), std::move(item));
    }

    /// The value itself, for visitors.
    const Data& data() const { return data_; }
    bool is_null() const { return std::holds_alternative<std::nullptr_t>(data_); }

    /// JSON text on one line; numbers round-trip, a non-finite number is written as null.
    std::string dump() const;

private:
    Data data_;
};

}  // namespace engine
