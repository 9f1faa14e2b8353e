/*
 * Scene components that turn being enabled, being disabled or a direct call into requests on the
 * one live ad service. The service is looked up afresh for each request, so a run without one
 * costs a warning and nothing more. IconAd and NativeAd follow the active state of their object,
 * while RewardedAd subscribes to the service for a single reward. Test drives the service from one
 * component and reaches the icon and native ads by switching their objects on and off.
 */
#include "ads/placements.h"

#include "ads/callbacks.h"
#include "ads/logs.h"
#include "ads/service.h"

namespace {

// The placements may sit on a screen whose scene has no service object (a scene
// started on its own): they then do nothing and say why.
OrbwickAdsMediation* service_for(const char* who) {
    OrbwickAdsMediation* s = OrbwickAdsMediation::Instance();
    if (!s) Logs::ShowLog(std::string(who) + ": there is no ad service in this run; nothing is done", LogType::Warning);
    return s;
}

}  // namespace

// ---------------------------------------------------------------- IconAd

void IconAd::on_enable() { ShowIconAd(); }
void IconAd::on_disable() { HideIconAd(); }

// The service gets the object as well as the index, because it activates, sizes and fills the
// object itself, or deactivates it when that screen has no icon ad.
void IconAd::ShowIconAd() {
    if (auto* s = service_for("IconAd")) s->ShowIconAd(object_handle(), SequenceIndex);
}

void IconAd::HideIconAd() {
    if (auto* s = service_for("IconAd")) s->HideIconAd(object_handle());
}

// ---------------------------------------------------------------- RewardedAd

void RewardedAd::ShowRewardedAd() {
    auto* s = service_for("RewardedAd");
    if (!s) return;
    // Removing before adding keeps one subscription per component: three calls before a reward
    // still lead to one run of Rewarded. Both steps come before the show call, so a completion
    // reported during it is heard.
    s->OnRewardedAdCompleted -= Callback::Of<&RewardedAd::Rewarded>(*this);
    s->OnRewardedAdCompleted += Callback::Of<&RewardedAd::Rewarded>(*this);
    s->ShowRewardedAd(SequenceID);
}

void RewardedAd::Rewarded() {
    // The event belongs to the service, not to one component, so the subscription ends at the
    // first completion. A reward earned later through another component then does not run these
    // bindings.
    if (auto* s = OrbwickAdsMediation::Instance()) s->OnRewardedAdCompleted -= Callback::Of<&RewardedAd::Rewarded>(*this);
    engine::run_bindings(engine(), on_rewarded, object_handle(), "ads", "RewardedAd on_rewarded");
}

// ---------------------------------------------------------------- NativeAd

void NativeAd::on_enable() { ShowNativeAd(); }
void NativeAd::on_disable() { HideNativeAd(); }

void NativeAd::ShowNativeAd() {
    // The panel stays hidden until the network delivers an ad.
    engine().set_active(RegisterObject, false);
    // The service can turn the request down, for example when the screen's native plan is off; the
    // panel then stays hidden.
    if (auto* s = service_for("NativeAd")) s->ShowNativeAd(SequenceID, RegisterObject, adIcon, adChoices, adHeadline, adCallToAction);
}

void NativeAd::HideNativeAd() {
    if (auto* s = service_for("NativeAd")) s->HideNativeAd();
}

// ---------------------------------------------------------------- Test

void Test::start() {
    // Hidden first, since the loaded event is what turns the button on and the completed event
    // turns it off again. Without a service neither event comes.
    engine().set_active(rewardedButton, false);
    if (auto* s = service_for("Test")) {
        s->OnRewardedAdCompleted += Callback::Of<&Test::OnRewardedCompleted>(*this);
        s->OnRewardedAdLoaded += Callback::Of<&Test::OnRewardedAdLoaded>(*this);
    }
    engine().set_active(iconAd, false);
    engine().set_active(nativeAd, false);
}

void Test::GrantConsent() {
    if (auto* s = service_for("Test")) s->GrantConsent();
}

void Test::RevokeConsent() {
    if (auto* s = service_for("Test")) s->RevokeConsent();
}

void Test::InitializeOrbwick() {
    if (auto* s = service_for("Test")) s->Initialize();
}

// The ads on screen belong to the old index, so they are hidden, and the new index takes effect at
// the next show call. LoadAds is not limited to the new index: it covers the initialized
// interstitial and rewarded networks.
void Test::UpdateSequenceID(int index) {
    SequenceID = index;
    HideBanner();
    LoadAds();
    HideIconAd();
    HideNativeAd();
}

void Test::ShowAds() {
    if (auto* s = service_for("Test")) s->ShowInterstitialAd(SequenceID);
}

void Test::ShowRewardedAds() {
    if (auto* s = service_for("Test")) s->ShowRewardedAd(SequenceID);
}

void Test::ShowBanner() {
    if (auto* s = service_for("Test")) s->ShowBanner(SequenceID);
}

void Test::HideBanner() {
    if (auto* s = service_for("Test")) s->HideBanner();
}

void Test::LoadAds() {
    if (auto* s = service_for("Test")) s->LoadAds();
}

// The placements do the rest when their objects change state.
void Test::ShowIconAd() { engine().set_active(iconAd, true); }
void Test::HideIconAd() { engine().set_active(iconAd, false); }
void Test::ShowNativeAd() { engine().set_active(nativeAd, true); }
void Test::HideNativeAd() { engine().set_active(nativeAd, false); }

void Test::OnRewardedAdLoaded() { engine().set_active(rewardedButton, true); }

void Test::OnRewardedCompleted() {
    engine().set_active(rewardedButton, false);
    Logs::Write("<color=green>Rewarded Completed Give Reward to user</color>", LogType::Log);
}
