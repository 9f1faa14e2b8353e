#include "game/menu/promotion.h"

#include <algorithm>

#include "engine/platform.h"
#include "game/menu/menu_flow.h"

void GamePromtions::show(std::size_t k) {
    if (auto* icon = engine().get(icon_place); icon && k < icons.size()) icon->sprite = icons[k];
    if (auto* text = engine().get(name_txt); text && k < names.size()) text->text = names[k];
    if (k < Links.size()) current_link = Links[k];
}

void GamePromtions::on_enable() {
    // Room for the longest address, so a change of game never reallocates.
    std::size_t longest = 0;
    for (const auto& l : Links) longest = std::max(longest, l.size());
    current_link.reserve(longest);
    show(0);
    start_routine(change_links());
}

// One chain as long as the tile stays active; deactivating the tile stops it.
engine::Routine GamePromtions::change_links() {
    while (true) {
        co_await engine::wait_real_seconds{1.8f};
        if (icons.empty()) continue;
        show(static_cast<std::size_t>(engine().random().range(0, static_cast<int>(icons.size()))));
    }
}

void GamePromtions::links_btn_clicked() { engine().open_url(current_link); }

// The phone's send intent, started directly (no chooser around it). A step
// the platform refuses ends the share; the game goes on.
void ShareApp::shareText() {
    menu::play_click_sound(engine());
    auto& bridge = engine().service<engine::PlatformBridge>();
    const engine::BridgeObject intent_class = bridge.find_class("android.content.Intent");
    const engine::BridgeObject intent = bridge.new_object(intent_class);
    if (!intent) return;
    const auto action = bridge.get_static(intent_class, "ACTION_SEND");
    if (!action || !bridge.call(intent, "setAction", {*action})) return;
    if (!bridge.call(intent, "setType", {std::string("text/plain")})) return;
    const auto extra_subject = bridge.get_static(intent_class, "EXTRA_SUBJECT");
    if (!extra_subject || !bridge.call(intent, "putExtra", {*extra_subject, subject})) return;
    const auto extra_text = bridge.get_static(intent_class, "EXTRA_TEXT");
    if (!extra_text || !bridge.call(intent, "putExtra", {*extra_text, body})) return;
    const engine::BridgeObject player = bridge.find_class(engine::PlatformBridge::player_class);
    const auto activity = bridge.get_static(player, "currentActivity");
    const auto* current = activity ? std::get_if<engine::BridgeObject>(&*activity) : nullptr;
    if (!current) return;
    bridge.call(*current, "startActivity", {intent});
}
