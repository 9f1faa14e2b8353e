#pragma once
// The mediation service: the game's one ad service, on a scene object that
// survives scene loads, and OrbwickAds, the behaviour that starts it.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ads/bases.h"
#include "ads/config.h"
#include "engine/engine.h"
#include "engine/ui.h"

/// Picks the network for each ad request from the screen's plan in the
/// configuration and forwards it to that network's adapter. A behaviour takes
/// rewards with its own method, and removes it when paid:
///   ads->OnRewardedAdCompleted += Callback::Of<&ingamegui::reward_giving>(*this);
class OrbwickAdsMediation : public engine::Behaviour {
public:
    std::vector<int> initializedInterstitialAds;  ///< network integers, in order of initialization
    std::vector<int> initializedRewardedAds;
    std::vector<int> initializedBannerAds;
    std::vector<int> initializedNativeAds;
    /// Run when any rewarded adapter has loaded an ad.
    RewardedBase::AdLoaded OnRewardedAdLoaded;
    /// Run when the user has earned a reward (once per finished video).
    RewardedBase::AdCompleted OnRewardedAdCompleted;

    /// The live service, or nullptr before the first service object is created
    /// (or after it is gone). Valid for the current callback only.
    static OrbwickAdsMediation* Instance();

    // ---- for game code ----
    /// Start-up: fills the registry, initializes every network the screens name, and
    /// from then on loads full-screen ads after every scene load.
    void Initialize();
    /// Set the configuration's consent (and log it); only adapters initialized afterwards see it.
    void DefaultConsent();
    void GrantConsent();
    void RevokeConsent();
    /// Asks every initialized interstitial, then rewarded adapter to fetch an ad.
    void LoadAds();
    /// The first network of the screen's list with an ad ready shows it, else the fail-over; else nothing.
    /// Nothing either within the configuration's interstitialMinInterval of the last one shown.
    void ShowInterstitialAd(int sceneId);
    /// The reward arrives later through OnRewardedAdCompleted.
    void ShowRewardedAd(int sceneId);
    /// A banner from the screen's first banner network (the fail-over when the list is empty).
    void ShowBanner(int sceneId);
    /// Hides the banner of the last ShowBanner, if any.
    void HideBanner();
    /// Makes `icon` the house icon ad of the screen (or hides it when the screen has none).
    void ShowIconAd(engine::ObjectHandle icon, int sceneId);
    /// Deactivates `icon`.
    void HideIconAd(engine::ObjectHandle icon);
    /// Asks for a native ad into these views; `registerObject` is shown when it arrives.
    void ShowNativeAd(int sceneId, engine::ObjectHandle registerObject, engine::Handle<engine::RawImage> adIcon,
                      engine::Handle<engine::RawImage> adChoices, engine::Handle<engine::Text> adHeadline,
                      engine::Handle<engine::Text> adCallToAction);
    /// Hides the native ad of the last ShowNativeAd, whichever placement asked.
    void HideNativeAd();
    /// Screen index of the last request that passed the checks.
    int SceneId() const { return sceneId; }
    /// True once a banner has been requested (stays true after HideBanner).
    bool ShowingBanner() const { return isShowingBanner; }
    /// True once Initialize() has completed.
    bool IsInitialized() const { return isInitialized; }

    // ---- lifecycle ----
    void awake() override;
    void on_destroy() override;

private:
    void InitOrbwick();
    void InitializeAds(const std::function<void()>& OnCompleteInitialization);
    void OnSceneLoaded(const std::string& scene, int mode);
    void OnAdLoaded();
    void OnAdCompleted();
    /// The request checks, in order: hidden ads (or no configuration), not initialized, index.
    bool passes_checks(int sceneId) const;
    /// Hidden ads, or a configuration that could not be read: the service is off.
    bool ads_off() const;

    int sceneId = 0;
    bool isInitialized = false;
    // The adapters of the last banner and native requests, by their network
    // integer in the registry (which owns them).
    std::optional<int> bannerAdNetwork;
    bool isShowingBanner = false;
    std::optional<int> nativeAdNetwork;
    int scene_loaded_id_ = 0;
    // The engine's real clock when the last interstitial was handed to a network to show.
    std::optional<double> last_interstitial_;
    friend class OrbwickAds;
    bool started_by_starter_ = false;  // once a starter (or ProvideService) has started it: the run's one start
};

/// Starts the ad service in this game: consent revoked first, then Initialize().
class OrbwickAds : public engine::Behaviour {
public:
    void start() override;

    /// For a run that opens past the splash (`--scene`): the service the splash
    /// carries, made in the open scene and started at once as the splash's
    /// starter starts it (before the scene's own start calls ask it for ads),
    /// then asked for the ads that scene's load would have asked for. Nothing
    /// when a service exists (a scene that carries its own). True when it made one.
    static bool ProvideService(engine::Engine& e);

private:
    static void StartService(OrbwickAdsMediation& service);
};
