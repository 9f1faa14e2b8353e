// The ad sandbox in the window: live banners as strips at their positions
// and the full-screen ad above everything, with the buttons a player uses on
// it; raw images get the sandbox's generated pictures.
#include <cstdio>
#include <string>

#include "engine/window.h"
#include "sdk/sandbox.h"
#include "replay.h"
#include "window_run.h"

namespace {

// Drawing and press handling both take their rectangles from here, so a button reacts exactly
// where it is painted.
struct OverlayLayout {
    engine::ScreenRect panel, close, skip;
};

// Everything scales with the screen height alone, 720 being scale 1. At 1280x720 the panel is
// 840x500 at (220, 110), CLOSE starts at (860, 130) and SKIP at (240, 130); at 1440 high each size
// doubles.
OverlayLayout overlay_layout(glm::vec2 screen) {
    const float s = screen.y / 720.0f;
    OverlayLayout l;
    l.panel = {screen.x * 0.5f - 420 * s, screen.y * 0.5f - 250 * s, 840 * s, 500 * s};
    l.close = {l.panel.x + l.panel.w - 200 * s, l.panel.y + 20 * s, 180 * s, 64 * s};
    l.skip = {l.panel.x + 20 * s, l.panel.y + 20 * s, 180 * s, 64 * s};
    return l;
}

// Density-independent pixels of a banner to screen pixels: a phone held
// sideways shows about 360 of them from top to bottom.
float dp(glm::vec2 screen) { return screen.y / 360.0f; }

// A negative width stands for the full screen width. A 320x50 banner on a 1280x720 screen has k =
// 2, so it measures 640x100; with no side or top in its position name it lands centred at the
// bottom, at (320, 620).
engine::ScreenRect banner_rect(const sdk::BannerState& b, glm::vec2 screen) {
    const float k = dp(screen);
    const float w = b.width < 0 ? screen.x : static_cast<float>(b.width) * k;
    const float h = static_cast<float>(b.height) * k;
    const std::string& p = b.position_name;
    // Matches part of the name in either spelling, so a name holding both "Top" and "Left" sets
    // both axes. A name that matches nothing falls back to the centre and the bottom.
    auto has = [&](const char* a, const char* b2) { return p.find(a) != std::string::npos || p.find(b2) != std::string::npos; };
    const float x = has("Left", "LEFT") ? 0.0f : has("Right", "RIGHT") ? screen.x - w : (screen.x - w) * 0.5f;
    const float y = has("Top", "TOP") ? 0.0f : screen.y - h;
    return {x, y, w, h};
}

const sdk::Sandbox* sandbox(engine::Engine& e) { return e.find_service<sdk::Sandbox>(); }

// Banners go first, so that the full-screen ad's dimming and panel cover them.
void draw_ads(engine::Engine& e, engine::Painter2D& p) {
    const sdk::Sandbox* s = sandbox(e);
    if (!s) return;
    const glm::vec2 screen = p.screen_size();
    for (const sdk::BannerState& b : s->banners()) {
        if (!b.visible) continue;
        const engine::ScreenRect r = banner_rect(b, screen);
        p.rect(r, {0.96f, 0.96f, 0.93f, 1.0f});
        p.rect({r.x, r.y, r.w, 2.0f}, {0.6f, 0.6f, 0.6f, 1.0f});
        const float k = dp(screen);
        p.rect({r.x + 6 * k, r.y + r.h * 0.5f - 8 * k, 22 * k, 16 * k}, {0.95f, 0.7f, 0.1f, 1.0f});
        p.text({r.x + 6 * k, r.y + r.h * 0.5f - 8 * k, 22 * k, 16 * k}, "Ad", 10 * k, {0.1f, 0.1f, 0.1f, 1}, 4);
        p.text({r.x + 34 * k, r.y, r.w - 40 * k, r.h}, "Sandbox banner: " + b.network, 14 * k, {0.15f, 0.15f, 0.2f, 1}, 3);
    }
    const auto o = s->overlay();
    if (!o) return;
    // The same scale as in overlay_layout, which keeps the texts in place inside the panel.
    const float k = screen.y / 720.0f;
    p.rect({0, 0, screen.x, screen.y}, {0.0f, 0.0f, 0.0f, 0.82f});
    const OverlayLayout l = overlay_layout(screen);
    p.rect(l.panel, {0.14f, 0.16f, 0.22f, 1.0f});
    const bool rewarded = o->kind == "rewarded";
    p.text({l.panel.x, l.panel.y + 110 * k, l.panel.w, 80 * k}, rewarded ? "Rewarded video" : "Interstitial ad", 48 * k,
           {1, 1, 1, 1}, 4);
    p.text({l.panel.x, l.panel.y + 200 * k, l.panel.w, 60 * k}, "from the " + o->network + " sandbox", 24 * k,
           {0.75f, 0.78f, 0.85f, 1}, 4);
    if (rewarded) {
        char line[64];
        // Adding 0.999 before the cut to int rounds part seconds up: 4.2 shows 5, while exactly
        // 5.0 still shows 5.
        if (o->reward_earned) std::snprintf(line, sizeof line, "Reward earned");
        else std::snprintf(line, sizeof line, "Reward in %d s", static_cast<int>(o->countdown + 0.999));
        p.text({l.panel.x, l.panel.y + 300 * k, l.panel.w, 60 * k}, line, 32 * k, {0.95f, 0.75f, 0.2f, 1}, 4);
    }
    if (o->can_close) {
        p.rect(l.close, {0.95f, 0.62f, 0.12f, 1});
        p.text(l.close, "CLOSE", 28 * k, {0.1f, 0.1f, 0.1f, 1}, 4);
    }
    if (o->can_skip) {
        p.rect(l.skip, {0.4f, 0.42f, 0.5f, 1});
        p.text(l.skip, "SKIP", 28 * k, {1, 1, 1, 1}, 4);
    }
}

// A press on an ad acts on the sandbox; the recording keeps the action (as the driver's "ad" names it).
void act(sdk::Sandbox& s, sdk::Action a, const char* name, const std::string& unit = "") {
    // With no recorder set, the press still acts and just isn't written down.
    if (replay::Recorder* r = replay::recorder()) r->ad(name, unit);
    s.act(a, unit);
}

// Returns whether an ad took the press. The point and the screen size must be in the same pixels,
// since the rectangles are built from the latter.
bool press_ads(engine::Engine& e, glm::vec2 point, glm::vec2 screen) {
    auto* s = e.find_service<sdk::Sandbox>();
    if (!s) return false;
    if (const auto o = s->overlay()) {
        // The full-screen ad takes every press.
        const OverlayLayout l = overlay_layout(screen);
        // The buttons lie inside the panel, so they are tested before it; otherwise a press on
        // CLOSE would count as a click on the ad. While a button is not offered, its spot belongs
        // to the panel.
        if (o->can_close && l.close.contains(point)) act(*s, sdk::Action::close, "close");
        else if (o->can_skip && l.skip.contains(point)) act(*s, sdk::Action::skip, "skip");
        else if (l.panel.contains(point)) act(*s, sdk::Action::click, "click");
        // Also reached for a press outside the panel, which does nothing but must not get to the
        // banners below.
        return true;
    }
    for (const sdk::BannerState& b : s->banners())
        if (b.visible && banner_rect(b, screen).contains(point)) {
            // The unit tells the sandbox which banner was pressed; the first match in the list
            // wins and ends the search.
            act(*s, sdk::Action::click, "click", b.unit);
            return true;
        }
    return false;
}

}  // namespace

std::vector<std::pair<std::string, engine::ScreenRect>> shown_banners(engine::Engine& e, glm::vec2 screen) {
    std::vector<std::pair<std::string, engine::ScreenRect>> out;
    if (const sdk::Sandbox* s = sandbox(e))
        for (const sdk::BannerState& b : s->banners())
            if (b.visible) out.emplace_back(b.network, banner_rect(b, screen));
    return out;
}

// The callbacks hold the engine and the window by reference, so both must outlive their use. The
// drawable size is asked for at each press, so hit areas follow a resized window.
void attach_ads_to_window(engine::Engine& e, engine::Window& w) {
    w.add_overlay(draw_ads);
    w.set_overlay_press([&w](engine::Engine& eng, glm::vec2 p) { return press_ads(eng, p, glm::vec2(w.drawable_size())); });
    w.set_picture_source([&e](std::string_view name) -> std::optional<engine::PictureView> {
        const sdk::Sandbox* s = sandbox(e);
        const sdk::Picture* pic = s ? s->picture(name) : nullptr;
        if (!pic || pic->rgba.empty()) return std::nullopt;
        // Pictures change in place now and then: a cheap fingerprint tells.
        std::uint64_t h = 1469598103934665603ull;
        // Reads one byte in 61. As 61 is not a multiple of 4, successive samples step through the
        // colour channels: bytes 0, 61, 122 and 183 fall on red, green, blue and alpha.
        for (std::size_t i = 0; i < pic->rgba.size(); i += 61) h = (h ^ pic->rgba[i]) * 1099511628211ull;
        // The length is mixed in so that equal samples from pixel buffers of different sizes give
        // different fingerprints. The pixels are passed as a pointer into the sandbox's own
        // picture.
        return engine::PictureView{pic->width, pic->height, pic->rgba.data(), h ^ pic->rgba.size()};
    });
}
