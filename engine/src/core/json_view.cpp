#include "engine/json_view.h"

#include <algorithm>
#include <cstdint>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <simdjson.h>

#include "engine/assets.h"

#include "core/block_pool.h"
#include "scene/json_access.h"

namespace engine {
namespace {

const simdjson::dom::element& el(const JsonView& v) { return json_access::element(v); }

[[gnu::always_inline]] inline JsonView wrap(const simdjson::dom::element& e) { return json_access::view(e); }

}  // namespace

const char* JsonView::kind_name() const {
    switch (kind()) {
    case Kind::null: return "null";
    case Kind::boolean: return "bool";
    case Kind::integer: return "int";
    case Kind::real: return "number";
    case Kind::string: return "string";
    case Kind::array: return "array";
    case Kind::object: return "object";
    }
    return "null";
}

std::string JsonView::brief() const {
    std::string text = valid_ ? simdjson::minify(el(*this)) : "null";
    if (text.size() > 40) text = text.substr(0, 37) + "...";
    return std::string(kind_name()) + " " + text;
}

std::size_t JsonView::size() const {
    if (kind() != Kind::array) return 0;
    return el(*this).get_array().value_unsafe().size();
}

JsonView JsonView::at(std::size_t i) const {
    if (kind() != Kind::array) return {};
    simdjson::dom::element e;
    if (el(*this).get_array().value_unsafe().at(i).get(e) != simdjson::SUCCESS) return {};
    return wrap(e);
}

void JsonView::for_each_element(FunctionRef<bool(std::size_t, JsonView)> f) const {
    if (kind() != Kind::array) return;
    simdjson::dom::array arr = el(*this).get_array().value_unsafe();
    std::size_t i = 0;
    for (simdjson::dom::element e : arr)
        if (!f(i++, wrap(e))) return;
}

bool JsonView::numbers(float* out, std::size_t n) const {
    return kind() == Kind::array && json_access::numbers(el(*this), out, n);
}

std::optional<JsonView> JsonView::member(std::string_view key) const {
    if (kind() != Kind::object) return std::nullopt;
    simdjson::dom::element e;
    if (el(*this).get_object().value_unsafe().at_key(key).get(e) != simdjson::SUCCESS) return std::nullopt;
    return wrap(e);
}

void JsonView::for_each_member(FunctionRef<void(std::string_view, JsonView)> f) const {
    if (kind() != Kind::object) return;
    simdjson::dom::object obj = el(*this).get_object().value_unsafe();
    for (auto field : obj) f(field.key, wrap(field.value));
}

// The text and the parser stay allocated from one parse to the next: a
// document reused for every scene load touches fresh memory only when a file
// is larger than any before.
//
// A large file (a city's scene) is mapped instead of read, when its reader
// can map (the desktop's folders): its pages come
// straight from the file cache, where reading copied them into fresh memory,
// and a fresh process (the game's start) paid a page fault for every 4 KiB.
static_assert(JsonDocument::kPadding >= simdjson::SIMDJSON_PADDING);

struct JsonDocument::Impl {
    simdjson::dom::parser parser;
    std::unique_ptr<char[]> buffer;  // the text, then SIMDJSON_PADDING bytes
    std::size_t capacity = 0;
    std::string_view text;           // inside buffer or the mapping, byte-order mark skipped
    simdjson::dom::element root;
    bool ok = false;
    AssetMapping mapped;     // a big file laid in memory by its reader, zeros past its end

    static constexpr std::size_t kMapFrom = 256 * 1024;

    Impl() = default;
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;
    ~Impl() = default;

    char* reserve(std::size_t n) {
        mapped.reset();
        if (n + simdjson::SIMDJSON_PADDING > capacity) {
            capacity = n + simdjson::SIMDJSON_PADDING;
            buffer = std::make_unique_for_overwrite<char[]>(capacity);
        }
        std::memset(buffer.get() + n, 0, simdjson::SIMDJSON_PADDING);
        return buffer.get();
    }
    // The parser's buffers sized for a text of n bytes before it parses,
    // allocated here rather than inside the parse so that the parts a scene
    // fills get their memory in one call each (detail::prefault). The tape
    // has room for 8 bytes per byte of text and the structural positions
    // for 4; a scene's text fills about 2 and 1.25 of them, its strings a
    // third of a byte.
    void make_room(std::size_t n) {
        const std::size_t want = std::max<std::size_t>(n, simdjson::dom::MINIMAL_DOCUMENT_CAPACITY);
        simdjson::dom::document& doc = parser.doc;
        if (doc.capacity() < want && doc.allocate(want) == simdjson::SUCCESS) {
            detail::prefault(doc.tape.get(), 2 * want);
            detail::prefault(doc.string_buf.get(), want / 3);
        }
        if (parser.capacity() < want && parser.allocate(want, parser.max_depth()) == simdjson::SUCCESS && parser.implementation)
            detail::prefault(parser.implementation->structural_indexes.get(), 5 * want / 4);
    }
    bool parse(const char* data, std::size_t n, std::string& error);
    void set_text(const char* data, std::size_t n);
    bool parse_text(std::string& error);

    // Parts of `text` (load_text) parse into parsers of their own, one for
    // each level a part can lie at, grown by doubling to the largest part;
    // their buffers stay in the cache from one part to the next. Each allows
    // the depth the whole text would leave it: a part of level 0 sits inside
    // its file's top object and list, one of level 1 also inside an object
    // and its "children" list, and so on.
    struct PartParser {
        simdjson::dom::parser parser;
        std::size_t capacity = 0;
    };
    std::vector<std::unique_ptr<PartParser>> part_parsers;
    bool text_loaded = false;
    bool part(std::string_view bytes, int level) {
        ok = false;
        const std::size_t depth_used = 2 + 2 * static_cast<std::size_t>(level);
        if (level < 0 || depth_used >= simdjson::DEFAULT_MAX_DEPTH) return false;
        while (part_parsers.size() <= static_cast<std::size_t>(level)) part_parsers.push_back(std::make_unique<PartParser>());
        PartParser& p = *part_parsers[static_cast<std::size_t>(level)];
        const std::size_t n = bytes.size();
        if (n > p.capacity) {
            const std::size_t want = std::max({n, 2 * p.capacity, std::size_t{64 * 1024}});
            if (p.parser.allocate(want, simdjson::DEFAULT_MAX_DEPTH - depth_used) != simdjson::SUCCESS ||
                p.parser.doc.allocate(want) != simdjson::SUCCESS)
                return false;
            p.capacity = want;
        }
        // What follows the bytes (the rest of the text, or padding) is the parser's padding.
        ok = p.parser.parse(bytes.data(), n, false).get(root) == simdjson::SUCCESS;
        return ok;
    }
};

JsonDocument::JsonDocument() : impl_(std::make_unique<Impl>()) {}
JsonDocument::~JsonDocument() = default;
JsonDocument::JsonDocument(JsonDocument&&) noexcept = default;
JsonDocument& JsonDocument::operator=(JsonDocument&&) noexcept = default;

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// Offset of the first byte that breaks JSON's grammar, text.size() when the
// text ends too soon, npos when the grammar holds (the parser's fault is then
// elsewhere: bad UTF-8, nesting too deep). Only run on text the parser refused.
std::size_t syntax_fault(std::string_view t) {
    const std::size_t n = t.size();
    std::size_t i = 0;
    std::vector<char> open;  // '{' or '[' of each container we are in
    auto ws = [&] {
        while (i < n && (t[i] == ' ' || t[i] == '\t' || t[i] == '\n' || t[i] == '\r')) ++i;
    };
    auto digit = [&] { return i < n && t[i] >= '0' && t[i] <= '9'; };
    auto digits = [&] {
        if (!digit()) return false;
        while (digit()) ++i;
        return true;
    };
    auto string = [&] {  // at '"'
        for (++i; i < n; ++i) {
            const auto c = static_cast<unsigned char>(t[i]);
            if (c == '"') { ++i; return true; }
            if (c < 0x20) return false;
            if (c != '\\') continue;
            if (++i >= n) return false;
            if (t[i] == 'u') {
                for (int k = 0; k < 4; ++k)
                    if (++i >= n || !std::isxdigit(static_cast<unsigned char>(t[i]))) return false;
            } else if (std::string_view("\"\\/bfnrt").find(t[i]) == std::string_view::npos) {
                return false;
            }
        }
        return false;
    };
    auto number = [&] {
        if (t[i] == '-') ++i;
        if (i < n && t[i] == '0') ++i;
        else if (!digits()) return false;
        if (i < n && t[i] == '.' && (++i, !digits())) return false;
        if (i < n && (t[i] == 'e' || t[i] == 'E')) {
            ++i;
            if (i < n && (t[i] == '+' || t[i] == '-')) ++i;
            if (!digits()) return false;
        }
        return true;
    };
    auto at = [&] { return i < n ? i : n; };
    // A member's key and colon; npos when fine, else the fault.
    auto key = [&]() -> std::size_t {
        ws();
        if (i >= n) return n;
        if (t[i] != '"' || !string()) return at();
        ws();
        if (i >= n) return n;
        if (t[i] != ':') return i;
        ++i;
        return std::string_view::npos;
    };
    for (;;) {
        // A value.
        ws();
        if (i >= n) return n;
        const std::size_t start = i;
        const char c = t[i];
        bool complete = true;
        if (c == '{' || c == '[') {
            ++i;
            ws();
            if (i < n && t[i] == (c == '{' ? '}' : ']')) {
                ++i;
            } else {
                open.push_back(c);
                complete = false;
                if (c == '{')
                    if (auto f = key(); f != std::string_view::npos) return f;
            }
        } else if (c == '"') {
            if (!string()) return at();
        } else if (c == '-' || (c >= '0' && c <= '9')) {
            if (!number()) return at();
        } else {
            bool ok = false;
            for (std::string_view word : {"true", "false", "null"})
                if (t.substr(i, word.size()) == word) { i += word.size(); ok = true; break; }
            if (!ok) return start;
        }
        if (!complete) continue;
        // After a value: close what ends here, then a separator.
        for (;;) {
            ws();
            if (open.empty()) return i < n ? i : std::string_view::npos;
            if (i >= n) return n;
            const char top = open.back();
            if (t[i] == (top == '{' ? '}' : ']')) {
                ++i;
                open.pop_back();
                continue;
            }
            if (t[i] != ',') return i;
            ++i;
            if (top == '{')
                if (auto f = key(); f != std::string_view::npos) return f;
            break;
        }
    }
}

// "bad JSON at line 3, column 14: <parser's words>"
// Columns count bytes from 1, after a byte-order mark (editors do not show it).
std::string syntax_error(std::string_view text, simdjson::error_code err) {
    std::string what = std::string(": ") + simdjson::error_message(err);
    const std::size_t offset = syntax_fault(text);
    if (offset == std::string_view::npos) return "bad JSON" + what;
    std::size_t line = 1, line_start = 0;
    for (std::size_t k = 0; k < offset; ++k)
        if (text[k] == '\n') ++line, line_start = k + 1;
    const std::string where = offset >= text.size() ? " (the text ends too soon)" : "";
    return "bad JSON at line " + std::to_string(line) + ", column " + std::to_string(offset - line_start + 1) + where + what;
}

}  // namespace

// The n bytes at `data`, followed by SIMDJSON_PADDING readable bytes.
void JsonDocument::Impl::set_text(const char* data, std::size_t n) {
    // A byte-order mark that some editors write is no part of the document.
    text = std::string_view(data, n);
    if (text.starts_with(kByteOrderMark)) text.remove_prefix(kByteOrderMark.size());
    text_loaded = true;
}

bool JsonDocument::Impl::parse(const char* data, std::size_t n, std::string& error) {
    set_text(data, n);
    return parse_text(error);
}

bool JsonDocument::Impl::parse_text(std::string& error) {
    make_room(text.size());
    auto err = parser.parse(text.data(), text.size(), false).get(root);
    ok = err == simdjson::SUCCESS;
    if (!ok) error = syntax_error(text, err);
    return ok;
}

bool JsonDocument::parse(std::string_view text, std::string& error) {
    char* buf = impl_->reserve(text.size());
    std::memcpy(buf, text.data(), text.size());
    return impl_->parse(buf, text.size(), error);
}

bool JsonDocument::load(const AssetRoot& assets, const std::string& path, std::string& error) {
    return load_text(assets, path, error) && parse_text(error);
}

bool JsonDocument::parse_text(std::string& error) {
    if (!impl_->text_loaded) {
        error = "cannot read the file";
        return false;
    }
    return impl_->parse_text(error);
}

bool JsonDocument::parse_part(std::string_view bytes, int level) { return impl_->part(bytes, level); }

std::string_view JsonDocument::text() const { return impl_->text_loaded ? impl_->text : std::string_view(); }

bool JsonDocument::load_text(const AssetRoot& assets, const std::string& path, std::string& error) {
    impl_->ok = false;
    impl_->text_loaded = false;
    const AssetReader& reader = assets.reader();
    const std::string name = assets.name_of(path);
    const auto size = name.empty() ? std::nullopt : reader.size(name);
    if (!size) {
        error = "cannot read the file";
        return false;
    }
    const std::size_t n = *size;
    if (n >= Impl::kMapFrom)
        if (AssetMapping m = reader.map(name, n, simdjson::SIMDJSON_PADDING)) {
            impl_->mapped = std::move(m);
            impl_->set_text(impl_->mapped.data(), n);
            return true;
        }
    char* buf = impl_->reserve(n);
    if (!reader.read(name, buf, n)) {
        error = "cannot read the file";
        return false;
    }
    impl_->set_text(buf, n);
    return true;
}

JsonView JsonDocument::root() const { return impl_->ok ? wrap(impl_->root) : JsonView{}; }

}  // namespace engine
