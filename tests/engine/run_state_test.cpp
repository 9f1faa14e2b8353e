// The run's state: made on first use with its first values, kept through
// scene loads, gone with its engine after the engine's objects; each engine
// alive has its own, and the newest is the one the accessors reach.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/run_state.h"
#include "support/world.h"

namespace {

std::vector<std::string> g_seen;

struct Counter : engine::Service {
    int value = 3;
    ~Counter() override { g_seen.push_back("counter gone at " + std::to_string(value)); }
};

// Reads the run's counter as it goes, as a game's behaviour reads its statics.
class CounterReader : public engine::Behaviour {
public:
    void update() override { read("updates"); }
    void on_destroy() override { read("reads"); }
    void read(const char* when) {
        g_seen.push_back(object().name() + " " + when + " " + std::to_string(engine::run_state<Counter>().value) +
                         (engine::Engine::current() == &engine() ? " of its own run" : " of another run"));
    }
};

const char* kScene = R"({"objects": [{"name": "Reader", "components": [{"type": "CounterReader"}]}]})";

class RunState : public ::testing::Test {
protected:
    void SetUp() override {
        engine::register_engine_types(engine::Registry::global());
        engine::Registry::global().behaviour<CounterReader>("CounterReader");
        g_seen.clear();
    }
    test::World first{test::World::SceneList{{"Main", kScene}, {"Other", R"({"objects": []})"}}};
    test::World second{test::World::SceneList{{"Main", kScene}}};
};

TEST_F(RunState, StartsAtItsFirstValuesLastsThroughLoadsAndGoesAfterTheObjects) {
    first.start();
    EXPECT_EQ(engine::run_state<Counter>().value, 3);
    engine::run_state<Counter>().value = 5;
    ASSERT_TRUE(first.e->load_scene("Other"));
    first.step(2);
    ASSERT_TRUE(first.e->load_scene("Main"));
    first.step(2);
    EXPECT_EQ(engine::run_state<Counter>().value, 5) << "kept through two scene loads";
    g_seen.clear();
    first.e.reset();
    EXPECT_EQ(g_seen, (std::vector<std::string>{"Reader reads 5 of its own run", "counter gone at 5"}));

    second.start();
    EXPECT_EQ(engine::run_state<Counter>().value, 3) << "a new engine is a new run";
}

TEST_F(RunState, EachEngineAliveHasItsOwnAndTheNewestIsCurrent) {
    first.start();
    engine::run_state<Counter>().value = 10;
    second.start();
    EXPECT_EQ(engine::run_state<Counter>().value, 3);
    engine::run_state<Counter>().value = 20;
    EXPECT_EQ(first.e->service<Counter>().value, 10);

    // The older one goes first: its objects read its own state while it is torn down.
    first.e.reset();
    EXPECT_EQ(g_seen, (std::vector<std::string>{"Reader reads 10 of its own run", "counter gone at 10"}));
    EXPECT_EQ(engine::Engine::current(), second.e.get());
    EXPECT_EQ(engine::run_state<Counter>().value, 20);

    // And the other way round: with the newest gone, the one left is current again.
    g_seen.clear();
    first.start();
    engine::run_state<Counter>().value = 30;
    first.e.reset();
    EXPECT_EQ(engine::Engine::current(), second.e.get());
    EXPECT_EQ(engine::run_state<Counter>().value, 20);
}

TEST_F(RunState, AnOlderEnginesFrameAndSceneReadTheirOwnRun) {
    first.start(-1);
    engine::run_state<Counter>().value = 10;
    second.start();
    ASSERT_TRUE(first.e->open_scene(0));
    first.step();
    EXPECT_EQ(g_seen, (std::vector<std::string>{"Reader updates 10 of its own run"}));
    EXPECT_EQ(engine::Engine::current(), second.e.get()) << "between frames the newest is current again";
}

TEST(RunStateDeath, OutsideAnyRunIsAProgrammingErrorThatStops) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    ASSERT_EQ(engine::Engine::current(), nullptr);
    EXPECT_DEATH(engine::run_state<Counter>(), "outside any engine run");
}

}  // namespace
