/*
 * Publishes the ad components to the engine's registry under text names, together with the fields
 * and methods that can be reached by those names. Each behaviour call opens a type and the chained
 * calls add to it. The texts are independent of the C++ names: renaming a member leaves its text
 * as it was, and the compiler does not notice a changed text.
 */
#include "ads/ads.h"

#include "engine/registry.h"

void register_ads_types(engine::Registry& r) {
    // ShowIconAd, HideIconAd and ShowNativeAd take object or component handles and have no entry
    // here; the IconAd and NativeAd components call them directly.
    r.behaviour<OrbwickAdsMediation>("OrbwickAdsMediation")
        .method("Initialize", &OrbwickAdsMediation::Initialize)
        .method("DefaultConsent", &OrbwickAdsMediation::DefaultConsent)
        .method("GrantConsent", &OrbwickAdsMediation::GrantConsent)
        .method("RevokeConsent", &OrbwickAdsMediation::RevokeConsent)
        .method("LoadAds", &OrbwickAdsMediation::LoadAds)
        .method("ShowInterstitialAd", &OrbwickAdsMediation::ShowInterstitialAd)
        .method("ShowRewardedAd", &OrbwickAdsMediation::ShowRewardedAd)
        .method("ShowBanner", &OrbwickAdsMediation::ShowBanner)
        .method("HideBanner", &OrbwickAdsMediation::HideBanner)
        .method("HideNativeAd", &OrbwickAdsMediation::HideNativeAd)
        .method("SceneId", &OrbwickAdsMediation::SceneId)
        .method("ShowingBanner", &OrbwickAdsMediation::ShowingBanner)
        .method("IsInitialized", &OrbwickAdsMediation::IsInitialized);
    // Nothing to reach by name: its work begins in start, which finds the service by itself.
    r.behaviour<OrbwickAds>("OrbwickAds");
    // SequenceIndex plays the same part as SequenceID in the types below: the service checks it as
    // an index into the configured sequence.
    r.behaviour<IconAd>("IconAd")
        .field("SequenceIndex", &IconAd::SequenceIndex)
        .method("ShowIconAd", &IconAd::ShowIconAd)
        .method("HideIconAd", &IconAd::HideIconAd);
    r.behaviour<RewardedAd>("RewardedAd")
        .field("SequenceID", &RewardedAd::SequenceID)
        .field("on_rewarded", &RewardedAd::on_rewarded)
        .method("ShowRewardedAd", &RewardedAd::ShowRewardedAd)
        .method("Rewarded", &RewardedAd::Rewarded);
    // RegisterObject is the panel that is hidden before each request; the four ad fields are only
    // passed on to the service.
    r.behaviour<NativeAd>("NativeAd")
        .field("SequenceID", &NativeAd::SequenceID)
        .field("RegisterObject", &NativeAd::RegisterObject)
        .field("adIcon", &NativeAd::adIcon)
        .field("adChoices", &NativeAd::adChoices)
        .field("adHeadline", &NativeAd::adHeadline)
        .field("adCallToAction", &NativeAd::adCallToAction)
        .method("ShowNativeAd", &NativeAd::ShowNativeAd)
        .method("HideNativeAd", &NativeAd::HideNativeAd);
    // The last two methods are also handlers of the service's rewarded events. Run by name they
    // just switch the button, and the completed one writes its log line.
    r.behaviour<Test>("Test")
        .field("rewardedButton", &Test::rewardedButton)
        .field("iconAd", &Test::iconAd)
        .field("nativeAd", &Test::nativeAd)
        .field("SequenceID", &Test::SequenceID)
        .method("GrantConsent", &Test::GrantConsent)
        .method("RevokeConsent", &Test::RevokeConsent)
        .method("InitializeOrbwick", &Test::InitializeOrbwick)
        .method("UpdateSequenceID", &Test::UpdateSequenceID)
        .method("ShowAds", &Test::ShowAds)
        .method("ShowRewardedAds", &Test::ShowRewardedAds)
        .method("ShowBanner", &Test::ShowBanner)
        .method("HideBanner", &Test::HideBanner)
        .method("LoadAds", &Test::LoadAds)
        .method("ShowIconAd", &Test::ShowIconAd)
        .method("HideIconAd", &Test::HideIconAd)
        .method("ShowNativeAd", &Test::ShowNativeAd)
        .method("HideNativeAd", &Test::HideNativeAd)
        .method("OnRewardedAdLoaded", &Test::OnRewardedAdLoaded)
        .method("OnRewardedCompleted", &Test::OnRewardedCompleted);
}
