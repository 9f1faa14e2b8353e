// Interface components: buttons, animators, fills, and the platform calls.
#include <gtest/gtest.h>

#include "engine/animator.h"
#include "engine/ui.h"
#include "support/world.h"

namespace {

class Receiver : public engine::Behaviour {
public:
    std::vector<std::string> got;
    void take_int(int n) { got.push_back("int " + std::to_string(n)); }
    void take_text(std::string s) { got.push_back("text " + s); }
    void take_none() { got.push_back("none"); }
};

const char* kUi = R"({ "objects": [
  { "name": "R", "components": [ { "type": "Receiver" } ] },
  { "name": "Panel", "active": false },
  { "name": "Go", "components": [ { "type": "Button", "fields": { "on_click": [
      { "target": { "ref": "R" }, "type": "Receiver", "method": "take_int", "arg": 3 },
      { "target": { "ref": "R" }, "type": "Receiver", "method": "take_text", "arg": "x" },
      { "target": { "ref": "R" }, "type": "Receiver", "method": "take_none" },
      { "target": { "ref": "Panel" }, "type": "GameObject", "method": "SetActive", "arg": true } ] } } ] },
  { "name": "Bad", "components": [ { "type": "Button", "fields": { "on_click": [
      { "target": { "ref": "R" }, "type": "Receiver", "method": "take_int", "arg": "three" } ] } } ] },
  { "name": "Sheet", "components": [
      { "type": "Animator", "fields": {
          "parameters": { "back": false },
          "states": [ { "name": "Open" }, { "name": "Closing", "length": 1.4, "deactivate_at_end": true } ],
          "transitions": [ { "from": "Open", "to": "Closing", "when": "back" } ] } } ] } ] })";

class Ui : public ::testing::Test {
protected:
    void SetUp() override {
        engine::Registry::global()
            .behaviour<Receiver>("Receiver")
            .method("take_int", &Receiver::take_int)
            .method("take_text", &Receiver::take_text)
            .method("take_none", &Receiver::take_none);
        w.start();
        w.step();
    }
    test::World w{test::World::SceneList{{"Ui", kUi}}};
};

TEST_F(Ui, ClickRunsEveryBindingInOrderWithItsArgument) {
    EXPECT_TRUE(w.comp<engine::Button>("Go").click());
    EXPECT_EQ(w.comp<Receiver>("R").got, (std::vector<std::string>{"int 3", "text x", "none"}));
    EXPECT_TRUE(w.obj("Panel").active_self());
}

TEST_F(Ui, ButtonsTakeNoInputWhenInactiveDisabledOrNotInteractable) {
    auto& b = w.comp<engine::Button>("Go");
    auto check_refused = [&](const char* why) {
        EXPECT_FALSE(b.takes_input()) << why;
        EXPECT_FALSE(b.click()) << why;
        EXPECT_TRUE(w.comp<Receiver>("R").got.empty()) << why;
    };
    b.interactable = false;
    check_refused("not interactable");
    b.interactable = true;
    b.set_enabled(false);
    check_refused("disabled");
    b.set_enabled(true);
    w.obj("Go").set_active(false);
    check_refused("inactive");
}

TEST_F(Ui, ABindingWithTheWrongArgumentIsLoggedAndSkipped) {
    test::LogWatch log;
    EXPECT_TRUE(w.comp<engine::Button>("Bad").click());
    EXPECT_TRUE(w.comp<Receiver>("R").got.empty());
    ASSERT_EQ(log.errors().size(), 1u);
    EXPECT_NE(log.errors()[0].find("expected int, found string"), std::string::npos) << log.errors()[0];
}

TEST_F(Ui, AnimatorBackThenItsClipDeactivatesThePanel) {
    auto& a = w.comp<engine::Animator>("Sheet");
    a.set_bool("back", true);
    EXPECT_EQ(a.current_state(), "Closing");
    w.step(83);  // 1.383 s
    EXPECT_TRUE(w.obj("Sheet").active_self());
    w.step(2);
    EXPECT_FALSE(w.obj("Sheet").active_self());
    a.rebind();
    EXPECT_EQ(a.current_state(), "Open");
    EXPECT_FALSE(a.get_bool("back"));
}

TEST(Image, FillIsHeldBetweenZeroAndOne) {
    engine::Image i;
    for (auto [in, out] : {std::pair{-0.5f, 0.0f}, {0.4f, 0.4f}, {1.2f, 1.0f}}) {
        i.set_fill_amount(in);
        EXPECT_EQ(i.fill_amount(), out) << in;
    }
}

TEST_F(Ui, OnlyWebAddressesAreOpened) {
    test::LogWatch log;
    EXPECT_TRUE(w.e->open_url("https://example.org/privacy"));
    EXPECT_TRUE(w.e->open_url("http://example.org"));
    EXPECT_FALSE(w.e->open_url("file:///etc/passwd"));
    EXPECT_FALSE(w.e->open_url("javascript:alert(1)"));
    EXPECT_EQ(w.e->opened_urls(), (std::vector<std::string>{"https://example.org/privacy", "http://example.org"}));
    EXPECT_TRUE(log.contains("refused to open"));
}

}  // namespace
