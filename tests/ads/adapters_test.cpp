// The network adapters on their own: what they send, and what each SDK event
// does to their flags, the callback chain and the log.
#include "ads/adapters/admob.h"
#include "ads/adapters/corvid.h"
#include "fixture.h"

namespace {

using namespace adstest;
using namespace Orbwick::Adpater;

// Drives the two networks' adapters without any code above them. Each test builds adapters as
// locals, calls Initialize first, then either goes through the fixture's sandbox, where step lets
// queued SDK work arrive, or raises SDK events straight on the adapter to choose their order and
// number. Outcomes are read from the loaded flag, the sandbox's journal and banners, the ads log
// lines and the paid counter.
class Adapters : public AdsFixture {
protected:
    void SetUp() override {
        start();
        const char tag = 0;
        // The chain is reached through the class, not through an adapter, so this one registration
        // counts rewards from whichever rewarded adapter a test builds.
        RewardedBase::OnAdCompleted() += Callback(1, &tag, [this] { ++paid; });
    }
    // Keeps the log's order and drops other components' lines, so a test can compare the whole
    // list exactly.
    std::vector<std::string> ads_lines(const test::LogWatch& log) const {
        std::vector<std::string> out;
        for (const auto& l : log.lines())
            if (l.component == "ads") out.push_back(l.text);
        return out;
    }
    int paid = 0;
};

// The SDK may say "reward" more than once for one video: the game is paid once.
TEST_F(Adapters, AFirstNetworkRewardPaysOncePerShow) {
    Admob::AdmobRewarded a;
    a.Initialize("unit-rewarded", "", NetworkType::Consent::Default);
    a.LoadAd();
    step(2);
    ASSERT_TRUE(a.isAdLoaded());
    a.ShowAd();
    const sdk::mobileads::Reward reward{"coins", 1.0};
    // Raised by hand with no step after ShowAd, so the test fixes how many rewards arrive and
    // when.
    a.rewardedAd->OnUserEarnedReward.invoke(reward);
    a.rewardedAd->OnUserEarnedReward.invoke(reward);
    EXPECT_EQ(paid, 1);
    EXPECT_FALSE(a.isAdLoaded());
    a.rewardedAd->OnAdClosed.invoke();
    // The close must not re-arm the payout: this third reward leaves paid at 1.
    a.rewardedAd->OnUserEarnedReward.invoke(reward);
    EXPECT_EQ(paid, 1) << "nothing after the close";
}

TEST_F(Adapters, AFirstNetworkVideoClosedBeforeItsRewardPaysNothing) {
    Admob::AdmobRewarded a;
    a.Initialize("unit-rewarded", "", NetworkType::Consent::Default);
    a.LoadAd();
    step(2);
    a.ShowAd();
    a.rewardedAd->OnAdClosed.invoke();
    // The same two events as a paid show but in reverse order; the close has already ended the
    // show, so paid stays 0.
    a.rewardedAd->OnUserEarnedReward.invoke(sdk::mobileads::Reward{"coins", 1.0});
    EXPECT_EQ(paid, 0);
}

TEST_F(Adapters, FullScreenShowsWithoutAnAdDoNothing) {
    Admob::AdmobInterstitial i;
    Admob::AdmobRewarded r;
    i.Initialize("unit-interstitial", "", NetworkType::Consent::Default);
    r.Initialize("unit-rewarded", "", NetworkType::Consent::Default);
    i.ShowAd();
    r.ShowAd();
    // Gives a wrongly queued show time to reach the journal, so the empty check below means more
    // than "not yet".
    step(2);
    EXPECT_TRUE(journal("show").empty());
    EXPECT_FALSE(sandbox->overlay());
}

TEST_F(Adapters, TheInterstitialFlagFollowsLoadedAndOpened) {
    Admob::AdmobInterstitial i;
    i.Initialize("unit-interstitial", "", NetworkType::Consent::Default);
    test::LogWatch log;
    i.LoadAd();
    step(2);
    EXPECT_TRUE(i.isAdLoaded());
    i.ShowAd();
    // The opened event arrives during this step, and it is what lowers the flag.
    step();
    EXPECT_FALSE(i.isAdLoaded()) << "false once the ad opens";
    act(sdk::Action::close);
    EXPECT_EQ(ads_lines(log), (std::vector<std::string>{"Admob Interstitial Ad Loaded", "Admob Interstitial Ad Shown",
                                                        "Admob Interstitial Ad Closed"}));
}

// ---- the second network's shared SDK

TEST_F(Adapters, TheFirstSecondNetworkAdapterDecidesTheConsentMetadata) {
    CorvidAds::CorvidInterstitial first;
    CorvidAds::CorvidRewarded second;
    first.Initialize("", "game-1", NetworkType::Consent::Granted);
    // Revoked is passed on purpose: if this call replaced the metadata, the load below would not
    // carry "true".
    second.Initialize("", "game-1", NetworkType::Consent::Revoked);
    EXPECT_EQ(first.placementID, "place-interstitial");
    EXPECT_EQ(second.placementID, "place-rewarded") << "the later adapter still takes its placement";
    EXPECT_EQ(journal("initialize").size(), 1u) << "the SDK is started once";
    EXPECT_EQ(journal("metadata").size(), 1u) << "by the adapter that started it";
    second.LoadAd();
    step(2);
    const auto loads = journal("load");
    ASSERT_EQ(loads.size(), 1u);
    // The load comes from the second adapter yet carries the first one's Granted, written as the
    // string "true".
    EXPECT_EQ(loads[0].metadata.at("gdpr").at("consent"), "true");
    EXPECT_TRUE(second.isAdLoaded()) << "the later adapter still listens";
}

TEST_F(Adapters, TheRewardedListenerOnlyHearsItsOwnPlacement) {
    CorvidAds::CorvidRewarded r;
    r.Initialize("", "game-1", NetworkType::Consent::Default);
    int loaded = 0;
    const char tag = 0;
    RewardedBase::OnAdLoaded() += Callback(2, &tag, [&] { ++loaded; });
    r.OnCorvidAdsReady("place-interstitial");
    EXPECT_FALSE(r.isAdLoaded());
    EXPECT_EQ(loaded, 0);
    r.OnCorvidAdsReady("place-rewarded");
    EXPECT_TRUE(r.isAdLoaded());
    EXPECT_EQ(loaded, 1);
    r.ShowAd();
    // Opened after the show so that the lists below hold only what the finish events log.
    test::LogWatch log;
    r.OnCorvidAdsDidFinish("place-interstitial", sdk::corvid::ShowResult::Finished);
    EXPECT_TRUE(r.isAdLoaded()) << "another placement's finish changes nothing";
    EXPECT_EQ(paid, 0);
    EXPECT_TRUE(ads_lines(log).empty());
    r.OnCorvidAdsDidFinish("place-rewarded", sdk::corvid::ShowResult::Finished);
    EXPECT_FALSE(r.isAdLoaded());
    EXPECT_EQ(paid, 1);
    // A repeated finish with no new show: it is logged and asks for a load again, but pays
    // nothing.
    r.OnCorvidAdsDidFinish("place-rewarded", sdk::corvid::ShowResult::Finished);
    EXPECT_EQ(paid, 1) << "one reward per show";
    // The test never calls LoadAd; the two matching finishes account for both entries, and the
    // other placement's finish adds none.
    EXPECT_EQ(journal("load").size(), 2u) << "each finished video asks for the next at once";
    EXPECT_EQ(ads_lines(log), (std::vector<std::string>{"CorvidAds Rewarded Ad Completed", "CorvidAds Rewarded Ad Completed"}));
}

TEST_F(Adapters, SkippedAndFailedVideosPayNothingWhateverThePlacement) {
    CorvidAds::CorvidRewarded r;
    r.Initialize("", "game-1", NetworkType::Consent::Default);
    r.OnCorvidAdsReady("place-rewarded");
    test::LogWatch log;
    r.ShowAd();
    r.OnCorvidAdsDidFinish("place-rewarded", sdk::corvid::ShowResult::Skipped);
    // Unlike a finished video, a failure is logged even for a placement that is not this
    // adapter's.
    r.OnCorvidAdsDidFinish("other", sdk::corvid::ShowResult::Failed);
    r.OnCorvidAdsDidError("no fill");
    r.OnCorvidAdsDidFinish("place-rewarded", sdk::corvid::ShowResult::Finished);  // late, after the skip
    EXPECT_EQ(paid, 0);
    const auto lines = ads_lines(log);
    // A minimum, since the late finish may add its own line; it also stops the test before the
    // indexing below could run past the end.
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[0], "CorvidAds Rewarded Ad Skipped");
    EXPECT_EQ(lines[1], "CorvidAds Rewarded Ad Failed to Complete");
    EXPECT_EQ(lines[2], "CorvidAds Rewarded Ad Error: no fill");
}

TEST_F(Adapters, TheSecondNetworksBannerLogsItsLoadAndShow) {
    CorvidAds::CorvidBanner b;
    b.Initialize("", "game-1", NetworkType::Consent::Default);
    test::LogWatch log;
    b.LoadAd(NetworkType::BannerSize::SmartBanner, NetworkType::BannerPosition::Bottom_Left);
    step(2);
    EXPECT_EQ(b.bannerSize, NetworkType::BannerSize::SmartBanner) << "kept, not passed on";
    // No separate show call is made: a successful load leads straight to showing the banner.
    EXPECT_EQ(ads_lines(log), (std::vector<std::string>{"Corvid Ads Banner load successful", "Showing Corvid Ads Banner"}));
    ASSERT_EQ(sandbox->banners().size(), 1u);
    EXPECT_EQ(sandbox->banners()[0].position_name, "BOTTOM_LEFT");
    // Makes the next load for this placement fail, so the error path runs on the same adapter.
    fill("place-banner", false);
    b.LoadAd(NetworkType::BannerSize::Banner, NetworkType::BannerPosition::Top_Left);
    step(2);
    EXPECT_TRUE(log.contains("Corvid Ads Banner Failed to load with error:")) << "no space before the SDK's message";
    b.HideAd();
    step();
    EXPECT_TRUE(sandbox->banners().empty());
}

TEST_F(Adapters, TheFirstNetworksBannerIsShownOnlyOnItsLoadedEvent) {
    Admob::AdmobBanner b;
    b.Initialize("unit-banner", "", NetworkType::Consent::Default);
    // Must be set before LoadAd. The delay holds back the loaded event: after 2 steps the banner
    // exists but is hidden, and after 10 more the 100 ms have passed and it is visible.
    rule("unit-banner", sdk::RuleChange{.latency_ms = 100});
    b.LoadAd(NetworkType::BannerSize::Banner, NetworkType::BannerPosition::Bottom_Left);
    step(2);
    ASSERT_EQ(sandbox->banners().size(), 1u);
    EXPECT_FALSE(sandbox->banners()[0].visible);
    // The same Bottom_Left reaches the other network's SDK as "BOTTOM_LEFT", so each adapter's
    // position names need their own check.
    EXPECT_EQ(sandbox->banners()[0].position_name, "BottomLeft");
    step(10);
    EXPECT_TRUE(sandbox->banners()[0].visible);
}

}  // namespace
