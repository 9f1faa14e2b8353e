// The platform bridge in the window: shared text goes to the system
// clipboard (the window draws the notice that says so), and web addresses
// open in the system browser when a person is playing.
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

}  // namespace

std::unique_ptr<engine::Platform> attach_menu_to_window(engine::Engine& e, engine::Window& w, bool open_browser) {
    e.service<engine::PlatformBridge>().set_clipboard([&w](const std::string& text) { w.set_clipboard_text(text); });
    if (!open_browser) return nullptr;
    auto browser = std::make_unique<BrowserPlatform>(w);
    e.set_platform(browser.get());
    return browser;
}

void detach_menu_from_window(engine::Engine& e) {
    e.set_platform(nullptr);
    if (auto* bridge = e.find_service<engine::PlatformBridge>()) bridge->set_clipboard({});
}
