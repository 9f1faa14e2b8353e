#include "driver.h"

#include "engine/engine.h"
#include "engine/notices.h"
#include "engine/platform.h"

// Driver commands of the platform bridge and the notices: the intents the
// game started, and what the player was told on screen.

namespace {

// {"cmd":"intents"}: every intent started so far, oldest first, beside the addresses opened.
void intents_command(Driver& d, const nlohmann::json&, nlohmann::json& out) {
    nlohmann::json list = nlohmann::json::array();
    if (const auto* bridge = d.engine().find_service<engine::PlatformBridge>())
        for (const engine::Intent& i : bridge->intents()) {
            nlohmann::json extras = nlohmann::json::object();
            for (const auto& [key, value] : i.extras) extras[key] = value;
            list.push_back({{"action", i.action}, {"type", i.type}, {"extras", extras}});
        }
    out["intents"] = list;
    out["urls"] = d.engine().opened_urls();
}

// {"cmd":"notices"}: every notice given so far, oldest first, and the one on screen now (or null).
void notices_command(Driver& d, const nlohmann::json&, nlohmann::json& out) {
    nlohmann::json list = nlohmann::json::array();
    const auto* notices = d.engine().find_service<engine::Notices>();
    if (notices)
        for (const engine::Notice& n : notices->all()) list.push_back({{"text", n.text}, {"shown_at", n.shown_at}});
    out["notices"] = list;
    const engine::Notice* now = notices ? notices->current() : nullptr;
    out["current"] = now ? nlohmann::json(now->text) : nlohmann::json(nullptr);
}

}  // namespace

void register_menu_commands() {
    Driver::add_command("intents", intents_command);
    Driver::add_command("notices", notices_command);
}
