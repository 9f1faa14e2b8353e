/*
 * Turns the second network's static calls into sandbox state, journal entries and queued events.
 * Placements go from a load, through a ready set, to an overlay; the banner has a single slot of
 * its own, with its own callbacks instead of the listeners. Calls change state at once, while
 * listeners and option callbacks hear of it later, at the delivery point. Initialize has to come
 * before a load: until then loads and shows are journaled and end in an error or as not ready.
 * Metadata gathered so far is copied into the load requests and into the full-screen shows.
 */
#include "sdk/corvid.h"

#include <algorithm>

#include "impl.h"

namespace sdk::corvid {

namespace {

using Impl = Sandbox::Impl;

// Calls every listener now (inside a delivery), skipping those removed meanwhile.
void call_listeners(Impl& s, const std::function<void(ICorvidAdsListener&)>& f) {
    // Iterates over a copy because a callback may add or remove listeners and so change the
    // vector. With A and B registered, if A's callback deletes B, B's destructor takes it off the
    // live list, the lookup fails and the dead pointer is not called. A listener added during the
    // round waits for the next event.
    auto snapshot = s.listeners;
    for (auto* l : snapshot)
        if (std::find(s.listeners.begin(), s.listeners.end(), l) != s.listeners.end()) f(*l);
}

// Completes the journal entry the caller has already recorded, then queues two events in a fixed
// order: the error text first, then a finish with Failed. The strings are captured by value
// because the events run after the caller has returned.
void fail_show(Impl& s, JournalEntry& j, const char* outcome, const std::string& placement, const std::string& why) {
    j.outcome = outcome;
    s.to_listeners([why](ICorvidAdsListener& l) { l.OnCorvidAdsDidError(why); });
    s.to_listeners([placement](ICorvidAdsListener& l) { l.OnCorvidAdsDidFinish(placement, ShowResult::Failed); });
}

// The sandbox without binding or logging (for questions).
Impl* quiet_impl() {
    // Asking may still make the sandbox, as service() creates it on first use. Without an engine,
    // or off the game thread, the result is null and the questions built on this answer false.
    engine::Engine* e = engine::Engine::current();
    if (!e) return nullptr;
    Impl* s = &e->service<Sandbox>().impl();
    return std::this_thread::get_id() == s->game_thread ? s : nullptr;
}

constexpr const char* kNotStarted = "the ad SDK is not initialized: call Advertisement::Initialize first";

}  // namespace

const char* position_name(BannerPosition p) {
    switch (p) {
    case BannerPosition::TOP_LEFT: return "TOP_LEFT";
    case BannerPosition::TOP_CENTER: return "TOP_CENTER";
    case BannerPosition::TOP_RIGHT: return "TOP_RIGHT";
    case BannerPosition::BOTTOM_LEFT: return "BOTTOM_LEFT";
    case BannerPosition::BOTTOM_CENTER: return "BOTTOM_CENTER";
    case BannerPosition::BOTTOM_RIGHT: return "BOTTOM_RIGHT";
    }
    return "";
}

ICorvidAdsListener::~ICorvidAdsListener() {
    // Goes through all living sandboxes, not just the current one, since the listener may have
    // been added under another engine. None of them may keep a pointer to a destroyed listener.
    detail::for_each_impl([this](Impl& s) {
        s.listeners.erase(std::remove(s.listeners.begin(), s.listeners.end(), this), s.listeners.end());
    });
}

BannerLoadOptions::BannerLoadOptions() : s_(std::make_shared<State>()) {}
BannerOptions::BannerOptions() : s_(std::make_shared<State>()) {}

// ---------------------------------------------------------------- Advertisement

bool Advertisement::isInitialized() {
    Impl* s = quiet_impl();
    return s && s->corvid_started;
}

void Advertisement::Initialize(const std::string& gameId, bool testMode) {
    Impl* s = current_impl("Advertisement::Initialize");
    if (!s) return;
    // A repeated call is journaled as "ignored" with its own extras, but the game id of the first
    // call stays in force.
    JournalEntry& j = s->record(kNetwork, "sdk", "", "initialize", s->corvid_started ? "ignored" : "ok");
    j.extras = {{"game_id", gameId}, {"test_mode", testMode ? "true" : "false"}};
    if (s->corvid_started) return;
    s->corvid_started = true;
    s->corvid_game_id = gameId;
}

void Advertisement::SetMetaData(const MetaData& metaData) {
    Impl* s = current_impl("Advertisement::SetMetaData");
    if (!s) return;
    auto& category = s->corvid_metadata[metaData.category()];
    // Merges key by key: a later call overwrites the keys it names and leaves the category's other
    // keys alone. The journal entry below holds just this call's values, whereas loads and shows
    // record the merged set.
    for (auto& [k, v] : metaData.values()) category[k] = v;
    JournalEntry& j = s->record(kNetwork, "sdk", "", "metadata", "ok");
    j.metadata[metaData.category()] = metaData.values();
}

void Advertisement::Load(const std::string& placementId) {
    Impl* s = current_impl("Advertisement::Load");
    if (!s) return;
    const std::string kind = s->corvid_kind(placementId);
    if (!s->corvid_started) {
        JournalEntry& j = s->record(kNetwork, kind, placementId, "load", "not_initialized");
        j.metadata = s->corvid_metadata;
        s->to_listeners([](ICorvidAdsListener& l) { l.OnCorvidAdsDidError(kNotStarted); });
        return;
    }
    // One load per placement is in flight at a time; cancelling the older one drops its
    // completion, so listeners hear only of the newer.
    if (auto it = s->corvid_load_seq.find(placementId); it != s->corvid_load_seq.end())
        s->cancel_load(it->second, "superseded");
    s->corvid_load_seq[placementId] = s->request_load(
        kNetwork, kind, placementId, {}, s->corvid_metadata, false, [s, placementId](Completion& c) {
            // Clears the entry only if it still belongs to this load, so a newer request's number
            // is not lost.
            if (auto it = s->corvid_load_seq.find(placementId); it != s->corvid_load_seq.end() && it->second == c.seq)
                s->corvid_load_seq.erase(it);
            // Already inside a delivery, so listeners are called directly instead of being queued
            // for another round. A no fill does not touch the ready set: an ad from an earlier
            // load can still be shown.
            if (c.filled) {
                s->corvid_ready.insert(placementId);
                call_listeners(*s, [&](ICorvidAdsListener& l) { l.OnCorvidAdsReady(placementId); });
            } else {
                call_listeners(*s, [&](ICorvidAdsListener& l) { l.OnCorvidAdsDidError(c.message); });
            }
        });
}

bool Advertisement::IsReady(const std::string& placementId) {
    Impl* s = quiet_impl();
    return s && s->corvid_started && s->corvid_ready.count(placementId) != 0;
}

void Advertisement::Show(const std::string& placementId) {
    Impl* s = current_impl("Advertisement::Show");
    if (!s) return;
    const std::string kind = s->corvid_kind(placementId);
    JournalEntry& j = s->record(kNetwork, kind, placementId, "show", "");
    j.metadata = s->corvid_metadata;
    // The order of these checks decides which reason the game is told. All of them come before the
    // ready mark is erased, so a show refused because of another overlay or a show_fails rule
    // leaves the ad ready for another try.
    if (!s->corvid_started) return fail_show(*s, j, "not_ready", placementId, kNotStarted);
    if (kind == "banner") return fail_show(*s, j, "failed", placementId, "placement " + placementId + " is a banner placement");
    if (!s->corvid_ready.count(placementId))
        return fail_show(*s, j, "not_ready", placementId, "placement " + placementId + " is not ready");
    if (s->overlay) return fail_show(*s, j, "failed", placementId, "another full-screen ad is on screen");
    if (s->rule_for(placementId).show_fails)
        return fail_show(*s, j, "failed", placementId, "the ad sandbox failed the show of placement " + placementId);
    s->corvid_ready.erase(placementId);  // a shown ad is used up
    j.outcome = "showing";

    Impl::Overlay ov;
    ov.network = kNetwork;
    ov.kind = kind;
    ov.unit = placementId;
    ov.show_seq = j.seq;
    // A closed interstitial and a completed video both report Finished; only a skip reports
    // Skipped. A dropped show tells listeners nothing.
    ov.on_end = [s, placementId](ShowEnd how) {
        if (how == ShowEnd::dropped) return;
        const ShowResult r = how == ShowEnd::skipped ? ShowResult::Skipped : ShowResult::Finished;
        s->to_listeners([placementId, r](ICorvidAdsListener& l) { l.OnCorvidAdsDidFinish(placementId, r); });
    };
    s->open_overlay(std::move(ov));
    // The overlay is up at once, but the start event is queued; the queue keeps its order, so it
    // reaches listeners ahead of the finish queued when the ad ends.
    s->to_listeners([placementId](ICorvidAdsListener& l) { l.OnCorvidAdsDidStart(placementId); });
}

void Advertisement::AddListener(ICorvidAdsListener* listener) {
    Impl* s = current_impl("Advertisement::AddListener");
    if (!s || !listener) return;
    if (std::find(s->listeners.begin(), s->listeners.end(), listener) == s->listeners.end()) s->listeners.push_back(listener);
}

void Advertisement::RemoveListener(ICorvidAdsListener* listener) {
    Impl* s = current_impl("Advertisement::RemoveListener");
    if (!s) return;
    s->listeners.erase(std::remove(s->listeners.begin(), s->listeners.end(), listener), s->listeners.end());
}

// ---------------------------------------------------------------- the banner

void Advertisement::Banner::SetPosition(BannerPosition position) {
    Impl* s = current_impl("Advertisement::Banner::SetPosition");
    // Takes effect at the next Banner::Load, which copies it; a banner already loaded stays where
    // it is.
    if (s) s->corvid_next_position = position;
}

void Advertisement::Banner::Load(const std::string& placementId, const BannerLoadOptions& options) {
    Impl* s = current_impl("Advertisement::Banner::Load");
    if (!s) return;
    BannerLoadOptions opts = options;  // shares the caller's callback lists
    if (!s->corvid_started) {
        JournalEntry& j = s->record(kNetwork, "banner", placementId, "load", "not_initialized");
        j.metadata = s->corvid_metadata;
        s->push([opts]() mutable { opts.errorCallback().invoke(kNotStarted); });
        return;
    }
    auto& b = s->corvid_banner;
    // The slot is reused whatever placement it held, so loading also takes down a visible banner,
    // without its hide callback.
    if (b.load_seq) s->cancel_load(b.load_seq, "superseded");
    b.live = true;
    b.live_order = s->next_live_order++;
    b.loaded = b.shown = false;
    b.placement = placementId;
    b.position = s->corvid_next_position;
    b.options.reset();
    b.load_seq = s->request_load(kNetwork, "banner", placementId, {}, s->corvid_metadata, false, [s, opts](Completion& c) mutable {
        auto& banner = s->corvid_banner;
        // Accepts only the load the slot is waiting for: if load 7 was replaced by load 9, a
        // completion numbered 7 changes nothing. Zero means no load is in flight.
        if (banner.load_seq != c.seq) return;
        banner.load_seq = 0;
        if (c.filled) {
            banner.loaded = true;
            opts.loadCallback().invoke();
        } else {
            banner.live = false;
            opts.errorCallback().invoke(c.message);
        }
    });
}

void Advertisement::Banner::Show(const std::string& placementId, const BannerOptions& options) {
    Impl* s = current_impl("Advertisement::Banner::Show");
    if (!s) return;
    auto& b = s->corvid_banner;
    JournalEntry& j = s->record(kNetwork, "banner", placementId, "show", "");
    // A show that comes too early, or names another placement than the loaded one, is only
    // journaled; no callback runs and it is not retried once the load fills.
    if (!b.live || !b.loaded || b.placement != placementId) {
        j.outcome = "not_ready";
        return;
    }
    j.outcome = "showing";
    b.shown = true;
    // Kept because Hide takes its hide callback from the options of the latest successful show.
    b.options = options;
    BannerOptions opts = options;
    s->push([opts]() mutable { opts.showCallback().invoke(); });
}

void Advertisement::Banner::Hide(bool destroy) {
    Impl* s = current_impl("Advertisement::Banner::Hide");
    if (!s) return;
    auto& b = s->corvid_banner;
    s->record(kNetwork, "banner", b.placement, "hide", destroy ? "destroyed" : "ok");
    // Must run before shown is cleared: only a banner that was on show gets the hide callback, so
    // hiding twice calls it once.
    if (b.shown && b.options) {
        BannerOptions opts = *b.options;
        s->push([opts]() mutable { opts.hideCallback().invoke(); });
    }
    b.shown = false;
    // A plain hide keeps the banner loaded, ready for Show without a new load, and lets a load in
    // flight go on. Destroying cancels that load and empties the slot.
    if (!destroy) return;
    if (b.load_seq) s->cancel_load(b.load_seq, "cancelled");
    b.load_seq = 0;
    b.live = b.loaded = false;
    b.options.reset();
}

bool Advertisement::Banner::isLoaded() {
    Impl* s = quiet_impl();
    return s && s->corvid_banner.live && s->corvid_banner.loaded;
}

}  // namespace sdk::corvid
