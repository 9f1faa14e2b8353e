// The mediation service: start-up, consent on every request, the request
// checks, the waterfalls, banners, icon and native requests, reloads after
// scene loads, and the rewarded callback chain.
#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <thread>

#include "fixture.h"

namespace {

using namespace adstest;

// Plays the game and its player against OrbwickAdsMediation and reads the results from the
// sandbox. A test adapts a plan, passes it to start, initializes the service and then has
// full-screen ads fetched by LoadAds or a scene load, without which a show finds nothing ready.
// Loads and shows are read from the journal, what is on screen from overlay, banners and natives,
// and messages from LogWatch. Delivery happens while frames are stepped, so checks on arrived ads
// follow a step. Rewards travel back through the service's callback lists to RewardProbe.
std::vector<std::string> ads_lines(const test::LogWatch& log) {
    std::vector<std::string> out;
    for (const auto& l : log.lines())
        if (l.component == "ads") out.push_back(l.text);
    return out;
}

/// Stands in for a game behaviour that takes a reward (as the level interface does).
class RewardProbe : public engine::Behaviour {
public:
    int paid = 0;
    int loaded = 0;
    // True makes the probe good for one reward. RewardChain sets it to false to count how often a
    // single video pays.
    bool remove_itself = true;
    void reward_giving() {
        ++paid;
        // Removes an equal callback, built anew from the same object and method. This happens
        // while the list is running, which works because a run goes over a snapshot.
        if (remove_itself) OrbwickAdsMediation::Instance()->OnRewardedAdCompleted -= Callback::Of<&RewardProbe::reward_giving>(*this);
    }
    void ad_loaded() { ++loaded; }
};

class Service : public AdsFixture {
protected:
    // On the service's own object, so it survives scene loads as the service does.
    RewardProbe& probe() {
        auto& o = ads().object();
        auto* p = o.get_component<RewardProbe>();
        // Added on the first call and found again later, so the counters are kept and subscribed
        // callbacks go on pointing to the same probe.
        return p ? *p : o.add_component<RewardProbe>();
    }
};

// ---------------------------------------------------------------- start-up

TEST_F(Service, StartsByItselfWithLogLinesInOrder) {
    AdSequence c = two_screens();
    // With Auto the service initializes as its scene starts; the test never calls Initialize.
    c.Init = NetworkType::InitializiationType::Auto;
    test::LogWatch log;
    start(c);
    EXPECT_TRUE(ads().IsInitialized());
    // Consent comes first, then the registry, then kind by kind with Admob before Corvid. Corvid's
    // banner is in the list although the plan names it only as a fail-over, so fail-overs are
    // started too. The native adapter writes no line of its own.
    EXPECT_EQ(ads_lines(log), (std::vector<std::string>{
                                  "Consent Default", "InitializeAdNetworks Initialized", "Admob Interstitial Initialized",
                                  "Corvid Interstitial Initialized", "Admob Rewarded Initialized", "Corvid Rewarded Initialized",
                                  "Admob Banner Initialized", "Corvid Banner Initialized", "InitializeAds Initialized",
                                  "Orbwick Initialized"}));
    EXPECT_EQ(ads().initializedInterstitialAds, (std::vector<int>{0, 1}));
    EXPECT_EQ(ads().initializedRewardedAds, (std::vector<int>{10, 11}));
    EXPECT_EQ(ads().initializedBannerAds, (std::vector<int>{20, 21}));
    EXPECT_EQ(ads().initializedNativeAds, (std::vector<int>{30})) << "screen 0 has native ads";
}

TEST_F(Service, ThePlanNamesOnlyCarriedNetworksOrIsSkippedQuietly) {
    AdSequence c = two_screens();
    // Screen 1 now names three slots that have no adapter. The other entries still name Admob and
    // Corvid, so both lists come out as with the full plan.
    c.sequence[1].interstitial.sequence = {IT::AudienceNetwork, IT::OrbwickAds};
    c.sequence[1].banner.failOver = BT::AudienceNetwork;
    start(c);
    test::LogWatch log;
    initialize();
    EXPECT_EQ(ads().initializedInterstitialAds, (std::vector<int>{0, 1}));
    EXPECT_EQ(ads().initializedBannerAds, (std::vector<int>{20, 21}));
    EXPECT_TRUE(log.errors().empty());
}

TEST_F(Service, TheStarterRevokesConsentThenInitializes) {
    // Scene 2 has the starter beside the service. The plan says OnDemad, so it is the starter that
    // sets the consent and initializes.
    start(two_screens(), 2);
    step();
    ASSERT_TRUE(ads().IsInitialized());
    EXPECT_EQ(config().consent, NetworkType::Consent::Revoked);
    ads().LoadAds();
    step(2);
    ASSERT_FALSE(journal("load").empty());
    // One consent takes two forms: the extra npa = "1" for mobileads and the gdpr entry "false"
    // for corvid. at throws when the key is missing, which fails the test as well.
    for (const auto& j : journal("load")) {
        if (j.network == "mobileads") {
            EXPECT_EQ(j.extras.at("npa"), "1") << j.unit;
        } else {
            EXPECT_EQ(j.metadata.at("gdpr").at("consent"), "false") << j.unit;
        }
    }
}

TEST_F(Service, AServiceThatStartedItselfKeepsDefaultConsentWhenTheStarterComesLate) {
    test::ExpectErrors expected("ads", "already in the registry");
    AdSequence c = two_screens();
    c.Init = NetworkType::InitializiationType::Auto;
    test::LogWatch log;
    // Auto lets the service start with the default consent before the starter acts. The starter
    // then changes the value and calls Initialize a second time, which the registry refuses.
    start(c, 2);
    step();
    EXPECT_EQ(log.errors().size(), 1u) << "the starter's Initialize fails at the registry";
    const auto lines = ads_lines(log);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "Orbwick Initialized"), 1);
    EXPECT_EQ(config().consent, NetworkType::Consent::Revoked) << "the value changes, the networks keep theirs";
    // The scene load makes the networks ask again, and the requests show which consent they hold:
    // no extras and no metadata, as under the default.
    world.e->load_scene("Main");
    step(3);
    ASSERT_FALSE(journal("load").empty());
    for (const auto& j : journal("load")) {
        EXPECT_TRUE(j.extras.empty()) << j.unit;
        EXPECT_TRUE(j.metadata.empty()) << j.unit;
    }
}

// ---------------------------------------------------------------- consent on every request

struct ConsentCase {
    void (OrbwickAdsMediation::*call)();
    const char* npa;           // "" for no extra
    const char* corvid_consent;  // "" for no metadata
};
// The two strings identify the row: npa is set only when consent is revoked, and the corvid value
// without npa only when it is granted.
void PrintTo(const ConsentCase& c, std::ostream* os) { *os << (c.npa[0] ? "revoked" : c.corvid_consent[0] ? "granted" : "default"); }
class Consent : public Service, public ::testing::WithParamInterface<ConsentCase> {};

TEST_P(Consent, ReachesEveryRequestAsSent) {
    start();
    (ads().*GetParam().call)();
    // The consent call has to come before this, because the networks take the value over when they
    // are initialized.
    initialize_and_load();
    ads().ShowBanner(0);
    // Activating the placement requests the native ad. Together with the banner this adds the
    // kinds that LoadAds does not ask for.
    world.obj("Canvas/Native").set_active(true);
    step(2);
    std::set<std::string> kinds;
    for (const auto& j : journal("load")) {
        kinds.insert(j.network + "/" + j.kind);
        if (j.network == "mobileads") {
            // An empty npa stands for no extra at all, not for an extra with an empty value.
            if (*GetParam().npa) EXPECT_EQ(j.extras, (std::map<std::string, std::string>{{"npa", GetParam().npa}})) << j.unit;
            else EXPECT_TRUE(j.extras.empty()) << j.unit;
        } else {
            if (*GetParam().corvid_consent) EXPECT_EQ(j.metadata.at("gdpr").at("consent"), GetParam().corvid_consent) << j.unit;
            else EXPECT_TRUE(j.metadata.empty()) << j.unit;
        }
    }
    // Without this set the loop would pass even if one kind had never asked. There is no corvid
    // banner in it because screen 0 lists Admob alone and only the first banner network is asked.
    EXPECT_EQ(kinds, (std::set<std::string>{"mobileads/interstitial", "mobileads/rewarded", "mobileads/banner",
                                            "mobileads/native", "corvid/interstitial", "corvid/rewarded"}));
}
// Granted consent differs between the networks: corvid is told "true", mobileads gets no extra.
// The default sends nothing to either.
INSTANTIATE_TEST_SUITE_P(Values, Consent, ::testing::Values(
    ConsentCase{&OrbwickAdsMediation::RevokeConsent, "1", "false"},
    ConsentCase{&OrbwickAdsMediation::GrantConsent, "", "true"},
    ConsentCase{&OrbwickAdsMediation::DefaultConsent, "", ""}));

TEST_F(Service, ConsentAfterInitializeChangesTheValueButNoNetwork) {
    start();
    initialize();
    test::LogWatch log;
    ads().RevokeConsent();
    EXPECT_EQ(config().consent, NetworkType::Consent::Revoked);
    EXPECT_EQ(ads_lines(log), std::vector<std::string>{"Consent Revoked"});
    // Requests made after the revoke still carry what the networks received at initialization, so
    // a game that wants its choice sent must make it first.
    ads().LoadAds();
    step(2);
    for (const auto& j : journal("load")) EXPECT_TRUE(j.extras.empty() && j.metadata.empty()) << j.unit;
}

// ---------------------------------------------------------------- request checks

TEST_F(Service, HiddenAdsKeepEveryOperationSilent) {
    AdSequence c = two_screens();
    c.hideAds = true;
    start(c);
    test::LogWatch log;
    ads().Initialize();
    // Without hideAds these calls would log that the service is not initialized. The test for
    // hidden ads comes before that one, so the line from Initialize stays the only one.
    ads().LoadAds();
    ads().ShowInterstitialAd(0);
    ads().ShowRewardedAd(0);
    ads().ShowBanner(0);
    ads().HideBanner();
    ads().HideNativeAd();
    world.obj("Canvas/Icon").set_active(true);
    world.obj("Canvas/Native").set_active(true);
    step(3);
    EXPECT_EQ(ads_lines(log), std::vector<std::string>{"Hide Ads are true. So, not initialization Orbwick."});
    EXPECT_FALSE(ads().IsInitialized());
    EXPECT_TRUE(sandbox->journal().empty());
    EXPECT_TRUE(world.obj("Canvas/Icon").active_self()) << "the icon keeps the scene's state and look";
    EXPECT_EQ(world.comp<engine::Image>("Canvas/Icon").sprite, "scene_look");
    EXPECT_FALSE(world.obj("Canvas/Native/Panel").active_self()) << "the placement hid the panel; nothing shows it";
}

TEST_F(Service, BeforeInitializeEachRequestSaysSo) {
    // Eight operations follow but six errors: HideBanner and HideNativeAd do nothing before
    // initialization and say nothing about it.
    test::ExpectErrors expected("ads", "Orbwick is not Initialize", 6);
    start();
    test::LogWatch log;
    ads().LoadAds();
    ads().ShowInterstitialAd(0);
    ads().ShowRewardedAd(0);
    ads().ShowBanner(0);
    ads().HideBanner();
    ads().HideNativeAd();
    world.obj("Canvas/Icon").set_active(true);
    world.obj("Canvas/Native").set_active(true);
    step(2);
    const auto errors = log.errors();
    EXPECT_EQ(errors.size(), 6u) << "LoadAds, three shows, and the icon and native placements";
    for (const auto& e : errors) EXPECT_EQ(e, "Orbwick is not Initialize. Call Initialize Method first");
    EXPECT_TRUE(world.obj("Canvas/Icon").active_self());
    EXPECT_EQ(world.comp<engine::Image>("Canvas/Icon").sprite, "scene_look") << "the icon is left unchanged";
    EXPECT_FALSE(world.obj("Canvas/Native/Panel").active_self());
    EXPECT_TRUE(sandbox->journal().empty());
}

struct IndexCase {
    int index;
    bool served;
};
void PrintTo(const IndexCase& c, std::ostream* os) { *os << "index " << c.index; }
class SceneIndex : public Service, public ::testing::WithParamInterface<IndexCase> {};

TEST_P(SceneIndex, IsCheckedAgainstTheScreenList) {
    start();
    initialize();
    // A valid request puts SceneId at 0, so that a refused index can be seen to leave it there.
    ads().ShowBanner(0);
    test::LogWatch log;
    std::optional<test::ExpectErrors> expected;
    // One error for each of the two requests below.
    if (!GetParam().served) expected.emplace("ads", "Scene Id is out of range", 2);
    // No interstitial has been loaded, so none appears; the index check and SceneId are what
    // counts here.
    ads().ShowInterstitialAd(GetParam().index);
    ads().ShowBanner(GetParam().index);
    if (GetParam().served) {
        EXPECT_TRUE(log.errors().empty());
        EXPECT_EQ(ads().SceneId(), GetParam().index);
    } else {
        EXPECT_EQ(log.errors(), (std::vector<std::string>{"Scene Id is out of range", "Scene Id is out of range"}));
        EXPECT_EQ(ads().SceneId(), 0) << "a refused request leaves SceneId alone";
    }
}
// Two screens make 0 and 1 valid. 2 is the first index past the end and -1 the first below the
// start.
INSTANTIATE_TEST_SUITE_P(Indices, SceneIndex, ::testing::Values(
    IndexCase{1, true}, IndexCase{2, false}, IndexCase{-1, false}));

TEST_F(Service, AnEmptyScreenListRefusesEveryIndex) {
    test::ExpectErrors expected("ads", "Scene Id is out of range", 3);
    AdSequence c = two_screens();
    // With no screens even index 0 is out of range. Initialization raises no error of its own, so
    // the three expected ones belong to the three shows.
    c.sequence.clear();
    start(c);
    initialize();
    test::LogWatch log;
    ads().ShowInterstitialAd(0);
    ads().ShowRewardedAd(0);
    ads().ShowBanner(0);
    EXPECT_EQ(log.errors().size(), 3u);
    for (const auto& e : log.errors()) EXPECT_EQ(e, "Scene Id is out of range");
}

// ---------------------------------------------------------------- waterfalls

struct FallCase {
    std::vector<IT> list;
    IT failOver;
    // Each flag covers both kinds of its network: admob_fills sets the rule for the interstitial
    // unit and for the rewarded unit.
    bool admob_fills, corvid_fills;
    const char* shown;  // unit shown, "" for none
};
void PrintTo(const FallCase& c, std::ostream* os) { *os << "list of " << c.list.size() << ", fills " << c.admob_fills << "/" << c.corvid_fills << " -> \"" << c.shown << "\""; }
class Waterfall : public Service, public ::testing::WithParamInterface<FallCase> {};

TEST_P(Waterfall, ShowsTheFirstReadyNetworkThenTheFailOver) {
    AdSequence c = two_screens();
    c.sequence[1].interstitial.sequence = GetParam().list;
    c.sequence[1].interstitial.failOver = GetParam().failOver;
    // The default entries go first, then each interstitial network is translated to its rewarded
    // counterpart. The kinds are separate enumerations with different values, 0 and 10 for Admob.
    c.sequence[1].rewarded.sequence.clear();
    for (auto n : GetParam().list) c.sequence[1].rewarded.sequence.push_back(n == IT::Admob ? RT::Admob : RT::Corvid);
    c.sequence[1].rewarded.failOver = GetParam().failOver == IT::Admob ? RT::Admob : RT::Corvid;
    start(c);
    // The rules need the sandbox pointer that start sets, and they must be in place before the
    // loads whose outcome they decide.
    fill("unit-interstitial", GetParam().admob_fills);
    fill("unit-rewarded", GetParam().admob_fills);
    fill("place-interstitial", GetParam().corvid_fills);
    fill("place-rewarded", GetParam().corvid_fills);
    initialize_and_load();
    test::LogWatch log;
    ads().ShowInterstitialAd(1);
    step();
    const std::string shown = GetParam().shown;
    EXPECT_EQ(shown_units(), shown.empty() ? std::vector<std::string>{} : std::vector<std::string>{shown});
    for (const auto& l : log.lines(engine::log::Level::warn))
        EXPECT_NE(l.component, "ads") << "nothing shown is not worth a message: " << l.text;
    // An interstitial still open would be in the way of the rewarded video. In the row where
    // nobody fills there is none to close, and act would fail the test.
    if (sandbox->overlay()) act(sdk::Action::close);

    // The rewarded waterfall takes the same road over its own plan.
    const std::string rewarded = shown.empty() ? "" : shown == "unit-interstitial" ? "unit-rewarded" : "place-rewarded";
    ads().ShowRewardedAd(1);
    step();
    auto units = shown_units();
    // The journal covers the whole run, so units holds the interstitial first and the rewarded
    // video second.
    EXPECT_EQ(units.size(), shown.empty() ? 0u : 2u);
    if (!rewarded.empty() && units.size() == 2) {
        EXPECT_EQ(units[1], rewarded);
    }
}
// The first two rows show the list order at work and the third that no fill means no show. In the
// fourth and sixth the listed network has no ad and a fail-over from outside the list serves; in
// the fifth the list is empty.
INSTANTIATE_TEST_SUITE_P(Plans, Waterfall, ::testing::Values(
    FallCase{{IT::Admob, IT::Corvid}, IT::Corvid, true, true, "unit-interstitial"},
    FallCase{{IT::Admob, IT::Corvid}, IT::Corvid, false, true, "place-interstitial"},
    FallCase{{IT::Admob, IT::Corvid}, IT::Corvid, false, false, ""},
    FallCase{{IT::Admob}, IT::Corvid, false, true, "place-interstitial"},   // the fail-over serves
    FallCase{{}, IT::Admob, true, true, "unit-interstitial"},               // an empty list goes straight to it
    FallCase{{IT::Corvid}, IT::Admob, true, false, "unit-interstitial"}));

TEST_F(Service, AskingTheSecondNetworksInterstitialLogsEveryAsk) {
    start();
    // Without a fill for Admob the waterfall goes on to Corvid, whose readiness check writes a log
    // line each time it is asked.
    fill("unit-interstitial", false);
    initialize_and_load();
    test::LogWatch log;
    ads().ShowInterstitialAd(0);
    const auto lines = ads_lines(log);
    // Once by the waterfall, once more inside its ShowAd.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "Corvid Ads Interstitial Loaded"), 2);
}

TEST_F(Service, InterstitialsKeepComingAfterTheFirst) {
    AdSequence c = two_screens();
    // Three interstitials follow within a few frames. Under the usual 60 seconds the second round
    // would already show nothing.
    c.interstitialMinInterval = 0.0f;  // no cap
    start(c);
    initialize_and_load();
    for (int round = 0; round < 3; ++round) {
        ads().ShowInterstitialAd(0);
        step();
        ASSERT_TRUE(sandbox->overlay()) << "round " << round;
        EXPECT_EQ(sandbox->overlay()->unit, "unit-interstitial") << "round " << round;
        act(sdk::Action::close);
        world.e->load_scene("Other");  // the next scene load asks for the next ad
        step(3);
    }
}

// ---------------------------------------------------------------- the interstitial cap

struct CapCase {
    const char* name;
    bool old_file;   // the configuration from a file written before the cap (no field): 60 s
    float interval;  // else this cap
    double apart;    // seconds of the real clock between the two requests
    int shown;       // interstitials on screen of the two
};
void PrintTo(const CapCase& c, std::ostream* os) { *os << c.name; }
class InterstitialCap : public Service, public ::testing::WithParamInterface<CapCase> {};

// Shows an interstitial on one screen, two rewarded videos right after it, and asks for another
// interstitial on the other screen once the row's time has passed. Journal and overlay must then
// agree on whether it appeared.
TEST_P(InterstitialCap, ShowsAtMostOneInTheIntervalAndNeverCapsRewards) {
    const CapCase k = GetParam();
    AdSequence c = two_screens();
    if (k.old_file) {
        // the test's plan, read back from a file without the field
        std::string error;
        // interstitialMinInterval is left out, so the loader's default of 60 applies. The 0.0f in
        // the OldFile rows is not read on this path.
        auto read = AdSequence::FromJson(R"({"Init": "OnDemad", "logType": "Full", "sequence": [
            {"interstitial": {"sequence": ["Admob"]}, "rewarded": {"sequence": ["Admob"]}},
            {"interstitial": {"sequence": ["Admob"]}, "rewarded": {"sequence": ["Admob"]}}],
            "adIds": {"admobIds": {"Interstitial": "unit-interstitial", "RewardedVideo": "unit-rewarded"}}})", error);
        ASSERT_TRUE(read) << error;
        c = std::move(*read);
    } else {
        c.interstitialMinInterval = k.interval;
    }
    start(c);
    initialize_and_load();
    // Counts over the whole run and leaves out shows that put nothing on screen, so 2 means that
    // the second request got through.
    auto interstitials = [&] {
        int n = 0;
        for (const auto& j : journal("show", "interstitial")) n += j.outcome != "not_ready" && j.outcome != "failed";
        return n;
    };
    // A shown ad is used up. Without new loads the second interstitial could be missing for want
    // of an ad, and the test would not tell that from the cap.
    auto reload = [&] {
        ads().LoadAds();
        step(2);
    };
    // Taken before the first request, so k.apart is the time between the two requests. It is the
    // unscaled clock, the same one the wait below reads.
    const double first = e().time().unscaled_time;
    ads().ShowInterstitialAd(1);
    step();
    ASSERT_EQ(interstitials(), 1);
    // Rewarded videos right after it, and again: the player asked, none is held back.
    for (int i = 0; i < 2; ++i) {
        // Closes what the round before left open: the interstitial at first, then the finished
        // video, whose overlay stays until it is closed.
        act(sdk::Action::close);
        reload();
        ads().ShowRewardedAd(1);
        step();
        ASSERT_TRUE(sandbox->overlay()) << "rewarded " << i;
        EXPECT_EQ(sandbox->overlay()->kind, "rewarded");
        act(sdk::Action::finish);
    }
    act(sdk::Action::close);
    // Loads before the wait, so an ad is ready when the time is up. The small margin in the wait
    // keeps rounding in the summed frame times from costing an extra frame.
    reload();
    while (e().time().unscaled_time < first + k.apart - 1e-6) step();
    ads().ShowInterstitialAd(0);  // the cap spans the screens: menu and play count together
    step();
    EXPECT_EQ(interstitials(), k.shown);
    // The earlier ads were all closed, so an overlay here can only be the second interstitial.
    EXPECT_EQ(sandbox->overlay().has_value(), k.shown == 2);
}
// 30 is less than 60 and holds the second one back, 61 lets it through, and a cap of 0 allows it
// after one second. The names become part of the test names, so they must be unique and made of
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Gaps, InterstitialCap, ::testing::Values(
    CapCase{"ThirtySecondsApart", false, 60.0f, 30.0, 1},
    CapCase{"SixtyOneSecondsApart", false, 60.0f, 61.0, 2},
    CapCase{"OldFileThirtySecondsApart", true, 0.0f, 30.0, 1},
    CapCase{"OldFileSixtyOneSecondsApart", true, 0.0f, 61.0, 2},
    CapCase{"NoCap", false, 0.0f, 1.0, 2}),
    [](const auto& i) { return std::string(i.param.name); });

// ---------------------------------------------------------------- full-screen reloads

TEST_F(Service, EverySceneLoadAsksEveryFullScreenNetworkAgain) {
    start();
    initialize();
    EXPECT_TRUE(journal("load").empty()) << "the first ads come with the first scene load";
    RewardProbe& p = probe();
    // Subscribed once, before both loads. The probe sits on the service's object, so the reference
    // stays good through the scene changes.
    ads().OnRewardedAdLoaded += Callback::Of<&RewardProbe::ad_loaded>(p);
    for (int load = 1; load <= 2; ++load) {
        world.e->load_scene(load == 1 ? "Other" : "Main");
        step(3);
        // The journal adds up, with two networks for each kind: after the second load it holds 4
        // interstitial and 4 rewarded requests.
        EXPECT_EQ(journal("load", "interstitial").size(), 2u * load);
        EXPECT_EQ(journal("load", "rewarded").size(), 2u * load);
        EXPECT_TRUE(journal("load", "banner").empty()) << "banners load when shown";
        EXPECT_EQ(p.loaded, 2 * load) << "each rewarded network's load reaches the game's callback";
    }
}

TEST_F(Service, ASecondServiceObjectRemovesItself) {
    start();
    initialize();
    OrbwickAdsMediation* first = &ads();
    world.e->load_scene("Other");
    // Gives the service object that the scene "Other" brings along time to find the first one and
    // remove itself.
    step(2);
    EXPECT_EQ(OrbwickAdsMediation::Instance(), first);
    EXPECT_EQ(world.e->find_components<OrbwickAdsMediation>().size(), 1u);
    EXPECT_TRUE(ads().IsInitialized());
}

// ---------------------------------------------------------------- rewarded chain

struct RewardCase {
    const char* unit;      // the network that fills
    sdk::Action action;    // what the player does
    bool pays;
};
void PrintTo(const RewardCase& c, std::ostream* os) { *os << c.unit << (c.action == sdk::Action::finish ? " finished" : " skipped"); }
class RewardChain : public Service, public ::testing::WithParamInterface<RewardCase> {};

TEST_P(RewardChain, PaysOnlyAFinishedVideoAndOnlyOnce) {
    start();
    // Turns off the network that the row does not name. For "place-rewarded" this leaves Admob
    // empty, so the waterfall passes on to Corvid.
    fill(std::string(GetParam().unit) == "unit-rewarded" ? "place-rewarded" : "unit-rewarded", false);
    initialize_and_load();
    RewardProbe& p = probe();
    p.remove_itself = false;  // even a callback that stays subscribed hears one reward per video
    ads().OnRewardedAdCompleted += Callback::Of<&RewardProbe::reward_giving>(p);
    ads().ShowRewardedAd(1);
    step();
    ASSERT_TRUE(sandbox->overlay());
    EXPECT_EQ(sandbox->overlay()->unit, GetParam().unit);
    act(GetParam().action);
    // The player's action may already have ended the overlay, and act fails the test when there is
    // nothing to act on.
    if (sandbox->overlay()) act(sdk::Action::close);
    step(2);
    // The probe is still subscribed, so a reward reported at the finish and again at the close
    // would count 2.
    EXPECT_EQ(p.paid, GetParam().pays ? 1 : 0);
    EXPECT_FALSE(sandbox->overlay());
}
INSTANTIATE_TEST_SUITE_P(Plays, RewardChain, ::testing::Values(
    RewardCase{"unit-rewarded", sdk::Action::finish, true},
    RewardCase{"unit-rewarded", sdk::Action::skip, false},
    RewardCase{"place-rewarded", sdk::Action::finish, true},
    RewardCase{"place-rewarded", sdk::Action::skip, false}));

TEST_F(Service, ARewardFailingToShowPaysNothing) {
    start();
    initialize_and_load();
    // Set after the loads, so the ads are ready and the failure comes at the show, not at the
    // load.
    rule("*", sdk::RuleChange{.show_fails = true});
    RewardProbe& p = probe();
    ads().OnRewardedAdCompleted += Callback::Of<&RewardProbe::reward_giving>(p);
    ads().ShowRewardedAd(0);
    step(3);
    EXPECT_EQ(p.paid, 0);
}

TEST_F(Service, ACallbackThatRemovesItselfRunsForTheFirstRewardOnly) {
    start();
    fill("unit-rewarded", false);  // the second network reloads by itself after each video
    initialize_and_load();
    RewardProbe& p = probe();
    ads().OnRewardedAdCompleted += Callback::Of<&RewardProbe::reward_giving>(p);
    for (int video = 0; video < 2; ++video) {
        ads().ShowRewardedAd(0);
        step();
        ASSERT_TRUE(sandbox->overlay()) << "video " << video;
        act(sdk::Action::finish);
        act(sdk::Action::close);
        step(2);
    }
    // Both videos were finished, but the probe took its callback off the list while handling the
    // first.
    EXPECT_EQ(p.paid, 1);
}

// ---------------------------------------------------------------- banners

TEST_F(Service, OnlyTheFirstBannerNetworkIsAskedEvenWhenItFails) {
    AdSequence c = two_screens();
    // Corvid stands second and would fill. A banner waterfall would therefore make a second
    // request, and the single journal entry shows that there is none.
    c.sequence[0].banner.sequence = {BT::Admob, BT::Corvid};
    c.sequence[1].banner.sequence.clear();  // goes to the fail-over
    start(c);
    fill("unit-banner", false);
    initialize();
    ads().ShowBanner(0);
    step(2);
    ASSERT_EQ(journal("load", "banner").size(), 1u);
    EXPECT_EQ(journal("load", "banner")[0].outcome, "no_fill");
    EXPECT_EQ(journal("load", "banner")[0].network, "mobileads");
    ads().ShowBanner(1);
    step(2);
    // The journal adds up: entry 0 is the failed request of screen 0, entry 1 the one for screen
    // 1, whose empty list leads to the fail-over.
    ASSERT_EQ(journal("load", "banner").size(), 2u);
    EXPECT_EQ(journal("load", "banner")[1].network, "corvid");
    EXPECT_TRUE(ads().ShowingBanner());
}

TEST_F(Service, BannerEnableIsNotConsulted) {
    AdSequence c = two_screens();
    // Has no effect on ShowBanner, unlike _enable in the native and icon plans, which decides
    // whether those ads are shown.
    c.sequence[0].banner.Enable = false;
    start(c);
    initialize();
    ads().ShowBanner(0);
    step(2);
    ASSERT_EQ(sandbox->banners().size(), 1u);
    EXPECT_TRUE(sandbox->banners()[0].visible);
}

TEST_F(Service, ASecondBannerReplacesTheFirstInsteadOfStacking) {
    start();
    initialize();
    ads().ShowBanner(0);
    step(2);
    // Both screens list Admob, so the same adapter is asked again and has to give up its first
    // view. Banners of two different networks do stand side by side, as BannerPositions shows.
    ads().ShowBanner(1);
    step(2);
    ASSERT_EQ(sandbox->banners().size(), 1u) << "the first view was released";
    EXPECT_TRUE(sandbox->banners()[0].visible);
    ads().HideBanner();
    step();
    EXPECT_TRUE(sandbox->banners().empty()) << "live views return to zero";
    EXPECT_TRUE(ads().ShowingBanner()) << "stays true after a hide";
    ads().HideBanner();  // hiding again changes nothing
    step();
    EXPECT_TRUE(sandbox->banners().empty());
}

struct BannerHideCase {
    std::vector<BT> list;
    // The unit whose load is delayed; it must belong to the network in list, or the banner would
    // arrive before the hide.
    const char* unit;
};
void PrintTo(const BannerHideCase& c, std::ostream* os) { *os << c.unit; }
class BannerHide : public Service, public ::testing::WithParamInterface<BannerHideCase> {};

TEST_P(BannerHide, WinsOverALoadInFlight) {
    AdSequence c = two_screens();
    c.sequence[0].banner.sequence = GetParam().list;
    start(c);
    // The delay has to outlast the three frames before the hide and end within the sixty after it,
    // so that the answer arrives while the test is watching.
    rule(GetParam().unit, sdk::RuleChange{.latency_ms = 500});
    initialize();
    ads().ShowBanner(0);
    step(3);
    ads().HideBanner();
    for (int i = 0; i < 60; ++i) {
        step();
        // Looked at in each frame, since a banner that came up for a moment could be gone again by
        // the end.
        for (const auto& b : sandbox->banners()) ASSERT_FALSE(b.visible) << "a banner appeared after the hide";
    }
    EXPECT_TRUE(sandbox->banners().empty());
}
INSTANTIATE_TEST_SUITE_P(Networks, BannerHide, ::testing::Values(
    BannerHideCase{{BT::Admob}, "unit-banner"}, BannerHideCase{{BT::Corvid}, "place-banner"}));

struct PositionCase {
    NetworkType::BannerPosition position;
    int mobileads, corvid;  // each network's own number
};
void PrintTo(const PositionCase& c, std::ostream* os) { *os << ToString(c.position); }
class BannerPositions : public Service, public ::testing::WithParamInterface<PositionCase> {};

TEST_P(BannerPositions, MapToEachNetworksNumbering) {
    AdSequence c = two_screens();
    c.sequence[0].banner.bannerPosition = GetParam().position;
    c.sequence[1].banner.bannerPosition = GetParam().position;
    // Screen 0 stays with Admob and screen 1 goes to Corvid, so one banner of each network is up
    // at the same time with the same configured position.
    c.sequence[1].banner.sequence = {BT::Corvid};
    start(c);
    initialize();
    ads().ShowBanner(0);
    step(2);
    ads().ShowBanner(1);
    step(2);
    const auto banners = sandbox->banners();
    ASSERT_EQ(banners.size(), 2u) << "one banner of each network";
    for (const auto& b : banners)
        EXPECT_EQ(b.position, b.network == "corvid" ? GetParam().corvid : GetParam().mobileads) << b.network;
}
// The two numberings agree only on Bottom_Right, which is 5 in both. Top_Right is 3 for mobileads
// and 2 for corvid, so handing one network's number to the other would put the banner in the wrong
// place.
INSTANTIATE_TEST_SUITE_P(All, BannerPositions, ::testing::Values(
    PositionCase{NetworkType::BannerPosition::Top_Center, 0, 1},
    PositionCase{NetworkType::BannerPosition::Top_Right, 3, 2},
    PositionCase{NetworkType::BannerPosition::Top_Left, 2, 0},
    PositionCase{NetworkType::BannerPosition::Bottom_Center, 1, 4},
    PositionCase{NetworkType::BannerPosition::Bottom_Right, 5, 5},
    PositionCase{NetworkType::BannerPosition::Bottom_Left, 4, 3}));

TEST_F(Service, BannerSizesMapForTheFirstNetwork) {
    AdSequence c = two_screens();
    // Changes screen 1 only; screen 0 keeps the default size, which comes out 320 wide.
    c.sequence[1].banner.BannerSize = NetworkType::BannerSize::SmartBanner;
    start(c);
    initialize();
    ads().ShowBanner(0);
    step(2);
    EXPECT_EQ(sandbox->banners().at(0).width, 320);
    ads().ShowBanner(1);
    step(2);
    // Index 0 again, because the second show replaced the first banner instead of adding one.
    EXPECT_EQ(sandbox->banners().at(0).width, -1) << "full width";
}

// ---------------------------------------------------------------- icon ads

TEST_F(Service, TheIconBecomesTheHouseAdWithOneClickAction) {
    start();
    initialize();
    const auto icon = world.e->find("Canvas/Icon");
    // Repeated so that a click action added on each show would be noticed: one click would then
    // open the address three times.
    for (int i = 0; i < 3; ++i) ads().ShowIconAd(icon, 0);
    auto& o = world.obj("Canvas/Icon");
    EXPECT_TRUE(o.active_self());
    EXPECT_EQ(o.get_component<engine::Image>()->sprite, "house_icon");
    // The size comes from _size in the plan and replaces the 10 by 10 that the scene gives the
    // icon.
    EXPECT_EQ(o.get_component<engine::RectTransform>()->size_delta, glm::vec2(120.0f, 90.0f));
    config()._url = "https://ironstreet.example/later";  // read at click time
    ASSERT_TRUE(o.get_component<engine::Button>()->click());
    EXPECT_EQ(world.e->opened_urls(), std::vector<std::string>{"https://ironstreet.example/later"});
    ads().HideIconAd(icon);
    EXPECT_FALSE(o.active_self());
    EXPECT_TRUE(o.get_component<engine::Button>()) << "the button stays for the next show";
}

TEST_F(Service, IconsAreHiddenWhereTheScreenHasNoneOrThereIsNoPicture) {
    start();
    initialize();
    const auto icon = world.e->find("Canvas/Icon");
    // Made visible first, so that ShowIconAd has something to hide.
    world.obj("Canvas/Icon").set_active(true);
    ads().ShowIconAd(icon, 1);
    EXPECT_FALSE(world.obj("Canvas/Icon").active_self()) << "screen 1 has no icon ads";
    // The index itself is valid, so the request counts and moves SceneId although no icon is
    // shown.
    EXPECT_EQ(ads().SceneId(), 1);
    // Edits the configuration in use, so the next show finds no picture name.
    config()._icon.clear();
    ads().ShowIconAd(icon, 0);
    EXPECT_FALSE(world.obj("Canvas/Icon").active_self()) << "no picture configured";
}

// ---------------------------------------------------------------- native ads

TEST_F(Service, ANativeAdFillsThePanelWhenItArrives) {
    start();
    initialize();
    // Sends the request. No frame has been stepped yet, so the panel must still be hidden even
    // though the sandbox answers without latency.
    world.obj("Canvas/Native").set_active(true);
    EXPECT_FALSE(world.obj("Canvas/Native/Panel").active_self()) << "hidden until the ad arrives";
    step(2);
    ASSERT_TRUE(world.obj("Canvas/Native/Panel").active_self());
    ASSERT_EQ(sandbox->natives().size(), 1u);
    const sdk::NativeState n = sandbox->natives()[0];
    EXPECT_EQ(world.comp<engine::RawImage>("Canvas/Native/Panel/Icon").texture, n.icon);
    EXPECT_EQ(world.comp<engine::RawImage>("Canvas/Native/Panel/Choices").texture, n.adchoices);
    EXPECT_EQ(world.comp<engine::Text>("Canvas/Native/Panel/Headline").text, n.headline);
    EXPECT_EQ(world.comp<engine::Text>("Canvas/Native/Panel/Action").text, n.call_to_action);
    // Keeps the comparisons above from passing on two empty headlines.
    EXPECT_FALSE(n.headline.empty());
    EXPECT_EQ(n.views.size(), 4u) << "the four views are registered with the ad";
    // active_self is the panel's own flag, so a false here means that the placement switched the
    // panel off, not merely that its parent is inactive.
    world.obj("Canvas/Native").set_active(false);
    EXPECT_FALSE(world.obj("Canvas/Native/Panel").active_self());
}

TEST_F(Service, ANativeAdHiddenBeforeItArrivesStaysHidden) {
    start();
    // The delay keeps the ad on its way while HideNativeAd is called. The forty frames after that
    // have to outlast it, so that the ad really arrives and is turned away.
    rule("unit-native", sdk::RuleChange{.latency_ms = 300});
    initialize();
    world.obj("Canvas/Native").set_active(true);
    step(2);
    ads().HideNativeAd();
    step(40);
    EXPECT_FALSE(world.obj("Canvas/Native/Panel").active_self());
}

TEST_F(Service, AScreenWithoutNativeAdsChangesNothing) {
    AdSequence c = two_screens();
    c.sequence[0].nativeAd._enable = false;
    start(c);
    initialize();
    // Moves SceneId to 1, so a request for screen 0 that changed it would show. Icons behave
    // differently: asking for one on a screen without icons does set SceneId.
    ads().ShowBanner(1);
    world.obj("Canvas/Native").set_active(true);  // asks for screen 0
    step(3);
    EXPECT_FALSE(world.obj("Canvas/Native/Panel").active_self());
    EXPECT_TRUE(journal("load", "native").empty());
    EXPECT_EQ(ads().SceneId(), 1) << "not even SceneId";
}

// ---------------------------------------------------------------- clicks

TEST_F(Service, APlayersClicksReachTheAdaptersLogs) {
    AdSequence c = two_screens();
    // Gives screen 1 the other network's banner, so that clicks can be followed through both
    // adapters.
    c.sequence[1].banner.sequence = {BT::Corvid};
    start(c);
    initialize_and_load();
    test::LogWatch log;
    ads().ShowBanner(0);
    step(2);
    act(sdk::Action::click);  // the first network's banner
    step(2);
    for (const char* line : {"Admob Banner Opened", "Admob Banner leaving application", "Admob Banner Closed"})
        EXPECT_TRUE(log.contains(line)) << line;
    // act names no target, so each ad is hidden before the next one is shown and the click has a
    // single place to go.
    ads().HideBanner();
    ads().ShowBanner(1);
    step(2);
    act(sdk::Action::click);  // the second network's banner
    EXPECT_TRUE(log.contains("Corvid Ads Banner Clicked"));
    ads().HideBanner();
    world.obj("Canvas/Native").set_active(true);
    step(2);
    act(sdk::Action::click);
    EXPECT_TRUE(log.contains("Admob Native Ad Impression"));
    EXPECT_TRUE(log.contains("Admob Native Ad clicked"));
    ads().ShowInterstitialAd(0);
    step();
    act(sdk::Action::click);
    step();
    EXPECT_TRUE(log.contains("User leaving application"));
    EXPECT_TRUE(log.errors().empty());
}

// ---------------------------------------------------------------- delivery

// Ten thousand load outcomes, worked out on the sandbox's worker: every one
// reaches the game through the adapters, on the game thread, in request order.
TEST_F(Service, TenThousandLoadsAreAllDeliveredInOrderOnTheGameThread) {
    start();
    initialize();
    // Raised while the loop writes its many thousand lines and set back afterwards. The lines are
    // still recorded, and since reads them.
    engine::log::set_echo_level(engine::log::Level::warn);
    const std::thread::id game = std::this_thread::get_id();
    int off_thread = 0;
    const char tag = 0;
    // The list belongs to the base class, so one subscription hears the loads of both networks.
    RewardedBase::OnAdLoaded() += Callback(7, &tag, [&] {
        if (std::this_thread::get_id() != game) ++off_thread;
    });
    auto* admob = NetworkInitialization::GetAdNetwork<RewardedBase>(RT::Admob);
    auto* corvid = NetworkInitialization::GetAdNetwork<RewardedBase>(RT::Corvid);
    ASSERT_TRUE(admob && corvid);
    std::vector<std::string> order;
    // Starts behind the lines already written. since moves next on past what it has read, so a
    // line is collected once.
    std::uint64_t next = engine::log::next_index();
    auto collect = [&] {
        for (const auto& l : engine::log::since(next, &next))
            if (l.text == "Admob Rewarded Video Loaded" || l.text == "CorvidAds Rewarded Ad Available") order.push_back(l.text);
    };
    // Two requests a round, Admob first: 5000 rounds make 10000 outcomes that must alternate
    // strictly.
    for (int i = 0; i < 5000; ++i) {
        admob->LoadAd();
        corvid->LoadAd();
        step();
        if (i % 100 == 0) collect();
    }
    // Lets the last answers arrive. The loop collected for the last time at i = 4900, so the call
    // below fetches the remaining 99 rounds.
    step(2);
    collect();
    engine::log::set_echo_level(engine::log::Level::info);
    EXPECT_EQ(off_thread, 0);
    // More entries would mean an outcome delivered twice, fewer one that was lost. Checked first,
    // because a lost or doubled entry would upset the alternation below.
    ASSERT_EQ(order.size(), 10000u);
    // Even positions belong to Admob and odd ones to Corvid. The assertion stops at the first
    // mismatch, since one shifted entry would otherwise fail all the later ones too.
    for (std::size_t i = 0; i < order.size(); ++i)
        ASSERT_EQ(order[i], i % 2 == 0 ? "Admob Rewarded Video Loaded" : "CorvidAds Rewarded Ad Available") << "event " << i;
}

}  // namespace
