/*
 * Imitates on the desktop the few Android classes needed to share text. Callers hold numbered
 * handles: objects_ maps each id to its kind, and pending_ holds the contents of each intent under
 * the same id. A share runs from find_class() through new_object() and the setters in call(), then
 * startActivity on the activity read from the player class hands the intent to start_activity(). A
 * request that matches nothing logs a warning and gives an empty result.
 */
#include "engine/platform.h"

#include "engine/log.h"
#include "engine/notices.h"

namespace engine {

namespace {

constexpr std::string_view kIntentClass = "android.content.Intent";
constexpr std::string_view kActionSend = "android.intent.action.SEND";

// Static fields of the intent class, with the values the phone gives them.
const std::map<std::string, std::string, std::less<>>& intent_statics() {
    // The transparent std::less<> lets get_static() search with a string_view without building a
    // string.
    static const std::map<std::string, std::string, std::less<>> s{
        {"ACTION_SEND", std::string(kActionSend)},
        {"ACTION_VIEW", "android.intent.action.VIEW"},
        {"EXTRA_SUBJECT", "android.intent.extra.SUBJECT"},
        {"EXTRA_TEXT", "android.intent.extra.TEXT"},
    };
    return s;
}

// Null when the value holds another kind; otherwise it points into v, so it is good only while v
// lives.
const std::string* as_string(const BridgeValue& v) { return std::get_if<std::string>(&v); }

}  // namespace

// Ids count up and are not reused here, so asking twice for one class gives two handles of the
// same kind.
BridgeObject PlatformBridge::make(Kind k) {
    const int id = next_id_++;
    objects_[id] = k;
    return BridgeObject{id};
}

BridgeObject PlatformBridge::find_class(std::string_view name) {
    if (name == kIntentClass) return make(Kind::intent_class);
    if (name == player_class) return make(Kind::player_class);
    log::warn("platform", "no platform class \"{}\"", name);
    return {};
}

std::optional<BridgeValue> PlatformBridge::get_static(BridgeObject cls, std::string_view field) {
    auto it = objects_.find(cls.id);
    if (it != objects_.end() && it->second == Kind::intent_class) {
        const auto& statics = intent_statics();
        // An unknown field falls through to the warning below.
        if (auto s = statics.find(field); s != statics.end()) return BridgeValue(s->second);
    }
    if (it != objects_.end() && it->second == Kind::player_class && field == "currentActivity")
        return BridgeValue(make(Kind::activity));
    log::warn("platform", "no static field \"{}\" on platform object {}", field, cls.id);
    return std::nullopt;
}

BridgeObject PlatformBridge::new_object(BridgeObject cls) {
    auto it = objects_.find(cls.id);
    if (it == objects_.end() || it->second != Kind::intent_class) {
        log::warn("platform", "platform object {} is not a class that can be made", cls.id);
        return {};
    }
    // The kind and the blank record must share one id, since call() looks up both by it.
    const BridgeObject o = make(Kind::intent);
    pending_[o.id] = Intent{};
    return o;
}

std::optional<BridgeValue> PlatformBridge::call(BridgeObject obj, std::string_view method, std::span<const BridgeValue> args) {
    auto it = objects_.find(obj.id);
    // A missing argument and one that is not a string both become null, so the checks below reject
    // either.
    const std::string* a0 = args.size() >= 1 ? as_string(args[0]) : nullptr;
    const std::string* a1 = args.size() >= 2 ? as_string(args[1]) : nullptr;
    if (it != objects_.end() && it->second == Kind::intent) {
        Intent& intent = pending_[obj.id];
        if (method == "setAction" && args.size() == 1 && a0) {
            intent.action = *a0;
            // The setters return the same handle, so calls can be chained.
            return BridgeValue(obj);
        }
        if (method == "setType" && args.size() == 1 && a0) {
            intent.type = *a0;
            return BridgeValue(obj);
        }
        if (method == "putExtra" && args.size() == 2 && a0 && a1) {
            intent.extras.emplace_back(*a0, *a1);
            return BridgeValue(obj);
        }
    }
    if (it != objects_.end() && it->second == Kind::activity && method == "startActivity" && args.size() == 1) {
        const auto* target = std::get_if<BridgeObject>(&args[0]);
        // Anything but a handle to an intent ends up as end() and is refused below.
        auto intent = target ? pending_.find(target->id) : pending_.end();
        if (intent != pending_.end()) {
            start_activity(intent->second);
            // An empty value means the call worked; nullopt means it was not recognised.
            return BridgeValue{};
        }
    }
    log::warn("platform", "platform object {} has no method \"{}\" taking {} argument(s) of these kinds", obj.id, method,
              args.size());
    return std::nullopt;
}

// The desktop has no share sheet: the text goes to the clipboard and the player is told so.
void PlatformBridge::start_activity(const Intent& intent) {
    // Every started intent is recorded, even one whose action is not a send.
    intents_.push_back(intent);
    log::info("platform", "intent {} ({}) started", intent.action, intent.type);
    if (intent.action != kActionSend) return;
    std::string subject, text;
    // When a key was put twice, the later value wins.
    for (const auto& [key, value] : intent.extras) {
        if (key == "android.intent.extra.SUBJECT") subject = value;
        if (key == "android.intent.extra.TEXT") text = value;
    }
    // Subject "Hi" and text "Score 10" give "Hi", a line break, then "Score 10"; without a subject
    // the text stands alone.
    const std::string shared = subject.empty() ? text : subject + "\n" + text;
    auto& notices = engine_.service<Notices>();
    if (clipboard_) {
        clipboard_(shared);
        notices.show("Copied to the clipboard: " + (subject.empty() ? text : subject));
    } else {
        notices.show("Shared: " + (subject.empty() ? text : subject));
    }
}

}  // namespace engine
