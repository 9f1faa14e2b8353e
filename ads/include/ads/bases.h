#pragma once
// The four adapter bases through which the mediation service talks to every
// network adapter, and the rewarded callback lists they share in a run.
#include <string>

#include "ads/callbacks.h"
#include "ads/config.h"
#include "engine/handle.h"
#include "engine/ui.h"

/// Root of every adapter, so the registry can hold all four kinds in one table.
class AdNetworkAdapter {
public:
    virtual ~AdNetworkAdapter() = default;
};

class InterstitialBase : public AdNetworkAdapter {
public:
    /// Connects to the network: `id` the ad unit id, `appId` the network's game id.
    virtual void Initialize(std::string id, std::string appId, NetworkType::Consent consent) = 0;
    /// Asks the network for an ad; it arrives later.
    virtual void LoadAd() = 0;
    /// Shows the loaded ad; nothing when none is loaded.
    virtual void ShowAd() = 0;
    virtual bool isAdLoaded() = 0;
};

class RewardedBase : public AdNetworkAdapter {
public:
    using AdCompleted = CallbackList;
    using AdLoaded = CallbackList;
    /// Run by an adapter when the user has earned a reward (once per finished video); one list per run.
    static AdCompleted& OnAdCompleted();
    /// Run by an adapter when a rewarded ad has loaded; one list per run.
    static AdLoaded& OnAdLoaded();

    virtual void Initialize(std::string id, std::string appId, NetworkType::Consent consent) = 0;
    virtual void LoadAd() = 0;
    virtual void ShowAd() = 0;
    virtual bool isAdLoaded() = 0;
};

class BannerBase : public AdNetworkAdapter {
public:
    virtual void Initialize(std::string id, std::string appId, NetworkType::Consent consent) = 0;
    /// Makes a banner of that size at that position; it shows itself once loaded.
    virtual void LoadAd(NetworkType::BannerSize bannerSize, NetworkType::BannerPosition bannerPosition) = 0;
    virtual void HideAd() = 0;
    // Each adapter maps the configuration's size and position to its network's
    // own values with its GetAdSize and GetAdPosition.
};

class NativeBase : public AdNetworkAdapter {
public:
    virtual void Initialize(std::string id, std::string appId, NetworkType::Consent consent) = 0;
    /// Requests a native ad into these views; `registerObject` is activated when it arrives.
    virtual void LoadAd(engine::ObjectHandle registerObject, engine::Handle<engine::RawImage> adIcon,
                        engine::Handle<engine::RawImage> adChoices, engine::Handle<engine::Text> adHeadline,
                        engine::Handle<engine::Text> adCallToAction) = 0;
    virtual void HideAd() = 0;
};
