/*
 * Connects ad requests to the mobileads SDK through one adapter per ad format. Initialize starts
 * the SDK and keeps the consent; except for banners, it also creates the SDK object and attaches
 * lambdas that pass its events to handler methods. LoadAd sends a request, and the answer comes
 * back later as an event that sets the loaded flag or fills the views. Interstitial and rewarded
 * ads then wait for ShowAd, while banners and native ads appear by themselves once loaded. The
 * lambdas capture this, so an adapter must stay at its address while its SDK object can still
 * raise events.
 */
#include "ads/adapters/admob.h"

#include "ads/logs.h"
#include "engine/engine.h"

namespace Orbwick::Adpater::Admob {

namespace {

void log(const std::string& message) { Logs::ShowLog(message, LogType::Log); }

// The SDK start-up's completion is of no interest to the adapters.
void start_sdk() {
    // All four Initialize methods come through here, so start-up is requested once per adapter,
    // not once per run.
    mobileads::MobileAds::Initialize([](const mobileads::InitializationStatus&) {});
}

}  // namespace

// A new request for every load.
mobileads::AdRequest SetConsent(NetworkType::Consent consent) {
    // Revoked alone changes the request, by adding the extra npa=1. Granted and Default both leave
    // the switch for the plain request below, so the SDK sees no difference between them.
    switch (consent) {
    case NetworkType::Consent::Revoked: return mobileads::AdRequest::Builder().AddExtra("npa", "1").Build();
    case NetworkType::Consent::Granted:
    case NetworkType::Consent::Default: break;
    }
    return mobileads::AdRequest::Builder().Build();
}

// ---------------------------------------------------------------- interstitial

void AdmobInterstitial::Initialize(std::string id, std::string, NetworkType::Consent consent) {
    // The unnamed second string is the app id that the Corvid adapters use; it plays no part here.
    start_sdk();
    interstitial = std::make_unique<mobileads::InterstitialAd>(std::move(id));
    // Fixed here and reused for later requests, so a consent change in the configuration does not
    // reach an adapter that is already initialized.
    Adconsent = consent;
    interstitial->OnAdLoaded += [this] { HandleOnAdLoaded(); };
    interstitial->OnAdFailedToLoad += [this](const mobileads::AdFailedToLoadEventArgs& a) { HandleOnAdFailedToLoad(a); };
    interstitial->OnAdOpening += [this] { HandleOnAdOpened(); };
    interstitial->OnAdClosed += [this] { HandleOnAdClosed(); };
    interstitial->OnAdLeavingApplication += [this] { HandleOnAdLeavingApplication(); };
}

// Sends the request and returns; the outcome arrives in HandleOnAdLoaded or
// HandleOnAdFailedToLoad.
void AdmobInterstitial::LoadAd() {
    if (!interstitial) return;  // not initialized: the service never asks
    interstitial->LoadAd(SetConsent(Adconsent));
}

bool AdmobInterstitial::isAdLoaded() { return _isAdLoaded; }

void AdmobInterstitial::ShowAd() {
    // The flag is raised by an event of the interstitial object itself, which is why the pointer
    // is not tested again here.
    if (isAdLoaded()) interstitial->Show();
}

void AdmobInterstitial::HandleOnAdLoaded() {
    _isAdLoaded = true;
    log("Admob Interstitial Ad Loaded");
}

void AdmobInterstitial::HandleOnAdFailedToLoad(const mobileads::AdFailedToLoadEventArgs&) {
    log("Admob Interstitial Ad fail to load");
}

void AdmobInterstitial::HandleOnAdOpened() {
    // Cleared when the ad opens rather than in ShowAd, so one loaded ad covers one showing and
    // isAdLoaded() stays false until a later load succeeds.
    _isAdLoaded = false;
    log("Admob Interstitial Ad Shown");
}

void AdmobInterstitial::HandleOnAdClosed() {
    // Destroy gives up the shown ad, but the unique_ptr keeps its object, so the null check in
    // LoadAd still passes afterwards.
    interstitial->Destroy();
    log("Admob Interstitial Ad Closed");
}

void AdmobInterstitial::HandleOnAdLeavingApplication() { log("User leaving application"); }

// ---------------------------------------------------------------- rewarded

void AdmobRewarded::Initialize(std::string id, std::string, NetworkType::Consent consent) {
    start_sdk();
    rewardedAd = std::make_unique<mobileads::RewardedAd>(std::move(id));
    Adconsent = consent;
    rewardedAd->OnAdLoaded += [this] { HandleRewardedAdLoaded(); };
    rewardedAd->OnAdFailedToLoad += [this](const mobileads::AdFailedToLoadEventArgs& a) { HandleRewardedAdFailedToLoad(a); };
    rewardedAd->OnAdOpening += [this] { HandleRewardedAdOpening(); };
    rewardedAd->OnAdFailedToShow += [this](const mobileads::AdErrorEventArgs& a) { HandleRewardedAdFailedToShow(a); };
    rewardedAd->OnUserEarnedReward += [this](const mobileads::Reward& r) { HandleUserEarnedReward(r); };
    rewardedAd->OnAdClosed += [this] { HandleRewardedAdClosed(); };
}

void AdmobRewarded::LoadAd() {
    if (!rewardedAd) return;
    rewardedAd->LoadAd(SetConsent(Adconsent));
}

bool AdmobRewarded::isAdLoaded() { return _isAdLoaded; }

void AdmobRewarded::ShowAd() {
    if (!isAdLoaded()) return;
    // Set before Show, so that a reward reported from inside the call still counts.
    reward_pending_ = true;
    rewardedAd->Show();
}

void AdmobRewarded::HandleRewardedAdLoaded() {
    // Raised before the listeners run, so one that asks isAdLoaded() from its callback gets true.
    _isAdLoaded = true;
    // OnAdLoaded() with parentheses is the adapter's own listener chain, not the SDK event of the
    // same name that led here.
    if (!OnAdLoaded().empty()) OnAdLoaded().Invoke();
    log("Admob Rewarded Video Loaded");
}

void AdmobRewarded::HandleUserEarnedReward(const mobileads::Reward&) {
    _isAdLoaded = false;
    // The chain runs once per show of ours, whatever the SDK reports after that.
    if (!reward_pending_) return;
    // Cleared before Invoke: a listener that causes a second report finds the mark gone. Two
    // reports after one ShowAd therefore run the chain once.
    reward_pending_ = false;
    if (!OnAdCompleted().empty()) OnAdCompleted().Invoke();
    log("Admob Rewarded Video giving reward");
}

void AdmobRewarded::HandleRewardedAdFailedToLoad(const mobileads::AdFailedToLoadEventArgs&) {
    log("Admob Rewarded Video fail to load");
}

void AdmobRewarded::HandleRewardedAdOpening() { log("Admob Rewarded Video opened"); }

void AdmobRewarded::HandleRewardedAdFailedToShow(const mobileads::AdErrorEventArgs&) {
    // Left set, the mark would let a stray reward event pay for a video that was not shown.
    reward_pending_ = false;
    log("Admob Rewarded Video fail to show");
}

void AdmobRewarded::HandleRewardedAdClosed() {
    // Closed before the reward: that show pays nothing, now or later.
    reward_pending_ = false;
    log("Admob Rewarded Video Closed");
}

// ---------------------------------------------------------------- banner

void AdmobBanner::Initialize(std::string id, std::string, NetworkType::Consent consent) {
    Adconsent = consent;
    start_sdk();
    // No view is made yet, because BannerView takes size and position in its constructor and those
    // are known only when LoadAd is called.
    ID = std::move(id);
}

mobileads::AdSize AdmobBanner::GetAdSize(NetworkType::BannerSize bannerSize) {
    return bannerSize == NetworkType::BannerSize::SmartBanner ? mobileads::AdSize::SmartBanner : mobileads::AdSize::Banner;
}

mobileads::AdPosition AdmobBanner::GetAdPosition(NetworkType::BannerPosition bannerPosition) {
    // The switch names all six positions; a value outside them ends at Bottom, the same place as
    // Bottom_Center.
    switch (bannerPosition) {
    case NetworkType::BannerPosition::Top_Center: return mobileads::AdPosition::Top;
    case NetworkType::BannerPosition::Top_Right: return mobileads::AdPosition::TopRight;
    case NetworkType::BannerPosition::Top_Left: return mobileads::AdPosition::TopLeft;
    case NetworkType::BannerPosition::Bottom_Center: return mobileads::AdPosition::Bottom;
    case NetworkType::BannerPosition::Bottom_Right: return mobileads::AdPosition::BottomRight;
    case NetworkType::BannerPosition::Bottom_Left: return mobileads::AdPosition::BottomLeft;
    }
    return mobileads::AdPosition::Bottom;
}

// Shared by LoadAd and HideAd, and does nothing when no view exists. Afterwards bannerView is
// null, which HideAd reads as already hidden.
void AdmobBanner::release_view() {
    if (!bannerView) return;
    bannerView->Destroy();
    // A handler is removed with the token that += returned for that same event, so a handler added
    // in LoadAd needs its matching line here.
    bannerView->OnAdLoaded -= handlers_.loaded;
    bannerView->OnAdFailedToLoad -= handlers_.failed;
    bannerView->OnAdOpening -= handlers_.opening;
    bannerView->OnAdClosed -= handlers_.closed;
    bannerView->OnAdLeavingApplication -= handlers_.leaving;
    handlers_ = {};
    bannerView.reset();
}

void AdmobBanner::LoadAd(NetworkType::BannerSize bannerSize, NetworkType::BannerPosition bannerPosition) {
    // One view at a time: a second load replaces the first instead of stacking on it.
    release_view();
    bannerView = std::make_unique<mobileads::BannerView>(ID, GetAdSize(bannerSize), GetAdPosition(bannerPosition));
    // The tokens are kept because a lambda cannot be found again by comparison when release_view
    // has to detach it.
    handlers_.loaded = bannerView->OnAdLoaded += [this] { HandleOnAdLoaded(); };
    handlers_.failed = bannerView->OnAdFailedToLoad += [this](const mobileads::AdFailedToLoadEventArgs& a) { HandleOnAdFailedToLoad(a); };
    handlers_.opening = bannerView->OnAdOpening += [this] { HandleOnAdOpened(); };
    handlers_.closed = bannerView->OnAdClosed += [this] { HandleOnAdClosed(); };
    handlers_.leaving = bannerView->OnAdLeavingApplication += [this] { HandleOnAdLeavingApplication(); };
    // Comes after the handlers are attached, so a result delivered at once is not lost.
    bannerView->LoadAd(SetConsent(Adconsent));
}

void AdmobBanner::HideAd() {
    if (!bannerView) return;  // hidden already
    bannerView->Hide();
    // Destroying cancels a load still in flight, so no banner appears after the hide.
    release_view();
}

void AdmobBanner::HandleOnAdLoaded() {
    // Not tested for null: release_view detaches this handler before it resets the pointer, so the
    // event belongs to the current view.
    bannerView->Show();
    log("Admob Banner Loaded and showing Banner");
}

void AdmobBanner::HandleOnAdFailedToLoad(const mobileads::AdFailedToLoadEventArgs& args) {
    log("Admob Banner failed to load with error: " + args.Message);
}

void AdmobBanner::HandleOnAdOpened() { log("Admob Banner Opened"); }
void AdmobBanner::HandleOnAdClosed() { log("Admob Banner Closed"); }
void AdmobBanner::HandleOnAdLeavingApplication() { log("Admob Banner leaving application"); }

// ---------------------------------------------------------------- native

void AdmobNativeAd::Initialize(std::string id, std::string, NetworkType::Consent consent) {
    start_sdk();
    Adconsent = consent;
    adLoader = mobileads::AdLoader::Builder(std::move(id)).ForUnifiedNativeAd().Build();
    adLoader->OnUnifiedNativeAdLoaded += [this](const mobileads::UnifiedNativeAdEventArgs& a) { AdmobNativeAdLoaded(a); };
    adLoader->OnAdFailedToLoad += [this](const mobileads::AdFailedToLoadEventArgs& a) { AdmobNativeAdFailed(a); };
    adLoader->OnNativeAdClicked += [this] { AdmobNativeAdClicked(); };
    adLoader->OnNativeAdImpression += [this] { AdmobNativeAdImpression(); };
}

void AdmobNativeAd::LoadAd(engine::ObjectHandle registerObject_, engine::Handle<engine::RawImage> adIcon_,
                           engine::Handle<engine::RawImage> adChoices_, engine::Handle<engine::Text> adHeadline_,
                           engine::Handle<engine::Text> adCallToAction_) {
    // One set of target views is kept per adapter. The loaded handler reads these members, so an
    // ad from an earlier request lands in the views of the latest LoadAd.
    registerObject = registerObject_;
    adIcon = adIcon_;
    adChoices = adChoices_;
    adHeadline = adHeadline_;
    adCallToAction = adCallToAction_;
    // The views are stored even without a loader, so HideAd can still deactivate registerObject.
    if (!adLoader) return;
    // Set before the request, or an ad delivered from inside LoadAd would be dropped as unwanted.
    wanted_ = true;
    adLoader->LoadAd(SetConsent(Adconsent));
    log("Loading Admob Native Ad");
}

namespace {

// The scene object that carries a view, or unset when the view is gone.
template <class T> engine::ObjectHandle owner(engine::Engine& e, engine::Handle<T> view) {
    T* c = e.get(view);
    return c ? c->object_handle() : engine::ObjectHandle{};
}

}  // namespace

void AdmobNativeAd::AdmobNativeAdLoaded(const mobileads::UnifiedNativeAdEventArgs& args) {
    log("Admob Native Ad Loaded");
    if (!wanted_) return;  // hidden since it was asked for
    engine::Engine* e = engine::Engine::current();
    if (!e || !args.nativeAd) return;
    nativeAd = args.nativeAd;
    const std::string icon = nativeAd->GetIconTexture();
    const std::string choices = nativeAd->GetAdChoicesLogoTexture();
    const std::string headline = nativeAd->GetHeadlineText();
    const std::string callToAction = nativeAd->GetCallToActionText();
    // The views are looked up one by one, since any of them may have gone while the ad was
    // loading. A missing view is skipped and the others are still filled.
    if (auto* v = e->get(adIcon)) v->texture = icon;
    if (auto* v = e->get(adChoices)) v->texture = choices;
    if (auto* v = e->get(adHeadline)) v->text = headline;
    if (auto* v = e->get(adCallToAction)) v->text = callToAction;
    // Tells the SDK which scene object carries each part of the ad; for a view that is gone it
    // receives an unset handle.
    nativeAd->RegisterIconImageGameObject(owner(*e, adIcon));
    nativeAd->RegisterAdChoicesLogoGameObject(owner(*e, adChoices));
    nativeAd->RegisterHeadlineTextGameObject(owner(*e, adHeadline));
    nativeAd->RegisterCallToActionGameObject(owner(*e, adCallToAction));
    // Activated last, so the object does not appear with the picture or text of an earlier ad.
    e->set_active(registerObject, true);
    log("Showing Admob Native Ad");
}

void AdmobNativeAd::AdmobNativeAdFailed(const mobileads::AdFailedToLoadEventArgs&) { log("Admob Native Ad Failed to Load"); }
void AdmobNativeAd::AdmobNativeAdClicked() { log("Admob Native Ad clicked"); }
void AdmobNativeAd::AdmobNativeAdImpression() { log("Admob Native Ad Impression"); }

void AdmobNativeAd::HideAd() {
    // Makes AdmobNativeAdLoaded drop an ad that is still on its way; otherwise its arrival would
    // activate the object again after the hide.
    wanted_ = false;
    if (engine::Engine* e = engine::Engine::current()) e->set_active(registerObject, false);
    log("Hiding Admob Native Ad");
}

}  // namespace Orbwick::Adpater::Admob
