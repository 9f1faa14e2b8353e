#pragma once
// The bridge to the phone's own classes: look up a class, read a static
// field, create an object, call a method, reach the current activity. Game
// code talks to the phone's share sheet through it:
//
//   auto& bridge = engine().service<engine::PlatformBridge>();
//   auto intent_class = bridge.find_class("android.content.Intent");
//   auto intent = bridge.new_object(intent_class);
//   bridge.call(intent, "setAction", {bridge.get_static(intent_class, "ACTION_SEND")});
//
// On the desktop the bridge is its own small stand-in: it knows the intent
// class and the player class, records every intent started, puts the shared
// text on the clipboard (when the window gave it a clipboard) and tells the
// player in a short notice (engine/notices.h). Anything else it does not know is a failure the
// caller sees (nullopt), as a missing class or method is on the phone.
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "engine/engine.h"

namespace engine {

/// An object (or class) of the platform by number; 0 is none.
struct BridgeObject {
    int id = 0;
    explicit operator bool() const { return id != 0; }
    bool operator==(const BridgeObject&) const = default;
};

/// A value crossing the bridge: nothing, an int, a string or a platform object.
using BridgeValue = std::variant<std::monostate, int, std::string, BridgeObject>;

/// An intent as it was started: its action, its type and its extras in the order put.
struct Intent {
    std::string action;
    std::string type;
    std::vector<std::pair<std::string, std::string>> extras;
};

class PlatformBridge : public Service {
public:
    /// The engine's player class, whose static "currentActivity" is the running activity.
    static constexpr std::string_view player_class = "com.ironstreet.engine.IronstreetPlayer";

    explicit PlatformBridge(Engine& e) : engine_(e) {}

    /// The class of that name, or none (logged) when the platform has no such class.
    BridgeObject find_class(std::string_view name);
    /// A static field of a class; nullopt (logged) when the class has no such field.
    std::optional<BridgeValue> get_static(BridgeObject cls, std::string_view field);
    /// A new object of the class made with no arguments; none (logged) when it cannot be made.
    BridgeObject new_object(BridgeObject cls);
    /// Calls a method on an object; nullopt (logged) when the object has no such method
    /// for these arguments, or the platform refused the call.
    std::optional<BridgeValue> call(BridgeObject obj, std::string_view method, std::span<const BridgeValue> args);
    std::optional<BridgeValue> call(BridgeObject obj, std::string_view method, std::initializer_list<BridgeValue> args) {
        return call(obj, method, std::span<const BridgeValue>(args.begin(), args.size()));
    }

    /// Every intent started so far, oldest first.
    const std::vector<Intent>& intents() const { return intents_; }
    /// Where shared text goes on the desktop (the window sets the system clipboard).
    void set_clipboard(std::function<void(const std::string&)> f) { clipboard_ = std::move(f); }

private:
    enum class Kind { intent_class, intent, player_class, activity };
    BridgeObject make(Kind k);
    void start_activity(const Intent& intent);

    Engine& engine_;
    std::map<int, Kind> objects_;
    std::map<int, Intent> pending_;  // intents being filled in, by object
    int next_id_ = 1;
    std::vector<Intent> intents_;
    std::function<void(const std::string&)> clipboard_;
};

}  // namespace engine
