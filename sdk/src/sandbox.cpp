/*
 * Turns ad requests into journal entries, outcomes and queued events. request_load keeps a Pending
 * record and gives a Job to the worker, which leaves a Completion in done; once per frame deliver
 * matches completions to pending loads, queues their callbacks in the outbox and runs what is
 * queued. Clicks and ends of shows enter through act, which also goes by way of the outbox.
 * worker_mutex guards jobs and completions and outbox_mutex guards the queue, while journal,
 * objects, pending loads and overlay have no lock and belong to the game thread.
 */
#include "sdk/sandbox.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "impl.h"

namespace sdk {

namespace {

// The journal is for looking back at the last levels' ads (the driver's "ads"
// polls it with "since"). An entry with its request's extras is about half a
// kilobyte and a level makes some twenty: a thousand is some fifty levels in
// half a megabyte, where twenty thousand would hold 10 MB of a long session.
constexpr std::size_t kJournalKeep = 1000;
// Checked by both read_rule and change_rule, whose error texts spell the number out, so a new
// limit means changing those strings too.
constexpr int kMaxLatencyMs = 600000;
// Used twice: deliver pays the reward after this time and Sandbox::overlay() derives the shown
// countdown from it, so the two agree.
constexpr double kRewardedSeconds = 5.0;

// Sandboxes alive in this process (listeners and native ads leave them when
// destroyed). Never destroyed itself: objects with static lifetime (a listener
// held by an adapter) may leave it during the process's exit.
std::mutex& live_mutex() {
    static auto* m = new std::mutex;
    return *m;
}
// Read or change the list only while holding live_mutex(); sandboxes add and remove themselves
// under it.
std::vector<Sandbox::Impl*>& live_impls() {
    static auto* v = new std::vector<Sandbox::Impl*>;
    return *v;
}

// The empty string counts as valid: it stands for no explicit kind, and corvid_kind then guesses
// from the placement id.
bool valid_kind(const std::string& k) { return k.empty() || k == "interstitial" || k == "rewarded" || k == "banner"; }

// Shortens a found value for error messages: a dump of 100 characters becomes its first 40 plus
// "...", so a large object cannot flood the log.
std::string describe(const nlohmann::json& j) {
    std::string s = j.dump();
    return s.size() > 40 ? s.substr(0, 40) + "..." : s;
}

// Reads one rule object over `rule`; false with `error` naming the field.
bool read_rule(const nlohmann::json& j, const std::string& where, FillRule& rule, std::string& error) {
    // Fields are written into the rule as they are read, so a failure halfway leaves it partly
    // changed. load_rules therefore passes local copies and throws them away on false.
    if (!j.is_object()) {
        error = where + ": expected an object, found " + describe(j);
        return false;
    }
    for (auto& [key, v] : j.items()) {
        const std::string field = where + ".\"" + key + "\"";
        if (key == "fill" || key == "show_fails") {
            if (!v.is_boolean()) {
                error = field + ": expected true or false, found " + describe(v);
                return false;
            }
            (key == "fill" ? rule.fill : rule.show_fails) = v.get<bool>();
        } else if (key == "latency_ms") {
            // The range is tested on the long long before the value is narrowed to int, so a huge
            // number is rejected and not wrapped into range. A value written as 250.0 is a float
            // in JSON terms and is refused too.
            if (!v.is_number_integer() || v.get<long long>() < 0 || v.get<long long>() > kMaxLatencyMs) {
                error = field + ": expected an integer from 0 to 600000, found " + describe(v);
                return false;
            }
            rule.latency_ms = v.get<int>();
        } else if (key == "kind") {
            if (!v.is_string() || !valid_kind(v.get<std::string>())) {
                error = field + ": expected \"interstitial\", \"rewarded\" or \"banner\", found " + describe(v);
                return false;
            }
            rule.kind = v.get<std::string>();
        } else {
            error = field + ": unknown field (known: fill, latency_ms, show_fails, kind)";
            return false;
        }
    }
    return true;
}

std::uint8_t channel(double v) { return static_cast<std::uint8_t>(std::clamp(v, 0.0, 255.0)); }

// A square app icon: a coloured tile with a light disc, one colour per ad.
Picture make_icon(std::uint64_t n) {
    static const double palette[][3] = {{220, 70, 50}, {40, 140, 220}, {60, 170, 90}, {230, 170, 30}, {150, 80, 200}};
    // Work_out passes the ad's number less one, the same index it uses for the headline, and both
    // lists have five entries, so a headline always comes with the same colour.
    const double* c = palette[n % 5];
    Picture p;
    p.width = p.height = 64;
    p.rgba.resize(64 * 64 * 4);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            // The centre of a 64-pixel square lies between pixels 31 and 32, hence 31.5. In row 31
            // the disc starts at x = 14 (17.5² + 0.5² = 306.5, below 324); x = 13 gives 342.5 and
            // stays tile.
            const double dx = x - 31.5, dy = y - 31.5;
            const bool disc = dx * dx + dy * dy < 18.0 * 18.0;
            // Darkens the tile downwards from factor 1.0 in row 0 to 0.65 in row 63, so a channel
            // of 220 ends at 143.
            const double shade = 1.0 - 0.35 * y / 63.0;
            std::uint8_t* px = &p.rgba[(y * 64 + x) * 4];
            px[0] = disc ? 250 : channel(c[0] * shade);
            px[1] = disc ? 250 : channel(c[1] * shade);
            px[2] = disc ? 250 : channel(c[2] * shade);
            px[3] = 255;
        }
    return p;
}

// The small "ad" mark: a light blue triangle on a clear ground.
Picture make_adchoices() {
    Picture p;
    p.width = p.height = 16;
    p.rgba.assign(16 * 16 * 4, 0);
    // Each row is one pixel longer than the one above: row 2 fills only x = 3, row 13 fills x = 3
    // to 14. Pixels outside keep the alpha of 0 they were assigned.
    for (int y = 2; y < 14; ++y)
        for (int x = 3; x < 3 + (y - 1); ++x) {
            if (x >= 16) break;
            std::uint8_t* px = &p.rgba[(y * 16 + x) * 4];
            px[0] = 0, px[1] = 170, px[2] = 230, px[3] = 255;
        }
    return p;
}

}  // namespace

// ---------------------------------------------------------------- ids and binding

std::uint64_t detail::next_global_id() {
    // Counts up before returning, so the first id is 1 and 0 stays free to mean "none", as in
    // Overlay::target and an unbound Bound.
    static std::atomic<std::uint64_t> n{0};
    return ++n;
}

// Asking the engine for the service creates the sandbox on first use. The result is null both
// without an engine and on the wrong thread, so callers need a single null check to give up.
Sandbox::Impl* current_impl(const char* call) {
    engine::Engine* e = engine::Engine::current();
    if (!e) {
        engine::log::warn("sdk", "{}: no engine is running; the call does nothing", call);
        return nullptr;
    }
    Sandbox::Impl* s = &e->service<Sandbox>().impl();
    return s->on_game_thread(call) ? s : nullptr;
}

// The raw pointer alone cannot show that its sandbox was destroyed. The weak pointer to
// Impl::alive can, because that token is released with the Impl.
Sandbox::Impl* detail::Bound::peek() const { return impl_ && !alive_.expired() ? impl_ : nullptr; }

// A living binding is kept even if another engine has become current. Only an unbound object, or
// one whose sandbox is gone, registers anew; it then gets a fresh id and a default Object record,
// so no held ad or load carries over.
Sandbox::Impl* detail::Bound::get(const char* call) {
    if (Sandbox::Impl* s = peek()) return s->on_game_thread(call) ? s : nullptr;
    Sandbox::Impl* s = current_impl(call);
    if (!s) return nullptr;
    impl_ = s;
    alive_ = s->alive;
    id_ = next_global_id();
    s->register_object(id_, kind_, owner_, unit_);
    return s;
}

detail::Bound::~Bound() {
    if (Sandbox::Impl* s = peek()) s->forget_object(id_);
}

// ---------------------------------------------------------------- Impl

Sandbox::Impl::Impl(Sandbox& o, engine::Engine& en) : owner(o), e(en), game_thread(std::this_thread::get_id()) {
    {
        std::lock_guard lock(live_mutex());
        live_impls().push_back(this);
    }
    // Started in the constructor body, after all members are built, because run_worker uses the
    // mutex, the condition variables and the job heap at once.
    worker = std::thread([this] { run_worker(); });
}

Sandbox::Impl::~Impl() {
    {
        std::lock_guard lock(worker_mutex);
        // Set under the mutex because the worker tests the flag and goes to sleep under that same
        // lock; otherwise the notification could fall between its test and its wait and the join
        // would hang.
        stopping = true;
    }
    worker_cv.notify_all();
    // The thread must have ended before the members it uses are destroyed. It finishes at most the
    // job in hand; jobs still in the heap are dropped, so a long wall-clock latency does not delay
    // shutdown.
    worker.join();
    std::lock_guard lock(live_mutex());
    auto& v = live_impls();
    v.erase(std::remove(v.begin(), v.end(), this), v.end());
}

bool Sandbox::Impl::on_game_thread(const char* call) const {
    if (std::this_thread::get_id() == game_thread) return true;
    engine::log::error("sdk", "{}: called off the game thread; refused", call);
    return false;
}

FillRule Sandbox::Impl::rule_for(const std::string& unit) const {
    auto it = units.find(unit);
    return it == units.end() ? default_rule : it->second;
}

// An explicit kind wins; otherwise the lower-cased id is searched, "reward" before "banner".
// "Banner_Reward" is thus "rewarded", and an id with neither word is "interstitial".
std::string Sandbox::Impl::corvid_kind(const std::string& placement) const {
    const FillRule r = rule_for(placement);
    if (!r.kind.empty()) return r.kind;
    std::string lower = placement;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (lower.find("reward") != std::string::npos) return "rewarded";
    if (lower.find("banner") != std::string::npos) return "banner";
    return "interstitial";
}

// The returned reference lets the caller fill in extras, metadata and latency. It survives later
// records, since adding at the end of a deque does not move its elements, until the entry itself
// is dropped from the front.
JournalEntry& Sandbox::Impl::record(std::string network, std::string kind, std::string unit, std::string event, std::string outcome) {
    JournalEntry j;
    j.seq = next_seq++;
    j.network = std::move(network);
    j.kind = std::move(kind);
    j.unit = std::move(unit);
    j.event = std::move(event);
    j.outcome = std::move(outcome);
    journal.push_back(std::move(j));
    while (journal.size() > kJournalKeep) journal.pop_front();
    return journal.back();
}

// Numbers are given out without gaps and entries leave only at the front, so the position is a
// subtraction: with 501 at the front, entry 510 is journal[9]. Removing an entry from the middle
// would break this.
JournalEntry* Sandbox::Impl::entry(std::uint64_t seq) {
    if (journal.empty() || seq < journal.front().seq || seq > journal.back().seq) return nullptr;
    return &journal[seq - journal.front().seq];
}

// An entry already pushed out of the journal is skipped silently, so a show or load may outlast
// its own record.
void Sandbox::Impl::set_outcome(std::uint64_t seq, const std::string& outcome) {
    if (JournalEntry* j = entry(seq)) j->outcome = outcome;
}

void Sandbox::Impl::register_object(std::uint64_t id, ObjKind kind, void* o, const std::string& unit) {
    Object& rec = objects[id];
    rec.kind = kind;
    rec.owner = o;
    rec.unit = unit;
}

Sandbox::Impl::Object* Sandbox::Impl::object(std::uint64_t id) {
    auto it = objects.find(id);
    return it == objects.end() ? nullptr : &it->second;
}

// The load and the overlay are ended while the record still exists, and the record is erased last.
// Events already queued hold the id, not the owner's address, so owner_of finds nothing for them
// afterwards and they do not touch the destroyed object.
void Sandbox::Impl::forget_object(std::uint64_t id) {
    Object* o = object(id);
    if (!o) return;
    if (o->load_seq) cancel_load(o->load_seq, "cancelled");
    if (overlay && overlay->target == id) close_overlay(ShowEnd::dropped);
    objects.erase(id);
}

void Sandbox::Impl::to_listeners(std::function<void(corvid::ICorvidAdsListener&)> f) {
    push([this, f = std::move(f)] {
        // A listener removed by an earlier call of this event is not called.
        auto snapshot = listeners;
        // The loop walks a copy because a listener may add or remove listeners while it is being
        // called, which would invalidate iterators into the real list. One added during the event
        // first hears the next event.
        for (auto* l : snapshot)
            if (std::find(listeners.begin(), listeners.end(), l) != listeners.end()) f(*l);
    });
}

// ---------------------------------------------------------------- loads and the worker

std::uint64_t Sandbox::Impl::request_load(const std::string& network, const std::string& kind, const std::string& unit,
                                          Extras extras, Metadata metadata, bool native,
                                          std::function<void(Completion&)> on_done) {
    // The rule is read once, here. Fill, latency and clock are copied into the load, so changing
    // rules or clock later does not affect loads in flight.
    const FillRule rule = rule_for(unit);
    JournalEntry& j = record(network, kind, unit, "load", "pending");
    j.extras = std::move(extras);
    j.metadata = std::move(metadata);
    j.latency_ms = rule.latency_ms;

    Pending p;
    p.seq = j.seq;
    p.clock = clock;
    p.due = now() + rule.latency_ms / 1000.0;
    p.on_done = std::move(on_done);
    pending.push_back(std::move(p));

    Job job;
    job.seq = j.seq;
    // The minimum time point marks an engine-clock job: the worker prepares its outcome at once,
    // and deliver holds it back until Pending::due. Only wall-clock jobs make the worker wait.
    job.due = clock == Clock::wall ? std::chrono::steady_clock::now() + std::chrono::milliseconds(rule.latency_ms)
                                   : std::chrono::steady_clock::time_point::min();
    job.fill = rule.fill;
    job.native = native;
    job.placement = network == corvid::kNetwork;
    job.unit = unit;
    // Numbered on the game thread at the request, so an ad's texts and colour follow the request
    // order and not the worker's timing. A native load that will not fill uses up a number as
    // well.
    job.native_number = native ? ++natives_made : 0;
    {
        std::lock_guard lock(worker_mutex);
        jobs.push_back(std::move(job));
        // The standard heap keeps its largest element in front, so the comparison is reversed to
        // bring up the earliest due job, and the lower seq on a tie. It must order jobs exactly as
        // `later` in run_worker does, since both work on the same heap.
        std::push_heap(jobs.begin(), jobs.end(), [](const Job& a, const Job& b) {
            return a.due != b.due ? a.due > b.due : a.seq > b.seq;
        });
    }
    worker_cv.notify_one();
    return j.seq;
}

// Only marks the load, because its job is still with the worker and will yield a completion;
// deliver later removes both together. The test for an earlier cancel keeps the first outcome in
// the journal.
void Sandbox::Impl::cancel_load(std::uint64_t seq, const char* outcome) {
    for (auto& p : pending)
        if (p.seq == seq && !p.cancelled) {
            p.cancelled = true;
            set_outcome(seq, outcome);
        }
}

// Static and fed only by the job, so it can run without the lock and cannot reach game-thread
// state such as rules or journal.
Completion Sandbox::Impl::work_out(const Job& j) {
    Completion c;
    c.filled = j.fill;
    if (!j.fill) {
        c.message = (j.placement ? "No fill for placement " : "No fill for ad unit ") + j.unit;
        return c;
    }
    if (j.native) {
        static const char* names[] = {"Harbor Drift", "Neon Alley Racers", "Tower Siege", "Block Party Tycoon", "Rooftop Runner"};
        static const char* actions[] = {"Install", "Play now", "Open"};
        // Ad numbers start at 1, hence the minus one. The sixth ad takes name 5 % 5 = 0, "Harbor
        // Drift", and action 5 % 3 = 2, "Open"; pairs repeat after 15 ads.
        c.headline = std::string("Test ad: ") + names[(j.native_number - 1) % 5];
        c.call_to_action = actions[(j.native_number - 1) % 3];
        c.icon = make_icon(j.native_number - 1);
        c.adchoices = make_adchoices();
    }
    return c;
}

// The lock is held except while work_out runs. After each wait the loop starts over, because the
// wake-up may mean a stop, a new job due earlier than the one waited for, or nothing at all.
void Sandbox::Impl::run_worker() {
    auto later = [](const Job& a, const Job& b) { return a.due != b.due ? a.due > b.due : a.seq > b.seq; };
    std::unique_lock lock(worker_mutex);
    for (;;) {
        if (stopping) return;
        if (jobs.empty()) {
            worker_cv.wait(lock);
            continue;
        }
        const auto due = jobs.front().due;
        if (due != std::chrono::steady_clock::time_point::min() && std::chrono::steady_clock::now() < due) {
            worker_cv.wait_until(lock, due);
            continue;
        }
        std::pop_heap(jobs.begin(), jobs.end(), later);
        Job job = std::move(jobs.back());
        jobs.pop_back();
        const bool wall = job.due != std::chrono::steady_clock::time_point::min();
        // Released during the work so that request_load on the game thread need not wait for
        // pictures to be drawn.
        lock.unlock();
        Completion c = work_out(job);
        lock.lock();
        done[job.seq] = std::move(c);
        // Only wall-clock results are listed, as deliver takes those in order of arrival.
        // Engine-clock results are looked up by seq when their time comes.
        if (wall) done_order.push_back(job.seq);
        done_cv.notify_all();
    }
}

// ---------------------------------------------------------------- delivery

void Sandbox::Impl::push(std::function<void()> f) {
    std::lock_guard lock(outbox_mutex);
    outbox.push_back(std::move(f));
    // The size is mirrored in an atomic so that queued() and the early exit in deliver can read it
    // without the lock. It is updated under the lock to stay in step with the queue.
    outbox_size.store(outbox.size(), std::memory_order_release);
}

void Sandbox::Impl::deliver() {
    // Leaves cheaply on idle frames. An open overlay counts as work even with nothing queued,
    // because the rewarded countdown is advanced only here.
    if (pending.empty() && outbox_size.load(std::memory_order_acquire) == 0 && !overlay) return;
    if (!on_game_thread("Sandbox::begin_frame")) return;

    // The rewarded countdown runs on the engine's real clock.
    if (overlay && overlay->kind == "rewarded" && !overlay->reward && now() - overlay->started >= kRewardedSeconds - 1e-9)
        earn_reward();

    // Loads whose time has come, in the order they came due.
    if (!pending.empty()) {
        std::vector<std::size_t> due;
        // The small tolerance absorbs rounding in the summed frame times: a 250 ms load is due
        // after 15 frames of 1/60 s, and a sum just short of 0.25 must not push it to the
        // sixteenth.
        for (std::size_t i = 0; i < pending.size(); ++i)
            if (pending[i].clock == Clock::engine && pending[i].due <= now() + 1e-9) due.push_back(i);
        // Sorts indices and leaves pending alone, since ready and gone refer to positions in it.
        // Loads due at the same moment keep their request order because the sort is stable.
        std::stable_sort(due.begin(), due.end(), [&](std::size_t a, std::size_t b) { return pending[a].due < pending[b].due; });
        std::vector<std::pair<std::size_t, Completion>> ready;
        {
            std::unique_lock lock(worker_mutex);
            for (std::size_t i : due) {
                const std::uint64_t seq = pending[i].seq;
                // The game thread blocks here if the worker is not done yet, so the delivery frame
                // depends on the engine clock alone and headless runs repeat. The wait gives up
                // the mutex meanwhile, and engine-clock jobs sort ahead of wall-clock ones, so no
                // wall latency is waited out.
                done_cv.wait(lock, [&] { return done.count(seq) != 0; });
                ready.emplace_back(i, std::move(done[seq]));
                done.erase(seq);
            }
            for (std::uint64_t seq : done_order) {
                for (std::size_t i = 0; i < pending.size(); ++i)
                    if (pending[i].seq == seq) {
                        ready.emplace_back(i, std::move(done[seq]));
                        break;
                    }
                done.erase(seq);
            }
            done_order.clear();
        }
        std::vector<bool> gone(pending.size(), false);
        for (auto& [i, c] : ready) {
            gone[i] = true;
            // A cancelled load is already flagged as gone, so it leaves pending together with its
            // completion, but its callback is never queued.
            if (pending[i].cancelled) continue;
            c.seq = pending[i].seq;
            // Goes to the end of the outbox, behind events queued earlier, and runs in the batch
            // below in this same frame. The journal outcome is set just before the callback, so a
            // handler that reads the journal sees "filled" or "no_fill" and not "pending".
            push([this, c = std::move(c), f = std::move(pending[i].on_done)]() mutable {
                set_outcome(c.seq, c.filled ? "filled" : "no_fill");
                f(c);
            });
        }
        std::vector<Pending> keep;
        for (std::size_t i = 0; i < pending.size(); ++i)
            if (!gone[i]) keep.push_back(std::move(pending[i]));
        // Pending is complete again before any handler runs, so handlers may request or cancel
        // loads without disturbing the loops above.
        pending = std::move(keep);
    }

    // Everything queued so far; what these events queue waits for the next frame.
    std::deque<std::function<void()>> batch;
    {
        std::lock_guard lock(outbox_mutex);
        // The batch is taken under the lock but run without it: handlers may call push, which
        // locks this same non-recursive mutex.
        batch.swap(outbox);
        outbox_size.store(0, std::memory_order_release);
    }
    for (auto& f : batch) {
        // Caught per event, so one throwing handler does not lose the rest of the batch or escape
        // into the engine's frame.
        try {
            f();
        } catch (...) {
            engine::log::error("sdk", "an ad event handler threw: {}; the game goes on", engine::current_exception_text());
        }
    }
}

// ---------------------------------------------------------------- the overlay

void Sandbox::Impl::open_overlay(Overlay o) {
    // The start time is stamped here and overrides the caller's value, so the countdown begins
    // when the overlay really opens.
    o.started = now();
    // The engine's own pause: the game's time scale and sound switch stay what
    // game code makes them, and apply again when the ad closes.
    e.set_overlay_pause(true);
    overlay = std::move(o);
}

// The overlay is moved out and cleared, and the pause lifted, before on_end runs, so that callback
// already finds the screen free. ShowEnd::dropped is journaled as "closed", but on_end still
// receives the true reason.
void Sandbox::Impl::close_overlay(ShowEnd how) {
    if (!overlay) return;
    Overlay o = std::move(*overlay);
    overlay.reset();
    e.set_overlay_pause(false);
    set_outcome(o.show_seq, how == ShowEnd::completed ? "completed" : how == ShowEnd::skipped ? "skipped" : "closed");
    if (o.on_end) o.on_end(how);
}

// Reached from the countdown in deliver and from the player's finish action; the reward flag lets
// only the first of them pay. The overlay stays up until it is closed.
void Sandbox::Impl::earn_reward() {
    if (!overlay || overlay->reward) return;
    overlay->reward = true;
    set_outcome(overlay->show_seq, "rewarded");
    if (overlay->on_reward) overlay->on_reward();
}

// An open overlay takes every action, whatever `unit` says. Without one only a click has a target:
// the newest matching visible banner of either network, then the newest matching native ad with
// views.
std::string Sandbox::Impl::act(Action a, const std::string& unit) {
    if (overlay) {
        const bool rewarded = overlay->kind == "rewarded";
        switch (a) {
        case Action::finish:
            if (!rewarded) return "an interstitial has nothing to finish: close it";
            if (overlay->reward) return "the video is already at its end: close it";
            earn_reward();
            return "";
        case Action::skip:
            if (!rewarded) return "an interstitial has no skip button: close it";
            if (overlay->reward) return "the video is at its end: close it (a skip would pay nothing)";
            close_overlay(ShowEnd::skipped);
            return "";
        case Action::close:
            if (rewarded && !overlay->reward) return "the video is still playing: skip it or let it finish";
            close_overlay(rewarded ? ShowEnd::completed : ShowEnd::closed);
            return "";
        case Action::click: {
            record(overlay->network, overlay->kind, overlay->unit, "click", "ok");
            if (overlay->on_click) overlay->on_click();
            return "";
        }
        }
    }
    if (a != Action::click) return "no full-screen ad is on screen";

    // A banner: of `unit`, else the newest visible one.
    Object* best = nullptr;
    for (auto& [id, o] : objects)
        if (o.kind == ObjKind::banner && o.live && o.loaded && o.shown && (unit.empty() || o.unit == unit))
            if (!best || o.live_order > best->live_order) best = &o;
    const bool corvid_visible = corvid_banner.live && corvid_banner.loaded && corvid_banner.shown &&
                                (unit.empty() || corvid_banner.placement == unit);
    // Live order is compared across both networks, so the banner that went live last gets the
    // click.
    if (corvid_visible && (!best || corvid_banner.live_order > best->live_order)) {
        record(corvid::kNetwork, "banner", corvid_banner.placement, "click", "ok");
        if (corvid_banner.options) {
            // The options are copied into the event, so the callback still runs if the banner is
            // hidden or replaced before delivery.
            corvid::BannerOptions opts = *corvid_banner.options;
            push([opts]() mutable { opts.clickCallback().invoke(); });
        }
        return "";
    }
    if (best) {
        record(mobileads::kNetwork, "banner", best->unit, "click", "ok");
        std::uint64_t id = 0;
        for (auto& [k, o] : objects)
            if (&o == best) id = k;
        // Queues opening, leaving and closed as separate events in that order. Each looks the view
        // up again by id, so if a handler of the first destroys the view, the other two do
        // nothing.
        for (auto ev : {&mobileads::BannerView::OnAdOpening, &mobileads::BannerView::OnAdLeavingApplication, &mobileads::BannerView::OnAdClosed})
            push([this, id, ev] {
                if (auto* v = owner_of<mobileads::BannerView>(id, ObjKind::banner)) (v->*ev).invoke();
            });
        return "";
    }
    // A native ad with views: of `unit`, else the newest.
    Native* nat = nullptr;
    for (auto& [id, n] : natives)
        if (!n.views.empty() && (unit.empty() || n.unit == unit))
            if (!nat || n.order > nat->order) nat = &n;
    if (nat) {
        record(mobileads::kNetwork, "native", nat->unit, "click", "ok");
        const std::uint64_t loader = nat->loader;
        // The loader is found by id at delivery because the game may hold the ad longer than the
        // loader that fetched it.
        push([this, loader] {
            if (auto* l = owner_of<mobileads::AdLoader>(loader, ObjKind::native_loader)) l->OnNativeAdClicked.invoke();
        });
        return "";
    }
    return unit.empty() ? "nothing to act on: no full-screen ad, visible banner or native ad"
                        : "nothing to act on for unit \"" + unit + "\"";
}

// ---------------------------------------------------------------- Sandbox

Sandbox::Sandbox(engine::Engine& e) : impl_(std::make_unique<Impl>(*this, e)) {
    e.add_hook(this);
    std::string error;
    const auto path = e.assets().file("", "ads_sandbox", ".json", error);
    if (path.empty()) {
        engine::log::error("sdk", "{}: {}; the default ad sandbox rules apply", (e.assets().folder() / "ads_sandbox.json").string(), error);
        return;
    }
    std::string text;
    if (!e.assets().read(path, text)) return;  // no rules file: the defaults
    if (!load_rules(text, error))
        engine::log::error("sdk", "{}: {}; the default ad sandbox rules apply", path.string(), error);
}

// Unhooks first; impl_ is destroyed after this body, so the engine cannot call begin_frame on a
// sandbox whose inside is gone.
Sandbox::~Sandbox() { impl_->e.remove_hook(this); }

Sandbox* Sandbox::current() {
    engine::Engine* e = engine::Engine::current();
    return e ? &e->service<Sandbox>() : nullptr;
}

FillRule Sandbox::rule_for(const std::string& unit) const { return impl_->rule_for(unit); }

bool Sandbox::change_rule(const std::string& unit, const RuleChange& c, std::string& error) {
    // All values are checked before any is applied, so a false return leaves the rules untouched.
    if (c.latency_ms && (*c.latency_ms < 0 || *c.latency_ms > kMaxLatencyMs)) {
        error = "\"latency_ms\" must be from 0 to 600000, found " + std::to_string(*c.latency_ms);
        return false;
    }
    if (c.kind && !valid_kind(*c.kind)) {
        error = "\"kind\" must be \"interstitial\", \"rewarded\" or \"banner\", found \"" + *c.kind + "\"";
        return false;
    }
    auto apply = [&](FillRule& r) {
        if (c.fill) r.fill = *c.fill;
        if (c.latency_ms) r.latency_ms = *c.latency_ms;
        if (c.show_fails) r.show_fails = *c.show_fails;
        if (c.kind) r.kind = *c.kind;
    };
    if (unit == "*") {
        // Kinds belong to placements, not to "every unit".
        RuleChange all = c;
        all.kind.reset();
        auto apply_all = [&](FillRule& r) {
            if (all.fill) r.fill = *all.fill;
            if (all.latency_ms) r.latency_ms = *all.latency_ms;
            if (all.show_fails) r.show_fails = *all.show_fails;
        };
        apply_all(impl_->default_rule);
        // Only the fields given are written: with just a latency in the change, a unit set to fill
        // false stays that way.
        for (auto& [k, r] : impl_->units) apply_all(r);
        return true;
    }
    auto it = impl_->units.find(unit);
    if (it == impl_->units.end()) {
        // A unit's first own rule starts as a copy of the default, so fields not in this change
        // keep behaving as before.
        FillRule r = impl_->default_rule;
        r.kind.clear();
        it = impl_->units.emplace(unit, r).first;
    }
    apply(it->second);
    return true;
}

bool Sandbox::load_rules(std::string_view text, std::string& error) {
    const nlohmann::json j = nlohmann::json::parse(text, nullptr, false);
    if (j.is_discarded()) {
        error = "malformed JSON";
        return false;
    }
    if (!j.is_object()) {
        error = "expected an object at the top, found " + describe(j);
        return false;
    }
    // Everything is read into locals and stored only at the end, which is how a faulty file leaves
    // the current rules intact.
    FillRule def;
    std::map<std::string, FillRule> units;
    Clock clk = Clock::engine;
    for (auto& [key, v] : j.items()) {
        if (key == "default") {
            if (!read_rule(v, "\"default\"", def, error)) return false;
        } else if (key == "units") {
            if (!v.is_object()) {
                error = "\"units\": expected an object, found " + describe(v);
                return false;
            }
        } else if (key == "clock") {
            if (!v.is_string() || (v != "engine" && v != "wall")) {
                error = "\"clock\": expected \"engine\" or \"wall\", found " + describe(v);
                return false;
            }
            clk = v == "wall" ? Clock::wall : Clock::engine;
        } else {
            error = "\"" + key + "\": unknown field (known: default, units, clock)";
            return false;
        }
    }
    // A kind in "default" is accepted but dropped, so placements without their own kind are still
    // guessed from their id.
    def.kind.clear();
    // Units are read in a second pass, once the default is final, so the order of keys does not
    // matter. With a default latency of 100, a unit holding only "fill": false gets latency 100
    // and no fill.
    if (auto it = j.find("units"); it != j.end())
        for (auto& [unit, v] : it->items()) {
            FillRule r = def;
            if (!read_rule(v, "\"units\".\"" + unit + "\"", r, error)) return false;
            units[unit] = r;
        }
    impl_->default_rule = def;
    impl_->units = std::move(units);
    impl_->clock = clk;
    return true;
}

void Sandbox::set_clock(Clock c) { impl_->clock = c; }
Clock Sandbox::clock() const { return impl_->clock; }

std::optional<OverlayState> Sandbox::overlay() const {
    if (!impl_->overlay) return std::nullopt;
    const auto& o = *impl_->overlay;
    OverlayState s;
    s.network = o.network;
    s.kind = o.kind;
    s.unit = o.unit;
    s.reward_earned = o.reward;
    if (o.kind == "rewarded") {
        // Two seconds into the video this gives 3.0. The lower bound covers a read after the five
        // seconds have passed but before deliver has paid the reward.
        s.countdown = o.reward ? 0.0 : std::max(0.0, kRewardedSeconds - (impl_->now() - o.started));
        s.can_skip = !o.reward;
        s.can_close = o.reward;
    } else {
        s.can_close = true;
    }
    return s;
}

std::vector<BannerState> Sandbox::banners() const {
    std::vector<std::pair<std::uint64_t, BannerState>> list;
    for (auto& [id, o] : impl_->objects) {
        if (o.kind != ObjKind::banner || !o.live) continue;
        BannerState b;
        b.network = mobileads::kNetwork;
        b.unit = o.unit;
        b.position = o.position;
        b.position_name = mobileads::position_name(static_cast<mobileads::AdPosition>(o.position));
        b.width = o.width;
        b.height = o.height;
        b.loaded = o.loaded;
        b.visible = o.loaded && o.shown;
        // Paired with the live order for the sort below, since the objects map is ordered by id,
        // which need not be the order in which the views went live.
        list.emplace_back(o.live_order, b);
    }
    if (const auto& c = impl_->corvid_banner; c.live) {
        BannerState b;
        b.network = corvid::kNetwork;
        b.unit = c.placement;
        b.position = static_cast<int>(c.position);
        b.position_name = corvid::position_name(c.position);
        b.width = 320;
        b.height = 50;
        b.loaded = c.loaded;
        b.visible = c.loaded && c.shown;
        list.emplace_back(c.live_order, b);
    }
    std::sort(list.begin(), list.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<BannerState> out;
    for (auto& [k, b] : list) out.push_back(std::move(b));
    return out;
}

std::vector<NativeState> Sandbox::natives() const {
    std::vector<NativeState> out;
    for (auto& [id, n] : impl_->natives) {
        NativeState s;
        s.id = id;
        s.unit = n.unit;
        s.icon = n.icon;
        s.adchoices = n.adchoices;
        s.headline = n.headline;
        s.call_to_action = n.call_to_action;
        s.views = n.views;
        s.impression = n.impression;
        out.push_back(std::move(s));
    }
    return out;  // ids grow with time: oldest first
}

const Picture* Sandbox::picture(std::string_view name) const {
    auto it = impl_->pictures.find(name);
    return it == impl_->pictures.end() ? nullptr : &it->second;
}

bool Sandbox::paused() const { return impl_->overlay.has_value(); }

std::string Sandbox::act(Action a, const std::string& unit) {
    if (!impl_->on_game_thread("Sandbox::act")) return "called off the game thread";
    return impl_->act(a, unit);
}

const std::deque<JournalEntry>& Sandbox::journal() const { return impl_->journal; }

// Needs no thread check: push takes the outbox lock, and the event itself runs later from deliver.
void Sandbox::post(std::function<void()> event) { impl_->push(std::move(event)); }
std::thread::id Sandbox::game_thread() const { return impl_->game_thread; }
std::size_t Sandbox::queued() const { return impl_->outbox_size.load(std::memory_order_acquire); }

void Sandbox::begin_frame(engine::Engine& e) {
    // A full-screen ad answers the back key as a phone's does: it closes once it
    // can be closed (a rewarded video only after its end), and the game under it
    // never sees the key.
    // Checked after the delivery, so a video that reached its end this frame closes.
    impl_->deliver();
    // The key is taken only while an overlay is up, otherwise it is left to the game. It is used
    // up even when the ad cannot close yet, so a press during a playing video has no effect.
    if (impl_->overlay && e.take_back_key()) {
        if (const auto o = overlay(); o && o->can_close) impl_->act(Action::close, "");
    }
}

void attach_sandbox(engine::Engine& e) { e.service<Sandbox>(); }

// ---------------------------------------------------------------- shared with the stand-ins

namespace detail {

// Works on a copy so that the lock is not held during the calls; `f` may then create a sandbox or
// come back here without a deadlock.
void for_each_impl(const std::function<void(Sandbox::Impl&)>& f) {
    std::vector<Sandbox::Impl*> copy;
    {
        std::lock_guard lock(live_mutex());
        copy = live_impls();
    }
    for (auto* s : copy) f(*s);
}

}  // namespace detail

}  // namespace sdk
