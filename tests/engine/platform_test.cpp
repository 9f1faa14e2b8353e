// The platform bridge's desktop form: what it knows, what it refuses, and
// what a started send intent does.
#include <gtest/gtest.h>

#include "engine/notices.h"
#include "engine/platform.h"
#include "support/world.h"

namespace {

using engine::BridgeObject;
using engine::BridgeValue;

class Bridge : public ::testing::Test {
protected:
    // These three members initialise in the order they are declared, and each needs the one before
    // it: the world starts the engine, and the engine supplies the bridge.
    test::World w{{{"Empty", R"({"objects": []})"}}};
    engine::Engine& e = w.start();
    engine::PlatformBridge& bridge = e.service<engine::PlatformBridge>();

    // Fills in an intent through the same named calls a game would make, checking that each is
    // accepted. Nothing is sent until the caller passes the result to startActivity.
    BridgeObject send_intent(const std::string& subject, const std::string& text) {
        const BridgeObject cls = bridge.find_class("android.content.Intent");
        const BridgeObject intent = bridge.new_object(cls);
        EXPECT_TRUE(bridge.call(intent, "setAction", {*bridge.get_static(cls, "ACTION_SEND")}));
        EXPECT_TRUE(bridge.call(intent, "setType", {std::string("text/plain")}));
        EXPECT_TRUE(bridge.call(intent, "putExtra", {*bridge.get_static(cls, "EXTRA_SUBJECT"), subject}));
        EXPECT_TRUE(bridge.call(intent, "putExtra", {*bridge.get_static(cls, "EXTRA_TEXT"), text}));
        return intent;
    }
    // Falls back to an empty object when the static is absent, so the calls made on it fail as
    // ordinary expectations.
    BridgeObject activity() {
        auto a = bridge.get_static(bridge.find_class(engine::PlatformBridge::player_class), "currentActivity");
        return a ? std::get<BridgeObject>(*a) : BridgeObject{};
    }
};

TEST_F(Bridge, AnIntentCountsOnlyOnceItIsStarted) {
    std::vector<std::string> clipboard;
    // The callback writes to a local list by reference, so it must not run after the test body has
    // returned.
    bridge.set_clipboard([&](const std::string& s) { clipboard.push_back(s); });
    const BridgeObject intent = send_intent("Ironstreet", "https://example.com/game");
    EXPECT_TRUE(bridge.intents().empty()) << "filled in, not started";
    ASSERT_TRUE(bridge.call(activity(), "startActivity", {intent}));
    ASSERT_EQ(bridge.intents().size(), 1u);
    EXPECT_EQ(bridge.intents()[0].action, "android.intent.action.SEND");
    // The clipboard gets subject and text joined by a line break, while the notice names the
    // subject alone.
    EXPECT_EQ(clipboard, std::vector<std::string>{"Ironstreet\nhttps://example.com/game"});
    auto& notices = e.service<engine::Notices>();
    ASSERT_TRUE(notices.current());
    EXPECT_EQ(notices.current()->text, "Copied to the clipboard: Ironstreet");
    // Turns the notice's lifetime into frames at 60 a second. The two extra frames carry the run
    // past the end even if the cast rounds down.
    w.step(static_cast<int>(engine::Notices::default_seconds * 60) + 2);
    EXPECT_EQ(notices.current(), nullptr) << "the notice goes after a few seconds";
}

TEST_F(Bridge, WhatThePlatformDoesNotHaveIsRefusedNotFaked) {
    EXPECT_FALSE(bridge.find_class("android.content.Nope"));
    const BridgeObject cls = bridge.find_class("android.content.Intent");
    EXPECT_FALSE(bridge.get_static(cls, "ACTION_FLY"));
    EXPECT_FALSE(bridge.new_object(bridge.find_class(engine::PlatformBridge::player_class))) << "the player class is not made by the game";
    const BridgeObject intent = bridge.new_object(cls);
    // setAction was given a string in send_intent(); here it gets an integer.
    EXPECT_FALSE(bridge.call(intent, "setAction", {7})) << "wrong argument kind";
    EXPECT_FALSE(bridge.call(intent, "launch", {}));
    EXPECT_FALSE(bridge.call(activity(), "startActivity", {std::string("not an intent")}));
    // 9999 is a number made up here, not an object obtained from the bridge.
    EXPECT_FALSE(bridge.call(BridgeObject{9999}, "setType", {std::string("text/plain")}));
    EXPECT_TRUE(bridge.intents().empty());
    // find_service() can answer null, which shows that the refused calls did not even bring the
    // notice service into being.
    EXPECT_EQ(e.find_service<engine::Notices>(), nullptr) << "no notice was given";
}

}  // namespace
