/*
 * Turns a UTF-8 string into positioned, coloured glyphs, measuring with stb_truetype. Text passes
 * through in stages: bytes are decoded to code points, colour tags are resolved into a colour per
 * character, and the characters are measured, broken into lines and placed against the box's
 * alignment. The cache at the end wraps that whole path, keyed by its arguments apart from the
 * font. It depends on a frame counter: a lookup stamps the entry, and ending the frame drops
 * entries without the current stamp. A font has to be loaded first, otherwise layouts come out
 * empty.
 */
#include "text.h"

#include <algorithm>
#include <array>
#include <functional>
#include <iterator>

namespace engine::window {

// On failure the old bytes go too, so loaded() turns false even if an earlier load had succeeded.
bool Font::load(std::vector<unsigned char> bytes, const std::string& file, std::string& error) {
    // Shorter than a font's table directory: nothing for the reader to look at.
    constexpr std::size_t kDirectory = 12;
    // The offset is -1 when the bytes hold no font stb_truetype knows, which joins the too-short
    // case in the test below.
    const int offset = bytes.size() < kDirectory ? -1 : stbtt_GetFontOffsetForIndex(bytes.data(), 0);
    if (offset < 0 || !stbtt_InitFont(&info_, bytes.data(), offset)) {
        error = "FILEIO: [" + file + "] is not a TrueType font";
        data_.clear();
        return false;
    }
    data_ = std::move(bytes);
    // The font info points into the bytes: point it at their final home.
    stbtt_InitFont(&info_, data_.data(), offset);
    stbtt_GetFontVMetrics(&info_, &ascent_, &descent_, &line_gap_);
    return true;
}

// Metrics come in font units and are scaled to pixels: with 2048 units to the em, an advance of
// 1024 at px 32 gives 16 pixels.
float Font::advance(std::uint32_t cp, float px) const {
    int adv = 0, lsb = 0;
    stbtt_GetCodepointHMetrics(&info_, static_cast<int>(cp), &adv, &lsb);
    return adv * scale(px);
}

// A correction to add to the advance of `a` when `b` follows it: negative pulls the pair together,
// and 0 means the font lists none.
float Font::kern(std::uint32_t a, std::uint32_t b, float px) const {
    return stbtt_GetCodepointKernAdvance(&info_, static_cast<int>(a), static_cast<int>(b)) * scale(px);
}

namespace {

std::vector<std::uint32_t> decode_utf8(std::string_view s) {
    std::vector<std::uint32_t> out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        // The lead byte's top bits give the number of continuation bytes; -1 marks a byte that
        // cannot start a character, such as a stray continuation.
        int extra = c < 0x80 ? 0 : (c >> 5) == 0x6 ? 1 : (c >> 4) == 0xE ? 2 : (c >> 3) == 0x1E ? 3 : -1;
        // A sequence cut off by the end of the text is bad as well. The added 1 keeps a plain
        // ASCII last byte from failing this test.
        if (extra < 0 || i + extra >= s.size() + (extra == 0 ? 1 : 0)) {
            out.push_back(0xFFFD);
            ++i;
            continue;
        }
        // The mask keeps the lead byte's payload: 0x1F, 0x0F or 0x07 for 1, 2 or 3 extra bytes.
        // For C3 A9 that leaves 3, and the loop makes (3 << 6) | 0x29 = 0xE9.
        std::uint32_t cp = extra == 0 ? c : c & (0x3F >> extra);
        bool ok = true;
        for (int k = 1; k <= extra; ++k) {
            const auto cc = static_cast<unsigned char>(s[i + k]);
            if ((cc >> 6) != 0x2) { ok = false; break; }
            cp = (cp << 6) | (cc & 0x3F);
        }
        if (!ok) {
            out.push_back(0xFFFD);
            // Step over one byte, not the whole expected length, so a good character right after a
            // broken lead byte is still read.
            ++i;
            continue;
        }
        out.push_back(cp);
        i += static_cast<std::size_t>(extra) + 1;
    }
    return out;
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Accepts a name or # with 3, 4, 6 or 8 hex digits, optionally in matching quotes. `out` is
// written only on success.
bool parse_color(std::string_view v, glm::vec4& out) {
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front()) v = v.substr(1, v.size() - 2);
    if (v.empty()) return false;
    if (v[0] != '#') return named_color(v, out);
    v.remove_prefix(1);
    std::array<int, 8> d{};
    for (std::size_t i = 0; i < v.size(); ++i) {
        // The bound is tested before the store, so a ninth digit is refused instead of written
        // past the array.
        if (i >= d.size() || (d[i] = hex_digit(v[i])) < 0) return false;
    }
    if (v.size() == 3 || v.size() == 4) {
        // Times 17 doubles a digit: F becomes 15 * 17 = 255, and 8 becomes 136, the same as 88.
        // Without a fourth digit alpha is 1.
        for (std::size_t i = 0; i < 4; ++i) out[static_cast<int>(i)] = i < v.size() ? d[i] * 17 / 255.0f : 1.0f;
        return true;
    }
    if (v.size() == 6 || v.size() == 8) {
        for (std::size_t i = 0; i < 4; ++i)
            out[static_cast<int>(i)] = 2 * i < v.size() ? (d[2 * i] * 16 + d[2 * i + 1]) / 255.0f : 1.0f;
        return true;
    }
    return false;
}

}  // namespace

bool named_color(std::string_view name, glm::vec4& out) {
    struct Named { std::string_view name; std::uint32_t rgb; };
    static constexpr std::array<Named, 23> table{{
        {"aqua", 0x00FFFF}, {"black", 0x000000}, {"blue", 0x0000FF}, {"brown", 0xA52A2A}, {"cyan", 0x00FFFF},
        {"darkblue", 0x0000A0}, {"fuchsia", 0xFF00FF}, {"green", 0x008000}, {"grey", 0x808080}, {"gray", 0x808080},
        {"lightblue", 0xADD8E6}, {"lime", 0x00FF00}, {"magenta", 0xFF00FF}, {"maroon", 0x800000}, {"navy", 0x000080},
        {"olive", 0x808000}, {"orange", 0xFFA500}, {"purple", 0x800080}, {"red", 0xFF0000}, {"silver", 0xC0C0C0},
        {"teal", 0x008080}, {"white", 0xFFFFFF}, {"yellow", 0xFFFF00}}};
    std::string lower(name);
    // The unsigned char parameter matters: std::tolower is undefined for negative values, which
    // plain char can hold.
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    for (const auto& n : table)
        if (n.name == lower) {
            out = {((n.rgb >> 16) & 0xFF) / 255.0f, ((n.rgb >> 8) & 0xFF) / 255.0f, (n.rgb & 0xFF) / 255.0f, 1.0f};
            return true;
        }
    return false;
}

std::vector<RichChar> parse_rich_text(std::string_view utf8, glm::vec4 base_color) {
    const std::vector<std::uint32_t> cps = decode_utf8(utf8);
    std::vector<RichChar> out;
    out.reserve(cps.size());
    // A stack of open colours. The base colour at the bottom is not popped, so back() is valid
    // even after surplus end tags.
    std::vector<glm::vec4> colors{base_color};
    for (std::size_t i = 0; i < cps.size(); ++i) {
        if (cps[i] == '<') {
            // Look for the closing '>' within 64 characters. Another '<' ends the search, so in
            // "<b<color=red>" the first '<' is plain text and the colour tag still works.
            std::size_t end = i + 1;
            while (end < cps.size() && cps[end] != '>' && cps[end] != '<' && end - i < 64) ++end;
            if (end < cps.size() && cps[end] == '>') {
                std::string tag;
                // Characters outside ASCII become '?', which keeps one char per code point.
                for (std::size_t k = i + 1; k < end; ++k) tag += cps[k] < 0x80 ? static_cast<char>(cps[k]) : '?';
                bool taken = true;
                glm::vec4 c;
                if (tag.rfind("color=", 0) == 0 && parse_color(std::string_view(tag).substr(6), c)) {
                    // The tag's alpha multiplies with the text's own, as its colour replaces the rest.
                    c.a *= base_color.a;
                    colors.push_back(c);
                } else if (tag == "/color") {
                    if (colors.size() > 1) colors.pop_back();
                } else if (tag == "b" || tag == "/b" || tag == "i" || tag == "/i" || tag == "/size" ||
                           (tag.rfind("size=", 0) == 0 && tag.size() > 5)) {
                } else {
                    // An unknown tag or unreadable colour falls through: the '<' is emitted as
                    // text, and the following characters take their own turns in the loop.
                    taken = false;
                }
                if (taken) {
                    i = end;
                    continue;
                }
            }
        }
        out.push_back(RichChar{cps[i], colors.back()});
    }
    return out;
}

TextLayout layout_text(const Font& font, std::string_view utf8, float px, glm::vec2 box, int alignment, bool wrap,
                       glm::vec4 color) {
    TextLayout out;
    if (!font.loaded() || px <= 0.0f) return out;
    const std::vector<RichChar> chars = parse_rich_text(utf8, color);
    out.line_height = font.line_height(px);

    // Each character is measured once: its advance, and its kerning with the next.
    // at[k] is the pen's x before character k counted from the text's start, so a
    // run [b, e) is at[e - 1] + advance[e - 1] - at[b] wide, whatever its length.
    const std::size_t n = chars.size();
    std::vector<float> advance(n), at(n + 1, 0.0f);
    for (std::size_t k = 0; k < n; ++k) advance[k] = font.advance(chars[k].cp, px);
    for (std::size_t k = 0; k < n; ++k) {
        // Kerning goes into the next pen position, not into advance[k], so a line's width leaves
        // out the kerning towards the character after its end.
        const bool kerned = k + 1 < n && chars[k + 1].cp != '\n' && chars[k].cp != '\n';
        at[k + 1] = at[k] + advance[k] + (kerned ? font.kern(chars[k].cp, chars[k + 1].cp, px) : 0.0f);
    }
    auto width_of = [&](std::size_t b, std::size_t e) { return e > b ? at[e - 1] + advance[e - 1] - at[b] : 0.0f; };

    // Break into lines: each line is a range of chars (without the break itself).
    struct Line { std::size_t begin, end; float width; };
    std::vector<Line> lines;
    std::size_t start = 0;
    // The bound includes n, so empty text gives one empty line and a text ending in a line break
    // gets an empty last line.
    while (start <= n) {
        std::size_t hard = start;
        while (hard < n && chars[hard].cp != '\n') ++hard;
        // [start, hard) is one paragraph; wrap it.
        std::size_t b = start;
        // The body runs once even for an empty paragraph, which keeps blank lines. When wrapping,
        // e ends up beyond b, so the loop moves forward.
        do {
            std::size_t e = hard;
            if (wrap && box.x > 0.0f && width_of(b, hard) > box.x) {
                // As many characters as fit (at least one)...
                std::size_t fit = b + 1;
                while (fit < hard && width_of(b, fit + 1) <= box.x) ++fit;
                // ...cut back to the last space, unless the word alone is wider than the box.
                if (fit < hard && chars[fit].cp == ' ') {
                    e = fit;
                } else {
                    // The break falls inside a word, so go back to the space before it. With
                    // characters 10 wide and a box of 50, "aaa bb" fits up to "aaa b" and is cut
                    // back to "aaa", leaving "bb" for the next line.
                    std::size_t s = fit - 1;
                    while (s > b && chars[s].cp != ' ') --s;
                    e = s > b ? s : fit;
                }
            }
            // Trailing spaces are left out of the width, or centred and right-aligned lines would
            // sit too far left.
            std::size_t trimmed = e;
            while (trimmed > b && chars[trimmed - 1].cp == ' ') --trimmed;
            lines.push_back(Line{b, trimmed, width_of(b, trimmed)});
            b = e;
            while (b < hard && chars[b].cp == ' ') ++b;  // the break eats the spaces
        } while (b < hard);
        start = hard + 1;
    }

    // For example 5 is column 2, row 1: right-aligned, in the middle.
    const int col = alignment % 3, row = alignment / 3;
    const float total = out.line_height * static_cast<float>(lines.size());
    // Text taller than its box gets a negative top unless it is upper-aligned: four lines of 30 in
    // a box of 100 start at -10 in the middle row and at -20 in the lower.
    out.top = row == 0 ? 0.0f : row == 1 ? (box.y - total) * 0.5f : box.y - total;
    const float ascent = font.ascent(px);
    out.line_widths.reserve(lines.size());
    out.line_first_glyph.reserve(lines.size());
    out.glyphs.reserve(n);
    for (std::size_t li = 0; li < lines.size(); ++li) {
        const Line& l = lines[li];
        out.line_widths.push_back(l.width);
        // Recorded before the line's glyphs are added; an empty line therefore shares its index
        // with the next line.
        out.line_first_glyph.push_back(out.glyphs.size());
        const float x = col == 0 ? 0.0f : col == 1 ? (box.x - l.width) * 0.5f : box.x - l.width;
        const float y = out.top + ascent + out.line_height * static_cast<float>(li);
        for (std::size_t k = l.begin; k < l.end; ++k)
            if (chars[k].cp != ' ' && chars[k].cp != '\t')
                out.glyphs.push_back(LaidGlyph{chars[k].cp, {x + at[k] - at[l.begin], y}, chars[k].color});
    }
    return out;
}

// ---------------------------------------------------------------- layout cache

std::size_t TextLayoutCache::Hash::operator()(const View& k) const {
    std::size_t h = std::hash<std::string_view>{}(k.text);
    auto mix = [&h](std::size_t v) { h ^= v + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2); };
    mix(std::hash<float>{}(k.px));
    mix(std::hash<float>{}(k.box.x));
    mix(std::hash<float>{}(k.box.y));
    // Doubling the alignment leaves the low bit for wrap, so the pairs do not overlap.
    mix(static_cast<std::size_t>(k.alignment) * 2 + (k.wrap ? 1 : 0));
    for (int c = 0; c < 4; ++c) mix(std::hash<float>{}(k.color[c]));
    return h;
}

// The font is not part of the key, so one cache must serve one font. The reference survives later
// insertions, as unordered_map does not move its elements, but ends when end_frame() drops the
// entry.
const TextLayout& TextLayoutCache::get(const Font& font, std::string_view utf8, float px, glm::vec2 box, int alignment,
                                       bool wrap, glm::vec4 color) {
    // The lookup borrows the caller's characters; a string is copied only when a new entry is
    // stored.
    if (auto it = entries_.find(View{utf8, px, box, alignment, wrap, color}); it != entries_.end()) {
        it->second.frame = frame_;
        return it->second.layout;
    }
    ++made_;
    Entry e{layout_text(font, utf8, px, box, alignment, wrap, color), frame_};
    return entries_.emplace(Key{std::string(utf8), px, box, alignment, wrap, color}, std::move(e)).first->second.layout;
}

void TextLayoutCache::end_frame() {
    // Texts not drawn this frame are gone or changed: forget their layouts.
    std::erase_if(entries_, [this](const auto& kv) { return kv.second.frame != frame_; });
    // Advance after the purge: done before it, no entry would carry the current number and the
    // whole cache would go.
    ++frame_;
}

}  // namespace engine::window
