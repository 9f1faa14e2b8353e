/*
 * Maps the qualified adapter names the configuration can lead to onto functions that build the
 * adapters. A name with no entry here has no adapter, so adding a network means adding its lines
 * to this table.
 */
#include "ads/adapters/factories.h"

#include "ads/adapters/admob.h"
#include "ads/adapters/corvid.h"
#include "ads/config.h"

// The adapters this game carries, by qualified name. The other names the
// configuration may hold (the AudienceNetwork adapters, the house
// interstitial) are absent on purpose: the registry holds nothing for them.
namespace Orbwick::Adpater {

// Built on the first call and shared from then on, so the returned reference stays valid. The
// std::less<> comparison permits a lookup by string_view without building a string.
const std::map<std::string, AdapterFactory, std::less<>>& adapter_factories() {
    static const std::map<std::string, AdapterFactory, std::less<>> table = [] {
        // Joins the network's namespace and the class name with a dot; a lookup must use a key of
        // exactly this form.
        auto name = [](std::string_view network, std::string_view cls) {
            return OrbwickAdsData::NetworkNamespace(network) + "." + std::string(cls);
        };
        std::map<std::string, AdapterFactory, std::less<>> t;
        // Each call of a factory makes a new adapter, owned by the caller. Admob has four entries
        // and Corvid three, with no native one.
        t[name(OrbwickAdsData::_namespaceAdaptersAdmob, OrbwickAdsData::_admobInterstitialClassName)] =
            [] { return std::make_unique<Admob::AdmobInterstitial>(); };
        t[name(OrbwickAdsData::_namespaceAdaptersAdmob, OrbwickAdsData::_admobRewardedClassName)] =
            [] { return std::make_unique<Admob::AdmobRewarded>(); };
        t[name(OrbwickAdsData::_namespaceAdaptersAdmob, OrbwickAdsData::_admobBannerClassName)] =
            [] { return std::make_unique<Admob::AdmobBanner>(); };
        t[name(OrbwickAdsData::_namespaceAdaptersAdmob, OrbwickAdsData::_admobNativeAdClassName)] =
            [] { return std::make_unique<Admob::AdmobNativeAd>(); };
        t[name(OrbwickAdsData::_namespaceAdaptersCorvidAds, OrbwickAdsData::_corvidInterstitialClassName)] =
            [] { return std::make_unique<CorvidAds::CorvidInterstitial>(); };
        t[name(OrbwickAdsData::_namespaceAdaptersCorvidAds, OrbwickAdsData::_corvidAdsRewardedClassName)] =
            [] { return std::make_unique<CorvidAds::CorvidRewarded>(); };
        t[name(OrbwickAdsData::_namespaceAdaptersCorvidAds, OrbwickAdsData::_corvidBannerClassName)] =
            [] { return std::make_unique<CorvidAds::CorvidBanner>(); };
        return t;
    }();
    return table;
}

}  // namespace Orbwick::Adpater
