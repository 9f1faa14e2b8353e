#pragma once
// The ad sandbox: one local ad network behind both SDK stand-ins
// (mobileads.h, corvid.h). Per ad unit or placement it decides fill or no
// fill, the load latency and whether shows fail; it shows full-screen ads as
// an overlay above the game (pausing the game), keeps the live banner views
// and the native ads, and journals everything the stand-ins saw.
//
// Threads and time. Loads are worked out on the sandbox's worker thread (the
// outcome and the generated pictures), as a network would. Every SDK event
// reaches the game on the game thread, at one fixed point of the frame: the
// start of Engine::frame (FrameHook::begin_frame), in the order the sandbox
// produced them. No callback ever runs on another thread, nor inside the SDK
// call that caused it.
// A load's latency counts milliseconds of the engine's real clock
// (Time::unscaled_time) by default: paced by the wall clock in a window,
// by the fixed 1/60 s frames headless, so headless runs repeat exactly. A load
// requested in frame N with latency L is delivered at the start of the first
// frame whose real clock has passed request time + L (a latency of 0: the next
// frame). With Clock::wall the worker waits real milliseconds instead and the
// event arrives at the first frame start after that (not repeatable).
//
// Full-screen ads: while the overlay is up the engine holds the game still
// (its overlay pause: scaled time, physics, delayed calls and sound stop);
// the game's own time scale and sound switch are never touched, so when the
// ad closes they are whatever game code last set, under the ad or before it.
// The rewarded video counts down 5 seconds of the engine's real clock; the
// player may skip it before the end (no reward) and close it after. The back
// key closes the ad whenever its close button shows, and never reaches the game
// while the ad is up.
//
// Rules come from <assets>/ads_sandbox.json (a missing file: the defaults,
// everything fills after 250 ms):
//   { "default": { "fill": true, "latency_ms": 250, "show_fails": false },
//     "units": { "<ad unit or placement id>": { "fill": false, "kind": "rewarded" } },
//     "clock": "engine" }
// A faulty file gives one error naming the field, and the defaults are used.
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "engine/engine.h"

namespace sdk {

/// How a unit's requests and shows go.
struct FillRule {
    bool fill = true;        ///< loads fill (else: no fill)
    int latency_ms = 250;    ///< from the request to its outcome; 0 to 600000
    bool show_fails = false; ///< every show of the unit fails
    std::string kind;        ///< second network only: "interstitial", "rewarded", "banner"; "" guesses from the id
};

/// A change of some fields of a rule (the driver's "ad_sandbox").
struct RuleChange {
    std::optional<bool> fill{};
    std::optional<int> latency_ms{};
    std::optional<bool> show_fails{};
    std::optional<std::string> kind{};
};

/// One thing the stand-ins saw.
struct JournalEntry {
    std::uint64_t seq = 0;  ///< running number from 1
    std::string network;    ///< "mobileads" or "corvid"
    std::string kind;       ///< "sdk", "interstitial", "rewarded", "banner", "native"
    std::string unit;       ///< ad unit id or placement id ("" for SDK-wide entries)
    /// "initialize", "metadata", "load", "show", "click", "impression", "hide", "destroy"
    std::string event;
    /// What the request really carried: the first network's request extras ("npa" ...).
    std::map<std::string, std::string> extras;
    /// The second network's metadata at the request, by category ({"gdpr": {"consent": "false"}}).
    std::map<std::string, std::map<std::string, std::string>> metadata;
    /// load: "pending", then "filled", "no_fill", "cancelled" (destroyed or hidden
    /// first), "superseded" (a newer load of the same object), "not_initialized";
    /// show: "not_ready", "failed", "showing", "rewarded" (reward paid, not closed
    /// yet), "completed" (closed after the reward), "skipped", "closed";
    /// other events: "ok".
    std::string outcome;
    int latency_ms = 0;     ///< loads: the latency applied
};

/// The full-screen ad on screen.
struct OverlayState {
    std::string network;
    std::string kind;           ///< "interstitial" or "rewarded"
    std::string unit;
    double countdown = 0.0;     ///< rewarded: real seconds left of the 5 (0 once over); interstitial: 0
    bool reward_earned = false; ///< rewarded: the video reached its end
    bool can_skip = false;      ///< rewarded before its end
    bool can_close = false;     ///< interstitial always, rewarded after its end
};

/// A live banner view.
struct BannerState {
    std::string network;
    std::string unit;
    int position = 0;           ///< the network's own position number
    std::string position_name;  ///< "BottomLeft", "BOTTOM_LEFT", ...
    int width = 320, height = 50; ///< density-independent pixels; width -1: full width
    bool loaded = false;
    bool visible = false;       ///< loaded and shown: the strip is drawn
};

/// A native ad handed to the game.
struct NativeState {
    std::uint64_t id = 0;
    std::string unit;
    std::string icon, adchoices;  ///< picture names (see picture())
    std::string headline, call_to_action;
    std::vector<engine::ObjectHandle> views;  ///< registered scene objects (icon, logo, headline, button)
    bool impression = false;
};

/// A generated picture: width × height RGBA pixels, rows top first.
struct Picture {
    int width = 0, height = 0;
    std::vector<std::uint8_t> rgba;
};

enum class Clock { engine, wall };

/// What a player does on the overlay or a banner.
enum class Action { finish, skip, close, click };

/// The engine's ad sandbox (engine.service<sdk::Sandbox>()); made on first use
/// by any SDK object, destroyed with the engine.
class Sandbox : public engine::Service, public engine::FrameHook {
public:
    explicit Sandbox(engine::Engine& e);
    ~Sandbox() override;
    Sandbox(const Sandbox&) = delete;
    Sandbox& operator=(const Sandbox&) = delete;

    /// The sandbox of Engine::current() (made if needed), or nullptr without an engine.
    static Sandbox* current();

    // ---- rules ----
    /// The rule that applies to a unit (its own, else the default).
    FillRule rule_for(const std::string& unit) const;
    /// Changes some fields of a unit's rule; unit "*" changes the default and every unit's rule.
    /// False with `error` set for a latency outside 0..600000 or an unknown kind.
    bool change_rule(const std::string& unit, const RuleChange& change, std::string& error);
    /// Replaces every rule from a rules file's text (see the top of this file). False
    /// with `error` naming the field; the rules are then left as they were.
    bool load_rules(std::string_view json_text, std::string& error);
    /// Where latency is counted (see the top of this file).
    void set_clock(Clock c);
    Clock clock() const;

    // ---- what the player sees (read by the driver and the window) ----
    /// The full-screen ad on screen, if any.
    std::optional<OverlayState> overlay() const;
    /// Live banner views, in the order they were made.
    std::vector<BannerState> banners() const;
    /// Native ads that are still held by the game, oldest first.
    std::vector<NativeState> natives() const;
    /// A generated picture by name, or nullptr (valid until the next frame).
    const Picture* picture(std::string_view name) const;
    /// Whether the game is paused under a full-screen ad.
    bool paused() const;
    /// Acts as the player would: finish (let the rewarded video run to its end),
    /// skip, close, click (the overlay; else the banner or native ad of `unit`,
    /// or the newest visible banner, or the newest native ad with views).
    /// Returns "" on success, else why nothing could be done.
    std::string act(Action a, const std::string& unit = "");

    // ---- journal ----
    /// Everything seen, oldest first (the newest 1,000 entries).
    const std::deque<JournalEntry>& journal() const;

    // ---- delivery ----
    /// Queues a callback to run on the game thread at the next delivery point,
    /// after everything queued before it. Safe from any thread.
    void post(std::function<void()> event);
    /// The thread the sandbox delivers on (the one that made it).
    std::thread::id game_thread() const;
    /// Events queued and not yet delivered (any thread).
    std::size_t queued() const;

    // FrameHook
    void begin_frame(engine::Engine& e) override;

    /// The stand-ins' side of the sandbox (not for game code).
    struct Impl;
    Impl& impl() { return *impl_; }

private:
    std::unique_ptr<Impl> impl_;
};

/// Makes (if needed) the engine's sandbox, so events are delivered from the next frame on.
void attach_sandbox(engine::Engine& e);

}  // namespace sdk
