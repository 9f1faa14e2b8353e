#pragma once
// An engine with the ad layer's types, a configuration written by the test,
// the ad sandbox (everything fills at once unless a test says otherwise) and
// helpers to read the sandbox's journal.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ads/ads.h"
#include "engine/builtin.h"
#include "sdk/sandbox.h"
#include "support/world.h"

namespace adstest {

using IT = OrbwickAdsData::InterstitialAdType;
using RT = OrbwickAdsData::RewardedAdType;
using BT = OrbwickAdsData::BannerAdType;

/// Two screens, both ordered first network then second, the second as fall-back;
/// icon and native ads on screen 0 only; log level Full; started on demand.
inline AdSequence two_screens() {
    AdSequence c;
    c.Init = NetworkType::InitializiationType::OnDemad;
    c.logType = NetworkType::LogLevel::Full;
    c._icon = "house_icon";
    c._url = "https://ironstreet.example/more";
    for (int i = 0; i < 2; ++i) {
        NetworkType::SceneSequence s;
        s.interstitial.sequence = {IT::Admob, IT::Corvid};
        s.interstitial.failOver = IT::Corvid;
        s.rewarded.sequence = {RT::Admob, RT::Corvid};
        s.rewarded.failOver = RT::Corvid;
        s.banner.sequence = {BT::Admob};
        s.banner.failOver = BT::Corvid;
        s.nativeAd._enable = i == 0;
        s.iconAd._enable = i == 0;
        s.iconAd._size = {120.0f, 90.0f};
        c.sequence.push_back(s);
    }
    c.adIds.admobIds = {"unit-interstitial", "unit-banner", "unit-rewarded", "unit-native"};
    c.adIds.corvidAdsIds = {"game-1", "place-interstitial", "place-banner", "place-rewarded"};
    return c;
}

/// A scene with the service object, an icon placement and a native placement (both inactive).
inline const char* kMainScene = R"({"objects": [
  {"name": "Ads", "components": [{"type": "OrbwickAdsMediation", "fields": {}}]},
  {"name": "Canvas", "components": [{"type": "Canvas", "fields": {}}, {"type": "RectTransform", "fields": {}}], "children": [
    {"name": "Icon", "active": false, "components": [
      {"type": "RectTransform", "fields": {"size_delta": [10, 10]}},
      {"type": "Image", "fields": {"sprite": "scene_look"}},
      {"type": "IconAd", "fields": {"SequenceIndex": 0}}]},
    {"name": "Native", "active": false, "components": [
      {"type": "NativeAd", "fields": {"SequenceID": 0,
        "RegisterObject": {"ref": "Canvas/Native/Panel"},
        "adIcon": {"ref": "Canvas/Native/Panel/Icon"}, "adChoices": {"ref": "Canvas/Native/Panel/Choices"},
        "adHeadline": {"ref": "Canvas/Native/Panel/Headline"}, "adCallToAction": {"ref": "Canvas/Native/Panel/Action"}}}],
      "children": [{"name": "Panel", "children": [
        {"name": "Icon", "components": [{"type": "RawImage", "fields": {}}]},
        {"name": "Choices", "components": [{"type": "RawImage", "fields": {}}]},
        {"name": "Headline", "components": [{"type": "Text", "fields": {}}]},
        {"name": "Action", "components": [{"type": "Text", "fields": {}}]}]}]}]}]})";

/// The game's way: the service object with its starter.
inline const char* kStarterScene = R"({"objects": [
  {"name": "Ads", "components": [{"type": "OrbwickAdsMediation", "fields": {}}, {"type": "OrbwickAds", "fields": {}}]}]})";

/// A second scene that brings its own (duplicate) service object.
inline const char* kOtherScene = R"({"objects": [
  {"name": "Ads", "components": [{"type": "OrbwickAdsMediation", "fields": {}}]},
  {"name": "Thing"}]})";

class AdsFixture : public ::testing::Test {
protected:
    AdsFixture() {
        register_ads_types(engine::Registry::global());
        world.dir.write("ads_sandbox.json", R"({"default": {"fill": true, "latency_ms": 0, "show_fails": false}})");
    }

    /// Starts the engine on a scene of the build (0 "Main", 1 "Other", 2 "Starter"; -1 none yet)
    /// with `c` as the configuration of its run.
    void start(AdSequence c = two_screens(), int scene = 0) {
        world.start(-1);
        AdSequence::instance() = std::make_unique<AdSequence>(std::move(c));
        if (scene >= 0) {
            EXPECT_TRUE(world.e->open_scene(scene));
        }
        sandbox = &world.e->service<sdk::Sandbox>();
    }
    engine::Engine& e() { return *world.e; }
    OrbwickAdsMediation& ads() {
        auto* s = OrbwickAdsMediation::Instance();
        if (!s) throw std::runtime_error("no ad service");
        return *s;
    }
    AdSequence& config() { return *AdSequence::instance(); }
    void step(int frames = 1) { world.step(frames); }

    /// Initializes the service and lets the SDKs settle.
    void initialize() {
        ads().Initialize();
        step();
    }
    /// Initialize, then a scene load (which asks every full-screen network for an ad), then delivery.
    void initialize_and_load() {
        initialize();
        ads().LoadAds();
        step(2);
    }

    void rule(const std::string& unit, sdk::RuleChange c) {
        std::string error;
        ASSERT_TRUE(sandbox->change_rule(unit, c, error)) << error;
    }
    void fill(const std::string& unit, bool f) { rule(unit, sdk::RuleChange{.fill = f}); }

    std::vector<sdk::JournalEntry> journal(const std::string& event, const std::string& kind = "") const {
        std::vector<sdk::JournalEntry> out;
        for (const auto& j : sandbox->journal())
            if (j.event == event && (kind.empty() || j.kind == kind)) out.push_back(j);
        return out;
    }
    /// Units of the shows that put an ad on screen, in order.
    std::vector<std::string> shown_units() const {
        std::vector<std::string> out;
        for (const auto& j : journal("show"))
            if (j.outcome != "not_ready" && j.outcome != "failed") out.push_back(j.unit);
        return out;
    }
    /// Plays the overlay as a player would; fails the test when there is nothing to act on.
    void act(sdk::Action a) {
        const std::string why = sandbox->act(a);
        ASSERT_EQ(why, "") << "the player could not act on the overlay";
        step();
    }

    test::World world{test::World::SceneList{{"Main", kMainScene}, {"Other", kOtherScene}, {"Starter", kStarterScene}}};
    sdk::Sandbox* sandbox = nullptr;
};

}  // namespace adstest
