// The first network's stand-in: requests and their extras, full-screen shows
// over a paused game, banner views, native ads.
#include "fixture.h"

namespace {

using namespace sdktest;
using namespace sdk::mobileads;

AdRequest plain() { return AdRequest::Builder().Build(); }

TEST_F(SandboxTest, RequestsJournalTheExtrasTheyReallyCarried) {
    InterstitialAd a("inter");
    RewardedAd r("reward");
    a.LoadAd(AdRequest::Builder().AddExtra("npa", "1").Build());
    r.LoadAd(plain());
    // These are copies taken before any frame has run, hence "pending" here and a second entries()
    // call after the step to see "filled".
    auto loads = entries("load");
    ASSERT_EQ(loads.size(), 2u);
    EXPECT_EQ(loads[0].network, "mobileads");
    EXPECT_EQ(loads[0].kind, "interstitial");
    EXPECT_EQ(loads[0].unit, "inter");
    EXPECT_EQ(loads[0].extras, (std::map<std::string, std::string>{{"npa", "1"}}));
    EXPECT_EQ(loads[0].outcome, "pending");
    EXPECT_TRUE(loads[1].extras.empty());
    EXPECT_TRUE(loads[1].metadata.empty());
    // Frames run at 60 a second, so 30 frames are half a second, enough for a load under the
    // default rule to complete.
    step(30);
    EXPECT_EQ(entries("load")[0].outcome, "filled");
}

TEST_F(SandboxTest, NoFillReportsTheReasonAndHoldsNothing) {
    rule("inter", {.fill = false});
    InterstitialAd a("inter");
    std::string message;
    a.OnAdFailedToLoad += [&](const AdFailedToLoadEventArgs& e) { message = e.Message; };
    a.LoadAd(plain());
    step(30);
    EXPECT_FALSE(a.IsLoaded());
    EXPECT_EQ(message, "No fill for ad unit inter");
    EXPECT_EQ(last("load").outcome, "no_fill");
}

// The interstitial: an overlay with a close button over a game held still;
// the game's own time scale and sound switch are never touched.
TEST_F(SandboxTest, InterstitialPausesTheGameAndRestoresItOnClose) {
    e().set_time_scale(0.5f);
    InterstitialAd a("inter");
    std::vector<std::string> events;
    a.OnAdOpening += [&] { events.push_back("opening"); };
    // The handler runs in the frame after the close, so the check inside it proves that the pause
    // was lifted before the game hears of the close.
    a.OnAdClosed += [&] {
        events.push_back("closed");
        EXPECT_FALSE(e().overlay_paused()) << "released before the closed event";
    };
    a.OnAdLeavingApplication += [&] { events.push_back("leaving"); };
    a.LoadAd(plain());
    step(30);
    a.Show();
    EXPECT_FALSE(a.IsLoaded()) << "a shown ad is used up";
    ASSERT_TRUE(sandbox->overlay());
    EXPECT_EQ(sandbox->overlay()->kind, "interstitial");
    EXPECT_TRUE(sandbox->overlay()->can_close);
    EXPECT_TRUE(sandbox->paused());
    EXPECT_TRUE(e().overlay_paused());
    // The overlay's pause acts on the effective scale only: 0 here while the game's own scale
    // still reads 0.5.
    EXPECT_EQ(e().effective_time_scale(), 0.0f);
    EXPECT_EQ(e().time_scale(), 0.5f) << "the game's own scale is kept";
    EXPECT_TRUE(e().audio_paused());
    EXPECT_TRUE(events.empty()) << "no event inside Show()";
    // Show() only queues its events; this frame delivers "opening".
    step();
    // act() refuses an action that the current overlay does not offer and says why.
    EXPECT_NE(sandbox->act(sdk::Action::skip), "") << "an interstitial has no skip";
    EXPECT_EQ(sandbox->act(sdk::Action::click), "");
    EXPECT_EQ(sandbox->act(sdk::Action::close), "");
    // The overlay, its pause and the audio hold go within act() itself; only the events wait for
    // the next step.
    EXPECT_FALSE(sandbox->overlay());
    EXPECT_EQ(e().time_scale(), 0.5f);
    EXPECT_FALSE(e().audio_paused());
    step();
    // The click and the close were made in the same frame, yet their events arrive in the order of
    // the actions.
    EXPECT_EQ(events, (std::vector<std::string>{"opening", "leaving", "closed"}));
    EXPECT_EQ(last("show").outcome, "closed");
    EXPECT_NE(sandbox->act(sdk::Action::close), "") << "nothing left to close";
}

// The overlay's pause is its own: game code may write the time scale under
// the ad (the pause button shows an ad, then sets 0; a loading panel opened
// under an ad sets 1); the game stands still until the close and then runs
// at the last value it set.
struct UnderTheAd {
    const char* name;
    float before;
    float written;  // < 0: game code writes nothing under the ad
    float after;
};
class OverlayPause : public SandboxTest, public ::testing::WithParamInterface<UnderTheAd> {};

TEST_P(OverlayPause, TheGameStandsStillUnderTheAdAndThenRunsAtItsOwnScale) {
    const UnderTheAd c = GetParam();
    e().set_time_scale(c.before);
    InterstitialAd a("inter");
    a.LoadAd(plain());
    // One case gets here with a time scale of 0 and must still have an ad to show, so load latency
    // cannot run on scaled time.
    step(30);
    a.Show();
    // Zero is a real write, the pause button's, so only a negative value means that nothing is
    // written.
    if (c.written >= 0.0f) e().set_time_scale(c.written);
    // Read after the write and before any frame, so that every frame stepped under the ad counts
    // against it.
    const double held = e().time().time;
    step(30);
    // Exact equality is intended: at an effective scale of 0 each frame adds nothing, not merely a
    // little.
    EXPECT_EQ(e().time().time, held) << "no scaled time passes under the ad";
    EXPECT_TRUE(e().audio_paused());
    ASSERT_EQ(sandbox->act(sdk::Action::close), "");
    EXPECT_EQ(e().time_scale(), c.after);
    step(60);
    // Sixty frames are one second, so a scale of 0.5 must add 0.5 to the game time, and a scale of
    // 0 must add nothing.
    EXPECT_NEAR(e().time().time - held, c.after * 1.0, 1e-4) << "one second of frames at the game's own scale";
    EXPECT_FALSE(e().audio_paused());
}
// The last argument names each case after its struct's name field, so those names must be unique
// and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(Writes, OverlayPause, ::testing::Values(
    UnderTheAd{"PauseButtonStaysPausedAfterTheClose", 1.0f, 0.0f, 0.0f},
    UnderTheAd{"LoadingPanelRunsOnlyOnceTheAdCloses", 0.0f, 1.0f, 1.0f},
    UnderTheAd{"NothingWrittenKeepsTheScaleOfBefore", 0.5f, -1.0f, 0.5f}),
    [](const auto& info) { return std::string(info.param.name); });

// Destroyed after its close, the same object loads and shows again.
TEST_F(SandboxTest, DestroyedInterstitialLoadsAgain) {
    InterstitialAd a("inter");
    int opened = 0;
    a.OnAdOpening += [&] { ++opened; };
    // Destroy() is called from inside the ad's own event, so the object has to survive being torn
    // down while it is notifying its handlers.
    a.OnAdClosed += [&] { a.Destroy(); };
    for (int round = 0; round < 3; ++round) {
        a.LoadAd(plain());
        step(30);
        ASSERT_TRUE(a.IsLoaded()) << "round " << round;
        a.Show();
        step();
        ASSERT_EQ(sandbox->act(sdk::Action::close), "");
        // Delivers the closed event, and with it Destroy(), before the next round loads. Without
        // this frame the late Destroy() would hit the new load instead.
        step();
    }
    // The handlers were attached once, before the loop, so a count of 3 also shows that Destroy()
    // keeps them.
    EXPECT_EQ(opened, 3);
}

TEST_F(SandboxTest, DestroyCancelsALoadInFlight) {
    InterstitialAd a("inter");
    int loaded = 0;
    a.OnAdLoaded += [&] { ++loaded; };
    a.LoadAd(plain());
    // Two frames are about 33 ms, less than the default latency, so the load is still pending when
    // it is destroyed.
    step(2);
    a.Destroy();
    step(30);
    EXPECT_EQ(loaded, 0);
    EXPECT_FALSE(a.IsLoaded());
    EXPECT_EQ(last("load").outcome, "cancelled");
}

TEST_F(SandboxTest, ANewerLoadSupersedesOneInFlight) {
    InterstitialAd a("inter");
    int loaded = 0;
    a.OnAdLoaded += [&] { ++loaded; };
    a.LoadAd(plain());
    // No frame runs between the two calls, so the first load is certainly still in flight when the
    // second replaces it.
    a.LoadAd(AdRequest::Builder().AddExtra("npa", "1").Build());
    step(30);
    // The replaced load must stay silent; two notifications would tell the game of an ad it no
    // longer asked for.
    EXPECT_EQ(loaded, 1);
    auto loads = entries("load");
    EXPECT_EQ(loads[0].outcome, "superseded");
    EXPECT_EQ(loads[1].outcome, "filled");
}

// A long session: the journal keeps only its newest 1,000 entries, numbered on
// without gaps; the newest still take their outcomes, and a load whose entry has
// been dropped while it was in flight still completes.
TEST_F(SandboxTest, ALongSessionKeepsOnlyTheNewestJournalEntries) {
    // One minute of latency keeps this load in flight while later entries push its own out of the
    // journal.
    rule("slow", {.latency_ms = 60000});
    InterstitialAd slow("slow");
    bool slow_loaded = false;
    slow.OnAdLoaded += [&] { slow_loaded = true; };
    slow.LoadAd(plain());
    InterstitialAd a("inter");
    // No frame runs in the loop, so each load replaces the one before it and only the last can
    // fill.
    for (int i = 0; i < 3000; ++i) a.LoadAd(plain());
    // A reference to the live journal, unlike the copies from entries(), so the size check at the
    // end sees its current state.
    const auto& journal = sandbox->journal();
    ASSERT_EQ(journal.size(), 1000u);
    // Numbers run on without gaps: with 1,000 entries kept and the newest numbered 3001, the
    // oldest is 2002, and 3001 - 2002 + 1 = 1000.
    EXPECT_EQ(journal.back().seq - journal.front().seq + 1, journal.size());
    EXPECT_GE(journal.back().seq, 3001u);
    EXPECT_TRUE(entries("load").front().unit == "inter") << "the slow load's entry is among the dropped";
    step(30);
    EXPECT_EQ(last("load").outcome, "filled");
    // Index 1 from the back is the second newest load, replaced by the one that filled.
    EXPECT_EQ(entries("load").rbegin()[1].outcome, "superseded");
    // 61 seconds of frames, just past the slow unit's 60. Its completion must not depend on
    // finding its journal entry.
    step(60 * 61);
    EXPECT_TRUE(slow_loaded);
    EXPECT_EQ(journal.size(), 1000u);
}

TEST_F(SandboxTest, ShowWithoutAnAdOrWithFailuresShowsNothing) {
    InterstitialAd a("inter");
    std::vector<std::string> why;
    a.OnAdFailedToShow += [&](const AdErrorEventArgs& e) { why.push_back(e.Message); };
    // Nothing was loaded, so the show is journalled as "not_ready" and still raises
    // OnAdFailedToShow, the first of the two messages counted below.
    a.Show();
    EXPECT_EQ(last("show").outcome, "not_ready");
    // show_fails leaves loading alone: the ad still fills and only Show() fails, without using the
    // ad up or pausing the game.
    rule("inter", {.show_fails = true});
    a.LoadAd(plain());
    step(30);
    a.Show();
    EXPECT_FALSE(sandbox->overlay());
    EXPECT_EQ(e().time_scale(), 1.0f);
    EXPECT_TRUE(a.IsLoaded()) << "a failed show keeps the ad";
    EXPECT_EQ(last("show").outcome, "failed");
    // The second failure event is queued like the others and needs a frame to arrive.
    step();
    EXPECT_EQ(why.size(), 2u);
}

// A rewarded video pays once per finished video, never for a skip.
struct RewardCase {
    const char* how;  // "countdown", "finish" or "skip"
    int rewards;
    const char* outcome;
};
class RewardedPlay : public SandboxTest, public ::testing::WithParamInterface<RewardCase> {};

TEST_P(RewardedPlay, PaysOnlyAFinishedVideoOnce) {
    const RewardCase c = GetParam();
    RewardedAd r("reward");
    int rewards = 0, closed = 0;
    r.OnUserEarnedReward += [&](const Reward& w) {
        ++rewards;
        EXPECT_EQ(w.Amount, 1.0);
        // Checked inside the handler, because after the close it would be too late to tell which
        // came first.
        EXPECT_TRUE(sandbox->overlay()) << "the reward arrives while the video is still up";
    };
    r.OnAdClosed += [&] { ++closed; };
    r.LoadAd(plain());
    step(30);
    r.Show();
    step();
    ASSERT_TRUE(sandbox->overlay());
    EXPECT_TRUE(sandbox->overlay()->can_skip);
    EXPECT_FALSE(sandbox->overlay()->can_close);
    EXPECT_NE(sandbox->act(sdk::Action::close), "") << "no close button before the end";
    const std::string how = c.how;
    if (how == "countdown") {
        // With the frame already stepped this makes 241 frames, about 4.02 seconds of a
        // five-second video, so no reward is due yet.
        step(60 * 4);
        EXPECT_GT(sandbox->overlay()->countdown, 0.0);
        EXPECT_EQ(rewards, 0);
        // Brings the total to 311 frames, about 5.18 seconds, just past the end of the countdown.
        step(70);
        EXPECT_EQ(sandbox->overlay()->countdown, 0.0);
    } else if (how == "finish") {
        EXPECT_EQ(sandbox->act(sdk::Action::finish), "");
        step();
    } else {
        EXPECT_EQ(sandbox->act(sdk::Action::skip), "");
        step();
    }
    // A finished video stays up until it is closed, while a skip may already have taken the
    // overlay away, hence the condition.
    if (sandbox->overlay()) {
        EXPECT_NE(sandbox->act(sdk::Action::finish), "") << "a video finishes once";
        EXPECT_NE(sandbox->act(sdk::Action::skip), "") << "no skip after the end";
        EXPECT_EQ(sandbox->act(sdk::Action::close), "");
    }
    // 400 frames are more than six seconds, longer than the whole video, so a second reward or
    // close event that came late would still be counted.
    step(400);
    EXPECT_EQ(rewards, c.rewards);
    EXPECT_EQ(closed, 1);
    EXPECT_EQ(last("show").outcome, c.outcome);
    EXPECT_EQ(e().time_scale(), 1.0f);
}
INSTANTIATE_TEST_SUITE_P(Ways, RewardedPlay, ::testing::Values(
    RewardCase{"countdown", 1, "completed"},  // five real seconds of the engine clock
    RewardCase{"finish", 1, "completed"},
    RewardCase{"skip", 0, "skipped"}));

TEST_F(SandboxTest, OneFullScreenAdAtATime) {
    InterstitialAd a("one"), b("two");
    a.LoadAd(plain());
    b.LoadAd(plain());
    step(30);
    a.Show();
    // The second show is refused while the first ad is up; it is journalled as "failed" and its ad
    // stays loaded for another try.
    b.Show();
    EXPECT_EQ(sandbox->overlay()->unit, "one");
    EXPECT_EQ(last("show").outcome, "failed");
    EXPECT_TRUE(b.IsLoaded());
}

// ---- banners

struct PositionCase {
    AdPosition position;
    int number;
    const char* name;
};
class BannerPositions : public SandboxTest, public ::testing::WithParamInterface<PositionCase> {};

TEST_P(BannerPositions, AreListedInTheNetworksNumbering) {
    BannerView v("banner", AdSize::SmartBanner, GetParam().position);
    v.LoadAd(plain());
    // A banner is listed as soon as LoadAd() is called; no frame has run yet.
    ASSERT_EQ(sandbox->banners().size(), 1u);
    EXPECT_EQ(sandbox->banners()[0].position, GetParam().number);
    EXPECT_EQ(sandbox->banners()[0].position_name, GetParam().name);
    // The width listed for SmartBanner is -1, so code that reads the list must not take it for a
    // pixel count.
    EXPECT_EQ(sandbox->banners()[0].width, -1);
}
INSTANTIATE_TEST_SUITE_P(All, BannerPositions, ::testing::Values(
    PositionCase{AdPosition::Top, 0, "Top"}, PositionCase{AdPosition::Bottom, 1, "Bottom"},
    PositionCase{AdPosition::TopLeft, 2, "TopLeft"}, PositionCase{AdPosition::TopRight, 3, "TopRight"},
    PositionCase{AdPosition::BottomLeft, 4, "BottomLeft"}, PositionCase{AdPosition::BottomRight, 5, "BottomRight"}));

TEST_F(SandboxTest, BannerIsDrawnOnlyOnceLoadedAndShown) {
    // Held by pointer so that the test can destroy the view midway and watch it leave the list.
    auto v = std::make_unique<BannerView>("banner", AdSize::Banner, AdPosition::Bottom);
    // Show() is called only from the loaded event, so visibility below depends on both the load
    // and the show.
    v->OnAdLoaded += [&] { v->Show(); };
    v->LoadAd(plain());
    ASSERT_EQ(sandbox->banners().size(), 1u);
    EXPECT_FALSE(sandbox->banners()[0].visible);
    step(30);
    EXPECT_TRUE(sandbox->banners()[0].visible);
    int opened = 0;
    v->OnAdOpening += [&] { ++opened; };
    // With no full-screen ad up, the click goes to the visible banner, and its opening event
    // follows a frame later.
    EXPECT_EQ(sandbox->act(sdk::Action::click), "");
    step();
    EXPECT_EQ(opened, 1);
    v->Hide();
    EXPECT_FALSE(sandbox->banners()[0].visible);
    v.reset();  // a view that is destroyed leaves the list
    EXPECT_TRUE(sandbox->banners().empty());
}

// A destroy while the load is in flight wins: no banner ever appears.
TEST_F(SandboxTest, BannerDestroyedBeforeItsLoadNeverAppears) {
    BannerView v("banner", AdSize::Banner, AdPosition::Top);
    int loaded = 0;
    v.OnAdLoaded += [&] {
        ++loaded;
        v.Show();
    };
    v.LoadAd(plain());
    step(2);
    // Hiding a banner that has not loaded yet must do no harm; the Destroy() after it is what
    // cancels the load.
    v.Hide();
    v.Destroy();
    EXPECT_TRUE(sandbox->banners().empty());
    step(30);
    // Had the event fired, its handler would have called Show() on a destroyed view.
    EXPECT_EQ(loaded, 0);
    EXPECT_TRUE(sandbox->banners().empty());
    EXPECT_NE(sandbox->act(sdk::Action::click), "") << "nothing to click";
}

// ---- native ads

TEST_F(SandboxTest, NativeAdDeliversGeneratedPicturesAndTexts) {
    auto loader = AdLoader::Builder("native").ForUnifiedNativeAd().Build();
    std::shared_ptr<UnifiedNativeAd> ad;
    int impressions = 0, clicks = 0;
    // Keeps a share of the ad beyond the event. This is the only reference the test holds, which
    // is what makes the reset at the end meaningful.
    loader->OnUnifiedNativeAdLoaded += [&](const UnifiedNativeAdEventArgs& a) { ad = a.nativeAd; };
    loader->OnNativeAdImpression += [&] { ++impressions; };
    loader->OnNativeAdClicked += [&] { ++clicks; };
    loader->LoadAd(AdRequest::Builder().AddExtra("npa", "1").Build());
    step(30);
    ASSERT_TRUE(ad);
    EXPECT_FALSE(ad->GetHeadlineText().empty());
    EXPECT_FALSE(ad->GetCallToActionText().empty());
    const sdk::Picture* icon = sandbox->picture(ad->GetIconTexture());
    const sdk::Picture* logo = sandbox->picture(ad->GetAdChoicesLogoTexture());
    ASSERT_TRUE(icon && logo);
    // Four bytes per pixel: an icon 64 wide takes 256 bytes a row.
    EXPECT_EQ(icon->rgba.size(), static_cast<std::size_t>(icon->width * icon->height * 4));
    EXPECT_EQ(icon->width, 64);
    EXPECT_EQ(logo->width, 16);
    EXPECT_EQ(last("load").extras.at("npa"), "1");

    EXPECT_NE(sandbox->act(sdk::Action::click), "") << "no view registered yet";
    // An empty object handle is refused and adds no view, so the list below holds two views and
    // not three.
    EXPECT_FALSE(ad->RegisterIconImageGameObject({}));
    EXPECT_TRUE(ad->RegisterIconImageGameObject(e().find("A")));
    EXPECT_TRUE(ad->RegisterHeadlineTextGameObject(e().find("B")));
    EXPECT_EQ(sandbox->act(sdk::Action::click), "");
    step();
    // Two views are registered, yet the impression counts once for the ad, not once for each view.
    EXPECT_EQ(impressions, 1);
    EXPECT_EQ(clicks, 1);
    ASSERT_EQ(sandbox->natives().size(), 1u);
    EXPECT_EQ(sandbox->natives()[0].views.size(), 2u);

    // The name is copied first because the ad that supplies it is about to go.
    const std::string name = ad->GetIconTexture();
    ad.reset();  // the game let go of the ad: it and its pictures leave
    EXPECT_TRUE(sandbox->natives().empty());
    EXPECT_EQ(sandbox->picture(name), nullptr);
}

TEST_F(SandboxTest, NativeLoaderWithoutAFormatFails) {
    auto loader = AdLoader::Builder("native").Build();
    int failed = 0;
    loader->OnAdFailedToLoad += [&](const AdFailedToLoadEventArgs&) { ++failed; };
    loader->LoadAd(plain());
    // One frame is enough: a loader with no format fails without waiting out a load's latency.
    step();
    EXPECT_EQ(failed, 1);
}

}  // namespace
