// UI position tweens: timing, easing, delay, real or scaled time, cancel and completion.
#include <gtest/gtest.h>

#include <vector>

#include "engine/ui.h"
#include "kit/tween.h"
#include "misc_world.h"

namespace {

using kit::Ease;
using kit::RectTween;

// Counts completions called by name from the tween's bindings.
struct Listener : engine::Behaviour {
    // Tells a bound call from a plain callback: only a completion that goes through the registered
    // method name raises it.
    int done = 0;
    void tween_done() { ++done; }
};

// Each test gets its own world holding one panel with a RectTransform. The two pointers refer to
// objects made in `w`, so they are good only as long as the world is.
class TweenTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Bindings name their type and method by string, so these two strings must match the ones
        // a test puts into `on_complete`.
        engine::Registry::global().behaviour<Listener>("TweenListener").method("tween_done", &Listener::tween_done);
        w.start();
        panel = &w.make("panel");
        rect = &panel->add_component<engine::RectTransform>();
    }
    test::KitWorld w;
    engine::SceneObject* panel = nullptr;
    engine::RectTransform* rect = nullptr;
};

// At 60 frames a second, a 0.25 s delay is 15 frames and a 0.5 s duration is 30, so the tween must
// end in frame 45. The steps stop at 15, 30, 44 and 45 to catch an error of a single frame.
TEST_F(TweenTest, ReachesItsTargetInTheFrameDelayPlusDurationEndsAndCompletesOnce) {
    std::vector<std::uint64_t> completed;
    auto& t = kit::tween_position(*rect, {0.0f, 0.0f}, {300.0f, -60.0f}, 0.5f, Ease::Linear, 0.25f);
    t.set_on_complete([&] { completed.push_back(w.e->time().frame_count); });
    EXPECT_EQ(rect->anchored_position, glm::vec2(0.0f)) << "at `from` as soon as it plays";
    // Read before any step, so the completion frame can be given as a distance from the moment of
    // playing.
    const std::uint64_t played = w.e->time().frame_count;

    w.step(15);  // the delay: a quarter second
    EXPECT_EQ(rect->anchored_position, glm::vec2(0.0f));
    EXPECT_EQ(t.state(), RectTween::State::Waiting);
    w.step(15);  // halfway
    EXPECT_NEAR(rect->anchored_position.x, 150.0f, 1e-2f);
    EXPECT_NEAR(rect->anchored_position.y, -30.0f, 1e-2f);
    // Frame 44 is 29/30 of the way, about x = 290: close to the target but neither there nor
    // completed.
    w.step(14);
    EXPECT_TRUE(completed.empty()) << "one frame short";
    EXPECT_LT(rect->anchored_position.x, 300.0f);
    w.step();
    EXPECT_EQ(rect->anchored_position, glm::vec2(300.0f, -60.0f)) << "exactly on target";
    EXPECT_EQ(completed, std::vector<std::uint64_t>{played + 45});
    // Half a second more shows that a finished tween does not complete again.
    w.step(30);
    EXPECT_EQ(completed.size(), 1u);
    EXPECT_EQ(t.state(), RectTween::State::Done);
}

TEST_F(TweenTest, CancelStopsWhereItIsAndCallsNothing) {
    // Both ways to hear of a completion are attached, the named binding and the callback, since a
    // cancel must silence both.
    auto& listener = w.make("listener").add_component<Listener>();
    auto& t = kit::tween_position(*rect, {0.0f, 0.0f}, {100.0f, 0.0f}, 1.0f, Ease::Linear);
    t.on_complete.push_back({listener.object_handle(), "TweenListener", "tween_done", {}});
    bool called = false;
    t.set_on_complete([&] { called = true; });
    w.step(30);
    const glm::vec2 at = rect->anchored_position;
    // Had the panel not moved yet, staying in place after the cancel would prove nothing.
    ASSERT_GT(at.x, 0.0f);
    EXPECT_TRUE(kit::cancel_tweens(*panel));
    w.step(60);
    EXPECT_EQ(rect->anchored_position, at);
    EXPECT_EQ(t.state(), RectTween::State::Cancelled);
    EXPECT_FALSE(called);
    EXPECT_EQ(listener.done, 0);

    // played again it runs in full and its bindings run
    t.play();
    // Sixty frames are the full one-second duration. The callback and the binding were attached
    // before the cancel, so their running now shows that a cancel leaves them in place.
    w.step(60);
    EXPECT_EQ(rect->anchored_position, glm::vec2(100.0f, 0.0f));
    EXPECT_TRUE(called);
    EXPECT_EQ(listener.done, 1);
}

TEST_F(TweenTest, RealTimeGoesOnInAPauseScaledTimeDoesNot) {
    engine::SceneObject& other = w.make("other");
    auto& scaled_rect = other.add_component<engine::RectTransform>();
    auto& real = kit::tween_position(*rect, {0.0f, 0.0f}, {60.0f, 0.0f}, 1.0f, Ease::Linear);
    auto& scaled = kit::tween_position(scaled_rect, {0.0f, 0.0f}, {60.0f, 0.0f}, 1.0f, Ease::Linear);
    // Changed after the tween has begun to play; the other tween keeps the default, which follows
    // real time. At scale zero, 30 frames move that one half of its 60 units.
    scaled.real_time = false;
    w.e->set_time_scale(0.0f);
    w.step(30);
    EXPECT_NEAR(rect->anchored_position.x, 30.0f, 1e-3f);
    EXPECT_EQ(scaled_rect.anchored_position.x, 0.0f);
    EXPECT_TRUE(real.is_playing());
    EXPECT_EQ(scaled.state(), RectTween::State::Running);
}

TEST_F(TweenTest, StartsByItselfFromASceneFile) {
    test::KitWorld scene(R"({"objects": [
        {"name": "Canvas", "components": [{"type": "Canvas"}], "children": [
          {"name": "Panel", "components": [
            {"type": "RectTransform", "fields": {"anchored_position": [5, 5]}},
            {"type": "RectTween", "fields": {"from": [-800, 0], "to": [0, 0], "duration": 0.5, "easing": "EaseOutBack",
                                           "on_complete": [{"target": {"ref": "Canvas/Panel"}, "type": "GameObject",
                                                            "method": "SetActive", "arg": false}]}}]}]}]})");
    scene.start();
    auto& r = scene.comp<engine::RectTransform>("Canvas/Panel");
    // The scene's 5, 5 is neither `from` nor `to`, so it shows whether the tween has touched the
    // panel yet.
    EXPECT_EQ(r.anchored_position, glm::vec2(5.0f)) << "nothing moves before the first frame";
    scene.step();
    EXPECT_EQ(r.anchored_position, glm::vec2(-800.0f, 0.0f));
    float most = -800.0f;
    // The first frame only placed the panel at `from`. These 29 frames and the one after the loop
    // make up the 0.5 s duration.
    for (int i = 0; i < 29; ++i) {
        scene.step();
        most = std::max(most, r.anchored_position.x);
    }
    // At half time this curve gives about 1.0877, which puts x near -800 + 800 * 1.0877 = 70, past
    // the target.
    EXPECT_GT(most, 0.0f) << "ease out back overshoots";
    scene.step();
    EXPECT_EQ(r.anchored_position, glm::vec2(0.0f));
    EXPECT_FALSE(scene.obj("Canvas/Panel").active_self()) << "the completion binding ran";
}

struct EaseCase {
    Ease e;
    // The midpoint tells most shapes apart: 0.5 squared is 0.25 easing in, and 1 - 0.25 is 0.75
    // easing out. A value above 1 means an overshoot.
    float at_half;
};
class Easing : public ::testing::TestWithParam<EaseCase> {};

// The start must be exactly zero, while the end may be off by rounding in the curve's arithmetic.
// Inputs of -1 and 2 must give the same results as 0 and 1.
TEST_P(Easing, StartsAtZeroEndsAtOneWithItsShapeBetween) {
    const EaseCase c = GetParam();
    EXPECT_EQ(kit::ease(c.e, 0.0f), 0.0f);
    EXPECT_NEAR(kit::ease(c.e, 1.0f), 1.0f, 1e-6f);
    EXPECT_NEAR(kit::ease(c.e, 0.5f), c.at_half, 1e-4f);
    EXPECT_EQ(kit::ease(c.e, -1.0f), 0.0f) << "held to 0-1";
    EXPECT_NEAR(kit::ease(c.e, 2.0f), 1.0f, 1e-6f);
}

INSTANTIATE_TEST_SUITE_P(Curves, Easing,
                         ::testing::Values(EaseCase{Ease::Linear, 0.5f}, EaseCase{Ease::EaseInQuad, 0.25f},
                                           EaseCase{Ease::EaseOutQuad, 0.75f}, EaseCase{Ease::EaseInOutQuad, 0.5f},
                                           EaseCase{Ease::EaseOutBack, 1.0876975f}));

}  // namespace
