// The second network's stand-in: one static SDK per engine, placements,
// listeners for every placement, metadata on every request, one banner.
#include "fixture.h"

namespace {

using namespace sdktest;
using namespace sdk::corvid;

// Every test here starts with one listener registered, whose `seen` list holds the events as short
// strings in the order they came.
class CorvidTest : public SandboxTest {
protected:
    void SetUp() override {
        // The base class goes first, so the sandbox and its engine are up before the SDK is
        // touched.
        SandboxTest::SetUp();
        Advertisement::AddListener(&listener);
    }
    // The SDK was given a pointer to a member of this fixture, so it is taken back while that
    // member still exists.
    void TearDown() override { Advertisement::RemoveListener(&listener); }
    Listener listener;
};

TEST_F(CorvidTest, LoadBeforeInitializeFails) {
    EXPECT_FALSE(Advertisement::isInitialized());
    Advertisement::Load("video");
    // The failure reaches listeners at the start of a frame, not inside `Load`, so a step is
    // needed before looking.
    step();
    EXPECT_EQ(last("load").outcome, "not_initialized");
    ASSERT_EQ(listener.seen.size(), 1u);
    // `rfind` with position 0 tests for a prefix; the wording after it is left free.
    EXPECT_EQ(listener.seen[0].rfind("error:", 0), 0u);
}

TEST_F(CorvidTest, InitializeIsOnceAndAtOnce) {
    Advertisement::Initialize("game-1");
    EXPECT_TRUE(Advertisement::isInitialized()) << "a second adapter in the same frame must see it started";
    Advertisement::Initialize("game-2");
    // The journal records the refused second call as well, which is how the test can see that it
    // was ignored.
    auto inits = entries("initialize");
    ASSERT_EQ(inits.size(), 2u);
    EXPECT_EQ(inits[0].extras.at("game_id"), "game-1");
    EXPECT_EQ(inits[1].outcome, "ignored");
}

// Every request carries the whole metadata as it stood when it was made.
TEST_F(CorvidTest, RequestsCarryTheMetadataSetBeforeThem) {
    Advertisement::Initialize("game");
    // Made before any consent is set, so its journal entry must stay without metadata even after
    // `SetMetaData` runs.
    Advertisement::Load("video");
    MetaData gdpr("gdpr");
    gdpr.Set("consent", "false");
    Advertisement::SetMetaData(gdpr);
    Advertisement::Load("rewardedVideo");
    auto loads = entries("load");
    ASSERT_EQ(loads.size(), 2u);
    EXPECT_TRUE(loads[0].metadata.empty());
    EXPECT_EQ(loads[1].metadata.at("gdpr").at("consent"), "false");
    // Consent travels as metadata on this network and must not also turn up among the request's
    // extras.
    EXPECT_TRUE(loads[1].extras.empty());
    EXPECT_EQ(loads[1].network, "corvid");
    EXPECT_EQ(last("metadata").metadata.at("gdpr").at("consent"), "false");
}

TEST_F(CorvidTest, PlacementKindsComeFromTheRulesOrTheId) {
    // Nothing in the id "odd" tells its kind, so the rule must supply it. The other three ids have
    // no rule and are sorted by name.
    rule("odd", {.kind = "rewarded"});
    Advertisement::Initialize("game");
    for (const char* p : {"video", "rewardedVideo", "odd", "bannerPlacement"}) Advertisement::Load(p);
    // No step is needed: a request is in the journal, with its kind, as soon as `Load` returns.
    auto loads = entries("load");
    EXPECT_EQ(loads[0].kind, "interstitial");
    EXPECT_EQ(loads[1].kind, "rewarded");
    EXPECT_EQ(loads[2].kind, "rewarded");
    EXPECT_EQ(loads[3].kind, "banner");
}

TEST_F(CorvidTest, EveryListenerHearsEveryPlacement) {
    Listener second;
    Advertisement::AddListener(&second);
    // If this counted twice, `second` would hold each event twice and no longer equal
    // `listener.seen`.
    Advertisement::AddListener(&second);  // once only
    rule("video", {.fill = false});
    Advertisement::Initialize("game");
    Advertisement::Load("rewardedVideo");
    Advertisement::Load("video");
    step(30);
    EXPECT_EQ(listener.seen, (std::vector<std::string>{"ready:rewardedVideo", "error:No fill for placement video"}));
    EXPECT_EQ(second.seen, listener.seen);
    EXPECT_TRUE(Advertisement::IsReady("rewardedVideo"));
    EXPECT_FALSE(Advertisement::IsReady("video"));
    // `second` is local to this test and `TearDown` removes only the fixture's listener, so it is
    // unregistered here.
    Advertisement::RemoveListener(&second);
}

// The interstitial closes as Finished, for every listener: a rewarded
// listener must look at the placement id.
struct ShowCase {
    const char* placement;
    const char* how;  // "close", "finish", "skip", "countdown"
    // The events expected from `Show` onwards; the "ready" event of the load is cleared before the
    // comparison.
    std::vector<std::string> seen;
    // The journal's word for how the show ended, which can differ from the listener's: a closed
    // interstitial is "closed" here but Finished to listeners.
    const char* outcome;
};
class CorvidShow : public CorvidTest, public ::testing::WithParamInterface<ShowCase> {};

TEST_P(CorvidShow, EndsWithTheRightResult) {
    const ShowCase c = GetParam();
    Advertisement::Initialize("game");
    Advertisement::Load(c.placement);
    step(30);
    listener.seen.clear();
    // An unusual scale, because the ad must give back the value it found; with 1 a plain reset
    // would pass as well.
    e().set_time_scale(0.25f);
    Advertisement::Show(c.placement);
    EXPECT_FALSE(Advertisement::IsReady(c.placement)) << "a shown ad is used up";
    EXPECT_TRUE(sandbox->paused());
    step();
    const std::string how = c.how;
    // Finishing only completes the ad, which stays open, so this way goes on to the close below.
    if (how == "finish") {
        EXPECT_EQ(sandbox->act(sdk::Action::finish), "");
    }
    // That is 302 frames, just over five seconds, enough for the ad to complete by itself. It must
    // count down although the game is paused.
    if (how == "countdown") step(60 * 5 + 2);
    // A skip ends the ad by itself, so only the other ways need a close.
    if (how == "skip") {
        EXPECT_EQ(sandbox->act(sdk::Action::skip), "");
    } else {
        EXPECT_EQ(sandbox->act(sdk::Action::close), "");
    }
    // Time and sound come back as soon as the ad is dismissed, a frame before the listeners hear
    // the result.
    EXPECT_EQ(e().time_scale(), 0.25f);
    EXPECT_FALSE(e().audio_paused());
    step();
    EXPECT_EQ(listener.seen, c.seen);
    EXPECT_EQ(last("show").outcome, c.outcome);
}
INSTANTIATE_TEST_SUITE_P(Ways, CorvidShow, ::testing::Values(
    ShowCase{"video", "close", {"start:video", "finish:video:Finished"}, "closed"},
    ShowCase{"rewardedVideo", "finish", {"start:rewardedVideo", "finish:rewardedVideo:Finished"}, "completed"},
    ShowCase{"rewardedVideo", "countdown", {"start:rewardedVideo", "finish:rewardedVideo:Finished"}, "completed"},
    ShowCase{"rewardedVideo", "skip", {"start:rewardedVideo", "finish:rewardedVideo:Skipped"}, "skipped"}));

TEST_F(CorvidTest, AFailedShowErrorsThenFinishesAsFailed) {
    Advertisement::Initialize("game");
    // This leaves the first "show" entry in the journal, "not_ready". Its listener events are gone
    // by the time the second show is tested, thanks to the clear below.
    Advertisement::Show("video");  // not loaded
    rule("rewardedVideo", {.show_fails = true});
    Advertisement::Load("rewardedVideo");
    step(30);
    listener.seen.clear();
    Advertisement::Show("rewardedVideo");
    // An ad that never opened must not leave the game paused.
    EXPECT_FALSE(sandbox->paused());
    step();
    ASSERT_EQ(listener.seen.size(), 2u);
    // Order matters: the error comes first, then a finish with Failed, so code that waits for the
    // finish still gets one.
    EXPECT_EQ(listener.seen[0].rfind("error:", 0), 0u);
    EXPECT_EQ(listener.seen[1], "finish:rewardedVideo:Failed");
    EXPECT_EQ(entries("show")[0].outcome, "not_ready");
    EXPECT_EQ(entries("show")[1].outcome, "failed");
}

// ---- the banner

struct CorvidPositionCase {
    BannerPosition position;
    int number;
};
class CorvidBannerPositions : public CorvidTest, public ::testing::WithParamInterface<CorvidPositionCase> {};

TEST_P(CorvidBannerPositions, UseTheNetworksOwnNumbering) {
    Advertisement::Initialize("game");
    // Set before the load, since the banner's record takes its position when it is made. The
    // record exists as soon as `Load` returns.
    Advertisement::Banner::SetPosition(GetParam().position);
    Advertisement::Banner::Load("banner", BannerLoadOptions());
    ASSERT_EQ(sandbox->banners().size(), 1u);
    EXPECT_EQ(sandbox->banners()[0].network, "corvid");
    EXPECT_EQ(sandbox->banners()[0].position, GetParam().number);
}
// Numbers run left to right, the top row as 0 to 2 and the bottom row as 3 to 5, so bottom centre
// is 4.
INSTANTIATE_TEST_SUITE_P(All, CorvidBannerPositions, ::testing::Values(
    CorvidPositionCase{BannerPosition::TOP_LEFT, 0}, CorvidPositionCase{BannerPosition::TOP_CENTER, 1},
    CorvidPositionCase{BannerPosition::TOP_RIGHT, 2}, CorvidPositionCase{BannerPosition::BOTTOM_LEFT, 3},
    CorvidPositionCase{BannerPosition::BOTTOM_CENTER, 4}, CorvidPositionCase{BannerPosition::BOTTOM_RIGHT, 5}));

TEST_F(CorvidTest, BannerCallbacksFollowTheOptionsTheCallerKeeps) {
    Advertisement::Initialize("game");
    std::vector<std::string> seen;
    BannerLoadOptions load;
    BannerOptions show;
    show.showCallback() += [&] { seen.push_back("show"); };
    // `add` returns an id, needed to take this one callback out again later.
    const auto hide_id = show.hideCallback().add([&] { seen.push_back("hide"); });
    show.clickCallback() += [&] { seen.push_back("click"); };
    // Shows the banner from inside its own load callback, the usual pattern for callers. `show` is
    // captured by reference and outlives the banner's use of it.
    load.loadCallback() += [&] {
        seen.push_back("loaded");
        Advertisement::Banner::Show("banner", show);
    };
    Advertisement::Banner::Load("banner", load);
    step(30);
    ASSERT_TRUE(Advertisement::Banner::isLoaded());
    EXPECT_TRUE(sandbox->banners()[0].visible);
    EXPECT_EQ(sandbox->act(sdk::Action::click), "");
    show.hideCallback().remove(hide_id);  // taken out of the caller's copy: the SDK's copy loses it too
    // With true the banner is destroyed, not just made invisible, so the sandbox lists none after
    // the step.
    Advertisement::Banner::Hide(true);
    step();
    EXPECT_EQ(seen, (std::vector<std::string>{"loaded", "show", "click"}));
    EXPECT_TRUE(sandbox->banners().empty());
}

TEST_F(CorvidTest, BannerHiddenWhileLoadingNeverAppears) {
    Advertisement::Initialize("game");
    BannerLoadOptions load;
    int loaded = 0;
    load.loadCallback() += [&] { ++loaded; };
    Advertisement::Banner::Load("banner", load);
    // Called in the same frame as the load, before its result can arrive. The load is then dropped
    // and journalled as "cancelled", with no callback.
    Advertisement::Banner::Hide(true);
    step(30);
    EXPECT_EQ(loaded, 0);
    EXPECT_TRUE(sandbox->banners().empty());
    EXPECT_EQ(last("load").outcome, "cancelled");
}

TEST_F(CorvidTest, BannerNoFillGoesToTheErrorCallback) {
    Advertisement::Initialize("game");
    rule("banner", {.fill = false});
    BannerLoadOptions load;
    std::string why;
    // The banner's own callback gets the bare message, without the "error:" that the test listener
    // puts in front.
    load.errorCallback() += [&](const std::string& m) { why = m; };
    Advertisement::Banner::Load("banner", load);
    step(30);
    EXPECT_EQ(why, "No fill for placement banner");
    // A banner that was not filled must not stay behind as a record.
    EXPECT_TRUE(sandbox->banners().empty());
}

}  // namespace
