// An exception from game code stops at the engine's call site: it is logged
// once with the object, component and method, the frame goes on, and the
// profile is committed as in any frame.
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

#include "engine/physics.h"
#include "engine/routine.h"
#include "engine/ui.h"
#include "support/log_guard.h"
#include "support/world.h"

namespace {

// Shared by the tests below and outliving each of them, so a case arms it after its setup and
// clears it when done. While it is empty it matches no callback name.
std::string g_throw_in;  // the callback that throws in this case

// Compares the text, not the pointer. With "update" armed, the update callback throws "broken
// update" and the other callbacks return quietly.
void maybe_throw(const char* where) {
    if (g_throw_in == where) throw std::runtime_error(std::string("broken ") + where);
}

class Thrower : public engine::Behaviour {
public:
    void awake() override { maybe_throw("awake"); }
    void on_enable() override { maybe_throw("on_enable"); }
    void start() override { maybe_throw("start"); }
    void update() override { maybe_throw("update"); }
    void on_disable() override { maybe_throw("on_disable"); }
    void on_destroy() override { maybe_throw("on_destroy"); }
    void on_trigger_enter(engine::Collider&) override { maybe_throw("on_trigger_enter"); }
    // Throws whether or not g_throw_in names it, so calling it is enough to fail.
    void boom() { throw std::runtime_error("broken boom"); }
    // The throw sits behind the wait, so it comes out when the routine is resumed and not out of
    // the call that starts it. The log is expected to call it "routine", not crash_later.
    engine::Routine crash_later() {
        co_await engine::next_frame{};
        maybe_throw("routine");
    }
};

/// Goes on beside the thrower: counts its updates into the profile.
class Bystander : public engine::Behaviour {
public:
    int updates = 0;
    void update() override {
        ++updates;
        // Gives the profile something to commit in each frame. Without a write, a clean profile at
        // the end would not show that the commit ran.
        engine().prefs().set_int("updates", updates);
    }
};

// The method text does three jobs: it arms g_throw_in, it is the quoted name looked for in the log
// line, and it begins the case's test name.
struct Site {
    const char* method;
    // What makes the thrower's object call the method (after one frame has run).
    std::function<void(engine::Engine&, engine::ObjectHandle thrower)> trigger;
};

class ErrorBarrier : public ::testing::TestWithParam<Site> {
protected:
    void SetUp() override {
        auto& r = engine::Registry::global();
        r.behaviour<Thrower>("Thrower").method("boom", &Thrower::boom);
        r.behaviour<Bystander>("Bystander");
        g_throw_in.clear();
        // The types are registered and g_throw_in is empty before the engine starts. The pointer
        // borrows from w, which the fixture keeps for the whole test.
        e = &w.start(-1);
    }
    void TearDown() override { g_throw_in.clear(); }
    test::World w;
    engine::Engine* e = nullptr;
};

TEST_P(ErrorBarrier, LogsOnceAndTheFrameGoesOn) {
    const Site site = GetParam();
    // The thrower updates before the bystander, so an update that throws must
    // not end the walk.
    auto thrower = e->create_object("Holder");
    e->get(thrower)->add_component<Thrower>();
    auto other = e->create_object("Other");
    auto& bystander = e->get(other)->add_component<Bystander>();
    // A quiet first frame: the callbacks run with nothing armed, and the bystander's count reaches
    // 1.
    w.step();

    test::LogWatch log;
    {
        test::ExpectErrors expected("", "broken");
        g_throw_in = site.method;
        // For "update" the trigger does nothing, as the frames that follow call the method anyway.
        // The other triggers act here or set up a call that those frames make.
        site.trigger(*e, thrower);
        w.step(3);
        g_throw_in.clear();
    }

    std::vector<std::string> lines;
    for (const auto& l : log.lines(engine::log::Level::error)) lines.push_back(l.text);
    // An update that throws does so in each of the three armed frames, yet one line is wanted, so
    // repeats must be folded together.
    ASSERT_EQ(lines.size(), 1u) << "one line for " << site.method;
    EXPECT_NE(lines[0].find("\"Holder\""), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find("\"Thrower\""), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find(std::string("\"") + site.method + "\""), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find("broken"), std::string::npos) << lines[0];
    // One quiet frame and three armed ones: 1 + 3 = 4. A throw that ended the walk over the
    // updates would leave this short.
    EXPECT_EQ(bystander.updates, 4);
    EXPECT_EQ(e->prefs().get_int("updates"), 4);
    EXPECT_FALSE(e->prefs().dirty()) << "the frame's profile commit still ran";
}

// Objects made during a test join the engine with callbacks at once: for
// awake and on_enable the trigger makes a second thrower.
void second_thrower(engine::Engine& e, engine::ObjectHandle) {
    // Named like the first object, so the check for "Holder" in the log line holds whichever of
    // the two threw.
    auto h = e.create_object("Holder");
    e.get(h)->add_component<Thrower>();
}

// "boom" stands here three times, once each for a direct invoke, a message and a button's click.
// gtest needs distinct names, so the index is added: boom_6, boom_7, boom_8.
INSTANTIATE_TEST_SUITE_P(
    CallSites, ErrorBarrier,
    ::testing::Values(
        Site{"awake", second_thrower},
        Site{"on_enable", second_thrower},
        Site{"start", second_thrower},
        Site{"update", [](engine::Engine&, engine::ObjectHandle) {}},
        Site{"on_disable", [](engine::Engine& e, engine::ObjectHandle h) { e.set_active(h, false); }},
        Site{"on_destroy", [](engine::Engine& e, engine::ObjectHandle h) { e.destroy(h); }},
        Site{"boom", [](engine::Engine& e, engine::ObjectHandle h) { e.get(h)->get_component<Thrower>()->invoke("boom", 0.0f); }},
        Site{"boom", [](engine::Engine& e, engine::ObjectHandle h) { e.send_message(h, "boom"); }},
        Site{"boom",
             [](engine::Engine& e, engine::ObjectHandle h) {
                 auto& b = e.get(e.create_object("Button"))->add_component<engine::Button>();
                 // The click finds its target by object handle, component name and method name,
                 // which is why SetUp registers boom under its name.
                 b.on_click.push_back({h, "Thrower", "boom", {}});
                 b.click();
             }},
        Site{"routine",
             [](engine::Engine& e, engine::ObjectHandle h) {
                 auto* t = e.get(h)->get_component<Thrower>();
                 t->start_routine(t->crash_later());
             }},
        Site{"on_trigger_enter",
             [](engine::Engine& e, engine::ObjectHandle h) {
                 // A trigger box over the holder, which gets a kinematic body.
                 auto& rb = e.get(h)->add_component<engine::RigidBody>();
                 // Kinematic, so gravity does not pull the holder away from the zone. Neither
                 // object is given a position, so both boxes stay where they were created.
                 rb.is_kinematic = true;
                 e.get(h)->add_component<engine::BoxCollider>();
                 auto zone = e.create_object("Zone");
                 e.get(zone)->add_component<engine::BoxCollider>().is_trigger = true;
             }}),
    [](const auto& info) { return std::string(info.param.method) + "_" + std::to_string(info.index); });

TEST(ErrorBarrierRepeats, AnUpdateThatThrowsEveryFrameIsLoggedOnceAndKeepsRunning) {
    test::World w;
    engine::Registry::global().behaviour<Thrower>("Thrower");
    auto& e = w.start(-1);
    auto h = e.create_object("Holder");
    e.get(h)->add_component<Thrower>();
    // The 1 is the number of matching lines expected: ten frames throw ten times, and the log gets
    // a single line.
    test::ExpectErrors expected("engine", "broken update", 1);
    g_throw_in = "update";
    w.step(10);
    g_throw_in.clear();
    EXPECT_EQ(expected.seen(), 1u);
}

TEST(ErrorBarrierCalls, ACallByNameThatThrowsIsAFailedCallNamingWhatThrew) {
    test::World w;
    engine::Registry::global().behaviour<Thrower>("Thrower").method("boom", &Thrower::boom);
    auto& e = w.start(-1);
    auto h = e.create_object("Holder");
    auto& t = e.get(h)->add_component<Thrower>();
    engine::Value result;
    std::string error;
    // The exception becomes a false return with its text in error, so the caller learns of it
    // without a catch of its own.
    EXPECT_FALSE(e.call(t, "boom", {}, result, error));
    EXPECT_EQ(error, "\"Holder\" component \"Thrower\" method \"boom\" threw: broken boom");
}

}  // namespace

// ---------------------------------------------------------------- hooks and callbacks outside components

namespace {

// Throws what no handler names (no std::exception) from the frame hook method `g_throw_in` names.
class ThrowingHook : public engine::FrameHook {
public:
    // An int does not derive from std::exception, so a handler for that type would miss it; only a
    // catch of everything stops it. There is no message to pass on either.
    void begin_frame(engine::Engine&) override { if (g_throw_in == "begin_frame") throw 7; }
    void fixed_step(engine::Engine&, float) override { if (g_throw_in == "fixed_step") throw 7; }
    void end_frame(engine::Engine&) override { if (g_throw_in == "end_frame") throw 7; }
};

// Made on the load's worker: its construction throws while g_throw_in says so.
class Exploder : public engine::Behaviour {
public:
    Exploder() {
        if (g_throw_in == "load") throw 7;
    }
};

struct HookSite {
    // Only labels the case. Unlike Site's method it is not put into g_throw_in; arm does that
    // where it is needed.
    const char* name;
    // Arms the throw (after one frame has run); the hook, if any, is the test's.
    std::function<void(test::World&, engine::ObjectHandle holder, ThrowingHook&)> arm;
    std::vector<const char*> named;  // what the one error line names
};

class HookBarrier : public ::testing::TestWithParam<HookSite> {};

TEST_P(HookBarrier, LogsOnceWhateverIsThrownAndTheFrameGoesOn) {
    const HookSite site = GetParam();
    auto& r = engine::Registry::global();
    r.behaviour<Thrower>("Thrower");
    r.behaviour<Bystander>("Bystander");
    // Scene "Boom" names this type in its JSON, so it has to be registered before that scene is
    // loaded.
    r.behaviour<Exploder>("Exploder");
    g_throw_in.clear();
    test::World w{test::World::SceneList{{"Here", R"({"objects": []})"},
                                         {"Boom", R"({"objects": [ {"name": "Mine", "components": [ {"type": "Exploder"} ]} ]})"}}};
    auto& e = w.start();
    // Declared after the world, so it is destroyed before it. The engine was given its address, so
    // it must be removed from the engine before the test ends.
    ThrowingHook hook;
    e.add_hook(&hook);
    auto holder = e.create_object("Holder");
    e.get(holder)->add_component<Thrower>();
    // The reference stays good through the "load_result" case too, because the failed load leaves
    // the scene "Here" and its objects in place.
    auto& bystander = e.get(e.create_object("Other"))->add_component<Bystander>();
    w.step();

    test::LogWatch log;
    {
        test::ExpectErrors expected("", "unknown type");
        site.arm(w, holder, hook);
        w.step(3);
        g_throw_in.clear();
    }
    e.remove_hook(&hook);
    const auto lines = log.errors();
    // The second line is read only if there is one; with an empty log, lines[1] would be out of
    // range.
    ASSERT_EQ(lines.size(), 1u) << "one line for " << site.name << (lines.size() > 1 ? ": " + lines[1] : "");
    for (const char* piece : site.named) EXPECT_NE(lines[0].find(piece), std::string::npos) << lines[0] << "\nmissing: " << piece;
    EXPECT_NE(lines[0].find("an exception of unknown type"), std::string::npos) << lines[0];
    EXPECT_EQ(bystander.updates, 4) << "every frame went on to its updates";
    EXPECT_FALSE(e.prefs().dirty()) << "and to its profile commit";
}

INSTANTIATE_TEST_SUITE_P(
    Hooks, HookBarrier,
    ::testing::Values(
        HookSite{"begin_frame", [](test::World&, engine::ObjectHandle, ThrowingHook&) { g_throw_in = "begin_frame"; },
                 {"frame hook \"(anonymous namespace)::ThrowingHook\" method \"begin_frame\" threw"}},
        HookSite{"fixed_step", [](test::World&, engine::ObjectHandle, ThrowingHook&) { g_throw_in = "fixed_step"; },
                 {"frame hook \"(anonymous namespace)::ThrowingHook\" method \"fixed_step\" threw"}},
        HookSite{"end_frame", [](test::World&, engine::ObjectHandle, ThrowingHook&) { g_throw_in = "end_frame"; },
                 {"frame hook \"(anonymous namespace)::ThrowingHook\" method \"end_frame\" threw"}},
        HookSite{"step_callback",
                 [](test::World& w, engine::ObjectHandle holder, ThrowingHook&) {
                     auto& t = *w.e->get(holder)->get_component<Thrower>();
                     // Throws without g_throw_in. The callback is added on behalf of the Thrower
                     // component, and the log line names that component and its object.
                     w.e->service<engine::Physics>().add_step_callback(t, [](float) { throw 7; });
                 },
                 {"\"Holder\" component \"Thrower\" method \"step callback\" threw"}},
        HookSite{"load_result",
                 [](test::World& w, engine::ObjectHandle, ThrowingHook&) {
                     // Armed before the load is asked for, since the constructor reads it while
                     // the scene is being built. It stays armed through the three frames in which
                     // the failure must be reported.
                     g_throw_in = "load";
                     w.e->load_scene_async("Boom", true);
                 },
                 {"scene \"Boom\": the load stopped: an exception of unknown type; scene not loaded"}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
