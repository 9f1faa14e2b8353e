// The platform bridge in the window: shared text goes to the system
// clipboard, the player reads a short notice at the bottom of the screen, and
// web addresses open in the system browser when a person is playing.
#include <memory>

#include "engine/platform.h"
#include "engine/window.h"
#include "window_run.h"

namespace {

class BrowserPlatform : public engine::Platform {
public:
    explicit BrowserPlatform(engine::Window& w) : window_(w) {}
    void open_url(const std::string& url) override { window_.open_in_browser(url); }

private:
    engine::Window& window_;
};

void draw_notice(engine::Engine& e, engine::Painter2D& p) {
    const auto* bridge = e.find_service<engine::PlatformBridge>();
    const engine::Notice* n = bridge ? bridge->current_notice() : nullptr;
    if (!n) return;
    const glm::vec2 screen = p.screen_size();
    const float k = screen.y / 720.0f;
    const engine::ScreenRect box{screen.x * 0.5f - 380 * k, screen.y - 190 * k, 760 * k, 70 * k};
    p.picture(box, "rounded", {0.05f, 0.05f, 0.07f, 0.88f});
    p.text(box, n->text, 26 * k, {1, 1, 1, 1}, 4);
}

}  // namespace

std::unique_ptr<engine::Platform> attach_menu_to_window(engine::Engine& e, engine::Window& w, bool open_browser) {
    e.service<engine::PlatformBridge>().set_clipboard([&w](const std::string& text) { w.set_clipboard_text(text); });
    w.add_overlay(draw_notice);
    if (!open_browser) return nullptr;
    auto browser = std::make_unique<BrowserPlatform>(w);
    e.set_platform(browser.get());
    return browser;
}

void detach_menu_from_window(engine::Engine& e) {
    e.set_platform(nullptr);
    if (auto* bridge = e.find_service<engine::PlatformBridge>()) bridge->set_clipboard({});
}
