#pragma once
// The parser's elements behind a JsonView, for the engine's own readers (the
// scene planner walks whole files; going through the view costs a call per value).
#include <cfloat>
#include <cstddef>
#include <cstdint>
#include <new>
#include <string_view>

#include <simdjson.h>

#include "engine/json_view.h"

namespace engine::json_access {

static_assert(sizeof(simdjson::dom::element) <= sizeof(JsonView::raw_), "JsonView storage too small");

/// The element of a valid view.
inline const simdjson::dom::element& element(const JsonView& v) {
    return *std::launder(reinterpret_cast<const simdjson::dom::element*>(v.raw_));
}

/// A view of e, its scalar value decoded.
[[gnu::always_inline]] inline JsonView view(const simdjson::dom::element& e) {
    JsonView v;
    new (v.raw_) simdjson::dom::element(e);
    v.valid_ = true;
    switch (e.type()) {
    case simdjson::dom::element_type::ARRAY: v.kind_ = JsonView::Kind::array; break;
    case simdjson::dom::element_type::OBJECT: v.kind_ = JsonView::Kind::object; break;
    case simdjson::dom::element_type::INT64:
        v.kind_ = JsonView::Kind::integer;
        v.int_ = e.get_int64().value_unsafe();
        v.int_fits_ = true;
        v.real_ = static_cast<double>(v.int_);
        break;
    case simdjson::dom::element_type::UINT64: {
        const std::uint64_t u = e.get_uint64().value_unsafe();
        v.kind_ = JsonView::Kind::integer;
        v.int_fits_ = u <= static_cast<std::uint64_t>(INT64_MAX);
        v.int_ = v.int_fits_ ? static_cast<std::int64_t>(u) : 0;
        v.real_ = static_cast<double>(u);
        break;
    }
    case simdjson::dom::element_type::DOUBLE:
        v.kind_ = JsonView::Kind::real;
        v.real_ = e.get_double().value_unsafe();
        break;
    case simdjson::dom::element_type::STRING: {
        const std::string_view s = e.get_string().value_unsafe();
        v.kind_ = JsonView::Kind::string;
        v.text_ = s.data();
        v.int_ = static_cast<std::int64_t>(s.size());
        break;
    }
    case simdjson::dom::element_type::BOOL:
        v.kind_ = JsonView::Kind::boolean;
        v.int_ = e.get_bool().value_unsafe() ? 1 : 0;
        break;
    case simdjson::dom::element_type::NULL_VALUE: v.kind_ = JsonView::Kind::null; break;
    }
    return v;
}

/// Whether d is a float's value: beyond the range a float would read infinity.
inline bool fits_float(double d) { return d >= -static_cast<double>(FLT_MAX) && d <= static_cast<double>(FLT_MAX); }

/// An array of exactly n numbers (n <= 16), each within a float's range, into
/// out; false, out untouched, otherwise (the caller's reader words the message).
inline bool numbers(const simdjson::dom::element& e, float* out, std::size_t n) {
    simdjson::dom::array arr;
    if (n > 16 || e.get_array().get(arr) != simdjson::SUCCESS) return false;
    float tmp[16];
    std::size_t i = 0;
    for (simdjson::dom::element x : arr) {
        double d = 0.0;
        if (i == n || x.get_double().get(d) != simdjson::SUCCESS || !fits_float(d)) return false;
        tmp[i++] = static_cast<float>(d);
    }
    if (i != n) return false;
    for (std::size_t k = 0; k < n; ++k) out[k] = tmp[k];
    return true;
}

}  // namespace engine::json_access
