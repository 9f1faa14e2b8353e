#include "driver.h"

#include "engine/engine.h"
#include "engine/platform.h"

// Driver commands of the platform bridge: the intents the game started.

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

}  // namespace

void register_menu_commands() { Driver::add_command("intents", intents_command); }
