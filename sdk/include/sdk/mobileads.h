#pragma once
// Local stand-in for the first ad network's SDK ("mobileads" in the sandbox's
// journal): ad unit objects for interstitials, rewarded videos, banners and
// native ads, built on requests that carry consent extras.
//
// Every object talks to the ad sandbox of the running engine (sandbox.h),
// which decides fill, latency and show failures per ad unit id. Loads complete
// on the sandbox's worker thread; every event below is delivered on the game
// thread at the start of a frame, in the order the sandbox produced them,
// never inside the call that caused it. Objects are made and used on the game
// thread only.
//
// Usage, as an adapter would:
//   interstitial = std::make_unique<InterstitialAd>(unit_id);
//   interstitial->OnAdLoaded += [this] { ... };
//   interstitial->LoadAd(AdRequest::Builder().AddExtra("npa", "1").Build());
//   ... a later frame: OnAdLoaded runs ... interstitial->Show();
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "engine/handle.h"
#include "sdk/event.h"

namespace sdk {
class Sandbox;
namespace detail { class Bound; }
}  // namespace sdk

namespace sdk::mobileads {

/// Name of this network in the sandbox's journal, overlay and banner lists.
inline constexpr const char* kNetwork = "mobileads";

/// What MobileAds::Initialize reports once the SDK is ready (always ready here).
struct InitializationStatus {
    bool ready = true;
};

/// SDK-wide start-up.
class MobileAds {
public:
    /// Starts the SDK (journal: kind "sdk", event "initialize"). The callback, if
    /// any, runs on the game thread at the next delivery point. Calling it again is harmless.
    static void Initialize(std::function<void(const InitializationStatus&)> on_complete);
};

/// One ad request: the extras it carries reach the journal exactly as sent.
class AdRequest {
public:
    /// Builds a request; `AdRequest::Builder().AddExtra("npa", "1").Build()`.
    class Builder {
    public:
        /// Adds (or replaces) one extra key/value pair.
        Builder& AddExtra(const std::string& key, const std::string& value);
        /// Adds a targeting keyword (recorded in the journal under the extra "keywords").
        Builder& AddKeyword(const std::string& keyword);
        AdRequest Build() const;

    private:
        std::map<std::string, std::string> extras_;
    };

    /// The extras this request carries (empty for a plain request).
    const std::map<std::string, std::string>& Extras() const { return extras_; }

private:
    std::map<std::string, std::string> extras_;
};

/// Banner size in density-independent pixels; a width of -1 means the full screen width.
class AdSize {
public:
    constexpr AdSize(int width, int height) : Width(width), Height(height) {}
    int Width;
    int Height;
    /// 320 × 50.
    static const AdSize Banner;
    /// Full width × 50.
    static const AdSize SmartBanner;
    /// 300 × 250.
    static const AdSize MediumRectangle;
    friend bool operator==(const AdSize&, const AdSize&) = default;
};
inline const AdSize AdSize::Banner{320, 50};
inline const AdSize AdSize::SmartBanner{-1, 50};
inline const AdSize AdSize::MediumRectangle{300, 250};

/// Where a banner strip sits on the screen (this network's own numbering).
enum class AdPosition {
    Top = 0,
    Bottom = 1,
    TopLeft = 2,
    TopRight = 3,
    BottomLeft = 4,
    BottomRight = 5,
};
/// "Top", "BottomLeft", ... ("" for a value outside the list).
const char* position_name(AdPosition p);

/// Why a load failed (no fill, not started, ...).
struct AdFailedToLoadEventArgs {
    std::string Message;
};
/// Why a show failed.
struct AdErrorEventArgs {
    std::string Message;
};
/// What a finished rewarded video pays (the sandbox always reports 1 "coins").
struct Reward {
    std::string Type;
    double Amount = 0.0;
};

/// A full-screen interstitial for one ad unit.
///
/// Destroy() releases the held ad and cancels a load in flight, but the
/// object stays usable: a later LoadAd() fills it again.
class InterstitialAd {
public:
    explicit InterstitialAd(std::string adUnitId);
    ~InterstitialAd();
    InterstitialAd(const InterstitialAd&) = delete;
    InterstitialAd& operator=(const InterstitialAd&) = delete;

    /// Asks for an ad (journal: kind "interstitial", event "load"). A newer load
    /// replaces one still in flight; an ad already held stays until the new one fills.
    void LoadAd(const AdRequest& request);
    /// Whether an ad is held and can be shown.
    bool IsLoaded() const;
    /// Shows the held ad as the sandbox's overlay (the game pauses until it
    /// closes). Without a held ad nothing is shown (journal outcome "not_ready").
    void Show();
    /// Drops the held ad and any load in flight (closes the overlay if it is this ad's).
    void Destroy();
    const std::string& AdUnitId() const { return unit_; }

    /// The ad arrived.
    Event<> OnAdLoaded;
    /// No fill or another load error.
    Event<const AdFailedToLoadEventArgs&> OnAdFailedToLoad;
    /// The overlay opened.
    Event<> OnAdOpening;
    /// The show failed (the held ad stays held).
    Event<const AdErrorEventArgs&> OnAdFailedToShow;
    /// The player closed the overlay.
    Event<> OnAdClosed;
    /// The player clicked the ad and leaves the game.
    Event<> OnAdLeavingApplication;

private:
    friend class sdk::Sandbox;
    std::string unit_;
    std::unique_ptr<detail::Bound> bound_;
};

/// A full-screen rewarded video for one ad unit: a 5-second countdown (real
/// seconds of the engine clock), a skip button before the reward, a close
/// button after it. The reward is reported once per finished video.
class RewardedAd {
public:
    explicit RewardedAd(std::string adUnitId);
    ~RewardedAd();
    RewardedAd(const RewardedAd&) = delete;
    RewardedAd& operator=(const RewardedAd&) = delete;

    /// Asks for an ad (journal: kind "rewarded", event "load"); as InterstitialAd::LoadAd.
    void LoadAd(const AdRequest& request);
    bool IsLoaded() const;
    /// Shows the held video; without one nothing is shown (journal outcome "not_ready").
    void Show();
    /// Drops the held ad and any load in flight.
    void Destroy();
    const std::string& AdUnitId() const { return unit_; }

    Event<> OnAdLoaded;
    Event<const AdFailedToLoadEventArgs&> OnAdFailedToLoad;
    Event<> OnAdOpening;
    Event<const AdErrorEventArgs&> OnAdFailedToShow;
    /// The video ran to its end (countdown over, or the player let it finish). Once per show.
    Event<const Reward&> OnUserEarnedReward;
    /// The overlay closed: after the reward, or by a skip (then without a reward).
    Event<> OnAdClosed;

private:
    friend class sdk::Sandbox;
    std::string unit_;
    std::unique_ptr<detail::Bound> bound_;
};

/// A banner strip. It is a live view (listed by Sandbox::banners()) from its
/// first LoadAd() until Destroy() or its destruction; it is drawn only once
/// it is loaded and Show() has been called.
class BannerView {
public:
    BannerView(std::string adUnitId, AdSize size, AdPosition position);
    ~BannerView();
    BannerView(const BannerView&) = delete;
    BannerView& operator=(const BannerView&) = delete;

    /// Asks for a banner (journal: kind "banner", event "load").
    void LoadAd(const AdRequest& request);
    /// Makes the strip visible (as soon as it is loaded).
    void Show();
    /// Makes the strip invisible; it stays loaded.
    void Hide();
    /// Removes the view and cancels a load in flight: no event of that load arrives.
    void Destroy();
    const std::string& AdUnitId() const { return unit_; }
    AdSize Size() const { return size_; }
    AdPosition Position() const { return position_; }

    Event<> OnAdLoaded;
    Event<const AdFailedToLoadEventArgs&> OnAdFailedToLoad;
    /// The player clicked the strip (opening, then leaving the game, then closed on return).
    Event<> OnAdOpening;
    Event<> OnAdClosed;
    Event<> OnAdLeavingApplication;

private:
    friend class sdk::Sandbox;
    std::string unit_;
    AdSize size_;
    AdPosition position_;
    std::unique_ptr<detail::Bound> bound_;
};

/// A loaded native ad: generated pictures (by name, drawable through
/// Sandbox::picture and usable as engine::RawImage::texture) and texts.
class UnifiedNativeAd {
public:
    ~UnifiedNativeAd();
    UnifiedNativeAd(const UnifiedNativeAd&) = delete;
    UnifiedNativeAd& operator=(const UnifiedNativeAd&) = delete;

    /// Name of the generated icon picture (64 × 64 RGBA).
    const std::string& GetIconTexture() const { return icon_; }
    /// Name of the generated AdChoices logo picture (16 × 16 RGBA).
    const std::string& GetAdChoicesLogoTexture() const { return adchoices_; }
    const std::string& GetHeadlineText() const { return headline_; }
    const std::string& GetCallToActionText() const { return call_to_action_; }

    /// Registers the scene object that shows a part of the ad (clicks on it go
    /// to the ad). The first registration counts the impression. False for an unset handle.
    bool RegisterIconImageGameObject(engine::ObjectHandle o);
    bool RegisterAdChoicesLogoGameObject(engine::ObjectHandle o);
    bool RegisterHeadlineTextGameObject(engine::ObjectHandle o);
    bool RegisterCallToActionGameObject(engine::ObjectHandle o);

    /// Sandbox-made only.
    struct Content {
        std::string unit, icon, adchoices, headline, call_to_action;
    };
    UnifiedNativeAd(std::uint64_t loader_id, std::uint64_t native_id, Content c);

private:
    friend class sdk::Sandbox;
    bool register_view(int slot, engine::ObjectHandle o);
    std::uint64_t loader_id_ = 0;
    std::uint64_t native_id_ = 0;
    std::string unit_, icon_, adchoices_, headline_, call_to_action_;
};

/// The native ad that arrived.
struct UnifiedNativeAdEventArgs {
    std::shared_ptr<UnifiedNativeAd> nativeAd;
};

/// Loads native ads for one ad unit:
///   adLoader = AdLoader::Builder(unit_id).ForUnifiedNativeAd().Build();
class AdLoader {
public:
    class Builder {
    public:
        explicit Builder(std::string adUnitId);
        /// Asks for unified native ads (the only kind this stand-in serves).
        Builder& ForUnifiedNativeAd();
        std::unique_ptr<AdLoader> Build() const;

    private:
        std::string unit_;
        bool unified_ = false;
    };

    ~AdLoader();
    AdLoader(const AdLoader&) = delete;
    AdLoader& operator=(const AdLoader&) = delete;

    /// Asks for one native ad (journal: kind "native", event "load"). A loader
    /// built without ForUnifiedNativeAd() fails every load.
    void LoadAd(const AdRequest& request);
    const std::string& AdUnitId() const { return unit_; }

    Event<const UnifiedNativeAdEventArgs&> OnUnifiedNativeAdLoaded;
    Event<const AdFailedToLoadEventArgs&> OnAdFailedToLoad;
    /// The player clicked a registered view of an ad from this loader.
    Event<> OnNativeAdClicked;
    /// An ad from this loader got its first view registered (once per ad).
    Event<> OnNativeAdImpression;

private:
    friend class sdk::Sandbox;
    AdLoader(std::string unit, bool unified);
    std::string unit_;
    bool unified_ = false;
    std::unique_ptr<detail::Bound> bound_;
};

}  // namespace sdk::mobileads
