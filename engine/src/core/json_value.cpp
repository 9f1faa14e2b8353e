/*
 * Serializes a JsonValue tree to compact JSON text with no added whitespace. dump starts an empty
 * string and put appends to it, choosing the form by the type held and calling itself for array
 * elements and object members. Members come out in stored order, and keys are escaped like string
 * values.
 */
#include "engine/json_value.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace engine {

namespace {

void put_string(std::string& out, std::string_view s) {
    out += '"';
    for (const char ch : s) {
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        default:
            if (c < 0x20) {
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\u%04x", c);
                out += buf;
            } else {
                out += ch;
            }
        }
    }
    out += '"';
}

template <class N> void put_number(std::string& out, N n) {
    char buf[32];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, n);
    // If the conversion fails, the range is empty and nothing is appended.
    out.append(buf, ec == std::errc() ? end : buf);
}

// Values written out come from fields, whose nesting the readers bound, so
// walking them recursively is safe.
void put(std::string& out, const JsonValue& v) {
    std::visit([&](const auto& x) {
        using X = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<X, std::nullptr_t>) {
            out += "null";
        } else if constexpr (std::is_same_v<X, bool>) {
            out += x ? "true" : "false";
        } else if constexpr (std::is_same_v<X, double>) {
            // JSON has no spelling for infinity or NaN, so they are written as null and don't read
            // back as numbers.
            if (!std::isfinite(x)) {
                out += "null";
            } else {
                // Marks where this number starts, so the search ignores earlier text: in "[1.5,2"
                // the point of 1.5 must not count for the 2. A form such as 1e+20 already has an e
                // and gets no suffix.
                const std::size_t at = out.size();
                put_number(out, x);
                // Keep a real a real when read back ("2.0", not "2").
                if (out.find_first_of(".eE", at) == std::string::npos) out += ".0";
            }
        } else if constexpr (std::is_same_v<X, std::string>) {
            put_string(out, x);
        } else if constexpr (std::is_same_v<X, JsonValue::Array>) {
            out += '[';
            for (std::size_t i = 0; i < x.size(); ++i) {
                if (i) out += ',';
                put(out, x[i]);
            }
            out += ']';
        } else if constexpr (std::is_same_v<X, JsonValue::Object>) {
            out += '{';
            for (std::size_t i = 0; i < x.size(); ++i) {
                if (i) out += ',';
                put_string(out, x[i].first);
                out += ':';
                put(out, x[i].second);
            }
            out += '}';
        } else {
            // Takes the alternatives not named above, which must be types std::to_chars accepts.
            put_number(out, x);
        }
    }, v.data());
}

}  // namespace

std::string JsonValue::dump() const {
    std::string out;
    put(out, *this);
    return out;
}

}  // namespace engine
