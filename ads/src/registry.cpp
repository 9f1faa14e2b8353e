/*
 * Builds the table of ad network adapters and initializes the ones it is asked for. A namespace
 * and a class name are joined into one dotted name and looked up among the factories, and the
 * resulting adapter is stored under a number whose tens group the kinds: from 0 interstitial, from
 * 10 rewarded, from 20 banner, from 30 native. The fill has to come before initialize_adapter,
 * which can only find adapters already stored. The table and the rewarded callback lists belong to
 * the current engine run.
 */
#include "ads/registry.h"

#include <algorithm>

#include "ads/logs.h"
#include "engine/run_state.h"

// ---------------------------------------------------------------- Validator

bool Validator::validateScript(std::string_view _namespace, std::string_view _classname) {
    // "Ads" and "Banner" give "Ads.Banner". The dot is added even to an empty namespace, so the
    // result is then ".Banner", which is a different key from "Banner".
    const std::string name = std::string(_namespace) + "." + std::string(_classname);
    return Factories().find(name) != Factories().end();
}

// The check and create both read the table through here, so a name that passes the check has a
// factory for create to call.
const std::map<std::string, Validator::Factory, std::less<>>& Validator::Factories() {
    return Orbwick::Adpater::adapter_factories();
}

std::unique_ptr<AdNetworkAdapter> Validator::create(const std::string& name) {
    // Exact text only: no partial or case-insensitive matching.
    auto it = Factories().find(name);
    // An unknown name gives null, not an error. A made adapter belongs to the caller.
    return it == Factories().end() ? nullptr : it->second();
}

// The configuration's validation queries ask the factory table, so they live
// here, above it, and the configuration includes nothing of the registry.
bool AdSequence::ValidateAdmob() {
    // This query and the three after it look for the network's interstitial class only, so true
    // says nothing about its rewarded, banner or native adapters.
    return Validator::validateScript(OrbwickAdsData::NetworkNamespace(OrbwickAdsData::_namespaceAdaptersAdmob),
                                     OrbwickAdsData::_admobInterstitialClassName);
}
bool AdSequence::ValidateAudienceNetwork() {
    return Validator::validateScript(OrbwickAdsData::NetworkNamespace(OrbwickAdsData::_namespaceAdaptersAudienceNetwork),
                                     OrbwickAdsData::_audienceNetworkInterstitialClassName);
}
bool AdSequence::ValidateCorvidAds() {
    return Validator::validateScript(OrbwickAdsData::NetworkNamespace(OrbwickAdsData::_namespaceAdaptersCorvidAds),
                                     OrbwickAdsData::_corvidInterstitialClassName);
}
bool AdSequence::ValidateOrbwick() {
    return Validator::validateScript(OrbwickAdsData::NetworkNamespace(OrbwickAdsData::_namespaceAdaptersOrbwickAds),
                                     OrbwickAdsData::_orbwickAdsInterstitialClassName);
}

// ---------------------------------------------------------------- registry fill

namespace {

template <class Base>
std::unique_ptr<AdNetworkAdapter> lookup(std::string_view network_part, std::string_view class_name) {
    return Validator::validateScript<Base>(OrbwickAdsData::NetworkNamespace(network_part), class_name);
}

}  // namespace

bool OrbwickAdsData::InitializeAdNetworks(const std::function<void()>& OnComplete) {
    // A row holds a function instead of a ready adapter, so an adapter is built only when the fill
    // reaches its row. A refused fill builds none for the rows it does not reach.
    struct Row {
        int key;
        std::function<std::unique_ptr<AdNetworkAdapter>()> make;
    };
    // The registry's rows in the order they are added.
    const Row rows[] = {
        {0, [] { return lookup<InterstitialBase>(_namespaceAdaptersAdmob, _admobInterstitialClassName); }},
        {1, [] { return lookup<InterstitialBase>(_namespaceAdaptersCorvidAds, _corvidInterstitialClassName); }},
        {2, [] { return lookup<InterstitialBase>(_namespaceAdaptersAudienceNetwork, _audienceNetworkInterstitialClassName); }},
        {3, [] { return lookup<InterstitialBase>(_namespaceAdaptersOrbwickAds, _orbwickAdsInterstitialClassName); }},
        {10, [] { return lookup<RewardedBase>(_namespaceAdaptersAdmob, _admobRewardedClassName); }},
        {12, [] { return lookup<RewardedBase>(_namespaceAdaptersAudienceNetwork, _audienceNetworkRewardedClassName); }},
        {11, [] { return lookup<RewardedBase>(_namespaceAdaptersCorvidAds, _corvidAdsRewardedClassName); }},
        {20, [] { return lookup<BannerBase>(_namespaceAdaptersAdmob, _admobBannerClassName); }},
        {22, [] { return lookup<BannerBase>(_namespaceAdaptersAudienceNetwork, _audienceNetworkBannerClassName); }},
        {21, [] { return lookup<BannerBase>(_namespaceAdaptersCorvidAds, _corvidBannerClassName); }},
        {30, [] { return lookup<NativeBase>(_namespaceAdaptersAdmob, _admobNativeAdClassName); }},
    };
    auto& table = NetworkInitialization::dictionaryNetworks();
    for (const Row& row : rows) {
        // A key added twice stops the fill there; the adapters of the first fill stay.
        if (table.contains(row.key)) {
            Logs::ShowLog("InitializeAdNetworks: network " + std::to_string(row.key) +
                              " is already in the registry; the ad networks are set up once per run",
                          LogType::Error);
            // Returning here skips OnComplete, so the caller's next step does not run on a refused
            // fill. Key 0 is the first row, so a repeated fill stops before it adds anything.
            return false;
        }
        // The key is stored even if make gives null, so it still counts as present when the fill
        // is tried again.
        table.emplace(row.key, row.make());
    }
    Logs::ShowLog("InitializeAdNetworks Initialized", LogType::Log);
    // Runs inside this call, after all eleven rows are in. InitializeAds is started from here and
    // needs the full table.
    if (OnComplete) OnComplete();
    return true;
}

// ---------------------------------------------------------------- InitializeAd

namespace {

// True means that Initialize was called, not that the network accepted the ids. Base has to suit
// the kind of ad that the key stands for.
template <class Base>
bool initialize_as(int key, NetworkType::Consent consent) {
    Base* adapter = NetworkInitialization::GetAdNetwork<Base>(key);
    if (!adapter) return false;  // no adapter in this game: skipped quietly
    adapter->Initialize(OrbwickAdsData::getId(key), OrbwickAdsData::getAppId(key), consent);
    return true;
}

}  // namespace

// Runs an adapter's Initialize at most once per list. If three screens name key 0, the first call
// initializes it and the other two return false. A key without an adapter stays out of the list,
// so it is looked up again when the next screen names it, and LoadAds does not meet it. False
// therefore covers a bad kind, a repeat and a missing adapter alike.
bool detail::initialize_adapter(int key, std::vector<int>& initializedAds, int uIdentifier, NetworkType::Consent consent,
                                const char* member_name) {
    // Four values pass this test and three have a case below, so the default branch serves the
    // native kind alone.
    if (uIdentifier < 0 || uIdentifier > 3) return false;
    if (std::find(initializedAds.begin(), initializedAds.end(), key) != initializedAds.end()) return false;
    const std::string name = member_name;
    switch (uIdentifier) {
    case NetworkInitialization::interstitialID:
        if (!initialize_as<InterstitialBase>(key, consent)) return false;
        Logs::ShowLog(name + " Interstitial Initialized", LogType::Log);
        break;
    case NetworkInitialization::rewardedVideoID:
        if (!initialize_as<RewardedBase>(key, consent)) return false;
        Logs::ShowLog(name + " Rewarded Initialized", LogType::Log);
        break;
    case NetworkInitialization::bannerID:
        if (!initialize_as<BannerBase>(key, consent)) return false;
        Logs::ShowLog(name + " Banner Initialized", LogType::Log);
        break;
    default:
        if (!initialize_as<NativeBase>(key, consent)) return false;
        break;
    }
    initializedAds.push_back(key);
    return true;
}

namespace {

// The ad networks this run of the engine has set up, and the rewarded callback
// lists their adapters run (the adapters go first).
struct NetworksRun : engine::Service {
    // Members are destroyed in reverse order of declaration. The map stands last so that the
    // adapters are gone before the lists they call; moved to the top, it would outlive them.
    RewardedBase::AdCompleted OnAdCompleted;
    RewardedBase::AdLoaded OnAdLoaded;
    std::map<int, std::unique_ptr<AdNetworkAdapter>> dictionaryNetworks;
};

}  // namespace

// This is a reference into the run's state, so it must not be kept beyond the run.
std::map<int, std::unique_ptr<AdNetworkAdapter>>& NetworkInitialization::dictionaryNetworks() {
    return engine::run_state<NetworksRun>().dictionaryNetworks;
}

// The rewarded adapters share this one list, so a listener hears a completion from whichever
// network showed the ad.
RewardedBase::AdCompleted& RewardedBase::OnAdCompleted() { return engine::run_state<NetworksRun>().OnAdCompleted; }

RewardedBase::AdLoaded& RewardedBase::OnAdLoaded() { return engine::run_state<NetworksRun>().OnAdLoaded; }
