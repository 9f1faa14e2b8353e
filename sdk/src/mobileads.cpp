/*
 * Turns calls on the interstitial, rewarded, banner and native ad classes into loads, journal
 * entries and queued events of the sandbox. Ad objects and loaders reach it through a Bound, which
 * registers them under an id on first use; callbacks hold that id and look the object up again
 * when they run, so a destroyed object gets no event. A load's result comes back through its
 * completion callback during a later delivery, which updates the sandbox's record first and raises
 * the event after. A full-screen ad has to be loaded before Show and is spent by it, while a
 * banner's Show and LoadAd may come in either order.
 */
#include "sdk/mobileads.h"

#include "impl.h"

namespace sdk::mobileads {

namespace {

using Impl = Sandbox::Impl;

// The names go into the journal and the overlay, and the sandbox compares the overlay's kind with
// "rewarded" to run the countdown, so the spelling is part of the behaviour.
const char* kind_name(ObjKind k) {
    switch (k) {
    case ObjKind::interstitial: return "interstitial";
    case ObjKind::rewarded: return "rewarded";
    case ObjKind::banner: return "banner";
    case ObjKind::native_loader: return "native";
    }
    return "";
}

// Queues a call on the object `id` if it still exists at delivery.
template <class T>
void queue(Impl& s, std::uint64_t id, ObjKind kind, std::function<void(T&)> f) {
    // The event keeps the id and not a pointer, because the object may be destroyed between
    // queuing and delivery. Keeping `s` by reference works since the queue belongs to that same
    // sandbox.
    s.push([&s, id, kind, f = std::move(f)] {
        if (T* o = s.owner_of<T>(id, kind)) f(*o);
    });
}

// Loads of interstitials and rewarded videos: a newer load replaces one in
// flight; the ad already held stays until the new one fills.
template <class T>
void load_full_screen(detail::Bound& b, ObjKind kind, const AdRequest& request, const char* call) {
    // Null means no engine or the wrong thread: the call then ends without an event. After a
    // successful get() the object is registered, so object() finds it.
    Impl* s = b.get(call);
    if (!s) return;
    Impl::Object* o = s->object(b.id());
    // A cancelled load is dropped when it comes due without its callback being run, so the older
    // request raises neither event.
    if (o->load_seq) s->cancel_load(o->load_seq, "superseded");
    const std::uint64_t id = b.id();
    // The callback runs from a later delivery and not inside request_load, so load_seq is already
    // set when it compares it.
    o->load_seq = s->request_load(kNetwork, kind_name(kind), o->unit, request.Extras(), {}, false, [s, id](Completion& c) {
        Impl::Object* obj = s->object(id);
        if (!obj) return;
        // A result already queued can no longer be cancelled. If load 4 is queued and a handler
        // starts load 7, the callback of 4 still runs but has to leave load_seq at 7.
        if (obj->load_seq == c.seq) obj->load_seq = 0;
        T* ad = static_cast<T*>(obj->owner);
        if (c.filled) {
            // Set before the event, so that a handler may call Show at once.
            obj->held = true;
            ad->OnAdLoaded.invoke();
        } else {
            // `held` is left as it was: an ad from an earlier load can still be shown after this
            // failure.
            ad->OnAdFailedToLoad.invoke(AdFailedToLoadEventArgs{c.message});
        }
    });
}

// Each show has one journal entry whose outcome is rewritten as it goes on, for example "showing",
// "rewarded", "completed". The refusals come before `held` is cleared, so a refused show does not
// use up the ad.
template <class T>
void show_full_screen(detail::Bound& b, ObjKind kind, const char* call) {
    Impl* s = b.get(call);
    if (!s) return;
    Impl::Object* o = s->object(b.id());
    const std::uint64_t id = b.id();
    JournalEntry& j = s->record(kNetwork, kind_name(kind), o->unit, "show", "");
    // `why` is copied into the event because the handler runs after this function has returned.
    auto fail = [&](const char* outcome, std::string why) {
        j.outcome = outcome;
        queue<T>(*s, id, kind, [why](T& ad) { ad.OnAdFailedToShow.invoke(AdErrorEventArgs{why}); });
    };
    // Tested first: an ad that is not loaded reports "not_ready" even while another ad covers the
    // screen.
    if (!o->held) return fail("not_ready", "the ad is not loaded");
    if (s->overlay) return fail("failed", "another full-screen ad is on screen");
    if (s->rule_for(o->unit).show_fails) return fail("failed", "the ad sandbox failed this show");
    o->held = false;  // a shown ad is used up
    j.outcome = "showing";

    Impl::Overlay ov;
    ov.network = kNetwork;
    ov.kind = kind_name(kind);
    ov.unit = o->unit;
    // Lets the sandbox find this show's journal entry again when the reward is earned or the ad
    // closes.
    ov.show_seq = j.seq;
    // Lets Destroy and the destructor tell whether the open overlay is theirs.
    ov.target = id;
    if constexpr (std::is_same_v<T, RewardedAd>)
        ov.on_reward = [s, id] {
            queue<RewardedAd>(*s, id, ObjKind::rewarded, [](RewardedAd& ad) { ad.OnUserEarnedReward.invoke(Reward{"coins", 1.0}); });
        };
    // A dropped overlay ends without OnAdClosed, since its owner was destroyed or asked for it.
    // Completed, skipped and closed shows all raise the event.
    ov.on_end = [s, id, kind](ShowEnd how) {
        if (how == ShowEnd::dropped) return;
        queue<T>(*s, id, kind, [](T& ad) { ad.OnAdClosed.invoke(); });
    };
    if constexpr (std::is_same_v<T, InterstitialAd>)
        ov.on_click = [s, id] {
            queue<InterstitialAd>(*s, id, ObjKind::interstitial, [](InterstitialAd& ad) { ad.OnAdLeavingApplication.invoke(); });
        };
    s->open_overlay(std::move(ov));
    // The queue keeps its order, so the handlers see the opening first, then a reward or click,
    // then the closing.
    queue<T>(*s, id, kind, [](T& ad) { ad.OnAdOpening.invoke(); });
}

// Uses peek() so that destroying an object that was never used does not register it. The record
// itself stays, and the object can load again afterwards.
void destroy_object(detail::Bound& b, ObjKind kind) {
    Impl* s = b.peek();
    if (!s || !s->on_game_thread("Destroy")) return;
    Impl::Object* o = s->object(b.id());
    if (!o) return;
    if (o->load_seq) s->cancel_load(o->load_seq, "cancelled");
    o->load_seq = 0;
    o->held = false;
    // Only this object's own overlay is closed, which also lifts the engine's pause.
    if (s->overlay && s->overlay->target == b.id()) s->close_overlay(ShowEnd::dropped);
    if (kind == ObjKind::banner) {
        // A banner becomes live in LoadAd, so a second Destroy, or one before any load, is not
        // journalled. Clearing `shown` means that a banner loaded again stays invisible until the
        // next Show.
        if (!o->live) return;
        o->live = o->loaded = o->shown = false;
    }
    s->record(kNetwork, kind_name(kind), o->unit, "destroy", "ok");
}

}  // namespace

// The sandbox calls this too, with the integer it stored for the banner cast back to AdPosition; a
// value outside the list gives an empty name.
const char* position_name(AdPosition p) {
    switch (p) {
    case AdPosition::Top: return "Top";
    case AdPosition::Bottom: return "Bottom";
    case AdPosition::TopLeft: return "TopLeft";
    case AdPosition::TopRight: return "TopRight";
    case AdPosition::BottomLeft: return "BottomLeft";
    case AdPosition::BottomRight: return "BottomRight";
    }
    return "";
}

// ---------------------------------------------------------------- MobileAds, AdRequest

void MobileAds::Initialize(std::function<void(const InitializationStatus&)> on_complete) {
    Impl* s = current_impl("MobileAds::Initialize");
    if (!s) return;
    s->record(kNetwork, "sdk", "", "initialize", "ok");
    // Queued, so the callback runs at a delivery and not inside Initialize.
    if (on_complete) s->push([f = std::move(on_complete)] { f(InitializationStatus{}); });
}

// A repeated key replaces the earlier value; the key "keywords" replaces the list built by
// AddKeyword.
AdRequest::Builder& AdRequest::Builder::AddExtra(const std::string& key, const std::string& value) {
    extras_[key] = value;
    return *this;
}

AdRequest::Builder& AdRequest::Builder::AddKeyword(const std::string& keyword) {
    // Keywords share one extra, joined by commas: adding "a" and then "b" gives "a,b".
    std::string& k = extras_["keywords"];
    k += (k.empty() ? "" : ",") + keyword;
    return *this;
}

// The extras are copied, so the builder can go on changing without touching requests already
// built.
AdRequest AdRequest::Builder::Build() const {
    AdRequest r;
    r.extras_ = extras_;
    return r;
}

// ---------------------------------------------------------------- InterstitialAd

InterstitialAd::InterstitialAd(std::string adUnitId)
    : unit_(std::move(adUnitId)), bound_(std::make_unique<detail::Bound>(ObjKind::interstitial, this, unit_)) {}
// Releasing bound_ makes the sandbox forget the object: its load is cancelled and its overlay, if
// open, is dropped.
InterstitialAd::~InterstitialAd() = default;

void InterstitialAd::LoadAd(const AdRequest& request) {
    load_full_screen<InterstitialAd>(*bound_, ObjKind::interstitial, request, "InterstitialAd::LoadAd");
}

bool InterstitialAd::IsLoaded() const {
    // peek() neither registers the object nor warns, so before the first LoadAd the answer is
    // simply false.
    Impl* s = bound_->peek();
    const Impl::Object* o = s ? s->object(bound_->id()) : nullptr;
    return o && o->held;
}

void InterstitialAd::Show() { show_full_screen<InterstitialAd>(*bound_, ObjKind::interstitial, "InterstitialAd::Show"); }
void InterstitialAd::Destroy() { destroy_object(*bound_, ObjKind::interstitial); }

// ---------------------------------------------------------------- RewardedAd

RewardedAd::RewardedAd(std::string adUnitId)
    : unit_(std::move(adUnitId)), bound_(std::make_unique<detail::Bound>(ObjKind::rewarded, this, unit_)) {}
RewardedAd::~RewardedAd() = default;

void RewardedAd::LoadAd(const AdRequest& request) {
    load_full_screen<RewardedAd>(*bound_, ObjKind::rewarded, request, "RewardedAd::LoadAd");
}

// Turns false as soon as a show starts, not when the reward is earned or the video closes.
bool RewardedAd::IsLoaded() const {
    Impl* s = bound_->peek();
    const Impl::Object* o = s ? s->object(bound_->id()) : nullptr;
    return o && o->held;
}

void RewardedAd::Show() { show_full_screen<RewardedAd>(*bound_, ObjKind::rewarded, "RewardedAd::Show"); }
void RewardedAd::Destroy() { destroy_object(*bound_, ObjKind::rewarded); }

// ---------------------------------------------------------------- BannerView

BannerView::BannerView(std::string adUnitId, AdSize size, AdPosition position)
    : unit_(std::move(adUnitId)), size_(size), position_(position),
      bound_(std::make_unique<detail::Bound>(ObjKind::banner, this, unit_)) {}
// With the binding gone the banner also leaves the sandbox's list of banners.
BannerView::~BannerView() = default;

void BannerView::LoadAd(const AdRequest& request) {
    Impl* s = bound_->get("BannerView::LoadAd");
    if (!s) return;
    Impl::Object* o = s->object(bound_->id());
    // A reload keeps the banner's place in the order; a load after Destroy makes it the newest,
    // the one a click without a unit picks first.
    if (!o->live) {
        o->live = true;
        o->live_order = s->next_live_order++;
    }
    o->position = static_cast<int>(position_);
    o->width = size_.Width;
    o->height = size_.Height;
    // `loaded` is not touched, so a banner on screen stays visible while its replacement loads,
    // and also if that load fails.
    if (o->load_seq) s->cancel_load(o->load_seq, "superseded");
    const std::uint64_t id = bound_->id();
    o->load_seq = s->request_load(kNetwork, "banner", unit_, request.Extras(), {}, false, [s, id](Completion& c) {
        Impl::Object* obj = s->object(id);
        if (!obj) return;
        if (obj->load_seq == c.seq) obj->load_seq = 0;
        auto* view = static_cast<BannerView*>(obj->owner);
        if (c.filled) {
            obj->loaded = true;
            view->OnAdLoaded.invoke();
        } else {
            view->OnAdFailedToLoad.invoke(AdFailedToLoadEventArgs{c.message});
        }
    });
}

void BannerView::Show() {
    Impl* s = bound_->get("BannerView::Show");
    if (!s) return;
    Impl::Object* o = s->object(bound_->id());
    // The wish to be seen is kept even before a load, so a later fill appears without another
    // Show. The outcome is "not_ready" with no live banner, "waiting" until it fills and "showing"
    // after that.
    o->shown = true;
    s->record(kNetwork, "banner", unit_, "show", !o->live ? "not_ready" : o->loaded ? "showing" : "waiting");
}

void BannerView::Hide() {
    Impl* s = bound_->get("BannerView::Hide");
    if (!s) return;
    Impl::Object* o = s->object(bound_->id());
    // The loaded banner is kept, so Show brings it back without a new load.
    o->shown = false;
    s->record(kNetwork, "banner", unit_, "hide", "ok");
}

void BannerView::Destroy() { destroy_object(*bound_, ObjKind::banner); }

// ---------------------------------------------------------------- native ads

UnifiedNativeAd::UnifiedNativeAd(std::uint64_t loader_id, std::uint64_t native_id, Content c)
    : loader_id_(loader_id), native_id_(native_id), unit_(std::move(c.unit)), icon_(std::move(c.icon)),
      adchoices_(std::move(c.adchoices)), headline_(std::move(c.headline)), call_to_action_(std::move(c.call_to_action)) {}

// Ids are unique across the sandboxes of the process, so at most one of them holds this ad. The
// picture names are read from the record, which therefore goes last.
UnifiedNativeAd::~UnifiedNativeAd() {
    // The ad and its pictures leave the sandbox that made it.
    detail::for_each_impl([&](Impl& s) {
        auto it = s.natives.find(native_id_);
        if (it == s.natives.end()) return;
        s.pictures.erase(it->second.icon);
        s.pictures.erase(it->second.adchoices);
        s.natives.erase(it);
    });
}

// True when the ad's record was found and the call came on the game thread. The first view
// registered counts as the impression: registering the icon and then the headline adds two views
// but one impression.
bool UnifiedNativeAd::register_view(int, engine::ObjectHandle o) {
    if (!o.is_set()) return false;
    bool ok = false;
    detail::for_each_impl([&](Impl& s) {
        auto it = s.natives.find(native_id_);
        if (it == s.natives.end() || !s.on_game_thread("UnifiedNativeAd::Register")) return;
        Impl::Native& n = it->second;
        ok = true;
        // The same object registered twice is kept once.
        if (std::find(n.views.begin(), n.views.end(), o) == n.views.end()) n.views.push_back(o);
        if (n.impression) return;
        n.impression = true;
        s.record(kNetwork, "native", n.unit, "impression", "ok");
        queue<AdLoader>(s, loader_id_, ObjKind::native_loader, [](AdLoader& l) { l.OnNativeAdImpression.invoke(); });
    });
    return ok;
}

bool UnifiedNativeAd::RegisterIconImageGameObject(engine::ObjectHandle o) { return register_view(0, o); }
bool UnifiedNativeAd::RegisterAdChoicesLogoGameObject(engine::ObjectHandle o) { return register_view(1, o); }
bool UnifiedNativeAd::RegisterHeadlineTextGameObject(engine::ObjectHandle o) { return register_view(2, o); }
bool UnifiedNativeAd::RegisterCallToActionGameObject(engine::ObjectHandle o) { return register_view(3, o); }

AdLoader::Builder::Builder(std::string adUnitId) : unit_(std::move(adUnitId)) {}

AdLoader::Builder& AdLoader::Builder::ForUnifiedNativeAd() {
    unified_ = true;
    return *this;
}

std::unique_ptr<AdLoader> AdLoader::Builder::Build() const { return std::unique_ptr<AdLoader>(new AdLoader(unit_, unified_)); }

AdLoader::AdLoader(std::string unit, bool unified)
    : unit_(std::move(unit)), unified_(unified), bound_(std::make_unique<detail::Bound>(ObjKind::native_loader, this, unit_)) {}
// Native loads in flight are not cancelled here; their callbacks find no loader and make no ad.
AdLoader::~AdLoader() = default;

void AdLoader::LoadAd(const AdRequest& request) {
    Impl* s = bound_->get("AdLoader::LoadAd");
    if (!s) return;
    const std::uint64_t id = bound_->id();
    // No load is requested in this case, so the failure arrives at a coming delivery whatever
    // latency the unit's rule sets.
    if (!unified_) {
        JournalEntry& j = s->record(kNetwork, "native", unit_, "load", "no_fill");
        j.extras = request.Extras();
        queue<AdLoader>(*s, id, ObjKind::native_loader, [](AdLoader& l) {
            l.OnAdFailedToLoad.invoke(AdFailedToLoadEventArgs{"the loader asks for no ad format"});
        });
        return;
    }
    // Several native loads of one loader may be in flight: each delivers its own ad.
    s->request_load(kNetwork, "native", unit_, request.Extras(), {}, true, [s, id](Completion& c) {
        auto* loader = s->owner_of<AdLoader>(id, ObjKind::native_loader);
        if (!loader) return;
        if (!c.filled) {
            loader->OnAdFailedToLoad.invoke(AdFailedToLoadEventArgs{c.message});
            return;
        }
        // The id also serves as the order, since later ads get larger ids, and makes the picture
        // names unique, such as "sdk/native/12/icon".
        const std::uint64_t native_id = detail::next_global_id();
        Impl::Native n;
        n.loader = id;
        n.unit = loader->unit_;
        n.icon = "sdk/native/" + std::to_string(native_id) + "/icon";
        n.adchoices = "sdk/native/" + std::to_string(native_id) + "/adchoices";
        n.headline = c.headline;
        n.call_to_action = c.call_to_action;
        n.order = native_id;
        s->pictures[n.icon] = std::move(c.icon);
        s->pictures[n.adchoices] = std::move(c.adchoices);
        // Copied from `n` before the next line moves it into the map.
        UnifiedNativeAd::Content content{n.unit, n.icon, n.adchoices, n.headline, n.call_to_action};
        s->natives[native_id] = std::move(n);
        // The handler has to keep this pointer to use the ad: when the last copy goes, the
        // destructor removes the record and both pictures.
        auto ad = std::make_shared<UnifiedNativeAd>(id, native_id, std::move(content));
        loader->OnUnifiedNativeAdLoaded.invoke(UnifiedNativeAdEventArgs{ad});
    });
}

}  // namespace sdk::mobileads
