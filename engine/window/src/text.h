#pragma once
// Interface text: the TrueType font, rich-text colour tags, and the layout of
// a text in its box (alignment, wrapping). No GL here: tests lay text out
// headless.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <stb_truetype.h>
#include <glm/glm.hpp>

namespace engine::window {

class Font {
public:
    /// Takes the bytes of a TrueType file (`file` names it in messages). False with `error` set.
    bool load(std::vector<unsigned char> bytes, const std::string& file, std::string& error);
    bool loaded() const { return !data_.empty(); }

    /// Font units to pixels for text `px` pixels high (one em).
    float scale(float px) const { return stbtt_ScaleForMappingEmToPixels(&info_, px); }
    float ascent(float px) const { return ascent_ * scale(px); }
    float descent(float px) const { return descent_ * scale(px); }  ///< negative: below the baseline
    /// Distance between two baselines.
    float line_height(float px) const { return (ascent_ - descent_ + line_gap_) * scale(px); }
    float advance(std::uint32_t cp, float px) const;
    float kern(std::uint32_t a, std::uint32_t b, float px) const;
    const stbtt_fontinfo& info() const { return info_; }

private:
    std::vector<unsigned char> data_;
    stbtt_fontinfo info_{};
    int ascent_ = 0, descent_ = 0, line_gap_ = 0;
};

/// One character with the colour its rich-text tags give it.
struct RichChar {
    std::uint32_t cp = 0;
    glm::vec4 color{1.0f};
};

/// Decodes UTF-8 (bad bytes read as U+FFFD) and applies the rich-text tags:
/// <color=#RRGGBB>, <color=#RRGGBBAA>, <color=#RGB>, <color=name> ... </color>
/// nest; <b>, <i>, <size=N> and their ends are taken out (one face, one size).
/// Anything else between < and > is kept as written.
std::vector<RichChar> parse_rich_text(std::string_view utf8, glm::vec4 base_color);

/// A colour by rich-text name ("red", "orange", ...), or false.
bool named_color(std::string_view name, glm::vec4& out);

struct LaidGlyph {
    std::uint32_t cp = 0;
    glm::vec2 pen{0.0f};  ///< baseline start, pixels from the box's top-left (y down)
    glm::vec4 color{1.0f};
};

struct TextLayout {
    std::vector<LaidGlyph> glyphs;  ///< visible characters only (no spaces or breaks)
    std::vector<float> line_widths;
    std::vector<std::size_t> line_first_glyph;  ///< per line: index of its first glyph in `glyphs`
    float line_height = 0.0f;
    float top = 0.0f;               ///< y of the first line's top
};

/// Lays `utf8` out in a box of `box` pixels: `alignment` 0–8 as
/// Text::Alignment (upper/middle/lower × left/center/right), words wrapped
/// at the box width when `wrap` (a word wider than the box breaks between
/// characters), line breaks kept. Lines may run out of the box.
TextLayout layout_text(const Font& font, std::string_view utf8, float px, glm::vec2 box, int alignment, bool wrap,
                       glm::vec4 color);

/// Layouts of the texts drawn lately, so a text is measured once per change of
/// its characters, size, box, alignment or colour, not every frame.
class TextLayoutCache {
public:
    /// The layout of these arguments: the one kept from an earlier call, or made now.
    const TextLayout& get(const Font& font, std::string_view utf8, float px, glm::vec2 box, int alignment, bool wrap,
                          glm::vec4 color);
    /// Ends a frame: layouts not asked for during it are dropped.
    void end_frame();
    /// Layouts made so far (each a full measure of its text).
    std::size_t layouts_made() const { return made_; }
    std::size_t size() const { return entries_.size(); }

private:
    // Everything a layout depends on; `Text` owns its characters, `View` borrows the caller's.
    template <class S>
    struct Args {
        S text;
        float px;
        glm::vec2 box;
        int alignment;
        bool wrap;
        glm::vec4 color;
    };
    using Key = Args<std::string>;
    using View = Args<std::string_view>;
    struct Hash {
        using is_transparent = void;
        std::size_t operator()(const View& k) const;
        std::size_t operator()(const Key& k) const { return (*this)(View{k.text, k.px, k.box, k.alignment, k.wrap, k.color}); }
    };
    struct Equal {
        using is_transparent = void;
        template <class A, class B>
        bool operator()(const A& a, const B& b) const {
            return std::string_view(a.text) == std::string_view(b.text) && a.px == b.px && a.box == b.box &&
                   a.alignment == b.alignment && a.wrap == b.wrap && a.color == b.color;
        }
    };
    struct Entry { TextLayout layout; std::uint64_t frame = 0; };
    std::unordered_map<Key, Entry, Hash, Equal> entries_;
    std::uint64_t frame_ = 0;
    std::size_t made_ = 0;
};

}  // namespace engine::window
