#pragma once
// Local stand-in for the second ad network's SDK ("corvid" in the sandbox's
// journal): one static Advertisement API shared by every caller, ads named by
// placement ids, events to every registered listener, and one banner.
//
// The SDK state (started or not, metadata, listeners, the banner) belongs to
// the ad sandbox of the running engine (sandbox.h): a new engine starts a
// fresh SDK. Loads complete on the sandbox's worker thread; every listener
// call and callback is made on the game thread at the start of a frame, in
// the order the sandbox produced them, never inside the call that caused it.
// Call from the game thread only.
//
// A placement's kind (interstitial, rewarded, banner) comes from the sandbox
// rules ("kind" of the unit in assets/ads_sandbox.json); without one, a
// placement whose id contains "reward" is a rewarded video, one that contains
// "banner" a banner, any other an interstitial.
#include <map>
#include <memory>
#include <string>

#include "sdk/event.h"

namespace sdk::corvid {

/// Name of this network in the sandbox's journal, overlay and banner lists.
inline constexpr const char* kNetwork = "corvid";

/// How a full-screen show ended.
enum class ShowResult {
    Failed = 0,    ///< not shown (not ready, not started, or the sandbox failed it)
    Skipped = 1,   ///< the player skipped the video before its end
    Finished = 2,  ///< watched to the end and closed (for a rewarded video: the reward)
};

/// Key/value settings of one category, handed to the SDK with SetMetaData:
///   MetaData gdpr("gdpr"); gdpr.Set("consent", "false"); Advertisement::SetMetaData(gdpr);
class MetaData {
public:
    explicit MetaData(std::string category) : category_(std::move(category)) {}
    /// Sets (or replaces) one key.
    void Set(const std::string& key, const std::string& value) { values_[key] = value; }
    const std::string& category() const { return category_; }
    const std::map<std::string, std::string>& values() const { return values_; }

private:
    std::string category_;
    std::map<std::string, std::string> values_;
};

/// Receives the SDK's notifications for every placement (filter by id yourself).
/// A listener that is destroyed leaves every SDK it was added to.
class ICorvidAdsListener {
public:
    virtual ~ICorvidAdsListener();
    /// An ad of `placementId` has loaded and can be shown.
    virtual void OnCorvidAdsReady(const std::string& placementId) = 0;
    /// Load failures (no fill), show failures and misuse, as one message.
    virtual void OnCorvidAdsDidError(const std::string& message) = 0;
    /// A full-screen ad of `placementId` opened.
    virtual void OnCorvidAdsDidStart(const std::string& placementId) = 0;
    /// A full-screen ad of `placementId` ended (also for a failed show).
    virtual void OnCorvidAdsDidFinish(const std::string& placementId, ShowResult showResult) = 0;
};

/// Where the banner sits (this network's own numbering).
enum class BannerPosition {
    TOP_LEFT = 0,
    TOP_CENTER = 1,
    TOP_RIGHT = 2,
    BOTTOM_LEFT = 3,
    BOTTOM_CENTER = 4,
    BOTTOM_RIGHT = 5,
};
/// "TOP_LEFT", ... ("" for a value outside the list).
const char* position_name(BannerPosition p);

/// Callbacks of one banner load. Copies share the same callback lists, so a
/// callback removed from the caller's copy is not run by the SDK's copy either.
class BannerLoadOptions {
public:
    BannerLoadOptions();
    /// The banner loaded.
    Event<>& loadCallback() { return s_->load; }
    /// The banner did not load; the argument is the SDK's message.
    Event<const std::string&>& errorCallback() { return s_->error; }

private:
    struct State {
        Event<> load;
        Event<const std::string&> error;
    };
    std::shared_ptr<State> s_;
};

/// Callbacks of one banner show; copies share the lists as BannerLoadOptions.
class BannerOptions {
public:
    BannerOptions();
    Event<>& showCallback() { return s_->show; }
    Event<>& hideCallback() { return s_->hide; }
    Event<>& clickCallback() { return s_->click; }

private:
    struct State {
        Event<> show, hide, click;
    };
    std::shared_ptr<State> s_;
};

/// The SDK: static calls on the running engine's sandbox.
class Advertisement {
public:
    /// Whether Initialize has been called (true at once, before any frame).
    static bool isInitialized();
    /// Starts the SDK with the game id (journal: kind "sdk", event "initialize").
    /// A second call is ignored.
    static void Initialize(const std::string& gameId, bool testMode = false);
    /// Merges the settings of `metaData`'s category into the SDK's metadata; every
    /// later request carries the whole metadata in the journal.
    static void SetMetaData(const MetaData& metaData);
    /// Asks for an ad of the placement (journal: event "load"). Filled: OnCorvidAdsReady;
    /// no fill, or the SDK not started: OnCorvidAdsDidError.
    static void Load(const std::string& placementId);
    /// Whether the placement holds an ad. Pure question: it records nothing.
    static bool IsReady(const std::string& placementId);
    /// Shows the placement's ad as the sandbox's overlay (the game pauses until
    /// it closes) and uses it up; OnCorvidAdsDidStart, and OnCorvidAdsDidFinish
    /// when it closes. Not ready or failed: OnCorvidAdsDidError, then
    /// OnCorvidAdsDidFinish with ShowResult::Failed.
    static void Show(const std::string& placementId);
    /// Adds a listener (not owned; once only, a second add is ignored).
    static void AddListener(ICorvidAdsListener* listener);
    static void RemoveListener(ICorvidAdsListener* listener);

    /// The one banner of this SDK.
    class Banner {
    public:
        /// Position of the next banner loaded.
        static void SetPosition(BannerPosition position);
        /// Loads the banner of the placement (journal: kind "banner", event "load"),
        /// replacing the current one; the options' callbacks report the outcome.
        static void Load(const std::string& placementId, const BannerLoadOptions& options);
        /// Shows the loaded banner; its showCallback runs. Not loaded: nothing (journal "not_ready").
        static void Show(const std::string& placementId, const BannerOptions& options);
        /// Hides the banner (hideCallback when it was visible); with `destroy` the
        /// banner is removed and a load in flight is cancelled.
        static void Hide(bool destroy = false);
        /// Whether a banner is loaded.
        static bool isLoaded();
    };
};

}  // namespace sdk::corvid
