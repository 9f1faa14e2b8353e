// Lifecycle order: awake, on_enable, start, update, on_disable, on_destroy,
// across loads, activation, enabling and destruction.
#include <gtest/gtest.h>

#include "engine/routine.h"
#include "support/world.h"

namespace {

// Each test drives a small scene and compares the callbacks its Probes appended to this one shared
// list, in order. SetUp registers Probe, empties the list and starts the Main scene, so a test's
// first take() also returns the callbacks of the load. As take() empties the list, a comparison
// covers just what happened since the take() before it; tests that care about later frames step
// and discard first.
std::vector<std::string> g_calls;

/// Appends "object:callback" for every callback it gets.
class Probe : public engine::Behaviour {
public:
    // One-shot: update() clears it before creating the object, so setting it once gives one spawn.
    // The spawned Probe has it false and spawns nothing itself.
    bool spawn_in_update = false;
    void awake() override { note("awake"); }
    void on_enable() override { note("on_enable"); }
    void start() override { note("start"); }
    void update() override {
        note("update");
        if (spawn_in_update) {
            spawn_in_update = false;
            auto h = engine().create_object("Spawned");
            engine().get(h)->add_component<Probe>();
        }
    }
    void on_disable() override { note("on_disable"); }
    void on_destroy() override { note("on_destroy"); }
    void ping() { note("ping"); }
    void note(const char* what) { g_calls.push_back(object().name() + ":" + what); }
};

// Four starting states: an active root, an active child, an inactive child, and an active object
// whose component is disabled.
const char* kScene = R"({ "objects": [
  { "name": "A", "components": [ { "type": "Probe" } ],
    "children": [
      { "name": "B", "components": [ { "type": "Probe" } ] },
      { "name": "C", "active": false, "components": [ { "type": "Probe" } ] } ] },
  { "name": "D", "components": [ { "type": "Probe", "enabled": false } ] } ] })";

class Lifecycle : public ::testing::Test {
protected:
    void SetUp() override {
        // Registered before start(), because the scene text names the type by string; "ping" is
        // registered for send_message.
        engine::Registry::global().behaviour<Probe>("Probe").method("ping", &Probe::ping);
        g_calls.clear();
        w.start();
    }
    std::vector<std::string> take() { return std::exchange(g_calls, {}); }
    test::World w{test::World::SceneList{{"Main", kScene}, {"Other", R"({"objects": []})"}}};
};

using V = std::vector<std::string>;

TEST_F(Lifecycle, LoadAwakesParentsFirstAndStartsBeforeTheFirstUpdate) {
    // Inactive C does not wake; disabled D wakes but is not enabled.
    EXPECT_EQ(take(), (V{"A:awake", "A:on_enable", "B:awake", "B:on_enable", "D:awake"}));
    w.step();
    // Both starts precede either update; start and update are not paired per object.
    EXPECT_EQ(take(), (V{"A:start", "B:start", "A:update", "B:update"}));
    w.step();
    EXPECT_EQ(take(), (V{"A:update", "B:update"}));
}

TEST_F(Lifecycle, DeactivationGoesDownTheSubtreeAndReactivationDoesNotWakeAgain) {
    w.step();
    take();
    w.obj("A").set_active(false);
    EXPECT_EQ(take(), (V{"A:on_disable", "B:on_disable"}));
    w.step();
    EXPECT_EQ(take(), V{});
    w.obj("A").set_active(true);
    EXPECT_EQ(take(), (V{"A:on_enable", "B:on_enable"}));
    w.step();
    EXPECT_EQ(take(), (V{"A:update", "B:update"})) << "start runs once only";
}

TEST_F(Lifecycle, FirstActivationWakesAndStartsNextFrame) {
    w.step();
    take();
    w.obj("A/C").set_active(true);
    EXPECT_EQ(take(), (V{"C:awake", "C:on_enable"}));
    w.step();
    // C starts ahead of A's update, yet its own update keeps its place in the hierarchy, after B.
    EXPECT_EQ(take(), (V{"C:start", "A:update", "B:update", "C:update"}));
}

TEST_F(Lifecycle, EnablingADisabledBehaviourEnablesThenStartsNextFrame) {
    w.step();
    take();
    w.comp<Probe>("D").set_enabled(true);
    // No awake here: D already woke at load, although its component was disabled.
    EXPECT_EQ(take(), V{"D:on_enable"});
    w.step();
    EXPECT_EQ(take(), (V{"D:start", "A:update", "B:update", "D:update"}));
    w.comp<Probe>("D").set_enabled(false);
    EXPECT_EQ(take(), V{"D:on_disable"});
}

TEST_F(Lifecycle, ActivatedAndDeactivatedInOneFrameNeverStarts) {
    w.step();
    w.obj("A/C").set_active(true);
    w.obj("A/C").set_active(false);
    // Drops the callbacks of the two switches, so what follows shows just the next frame, where
    // the start that was due must not appear.
    take();
    w.step();
    EXPECT_EQ(take(), (V{"A:update", "B:update"}));
}

TEST_F(Lifecycle, DestroyTakesEffectAtFrameEndAndHandlesReadUnset) {
    w.step();
    take();
    auto a = w.e->find("A");
    auto b = w.comp<Probe>("A/B").handle();
    w.e->destroy(a);
    EXPECT_TRUE(w.e->alive(a)) << "still there until the frame ends";
    // A and B still get this frame's update, since the destruction waits for its end.
    w.step();
    // Callbacks last child first; the inactive C never woke, so it gets none.
    EXPECT_EQ(take(), (V{"A:update", "B:update", "B:on_disable", "B:on_destroy", "A:on_disable", "A:on_destroy"}));
    EXPECT_FALSE(w.e->alive(a));
    EXPECT_FALSE(w.e->alive(b));
    EXPECT_FALSE(w.e->find("A").is_set());
    // A new object in the freed slot does not revive the old handle.
    w.e->create_object("New");
    EXPECT_FALSE(w.e->alive(a));
}

TEST_F(Lifecycle, DelayedDestroyCountsScaledSeconds) {
    auto d = w.e->find("D");
    w.e->destroy(d, 0.5f);
    w.e->set_time_scale(0.0f);
    w.step(120);
    EXPECT_TRUE(w.e->alive(d)) << "paused time does not count";
    w.e->set_time_scale(1.0f);
    // At 60 steps a second 29 steps make about 0.48 s, and the two below bring it to about 0.52 s.
    // The exact 30th step is avoided, as rounding could tip it either way.
    w.step(29);
    EXPECT_TRUE(w.e->alive(d));
    w.step(2);
    EXPECT_FALSE(w.e->alive(d));
}

TEST_F(Lifecycle, ObjectsMadeDuringUpdateJoinNextFrame) {
    w.step();
    w.comp<Probe>("A").spawn_in_update = true;
    take();
    w.step();
    // Spawned wakes inside A's update, between A and B, because adding the component wakes it at
    // once. Its start and first update wait a frame.
    EXPECT_EQ(take(), (V{"A:update", "Spawned:awake", "Spawned:on_enable", "B:update"}));
    w.step();
    EXPECT_EQ(take(), (V{"Spawned:start", "A:update", "B:update", "Spawned:update"}));
}

TEST_F(Lifecycle, SceneSwitchDestroysAllButPersistentObjects) {
    w.step();
    auto keep = w.e->create_object("Keeper");
    w.e->get(keep)->add_component<Probe>();
    w.e->dont_destroy_on_load(keep);
    take();
    ASSERT_TRUE(w.e->load_scene("Other"));
    EXPECT_EQ(w.e->scene_name(), "Main") << "the switch waits for the frame end";
    w.step();
    EXPECT_EQ(w.e->scene_name(), "Other");
    EXPECT_TRUE(w.e->alive(keep));
    EXPECT_FALSE(w.e->find("A").is_set());
    auto calls = take();
    // Searches rather than comparing the whole list, as the switch frame also holds updates and
    // other objects' callbacks.
    EXPECT_NE(std::find(calls.begin(), calls.end(), "A:on_destroy"), calls.end());
    EXPECT_EQ(std::find(calls.begin(), calls.end(), "Keeper:on_destroy"), calls.end());
}

TEST_F(Lifecycle, MessagesReachEveryReceiverButNotInactiveObjects) {
    test::ExpectErrors expected("engine", "has no receiver");
    test::LogWatch log;
    EXPECT_TRUE(w.e->send_message(w.e->find("A"), "ping"));
    EXPECT_FALSE(w.e->send_message(w.e->find("A/C"), "ping")) << "inactive objects drop messages";
    // Nothing was taken since SetUp, so the load's callbacks come first. No step ran, so there are
    // no starts, and the ping dropped by C leaves no entry.
    EXPECT_EQ(take(), (V{"A:awake", "A:on_enable", "B:awake", "B:on_enable", "D:awake", "A:ping"}));
    EXPECT_TRUE(log.errors().empty());
    EXPECT_FALSE(w.e->send_message(w.e->find("A"), "nobody_has_this", {}, true));
    EXPECT_EQ(log.errors().size(), 1u);
    // The last argument says whether a missing receiver is an error; the call returns false either
    // way.
    EXPECT_FALSE(w.e->send_message(w.e->find("A"), "nobody_has_this", {}, false));
    EXPECT_EQ(log.errors().size(), 1u) << "no receiver required: no error";
}

}  // namespace
