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

// The separators of the list whose '[' is just before `from`: the positions
// of its commas and of its closing bracket (the last one), or nothing when
// the text ends first. Strings are skipped by their quotes (a backslash
// escapes the next character), brackets are counted; whether the brackets
// match is for the parser of each part to tell.
bool list_separators(std::string_view t, std::size_t from, std::vector<std::size_t>& out) {
    std::int64_t depth = 0;
    std::uint64_t in_string = 0;  // all ones when the block before ended inside a string
    bool escape_next = false;     // the block before ended with an unescaped backslash
    char tail[kBlock];
    for (std::size_t at = from; at < t.size(); at += kBlock) {
        const std::size_t n = std::min(kBlock, t.size() - at);
        const char* block = t.data() + at;
        if (n < kBlock) {
            std::memset(tail, ' ', kBlock);
            std::memcpy(tail, block, n);
            block = tail;
        }
        const BlockMasks m = masks_of(block);
        std::uint64_t escaped = 0;
        if (m.backslash == 0) {
            escaped = escape_next ? 1 : 0;
            escape_next = false;
        } else {
            for (std::size_t k = 0; k < kBlock; ++k) {
                if (escape_next) {
                    escaped |= std::uint64_t{1} << k;
                    escape_next = false;
                } else if (m.backslash >> k & 1) {
                    escape_next = true;
                }
            }
        }
        const std::uint64_t strings = prefix_xor(m.quote & ~escaped) ^ in_string;
        in_string = static_cast<std::uint64_t>(static_cast<std::int64_t>(strings) >> 63);
        const std::uint64_t opens = m.open & ~strings, closes = m.close & ~strings;
        // Deep enough that no closing bracket here can bring it to the list's level.
        const int closing = bits_in(closes);
        if (depth > closing) {
            depth += bits_in(opens) - closing;
            continue;
        }
        for (std::uint64_t s = (opens | closes | m.comma) & ~strings; s; s &= s - 1) {
            const int k = std::countr_zero(s);
            const std::uint64_t bit = std::uint64_t{1} << k;
            if (depth == 0 && !(opens & bit)) {
                out.push_back(at + static_cast<std::size_t>(k));
                if (closes & bit) return true;
                continue;
            }
            depth += (opens & bit) ? 1 : (closes & bit) ? -1 : 0;
        }
    }
    return false;
}

}  // namespace

std::optional<std::vector<TextPart>> split_object_list(std::string_view t) {
    std::size_t i = 0;
    auto ws = [&] {
        while (i < t.size() && is_space(t[i])) ++i;
    };
    auto token = [&](std::string_view s) {
        ws();
        if (t.substr(i, s.size()) != s) return false;
        i += s.size();
        return true;
    };
    if (!token("{") || !token("\"objects\"") || !token(":") || !token("[")) return std::nullopt;
    std::vector<std::size_t> seps;
    if (!list_separators(t, i, seps)) return std::nullopt;
    std::vector<TextPart> parts;
    parts.reserve(seps.size());
    std::size_t begin = i;
    for (const std::size_t sep : seps) {
        TextPart p{begin, sep};
        while (p.begin < p.end && is_space(t[p.begin])) ++p.begin;
        while (p.end > p.begin && is_space(t[p.end - 1])) --p.end;
        // "[]" is an empty list; "[,", ", ,", ",]" and the like are faults.
        if (p.begin == p.end) {
            if (seps.size() == 1) break;
            return std::nullopt;
        }
        parts.push_back(p);
        begin = sep + 1;
    }
    i = seps.back() + 1;
    if (!token("}")) return std::nullopt;
    ws();
    if (i != t.size()) return std::nullopt;
    return parts;
}

}  // namespace engine
