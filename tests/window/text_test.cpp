// Interface text without a window: rich-text colour tags and the layout of
// a text in its box with the real interface font.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>

#include "text.h"

namespace {

using engine::window::Font;
using engine::window::RichChar;

constexpr const char* kFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";
const glm::vec4 kWhite{1.0f}, kRed{1, 0, 0, 1};

// Writes one byte per decoded character, so an index into the result is also an index into the
// parsed vector. Code points from 0x80 up become '#', which keeps a multi-byte character from
// shifting the positions after it.
std::string plain(const std::vector<RichChar>& cs) {
    std::string s;
    for (const auto& c : cs) s += c.cp < 0x80 ? static_cast<char>(c.cp) : '#';
    return s;
}

struct RichCase {
    // Becomes the last part of the gtest test name, so it must be unique within the table and hold
    // only letters, digits or underscores.
    const char* name;
    const char* text;
    const char* shown;       // the characters left, '#' for anything beyond ASCII
    // Counts decoded characters, not bytes: "caf\xc3\xa9!" is six bytes but five characters, so
    // the "!" is at 4.
    std::size_t probe;       // index of a character in `shown` ...
    glm::vec4 color;         // ... and its colour
};

class RichText : public ::testing::TestWithParam<RichCase> {};

TEST_P(RichText, TagsColourTheirCharactersAndLeaveTheText) {
    const RichCase c = GetParam();
    // The base is half transparent on purpose. With an opaque base, a tag whose alpha replaced the
    // text's alpha would look the same as one that multiplies with it.
    const auto cs = engine::window::parse_rich_text(c.text, glm::vec4(1, 1, 1, 0.5f));
    EXPECT_EQ(plain(cs), c.shown);
    // Stops the test here when the text came out too short, because the loop below indexes with
    // the probe.
    ASSERT_LT(c.probe, cs.size());
    // The tolerance is finer than one step of an 8-bit channel (1/255, about 0.004), so a hex
    // digit pair read one off still fails.
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(cs[c.probe].color[k], c.color[k], 1e-3f) << c.text << " channel " << k;
}

// Some rows share a text and differ only in the probe, to check the colour inside and after a tag.
// In the last row the literal is split after \xff because "b" is a hex digit and would otherwise
// be read as part of the escape.
INSTANTIATE_TEST_SUITE_P(
    Tags, RichText,
    ::testing::Values(
        // The text's own alpha (0.5 here) multiplies with the tag's.
        RichCase{"Hex6", "<color=#ff0000>KILL</color>S", "KILLS", 0, {1, 0, 0, 0.5f}},
        RichCase{"ClosedReturnsToBase", "<color=#ff0000>KILL</color>S", "KILLS", 4, {1, 1, 1, 0.5f}},
        RichCase{"Hex8Alpha", "<color=#00ff0080>x</color>", "x", 0, {0, 1, 0, 0.5f * 128 / 255.0f}},
        RichCase{"Hex3", "<color=#0f0>x</color>", "x", 0, {0, 1, 0, 0.5f}},
        RichCase{"Named", "<color=orange>x</color>", "x", 0, {1, 165 / 255.0f, 0, 0.5f}},
        RichCase{"QuotedValue", "<color=\"#0000ff\">x</color>", "x", 0, {0, 0, 1, 0.5f}},
        RichCase{"NestedRestoresOuter", "<color=red>a<color=blue>b</color>c</color>", "abc", 2, {1, 0, 0, 0.5f}},
        RichCase{"StrayCloseIsDropped", "</color>ab", "ab", 0, {1, 1, 1, 0.5f}},
        RichCase{"BoldItalicSizeTakenOut", "<b>A</b><i>B</i><size=40>C</size>", "ABC", 2, {1, 1, 1, 0.5f}},
        RichCase{"UnknownTagStays", "<blink>x", "<blink>x", 0, {1, 1, 1, 0.5f}},
        RichCase{"BadColourStays", "<color=#12>x", "<color=#12>x", 0, {1, 1, 1, 0.5f}},
        RichCase{"LessThanInText", "3 < 4", "3 < 4", 2, {1, 1, 1, 0.5f}},
        RichCase{"Utf8IsOneCharacter", "caf\xc3\xa9!", "caf#!", 4, {1, 1, 1, 0.5f}},
        RichCase{"BadByteIsReplaced", "a\xff" "b", "a#b", 2, {1, 1, 1, 0.5f}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RichText, BadBytesDecodeAsTheReplacementCharacter) {
    const auto cs = engine::window::parse_rich_text("a\xff\xc3", kWhite);
    // Each bad byte must give a character of its own: \xff can never start a sequence, and \xc3
    // announces a second byte that the end of the text withholds.
    ASSERT_EQ(cs.size(), 3u);
    EXPECT_EQ(cs[1].cp, 0xFFFDu);
    EXPECT_EQ(cs[2].cp, 0xFFFDu) << "a sequence cut short at the end";
}

class TextLayout : public ::testing::Test {
protected:
    // gtest builds a new fixture for each test, so the font is loaded afresh each time. A fatal
    // failure here skips the test body, so no test lays out text with a font that failed to load.
    void SetUp() override {
        std::string error;
        std::ifstream in(kFont, std::ios::binary);
        ASSERT_TRUE(font.load({std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()}, kFont, error)) << error;
    }
    // The return type needs its full qualification, since plain TextLayout inside this class names
    // the fixture itself. Alignment 0 puts the text at the top left, so lines start at x 0 unless
    // a test asks otherwise.
    engine::window::TextLayout lay(const std::string& s, glm::vec2 box, int alignment = 0, bool wrap = true) {
        return engine::window::layout_text(font, s, 24.0f, box, alignment, wrap, kWhite);
    }
    Font font;
};

TEST_F(TextLayout, WrapsAtSpacesWithinTheBoxWidth) {
    const std::string text = "Ironstreet keeps your progress on this device and shows ads";
    const auto l = lay(text, {300, 400});
    ASSERT_GT(l.line_widths.size(), 2u);
    for (float w : l.line_widths) EXPECT_LE(w, 300.0f);
    // Every character but the spaces is placed, in order, once.
    std::size_t visible = std::count_if(text.begin(), text.end(), [](char c) { return c != ' '; });
    EXPECT_EQ(l.glyphs.size(), visible);
    // Lines are whole words: each line starts with the first letter of a word.
    for (std::size_t i = 1; i < l.glyphs.size(); ++i) {
        // Pen y grows downwards, so a larger y than the previous glyph's marks the first glyph of
        // a new line. Its x must be exactly 0; a space carried over from the break would push it
        // right.
        if (l.glyphs[i].pen.y > l.glyphs[i - 1].pen.y) {
            EXPECT_EQ(l.glyphs[i].pen.x, 0.0f);
        }
    }
}

TEST_F(TextLayout, AWordWiderThanTheBoxBreaksBetweenCharacters) {
    // With no space to break at, the only way to stay within 60 is to split the word, and all 16
    // letters must survive the splits.
    const auto l = lay("ABCDEFGHIJKLMNOP", {60, 400});
    ASSERT_GT(l.line_widths.size(), 2u);
    for (float w : l.line_widths) EXPECT_LE(w, 60.0f);
    EXPECT_EQ(l.glyphs.size(), 16u);
}

TEST_F(TextLayout, WithoutWrapOneLineRunsOutOfTheBox) {
    const auto l = lay("ABCDEFGHIJKLMNOP", {60, 400}, 0, false);
    ASSERT_EQ(l.line_widths.size(), 1u);
    EXPECT_GT(l.line_widths[0], 60.0f);
}

TEST_F(TextLayout, LineBreaksAreKeptAndEmptyLinesCount) {
    const auto l = lay("A\n\nB", {400, 400});
    ASSERT_EQ(l.line_widths.size(), 3u);
    ASSERT_EQ(l.glyphs.size(), 2u);
    // The empty middle line has no glyph but still takes a full line height, so B sits two lines
    // below A.
    EXPECT_NEAR(l.glyphs[1].pen.y - l.glyphs[0].pen.y, 2 * l.line_height, 1e-3f);
}

// The tested alignments follow a three by three grid: the remainder by 3 picks left, centre or
// right, the quotient picks top, middle or bottom. So 8 is column 2, row 2, the bottom right.
// Width and line height are measured first, which keeps the expected positions independent of the
// font's metrics.
TEST_F(TextLayout, AlignmentPlacesTheLinesInTheBox) {
    const glm::vec2 box{400, 200};
    const float width = lay("OK", box).line_widths.at(0);
    struct Case { int alignment; float x; float top; };
    const float h = lay("OK", box).line_height;
    for (const Case c : {Case{0, 0.0f, 0.0f}, Case{1, (400 - width) / 2, 0.0f}, Case{2, 400 - width, 0.0f},
                         Case{4, (400 - width) / 2, (200 - h) / 2}, Case{8, 400 - width, 200 - h}}) {
        const auto l = lay("OK", box, c.alignment);
        ASSERT_EQ(l.glyphs.size(), 2u);
        EXPECT_NEAR(l.glyphs[0].pen.x, c.x, 1e-3f) << "alignment " << c.alignment;
        // The horizontal shift is already in each pen x, while the vertical shift is reported
        // separately in top.
        EXPECT_NEAR(l.top, c.top, 1e-3f) << "alignment " << c.alignment;
    }
}

TEST_F(TextLayout, ColourTagsReachTheGlyphs) {
    const auto l = lay("<color=red>A</color> B", {400, 100});
    ASSERT_EQ(l.glyphs.size(), 2u);
    EXPECT_EQ(l.glyphs[0].color, kRed);
    EXPECT_EQ(l.glyphs[1].color, kWhite);
}

TEST_F(TextLayout, ALongParagraphWrapsIntoWholeWordsThatFit) {
    // Words of varied length, one paragraph of about 10,000 characters.
    std::string text;
    // Word lengths run through 1 to 11 (1, 8, 4, ...), and each word repeats a single letter that
    // differs from its neighbour's. Glyphs carry no spaces, so the change of letter is what lets
    // the loop below find where a word ends.
    for (int i = 0; text.size() < 10000; ++i) text += std::string(1 + (i * 7) % 11, static_cast<char>('a' + i % 26)) + " ";
    const auto l = lay(text, {333, 100});
    ASSERT_GT(l.line_widths.size(), 100u);
    ASSERT_EQ(l.line_first_glyph.size(), l.line_widths.size());
    EXPECT_EQ(l.glyphs.size(), static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) { return c != ' '; })));
    for (std::size_t li = 0; li < l.line_widths.size(); ++li) {
        EXPECT_LE(l.line_widths[li], 333.0f) << "line " << li;
        const std::size_t first = l.line_first_glyph[li];
        // A line's glyphs end where the next line's begin; the last line has no successor and ends
        // with the glyph list.
        const std::size_t end = li + 1 < l.line_widths.size() ? l.line_first_glyph[li + 1] : l.glyphs.size();
        // Must be fatal, since the code below reads the glyph at end - 1.
        ASSERT_LT(first, end) << "line " << li << " is empty";
        EXPECT_EQ(l.glyphs[first].pen.x, 0.0f) << "line " << li;
        // The last glyph ends where the line's width says.
        const float last = l.glyphs[end - 1].pen.x + font.advance(l.glyphs[end - 1].cp, 24.0f);
        // The width stops at the last visible glyph, so the space at which the line broke is not
        // counted.
        EXPECT_NEAR(last, l.line_widths[li], 0.01f) << "line " << li;
        // A line holds whole words: the next line's first word would not have fitted.
        if (li + 1 < l.line_widths.size()) {
            const std::size_t next = l.line_first_glyph[li + 1];
            std::size_t word_end = next;
            while (word_end + 1 < l.glyphs.size() && l.glyphs[word_end + 1].pen.y == l.glyphs[next].pen.y &&
                   l.glyphs[word_end + 1].cp == l.glyphs[next].cp)
                ++word_end;
            // The word starts its line at x 0, so the right edge of its last glyph is its width.
            const float word = l.glyphs[word_end].pen.x + font.advance(l.glyphs[word_end].cp, 24.0f);
            // For example, a line of 300 with a space of 8 and a next word of 30 makes 338 and had
            // to break, while a word of 20 would make 328 and should have stayed. The 0.01 allows
            // for rounding in the sums.
            EXPECT_GT(l.line_widths[li] + font.advance(' ', 24.0f) + word, 333.0f - 0.01f) << "line " << li << " had room";
        }
    }
}

TEST_F(TextLayout, TheCacheMeasuresATextOncePerChange) {
    engine::window::TextLayoutCache cache;
    const std::string text(5000, 'x');
    // Only text and width vary, so each new layout counted below comes from a change in one of
    // those two.
    auto get = [&](const std::string& t, float width) { return cache.get(font, t, 24.0f, {width, 100}, 0, true, kWhite).line_widths.size(); };
    const std::size_t lines = get(text, 300);
    // The call before the loop made the one layout. Each frame asks for the text before end_frame,
    // which is what keeps the entry alive into the next frame.
    for (int frame = 0; frame < 5; ++frame) {
        EXPECT_EQ(get(text, 300), lines);
        cache.end_frame();
    }
    EXPECT_EQ(cache.layouts_made(), 1u) << "the same text in the same box, five frames";
    EXPECT_GT(get(text, 150), lines) << "a narrower box";
    EXPECT_EQ(cache.layouts_made(), 2u);
    get(text + "y", 150);
    EXPECT_EQ(cache.layouts_made(), 3u) << "a changed text";
    get(text, 150);
    EXPECT_EQ(cache.layouts_made(), 3u) << "both are kept within the frame";
    cache.end_frame();
    get(text, 150);
    cache.end_frame();
    // The last frame asked only for the plain text at width 150, so the entry for the text with
    // "y" has been dropped.
    EXPECT_EQ(cache.size(), 1u) << "texts not drawn in a frame are forgotten";
}

TEST(FontFile, AMissingOrBadFileIsRefusedWithItsName) {
    Font f;
    std::string error;
    // The bytes are passed in by the caller and the path serves to name the font in the error, so
    // empty data stands for a file that could not be read.
    EXPECT_FALSE(f.load({}, "/nonexistent/font.ttf", error));
    EXPECT_NE(error.find("/nonexistent/font.ttf"), std::string::npos) << error;
    const std::string text = "a line of text, no font";
    EXPECT_FALSE(f.load({text.begin(), text.end()}, "/etc/hostname", error));
    EXPECT_NE(error.find("not a TrueType font"), std::string::npos) << error;
    EXPECT_FALSE(f.loaded());
    // Layout with a font that never loaded must return no glyphs rather than fail.
    EXPECT_TRUE(engine::window::layout_text(f, "x", 24, {100, 100}, 0, true, kWhite).glyphs.empty());
}

}  // namespace

#include "internal.h"

namespace {

struct GainCase { const char* name; float distance, min, max, gain; };
class DistanceGain : public ::testing::TestWithParam<GainCase> {};

// Between the two limits the gain is min / distance, so 40 with a minimum of 10 gives 0.25. At max
// it drops straight to 0: 499 still gives 1/499, about 0.002, and 500 gives nothing. The tolerance
// of 1e-5 is small enough to tell those two apart.
TEST_P(DistanceGain, FullUpToMinHalvesPerDoublingSilentPastMax) {
    const GainCase c = GetParam();
    EXPECT_NEAR(engine::window::distance_gain(c.distance, c.min, c.max), c.gain, 1e-5f)
        << "at " << c.distance << " m, min " << c.min << ", max " << c.max;
}

// The zero minimum case expects 0.01 at distance 1, the same gain a minimum of 0.01 would give.
INSTANTIATE_TEST_SUITE_P(Cases, DistanceGain,
                         ::testing::Values(GainCase{"AtTheListener", 0.0f, 1.0f, 500.0f, 1.0f},
                                           GainCase{"AtMinDistance", 1.0f, 1.0f, 500.0f, 1.0f},
                                           GainCase{"TwiceMin", 2.0f, 1.0f, 500.0f, 0.5f},
                                           GainCase{"FourTimesMin", 40.0f, 10.0f, 500.0f, 0.25f},
                                           GainCase{"JustInsideMax", 499.0f, 1.0f, 500.0f, 1.0f / 499.0f},
                                           GainCase{"AtMax", 500.0f, 1.0f, 500.0f, 0.0f},
                                           // A zero min distance must not divide by zero.
                                           GainCase{"ZeroMin", 1.0f, 0.0f, 500.0f, 0.01f}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
