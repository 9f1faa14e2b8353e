#include "scene/object_list.h"

#include <bit>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace engine {
namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

constexpr std::size_t kBlock = 64;

// Bit k set where block[k] == c (or, with `fold`, where block[k] | 0x20 == c:
// '[' and '{' together, or ']' and '}').
struct BlockMasks {
    std::uint64_t quote = 0, backslash = 0, open = 0, close = 0, comma = 0;
};

BlockMasks masks_of(const char* block) {
    BlockMasks m;
#if defined(__SSE2__)
    const __m128i quote = _mm_set1_epi8('"'), backslash = _mm_set1_epi8('\\'), open = _mm_set1_epi8('{'),
                  close = _mm_set1_epi8('}'), comma = _mm_set1_epi8(','), fold = _mm_set1_epi8(0x20);
    for (int k = 0; k < 4; ++k) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 16 * k));
        const __m128i folded = _mm_or_si128(v, fold);
        const auto bits = [&](__m128i eq) {
            return static_cast<std::uint64_t>(static_cast<std::uint16_t>(_mm_movemask_epi8(eq))) << (16 * k);
        };
        m.quote |= bits(_mm_cmpeq_epi8(v, quote));
        m.backslash |= bits(_mm_cmpeq_epi8(v, backslash));
        m.open |= bits(_mm_cmpeq_epi8(folded, open));
        m.close |= bits(_mm_cmpeq_epi8(folded, close));
        m.comma |= bits(_mm_cmpeq_epi8(v, comma));
    }
#else
    for (std::size_t k = 0; k < kBlock; ++k) {
        const char c = block[k];
        const char folded = static_cast<char>(c | 0x20);
        const std::uint64_t bit = std::uint64_t{1} << k;
        if (c == '"') m.quote |= bit;
        if (c == '\\') m.backslash |= bit;
        if (folded == '{') m.open |= bit;
        if (folded == '}') m.close |= bit;
        if (c == ',') m.comma |= bit;
    }
#endif
    return m;
}

// Bit k set where an odd number of bits at or below k are set in m.
std::uint64_t prefix_xor(std::uint64_t m) {
    m ^= m << 1;
    m ^= m << 2;
    m ^= m << 4;
    m ^= m << 8;
    m ^= m << 16;
    m ^= m << 32;
    return m;
}

// Bits set in m, without a library call where the processor has no
// instruction for it (the baseline x86-64 build).
inline int bits_in(std::uint64_t m) {
#if defined(__POPCNT__) || !defined(__x86_64__)
    return std::popcount(m);
#else
    m = m - ((m >> 1) & 0x5555555555555555ULL);
    m = (m & 0x3333333333333333ULL) + ((m >> 2) & 0x3333333333333333ULL);
    m = (m + (m >> 4)) & 0x0F0F0F0F0F0F0F0FULL;
    return static_cast<int>((m * 0x0101010101010101ULL) >> 56);
#endif
}

}  // namespace

ObjectList::ObjectList(std::string_view text) : t_(text) {
    std::size_t i = 0;
    auto token = [&](std::string_view s) {
        while (i < t_.size() && is_space(t_[i])) ++i;
        if (t_.substr(i, s.size()) != s) return false;
        i += s.size();
        return true;
    };
    ok_ = token("{") && token("\"objects\"") && token(":") && token("[");
    begin_ = at_ = i;
}

ObjectList::ObjectList(std::string_view text, std::size_t open) : t_(text), nested_(true) {
    ok_ = open < t_.size() && t_[open] == '[';
    begin_ = at_ = open + 1;
}

// Strings are skipped by their quotes (a backslash escapes the next
// character), brackets are counted; whether they match is for the parser of
// each part to tell. A 64-byte block at a time: the blocks deep inside an
// element are passed by counting their brackets.
bool ObjectList::scan(std::size_t& separator) {
    char tail[kBlock];
    for (;;) {
        // Inside an element only its brackets count; between elements, the
        // next comma or bracket of any kind.
        for (;;) {
            const std::uint64_t next = depth_ == 0 ? left_ : left_ & (opens_ | closes_);
            if (!next) break;
            const int k = std::countr_zero(next);
            const std::uint64_t bit = std::uint64_t{1} << k;
            left_ &= ~((bit << 1) - 1);  // this one and all before it
            if (depth_ == 0 && !(opens_ & bit)) {
                separator = at_ + static_cast<std::size_t>(k);
                if (closes_ & bit) ended_ = true;
                return true;
            }
            depth_ += (opens_ & bit) ? 1 : -1;
        }
        if (started_) at_ += kBlock;
        started_ = true;
        if (at_ >= t_.size()) return false;
        const std::size_t n = std::min(kBlock, t_.size() - at_);
        const char* block = t_.data() + at_;
        if (n < kBlock) {
            std::memset(tail, ' ', kBlock);
            std::memcpy(tail, block, n);
            block = tail;
        }
        const BlockMasks m = masks_of(block);
        std::uint64_t escaped = 0;
        if (m.backslash == 0) {
            escaped = escape_next_ ? 1 : 0;
            escape_next_ = false;
        } else {
            for (std::size_t k = 0; k < kBlock; ++k) {
                if (escape_next_) {
                    escaped |= std::uint64_t{1} << k;
                    escape_next_ = false;
                } else if (m.backslash >> k & 1) {
                    escape_next_ = true;
                }
            }
        }
        const std::uint64_t strings = prefix_xor(m.quote & ~escaped) ^ in_string_;
        in_string_ = static_cast<std::uint64_t>(static_cast<std::int64_t>(strings) >> 63);
        opens_ = m.open & ~strings;
        closes_ = m.close & ~strings;
        // Deep enough that no closing bracket here can bring it to the list's level.
        const int closing = bits_in(closes_);
        if (depth_ > closing) {
            depth_ += bits_in(opens_) - closing;
            left_ = 0;
            continue;
        }
        left_ = (opens_ | closes_ | m.comma) & ~strings;
    }
}

bool ObjectList::next(TextPart& part) {
    if (!ok_ || ended_) return false;
    std::size_t sep = 0;
    if (!scan(sep)) return ok_ = false;
    part = TextPart{begin_, sep};
    while (part.begin < part.end && is_space(t_[part.begin])) ++part.begin;
    while (part.end > part.begin && is_space(t_[part.end - 1])) --part.end;
    begin_ = sep + 1;
    // Ended by a brace, the brackets do not match.
    if (ended_ && t_[sep] != ']') return ok_ = false;
    if (ended_) end_ = begin_;
    if (ended_ && !nested_) {
        // Only "}" and whitespace after the list.
        std::size_t i = begin_;
        while (i < t_.size() && is_space(t_[i])) ++i;
        if (i == t_.size() || t_[i] != '}') return ok_ = false;
        for (++i; i < t_.size(); ++i)
            if (!is_space(t_[i])) return ok_ = false;
    }
    if (part.begin == part.end) {
        // "[]" is an empty list; "[,", ", ,", ",]" and the like are faults.
        if (ended_ && count_ == 0) return false;
        return ok_ = false;
    }
    ++count_;
    return true;
}

namespace {

constexpr std::size_t kNone = std::string_view::npos;

// Just past the string whose opening quote is at i, or kNone.
std::size_t string_end(std::string_view t, std::size_t i, std::size_t end) {
    for (++i; i < end; ++i) {
        if (t[i] == '\\') ++i;
        else if (t[i] == '"') return i + 1;
    }
    return kNone;
}

// Just past the value starting at i (before `end`), or kNone: strings by
// their quotes, objects and lists by their brackets, other values up to the
// next separator or space.
std::size_t value_end(std::string_view t, std::size_t i, std::size_t end) {
    const char c = t[i];
    if (c == '"') return string_end(t, i, end);
    if (c == '{' || c == '[') {
        int depth = 0;
        while (i < end) {
            const char x = t[i];
            if (x == '"') {
                i = string_end(t, i, end);
                if (i == kNone) return kNone;
                continue;
            }
            if (x == '{' || x == '[') ++depth;
            if ((x == '}' || x == ']') && --depth == 0) return i + 1;
            ++i;
        }
        return kNone;
    }
    while (i < end && t[i] != ',' && t[i] != '}' && t[i] != ']' && !is_space(t[i])) ++i;
    return i;
}

}  // namespace

bool split_children(std::string_view t, TextPart object, SplitObject& out) {
    out.children.clear();
    const std::size_t end = object.end;
    std::size_t i = object.begin;
    auto ws = [&] {
        while (i < end && is_space(t[i])) ++i;
    };
    if (i >= end || t[i] != '{') return false;
    ++i;
    bool found = false;
    for (;;) {
        ws();
        if (i >= end || t[i] != '"') return false;
        const std::size_t key_begin = ++i;
        while (i < end && t[i] != '"') {
            if (t[i] == '\\') return false;
            ++i;
        }
        if (i >= end) return false;
        const std::string_view key = t.substr(key_begin, i - key_begin);
        ++i;
        ws();
        if (i >= end || t[i] != ':') return false;
        ++i;
        ws();
        if (i >= end || key == "template") return false;
        if (key == "children") {
            if (found || t[i] != '[') return false;
            found = true;
            ObjectList kids(t.substr(0, end), i);
            for (TextPart p; kids.next(p);) out.children.push_back(p);
            if (!kids.ok()) return false;
            out.list_begin = i;
            i = out.list_end = kids.end();
        } else {
            i = value_end(t, i, end);
            if (i == kNone) return false;
        }
        ws();
        if (i >= end) return false;
        if (t[i] == '}') break;
        if (t[i] != ',') return false;
        ++i;
    }
    return found && i + 1 == end && !out.children.empty();
}

std::optional<std::vector<TextPart>> split_object_list(std::string_view text) {
    ObjectList list(text);
    std::vector<TextPart> parts;
    for (TextPart p; list.next(p);) parts.push_back(p);
    if (!list.ok()) return std::nullopt;
    return parts;
}

}  // namespace engine
