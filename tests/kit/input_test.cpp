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

// Turns as an aiming controller does: each frame by look_turn over that frame's dt.
struct Turner : engine::Behaviour {
    glm::vec2 turned{0.0f};
    void update() override { turned += engine().service<kit::InputActions>().look_turn(engine().time().delta_time, 90.0f); }
};

// One second of play at `fps` with the mouse moving `pixels_per_second` and the stick held at `stick`.
glm::vec2 turned_in_a_second(float fps, glm::vec2 pixels_per_second, glm::vec2 stick, bool invert_y = false) {
    test::KitWorld w;
    w.start();
    auto& in = w.e->service<kit::InputActions>();
    in.look_settings.invert_y = invert_y;
    auto& t = w.make("aimer").add_component<Turner>();
    w.step();  // the turner starts
    t.turned = glm::vec2(0.0f);
    in.set_axis2(Action::look, stick);
    const int frames = static_cast<int>(fps);
    for (int i = 0; i < frames; ++i) {
        in.add_look_motion(pixels_per_second / fps);
        w.e->frame(1.0 / fps);
    }
    return t.turned;
}

TEST(InputActions, TheSameMouseMotionTurnsTheSameAngleAtAnyFrameRate) {
    const float per_pixel = kit::LookSettings{}.degrees_per_pixel;
    for (float fps : {30.0f, 120.0f}) {
        SCOPED_TRACE(fps);
        const glm::vec2 mouse = turned_in_a_second(fps, {400.0f, -120.0f}, glm::vec2(0.0f));
        EXPECT_NEAR(mouse.x, 400.0f * per_pixel, 1e-3f) << "every pixel turns the same, none lost";
        EXPECT_NEAR(mouse.y, -120.0f * per_pixel, 1e-3f);
        // a stick is a rate: held for a second it turns stick_speed degrees whatever the frame rate
        const glm::vec2 stick = turned_in_a_second(fps, glm::vec2(0.0f), {1.0f, 0.0f});
        EXPECT_NEAR(stick.x, 90.0f, 0.5f);
        EXPECT_NEAR(turned_in_a_second(fps, {0.0f, 100.0f}, glm::vec2(0.0f), true).y, -100.0f * per_pixel, 1e-3f) << "inverted";
    }
    // no clipping: a fast flick in one frame turns ten times what a tenth of it does
    test::KitWorld w;
    w.start();
    auto& in = w.e->service<kit::InputActions>();
    in.add_look_motion({20.0f, 0.0f});
    w.step();
    const float small = in.look_turn(1.0f / 60.0f, 90.0f).x;
    in.add_look_motion({120.0f, 0.0f});
    in.add_look_motion({80.0f, 0.0f});
    w.step();
    EXPECT_FLOAT_EQ(in.look_turn(1.0f / 60.0f, 90.0f).x, 10.0f * small) << "two motions of one frame add up, unclipped";
    w.step();
    EXPECT_EQ(in.look_motion(), glm::vec2(0.0f)) << "motion is seen by one frame";
}

TEST(InputActions, NamesRoundTrip) {
    for (std::size_t i = 0; i < kit::action_count; ++i) {
        const auto a = static_cast<Action>(i);
        EXPECT_EQ(kit::action_from_name(kit::action_name(a)), a);
    }
    EXPECT_FALSE(kit::action_from_name("fly").has_value());
    EXPECT_FALSE(kit::action_from_name("").has_value());
    for (auto d : {kit::Device::keyboard_mouse, kit::Device::gamepad, kit::Device::touch})
        EXPECT_EQ(kit::device_from_name(kit::device_name(d)), d);
    EXPECT_FALSE(kit::device_from_name("joystick").has_value());
}

}  // namespace
