/*
 * Starts an engine on a small scene before each test and hands the test that engine's ad sandbox.
 * Tests call the ad API, step frames so that queued work and events arrive, then read the journal,
 * the overlay or collected callbacks. Listener is independent of the fixture and flattens
 * callbacks into strings whose order can be compared.
 */
#pragma once
// An engine with one empty scene and its ad sandbox, stepped in fixed frames.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sdk/corvid.h"
#include "sdk/mobileads.h"
#include "sdk/sandbox.h"
#include "support/world.h"

namespace sdktest {

class SandboxTest : public ::testing::Test {
protected:
    void SetUp() override {
        world.start();
        sandbox = &world.e->service<sdk::Sandbox>();
    }
    engine::Engine& e() { return *world.e; }
    void step(int frames = 1) { world.step(frames); }
    /// Journal entries with this event, oldest first.
    std::vector<sdk::JournalEntry> entries(const std::string& event) const {
        // Entries are copied, so an outcome that changes later shows only in a fresh call.
        std::vector<sdk::JournalEntry> out;
        for (auto& j : sandbox->journal())
            if (j.event == event) out.push_back(j);
        return out;
    }
    sdk::JournalEntry last(const std::string& event) const {
        auto v = entries(event);
        EXPECT_FALSE(v.empty()) << "no journal entry \"" << event << "\"";
        // EXPECT does not stop the test, so an empty list must not reach back().
        return v.empty() ? sdk::JournalEntry{} : v.back();
    }
    void rule(const std::string& unit, sdk::RuleChange c) {
        std::string error;
        // ASSERT leaves only this helper; the calling test runs on.
        ASSERT_TRUE(sandbox->change_rule(unit, c, error)) << error;
    }

    test::World world{test::World::SceneList{{"Main", R"({"objects": [ {"name": "A"}, {"name": "B"} ]})"}}};
    sdk::Sandbox* sandbox = nullptr;
};

/// Records every notification of the second network as "event:placement[:result]".
struct Listener : sdk::corvid::ICorvidAdsListener {
    std::vector<std::string> seen;
    void OnCorvidAdsReady(const std::string& p) override { seen.push_back("ready:" + p); }
    void OnCorvidAdsDidError(const std::string& m) override { seen.push_back("error:" + m); }
    void OnCorvidAdsDidStart(const std::string& p) override { seen.push_back("start:" + p); }
    void OnCorvidAdsDidFinish(const std::string& p, sdk::corvid::ShowResult r) override {
        const char* names[] = {"Failed", "Skipped", "Finished"};
        // The enum value is the index, so ShowResult must stay within 0 to 2 in this order.
        seen.push_back("finish:" + p + ":" + names[static_cast<int>(r)]);
    }
};

}  // namespace sdktest
