#pragma once
// The sandbox's inside, shared by the two stand-ins. Everything here runs on
// the game thread except the worker (Worker::run) and post().
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "engine/log.h"
#include "sdk/corvid.h"
#include "sdk/mobileads.h"
#include "sdk/sandbox.h"

namespace sdk {

using Extras = std::map<std::string, std::string>;
using Metadata = std::map<std::string, std::map<std::string, std::string>>;

/// What the worker worked out for one load.
struct Completion {
    std::uint64_t seq = 0;  // the load's journal entry
    bool filled = false;
    std::string message;  // why it did not fill
    // native ads only
    std::string headline, call_to_action;
    Picture icon, adchoices;
};

/// Kinds of first-network objects bound to a sandbox.
enum class ObjKind { interstitial, rewarded, banner, native_loader };

/// How a full-screen show ended.
enum class ShowEnd { closed, completed, skipped, dropped };

namespace detail {

/// Ties one first-network SDK object to the sandbox of the running engine.
/// Rebinds to the current engine's sandbox when the old one is gone.
class Bound {
public:
    Bound(ObjKind kind, void* owner, std::string unit) : kind_(kind), owner_(owner), unit_(std::move(unit)) {}
    ~Bound();
    Bound(const Bound&) = delete;
    Bound& operator=(const Bound&) = delete;
    /// The sandbox inside, bound now if needed; nullptr without an engine (logged).
    Sandbox::Impl* get(const char* call);
    /// The sandbox inside if bound and alive, without binding.
    Sandbox::Impl* peek() const;
    std::uint64_t id() const { return id_; }

private:
    ObjKind kind_;
    void* owner_;
    std::string unit_;
    Sandbox::Impl* impl_ = nullptr;
    std::weak_ptr<int> alive_;
    std::uint64_t id_ = 0;
};

/// Calls `f` for every sandbox alive in the process.
void for_each_impl(const std::function<void(Sandbox::Impl&)>& f);

/// A process-wide unique number for objects and native ads (ids never repeat across engines).
std::uint64_t next_global_id();

}  // namespace detail

struct Sandbox::Impl {
    Impl(Sandbox& owner, engine::Engine& e);
    ~Impl();

    Sandbox& owner;
    engine::Engine& e;
    std::shared_ptr<int> alive = std::make_shared<int>(0);
    std::thread::id game_thread;

    /// Logs and answers false when called off the game thread.
    bool on_game_thread(const char* call) const;
    double now() const { return e.time().unscaled_time; }

    // ---- rules ----
    FillRule default_rule;
    std::map<std::string, FillRule> units;
    Clock clock = Clock::engine;
    FillRule rule_for(const std::string& unit) const;
    /// "interstitial", "rewarded" or "banner" for a second-network placement.
    std::string corvid_kind(const std::string& placement) const;

    // ---- journal ----
    std::deque<JournalEntry> journal;
    std::uint64_t next_seq = 1;
    JournalEntry& record(std::string network, std::string kind, std::string unit, std::string event, std::string outcome);
    JournalEntry* entry(std::uint64_t seq);
    void set_outcome(std::uint64_t seq, const std::string& outcome);

    // ---- first-network objects ----
    struct Object {
        ObjKind kind = ObjKind::interstitial;
        void* owner = nullptr;
        std::string unit;
        bool held = false;          // interstitial/rewarded: an ad ready to show
        std::uint64_t load_seq = 0; // the load in flight (journal seq), 0 none
        // banner views
        bool live = false, loaded = false, shown = false;
        int position = 1, width = 320, height = 50;
        std::uint64_t live_order = 0;
    };
    std::map<std::uint64_t, Object> objects;
    std::uint64_t next_live_order = 1;
    void register_object(std::uint64_t id, ObjKind kind, void* owner, const std::string& unit);
    void forget_object(std::uint64_t id);
    Object* object(std::uint64_t id);
    template <class T> T* owner_of(std::uint64_t id, ObjKind kind) {
        Object* o = object(id);
        return o && o->kind == kind ? static_cast<T*>(o->owner) : nullptr;
    }

    // ---- native ads ----
    struct Native {
        std::uint64_t loader = 0;
        std::string unit, icon, adchoices, headline, call_to_action;
        std::vector<engine::ObjectHandle> views;
        bool impression = false;
        std::uint64_t order = 0;
    };
    std::map<std::uint64_t, Native> natives;
    std::map<std::string, Picture, std::less<>> pictures;
    std::uint64_t natives_made = 0;

    // ---- second network ----
    bool corvid_started = false;
    std::string corvid_game_id;
    Metadata corvid_metadata;
    std::vector<corvid::ICorvidAdsListener*> listeners;
    std::set<std::string> corvid_ready;
    std::map<std::string, std::uint64_t> corvid_load_seq;
    corvid::BannerPosition corvid_next_position = corvid::BannerPosition::BOTTOM_CENTER;
    struct CorvidBanner {
        bool live = false, loaded = false, shown = false;
        std::string placement;
        corvid::BannerPosition position = corvid::BannerPosition::BOTTOM_CENTER;
        std::uint64_t load_seq = 0;
        std::uint64_t live_order = 0;
        std::optional<corvid::BannerOptions> options;
    } corvid_banner;
    /// Queues a call of every listener (the list as it stands at delivery).
    void to_listeners(std::function<void(corvid::ICorvidAdsListener&)> f);

    // ---- loads ----
    struct Pending {
        std::uint64_t seq = 0;
        Clock clock = Clock::engine;
        double due = 0.0;  // engine clock: real seconds
        bool cancelled = false;
        std::function<void(Completion&)> on_done;
    };
    std::vector<Pending> pending;  // request order
    /// Journals a load and hands it to the worker; `on_done` runs at delivery unless cancelled.
    std::uint64_t request_load(const std::string& network, const std::string& kind, const std::string& unit,
                               Extras extras, Metadata metadata, bool native,
                               std::function<void(Completion&)> on_done);
    /// The load's outcome becomes `outcome` and its completion is dropped.
    void cancel_load(std::uint64_t seq, const char* outcome);

    // ---- the worker ----
    struct Job {
        std::uint64_t seq = 0;
        std::chrono::steady_clock::time_point due;  // wall clock; engine-clock jobs: at once
        bool fill = true;
        bool native = false;
        bool placement = false;  // the second network names its ads by placement
        std::string unit;
        std::uint64_t native_number = 0;
    };
    std::mutex worker_mutex;
    std::condition_variable worker_cv;  // jobs arrived / stop
    std::condition_variable done_cv;    // a completion arrived
    std::vector<Job> jobs;              // heap on (due, seq)
    std::map<std::uint64_t, Completion> done;
    std::vector<std::uint64_t> done_order;  // wall-clock completions in the order they came due
    bool stopping = false;
    std::thread worker;
    void run_worker();
    static Completion work_out(const Job& j);

    // ---- delivery ----
    mutable std::mutex outbox_mutex;
    std::deque<std::function<void()>> outbox;
    std::atomic<std::size_t> outbox_size{0};
    void push(std::function<void()> f);
    void deliver();

    // ---- the overlay ----
    struct Overlay {
        std::string network, kind, unit;
        std::uint64_t show_seq = 0;
        std::uint64_t target = 0;  // first-network object id, 0 for the second network
        double started = 0.0;
        bool reward = false;
        std::function<void()> on_reward;   // queues the network's reward event
        std::function<void(ShowEnd)> on_end; // queues the network's end events
        std::function<void()> on_click;
    };
    std::optional<Overlay> overlay;
    void open_overlay(Overlay o);
    /// Takes the overlay down, ends the engine's overlay pause, journals and queues its end.
    void close_overlay(ShowEnd how);
    void earn_reward();

    std::string act(Action a, const std::string& unit);
};

/// The sandbox inside of Engine::current() (made if needed), or nullptr (logged with `call`).
Sandbox::Impl* current_impl(const char* call);

}  // namespace sdk
