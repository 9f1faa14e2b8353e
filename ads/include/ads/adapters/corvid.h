#pragma once
// The second network's adapters: interstitial, rewarded video and banner, all
// on the network's one shared SDK.
#include <optional>
#include <string>
#include <variant>

#include "ads/bases.h"
#include "sdk/corvid.h"
#include "sdk/event.h"

namespace Orbwick::Adpater::CorvidAds {

namespace corvid = sdk::corvid;

/// Consent as the SDK's metadata: "gdpr"/"consent" "true" granted, "false"
/// revoked; nothing for the default. Only the adapter that starts the SDK sets it.
void SetConsent(NetworkType::Consent consent);

class CorvidInterstitial : public InterstitialBase {
public:
    std::string placementID;

    void Initialize(std::string id, std::string appId, NetworkType::Consent consent) override;
    void LoadAd() override;
    void ShowAd() override;
    /// Asks the SDK (and logs the answer) every time: there is no flag of its own.
    bool isAdLoaded() override;
};

class CorvidRewarded : public RewardedBase, public corvid::ICorvidAdsListener {
public:
    bool _isAdLoaded = false;
    std::string placementID;

    void Initialize(std::string id, std::string appId, NetworkType::Consent consent) override;
    void LoadAd() override;
    void ShowAd() override;
    bool isAdLoaded() override;

    void OnCorvidAdsReady(const std::string& placementId) override;
    void OnCorvidAdsDidError(const std::string& message) override;
    void OnCorvidAdsDidStart(const std::string& placementId) override;
    void OnCorvidAdsDidFinish(const std::string& placementId, corvid::ShowResult showResult) override;

private:
    // A show of ours has not paid yet: one reward per show at most.
    bool reward_pending_ = false;
};

class CorvidBanner : public BannerBase {
public:
    std::string placementID;
    std::optional<corvid::BannerOptions> bannerOptions;
    std::optional<corvid::BannerLoadOptions> bannerLoadOptions;
    NetworkType::BannerSize bannerSize = NetworkType::BannerSize::Banner;
    NetworkType::BannerPosition bannerPosition = NetworkType::BannerPosition::Bottom_Center;

    void Initialize(std::string id, std::string appId, NetworkType::Consent consent) override;
    void LoadAd(NetworkType::BannerSize bannerSize, NetworkType::BannerPosition bannerPosition) override;
    void HideAd() override;
    /// The network takes no size: an empty value for every size.
    static std::monostate GetAdSize(NetworkType::BannerSize bannerSize);
    static corvid::BannerPosition GetAdPosition(NetworkType::BannerPosition bannerPosition);

private:
    void BannerLoadCallBack();
    void BannerLoadErrorCallBack(const std::string& message);
    void BannerShowCallBack();
    void BannerHideCallBack();
    void BannerClickCallBack();
    struct HandlerIds {
        sdk::Event<>::Id load = 0, error = 0, show = 0, hide = 0, click = 0;
    } handlers_;
};

}  // namespace Orbwick::Adpater::CorvidAds
