/*
 * Connects ad requests to the Corvid SDK, which is one static interface shared by the
 * interstitial, rewarded and banner adapters. Initialize starts the SDK if nobody has yet and
 * takes the adapter's placement id from the configuration; later calls pass that id to say which
 * ad is meant. The three learn about loaded ads differently: the interstitial asks the SDK each
 * time, the rewarded adapter listens for events and keeps a flag, and the banner hangs callbacks
 * on option objects. A banner shows itself when its load completes, while the other two wait for
 * ShowAd.
 */
#include "ads/adapters/corvid.h"

#include "ads/config.h"
#include "ads/logs.h"

namespace Orbwick::Adpater::CorvidAds {

namespace {

void log(const std::string& message) { Logs::ShowLog(message, LogType::Log); }

// The pointer leads into the configuration object and is null when none could be read; the callers
// then leave their placement id as it was.
const OrbwickAdsData::CorvidAdsIDs* ids() {
    const AdSequence* c = AdSequence::Instance();
    return c ? &c->adIds.corvidAdsIds : nullptr;
}

// The SDK is shared by all three adapters: the first to arrive starts it and
// decides its consent metadata.
void start_sdk(const std::string& appId, NetworkType::Consent consent) {
    // A later adapter's app id and consent are dropped here. If the first came with Revoked and
    // the next with Granted, the metadata still says "false".
    if (corvid::Advertisement::isInitialized()) return;
    corvid::Advertisement::Initialize(appId);
    SetConsent(consent);
}

}  // namespace

void SetConsent(NetworkType::Consent consent) {
    // Default sends no metadata at all, which leaves the SDK to its own setting.
    if (consent == NetworkType::Consent::Default) return;
    corvid::MetaData gdpr("gdpr");
    // The value is text, not a bool: Granted gives "true" and Revoked gives "false".
    gdpr.Set("consent", consent == NetworkType::Consent::Granted ? "true" : "false");
    corvid::Advertisement::SetMetaData(gdpr);
}

// ---------------------------------------------------------------- interstitial

void CorvidInterstitial::Initialize(std::string, std::string appId, NetworkType::Consent consent) {
    start_sdk(appId, consent);
    // The first string of Initialize is ignored because OrbwickAdsData::getId has no case for the
    // Corvid integers 1, 11 and 21; the placement comes from the configuration instead.
    if (const auto* i = ids()) placementID = i->InterstitialPlacementID;
}

void CorvidInterstitial::LoadAd() { corvid::Advertisement::Load(placementID); }

bool CorvidInterstitial::isAdLoaded() {
    // Readiness is asked of the SDK afresh and no flag is kept, so each query, including the one
    // in ShowAd, also writes a log line.
    if (corvid::Advertisement::IsReady(placementID)) log("Corvid Ads Interstitial Loaded");
    else log("Corvid Ads Interstitial not Loaded");
    return corvid::Advertisement::IsReady(placementID);
}

void CorvidInterstitial::ShowAd() {
    if (isAdLoaded()) corvid::Advertisement::Show(placementID);
}

// ---------------------------------------------------------------- rewarded

void CorvidRewarded::Initialize(std::string, std::string appId, NetworkType::Consent consent) {
    // The SDK receives this object's address, so the adapter must not move or go away while it is
    // registered.
    corvid::Advertisement::AddListener(this);
    start_sdk(appId, consent);
    if (const auto* i = ids()) placementID = i->RewardedPlacementID;
}

void CorvidRewarded::LoadAd() { corvid::Advertisement::Load(placementID); }

// Unlike the interstitial, this answers from the flag that the listener methods below maintain.
bool CorvidRewarded::isAdLoaded() { return _isAdLoaded; }

void CorvidRewarded::ShowAd() {
    if (!isAdLoaded()) return;
    // Marked before Show, so a finish reported from inside the call is still paid.
    reward_pending_ = true;
    corvid::Advertisement::Show(placementID);
}

void CorvidRewarded::OnCorvidAdsReady(const std::string& placementId) {
    // The listener may hear about other placements, such as the interstitial's; without this test
    // their ads would count as a loaded rewarded ad.
    if (placementId != placementID) return;
    _isAdLoaded = true;
    if (!OnAdLoaded().empty()) OnAdLoaded().Invoke();
    log("CorvidAds Rewarded Ad Available");
}

void CorvidRewarded::OnCorvidAdsDidFinish(const std::string& placementId, corvid::ShowResult showResult) {
    switch (showResult) {
    case corvid::ShowResult::Finished:
        if (placementId != placementID) return;
        // Lowered before LoadAd: if the SDK reports the next ad ready from inside Load, the true
        // set by OnCorvidAdsReady must not be overwritten.
        _isAdLoaded = false;
        LoadAd();  // the next rewarded ad is asked for at once
        // Only a show of ours pays, and only once.
        if (reward_pending_) {
            // Cleared before the chain runs, so a listener that starts another show sets a fresh
            // mark that is not wiped afterwards.
            reward_pending_ = false;
            if (!OnAdCompleted().empty()) OnAdCompleted().Invoke();
        }
        log("CorvidAds Rewarded Ad Completed");
        break;
    case corvid::ShowResult::Skipped:
        // A skipped video of another placement must not cancel a reward still pending here; the
        // log line is written either way.
        if (placementId == placementID) reward_pending_ = false;
        log("CorvidAds Rewarded Ad Skipped");
        break;
    case corvid::ShowResult::Failed:
        if (placementId == placementID) reward_pending_ = false;
        log("CorvidAds Rewarded Ad Failed to Complete");
        break;
    }
}

void CorvidRewarded::OnCorvidAdsDidError(const std::string& message) { log("CorvidAds Rewarded Ad Error: " + message); }

void CorvidRewarded::OnCorvidAdsDidStart(const std::string&) {}

// ---------------------------------------------------------------- banner

void CorvidBanner::Initialize(std::string, std::string appId, NetworkType::Consent consent) {
    start_sdk(appId, consent);
    if (const auto* i = ids()) placementID = i->BannerPlacementID;
}

// The SDK's banner calls used here take no size, so there is nothing to convert to.
std::monostate CorvidBanner::GetAdSize(NetworkType::BannerSize) { return {}; }

corvid::BannerPosition CorvidBanner::GetAdPosition(NetworkType::BannerPosition bannerPosition) {
    switch (bannerPosition) {
    case NetworkType::BannerPosition::Top_Center: return corvid::BannerPosition::TOP_CENTER;
    case NetworkType::BannerPosition::Top_Right: return corvid::BannerPosition::TOP_RIGHT;
    case NetworkType::BannerPosition::Top_Left: return corvid::BannerPosition::TOP_LEFT;
    case NetworkType::BannerPosition::Bottom_Center: return corvid::BannerPosition::BOTTOM_CENTER;
    case NetworkType::BannerPosition::Bottom_Right: return corvid::BannerPosition::BOTTOM_RIGHT;
    case NetworkType::BannerPosition::Bottom_Left: return corvid::BannerPosition::BOTTOM_LEFT;
    }
    return corvid::BannerPosition::BOTTOM_CENTER;
}

void CorvidBanner::LoadAd(NetworkType::BannerSize size, NetworkType::BannerPosition position) {
    bannerSize = size;  // kept, never passed on
    bannerPosition = position;
    // Replaces the options of an earlier load, and the tokens below then belong to the new object.
    // It is a member rather than a local so that HideAd can still detach from it.
    bannerLoadOptions.emplace();
    handlers_.error = bannerLoadOptions->errorCallback() += [this](const std::string& m) { BannerLoadErrorCallBack(m); };
    handlers_.load = bannerLoadOptions->loadCallback() += [this] { BannerLoadCallBack(); };
    // The position is a setting of the SDK's one banner, not part of the load options, so it is
    // set before the load.
    corvid::Advertisement::Banner::SetPosition(GetAdPosition(bannerPosition));
    corvid::Advertisement::Banner::Load(placementID, *bannerLoadOptions);
}

// Second half of LoadAd: loading and showing are separate steps in this SDK, and the show starts
// from the load callback.
void CorvidBanner::BannerLoadCallBack() {
    log("Corvid Ads Banner load successful");
    bannerOptions.emplace();
    handlers_.show = bannerOptions->showCallback() += [this] { BannerShowCallBack(); };
    handlers_.hide = bannerOptions->hideCallback() += [this] { BannerHideCallBack(); };
    handlers_.click = bannerOptions->clickCallback() += [this] { BannerClickCallBack(); };
    corvid::Advertisement::Banner::Show(placementID, *bannerOptions);
}

void CorvidBanner::HideAd() {
    // Both option objects may be absent: HideAd can come before any LoadAd, or after a load that
    // has not completed and so never created bannerOptions.
    if (bannerLoadOptions) {
        bannerLoadOptions->errorCallback() -= handlers_.error;
        // The load callback goes too, so a load that completes after the hide shows nothing.
        bannerLoadOptions->loadCallback() -= handlers_.load;
    }
    if (bannerOptions) {
        bannerOptions->showCallback() -= handlers_.show;
        bannerOptions->hideCallback() -= handlers_.hide;
        bannerOptions->clickCallback() -= handlers_.click;
    }
    // Comes after the callbacks are detached, so a hide callback raised by this call no longer
    // reaches the adapter.
    corvid::Advertisement::Banner::Hide(true);
}

void CorvidBanner::BannerShowCallBack() { log("Showing Corvid Ads Banner"); }
void CorvidBanner::BannerHideCallBack() { log("Hiding Corvid Ads Banner"); }
void CorvidBanner::BannerClickCallBack() { log("Corvid Ads Banner Clicked"); }

void CorvidBanner::BannerLoadErrorCallBack(const std::string& message) {
    log("Corvid Ads Banner Failed to load with error:" + message);
}

}  // namespace Orbwick::Adpater::CorvidAds
