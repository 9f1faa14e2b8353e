#pragma once
// JsonView: a read-only view of one value of a parsed JSON document (scene and
// template files, driver values). The parser stays private to the engine; the
// view is valid while the document that produced it is alive.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace engine {

class JsonView {
public:
    enum class Kind { null, boolean, integer, real, string, array, object };

    JsonView() = default;
    Kind kind() const;
    /// Kind name for messages: "null", "bool", "int", "number", "string", "array", "object".
    const char* kind_name() const;
    /// Short text of the value for messages (strings quoted, long values cut).
    std::string brief() const;

    bool is_null() const { return kind() == Kind::null; }
    std::optional<bool> as_bool() const;
    /// Integers only (a real with no fraction is not an int).
    std::optional<std::int64_t> as_int() const;
    /// Integers and reals.
    std::optional<double> as_number() const;
    std::optional<std::string_view> as_string() const;

    /// Array length (0 for non-arrays) and element access.
    std::size_t size() const;
    JsonView at(std::size_t i) const;
    /// Object member; nullopt when absent or not an object.
    std::optional<JsonView> member(std::string_view key) const;
    /// Calls f(key, value) for every member of an object, in file order.
    void for_each_member(const std::function<void(std::string_view, JsonView)>& f) const;

    /// Raw storage for the parser's element; only the engine's code reads it.
    alignas(8) unsigned char raw_[16] = {};
    bool valid_ = false;
};

/// Owns a parsed document (a parser and its buffers).
class JsonDocument {
public:
    JsonDocument();
    ~JsonDocument();
    JsonDocument(JsonDocument&&) noexcept;
    JsonDocument& operator=(JsonDocument&&) noexcept;
    /// Parses text; on failure returns false and sets error.
    bool parse(std::string_view text, std::string& error);
    /// Reads and parses a file; on failure returns false and sets error.
    bool load(const std::string& path, std::string& error);
    JsonView root() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace engine
