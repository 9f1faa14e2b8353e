// Interface components: buttons, animators, fills, and the platform calls.
#include "support/log_guard.h"
#include <gtest/gtest.h>

#include "engine/animator.h"
#include "engine/ui.h"
#include "support/world.h"

namespace {

// Most tests here load a scene written as JSON, trigger a click or a message, and read from
// Receiver's got list which methods ran and with which argument. The Ui fixture registers Receiver
// and steps its world once; RefusedBinding builds its own world for each faulty binding and checks
// the error logged at load. The object and component methods look their handle up in the engine
// and record a path or a text, which shows exactly what was passed. Animator, fill and address
// tests follow at the end.
class Receiver : public engine::Behaviour {
public:
    std::vector<std::string> got;
    void take_int(int n) { got.push_back("int " + std::to_string(n)); }
    void take_text(std::string s) { got.push_back("text " + s); }
    void take_none() { got.push_back("none"); }
    void take_object(engine::ObjectHandle o) { got.push_back("object " + engine().get(o)->path()); }
    void take_label(engine::Handle<engine::Text> t) { got.push_back("label " + engine().get(t)->text); }
};

// Price carries two Text components with different texts, so the recorded label tells which one a
// binding reached: without an index the first, with "index": 1 the second. Panel starts inactive
// so that the SetActive binding has a visible effect.
const char* kUi = R"({ "objects": [
  { "name": "R", "components": [ { "type": "Receiver" } ] },
  { "name": "Panel", "active": false },
  { "name": "Go", "components": [ { "type": "Button", "fields": { "on_click": [
      { "target": { "ref": "R" }, "type": "Receiver", "method": "take_int", "arg": 3 },
      { "target": { "ref": "R" }, "type": "Receiver", "method": "take_text", "arg": "x" },
      { "target": { "ref": "R" }, "type": "Receiver", "method": "take_none" },
      { "target": { "ref": "Panel" }, "type": "GameObject", "method": "SetActive", "arg": true } ] } } ] },
  { "name": "Price", "components": [ { "type": "Text", "fields": { "text": "120" } }, { "type": "Text", "fields": { "text": "old" } } ] },
  { "name": "Buy", "components": [ { "type": "Button", "fields": { "on_click": [
      { "target": { "ref": "R" }, "type": "Receiver", "method": "take_object", "arg": { "ref": "Panel" } },
      { "target": { "ref": "R" }, "type": "Receiver", "method": "take_label", "arg": { "ref": "Price" } },
      { "target": { "ref": "R" }, "type": "Receiver", "method": "take_label",
        "arg": { "ref": "Price", "component": "Text", "index": 1 } } ] } } ] },
  { "name": "Sheet", "components": [
      { "type": "Animator", "fields": {
          "parameters": { "back": false },
          "states": [ { "name": "Open" }, { "name": "Closing", "length": 1.4, "deactivate_at_end": true } ],
          "transitions": [ { "from": "Open", "to": "Closing", "when": "back" } ] } } ] } ] })";

class Ui : public ::testing::Test {
protected:
    void SetUp() override {
        // Done before w.start(), because the scene names Receiver and its methods, and bindings
        // are checked against the registry when a scene loads.
        engine::Registry::global()
            .behaviour<Receiver>("Receiver")
            .method("take_int", &Receiver::take_int)
            .method("take_text", &Receiver::take_text)
            .method("take_none", &Receiver::take_none)
            .method("take_object", &Receiver::take_object)
            .method("take_label", &Receiver::take_label);
        w.start();
        w.step();
    }
    test::World w{test::World::SceneList{{"Ui", kUi}}};
};

TEST_F(Ui, ClickRunsEveryBindingInOrderWithItsArgument) {
    EXPECT_TRUE(w.comp<engine::Button>("Go").click());
    EXPECT_EQ(w.comp<Receiver>("R").got, (std::vector<std::string>{"int 3", "text x", "none"}));
    // The fourth binding goes to the object itself and not to Receiver, so it leaves no entry in
    // got and is checked by its effect.
    EXPECT_TRUE(w.obj("Panel").active_self());
}

TEST_F(Ui, ButtonsTakeNoInputWhenInactiveDisabledOrNotInteractable) {
    auto& b = w.comp<engine::Button>("Go");
    // got is never cleared between the three uses, so a click that slipped through would fail
    // every later check as well.
    auto check_refused = [&](const char* why) {
        EXPECT_FALSE(b.takes_input()) << why;
        EXPECT_FALSE(b.click()) << why;
        EXPECT_TRUE(w.comp<Receiver>("R").got.empty()) << why;
    };
    b.interactable = false;
    check_refused("not interactable");
    // Each condition is undone before the next is set, so that only one reason at a time can
    // explain the refusal.
    b.interactable = true;
    b.set_enabled(false);
    check_refused("disabled");
    b.set_enabled(true);
    w.obj("Go").set_active(false);
    check_refused("inactive");
}

TEST_F(Ui, BindingsPassAnObjectOrOneOfItsComponents) {
    EXPECT_TRUE(w.comp<engine::Button>("Buy").click());
    EXPECT_EQ(w.comp<Receiver>("R").got, (std::vector<std::string>{"object Panel", "label 120", "label old"}));
}

TEST_F(Ui, MessagesCarryAnObjectOrAComponent) {
    auto& r = w.comp<Receiver>("R");
    auto price = w.e->find("Price");
    EXPECT_TRUE(w.e->send_message(w.e->find("R"), "take_object", engine::Value(price)));
    // components() is in scene order, so index 1 is the second Text, the one that says "old".
    EXPECT_TRUE(w.e->send_message(w.e->find("R"), "take_label", engine::Value(w.obj("Price").components()[1]->handle())));
    EXPECT_EQ(r.got, (std::vector<std::string>{"object Price", "label old"}));
    test::ExpectErrors wrong_type("engine", "expected component, found component");
    test::LogWatch log;
    // A component of another type is no Text: refused, nothing called.
    EXPECT_TRUE(w.e->send_message(w.e->find("R"), "take_label", engine::Value(w.obj("Go").components()[0]->handle())));
    EXPECT_EQ(r.got.size(), 2u);
    ASSERT_EQ(log.errors().size(), 1u);
    EXPECT_NE(log.errors()[0].find("argument 0: expected component, found component"), std::string::npos) << log.errors()[0];
}

// One faulty binding: name becomes the test's suffix, binding is a JSON object pasted into
// on_click, and message is the part of the error that follows the field's index. It therefore
// starts with the key at fault, such as ".arg", or with a colon when the binding as a whole is
// wrong.
struct BadBinding {
    const char* name;
    const char* binding;
    const char* message;
};

class RefusedBinding : public ::testing::TestWithParam<BadBinding> {};

// A binding that could only fail at the click refuses its scene at load.
TEST_P(RefusedBinding, RefusesTheSceneAtLoadNamingTheField) {
    test::ExpectErrors refused("", "");  // every case is refused with an error line
    engine::Registry::global()
        .behaviour<Receiver>("Receiver")
        .method("take_int", &Receiver::take_int)
        .method("take_object", &Receiver::take_object)
        .method("take_label", &Receiver::take_label);
    // The pasted binding is the sole entry of on_click, hence the [0] in the expected error. R has
    // a Receiver but no Text, Label has one Text but no Receiver; several cases rest on these
    // gaps.
    const std::string scene = std::string(R"({ "objects": [
      { "name": "R", "components": [ { "type": "Receiver" } ] },
      { "name": "Label", "components": [ { "type": "Text" } ] },
      { "name": "B", "components": [ { "type": "Button", "fields": { "on_click": [ )") +
                              GetParam().binding + " ] } } ] } ] }";
    // Starting with the Empty scene keeps the refusal out of w.start() and leaves it to
    // load_scene(), whose result is checked.
    test::World w{test::World::SceneList{{"Empty", R"({"objects": []})"}, {"Bad", scene}}};
    w.start();
    test::LogWatch log;
    EXPECT_FALSE(w.e->load_scene("Bad"));
    // One fault must give one error line; the comparison below then looks for object, component,
    // field and reason as one unbroken piece of it.
    ASSERT_EQ(log.errors().size(), 1u);
    EXPECT_NE(log.errors()[0].find(R"(object "B", component "Button", field "on_click"[0])" + std::string(GetParam().message)),
              std::string::npos)
        << log.errors()[0];
}

// Types are matched strictly: a string or reference is no int, and the number 1 is no bool.
// Component indexes count from 0, so index 1 on an object with one Text is out of range. The
// number 1e39 is valid JSON but above the largest float, about 3.4e38, and is refused for its
// range before its type is reported.
INSTANTIATE_TEST_SUITE_P(
    Faults, RefusedBinding,
    ::testing::Values(
        BadBinding{"WrongKind", R"({ "target": { "ref": "R" }, "type": "Receiver", "method": "take_int", "arg": "three" })",
                   R"(.arg: Receiver.take_int takes int, found string)"},
        BadBinding{"MissingArgument", R"({ "target": { "ref": "R" }, "type": "Receiver", "method": "take_int" })",
                   R"(.arg: Receiver.take_int takes 1 argument(s), the binding passes 0)"},
        BadBinding{"ReferenceForAPlainValue", R"({ "target": { "ref": "R" }, "type": "Receiver", "method": "take_int", "arg": { "ref": "Label" } })",
                   R"(.arg: Receiver.take_int takes int, found a reference)"},
        BadBinding{"NoSuchMethod", R"({ "target": { "ref": "R" }, "type": "Receiver", "method": "take_lots" })",
                   R"(.method: type "Receiver" has no method "take_lots")"},
        BadBinding{"NoSuchType", R"({ "target": { "ref": "R" }, "type": "Reciever", "method": "take_int", "arg": 1 })",
                   R"(.type: no component type "Reciever")"},
        BadBinding{"TargetWithoutTheType", R"({ "target": { "ref": "Label" }, "type": "Receiver", "method": "take_int", "arg": 1 })",
                   R"(.target: reference "Label" has no component "Receiver" for the binding)"},
        BadBinding{"ArgumentWithoutTheComponent", R"({ "target": { "ref": "R" }, "type": "Receiver", "method": "take_label", "arg": { "ref": "R" } })",
                   R"(.arg: reference "R" has no component of the field's type)"},
        BadBinding{"SecondComponentThatIsNotThere",
                   R"({ "target": { "ref": "R" }, "type": "Receiver", "method": "take_label", "arg": { "ref": "Label", "component": "Text", "index": 1 } })",
                   R"(.arg: reference "Label" has no component "Text" at index 1 (it has 1))"},
        BadBinding{"NumberBeyondAFloat", R"({ "target": { "ref": "R" }, "type": "Receiver", "method": "take_int", "arg": 1e39 })",
                   R"(.arg: value number 1e+39 out of range)"},
        BadBinding{"GameObjectWithoutABool", R"({ "target": { "ref": "R" }, "type": "GameObject", "method": "SetActive", "arg": 1 })",
                   R"(: a "GameObject" binding is "SetActive" with a bool "arg")"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Ui, AnimatorBackThenItsClipDeactivatesThePanel) {
    auto& a = w.comp<engine::Animator>("Sheet");
    a.set_bool("back", true);
    // The transition is taken inside set_bool(), with no frame in between, so the clip's time
    // counts from here.
    EXPECT_EQ(a.current_state(), "Closing");
    w.step(83);  // 1.383 s
    EXPECT_TRUE(w.obj("Sheet").active_self());
    // The clip lasts 1.4 s, which is 84 frames at 1/60 s. Checking after 83 and after 85 keeps
    // clear of rounding on the exact frame.
    w.step(2);
    EXPECT_FALSE(w.obj("Sheet").active_self());
    // Works on the now inactive object: it returns to the first state and puts the parameters back
    // to their scene values, but does not reactivate the panel.
    a.rebind();
    EXPECT_EQ(a.current_state(), "Open");
    EXPECT_FALSE(a.get_bool("back"));
}

TEST(Image, FillIsHeldBetweenZeroAndOne) {
    engine::Image i;
    for (auto [in, out] : {std::pair{-0.5f, 0.0f}, {0.4f, 0.4f}, {1.2f, 1.0f}}) {
        i.set_fill_amount(in);
        // Exact comparison holds because a value within the range is stored unchanged, and the
        // limits 0 and 1 are exact floats.
        EXPECT_EQ(i.fill_amount(), out) << in;
    }
}

TEST_F(Ui, OnlyWebAddressesAreOpened) {
    test::LogWatch log;
    EXPECT_TRUE(w.e->open_url("https://example.org/privacy"));
    EXPECT_TRUE(w.e->open_url("http://example.org"));
    EXPECT_FALSE(w.e->open_url("file:///etc/passwd"));
    EXPECT_FALSE(w.e->open_url("javascript:alert(1)"));
    // Opened addresses are recorded in call order; the two refused ones return false, leave no
    // entry here and are logged.
    EXPECT_EQ(w.e->opened_urls(), (std::vector<std::string>{"https://example.org/privacy", "http://example.org"}));
    EXPECT_TRUE(log.contains("refused to open"));
}

}  // namespace
