// The driver's "input" command: it sets the input actions the game reads, and
// answers bad requests with an error.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "driver.h"
#include "kit/input.h"
#include "runner.h"
#include "support/driver_session.h"
#include "support/game_world.h"

using nlohmann::json;

namespace {

// Each test gets a new fixture, and with it a new session, so no input set by one test carries
// into the next. Requests go in through ask() as the driver's JSON, while in() looks at the
// engine's own input service. A test can so compare what the driver answered with what the game
// would read.
class DriverInput : public ::testing::Test, protected test::DriverSession {
protected:
    DriverInput() : DriverSession("Menu") {}
    // Returns a reference to the live service, so each call shows the state as of the last stepped
    // frame.
    kit::InputActions& in() { return g.e->service<kit::InputActions>(); }
};

TEST_F(DriverInput, SetsActionsTheGameSeesFromTheNextFrame) {
    json a = ask({{"cmd", "input"}, {"action", "move"}, {"x", 0}, {"y", 1}});
    ASSERT_TRUE(a.at("ok").get<bool>()) << a;
    // The request sets y to 1, yet the answer still says 0: a set value is held until the next
    // frame begins. That is why all four actions are set first and a single step then applies them
    // together.
    EXPECT_EQ(a.at("y").get<float>(), 0.0f) << "the answer shows this frame's value";
    ASSERT_TRUE(ask({{"cmd", "input"}, {"action", "fire"}, {"down", true}}).at("ok").get<bool>());
    ASSERT_TRUE(ask({{"cmd", "input"}, {"action", "steer"}, {"value", -0.5}}).at("ok").get<bool>());
    ASSERT_TRUE(ask({{"cmd", "input"}, {"action", "accelerate"}, {"down", true}}).at("ok").get<bool>());
    ask({{"cmd", "step"}, {"frames", 1}});
    EXPECT_EQ(in().axis2(kit::Action::move), glm::vec2(0.0f, 1.0f));
    EXPECT_TRUE(in().pressed(kit::Action::fire));
    // Exact comparison is fine here, as -0.5 has an exact float form.
    EXPECT_EQ(in().axis(kit::Action::steer), -0.5f);
    // Accelerate was set with "down" rather than "value": a held button reads as the full 1.0 on
    // its axis.
    EXPECT_EQ(in().axis(kit::Action::accelerate), 1.0f);

    // no value: reads the action
    json fire = ask({{"cmd", "input"}, {"action", "fire"}});
    // No frame has passed since the step, so "pressed" is still true beside "down". The whole
    // object is compared, so a field added to or dropped from the answer fails here.
    EXPECT_EQ(fire, (json{{"ok", true}, {"action", "fire"}, {"device", "keyboard_mouse"}, {"down", true}, {"pressed", true},
                          {"released", false}}));
    ask({{"cmd", "input"}, {"action", "fire"}, {"down", false}});
    ask({{"cmd", "step"}, {"frames", 1}});
    // The release is an edge that lasts one frame: true after the first step, gone after the
    // second, when the action is simply up.
    EXPECT_TRUE(in().released(kit::Action::fire));
    ask({{"cmd", "step"}, {"frames", 1}});
    EXPECT_FALSE(in().down(kit::Action::fire));
    EXPECT_FALSE(in().released(kit::Action::fire));
}

// What a bot needs to play as a person does: taps inside a frame, pointer motion, the device in use.
TEST_F(DriverInput, TapsPointerMotionAndTheDevice) {
    ask({{"cmd", "input"}, {"action", "enter_vehicle"}, {"tap", true}});
    ask({{"cmd", "input"}, {"action", "look"}, {"motion", {120, -40}}});
    // Sent before any step, so it joins the motion above: 120 + 30 = 150 across and -40 + 0 = -40
    // down.
    ask({{"cmd", "input"}, {"action", "look"}, {"motion", {30, 0}}});
    EXPECT_EQ(ask({{"cmd", "input"}, {"device", "gamepad"}}).value("device", ""), "gamepad");
    ask({{"cmd", "step"}, {"frames", 1}});
    EXPECT_TRUE(in().pressed(kit::Action::enter_vehicle)) << "the tap's press";
    EXPECT_EQ(in().look_motion(), glm::vec2(150.0f, -40.0f)) << "motions of one frame add up";
    EXPECT_EQ(in().device(), kit::Device::gamepad);
    json look = ask({{"cmd", "input"}, {"action", "look"}});
    EXPECT_EQ(look.at("motion"), json::array({150.0, -40.0}));
    // No "down": false was sent; the tap brings its own release one frame after its press. The
    // pointer motion belongs to a single frame too, and is back to zero here.
    ask({{"cmd", "step"}, {"frames", 1}});
    EXPECT_TRUE(in().released(kit::Action::enter_vehicle)) << "and its release in the next frame";
    EXPECT_EQ(in().look_motion(), glm::vec2(0.0f));
}

// One rejected request. The name becomes part of the test's name, so it must be unique and hold
// only letters, digits and underscores.
struct Bad {
    const char* name;
    const char* line;
    const char* error;  // part of the error text
};
// DriverInput is already a ::testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class DriverInputErrors : public DriverInput, public ::testing::WithParamInterface<Bad> {};

TEST_P(DriverInputErrors, AnswerNotOkAndChangeNothing) {
    const Bad b = GetParam();
    json a = ask_line(b.line);
    EXPECT_FALSE(a.at("ok").get<bool>()) << a;
    // A missing "error" reads as an empty string, so the check fails with the answer printed
    // instead of throwing.
    EXPECT_NE(a.value("error", "").find(b.error), std::string::npos) << a;
    // Accepted values show only after a frame, so without this step the loop below would pass even
    // if the bad request had been taken.
    ask({{"cmd", "step"}, {"frames", 1}});
    for (std::size_t i = 0; i < kit::action_count; ++i) {
        const auto act = static_cast<kit::Action>(i);
        EXPECT_EQ(in().axis(act), 0.0f) << kit::action_name(act);
    }
}

// Several rows mix a valid part with a bad one, such as UnknownDevice, which also presses fire.
// With the zero check above, they show that a request is refused as a whole.
INSTANTIATE_TEST_SUITE_P(
    Cases, DriverInputErrors,
    ::testing::Values(
        Bad{"UnknownAction", R"({"cmd": "input", "action": "fly", "down": true})", "unknown action \"fly\""},
        Bad{"NoAction", R"({"cmd": "input", "down": true})", "\"action\" must be a string"},
        Bad{"ActionNotAString", R"({"cmd": "input", "action": 3, "down": true})", "\"action\" must be a string"},
        Bad{"AxesOnAButton", R"({"cmd": "input", "action": "fire", "x": 1, "y": 0})", "is a button"},
        Bad{"DownNotABool", R"({"cmd": "input", "action": "jump", "down": 1})", "true or false"},
        Bad{"OneAxisOfTwo", R"({"cmd": "input", "action": "move", "x": 1})", "both \"x\" and \"y\""},
        Bad{"ValueOnMove", R"({"cmd": "input", "action": "move", "value": 1})", "takes \"x\" and \"y\""},
        Bad{"AxisNotANumber", R"({"cmd": "input", "action": "look", "x": "left", "y": 0})", "must be a number"},
        Bad{"SteerAsAButton", R"({"cmd": "input", "action": "steer", "down": true})", "from -1 to 1"},
        Bad{"ValueAndDown", R"({"cmd": "input", "action": "brake", "value": 1, "down": true})", "\"value\" or \"down\""},
        Bad{"TapOnAnAxis", R"({"cmd": "input", "action": "move", "tap": true})", "\"tap\" presses a button"},
        Bad{"TapAndDown", R"({"cmd": "input", "action": "fire", "tap": true, "down": true})", "takes no \"down\""},
        Bad{"MotionOfMove", R"({"cmd": "input", "action": "move", "motion": [1, 2]})", "pointer motion of \"look\""},
        Bad{"MotionOfOne", R"({"cmd": "input", "action": "look", "motion": [1]})", "[dx, dy]"},
        Bad{"UnknownDevice", R"({"cmd": "input", "action": "fire", "down": true, "device": "wheel"})", "\"device\" must be one of"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
