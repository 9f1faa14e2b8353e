// The interface batcher (quads in screen pixels, one draw call per texture
// run) and the drawing of the scene's canvases through it.
#include <algorithm>
#include <cmath>

#include "engine/ui.h"
#include "internal.h"

namespace engine::window {

// The hook draws whatever is queued, because queued glyph quads hold uvs into the atlas texture
// and would show other pixels if it changed first. It captures this, so the batch must stay at its
// address.
UiBatch::UiBatch(Textures& textures, const Font& font, GlyphAtlas& atlas) : textures_(textures), font_(font), atlas_(atlas) {
    atlas_.before_clear = [this] { flush(); };
}

UiBatch::~UiBatch() {
    // The atlas is still written to here, so it has to outlive the batch; left in place, the hook
    // would call into a destroyed object.
    atlas_.before_clear = nullptr;
    // Deleting GL names needs their context current. An id of 0 means init() did not get as far as
    // making it.
    if (vbo_) glDeleteBuffers(1, &vbo_);
    if (vao_) glDeleteVertexArrays(1, &vao_);
    if (program_) glDeleteProgram(program_);
}

bool UiBatch::init(std::string& error) {
    program_ = build_program("ui", error);
    if (!program_) return false;
    u_screen_ = glGetUniformLocation(program_, "u_screen");
    u_texture_ = glGetUniformLocation(program_, "u_texture");
    glGenVertexArrays(1, &vao_);
    glGenBuffers(1, &vbo_);
    glBindVertexArray(vao_);
    // glVertexAttribPointer records the buffer bound at the time of the call, so this has to come
    // before the attribute setup. Afterwards flush() needs to bind only the vertex array.
    glBindBuffer(GL_ARRAY_BUFFER, vbo_);
    const auto stride = static_cast<GLsizei>(sizeof(Vertex));
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(offsetof(Vertex, pos)));
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(offsetof(Vertex, uv)));
    glEnableVertexAttribArray(2);
    glVertexAttribPointer(2, 4, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(offsetof(Vertex, color)));
    glEnableVertexAttribArray(3);
    glVertexAttribPointer(3, 1, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(offsetof(Vertex, mode)));
    glBindVertexArray(0);
    return true;
}

void UiBatch::begin(glm::vec2 screen) {
    screen_ = screen;
    draw_calls_ = 0;
    verts_.clear();
    runs_.clear();
    // Quads are painted in call order, later ones over earlier ones; a depth test would interfere
    // with that.
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glEnable(GL_BLEND);
    // Alpha has its own factors so that an opaque target stays opaque: alpha 0.5 over 1 gives 0.5
    // + 1 * 0.5 = 1, where the colour factors would give 0.75.
    glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
}

void UiBatch::end() {
    flush();
    // Layouts age here and not in flush(), which may also run in the middle of a frame.
    layouts_.end_frame();
}

// Call this before appending vertices, as the run starts at the current vertex count. Coming back
// to an earlier texture opens a new run, since merging the two would change the painting order.
void UiBatch::use(GLuint tex) {
    if (runs_.empty() || runs_.back().texture != tex) runs_.push_back(Run{tex, verts_.size()});
}

void UiBatch::flush() {
    if (verts_.empty()) {
        runs_.clear();
        return;
    }
    // The frame's quads go up in one piece; each run of one texture is then one call.
    upload_grown(vbo_, capacity_, verts_.data(), verts_.size() * sizeof(Vertex));
    glUseProgram(program_);
    glUniform2f(u_screen_, screen_.x, screen_.y);
    glUniform1i(u_texture_, 0);
    glActiveTexture(GL_TEXTURE0);
    glBindVertexArray(vao_);
    for (std::size_t i = 0; i < runs_.size(); ++i) {
        // A run stores only its first vertex; it ends where the next one starts, or at the last
        // queued vertex.
        const std::size_t end = i + 1 < runs_.size() ? runs_[i + 1].first : verts_.size();
        if (end == runs_[i].first) continue;
        glBindTexture(GL_TEXTURE_2D, runs_[i].texture);
        glDrawArrays(GL_TRIANGLES, static_cast<GLint>(runs_[i].first), static_cast<GLsizei>(end - runs_[i].first));
        ++draw_calls_;
    }
    glBindVertexArray(0);
    // Both lists are emptied together because runs index into the vertices. screen_ and
    // draw_calls_ stay, so a frame can go on after a flush.
    verts_.clear();
    runs_.clear();
}

// p0 is the top-left corner and p1 the bottom-right. Within this code, pictures and plain colours
// pass mode 0 and glyphs pass mode 1.
void UiBatch::quad(GLuint tex, glm::vec2 p0, glm::vec2 p1, glm::vec2 uv0, glm::vec2 uv1, glm::vec4 color, float mode) {
    // Empty or inside-out quads are dropped before use(), so a bar filled to 0 opens no run.
    if (p1.x <= p0.x || p1.y <= p0.y || color.a <= 0.0f) return;
    use(tex);
    const Vertex a{p0, uv0, color, mode}, b{{p1.x, p0.y}, {uv1.x, uv0.y}, color, mode}, c{p1, uv1, color, mode},
        d{{p0.x, p1.y}, {uv0.x, uv1.y}, color, mode};
    // Two triangles sharing the diagonal from a to c.
    verts_.insert(verts_.end(), {a, b, c, a, c, d});
}

// Joins the centre to neighbouring rim points as separate triangles, so it can share a batch with
// quads. The rim is not closed for the caller: a full outline must repeat its first point, as five
// points give four triangles.
void UiBatch::fan(GLuint tex, glm::vec2 center, const std::vector<glm::vec2>& rim,
                  const std::function<glm::vec2(glm::vec2)>& uv_of, glm::vec4 color) {
    if (rim.size() < 2 || color.a <= 0.0f) return;
    use(tex);
    const Vertex c{center, uv_of(center), color, 0.0f};
    for (std::size_t i = 0; i + 1 < rim.size(); ++i)
        verts_.insert(verts_.end(), {c, Vertex{rim[i], uv_of(rim[i]), color, 0.0f}, Vertex{rim[i + 1], uv_of(rim[i + 1]), color, 0.0f}});
}

void UiBatch::rect(const ScreenRect& r, glm::vec4 color) {
    quad(textures_.white(), {r.x, r.y}, {r.x + r.w, r.y + r.h}, {0, 0}, {1, 1}, color, 0.0f);
}

void UiBatch::picture(const ScreenRect& r, std::string_view name, glm::vec4 tint) {
    quad(textures_.get(name), {r.x, r.y}, {r.x + r.w, r.y + r.h}, {0, 0}, {1, 1}, tint, 0.0f);
}

void UiBatch::text(const ScreenRect& r, std::string_view utf8, float px, glm::vec4 color, int alignment) {
    text_wrapped(r, utf8, px, color, alignment, true);
}

void UiBatch::text_wrapped(const ScreenRect& r, std::string_view utf8, float px, glm::vec4 color, int alignment, bool wrap) {
    if (!font_.loaded() || utf8.empty()) return;
    // Glyphs are rasterised at whole pixel sizes: lay out at the same size.
    const float size = std::max(1.0f, std::round(px));
    const TextLayout& lay = layouts_.get(font_, utf8, size, {r.w, r.h}, alignment, wrap, color);
    if (lay.glyphs.empty()) return;
    // Only the lines on the screen: a long text runs far out of its box.
    const float first_y = r.y + lay.top, h = lay.line_height;
    const auto lines = static_cast<std::ptrdiff_t>(lay.line_first_glyph.size());
    // One spare line is kept at either end for glyphs that reach out of their line. With first_y
    // -100, h 20 and a screen 600 high, from is 5 - 1 = 4 and to is 35 + 1 = 36, before clamping
    // to the line count.
    const std::ptrdiff_t from = std::clamp<std::ptrdiff_t>(static_cast<std::ptrdiff_t>(std::floor((0.0f - first_y) / h)) - 1, 0, lines);
    const std::ptrdiff_t to = std::clamp<std::ptrdiff_t>(static_cast<std::ptrdiff_t>(std::ceil((screen_.y - first_y) / h)) + 1, 0, lines);
    // Text wholly above or below the screen can leave an empty range.
    if (from >= to) return;
    const std::size_t g0 = lay.line_first_glyph[static_cast<std::size_t>(from)];
    // Past the last line there is no first-glyph entry, so the glyph count closes the range.
    const std::size_t g1 = to < lines ? lay.line_first_glyph[static_cast<std::size_t>(to)] : lay.glyphs.size();
    for (std::size_t i = g0; i < g1; ++i) {
        const LaidGlyph& g = lay.glyphs[i];
        // Rounding is done relative to the box, so letters keep their spacing while the box moves
        // by fractions of a pixel.
        const glm::vec2 pen = glm::vec2(r.x, r.y) + glm::round(g.pen);
        // The margin on the left keeps glyphs that start off the screen but may reach into it.
        // Skipping continues the loop, as a later line can be visible again, and comes before the
        // atlas is asked for the glyph.
        if (pen.x > screen_.x || pen.x < -4.0f * size) continue;
        // This may flush the batch through the hook, so the glyph is fetched before its quad is
        // queued and the texture is read afterwards.
        const Glyph& gl = atlas_.get(g.cp, size);
        if (gl.size.x <= 0.0f) continue;
        const glm::vec2 p0 = pen + gl.offset;
        quad(atlas_.texture(), p0, p0 + gl.size, gl.uv0, gl.uv1, g.color, 1.0f);
    }
}

namespace {

glm::vec4 button_tint(const Button& b, const Button* pressed) {
    // Tested first, so a button that is not interactable keeps this tint even while pressed.
    if (!b.interactable) return {0.62f, 0.62f, 0.62f, 0.55f};
    if (&b == pressed) return {0.74f, 0.74f, 0.74f, 1.0f};
    return glm::vec4(1.0f);
}

// Boundary point of the rectangle in the direction `angle` (radians, 0 up, clockwise) from its centre.
glm::vec2 rim_point(const ScreenRect& r, float angle) {
    const glm::vec2 c(r.x + r.w * 0.5f, r.y + r.h * 0.5f);
    const glm::vec2 d(std::sin(angle), -std::cos(angle));
    // Distance along d to the left or right edge; the line below does the same for top and bottom,
    // and the nearer edge wins. In a 200 by 100 rectangle, pointing right gives 100 against 1e30,
    // so the point is on the right edge. The threshold avoids dividing by nearly 0.
    const float tx = std::abs(d.x) > 1e-6f ? (r.w * 0.5f) / std::abs(d.x) : 1e30f;
    const float ty = std::abs(d.y) > 1e-6f ? (r.h * 0.5f) / std::abs(d.y) : 1e30f;
    return c + d * std::min(tx, ty);
}

void draw_image(UiBatch& batch, GLuint tex, const ScreenRect& r, const Image& img, glm::vec4 color) {
    const float f = img.fill_amount();
    const glm::vec2 p0(r.x, r.y), p1(r.x + r.w, r.y + r.h);
    switch (img.fill_method) {
        case Image::FillMethod::None: {
            // Empty rectangles take this path too: quad() drops them, and the divisions by r.w and
            // r.h below are not reached.
            if (img.rotation == 0.0f || r.w <= 0.0f || r.h <= 0.0f) {
                batch.quad(tex, p0, p1, {0, 0}, {1, 1}, color, 0.0f);
                break;
            }
            // Turned clockwise on the screen (y down): the corners go round the centre, each keeping its uv.
            const glm::vec2 c(r.x + r.w * 0.5f, r.y + r.h * 0.5f);
            const float a = img.rotation / 57.29578f, cs = std::cos(a), sn = std::sin(a);
            // With y down this turns clockwise: at 90 degrees an offset of (1, 0) becomes (0, 1),
            // from right to below.
            auto turn = [&](glm::vec2 p) {
                const glm::vec2 d = p - c;
                return c + glm::vec2(d.x * cs - d.y * sn, d.x * sn + d.y * cs);
            };
            // The inverse rotation, then the position as a fraction of the rectangle: a turned
            // corner gets back its original uv, and the centre gets (0.5, 0.5).
            auto unturn = [&](glm::vec2 p) {
                const glm::vec2 d = p - c;
                const glm::vec2 q = c + glm::vec2(d.x * cs + d.y * sn, -d.x * sn + d.y * cs);
                return glm::vec2((q.x - r.x) / r.w, (q.y - r.y) / r.h);
            };
            const std::vector<glm::vec2> rim{turn(p0), turn({p1.x, p0.y}), turn(p1), turn({p0.x, p1.y}), turn(p0)};
            batch.fan(tex, c, rim, unturn, color);
            break;
        }
        // The uv is cut by the same fraction as the width, so the picture is uncovered, not
        // squeezed: at f 0.25, a 200 pixel image shows its left quarter 50 pixels wide.
        case Image::FillMethod::Horizontal:
            // Fills from the left edge.
            batch.quad(tex, p0, {r.x + r.w * f, p1.y}, {0, 0}, {f, 1}, color, 0.0f);
            break;
        case Image::FillMethod::Vertical:
            // Fills from the bottom edge.
            batch.quad(tex, {r.x, p1.y - r.h * f}, p1, {0, 1 - f}, {1, 1}, color, 0.0f);
            break;
        case Image::FillMethod::Radial: {
            // Clockwise from the top, the way a countdown dial empties.
            if (f <= 0.0f || r.w <= 0.0f || r.h <= 0.0f) break;
            const float sweep = f * 6.2831853f;
            std::vector<float> angles;
            // A full circle gets 64 steps and a thin slice at least 2.
            const int steps = std::max(2, static_cast<int>(std::ceil(f * 64.0f)));
            for (int i = 0; i <= steps; ++i) angles.push_back(sweep * static_cast<float>(i) / static_cast<float>(steps));
            // The corners, so the edges stay straight.
            const float cw = std::atan2(r.w, r.h);
            for (float a : {cw, 3.1415927f - cw, 3.1415927f + cw, 6.2831853f - cw})
                if (a < sweep) angles.push_back(a);
            // The corners were appended last, and fan() joins neighbours, so out of order the
            // triangles would overlap.
            std::sort(angles.begin(), angles.end());
            std::vector<glm::vec2> rim;
            for (float a : angles) rim.push_back(rim_point(r, a));
            const glm::vec2 c(r.x + r.w * 0.5f, r.y + r.h * 0.5f);
            batch.fan(tex, c, rim, [&](glm::vec2 p) { return glm::vec2((p.x - r.x) / r.w, (p.y - r.y) / r.h); }, color);
            break;
        }
    }
}

}  // namespace

// Nodes are painted in layout order, so later ones cover earlier ones. `pressed` may be null, in
// which case no button gets the pressed tint.
void draw_interface(const Engine& e, const std::vector<UiNode>& layout, UiBatch& batch, const Button* pressed) {
    for (const UiNode& n : layout) {
        const SceneObject* o = e.get(n.object);
        if (!o) continue;
        const Button* button = o->get_component<Button>();
        // The button's state tints images on the same object; its text keeps its own colour.
        const glm::vec4 tint = button && button->is_active_and_enabled() ? button_tint(*button, pressed) : glm::vec4(1.0f);
        for (const auto& c : o->components()) {
            if (!c->is_active_and_enabled()) continue;
            if (const auto* img = dynamic_cast<const Image*>(c.get())) {
                draw_image(batch, batch.texture_of(img->sprite), n.rect, *img, img->color * tint);
            } else if (const auto* raw = dynamic_cast<const RawImage*>(c.get())) {
                batch.picture(n.rect, raw->texture, raw->color * tint);
            } else if (const auto* t = dynamic_cast<const Text*>(c.get())) {
                batch.text_wrapped(n.rect, t->text, static_cast<float>(t->font_size) * n.scale, t->color,
                                   static_cast<int>(t->alignment), t->wrap);
            }
        }
    }
}

}  // namespace engine::window
