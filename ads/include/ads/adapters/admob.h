#pragma once
// The first network's adapters: interstitial, rewarded video, banner and native ad.
#include <memory>
#include <string>

#include "ads/bases.h"
#include "sdk/event.h"
#include "sdk/mobileads.h"

namespace Orbwick::Adpater::Admob {

namespace mobileads = sdk::mobileads;

/// The consent of an adapter as a request: "npa" = "1" when revoked, else a plain request.
mobileads::AdRequest SetConsent(NetworkType::Consent consent);

class AdmobInterstitial : public InterstitialBase {
public:
    bool _isAdLoaded = false;
    std::unique_ptr<mobileads::InterstitialAd> interstitial;
    NetworkType::Consent Adconsent = NetworkType::Consent::Default;

    void Initialize(std::string id, std::string appId, NetworkType::Consent consent) override;
    void LoadAd() override;
    void ShowAd() override;
    bool isAdLoaded() override;

private:
    void HandleOnAdLoaded();
    void HandleOnAdFailedToLoad(const mobileads::AdFailedToLoadEventArgs& args);
    void HandleOnAdOpened();
    void HandleOnAdClosed();
    void HandleOnAdLeavingApplication();
};

class AdmobRewarded : public RewardedBase {
public:
    bool _isAdLoaded = false;
    std::unique_ptr<mobileads::RewardedAd> rewardedAd;
    NetworkType::Consent Adconsent = NetworkType::Consent::Default;

    void Initialize(std::string id, std::string appId, NetworkType::Consent consent) override;
    void LoadAd() override;
    void ShowAd() override;
    bool isAdLoaded() override;

private:
    void HandleRewardedAdLoaded();
    void HandleRewardedAdFailedToLoad(const mobileads::AdFailedToLoadEventArgs& args);
    void HandleRewardedAdOpening();
    void HandleRewardedAdFailedToShow(const mobileads::AdErrorEventArgs& args);
    void HandleUserEarnedReward(const mobileads::Reward& reward);
    void HandleRewardedAdClosed();
    // A show of ours is on screen and has not paid yet: one reward per show at most.
    bool reward_pending_ = false;
};

class AdmobBanner : public BannerBase {
public:
    std::unique_ptr<mobileads::BannerView> bannerView;
    std::string ID;
    NetworkType::Consent Adconsent = NetworkType::Consent::Default;

    void Initialize(std::string id, std::string appId, NetworkType::Consent consent) override;
    void LoadAd(NetworkType::BannerSize bannerSize, NetworkType::BannerPosition bannerPosition) override;
    void HideAd() override;
    static mobileads::AdSize GetAdSize(NetworkType::BannerSize bannerSize);
    static mobileads::AdPosition GetAdPosition(NetworkType::BannerPosition bannerPosition);

private:
    void HandleOnAdLoaded();
    void HandleOnAdFailedToLoad(const mobileads::AdFailedToLoadEventArgs& args);
    void HandleOnAdOpened();
    void HandleOnAdClosed();
    void HandleOnAdLeavingApplication();
    /// Destroys the current view and lets go of it (no event of it arrives afterwards).
    void release_view();
    struct HandlerIds {
        sdk::Event<>::Id loaded = 0, failed = 0, opening = 0, closed = 0, leaving = 0;
    } handlers_;
};

class AdmobNativeAd : public NativeBase {
public:
    std::shared_ptr<mobileads::UnifiedNativeAd> nativeAd;
    engine::Handle<engine::RawImage> adIcon;
    engine::Handle<engine::RawImage> adChoices;
    engine::Handle<engine::Text> adHeadline;
    engine::Handle<engine::Text> adCallToAction;
    std::unique_ptr<mobileads::AdLoader> adLoader;
    engine::ObjectHandle registerObject;
    NetworkType::Consent Adconsent = NetworkType::Consent::Default;

    void Initialize(std::string id, std::string appId, NetworkType::Consent consent) override;
    void LoadAd(engine::ObjectHandle registerObject, engine::Handle<engine::RawImage> adIcon,
                engine::Handle<engine::RawImage> adChoices, engine::Handle<engine::Text> adHeadline,
                engine::Handle<engine::Text> adCallToAction) override;
    void HideAd() override;

private:
    void AdmobNativeAdLoaded(const mobileads::UnifiedNativeAdEventArgs& args);
    void AdmobNativeAdFailed(const mobileads::AdFailedToLoadEventArgs& args);
    void AdmobNativeAdClicked();
    void AdmobNativeAdImpression();
    // Requests since the last hide: an ad that arrives after HideAd() stays out of the panel.
    bool wanted_ = false;
};

}  // namespace Orbwick::Adpater::Admob
