/*
 * Runs the ads of one engine run: it initializes the adapters the configuration names, checks show
 * requests and hands them to an adapter. awake claims the live slot; Initialize fills the
 * registry, initializes the adapters and subscribes to the rewarded callbacks; show requests are
 * refused until isInitialized is set. A show call's index picks the entry of the configured
 * sequence, and that entry names the networks. Rewarded events come back through the adapters'
 * shared callback lists to this object's own events, which scene components listen to.
 */
#include "ads/service.h"

#include "ads/logs.h"
#include "ads/registry.h"
#include "engine/run_state.h"

namespace {

// Gives readers a const view. The consent methods take AdSequence::Instance itself because they
// write to it.
const AdSequence* config() { return AdSequence::Instance(); }

// The live service of this run of the engine.
struct ServiceRun : engine::Service {
    // Kept as a handle, so Instance asks the engine for the object at each call and holds no
    // address of its own.
    engine::Handle<OrbwickAdsMediation> instance;
};

engine::Handle<OrbwickAdsMediation>& live_service() { return engine::run_state<ServiceRun>().instance; }

}  // namespace

OrbwickAdsMediation* OrbwickAdsMediation::Instance() {
    // No current engine and no live service both give null, so callers need a single test.
    engine::Engine* e = engine::Engine::current();
    return e ? e->get(e->service<ServiceRun>().instance) : nullptr;
}

// ---------------------------------------------------------------- creation

void OrbwickAdsMediation::awake() {
    if (Instance() != nullptr) {
        // A second service object leaves the first, its consent and the registry alone.
        engine().destroy(object_handle());
        // Going on would overwrite the live slot and, with Auto, start the ads from an object that
        // is about to be destroyed.
        return;
    }
    // The slot is claimed before the automatic start, so code that runs during Initialize already
    // finds this service through Instance.
    live_service() = handle().as<OrbwickAdsMediation>();
    engine().dont_destroy_on_load(object_handle());
    const AdSequence* c = config();
    // DefaultConsent has to come first, because Initialize hands the consent stored at that moment
    // to the adapters.
    if (c && c->Init == NetworkType::InitializiationType::Auto) {
        DefaultConsent();
        Initialize();
    }
}

void OrbwickAdsMediation::on_destroy() {
    // An id of 0 means that no scene callback was registered.
    if (scene_loaded_id_ != 0) engine().remove_scene_loaded(scene_loaded_id_);
    scene_loaded_id_ = 0;
    // Only the owner empties the slot. A rejected second object is destroyed too, and without this
    // test it would unregister the first.
    if (live_service() == handle().as<OrbwickAdsMediation>()) live_service() = {};
}

// ---------------------------------------------------------------- start-up

void OrbwickAdsMediation::Initialize() {
    if (ads_off()) {
        // ads_off is also true without a configuration; the message speaks of hidden ads, so it is
        // written only when a configuration exists.
        if (config()) Logs::ShowLog("Hide Ads are true. So, not initialization Orbwick.", LogType::Log);
        return;
    }
    InitOrbwick();
    if (!isInitialized) return;  // the registry was filled before: nothing more happens
    // The callback holds a handle instead of this, and resolves and tests it at each scene load,
    // because a load may come after the service is gone.
    scene_loaded_id_ = engine().on_scene_loaded([h = handle()](const std::string& scene, int mode) {
        if (auto* self = dynamic_cast<OrbwickAdsMediation*>(engine::Engine::current()->get(h))) self->OnSceneLoaded(scene, mode);
    });
}

void OrbwickAdsMediation::InitOrbwick() {
    // Both callbacks run before this call returns, so isInitialized is settled when Initialize
    // tests it on the next step. The completed list is emptied before this service joins it, which
    // leaves the service as its single listener at that point.
    const bool filled = OrbwickAdsData::InitializeAdNetworks([this] {
        InitializeAds([this] {
            RewardedBase::OnAdLoaded() += Callback::Of<&OrbwickAdsMediation::OnAdLoaded>(*this);
            RewardedBase::OnAdCompleted().clear();
            RewardedBase::OnAdCompleted() += Callback::Of<&OrbwickAdsMediation::OnAdCompleted>(*this);
            isInitialized = true;
        });
    });
    if (!filled) return;
    Logs::ShowLog("Orbwick Initialized", LogType::Log);
}

// Goes through every configured screen. The initialized lists carry over from screen to screen, so
// a network named by several screens is initialized once.
void OrbwickAdsMediation::InitializeAds(const std::function<void()>& OnCompleteInitialization) {
    const AdSequence* c = config();
    if (!c) return;
    // Read once, so the adapters initialized in this pass all get the same consent.
    const NetworkType::Consent consent = c->consent;
    for (const NetworkType::SceneSequence& screen : c->sequence) {
        for (auto n : screen.interstitial.sequence)
            NetworkInitialization::InitializeAd(n, initializedInterstitialAds, NetworkInitialization::interstitialID, consent);
        // The fail-over is prepared along with the list because a show request may fall through to
        // it. If the list names it too, this second call finds its key and does nothing.
        NetworkInitialization::InitializeAd(screen.interstitial.failOver, initializedInterstitialAds,
                                            NetworkInitialization::interstitialID, consent);
        for (auto n : screen.rewarded.sequence)
            NetworkInitialization::InitializeAd(n, initializedRewardedAds, NetworkInitialization::rewardedVideoID, consent);
        NetworkInitialization::InitializeAd(screen.rewarded.failOver, initializedRewardedAds,
                                            NetworkInitialization::rewardedVideoID, consent);
        // The banner's Enable flag is not consulted.
        for (auto n : screen.banner.sequence)
            NetworkInitialization::InitializeAd(n, initializedBannerAds, NetworkInitialization::bannerID, consent);
        NetworkInitialization::InitializeAd(screen.banner.failOver, initializedBannerAds, NetworkInitialization::bannerID,
                                            consent);
        // A native plan has one network and no fail-over, and a screen with the flag off does not
        // get that network initialized.
        if (screen.nativeAd._enable)
            NetworkInitialization::InitializeAd(screen.nativeAd.sequence, initializedNativeAds, NetworkInitialization::nativeID,
                                                consent);
    }
    Logs::ShowLog("InitializeAds Initialized", LogType::Log);
    if (OnCompleteInitialization) OnCompleteInitialization();
}

// ---------------------------------------------------------------- consent

void OrbwickAdsMediation::DefaultConsent() {
    // Consent is kept in the configuration and reaches the adapters while they are initialized, so
    // a value meant for them has to be set before Initialize. Without a configuration nothing is
    // stored or logged. The two methods below work the same way.
    if (AdSequence* c = AdSequence::Instance()) c->consent = NetworkType::Consent::Default;
    else return;
    Logs::ShowLog("Consent Default", LogType::Log);
}

void OrbwickAdsMediation::GrantConsent() {
    if (AdSequence* c = AdSequence::Instance()) c->consent = NetworkType::Consent::Granted;
    else return;
    Logs::ShowLog("Consent Granted", LogType::Log);
}

void OrbwickAdsMediation::RevokeConsent() {
    if (AdSequence* c = AdSequence::Instance()) c->consent = NetworkType::Consent::Revoked;
    else return;
    Logs::ShowLog("Consent Revoked", LogType::Log);
}

// ---------------------------------------------------------------- request checks

bool OrbwickAdsMediation::ads_off() const {
    // A missing configuration counts as ads being off, so code past this test can use config()
    // without a null check.
    const AdSequence* c = config();
    return !c || c->hideAds;
}

bool OrbwickAdsMediation::passes_checks(int id) const {
    // This comes first because the range check below reads the configuration. With ads off a
    // request is dropped without a log line.
    if (ads_off()) return false;
    if (!isInitialized) {
        Logs::Write("Orbwick is not Initialize. Call Initialize Method first", LogType::Error);
        return false;
    }
    // With three entries the valid ids are 0, 1 and 2. The size is cast to int before the
    // subtraction, so an empty sequence gives a limit of -1 and refuses id 0; an unsigned 0 - 1
    // would wrap to a huge limit.
    if (id < 0 || id > static_cast<int>(config()->sequence.size()) - 1) {
        Logs::ShowLog("Scene Id is out of range", LogType::Error);
        return false;
    }
    return true;
}

// ---------------------------------------------------------------- full-screen ads

void OrbwickAdsMediation::LoadAds() {
    if (ads_off()) return;
    if (!isInitialized) {
        Logs::Write("Orbwick is not Initialize. Call Initialize Method first", LogType::Error);
        return;
    }
    // These lists hold only adapters that were initialized. Banner and native adapters are missing
    // here because their show calls do the loading.
    for (int key : initializedInterstitialAds)
        if (auto* a = NetworkInitialization::GetAdNetwork<InterstitialBase>(key)) a->LoadAd();
    for (int key : initializedRewardedAds)
        if (auto* a = NetworkInitialization::GetAdNetwork<RewardedBase>(key)) a->LoadAd();
}

namespace {

// Each network of the list in order, then the fail-over: the first with an ad
// ready shows it. A network without an adapter in this game is passed over.
template <class Base, class Plan>
bool waterfall(const Plan& plan, const char* kind) {
    auto try_show = [kind](auto network) {
        Base* adapter = NetworkInitialization::GetAdNetwork<Base>(network);
        if (!adapter) {
            Logs::ShowLog(std::string(kind) + " network " + ToString(network) + " has no adapter in this game",
                          LogType::Warning);
            return false;
        }
        // An ad that is not ready is passed over without a log line. The outcome of ShowAd is not
        // checked, so true means handed over, not seen.
        if (!adapter->isAdLoaded()) return false;
        adapter->ShowAd();
        return true;
    };
    // Say the first network has no adapter, the second is not ready and the fail-over is: the
    // first logs a warning, the second is skipped and the fail-over shows, giving true. An empty
    // list goes straight to the fail-over.
    for (auto network : plan.sequence)
        if (try_show(network)) return true;
    return try_show(plan.failOver);
}

}  // namespace

// At most one interstitial in interstitialMinInterval seconds of the real
// clock, counted from the last one handed to a network to show.
void OrbwickAdsMediation::ShowInterstitialAd(int id) {
    if (!passes_checks(id)) return;
    // Stored before the interval check, so the scene id changes even when no ad is shown.
    sceneId = id;
    const double now = engine().time().unscaled_time;
    const double gap = config()->interstitialMinInterval;
    // With a gap of 30 and the last ad at 100, a request at 129.5 is skipped and logged as 29 s
    // ago, while one at 130 passes. The first request finds no earlier time and passes as well.
    if (last_interstitial_ && now - *last_interstitial_ < gap) {
        Logs::ShowLog("Interstitial skipped: the last one showed " + std::to_string(static_cast<int>(now - *last_interstitial_)) +
                          " s ago, under the cap of " + std::to_string(static_cast<int>(gap)) + " s",
                      LogType::Log);
        return;
    }
    // The time is kept only when a network took the request, so an attempt that finds nothing
    // ready does not start the interval.
    if (waterfall<InterstitialBase>(config()->sequence[static_cast<std::size_t>(id)].interstitial, "Interstitial"))
        last_interstitial_ = now;
}

void OrbwickAdsMediation::ShowRewardedAd(int id) {
    if (!passes_checks(id)) return;
    sceneId = id;
    // The result is not needed: no interval is kept for rewarded ads, and the reward is reported
    // later through OnAdCompleted.
    waterfall<RewardedBase>(config()->sequence[static_cast<std::size_t>(id)].rewarded, "Rewarded");
}

// ---------------------------------------------------------------- banners

void OrbwickAdsMediation::ShowBanner(int id) {
    if (!passes_checks(id)) return;
    sceneId = id;
    const NetworkType::Banner& plan = config()->sequence[static_cast<std::size_t>(id)].banner;
    // Only the list's first entry is ever used; no fall-back when it fails to load.
    const OrbwickAdsData::BannerAdType network = plan.sequence.empty() ? plan.failOver : plan.sequence.front();
    BannerBase* adapter = NetworkInitialization::GetAdNetwork<BannerBase>(network);
    if (!adapter) {
        Logs::ShowLog(std::string("Banner network ") + ToString(network) + " has no adapter in this game", LogType::Warning);
        return;
    }
    // HideBanner gets no id, so the network is remembered for it. This happens after the adapter
    // check, so a request that fails there leaves the earlier network in place.
    bannerAdNetwork = static_cast<int>(network);
    adapter->LoadAd(plan.BannerSize, plan.bannerPosition);
    isShowingBanner = true;
}

void OrbwickAdsMediation::HideBanner() {
    if (ads_off()) return;
    // Empty until a banner has been handed to an adapter. Being an optional value, it keeps "none
    // yet" apart from a network numbered 0.
    if (!bannerAdNetwork) return;
    if (auto* adapter = NetworkInitialization::GetAdNetwork<BannerBase>(*bannerAdNetwork)) adapter->HideAd();
}

// ---------------------------------------------------------------- icon ads

void OrbwickAdsMediation::ShowIconAd(engine::ObjectHandle icon, int id) {
    if (!passes_checks(id)) return;
    sceneId = id;
    const AdSequence* c = config();
    const NetworkType::IconAd& plan = c->sequence[static_cast<std::size_t>(id)].iconAd;
    // An icon ad that is off or has no sprite hides the object, so nothing from an earlier screen
    // stays visible.
    if (!plan._enable || c->_icon.empty()) {
        engine().set_active(icon, false);
        return;
    }
    engine::SceneObject* o = engine().get(icon);
    if (!o) {
        Logs::ShowLog("ShowIconAd: the icon object is gone", LogType::Error);
        return;
    }
    o->set_active(true);
    // A missing image or rectangle is logged and the remaining steps still run, so the icon can be
    // clicked even then.
    if (auto* image = o->get_component<engine::Image>()) image->sprite = c->_icon;
    else Logs::ShowLog("ShowIconAd: \"" + o->path() + "\" has no image for the icon", LogType::Error);
    if (auto* rect = o->get_component<engine::RectTransform>()) rect->size_delta = plan._size;
    else Logs::ShowLog("ShowIconAd: \"" + o->path() + "\" has no rectangle to size", LogType::Error);
    // One button, one click action, however often the icon is shown; the page is read at click time.
    auto* button = o->get_component<engine::Button>();
    if (!button) button = &o->add_component<engine::Button>();
    // This drops listeners added elsewhere to the same button too, so such an object should not
    // carry click actions of its own.
    button->remove_all_listeners();
    // The listener captures nothing, so it does not depend on this service still existing when the
    // click comes.
    button->add_listener([] {
        if (const AdSequence* now = AdSequence::Instance()) AdSequence::OpenUrl(now->_url);
    });
}

void OrbwickAdsMediation::HideIconAd(engine::ObjectHandle icon) {
    if (ads_off()) return;
    engine().set_active(icon, false);
}

// ---------------------------------------------------------------- native ads

void OrbwickAdsMediation::ShowNativeAd(int id, engine::ObjectHandle registerObject, engine::Handle<engine::RawImage> adIcon,
                                       engine::Handle<engine::RawImage> adChoices, engine::Handle<engine::Text> adHeadline,
                                       engine::Handle<engine::Text> adCallToAction) {
    if (!passes_checks(id)) return;
    const NetworkType::NativeAd& plan = config()->sequence[static_cast<std::size_t>(id)].nativeAd;
    if (!plan._enable) return;  // SceneId stays as it was
    sceneId = id;
    NativeBase* adapter = NetworkInitialization::GetAdNetwork<NativeBase>(plan.sequence);
    // There is no other network to turn to, so a missing adapter ends the request and leaves
    // nativeAdNetwork unchanged.
    if (!adapter) {
        Logs::ShowLog(std::string("Native network ") + ToString(plan.sequence) + " has no adapter in this game",
                      LogType::Warning);
        return;
    }
    nativeAdNetwork = static_cast<int>(plan.sequence);
    adapter->LoadAd(registerObject, adIcon, adChoices, adHeadline, adCallToAction);
}

void OrbwickAdsMediation::HideNativeAd() {
    if (ads_off()) return;
    if (!nativeAdNetwork) return;
    if (auto* adapter = NetworkInitialization::GetAdNetwork<NativeBase>(*nativeAdNetwork)) adapter->HideAd();
}

// ---------------------------------------------------------------- events

void OrbwickAdsMediation::OnSceneLoaded(const std::string&, int) { LoadAds(); }

// Passes the adapters' shared event on to listeners of this service, so that components need not
// know about adapters.
void OrbwickAdsMediation::OnAdLoaded() {
    if (!OnRewardedAdLoaded.empty()) OnRewardedAdLoaded.Invoke();
}

// RewardedAd::Rewarded removes itself from this event while it is being invoked, so the list can
// change during the call.
void OrbwickAdsMediation::OnAdCompleted() {
    if (!OnRewardedAdCompleted.empty()) OnRewardedAdCompleted.Invoke();
}

// ---------------------------------------------------------------- OrbwickAds

void OrbwickAds::start() {
    OrbwickAdsMediation* service = OrbwickAdsMediation::Instance();
    if (!service) {
        Logs::ShowLog("OrbwickAds: there is no ad service to start; ads stay off", LogType::Error);
        return;
    }
    // A starter started it already: the game came back to the splash (a scene that could not load).
    if (service->started_by_starter_) return;
    StartService(*service);
}

// The flag goes up before Initialize, so a later starter leaves the service alone even if ads were
// off and nothing was initialized. Consent is set to Revoked first because the adapters receive it
// during Initialize.
void OrbwickAds::StartService(OrbwickAdsMediation& service) {
    service.started_by_starter_ = true;
    service.RevokeConsent();
    service.Initialize();
}

// Makes a service for a run that has none; an existing one is left as it is and the answer is
// false.
bool OrbwickAds::ProvideService(engine::Engine& e) {
    if (OrbwickAdsMediation::Instance()) return false;
    engine::SceneObject* o = e.get(e.create_object("OrbwickAdsMediation"));
    if (!o) return false;
    OrbwickAdsMediation& service = o->add_component<OrbwickAdsMediation>();  // awake: the live service, kept across loads
    // This also sets the starter flag, so an OrbwickAds that starts later returns early.
    StartService(service);
    // Made after its scene had loaded: ask for the ads that load would have.
    if (service.IsInitialized()) service.LoadAds();
    // True means that a service was created, even when ads are off and no network was initialized.
    return true;
}

