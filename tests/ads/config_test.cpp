// The configuration "Ad Sequence": the shipped asset, faulty files, the
// once-only load, the id look-ups and the validation queries.
#include <fstream>
#include <sstream>

#include "engine/random.h"
#include "fixture.h"

namespace {

using namespace adstest;

// Checks that AdSequence::FromJson turns JSON text into a configuration or into one error naming
// the field at fault, and that the instance read on first use, the id look-ups and the validation
// queries work from such a configuration. The parser tests pass text straight in and need no
// engine; shipped_text gives two of them the real asset, once as the expected plan and once as the
// base for random damage. ConfigAsset tests write the asset into the world's directory before the
// start, because the first read settles the result for the run. The look-up and validation tests
// build an AdSequence in code and skip the parser.
std::string shipped_text() {
    std::ifstream in(std::string(IRONSTREET_ASSETS) + "/ads/Ad Sequence.json");
    std::stringstream s;
    // A path that cannot be opened inserts no characters, so the result is an empty string and not
    // an exception. The mutation test checks for that before it starts.
    s << in.rdbuf();
    return s.str();
}

TEST(AdConfiguration, TheShippedAssetIsTheGamesPlan) {
    std::string error;
    auto c = AdSequence::FromJson(shipped_text(), error);
    // Stops here when the asset is refused, since the lines below dereference c, and prints the
    // loader's error as the reason.
    ASSERT_TRUE(c) << error;
    EXPECT_FALSE(c->hideAds);
    EXPECT_EQ(c->interstitialMinInterval, 60.0f);
    EXPECT_EQ(c->Init, NetworkType::InitializiationType::OnDemad) << "started through OrbwickAds, consent first";
    EXPECT_EQ(c->logType, NetworkType::LogLevel::Full);
    ASSERT_EQ(c->sequence.size(), 2u) << "screen 0 the menu, screen 1 the play scene";
    for (const auto& s : c->sequence) {
        // The vectors are compared whole because their order is the order in which the networks
        // are tried: {Corvid, Admob} would fail here too.
        EXPECT_EQ(s.interstitial.sequence, (std::vector<IT>{IT::Admob, IT::Corvid}));
        EXPECT_EQ(s.interstitial.failOver, IT::Corvid);
        EXPECT_EQ(s.rewarded.sequence, (std::vector<RT>{RT::Admob, RT::Corvid}));
        EXPECT_EQ(s.rewarded.failOver, RT::Corvid);
        EXPECT_EQ(s.banner.sequence, (std::vector<BT>{BT::Admob}));
        EXPECT_EQ(s.banner.failOver, BT::Corvid);
    }
    EXPECT_TRUE(c->sequence[0].nativeAd._enable);
    EXPECT_TRUE(c->sequence[0].iconAd._enable);
    EXPECT_FALSE(c->sequence[1].nativeAd._enable);
    EXPECT_FALSE(c->sequence[1].iconAd._enable);
    // Test ids say so themselves.
    for (const std::string* id : {&c->adIds.admobIds.Interstitial, &c->adIds.admobIds.Banner, &c->adIds.admobIds.RewardedVideo,
                                  &c->adIds.admobIds.Native, &c->adIds.corvidAdsIds.AppId,
                                  &c->adIds.corvidAdsIds.InterstitialPlacementID, &c->adIds.corvidAdsIds.BannerPlacementID,
                                  &c->adIds.corvidAdsIds.RewardedPlacementID})
        EXPECT_NE(id->find("test"), std::string::npos) << *id;
}

TEST(AdConfiguration, AbsentFieldsKeepTheirDefaults) {
    std::string error;
    // The empty banner object still creates screen 0, so defaults inside a screen can be checked
    // along with those at the top level.
    auto c = AdSequence::FromJson(R"({"sequence": [{"banner": {}}]})", error);
    ASSERT_TRUE(c) << error;
    EXPECT_EQ(c->consent, NetworkType::Consent::Default);
    EXPECT_EQ(c->Init, NetworkType::InitializiationType::Auto);
    EXPECT_EQ(c->logType, NetworkType::LogLevel::None);
    EXPECT_EQ(c->adIds.admobIds.Interstitial, "ca-app-pub-3940256099942544/1033173712");
    EXPECT_EQ(c->adIds.admobIds.Native, "ca-app-pub-3940256099942544/2247696110");
    EXPECT_TRUE(c->sequence[0].banner.sequence.empty());
    EXPECT_EQ(c->interstitialMinInterval, 60.0f) << "a file from before the cap gets one interstitial a minute";
}

// One faulty document and the text its error must contain. The match is a substring search, so a
// row can pin the path alone or the path with the expected value.
struct BadConfig {
    const char* text;
    const char* names;  // the error must name this
};
// Lets a failing case show its JSON instead of the raw bytes of the two pointers.
void PrintTo(const BadConfig& c, std::ostream* os) { *os << c.text; }
class FaultyConfig : public ::testing::TestWithParam<BadConfig> {};

// The error gives a path: the quoted top-level field, then [index] and .member steps. In the
// "Admab" row the fault is the second entry of the second screen, so the path reads
// "sequence"[1].interstitial.sequence[1], both counted from zero.
TEST_P(FaultyConfig, IsRefusedWithTheFieldNamed) {
    std::string error;
    EXPECT_FALSE(AdSequence::FromJson(GetParam().text, error));
    EXPECT_NE(error.find(GetParam().names), std::string::npos) << error;
}
// Names are matched exactly: "hideads" is unknown although hideAds exists, and Init takes the
// spelling OnDemad, so "OnDemand" is refused. Each list has its own set of networks, which is why
// OrbwickAds is offered for interstitials but refused as a rewarded fail-over.
INSTANTIATE_TEST_SUITE_P(Faults, FaultyConfig, ::testing::Values(
    BadConfig{R"({"hideAds": tru})", "not valid JSON"},
    BadConfig{R"([1, 2])", "the document: expected object"},
    BadConfig{R"({"hideAds": "yes"})", "field \"hideAds\": expected bool"},
    BadConfig{R"({"logType": "Verbose"})", "field \"logType\": expected one of None, Full, found string \"Verbose\""},
    BadConfig{R"({"Init": "OnDemand"})", "\"Init\": expected one of Auto, OnDemad"},
    BadConfig{R"({"sequence": {}})", "field \"sequence\": expected array"},
    BadConfig{R"({"sequence": [{}, {"interstitial": {"sequence": ["Admob", "Admab"]}}]})",
              "field \"sequence\"[1].interstitial.sequence[1]: expected one of Admob, Corvid, AudienceNetwork, OrbwickAds"},
    BadConfig{R"({"sequence": [{"rewarded": {"failOver": "OrbwickAds"}}]})", "\"sequence\"[0].rewarded.failOver"},
    BadConfig{R"({"sequence": [{"nativeAd": {"sequence": ["Admob"]}}]})", "\"sequence\"[0].nativeAd.sequence: expected one of Admob"},
    BadConfig{R"({"sequence": [{"iconAd": {"_size": [1]}}]})", "\"sequence\"[0].iconAd._size: expected array of 2 numbers"},
    BadConfig{R"({"sequence": [{"banner": {"bannerPosition": 3}}]})", "\"sequence\"[0].banner.bannerPosition"},
    BadConfig{R"({"adIds": {"corvidAdsIds": {"AppId": 7}}})", "field \"adIds\".corvidAdsIds.AppId: expected string"},
    BadConfig{R"({"hideads": true})", "field \"hideads\": unknown field"},
    BadConfig{R"({"_icon": 5})", "field \"_icon\": expected picture name"},
    BadConfig{R"({"interstitialMinInterval": -1})", "field \"interstitialMinInterval\": expected seconds"},
    BadConfig{R"({"interstitialMinInterval": "60"})", "field \"interstitialMinInterval\": expected number"}));

// Malformed files of every kind: no crash, and either a configuration or one clear error.
TEST(AdConfiguration, MalformedFilesNeverCrashTheLoader) {
    const std::string base = shipped_text();
    // With an empty base the edit loop would never run, and the same empty text would be parsed
    // 2000 times.
    ASSERT_FALSE(base.empty());
    // The fixed seed gives the same edits on each run, so a failing text can be produced again.
    engine::Random random(20240611);
    // Mostly characters with a meaning in JSON, so that edits hit the structure. \x01 adds a raw
    // control character and \xff a byte that never occurs in valid UTF-8.
    const std::string alphabet = "{}[]\":,0123456789.-eE truefalsnl\\\x01\xff";
    int refused = 0;
    for (int i = 0; i < 2000; ++i) {
        std::string text = base;
        const int edits = random.range(1, 6);
        for (int k = 0; k < edits && !text.empty(); ++k) {
            // Drawn against the current length, because earlier edits change it. The indexing
            // below relies on range leaving out its upper bound.
            const auto at = static_cast<std::size_t>(random.range(0, static_cast<int>(text.size())));
            switch (random.range(0, 4)) {
            case 0: text[at] = alphabet[static_cast<std::size_t>(random.range(0, static_cast<int>(alphabet.size())))]; break;
            // erase limits the count to what is left: with three characters after at and a count
            // of 20, three go.
            case 1: text.erase(at, static_cast<std::size_t>(random.range(1, 40))); break;
            case 2: text.insert(at, 1, alphabet[static_cast<std::size_t>(random.range(0, static_cast<int>(alphabet.size())))]); break;
            // Cuts the text off at this point. at = 0 leaves nothing, and the loop condition then
            // ends the edits.
            default: text.resize(at); break;
            }
        }
        std::string error;
        auto c = AdSequence::FromJson(text, error);
        if (!c) {
            ++refused;
            EXPECT_FALSE(error.empty()) << "a refused file says why:\n" << text;
            EXPECT_EQ(error.find('\n'), std::string::npos) << "one line: " << error;
        }
    }
    // Guards the test itself: if the edits left most files valid, the checks on refused files
    // would hardly run.
    EXPECT_GT(refused, 1000) << "the mutations should break most files";
}

// Calls world.start directly, because AdsFixture::start installs a finished AdSequence and would
// bypass the file.
class ConfigAsset : public AdsFixture {};

TEST_F(ConfigAsset, IsReadOnceOnFirstUse) {
    // Written before the start, because a scene with the service object reads the configuration as
    // soon as it opens.
    world.dir.write("ads/Ad Sequence.json", R"({"logType": "Full", "_url": "https://a.example"})");
    world.start();
    AdSequence* first = AdSequence::Instance();
    ASSERT_TRUE(first);
    // The changed file must have no effect: both the pointer and the _url from the first read
    // stay.
    world.dir.write("ads/Ad Sequence.json", R"({"_url": "https://b.example"})");
    EXPECT_EQ(AdSequence::Instance(), first);
    EXPECT_EQ(AdSequence::Instance()->_url, "https://a.example");
}

TEST_F(ConfigAsset, AFaultyAssetLogsOneErrorAndTheServiceStaysOff) {
    test::ExpectErrors expected("ads", "the ad service stays off");
    // 21 is the integer value of the Corvid banner, but the list takes names only, so entry [1] is
    // refused.
    world.dir.write("ads/Ad Sequence.json", R"({"sequence": [{"banner": {"sequence": ["Admob", 21]}}]})");
    test::LogWatch log;
    world.start();  // the scene's service object reads the configuration at once
    ASSERT_TRUE(OrbwickAdsMediation::Instance()) << "the service object exists, switched off";
    // None of these calls may log or reach the sandbox without a configuration, so the one error
    // counted below is the one from the load.
    ads().Initialize();
    ads().ShowBanner(0);
    ads().ShowInterstitialAd(0);
    ads().LoadAds();
    step(3);
    EXPECT_EQ(AdSequence::Instance(), nullptr);
    const auto errors = log.errors();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("Ad Sequence.json"), std::string::npos) << errors[0];
    EXPECT_NE(errors[0].find("\"sequence\"[0].banner.sequence[1]"), std::string::npos) << errors[0];
    EXPECT_TRUE(world.e->service<sdk::Sandbox>().journal().empty()) << "no network was contacted";
}

TEST_F(ConfigAsset, AMissingAssetIsOneErrorToo) {
    test::ExpectErrors expected("ads", "the ad service stays off");
    test::LogWatch log;
    world.start();
    EXPECT_EQ(AdSequence::Instance(), nullptr);
    // A failed read is remembered like a good one: the second call returns null again without a
    // second error.
    EXPECT_EQ(AdSequence::Instance(), nullptr);
    ASSERT_EQ(log.errors().size(), 1u);
    EXPECT_NE(log.errors()[0].find("resource \"Ad Sequence\" not found"), std::string::npos);
}

// ---- id look-ups

struct IdCase {
    // The tens give the kind and the units the network: 0 to 3 are interstitials, 10 to 12
    // rewarded, 20 to 22 banners and 30 is native.
    int adType;
    const char* id;     // getId
    const char* appId;  // getAppId
};
void PrintTo(const IdCase& c, std::ostream* os) { *os << "network " << c.adType; }
// WithParamInterface adds only the parameter. TestWithParam would bring in a second testing::Test
// base beside the fixture's.
class IdLookup : public AdsFixture, public ::testing::WithParamInterface<IdCase> {};

TEST_P(IdLookup, ChoosesByTheIntegerValue) {
    AdSequence c = two_screens();
    // The order is interstitial, banner, rewarded, so the table expects "3_4" for 22 and "5_6" for
    // 12.
    c.adIds.audienceNetworkIds = {"1_2", "3_4", "5_6"};
    start(c);
    EXPECT_EQ(OrbwickAdsData::getId(GetParam().adType), GetParam().id);
    EXPECT_EQ(OrbwickAdsData::getAppId(GetParam().adType), GetParam().appId);
}
// The Admob and Audience Network rows have a unit id and no app id, the Corvid rows the reverse.
// 3, 4 and -1 show that a value without ids gives two empty strings and no failure.
INSTANTIATE_TEST_SUITE_P(Table, IdLookup, ::testing::Values(
    IdCase{0, "unit-interstitial", ""}, IdCase{1, "", "game-1"}, IdCase{2, "1_2", ""}, IdCase{3, "", ""},
    IdCase{10, "unit-rewarded", ""}, IdCase{11, "", "game-1"}, IdCase{12, "5_6", ""},
    IdCase{20, "unit-banner", ""}, IdCase{21, "", "game-1"}, IdCase{22, "3_4", ""},
    IdCase{30, "unit-native", ""}, IdCase{4, "", ""}, IdCase{-1, "", ""}));

// ---- validation queries

TEST(AdValidation, NamesTheNetworksWhoseAdaptersTheGameCarries) {
    // These queries are static and need no configuration. Their answers agree with the registry,
    // where the Audience Network and Orbwick keys hold null.
    EXPECT_TRUE(AdSequence::ValidateAdmob());
    EXPECT_TRUE(AdSequence::ValidateCorvidAds());
    EXPECT_FALSE(AdSequence::ValidateAudienceNetwork());
    EXPECT_FALSE(AdSequence::ValidateOrbwick());
}

TEST(AdValidation, SequenceFindsListsAndFailOversAndIconReadsTheFirstScreen) {
    AdSequence c;
    EXPECT_FALSE(c.validateIconAd()) << "no screens";
    for (auto t : {IT::Admob, IT::Corvid, IT::AudienceNetwork, IT::OrbwickAds}) EXPECT_FALSE(c.validateSequence(t));
    // Two default screens, so that screen 1 can answer differently from screen 0: validateSequence
    // searches both, validateIconAd looks at the first.
    c.sequence.resize(2);
    c.sequence[0].interstitial.sequence = {IT::Admob};
    c.sequence[0].interstitial.failOver = IT::Admob;
    c.sequence[1].interstitial.failOver = IT::OrbwickAds;  // named only as a fail-over
    c.sequence[1].iconAd._enable = true;
    EXPECT_TRUE(c.validateSequence(IT::Admob));
    EXPECT_TRUE(c.validateSequence(IT::OrbwickAds));
    EXPECT_FALSE(c.validateSequence(IT::Corvid));
    EXPECT_FALSE(c.validateIconAd()) << "only the first screen counts";
    c.sequence[0].iconAd._enable = true;
    EXPECT_TRUE(c.validateIconAd());
}

}  // namespace
