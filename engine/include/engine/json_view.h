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
#include <type_traits>
#include <utility>

namespace engine {

class AssetRoot;

/// A non-owning reference to a callable, for callbacks that run before the
/// call returns (no allocation, unlike std::function).
template <class Signature> class FunctionRef;
template <class R, class... A>
class FunctionRef<R(A...)> {
public:
    template <class F>
    FunctionRef(F&& f)  // NOLINT: converts from any callable, like std::function
        : object_(const_cast<void*>(static_cast<const void*>(std::addressof(f)))),
          call_([](void* o, A... a) -> R { return (*static_cast<std::remove_reference_t<F>*>(o))(std::forward<A>(a)...); }) {}
    R operator()(A... a) const { return call_(object_, std::forward<A>(a)...); }

private:
    void* object_;
    R (*call_)(void*, A...);
};

class JsonView {
public:
    enum class Kind { null, boolean, integer, real, string, array, object };

    JsonView() = default;
    Kind kind() const { return kind_; }
    /// Kind name for messages: "null", "bool", "int", "number", "string", "array", "object".
    const char* kind_name() const;
    /// Short text of the value for messages (strings quoted, long values cut).
    std::string brief() const;

    bool is_null() const { return kind_ == Kind::null; }
    std::optional<bool> as_bool() const {
        if (kind_ != Kind::boolean) return std::nullopt;
        return int_ != 0;
    }
    /// Integers only (a real with no fraction is not an int).
    std::optional<std::int64_t> as_int() const {
        if (kind_ != Kind::integer || !int_fits_) return std::nullopt;
        return int_;
    }
    /// Integers and reals.
    std::optional<double> as_number() const {
        if (kind_ != Kind::integer && kind_ != Kind::real) return std::nullopt;
        return real_;
    }
    std::optional<std::string_view> as_string() const {
        if (kind_ != Kind::string) return std::nullopt;
        return std::string_view(text_, static_cast<std::size_t>(int_));
    }

    /// Array length (0 for non-arrays) and element access. at() walks the
    /// array from its start: use for_each_element to visit them all.
    std::size_t size() const;
    JsonView at(std::size_t i) const;
    /// Calls f(index, value) for every element of an array, in order; stops when f returns false.
    void for_each_element(FunctionRef<bool(std::size_t, JsonView)> f) const;
    /// Reads an array of exactly n numbers, each within a float's range, into
    /// out; false (out untouched) when this is not one. One call for a whole vector field.
    bool numbers(float* out, std::size_t n) const;
    /// Object member; nullopt when absent or not an object.
    std::optional<JsonView> member(std::string_view key) const;
    /// Calls f(key, value) for every member of an object, in file order.
    void for_each_member(FunctionRef<void(std::string_view, JsonView)> f) const;

    /// Raw storage for the parser's element; only the engine's code reads it.
    alignas(8) unsigned char raw_[16] = {};
    bool valid_ = false;
    // Decoded when the view is made, so the readers above need no call into
    // the parser: scene loads read hundreds of thousands of values.
    Kind kind_ = Kind::null;
    bool int_fits_ = false;     // integer within int64
    std::int64_t int_ = 0;      // integer, bool (0/1) or string length
    double real_ = 0.0;         // any number
    const char* text_ = nullptr;  // string bytes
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
    /// Reads (through the assets' reader) and parses the file at `path`, under
    /// the assets folder as given; on failure returns false and sets error.
    bool load(const AssetRoot& assets, const std::string& path, std::string& error);
    JsonView root() const;

    /// A large file parsed a part at a time (a city's scene, one object
    /// after another): the parser's buffers are sized to the largest part,
    /// where the whole text needed tens of megabytes of them, every page new
    /// in a fresh process. load_text reads the file without parsing it;
    /// parse_part parses `bytes` (inside text(), or followed by as much
    /// padding as text() has) as the root, which stays valid until the next
    /// parse; `level` counts the objects and lists the part lies in beyond
    /// the file's top object and list, two a level, so that it may be as deep
    /// as it could be in the whole text. parse_text parses the whole text
    /// (for the message of a faulty file, which names its line and column).
    static constexpr std::size_t kPadding = 64;
    bool load_text(const AssetRoot& assets, const std::string& path, std::string& error);
    std::string_view text() const;
    bool parse_part(std::string_view bytes, int level = 0);
    bool parse_text(std::string& error);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace engine
