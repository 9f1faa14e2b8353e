// Events reach the game on the game thread only, at the start of a frame, in
// the order they were produced; load latency counts the engine's real clock.
#include <atomic>
#include <functional>
#include <stdexcept>
#include <thread>

#include "fixture.h"
#include "support/log_guard.h"

namespace {

using namespace sdktest;
using sdk::mobileads::AdRequest;
using sdk::mobileads::InterstitialAd;

TEST_F(SandboxTest, TenThousandWorkerEventsAllArriveInOrderOnTheGameThread) {
    constexpr int kThreads = 4, kEach = 2500;
    const std::thread::id game = std::this_thread::get_id();
    std::vector<std::vector<int>> got(kThreads);
    std::atomic<int> off_thread{0};
    std::atomic<int> ran_early{0};
    std::atomic<bool> delivering{false};
    std::vector<std::thread> workers;
    for (int t = 0; t < kThreads; ++t)
        workers.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i)
                sandbox->post([&, t, i] {
                    if (std::this_thread::get_id() != game) ++off_thread;
                    if (!delivering) ++ran_early;
                    got[t].push_back(i);
                });
        });
    // Frames run while the workers post: each frame delivers what was queued before it.
    int frames = 0;
    auto frame = [&] {
        delivering = true;
        step();
        delivering = false;
        ++frames;
    };
    while (sandbox->queued() == 0) std::this_thread::yield();
    frame();
    for (auto& w : workers) w.join();
    frame();

    EXPECT_EQ(off_thread, 0);
    EXPECT_EQ(ran_early, 0) << "an event ran outside the frame's delivery point";
    EXPECT_EQ(sandbox->queued(), 0u);
    for (int t = 0; t < kThreads; ++t) {
        ASSERT_EQ(got[t].size(), static_cast<std::size_t>(kEach)) << "thread " << t;
        for (int i = 0; i < kEach; ++i) ASSERT_EQ(got[t][i], i) << "thread " << t << " out of order at " << i;
    }
}

TEST_F(SandboxTest, AnEventQueuedByAnEventWaitsForTheNextFrame) {
    std::vector<std::string> seen;
    sandbox->post([&] {
        seen.push_back("first");
        sandbox->post([&] { seen.push_back("second"); });
    });
    step();
    EXPECT_EQ(seen, (std::vector<std::string>{"first"}));
    step();
    EXPECT_EQ(seen, (std::vector<std::string>{"first", "second"}));
}

// Loads of different latencies complete on the worker and arrive by due time, ties in request order.
TEST_F(SandboxTest, LoadsArriveInTheOrderTheyComeDue) {
    rule("slow", {.latency_ms = 500});
    rule("quick", {.latency_ms = 100});
    rule("same", {.latency_ms = 100});
    std::vector<std::string> order;
    std::vector<std::unique_ptr<InterstitialAd>> ads;
    for (const char* unit : {"slow", "quick", "same"}) {
        ads.push_back(std::make_unique<InterstitialAd>(unit));
        ads.back()->OnAdLoaded += [&order, unit, game = std::this_thread::get_id()] {
            EXPECT_EQ(std::this_thread::get_id(), game);
            order.push_back(unit);
        };
        ads.back()->LoadAd(AdRequest::Builder().Build());
    }
    step(40);
    EXPECT_EQ(order, (std::vector<std::string>{"quick", "same", "slow"}));
}

struct LatencyCase {
    int latency_ms;
    int frames_before;  // frames after which the ad must still be missing
};
class Latency : public SandboxTest, public ::testing::WithParamInterface<LatencyCase> {};

// A load requested between frames with latency L arrives at the start of the first frame
// whose real clock has passed request time + L: fixed 1/60 s frames make it repeatable.
TEST_P(Latency, CountsTheEngineRealClock) {
    const LatencyCase c = GetParam();
    rule("unit", {.latency_ms = c.latency_ms});
    InterstitialAd ad("unit");
    int loaded = 0;
    ad.OnAdLoaded += [&] { ++loaded; };
    step(3);
    ad.LoadAd(AdRequest::Builder().Build());
    EXPECT_FALSE(ad.IsLoaded()) << "the outcome never arrives inside the call";
    step(c.frames_before);
    EXPECT_EQ(loaded, 0) << "too early after " << c.frames_before << " frames";
    step();
    EXPECT_EQ(loaded, 1);
    EXPECT_TRUE(ad.IsLoaded());
    EXPECT_EQ(last("load").latency_ms, c.latency_ms);
}
INSTANTIATE_TEST_SUITE_P(Clock, Latency, ::testing::Values(
    LatencyCase{0, 0},      // the next frame
    LatencyCase{250, 15},   // 15 frames of 1/60 s
    LatencyCase{1000, 60}));

// Paused under a full-screen ad, scaled time stands still but loads still complete.
TEST_F(SandboxTest, LatencyRunsWhileTheGameIsPaused) {
    e().set_time_scale(0.0f);
    InterstitialAd ad("unit");
    ad.LoadAd(AdRequest::Builder().Build());
    step(20);
    EXPECT_TRUE(ad.IsLoaded());
}

TEST_F(SandboxTest, WallClockModeStillDeliversOnTheGameThreadOnly) {
    sandbox->set_clock(sdk::Clock::wall);
    rule("unit", {.latency_ms = 5});
    InterstitialAd ad("unit");
    bool loaded = false;
    ad.OnAdLoaded += [&, game = std::this_thread::get_id()] {
        EXPECT_EQ(std::this_thread::get_id(), game);
        loaded = true;
    };
    ad.LoadAd(AdRequest::Builder().Build());
    // Wait (bounded) for the worker; the event still waits for a frame.
    for (int i = 0; i < 2000 && !loaded; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        EXPECT_FALSE(loaded);
        step();
    }
    EXPECT_TRUE(loaded);
}

TEST_F(SandboxTest, CallsOffTheGameThreadAreRefused) {
    test::ExpectErrors expected("sdk", "off the game thread");
    test::LogWatch log;
    InterstitialAd ad("unit");
    std::thread([&] { ad.LoadAd(AdRequest::Builder().Build()); }).join();
    step(30);
    EXPECT_FALSE(ad.IsLoaded());
    EXPECT_TRUE(log.contains("off the game thread"));
}

// Ad layers keep their SDK objects for the whole process: one made under an
// engine that is gone binds to the next engine's sandbox.
TEST(SandboxLifetime, ObjectsOutliveTheirEngine) {
    auto ad = std::make_unique<InterstitialAd>("unit");
    {
        test::World w{test::World::SceneList{{"Main", R"({"objects": []})"}}};
        w.start();
        ad->LoadAd(AdRequest::Builder().Build());
        auto listener = std::make_unique<Listener>();
        sdk::corvid::Advertisement::AddListener(listener.get());
        listener.reset();  // a destroyed listener leaves the SDK: the ready event below must not reach it
        sdk::corvid::Advertisement::Initialize("game");
        sdk::corvid::Advertisement::Load("video");
        w.step(30);
        EXPECT_TRUE(ad->IsLoaded());
    }
    EXPECT_FALSE(ad->IsLoaded()) << "the engine and its sandbox are gone";
    test::World w2{test::World::SceneList{{"Main", R"({"objects": []})"}}};
    w2.start();
    EXPECT_FALSE(sdk::corvid::Advertisement::isInitialized()) << "a new engine starts a fresh SDK";
    int loaded = 0;
    ad->OnAdLoaded += [&] { ++loaded; };
    ad->LoadAd(AdRequest::Builder().Build());
    w2.step(30);
    EXPECT_EQ(loaded, 1);
    ad.reset();
    w2.step();
}

}  // namespace

namespace {

using namespace sdktest;

// Whatever an ad event's handler throws stops at the delivery: the line says
// so and the events after it are still delivered, in the same frame.
class ThrowingHandler : public SandboxTest, public ::testing::WithParamInterface<std::function<void()>> {};

TEST_P(ThrowingHandler, IsLoggedAndTheNextEventsStillArrive) {
    std::vector<int> seen;
    sandbox->post([&] { seen.push_back(1); });
    sandbox->post(GetParam());
    sandbox->post([&] { seen.push_back(3); });
    test::ExpectErrors expected("sdk", "an ad event handler threw");
    step();
    EXPECT_EQ(seen, (std::vector<int>{1, 3}));
}

INSTANTIATE_TEST_SUITE_P(Throws, ThrowingHandler,
                         ::testing::Values([] { throw std::runtime_error("a handler gave up"); }, [] { throw 7; }));

}  // namespace
