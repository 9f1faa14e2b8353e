// Delayed calls, routines and the frame order, across pauses (time scale 0).
#include <gtest/gtest.h>

#include "engine/routine.h"
#include "support/world.h"

namespace {

// Timed's methods and FrameProbeHook's callbacks append to this shared list while the world steps,
// and the tests read it back through take() or calls(), both of which empty it. Delayed calls
// reach Timed by registered method name, routines by handing a coroutine to start_routine().
// Entries that end in "@n" carry the frame count at which they ran, so one string checks both
// order and timing. The Random test at the end uses neither the list nor a world.
std::vector<std::string> g_events;

class Timed : public engine::Behaviour {
public:
    int agains = 0;
    void a() { g_events.push_back("a@" + std::to_string(engine().time().frame_count)); }
    void b() { g_events.push_back("b@" + std::to_string(engine().time().frame_count)); }
    void again() {
        g_events.push_back("again@" + std::to_string(engine().time().frame_count));
        // The first call raises agains to 1 and schedules the next; the third raises it to 3 and
        // stops, so one invoke from outside gives exactly three entries.
        if (++agains < 3) invoke("again", 0.0f);
    }
    void start() override { g_events.push_back("start"); }
    void update() override { g_events.push_back("update"); }

    // The delay is taken by value, so it is copied into the coroutine's own state and outlives the
    // call that made the routine.
    engine::Routine scaled(float s) {
        co_await engine::wait_seconds{s};
        g_events.push_back("scaled@" + std::to_string(engine().time().frame_count));
    }
    engine::Routine real(float s) {
        co_await engine::wait_real_seconds{s};
        g_events.push_back("real@" + std::to_string(engine().time().frame_count));
    }
    engine::Routine frames() {
        for (int i = 0; i < 3; ++i) {
            g_events.push_back("step@" + std::to_string(engine().time().frame_count));
            co_await engine::next_frame{};
        }
    }
    // Has no end of its own: it logs on each resume, the first time inside start_routine() before
    // any step.
    engine::Routine routine_probe() {
        while (true) {
            g_events.push_back("routine");
            co_await engine::next_frame{};
        }
    }
};

class FrameProbeHook : public engine::FrameHook {
public:
    void begin_frame(engine::Engine&) override { g_events.push_back("begin"); }
    void fixed_step(engine::Engine&, float) override { g_events.push_back("fixed"); }
    void end_frame(engine::Engine&) override { g_events.push_back("end"); }
};

class Time : public ::testing::Test {
protected:
    void SetUp() override {
        // The names given here are the strings that invoke() and cancel_invoke() look up, so they
        // must be registered before a test schedules one.
        engine::Registry::global()
            .behaviour<Timed>("Timed")
            .method("a", &Timed::a)
            .method("b", &Timed::b)
            .method("again", &Timed::again);
        g_events.clear();
        w.start();
        obj = w.e->create_object("T");
        t = &w.e->get(obj)->add_component<Timed>();
        // Frame 1 runs start() and update() of the new component; the clear below drops both
        // entries, leaving only what a test causes.
        w.step();
        g_events.clear();
    }
    // Hands over the list and leaves an empty one, so a second check sees only events since the
    // first.
    std::vector<std::string> take() { return std::exchange(g_events, {}); }
    /// Events without the per-frame "update" noise.
    std::vector<std::string> calls() {
        std::vector<std::string> out;
        for (auto& e : take())
            if (e != "update") out.push_back(e);
        return out;
    }
    test::World w{test::World::SceneList{{"Main", R"({"objects": []})"}}};
    engine::ObjectHandle obj;
    Timed* t = nullptr;
};

using V = std::vector<std::string>;

// Frame 1 has run in SetUp (time 1/60). Delays keep clear of frame
// boundaries: 0.51 s from then is due in the 32nd scaled frame.
TEST_F(Time, DelayedCallWaitsScaledSecondsAndStandsStillWhilePaused) {
    t->invoke("a", 0.51f);
    w.step(10);
    w.e->set_time_scale(0.0f);
    w.step(600);
    EXPECT_EQ(calls(), V{}) << "paused: ten seconds of real frames do not count";
    w.e->set_time_scale(1.0f);
    w.step(20);
    EXPECT_EQ(calls(), V{});
    // The frame count goes on while paused: 10 scaled frames reach 11, the 600 paused ones 611,
    // the next 20 reach 631, which is only the 31st scaled frame. The call is due one frame later,
    // at 632.
    w.step(2);
    EXPECT_EQ(calls(), V{"a@632"});
}

TEST_F(Time, DelayedCallsRunInDueOrderThenSchedulingOrder) {
    // From 1/60 s, a delay of 0.105 s ends at 7.3 frames and so runs in frame 8; 0.205 s ends at
    // 13.3 and runs in frame 14. The two calls due together keep the order of their invokes, not
    // of their names.
    t->invoke("b", 0.205f);
    t->invoke("a", 0.105f);
    t->invoke("b", 0.105f);
    w.step(20);
    EXPECT_EQ(calls(), (V{"a@8", "b@8", "b@14"}));
}

TEST_F(Time, DelayedCallRunsOnADeactivatedObjectButNotADestroyedOne) {
    t->invoke("a", 0.105f);
    w.e->get(obj)->set_active(false);
    w.step(10);
    EXPECT_EQ(calls(), V{"a@8"});
    w.e->get(obj)->set_active(true);
    t->invoke("a", 0.105f);
    // Frame 11 is over, so the second call would be due in frame 18, well within the ten frames
    // stepped; the empty list therefore means dropped, not late.
    w.e->destroy(obj);
    w.step(10);
    EXPECT_EQ(calls(), V{});
}

TEST_F(Time, CallScheduledWhileServicingWaitsForTheNextFrame) {
    // A zero delay is due at once, so a call that reschedules itself would run three times in
    // frame 2 if new entries joined the pass in progress.
    t->invoke("again", 0.0f);
    w.step(3);
    EXPECT_EQ(calls(), (V{"again@2", "again@3", "again@4"}));
}

TEST_F(Time, CancelInvokeDropsOnlyThatMethod) {
    t->invoke("a", 0.105f);
    t->invoke("b", 0.105f);
    t->cancel_invoke("a");
    w.step(10);
    EXPECT_EQ(calls(), V{"b@8"});
}

TEST_F(Time, ScaledWaitsStandStillWhilePausedAndRealWaitsGoOn) {
    t->start_routine(t->scaled(0.51f));
    t->start_routine(t->real(0.51f));
    // Both waits began in frame 1. The real one ends in frame 32 although paused; the scaled one
    // still needs 31 unpaused frames after frame 41, which gives 72.
    w.e->set_time_scale(0.0f);
    w.step(40);
    EXPECT_EQ(calls(), V{"real@32"});
    w.e->set_time_scale(1.0f);
    w.step(40);
    EXPECT_EQ(calls(), V{"scaled@72"});
}

TEST_F(Time, RoutineStepsOncePerFrameStartingAtOnce) {
    t->start_routine(t->frames());
    EXPECT_EQ(calls(), V{"step@1"}) << "runs until its first wait when started";
    // Three frames but two entries: the resume in frame 4 only leaves the loop.
    w.step(3);
    EXPECT_EQ(calls(), (V{"step@2", "step@3"}));
}

TEST_F(Time, DeactivationStopsRoutinesAndDisablingDoesNot) {
    t->start_routine(t->frames());
    t->set_enabled(false);
    w.step();
    EXPECT_EQ(calls(), (V{"step@1", "step@2"}));
    // The routine still had its third entry to log, so silence after reactivation shows that it
    // was dropped and not merely held.
    w.e->get(obj)->set_active(false);
    w.e->get(obj)->set_active(true);
    w.step(3);
    EXPECT_EQ(calls(), V{}) << "a deactivated object's routines are gone for good";
}

TEST_F(Time, RoutinesDieWithTheirObject) {
    t->start_routine(t->frames());
    w.e->destroy(obj);
    w.step(3);
    EXPECT_EQ(calls(), (V{"step@1", "step@2"})) << "the object lives until the end of the frame";
}

// The frame order of engine.h: begin hook, start, fixed steps, update,
// delayed calls, routines, frame end (destroy), end hook.
TEST_F(Time, FrameOrder) {
    FrameProbeHook hook;
    w.e->add_hook(&hook);
    auto o2 = w.e->create_object("Late");
    auto& late = w.e->get(o2)->add_component<Timed>();
    late.invoke("a", 0.0f);
    t->start_routine(t->routine_probe());
    // Discards the "routine" entry that start_routine() logged at once, before the frame under
    // test.
    take();
    w.step();
    EXPECT_EQ(take(), (V{"begin", "start", "fixed", "update", "update", "a@2", "routine", "end"}));
    // The engine was given the address of a local, so the hook must be taken out before it goes
    // out of scope.
    w.e->remove_hook(&hook);
}

TEST(Random, RangesAndRepeatability) {
    // Equal seeds give equal sequences only while both generators make the same calls in the same
    // order, so each draw from r1 is matched by one from r2.
    engine::Random r1(42), r2(42);
    bool saw_lo = false, saw_top = false;
    for (int i = 0; i < 2000; ++i) {
        const int v = r1.range(0, 3);
        ASSERT_EQ(v, r2.range(0, 3));
        ASSERT_TRUE(v >= 0 && v < 3) << "integer ranges exclude the upper bound";
        const float f = r1.range(1.0f, 2.0f);
        ASSERT_EQ(f, r2.range(1.0f, 2.0f));
        ASSERT_TRUE(f >= 1.0f && f <= 2.0f);
        saw_lo |= v == 0;
        saw_top |= v == 2;
    }
    EXPECT_TRUE(saw_lo && saw_top);
    // An empty integer range gives its lower bound, although the upper bound is otherwise
    // excluded.
    EXPECT_EQ(r1.range(5, 5), 5);
}

}  // namespace
