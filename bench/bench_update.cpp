// Update dispatch: Engine::frame over 10,000 live behaviours whose update()
// only bumps a counter, against a bare loop of virtual calls over 10,000 of
// the same behaviours held in a vector, outside any engine.
//
// Counters (one clock, the same number of frames through each):
//   ns_per_behaviour  (frame with N behaviours - empty frame) / N
//   raw_ns_per_call   the bare loop's time / N
//   x_raw             ns_per_behaviour / raw_ns_per_call (the dispatch cost ratio)
//   frame_fixed_ns    one frame of an engine with no objects (the frame's fixed overhead)
//   x_raw_whole       whole frame / whole bare loop (fixed overhead included)
//   x_raw_spread      ns_per_behaviour / the bare loop over behaviours laid out
//                     as the engine's are (each allocated between its object and
//                     that object's buffers): what remains once memory layout is
//                     the same on both sides
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "bench_support.h"
#include "engine/engine.h"

namespace {

using bench::kDt;
using bench::seconds;

// The trivial amount of work: one counter bump behind the virtual call.
class Ticker : public engine::Behaviour {
public:
    void update() override { ++ticks; }
    std::uint64_t ticks = 0;
};

void BM_UpdateDispatch(benchmark::State& s) {
    const bench::EmptyAssets assets;
    const auto count = static_cast<std::size_t>(s.range(0));
    engine::Engine e(assets.config(), engine::PrefsStore::in_memory());
    for (std::size_t i = 0; i < count; ++i) {
        auto h = e.create_object("t");
        e.get(h)->add_component<Ticker>();
    }
    e.frame(kDt);  // their start() runs here; from now on every frame is updates only

    engine::Engine empty(assets.config(), engine::PrefsStore::in_memory());
    empty.frame(kDt);

    // Baseline: the same class, each object its own allocation, one virtual call apiece.
    std::vector<std::unique_ptr<engine::Component>> raw;
    raw.reserve(count);
    for (std::size_t i = 0; i < count; ++i) raw.push_back(std::make_unique<Ticker>());
    auto raw_loop = [&] {
        for (auto& c : raw) c->update();
        benchmark::ClobberMemory();
    };
    // The same, each behaviour allocated between blocks the size of what the
    // engine allocates beside it (its object, the object's name and component list).
    constexpr std::size_t kBeside = sizeof(engine::SceneObject) + 64;
    std::vector<std::unique_ptr<engine::Component>> spread;
    std::vector<std::unique_ptr<char[]>> beside;
    spread.reserve(count);
    beside.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        beside.push_back(std::make_unique<char[]>(kBeside));
        spread.push_back(std::make_unique<Ticker>());
    }
    auto spread_loop = [&] {
        for (auto& c : spread) c->update();
        benchmark::ClobberMemory();
    };

    for (auto _ : s) e.frame(kDt);

    const auto n = s.iterations();
    const double t_frame = seconds(n, [&] { e.frame(kDt); });
    const double t_empty = seconds(n, [&] { empty.frame(kDt); });
    const double t_raw = seconds(n, raw_loop);
    const double t_spread = seconds(n, spread_loop);
    const double per_frame = 1e9 / static_cast<double>(n);
    const double per_object = per_frame / static_cast<double>(count);
    s.counters["ns_per_behaviour"] = (t_frame - t_empty) * per_object;
    s.counters["raw_ns_per_call"] = t_raw * per_object;
    s.counters["x_raw"] = (t_frame - t_empty) / t_raw;
    s.counters["frame_fixed_ns"] = t_empty * per_frame;
    s.counters["x_raw_whole"] = t_frame / t_raw;
    s.counters["x_raw_spread"] = (t_frame - t_empty) / t_spread;
}
BENCHMARK(BM_UpdateDispatch)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);

// Half the behaviours disabled: the frame still walks them, the bare loop holds only the live half.
void BM_UpdateDispatchHalfDisabled(benchmark::State& s) {
    const bench::EmptyAssets assets;
    const auto count = static_cast<std::size_t>(s.range(0));
    engine::Engine e(assets.config(), engine::PrefsStore::in_memory());
    for (std::size_t i = 0; i < count; ++i) {
        auto h = e.create_object("t");
        auto& t = e.get(h)->add_component<Ticker>();
        if (i % 2 == 1) t.set_enabled(false);
    }
    e.frame(kDt);

    engine::Engine empty(assets.config(), engine::PrefsStore::in_memory());
    empty.frame(kDt);
    std::vector<std::unique_ptr<engine::Component>> raw;
    for (std::size_t i = 0; i < count / 2; ++i) raw.push_back(std::make_unique<Ticker>());
    auto raw_loop = [&] {
        for (auto& c : raw) c->update();
        benchmark::ClobberMemory();
    };

    for (auto _ : s) e.frame(kDt);

    const auto n = s.iterations();
    const double t_frame = seconds(n, [&] { e.frame(kDt); });
    const double t_empty = seconds(n, [&] { empty.frame(kDt); });
    const double t_raw = seconds(n, raw_loop);
    const double per_live = 1e9 / static_cast<double>(n) / static_cast<double>(count / 2);
    s.counters["ns_per_live_behaviour"] = (t_frame - t_empty) * per_live;
    s.counters["raw_ns_per_call"] = t_raw * per_live;
    s.counters["x_raw"] = (t_frame - t_empty) / t_raw;
}
BENCHMARK(BM_UpdateDispatchHalfDisabled)->Arg(10000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
