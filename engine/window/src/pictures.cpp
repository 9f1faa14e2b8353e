// Pictures drawn in code (no downloaded art) and the texture cache, plus the
// glyph atlas of the interface font.
#include <algorithm>
#include <string>
#include <cmath>
#include <cstring>

#include "engine/log.h"
#include "internal.h"

namespace engine::window {

namespace {

// Small integer hash for repeatable grain (never a random source: pictures are the same every run).
float grain(int x, int y, int seed) {
    // The casts to unsigned make the multiplications wrap modulo 2^32 instead of overflowing a
    // signed int. The seed gives each picture its own pattern at the same coordinates.
    std::uint32_t h = static_cast<std::uint32_t>(x) * 374761393u + static_cast<std::uint32_t>(y) * 668265263u +
                      static_cast<std::uint32_t>(seed) * 2246822519u;
    h = (h ^ (h >> 13)) * 1274126177u;
    h ^= h >> 16;
    // The low 16 bits become a value from 0 to 1, both ends included.
    return static_cast<float>(h & 0xFFFF) / 65535.0f;
}

// Capitals of a 5 by 7 pixel font for the posters, a row of five bits each from the top.
bool letter_pixel(char c, int x, int y) {
    static constexpr struct { char c; std::uint8_t rows[7]; } kFont[] = {
        {'A', {14, 17, 17, 31, 17, 17, 17}}, {'B', {30, 17, 17, 30, 17, 17, 30}}, {'C', {14, 17, 16, 16, 16, 17, 14}},
        {'D', {30, 17, 17, 17, 17, 17, 30}}, {'E', {31, 16, 16, 30, 16, 16, 31}}, {'G', {14, 17, 16, 23, 17, 17, 15}},
        {'H', {17, 17, 17, 31, 17, 17, 17}}, {'I', {14, 4, 4, 4, 4, 4, 14}},      {'L', {16, 16, 16, 16, 16, 16, 31}},
        {'N', {17, 25, 21, 19, 17, 17, 17}}, {'O', {14, 17, 17, 17, 17, 17, 14}}, {'P', {30, 17, 17, 30, 16, 16, 16}},
        {'R', {30, 17, 17, 30, 20, 18, 17}}, {'S', {15, 16, 16, 14, 1, 1, 30}},   {'T', {31, 4, 4, 4, 4, 4, 4}},
        {'U', {17, 17, 17, 17, 17, 17, 14}}, {'W', {17, 17, 17, 21, 21, 21, 10}}, {'Y', {17, 17, 10, 4, 4, 4, 4}},
        {'!', {4, 4, 4, 4, 4, 0, 4}}};
    if (x < 0 || x >= 5 || y < 0 || y >= 7) return false;
    for (const auto& g : kFont)
        if (g.c == c) return (g.rows[y] >> (4 - x)) & 1;
    return false;
}

// Whether pixel (x, y) of a picture (y down) lies on `text` written from (x0, y0) at `scale` pixels a font pixel.
bool text_pixel(std::string_view text, int x0, int y0, int scale, int x, int y) {
    const int gx = (x - x0) / scale, gy = (y - y0) / scale;
    if (x < x0 || y < y0 || gy >= 7) return false;
    const std::size_t k = static_cast<std::size_t>(gx / 6);
    return k < text.size() && letter_pixel(text[k], gx % 6, gy);
}

// Writes one RGBA pixel, row by row from y = 0. There is no bounds check: px must already hold w *
// h * 4 bytes. Channels are clamped first, then rounded to nearest, so 0.5 becomes 127.5 + 0.5 =
// 128.
void put(std::vector<std::uint8_t>& px, int w, int x, int y, glm::vec4 c) {
    const std::size_t i = (static_cast<std::size_t>(y) * w + x) * 4;
    for (int k = 0; k < 4; ++k) px[i + k] = static_cast<std::uint8_t>(std::clamp(c[k], 0.0f, 1.0f) * 255.0f + 0.5f);
}

}  // namespace

std::vector<std::uint8_t> generated_picture(std::string_view name, int& width, int& height) {
    width = height = 64;
    std::vector<std::uint8_t> px;
    auto fill = [&](int w, int h, const std::function<glm::vec4(int, int)>& f) {
        width = w;
        height = h;
        px.assign(static_cast<std::size_t>(w) * h * 4, 0);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) put(px, w, x, y, f(x, y));
    };
    if (name == "white") {
        fill(1, 1, [](int, int) { return glm::vec4(1.0f); });
    } else if (name == "glow") {
        // White and see-through: a surface that glows all over (a lamp's head) when the lights are on.
        fill(1, 1, [](int, int) { return glm::vec4(1.0f, 1.0f, 1.0f, 0.0f); });
    } else if (name == "checker") {
        fill(64, 64, [](int x, int y) { return ((x / 8 + y / 8) % 2) ? glm::vec4(0.85f, 0.85f, 0.85f, 1) : glm::vec4(0.55f, 0.55f, 0.55f, 1); });
    } else if (name == "brick") {
        fill(64, 64, [](int x, int y) {
            const int row = y / 16;
            const int bx = (x + (row % 2) * 16) % 32;
            const bool mortar = (y % 16) < 2 || bx < 2;
            const float g = grain(x, y, 1) * 0.12f;
            return mortar ? glm::vec4(0.78f, 0.76f, 0.72f, 1) : glm::vec4(0.62f + g, 0.3f + g * 0.5f, 0.22f, 1);
        });
    } else if (name == "asphalt") {
        fill(64, 64, [](int x, int y) {
            const float g = 0.26f + grain(x, y, 2) * 0.1f;
            return glm::vec4(g, g, g * 1.04f, 1);
        });
    } else if (name == "road") {
        // Asphalt with a dashed centre line along v.
        fill(64, 64, [](int x, int y) {
            const float g = 0.25f + grain(x, y, 3) * 0.08f;
            if (x >= 30 && x < 34 && (y % 32) < 18) return glm::vec4(0.92f, 0.86f, 0.5f, 1);
            return glm::vec4(g, g, g, 1);
        });
    } else if (name == "grass") {
        fill(64, 64, [](int x, int y) {
            const float g = grain(x, y, 4) * 0.18f;
            return glm::vec4(0.25f + g * 0.5f, 0.5f + g, 0.2f, 1);
        });
    } else if (name == "concrete") {
        fill(64, 64, [](int x, int y) {
            const float g = 0.66f + grain(x, y, 5) * 0.08f - ((x % 32 == 0 || y % 32 == 0) ? 0.15f : 0.0f);
            return glm::vec4(g, g, g * 0.98f, 1);
        });
    } else if (name == "windows") {
        // A building front: window panes in rows on a light wall.
        fill(64, 64, [](int x, int y) {
            const bool pane = (x % 16) >= 3 && (x % 16) < 13 && (y % 16) >= 3 && (y % 16) < 12;
            const float g = grain(x / 16, y / 16, 6);
            // Rooms whose light is on at night: see-through panes (the glow shows there).
            const float room = grain(x / 16, y / 16, 14) > 0.5f ? 0.0f : 1.0f;
            return pane ? glm::vec4(0.3f + g * 0.3f, 0.42f + g * 0.3f, 0.55f + g * 0.2f, room) : glm::vec4(0.8f, 0.77f, 0.7f, 1);
        });
    } else if (name == "street") {
        // A street seen from above, v along it: asphalt, a thin dashed centre line, a kerb-side gutter line.
        fill(128, 64, [](int x, int y) {
            const float g = 0.25f + grain(x, y, 7) * 0.08f;
            if (x >= 63 && x < 65 && (y % 64) < 30) return glm::vec4(0.93f, 0.92f, 0.86f, 1);
            if (x == 3 || x == 124) return glm::vec4(0.8f, 0.8f, 0.76f, 1);
            return glm::vec4(g, g, g, 1);
        });
    } else if (name == "zebra") {
        // A pedestrian crossing: white bars across u on asphalt.
        fill(64, 64, [](int x, int y) {
            const float g = 0.26f + grain(x, y, 8) * 0.06f;
            return (x % 16) < 9 ? glm::vec4(0.92f, 0.92f, 0.88f, 1) : glm::vec4(g, g, g, 1);
        });
    } else if (name == "office" || name == "flats" || name == "brick_windows") {
        // Facades, each tile two window columns by two floors (v runs up the wall):
        // offices are glass between thin mullions, flats are render with sills, the old
        // blocks are brick with tall windows. Panes whose room has its light on at
        // night are see-through (the glow of a lit window shows there).
        fill(64, 64, [&](int x, int y) {
            const int cx = x % 32, cy = y % 32;
            const float g = grain(x / 32, y / 32, 9);
            const float room = grain(x / 32 + (cx < 16 ? 0 : 7), y / 32, 15) > 0.6f ? 0.0f : 1.0f;
            const float noise = grain(x, y, 10) * 0.06f;
            if (name == "office") {
                const bool mullion = cx < 2 || cy < 3;
                if (mullion) return glm::vec4(0.72f, 0.74f, 0.76f, 1);
                const float sky = 0.25f + 0.35f * static_cast<float>(cy) / 32.0f;  // the sky mirrored, lighter upwards
                return glm::vec4(0.2f + sky * 0.4f + g * 0.1f, 0.3f + sky * 0.45f + g * 0.1f, 0.42f + sky * 0.5f, room);
            }
            const bool pane = cx >= 8 && cx < 24 && cy >= (name == "flats" ? 10 : 7) && cy < 27;
            const bool sill = cx >= 6 && cx < 26 && cy >= (name == "flats" ? 7 : 5) && cy < (name == "flats" ? 10 : 7);
            if (pane) {
                const bool frame = cx == 15 || cx == 16 || cy == 17;
                if (frame) return glm::vec4(0.9f, 0.9f, 0.86f, 1);
                const float lit = g > 0.8f ? 0.35f : 0.0f;  // a lit room here and there
                return glm::vec4(0.18f + g * 0.15f + lit, 0.24f + g * 0.15f + lit * 0.8f, 0.32f + g * 0.12f + lit * 0.3f, room);
            }
            if (sill) return glm::vec4(0.86f, 0.85f, 0.8f, 1);
            if (name == "flats") return glm::vec4(0.86f + noise, 0.84f + noise, 0.78f + noise, 1);
            const int row = y / 8;
            const bool mortar = (y % 8) == 0 || ((x + (row % 2) * 8) % 16) == 0;
            return mortar ? glm::vec4(0.75f, 0.72f, 0.68f, 1) : glm::vec4(0.62f + noise, 0.32f + noise * 0.5f, 0.24f, 1);
        });
    } else if (name == "shopfront" || name == "entrances") {
        // A ground floor, one unit a tile (v up the wall): shop windows either side of a
        // door under a sign board, or house doors between small windows. Glass is
        // see-through, so a shop's light shows at night.
        fill(64, 64, [&](int x, int y) {
            const float noise = grain(x, y, 16) * 0.05f;
            if (y < 3) return glm::vec4(0.3f, 0.3f, 0.32f, 1);  // plinth
            if (name == "shopfront") {
                if (y >= 45 && y < 57 && x >= 2 && x < 62) {
                    // The sign: light letters on the board the material tints.
                    const bool mark = y >= 48 && y < 54 && (x % 7) < 5 && x >= 8 && x < 56;
                    return mark ? glm::vec4(1, 1, 0.95f, 1) : glm::vec4(0.85f, 0.85f, 0.85f, 1);
                }
                const bool door = x >= 27 && x < 37 && y < 40;
                const bool glass = (x >= 4 && x < 24 && y >= 10 && y < 40) || (door && x >= 29 && x < 35 && y >= 5 && y < 37);
                if (glass) return glm::vec4(0.16f + noise, 0.2f + noise, 0.24f + noise + y * 0.002f, door ? 1.0f : 0.0f);
                if (x >= 40 && x < 60 && y >= 10 && y < 40) return glm::vec4(0.17f + noise, 0.21f + noise, 0.25f + noise, 0.0f);
                if (door) return glm::vec4(0.25f, 0.18f, 0.12f, 1);
                return glm::vec4(0.55f + noise, 0.55f + noise, 0.55f + noise, 1);
            }
            const bool door = (x >= 6 && x < 18) && y < 42;
            if (door) {
                const bool panel = (x == 11 || x == 12) || y == 22;
                return panel ? glm::vec4(0.2f, 0.12f, 0.08f, 1) : glm::vec4(0.35f, 0.2f, 0.12f, 1);
            }
            if (x >= 4 && x < 20 && y >= 42 && y < 46) return glm::vec4(0.85f, 0.84f, 0.8f, 1);  // lintel
            const bool window = x >= 30 && x < 56 && y >= 14 && y < 40;
            if (window) return (x == 42 || x == 43 || y == 27) ? glm::vec4(0.9f, 0.9f, 0.86f, 1) : glm::vec4(0.2f, 0.25f, 0.3f, 0.0f);
            return glm::vec4(0.8f + noise, 0.78f + noise, 0.74f + noise, 1);
        });
    } else if (name == "awning") {
        // Cloth stripes along u; the material gives the colour.
        fill(64, 8, [](int x, int) { return (x % 16) < 8 ? glm::vec4(1, 1, 1, 1) : glm::vec4(0.55f, 0.55f, 0.55f, 1); });
    } else if (name == "poster_game" || name == "poster_coins") {
        // The game's own promotions on the billboards (v up: the rows are drawn from the top).
        const bool game = name == "poster_game";
        fill(128, 64, [&](int x, int yu) {
            const int y = 63 - yu;
            if (x < 3 || x >= 125 || y < 3 || y >= 61) return glm::vec4(0.95f, 0.95f, 0.92f, 1);
            if (text_pixel(game ? "IRONSTREET" : "DOUBLE", game ? 6 : 24, 10, 2, x, y)) return glm::vec4(1, 0.85f, 0.15f, 1);
            if (text_pixel(game ? "PLAY NOW!" : "COINS!", game ? 38 : 46, 40, 1, x, y)) return glm::vec4(1, 1, 1, 1);
            const float t = static_cast<float>(y) / 64.0f;
            return game ? glm::vec4(0.55f - t * 0.3f, 0.08f, 0.1f + t * 0.2f, 1) : glm::vec4(0.05f, 0.3f - t * 0.15f, 0.45f + t * 0.2f, 1);
        });
    } else if (name == "clock") {
        // A clock face on stone: twelve marks and the hands at ten past ten.
        fill(64, 64, [](int x, int y) {
            const glm::vec2 p((x + 0.5f) / 32.0f - 1.0f, (y + 0.5f) / 32.0f - 1.0f);
            const float r = glm::length(p);
            if (r > 0.92f) return glm::vec4(0.7f, 0.66f, 0.58f, 1);
            if (r > 0.86f) return glm::vec4(0.2f, 0.18f, 0.15f, 1);
            const float a = std::atan2(p.x, p.y);
            const float mark = std::abs(std::remainder(a, 3.14159265f / 6.0f));
            if (r > 0.7f && mark < 0.06f) return glm::vec4(0.1f, 0.1f, 0.1f, 1);
            auto hand = [&](float angle, float length, float width) {
                const glm::vec2 d(std::sin(angle), std::cos(angle));
                const float along = glm::dot(p, d);
                return along > -0.05f && along < length && std::abs(p.x * d.y - p.y * d.x) < width;
            };
            if (hand(-1.05f, 0.45f, 0.06f) || hand(0.52f, 0.68f, 0.04f)) return glm::vec4(0.08f, 0.08f, 0.08f, 1);
            // The face is see-through: lit from inside at night.
            return glm::vec4(0.96f, 0.94f, 0.86f, 0.0f);
        });
    } else if (name == "water") {
        fill(64, 64, [](int x, int y) {
            const float wave = 0.5f + 0.5f * std::sin((x + 2.0f * std::sin(y * 0.39f)) * 0.29f);
            const float g = grain(x, y, 11) * 0.05f;
            return glm::vec4(0.12f + wave * 0.08f + g, 0.3f + wave * 0.1f + g, 0.45f + wave * 0.12f + g, 1);
        });
    } else if (name == "hazard") {
        // Red and white bars at 45 degrees: barriers.
        fill(64, 64, [](int x, int y) { return ((x + y) % 32) < 16 ? glm::vec4(0.85f, 0.12f, 0.1f, 1) : glm::vec4(0.95f, 0.95f, 0.92f, 1); });
    } else if (name == "paving") {
        // Square stone slabs of a town square.
        fill(64, 64, [](int x, int y) {
            const bool joint = (x % 16) == 0 || (y % 16) == 0;
            const float g = 0.62f + grain(x / 16, y / 16, 12) * 0.12f + grain(x, y, 13) * 0.04f;
            return joint ? glm::vec4(0.45f, 0.44f, 0.42f, 1) : glm::vec4(g, g * 0.97f, g * 0.92f, 1);
        });
    } else if (name == "circle" || name == "ring" || name == "rounded") {
        const int n = 128;
        fill(n, n, [&](int x, int y) {
            const glm::vec2 p((x + 0.5f) / n * 2.0f - 1.0f, (y + 0.5f) / n * 2.0f - 1.0f);
            float d = 0.0f;  // signed distance in units of the half size
            if (name == "rounded") {
                const glm::vec2 q = glm::abs(p) - glm::vec2(0.7f);
                d = glm::length(glm::max(q, glm::vec2(0.0f))) + std::min(std::max(q.x, q.y), 0.0f) - 0.3f;
            } else {
                d = glm::length(p) - 1.0f;
                if (name == "ring") d = std::abs(d + 0.12f) - 0.1f;
            }
            const float a = std::clamp(0.5f - d * n * 0.5f, 0.0f, 1.0f);
            return glm::vec4(1, 1, 1, a);
        });
    } else if (name.size() == 7 && name.rfind("badge_", 0) == 0 && name[6] >= '0' && name[6] <= '9') {
        // App-style badges: a rounded tile in one of ten hues with an emblem of its own.
        const int k = name[6] - '0';
        const float hue = static_cast<float>(k) / 10.0f;
        auto hue_rgb = [](float h, float light) {
            const glm::vec3 c = glm::clamp(glm::abs(glm::mod(h * 6.0f + glm::vec3(0, 4, 2), 6.0f) - 3.0f) - 1.0f, 0.0f, 1.0f);
            return glm::mix(glm::vec3(light), c, 0.75f) * (0.55f + 0.45f * light);
        };
        const int n = 128;
        fill(n, n, [&](int x, int y) {
            const glm::vec2 p((x + 0.5f) / n * 2.0f - 1.0f, (y + 0.5f) / n * 2.0f - 1.0f);
            const glm::vec2 q = glm::abs(p) - glm::vec2(0.72f);
            const float d = glm::length(glm::max(q, glm::vec2(0.0f))) + std::min(std::max(q.x, q.y), 0.0f) - 0.26f;
            const float a = std::clamp(0.5f - d * n * 0.5f, 0.0f, 1.0f);
            glm::vec3 c = hue_rgb(hue, 0.35f + 0.25f * (1.0f - (p.y + 1.0f) * 0.5f));
            bool emblem = false;
            switch (k % 4) {
                case 0: emblem = glm::length(p) < 0.45f && glm::length(p) > 0.28f; break;  // ring
                case 1: emblem = std::abs(p.x) + std::abs(p.y) < 0.5f; break;               // diamond
                case 2: emblem = std::abs(p.y + p.x * 0.6f) < 0.12f || std::abs(p.y - p.x * 0.6f) < 0.12f; break;  // cross
                default: emblem = p.y > -0.35f && p.y < 0.4f && std::abs(p.x) < 0.5f - (p.y + 0.35f) * 0.65f; break;  // peak
            }
            if (emblem) c = glm::vec3(0.97f, 0.95f, 0.9f);
            return glm::vec4(c, a);
        });
    } else if (name == "arrow") {
        // A dart pointing up (the top of the picture), white with a dark rim, for pointers that are turned to their target.
        const int n = 128;
        auto inside = [](glm::vec2 p, float grow) {
            // The dart's four corners (tip, right wing, notch, left wing), y down; grown outwards by `grow`.
            const glm::vec2 v[4] = {{0.0f, -0.9f - grow}, {0.8f + grow, 0.75f + grow}, {0.0f, 0.35f + grow}, {-0.8f - grow, 0.75f + grow}};
            bool in = false;
            for (int i = 0, j = 3; i < 4; j = i++)
                if ((v[i].y > p.y) != (v[j].y > p.y) && p.x < (v[j].x - v[i].x) * (p.y - v[i].y) / (v[j].y - v[i].y) + v[i].x) in = !in;
            return in;
        };
        fill(n, n, [&](int x, int y) {
            // Four by four samples a pixel: smooth edges at any size.
            float body = 0.0f, rim = 0.0f;
            for (int sy = 0; sy < 4; ++sy)
                for (int sx = 0; sx < 4; ++sx) {
                    const glm::vec2 p((x + (sx + 0.5f) / 4.0f) / n * 2.0f - 1.0f, (y + (sy + 0.5f) / 4.0f) / n * 2.0f - 1.0f);
                    if (inside(p, 0.0f)) body += 1.0f / 16.0f;
                    else if (inside(p, 0.09f)) rim += 1.0f / 16.0f;
                }
            const float a = body + rim * 0.8f;
            const float shade = a > 0.0f ? body / (body + rim) : 1.0f;
            return glm::vec4(glm::vec3(0.08f + 0.92f * shade), a);
        });
    } else if (name == "vignette") {
        // Clear in the middle, growing opaque toward every edge (a screen-edge glow).
        const int n = 128;
        fill(n, n, [&](int x, int y) {
            const float u = (x + 0.5f) / n, v = (y + 0.5f) / n;
            const float d = std::min(std::min(u, 1.0f - u), std::min(v, 1.0f - v));
            const float a = 1.0f - std::clamp(d / 0.2f, 0.0f, 1.0f);
            return glm::vec4(1, 1, 1, a * a);
        });
    } else if (name == "hitmarker") {
        // Four short strokes on the diagonals, the middle left clear for the crosshair.
        const int n = 64;
        fill(n, n, [&](int x, int y) {
            const glm::vec2 p((x + 0.5f) / n * 2.0f - 1.0f, (y + 0.5f) / n * 2.0f - 1.0f);
            const glm::vec2 q = glm::abs(p);
            const float along = (q.x + q.y) * 0.7071f, across = std::abs(q.x - q.y) * 0.7071f;
            const float d = std::max(across - 0.09f, std::max(0.42f - along, along - 1.3f));
            const float a = std::clamp(0.5f - d * n * 0.5f, 0.0f, 1.0f);
            return glm::vec4(1, 1, 1, a);
        });
    } else if (name == "damage") {
        // A piece of a ring round the screen's centre with an arrowhead pointing
        // out, straight up; an image turns it to its direction (Image::rotation).
        // Drawn for a picture whose middle lies on a circle 3.6 times its half
        // size from the centre (120 units wide at 215 units).
        const glm::vec2 out(0.0f, 1.0f), side(1.0f, 0.0f);  // out from the centre, and to its right
        constexpr float ring = 3.6f, half_width = 0.09f, half_arc = glm::radians(13.0f), head = 0.34f, head_base = 0.24f;
        const int n = 128;
        fill(n, n, [&](int x, int y) {
            const glm::vec2 p((x + 0.5f) / n * 2.0f - 1.0f, 1.0f - (y + 0.5f) / n * 2.0f);
            const glm::vec2 c = p + out * ring;
            const float angle = std::atan2(glm::dot(c, side), glm::dot(c, out));
            const float d_ring = std::max(std::abs(glm::length(c) - ring) - half_width, (std::abs(angle) - half_arc) * ring);
            const float along = glm::dot(p, out) - half_width * 0.5f, across = std::abs(glm::dot(p, side));
            const float d_head = std::max({-along, along - head, across - head_base * (1.0f - along / head)});
            const float d = std::min(d_ring, d_head);
            // Strongest at the arrow, fading toward the ring's ends.
            const float a = std::clamp(0.5f - d * n * 0.5f, 0.0f, 1.0f) * (1.0f - 0.7f * std::min(std::abs(angle) / half_arc, 1.0f));
            return glm::vec4(1, 1, 1, a);
        });
    } else if (name == "gradient") {
        fill(1, 64, [](int, int y) { return glm::vec4(glm::vec3(1.0f - y / 63.0f * 0.45f), 1); });
    }
    return px;
}

// Needs the GL context still current. The white texture is kept outside entries_, so it is deleted
// separately and only once.
Textures::~Textures() {
    for (auto& [n, e] : entries_) glDeleteTextures(1, &e.id);
    if (white_) glDeleteTextures(1, &white_);
}

// With reuse set, the same texture name gets new pixels, even of another size, so ids handed out
// earlier show the new picture. With 0 a new texture is made. The texture stays bound to the
// active unit on return.
GLuint Textures::upload(const std::uint8_t* rgba, int w, int h, GLuint reuse, bool repeat) {
    GLuint id = reuse;
    if (!id) glGenTextures(1, &id);
    glBindTexture(GL_TEXTURE_2D, id);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    // Must follow each change of level 0: the minifying filter reads the smaller levels, which
    // would otherwise hold the old picture or nothing.
    glGenerateMipmap(GL_TEXTURE_2D);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    const GLint wrap = repeat ? GL_REPEAT : GL_CLAMP_TO_EDGE;
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrap);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrap);
    return id;
}

GLuint Textures::white() {
    if (!white_) {
        const std::uint8_t px[4] = {255, 255, 255, 255};
        white_ = upload(px, 1, 1, 0, true);
    }
    return white_;
}

// Looks in order at the source, the cached generated picture, the generator and plain white. The
// source is asked on every call, even for cached names, because that is how a new version is
// noticed.
GLuint Textures::get(std::string_view name) {
    if (name.empty() || name == "white") return white();
    auto it = entries_.find(name);
    if (source) {
        if (auto pic = source(name); pic && pic->rgba && pic->width > 0 && pic->height > 0) {
            // An unchanged version costs no upload. The from_source test matters too: a generated
            // picture under this name must be replaced whatever its version says.
            if (it != entries_.end() && it->second.from_source && it->second.version == pic->version) return it->second.id;
            Entry& e = entries_[std::string(name)];
            // Source pictures clamp at their edges, generated ones below repeat as tiles. A new
            // entry must start with id 0 for upload to create its texture.
            e.id = upload(pic->rgba, pic->width, pic->height, e.id, false);
            e.version = pic->version;
            e.from_source = true;
            return e.id;
        }
    }
    // An entry left from a source that no longer supplies the name does not count here; the
    // generated picture, if there is one, overwrites it in the same texture.
    if (it != entries_.end() && !it->second.from_source) return it->second.id;
    int w = 0, h = 0;
    const auto px = generated_picture(name, w, h);
    if (px.empty()) {
        // Warns once per name, since an unknown name comes through here on each call and gets no
        // entry of its own.
        if (!warned_.count(name)) {
            warned_[std::string(name)] = true;
            log::warn("window", "no picture named \"{}\"; drawing it plain", name);
        }
        return white();
    }
    Entry& e = entries_[std::string(name)];
    e.id = upload(px.data(), w, h, e.id, true);
    e.from_source = false;
    return e.id;
}

// ---------------------------------------------------------------- glyph atlas

GlyphAtlas::GlyphAtlas(const Font& font) : font_(font) {
    tex_ = new_texture(GL_R8, size_, size_, GL_RED, GL_UNSIGNED_BYTE);
    clear();
}

GlyphAtlas::~GlyphAtlas() { glDeleteTextures(1, &tex_); }

// Forgets all glyphs, so texture coordinates taken before this call no longer hold. The raised
// generation lets holders of such coordinates notice.
void GlyphAtlas::clear() {
    std::vector<std::uint8_t> zero(static_cast<std::size_t>(size_) * size_, 0);
    glBindTexture(GL_TEXTURE_2D, tex_);
    // Rows of one-byte pixels need not be a multiple of four long; the default alignment of 4
    // would skew narrow glyphs.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, size_, size_, GL_RED, GL_UNSIGNED_BYTE, zero.data());
    glyphs_.clear();
    x_ = y_ = row_ = 1;
    ++generation_;
}

// Finds or rasterises a glyph at a whole pixel size. The call may clear the atlas, so a reference
// from an earlier call must not be kept across it.
const Glyph& GlyphAtlas::get(std::uint32_t cp, float px) {
    const int ipx = std::clamp(static_cast<int>(std::lround(px)), 1, 512);
    // The size is at most 512 and fits the low 16 bits, so no two pairs share a key: code point 65
    // at 16 px gives 65 * 65536 + 16 = 4259856.
    const std::uint64_t key = (static_cast<std::uint64_t>(cp) << 16) | static_cast<std::uint64_t>(ipx);
    if (auto it = glyphs_.find(key); it != glyphs_.end()) return it->second;
    const float scale = font_.scale(static_cast<float>(ipx));
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    stbtt_GetCodepointBitmapBox(&font_.info(), static_cast<int>(cp), scale, scale, &x0, &y0, &x1, &y1);
    const int w = x1 - x0, h = y1 - y0;
    Glyph g;
    // A blank such as the space, or a glyph too large for the atlas, skips the drawing but is
    // still cached below, so it is not measured again.
    if (w > 0 && h > 0 && w < size_ && h < size_) {
        if (x_ + w + 1 > size_) {
            x_ = 1;
            y_ += row_ + 1;
            row_ = 0;
        }
        // Tested after the row change, which may itself have moved y_ past the end. The callback
        // runs first, while the old pixels and coordinates still match.
        if (y_ + h + 1 > size_) {
            // Full: start again; the glyphs of this frame are made anew as they come.
            if (before_clear) before_clear();
            clear();
        }
        std::vector<std::uint8_t> bitmap(static_cast<std::size_t>(w) * h, 0);
        stbtt_MakeCodepointBitmap(&font_.info(), bitmap.data(), w, h, w, scale, scale, static_cast<int>(cp));
        glBindTexture(GL_TEXTURE_2D, tex_);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glTexSubImage2D(GL_TEXTURE_2D, 0, x_, y_, w, h, GL_RED, GL_UNSIGNED_BYTE, bitmap.data());
        const float s = static_cast<float>(size_);
        g.uv0 = {x_ / s, y_ / s};
        g.uv1 = {(x_ + w) / s, (y_ + h) / s};
        g.offset = {static_cast<float>(x0), static_cast<float>(y0)};
        g.size = {static_cast<float>(w), static_cast<float>(h)};
        // The blank pixel between glyphs keeps a neighbour from bleeding in when the texture is
        // filtered.
        x_ += w + 1;
        row_ = std::max(row_, h);
    }
    // Stored last, because a clear above would have wiped an entry made earlier.
    return glyphs_[key] = g;
}

}  // namespace engine::window
