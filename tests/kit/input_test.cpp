// Input actions: what a frame sees of what devices set between frames.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "kit/input.h"
#include "misc_world.h"

namespace {

using kit::Action;

// One frame of a button script: the device changes made before the frame, and
// what the frame must see ("D" down, "P" pressed, "R" released, "-" none of them).
struct Frame {
    std::vector<bool> changes;
    const char* seen;
};
struct ButtonCase {
    const char* name;
    std::vector<Frame> frames;
};

std::string seen(const kit::InputActions& in, Action a) {
    std::string s;
    if (in.down(a)) s += "D";
    if (in.pressed(a)) s += "P";
    if (in.released(a)) s += "R";
    return s.empty() ? "-" : s;
}

class ButtonEdges : public ::testing::TestWithParam<ButtonCase> {};

TEST_P(ButtonEdges, EachChangeIsSeenByExactlyOneFrameInOrder) {
    test::KitWorld w;
    w.start();
    auto& in = w.e->service<kit::InputActions>();
    int n = 0;
    for (const Frame& f : GetParam().frames) {
        for (bool down : f.changes) in.set_button(Action::fire, down);
        w.step();
        EXPECT_EQ(seen(in, Action::fire), f.seen) << "frame " << n;
        ++n;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Scripts, ButtonEdges,
    ::testing::Values(
        ButtonCase{"HoldAndRelease", {{{true}, "DP"}, {{}, "D"}, {{}, "D"}, {{false}, "R"}, {{}, "-"}}},
        // a tap between two frames is never lost: down one frame, up the next
        ButtonCase{"TapBetweenFrames", {{{true, false}, "DP"}, {{}, "R"}, {{}, "-"}}},
        // key auto-repeat sends "down" again: still one press
        ButtonCase{"RepeatIsNoChange", {{{true}, "DP"}, {{true}, "D"}, {{true, true}, "D"}, {{false, false}, "R"}}},
        // released and pressed again between frames while held: both edges show
        ButtonCase{"RetapWhileHeld", {{{true}, "DP"}, {{false, true}, "R"}, {{}, "DP"}, {{}, "D"}}},
        // a storm of taps keeps its order and ends in the device's last state
        ButtonCase{"ManyTaps",
                   {{{true, false, true, false, true, false, true, false, true, false, true}, "DP"},
                    {{}, "R"}, {{}, "DP"}, {{}, "R"}, {{}, "DP"}, {{}, "R"}, {{}, "DP"}, {{}, "D"}, {{}, "D"}}}),
    [](const auto& info) { return std::string(info.param.name); });

// Presses fire from its update in frame 2, as a touch button would.
struct Presser : engine::Behaviour {
    void update() override {
        if (engine().time().frame_count == 2) engine().service<kit::InputActions>().set_button(Action::fire, true);
    }
};
// Records the frames in which it sees fire pressed and down.
struct FireCounter : engine::Behaviour {
    std::vector<std::uint64_t> pressed_in;
    int frames_down = 0;
    void update() override {
        auto& in = engine().service<kit::InputActions>();
        if (in.pressed(Action::fire)) pressed_in.push_back(engine().time().frame_count);
        frames_down += in.down(Action::fire) ? 1 : 0;
    }
};

TEST(InputActions, APressMadeDuringAFrameIsSeenByEveryoneInTheNextFrameOnly) {
    test::KitWorld w;
    w.start();
    auto& before = w.make("before").add_component<FireCounter>();
    w.make("presser").add_component<Presser>();
    auto& after = w.make("after").add_component<FireCounter>();
    w.step(5);
    // the counter updating after the presser in frame 2 must not see it early
    EXPECT_EQ(before.pressed_in, std::vector<std::uint64_t>{3});
    EXPECT_EQ(after.pressed_in, std::vector<std::uint64_t>{3});
    EXPECT_EQ(before.frames_down, 3);
    EXPECT_EQ(after.frames_down, 3);
}

TEST(InputActions, AxesShowFromTheNextFrameHeldToTheirRange) {
    test::KitWorld w;
    w.start();
    auto& in = w.e->service<kit::InputActions>();
    EXPECT_TRUE(in.set_axis2(Action::move, {0.0f, 1.0f}));
    EXPECT_TRUE(in.set_axis(Action::steer, -3.0f));
    EXPECT_TRUE(in.set_axis(Action::accelerate, -1.0f));
    EXPECT_TRUE(in.set_axis2(Action::look, {NAN, 2.0f}));
    EXPECT_EQ(in.axis2(Action::move), glm::vec2(0.0f)) << "not before the next frame";
    w.step();
    EXPECT_EQ(in.axis2(Action::move), glm::vec2(0.0f, 1.0f));
    EXPECT_EQ(in.axis(Action::steer), -1.0f);
    EXPECT_EQ(in.axis(Action::accelerate), 0.0f);
    EXPECT_EQ(in.axis2(Action::look), glm::vec2(0.0f, 1.0f)) << "NaN reads as rest";
    w.step(3);
    EXPECT_EQ(in.axis2(Action::move), glm::vec2(0.0f, 1.0f)) << "an axis keeps its value";

    // the wrong shape for an action changes nothing
    EXPECT_FALSE(in.set_axis2(Action::fire, {1.0f, 1.0f}));
    EXPECT_FALSE(in.set_axis(Action::move, 1.0f));
    EXPECT_FALSE(in.set_button(Action::steer, true));
    // a pedal takes a button as full or nothing
    EXPECT_TRUE(in.set_button(Action::brake, true));
    w.step();
    EXPECT_EQ(in.axis(Action::brake), 1.0f);
    EXPECT_FALSE(in.down(Action::brake)) << "a pedal has no button edges";

    in.release_all();
    w.step();
    EXPECT_EQ(in.axis2(Action::move), glm::vec2(0.0f));
    EXPECT_EQ(in.axis(Action::brake), 0.0f);
}

TEST(InputActions, NamesRoundTrip) {
    for (std::size_t i = 0; i < kit::action_count; ++i) {
        const auto a = static_cast<Action>(i);
        EXPECT_EQ(kit::action_from_name(kit::action_name(a)), a);
    }
    EXPECT_FALSE(kit::action_from_name("fly").has_value());
    EXPECT_FALSE(kit::action_from_name("").has_value());
}

}  // namespace
