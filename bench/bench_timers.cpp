// Delayed calls with 10,000 pending far in the future.
//   BM_IdleFrameWithPending  a frame in which none is due, against the same
//                            frame of an engine with nothing pending
//                            (x_raw = with / without; ~1 means the frame does
//                            not walk the pending calls) and against one walk
//                            over 10,000 due times (walk_ns: what a frame
//                            that looked at each pending call would add)
//   BM_ScheduleOne           one Component::invoke into the 10,000, due before
//                            every one of them (the heap's longest climb),
//                            against a push onto a bare binary heap of 10,000
//                            (due, sequence) pairs (x_raw). Both are measured
//                            once their storage has grown, as in a running game.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "bench_support.h"
#include "engine/engine.h"
#include "engine/registry.h"

namespace {

using bench::kDt;
using bench::seconds;

constexpr int kPending = 10000;
constexpr float kFar = 1.0e9f;  // scaled seconds (about 30 years of frames): never due while the benchmark runs

class Waiter : public engine::Behaviour {
public:
    void far_away() { ++calls; }
    void soon() { ++calls; }
    int calls = 0;
};

// Once: registering again would rebuild the method table that pending calls point into.
void register_waiter() {
    static const bool done = [] {
        engine::Registry::global().behaviour<Waiter>("BenchWaiter").method("far_away", &Waiter::far_away).method("soon", &Waiter::soon);
        return true;
    }();
    (void)done;
}

// An engine whose one behaviour has kPending delayed calls waiting, due from kFar on.
struct PendingWorld {
    explicit PendingWorld(const bench::EmptyAssets& assets)
        : e(std::make_unique<engine::Engine>(assets.config(), engine::PrefsStore::in_memory())) {
        auto& w = e->get(e->create_object("waiter"))->add_component<Waiter>();
        waiter = w.handle().as<Waiter>();
        for (int i = 0; i < kPending; ++i) w.invoke("far_away", kFar + static_cast<float>(i));
        e->frame(kDt);
    }
    Waiter& get() const { return *e->get(waiter); }
    std::unique_ptr<engine::Engine> e;
    engine::Handle<Waiter> waiter;
};

// The bare reference: the same ordering key on a std::vector heap.
struct RawTimer {
    double due;
    std::uint64_t seq;
    bool operator>(const RawTimer& o) const { return due != o.due ? due > o.due : seq > o.seq; }
};

std::vector<RawTimer> raw_heap() {
    std::vector<RawTimer> heap;  // grown as the engine's is, push by push
    for (int i = 0; i < kPending; ++i) {
        heap.push_back({kFar + i, static_cast<std::uint64_t>(i)});
        std::push_heap(heap.begin(), heap.end(), std::greater<>{});
    }
    return heap;
}

void BM_IdleFrameWithPending(benchmark::State& s) {
    register_waiter();
    const bench::EmptyAssets assets;
    PendingWorld world(assets);
    engine::Engine empty(assets.config(), engine::PrefsStore::in_memory());
    {
        auto h = empty.create_object("waiter");
        empty.get(h)->add_component<Waiter>();
        empty.frame(kDt);
    }
    engine::Engine& e = *world.e;
    for (auto _ : s) e.frame(kDt);

    const auto n = s.iterations();
    const double t_pending = seconds(n, [&] { e.frame(kDt); });
    const double t_empty = seconds(n, [&] { empty.frame(kDt); });
    // What walking the list would cost: one due-time test per pending call.
    auto heap = raw_heap();
    const double now = e.time().time;
    constexpr int kWalks = 1000;  // a walk costs thousands of idle frames: fewer of them
    const double t_walk = seconds(kWalks, [&] {
        int due = 0;
        for (const auto& t : heap) due += t.due <= now ? 1 : 0;
        benchmark::DoNotOptimize(due);
    }) / kWalks;
    s.counters["frame_ns"] = t_pending * 1e9 / static_cast<double>(n);
    s.counters["empty_frame_ns"] = t_empty * 1e9 / static_cast<double>(n);
    s.counters["x_raw"] = t_pending / t_empty;
    s.counters["walk_ns"] = t_walk * 1e9;
    s.counters["calls_run"] = world.get().calls;  // 0: none came due
}
BENCHMARK(BM_IdleFrameWithPending);

// Runs the "soon" calls scheduled so far (untimed): the pending count goes back
// to kPending and the heap keeps its storage, as in a game that has been running.
void drain(engine::Engine& e) {
    e.set_time_scale(100.0f);  // one frame then covers 1.7 scaled seconds, past every "soon" call
    e.frame(kDt);
    e.set_time_scale(1.0f);
}

void BM_ScheduleOne(benchmark::State& s) {
    register_waiter();
    const bench::EmptyAssets assets;
    constexpr int kBatch = 1000;   // schedules between two drains: 10,000 to 11,000 pending
    constexpr float kSoon = 1.0f;  // due before every pending call: it rises to the top of the heap
    PendingWorld world(assets);
    engine::Engine& e = *world.e;
    Waiter& w = world.get();
    int in_batch = 0;
    for (auto _ : s) {
        if (in_batch == kBatch) {
            s.PauseTiming();
            drain(e);
            in_batch = 0;
            s.ResumeTiming();
        }
        w.invoke("soon", kSoon);
        ++in_batch;
    }
    drain(e);

    // Untimed: the same batches through both, only the schedules on the clock.
    auto heap = raw_heap();
    std::uint64_t seq = kPending;
    constexpr int kRounds = 20;
    double t_engine = 0.0, t_raw = 0.0;
    for (int r = 0; r < kRounds; ++r) {
        t_engine += seconds(kBatch, [&] { w.invoke("soon", kSoon); });
        drain(e);
        const double due = e.time().time + kSoon;
        t_raw += seconds(kBatch, [&] {
            heap.push_back({due, seq++});
            std::push_heap(heap.begin(), heap.end(), std::greater<>{});
        });
        for (int i = 0; i < kBatch; ++i) {
            std::pop_heap(heap.begin(), heap.end(), std::greater<>{});
            heap.pop_back();
        }
    }
    benchmark::DoNotOptimize(heap.data());
    const double count = static_cast<double>(kRounds) * kBatch;
    s.counters["schedule_ns"] = t_engine * 1e9 / count;
    s.counters["raw_push_ns"] = t_raw * 1e9 / count;
    s.counters["x_raw"] = t_engine / t_raw;
    s.counters["pending"] = kPending;
}
BENCHMARK(BM_ScheduleOne);

}  // namespace

BENCHMARK_MAIN();
