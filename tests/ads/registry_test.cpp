// The adapter registry, initialization once per network and kind, the log
// levels and the callback lists.
#include "ads/adapters/admob.h"
#include "ads/adapters/corvid.h"
#include <optional>

#include "fixture.h"

namespace {

using namespace adstest;

// Exercises the tables beneath the ad service. InitializeAdNetworks fills the dictionary of
// NetworkInitialization with an adapter or null under each integer key, Validator finds factories
// by exact names, and InitializeAd then starts one adapter and records its key in the caller's
// list. The dictionary is reached through static functions and may be filled only once in a run,
// so tests that need adapters start the engine first and fill it themselves. The remaining tests
// check which severities Logs::ShowLog writes at each level and how CallbackList removes and runs
// its entries.
class Registry : public AdsFixture {};

TEST_F(Registry, HoldsTheSevenAdaptersAndNothingForTheAbsentNetworks) {
    start();
    bool completed = false;
    ASSERT_TRUE(OrbwickAdsData::InitializeAdNetworks([&] { completed = true; }));
    // No frame is stepped in between, so the completion callback has to run before the call
    // returns.
    EXPECT_TRUE(completed);
    const auto& table = NetworkInitialization::dictionaryNetworks();
    std::vector<int> keys;
    for (const auto& [k, v] : table) keys.push_back(k);
    // Eleven keys, of which four hold null, which leaves the seven adapters of the test's name.
    EXPECT_EQ(keys, (std::vector<int>{0, 1, 2, 3, 10, 11, 12, 20, 21, 22, 30}));
    for (int absent : {2, 3, 12, 22}) EXPECT_EQ(table.at(absent), nullptr) << absent;
    using namespace Orbwick::Adpater;
    // A dynamic_cast gives null for an empty entry as well as for another class, so each of these
    // lines checks presence and type together.
    EXPECT_TRUE(dynamic_cast<Admob::AdmobInterstitial*>(table.at(0).get()));
    EXPECT_TRUE(dynamic_cast<CorvidAds::CorvidInterstitial*>(table.at(1).get()));
    EXPECT_TRUE(dynamic_cast<Admob::AdmobRewarded*>(table.at(10).get()));
    EXPECT_TRUE(dynamic_cast<CorvidAds::CorvidRewarded*>(table.at(11).get()));
    EXPECT_TRUE(dynamic_cast<Admob::AdmobBanner*>(table.at(20).get()));
    EXPECT_TRUE(dynamic_cast<CorvidAds::CorvidBanner*>(table.at(21).get()));
    EXPECT_TRUE(dynamic_cast<Admob::AdmobNativeAd*>(table.at(30).get()));
    EXPECT_EQ(NetworkInitialization::GetAdNetwork<InterstitialBase>(99), nullptr) << "outside every enumeration";
    EXPECT_EQ(NetworkInitialization::GetAdNetwork<RewardedBase>(0), nullptr) << "key 0 is an interstitial";
    EXPECT_TRUE(sandbox->journal().empty()) << "making adapters contacts no network";
}

TEST_F(Registry, ASecondFillStopsWithAnErrorAndKeepsTheFirstAdapters) {
    test::ExpectErrors expected("ads", "already in the registry");
    start();
    ASSERT_TRUE(OrbwickAdsData::InitializeAdNetworks());
    // Kept only to compare identity after the second fill; the table's smart pointer stays the
    // owner.
    AdNetworkAdapter* first = NetworkInitialization::dictionaryNetworks().at(0).get();
    // Created after the first fill, so the "Initialized" line of that fill is not seen and its
    // absence below speaks for the second one.
    test::LogWatch log;
    bool completed = false;
    EXPECT_FALSE(OrbwickAdsData::InitializeAdNetworks([&] { completed = true; }));
    EXPECT_FALSE(completed);
    EXPECT_EQ(NetworkInitialization::dictionaryNetworks().at(0).get(), first);
    EXPECT_EQ(log.errors().size(), 1u);
    EXPECT_FALSE(log.contains("InitializeAdNetworks Initialized"));
}

// The plain form answers whether a name is known. The form with a template argument also makes the
// product and returns null when it is not of the base asked for.
TEST(AdValidator, LooksNamesUpExactly) {
    EXPECT_TRUE(Validator::validateScript("Orbwick.Adpater.Admob", "AdmobInterstitial"));
    EXPECT_TRUE(Validator::validateScript("Orbwick.Adpater.CorvidAds", "CorvidBanner"));
    EXPECT_FALSE(Validator::validateScript("Orbwick.Adapter.Admob", "AdmobInterstitial")) << "the namespace is \"Adpater\"";
    EXPECT_FALSE(Validator::validateScript("orbwick.adpater.admob", "AdmobInterstitial"));
    EXPECT_FALSE(Validator::validateScript("Orbwick.Adpater", "AdmobInterstitial"));
    EXPECT_FALSE(Validator::validateScript("Orbwick.Adpater.AudienceNetwork", "AudienceNetworkBanner"));
    EXPECT_EQ(Validator::validateScript<InterstitialBase>("AdmobInterstitial"), nullptr) << "bare class names are not keys";
    EXPECT_EQ(Validator::validateScript<BannerBase>("Orbwick.Adpater.Admob", "AdmobInterstitial"), nullptr)
        << "a product of another base is nothing";
    // One factory for each non-null entry that InitializeAdNetworks puts into the dictionary.
    EXPECT_EQ(Validator::Factories().size(), 7u);
}

// Fills the dictionary but starts no adapter, so each test calls InitializeAd itself with its own
// lists.
class InitializeAd : public AdsFixture {
protected:
    void SetUp() override {
        start();
        ASSERT_TRUE(OrbwickAdsData::InitializeAdNetworks());
    }
};

TEST_F(InitializeAd, OncePerNetworkAndKind) {
    // The lists receive dictionary keys, which differ by kind: Admob is 0 as an interstitial and
    // 10 as a rewarded network.
    std::vector<int> interstitials, rewarded;
    test::LogWatch log;
    const auto c = NetworkType::Consent::Default;
    EXPECT_TRUE(NetworkInitialization::InitializeAd(IT::Admob, interstitials, NetworkInitialization::interstitialID, c));
    EXPECT_FALSE(NetworkInitialization::InitializeAd(IT::Admob, interstitials, NetworkInitialization::interstitialID, c));
    EXPECT_TRUE(NetworkInitialization::InitializeAd(RT::Admob, rewarded, NetworkInitialization::rewardedVideoID, c))
        << "the same network under another kind is another adapter";
    EXPECT_EQ(interstitials, std::vector<int>{0});
    EXPECT_EQ(rewarded, std::vector<int>{10});
    std::vector<std::string> lines;
    for (auto& l : log.lines())
        if (l.component == "ads") lines.push_back(l.text);
    // Three calls but two lines: the refused repeat must not log anything.
    EXPECT_EQ(lines, (std::vector<std::string>{"Admob Interstitial Initialized", "Admob Rewarded Initialized"}));
}

TEST_F(InitializeAd, AbsentAdaptersAndBadKindsChangeNothing) {
    std::vector<int> list;
    test::LogWatch log;
    const auto c = NetworkType::Consent::Default;
    // The keys of these first three calls, 2, 3 and 22, are in the dictionary but hold null, so
    // there is nothing to start.
    EXPECT_FALSE(NetworkInitialization::InitializeAd(IT::AudienceNetwork, list, NetworkInitialization::interstitialID, c));
    EXPECT_FALSE(NetworkInitialization::InitializeAd(IT::OrbwickAds, list, NetworkInitialization::interstitialID, c));
    EXPECT_FALSE(NetworkInitialization::InitializeAd(BT::AudienceNetwork, list, NetworkInitialization::bannerID, c));
    // Here the adapter exists and the kind is wrong: 4 matches none, so key 0 is not started.
    EXPECT_FALSE(NetworkInitialization::InitializeAd(IT::Admob, list, 4, c));
    EXPECT_FALSE(NetworkInitialization::InitializeAd(IT::Admob, list, NetworkInitialization::bannerID, c))
        << "key 0 under the banner kind is no banner adapter";
    EXPECT_TRUE(list.empty());
    EXPECT_TRUE(log.lines().empty());
}

// ---- log levels

struct LevelCase {
    NetworkType::LogLevel level;
    LogType type;
    bool written;
};
void PrintTo(const LevelCase& c, std::ostream* os) { *os << static_cast<int>(c.level) << "/" << static_cast<int>(c.type); }
class LogLevels : public AdsFixture, public ::testing::WithParamInterface<LevelCase> {};

TEST_P(LogLevels, WriteBySeverity) {
    AdSequence c = two_screens();
    // ShowLog takes its level from the configuration, so the plan is changed before start installs
    // it.
    c.logType = GetParam().level;
    start(c);
    test::LogWatch log;
    // Optional because only the error rows expect an error. It is created before ShowLog and lives
    // to the end of the test.
    std::optional<test::ExpectErrors> expected;
    if (GetParam().type == LogType::Error) expected.emplace("ads", "a line");
    Logs::ShowLog("a line", GetParam().type);
    EXPECT_EQ(log.contains("a line"), GetParam().written);
}
// None lets errors through and drops the other two severities tried; Full adds warnings and plain
// lines. Assert and Exception are not written even at Full.
INSTANTIATE_TEST_SUITE_P(Table, LogLevels, ::testing::Values(
    LevelCase{NetworkType::LogLevel::None, LogType::Error, true},
    LevelCase{NetworkType::LogLevel::None, LogType::Warning, false},
    LevelCase{NetworkType::LogLevel::None, LogType::Log, false},
    LevelCase{NetworkType::LogLevel::Full, LogType::Error, true},
    LevelCase{NetworkType::LogLevel::Full, LogType::Warning, true},
    LevelCase{NetworkType::LogLevel::Full, LogType::Log, true},
    LevelCase{NetworkType::LogLevel::Full, LogType::Assert, false},
    LevelCase{NetworkType::LogLevel::Full, LogType::Exception, false}));

TEST_F(Registry, WithLevelNoneTheStartUpLinesAreDropped) {
    test::ExpectErrors expected("ads", "Scene Id is out of range");
    AdSequence c = two_screens();
    c.logType = NetworkType::LogLevel::None;
    start(c);
    test::LogWatch log;
    ads().Initialize();
    EXPECT_TRUE(ads().IsInitialized());
    EXPECT_FALSE(log.contains("InitializeAdNetworks Initialized"));
    EXPECT_FALSE(log.contains("Admob Interstitial Initialized"));
    // The plan has two screens, so index 7 produces an error while the level is None.
    ads().ShowBanner(7);
    EXPECT_TRUE(log.contains("Scene Id is out of range")) << "errors are written at every level";
}

// ---- callback lists

TEST(CallbackLists, RemoveTakesTheLastEqualEntryAndARunUsesASnapshot) {
    std::vector<std::string> calls;
    CallbackList list;
    // Only the addresses count: two separate objects give two identities although both hold 0.
    const char tag_a = 0, tag_b = 0;
    // Each call builds a new Callback from the same number and address, so two results are equal
    // without being the same object.
    auto a = [&] { return Callback(1, &tag_a, [&] { calls.push_back("a"); }); };
    auto b = [&] { return Callback(1, &tag_b, [&] { calls.push_back("b"); }); };
    list += a();
    list += b();
    list += a();
    // Turns a, b, a into a, b. Removing the first match instead would leave b, a, which the order
    // checked below would show.
    list -= a();
    list.Invoke();
    EXPECT_EQ(calls, (std::vector<std::string>{"a", "b"}));
    calls.clear();
    // A callback that removes itself while the list runs: the run goes on, the next does not see it.
    list.clear();
    list += Callback(2, &tag_a, [&] {
        calls.push_back("once");
        // The empty function shows that equality rests on the number and the address, not on what
        // the callback does.
        list -= Callback(2, &tag_a, {});
    });
    list += b();
    // The first run calls "once" and still goes on to b after the removal; the second run calls b
    // alone.
    list.Invoke();
    list.Invoke();
    EXPECT_EQ(calls, (std::vector<std::string>{"once", "b", "b"}));
    list -= a();  // nothing equal: nothing happens
    EXPECT_EQ(list.size(), 1u);
}

}  // namespace
