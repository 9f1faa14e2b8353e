// Leaving a scene with many root objects (each with one behaviour): the frame
// that switches to an empty scene, for 1,000, 10,000 and 100,000 roots.
//   ns_per_object       teardown time / roots
//   create_ns_per_object reference: making the same roots, measured in the same run
//   x_create            teardown per object / creation per object (flat across sizes when linear)
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

#include "bench_support.h"
#include "engine/engine.h"

namespace {

using bench::kDt;

class Idle : public engine::Behaviour {};

void BM_LeaveSceneWithManyRoots(benchmark::State& s) {
    const auto count = static_cast<int>(s.range(0));
    bench::TempDir dir("teardown");
    dir.write("project.json", R"({"scenes": ["Empty"], "layers": ["Default"]})");
    dir.write("scenes/Empty.json", R"({"objects": []})");
    engine::EngineConfig config;
    config.assets = dir.path();
    engine::Engine e(config, engine::PrefsStore::in_memory());
    e.open_scene(0);
    using clock = std::chrono::steady_clock;
    clock::duration made{}, left{};
    for (auto _ : s) {
        s.PauseTiming();
        const auto t0 = clock::now();
        for (int i = 0; i < count; ++i) e.get(e.create_object("Root"))->add_component<Idle>();
        made += clock::now() - t0;
        e.frame(kDt);
        e.load_scene(0);
        s.ResumeTiming();
        const auto t1 = clock::now();
        e.frame(kDt);  // the switch: every root goes
        left += clock::now() - t1;
    }
    const double objects = static_cast<double>(s.iterations()) * count;
    const double leave_ns = std::chrono::duration<double, std::nano>(left).count() / objects;
    const double make_ns = std::chrono::duration<double, std::nano>(made).count() / objects;
    s.counters["ns_per_object"] = leave_ns;
    s.counters["create_ns_per_object"] = make_ns;
    s.counters["x_create"] = leave_ns / make_ns;
    s.counters["roots_left"] = static_cast<double>(e.roots().size());
}
BENCHMARK(BM_LeaveSceneWithManyRoots)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
