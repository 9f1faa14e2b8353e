#include "engine/json_view.h"

#include <cstdint>
#include <cstring>

#include <simdjson.h>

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

struct JsonDocument::Impl {
    simdjson::dom::parser parser;
    simdjson::padded_string text;
    simdjson::dom::element root;
    bool ok = false;
};

JsonDocument::JsonDocument() : impl_(std::make_unique<Impl>()) {}
JsonDocument::~JsonDocument() = default;
JsonDocument::JsonDocument(JsonDocument&&) noexcept = default;
JsonDocument& JsonDocument::operator=(JsonDocument&&) noexcept = default;

bool JsonDocument::parse(std::string_view text, std::string& error) {
    impl_->text = simdjson::padded_string(text);
    auto err = impl_->parser.parse(impl_->text).get(impl_->root);
    impl_->ok = err == simdjson::SUCCESS;
    if (!impl_->ok) error = std::string("bad JSON: ") + simdjson::error_message(err);
    return impl_->ok;
}

bool JsonDocument::load(const std::string& path, std::string& error) {
    auto err = simdjson::padded_string::load(path).get(impl_->text);
    if (err != simdjson::SUCCESS) {
        error = "cannot read the file";
        impl_->ok = false;
        return false;
    }
    err = impl_->parser.parse(impl_->text).get(impl_->root);
    impl_->ok = err == simdjson::SUCCESS;
    if (!impl_->ok) error = std::string("bad JSON: ") + simdjson::error_message(err);
    return impl_->ok;
}

JsonView JsonDocument::root() const { return impl_->ok ? wrap(impl_->root) : JsonView{}; }

}  // namespace engine
