#pragma once
// Ad placements on interface screens (IconAd, NativeAd), and Test, the
// diagnostic screen that drives the ad service by buttons.
#include "engine/engine.h"
#include "engine/ui.h"

/// Makes its own object the house icon ad while it is active.
class IconAd : public engine::Behaviour {
public:
    int SequenceIndex = 0;  ///< screen index whose icon plan applies

    void on_enable() override;
    void on_disable() override;
    /// Asks the service to make this object the icon ad of screen SequenceIndex.
    void ShowIconAd();
    /// Asks the service to hide it.
    void HideIconAd();
};

/// Turns a prepared panel into a native ad while it is active.
class NativeAd : public engine::Behaviour {
public:
    int SequenceID = 0;                       ///< screen index
    engine::ObjectHandle RegisterObject;      ///< the panel, shown only once an ad has arrived
    engine::Handle<engine::RawImage> adIcon;
    engine::Handle<engine::RawImage> adChoices;
    engine::Handle<engine::Text> adHeadline;
    engine::Handle<engine::Text> adCallToAction;

    void on_enable() override;
    void on_disable() override;
    /// Hides RegisterObject, then asks the service for a native ad into the four views.
    void ShowNativeAd();
    /// Asks the service to hide the last native ad.
    void HideNativeAd();
};

/// A button's rewarded video: the scene binds what the reward pays. One
/// subscription at most, so a finished video pays once however often the
/// button was pressed; a video not finished leaves it for the next.
class RewardedAd : public engine::Behaviour {
public:
    int SequenceID = 0;                              ///< screen index
    std::vector<engine::ClickBinding> on_rewarded;   ///< run once per finished video

    /// Bound to the button: asks the service for a rewarded video of screen SequenceID.
    void ShowRewardedAd();
    /// The service's report of a finished video: runs on_rewarded.
    void Rewarded();
};

/// The diagnostic screen of the scene "AdsTest": one button per service operation.
class Test : public engine::Behaviour {
public:
    engine::ObjectHandle rewardedButton;
    engine::ObjectHandle iconAd;    ///< carries an IconAd
    engine::ObjectHandle nativeAd;  ///< carries a NativeAd
    int SequenceID = 0;             ///< screen index of the buttons

    /// Hides the rewarded button and the placements; subscribes to the rewarded callbacks.
    void start() override;
    // The buttons, each the service operation of its name (the icon and native
    // ones switch their placement objects; UpdateSequenceID also hides and reloads).
    void GrantConsent();
    void RevokeConsent();
    void InitializeOrbwick();
    void UpdateSequenceID(int index);
    void ShowAds();
    void ShowRewardedAds();
    void ShowBanner();
    void HideBanner();
    void LoadAds();
    void ShowIconAd();
    void HideIconAd();
    void ShowNativeAd();
    void HideNativeAd();
    /// A rewarded video has loaded: shows the rewarded button.
    void OnRewardedAdLoaded();
    /// The reward: hides the button and says so in the log.
    void OnRewardedCompleted();
};
