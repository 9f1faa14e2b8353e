// What recording costs a play frame, headless: level 1 under way (every wave
// spawned, the hero firing), each frame
//   BM_PlayFrame         as it runs unrecorded: the reference
//   BM_RecordedPlayFrame with the recorder writing its frame line (dt and
//                        state digest) to a file
//   BM_StateHash         the frame line's digest alone: hashing every object's
//                        place and active flag, the characters' health and the profile
// The recorder adds one hash and one short line a frame; the figures say
// how much of the frame that is (no goal of its own: the play frame's is 2 ms).
#include <benchmark/benchmark.h>

#include "bench_support.h"
#include "engine/engine.h"
#include "engine/log.h"
#include "game/level/level.h"
#include "game/register.h"
#include "game/state/profile.h"
#include "kit/input.h"
#include "replay.h"

namespace {

using bench::kDt;

// Level 1 started, its waves spawned, the hero firing, a second in.
std::unique_ptr<engine::Engine> level_one_under_way() {
    static const bool registered = [] {
        register_scene_types(engine::Registry::global());
        engine::log::set_echo_level(engine::log::Level::error);
        return true;
    }();
    (void)registered;
    engine::EngineConfig c;
    c.assets = IRONSTREET_ASSETS;
    auto e = std::make_unique<engine::Engine>(c, engine::PrefsStore::in_memory());
    GameManager1::level_no() = 1;
    e->open_scene(e->scene_index_of("GamePlay"));
    for (int i = 0; i < 3; ++i) e->frame(kDt);
    e->find_components<gamestarter>().front()->start_btn_pressed();
    WaveManager* waves = e->find_components<WaveManager>().front();
    for (int n = 0; n < 5 && n < static_cast<int>(waves->waves.size()); ++n) {
        waves->active_wave(n);
        e->frame(kDt);
    }
    auto& in = e->service<kit::InputActions>();
    in.set_button(kit::Action::fire, true);
    in.set_axis2(kit::Action::look, {0.2f, 0.0f});
    for (int i = 0; i < 60; ++i) e->frame(kDt);
    return e;
}

void BM_PlayFrame(benchmark::State& s) {
    auto e = level_one_under_way();
    for (auto _ : s) e->frame(kDt);
}
BENCHMARK(BM_PlayFrame)->Unit(benchmark::kMicrosecond);

void BM_RecordedPlayFrame(benchmark::State& s) {
    auto e = level_one_under_way();
    bench::TempDir dir("replay");
    std::string error;
    auto recorder = replay::Recorder::open(dir.path() / "bench.replay", error);
    if (!recorder) {
        s.SkipWithError(error.c_str());
        return;
    }
    recorder->start(*e, replay::Header{});
    for (auto _ : s) e->frame(kDt);
    recorder->finish();
}
BENCHMARK(BM_RecordedPlayFrame)->Unit(benchmark::kMicrosecond);

void BM_StateHash(benchmark::State& s) {
    auto e = level_one_under_way();
    for (auto _ : s) benchmark::DoNotOptimize(replay::state_hash(*e));
    s.counters["objects"] = static_cast<double>(replay::state_digest(*e)["objects"].get<std::uint64_t>());
}
BENCHMARK(BM_StateHash)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
