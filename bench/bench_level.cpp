// The play scene, headless: loading "GamePlay" with every level in it, and
// the busiest built level in its steady frames.
//   BM_LoadGamePlay     reading, planning and building the scene: ms_per_load
//                       beside goal_ms (30)
//   BM_LoadGamePlay also prints the scene's objects (all 25 districts), the
//                       first restart (plans again) and later ones (copy the
//                       kept plan): first_restart_ms, restart_ms (goal 30),
//                       and the game's restarts, which keep no plan and plan
//                       the file each time: game_restart_ms (goal 30), and
//                       those of level 25, whose start fills the clone pools
//                       for the most enemies and people: level25_restart_ms
//   BM_BusiestLevelFrame/N level N with every one of its waves spawned, all
//                       its traffic and civilians moving, the hero firing:
//                       the frame time (goal_ms 2, one core) and the heap
//                       allocations of its frames, kills included (goal 0),
//                       half a minute into the fight; the clone pools were
//                       filled at the level's start (Engine::reserve_clones:
//                       the waves' enemies, the shots and sparks, the corpses,
//                       blood and wrecks of every person and car), and
//                       parked_clones says how many wait there at the end,
//                       allocating_frames the share of frames that allocated;
//                       every enemy walks the level's navigation mesh and
//                       checks its line of fire (navigating: how many stand
//                       on the mesh at the end)
//   BM_NavMeshBuild/N   the navigation mesh of level N built from its static
//                       colliders, as the level's start builds it: build_ms
//                       beside goal_ms (50), its colliders and polygons
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <new>

#include "bench_support.h"
#include "engine/engine.h"
#include "engine/log.h"
#include "game/level/level.h"
#include "game/register.h"
#include "game/state/profile.h"
#include "kit/input.h"
#include "kit/navigation.h"
#include "kit/shooter.h"

#include "alloc_counter.h"

namespace {

using bench::kDt;

engine::EngineConfig config() {
    engine::EngineConfig c;
    c.assets = IRONSTREET_ASSETS;
    return c;
}

void register_game() {
    static const bool done = [] {
        register_scene_types(engine::Registry::global());
        engine::log::set_echo_level(engine::log::Level::error);
        return true;
    }();
    (void)done;
}

void BM_LoadGamePlay(benchmark::State& s) {
    register_game();
    double total = 0.0;
    for (auto _ : s) {
        engine::Engine e(config(), engine::PrefsStore::in_memory());
        const auto t0 = std::chrono::steady_clock::now();
        const bool ok = e.open_scene(e.scene_index_of("GamePlay"));
        total += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        if (!ok) s.SkipWithError("GamePlay did not load");
    }
    s.counters["ms_per_load"] = total / static_cast<double>(s.iterations());
    s.counters["goal_ms"] = 30.0;
    engine::Engine e(config(), engine::PrefsStore::in_memory());
    const int index = e.scene_index_of("GamePlay");
    e.open_scene(index);
    std::size_t objects = 0;
    e.walk([&objects](engine::SceneObject&) { ++objects; });
    s.counters["objects"] = static_cast<double>(objects);
    // Restarts as the level's button makes them (load_scene of the current
    // scene, then the frame that switches): the first plans the file again
    // and keeps the plan, the later ones copy it.
    auto restart_ms = [index](engine::Engine& on) {
        const auto t0 = std::chrono::steady_clock::now();
        on.load_scene(index);
        on.frame(kDt);
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    };
    constexpr int kRestarts = 5;
    auto mean_restart_ms = [&](engine::Engine& on) {
        double sum = 0.0;
        for (int i = 0; i < kRestarts; ++i) sum += restart_ms(on);
        return sum / kRestarts;
    };
    s.counters["first_restart_ms"] = restart_ms(e);
    s.counters["restart_ms"] = mean_restart_ms(e);
    // The game keeps no plan (one copy of the city's objects less in memory):
    // every restart plans the file again.
    engine::EngineConfig replanning = config();
    replanning.keep_restart_plan = false;
    engine::Engine g(replanning, engine::PrefsStore::in_memory());
    g.open_scene(index);
    s.counters["game_restart_ms"] = mean_restart_ms(g);
    // The same at the largest level, whose start makes the most clones ahead
    // (its first frame runs the level's start).
    const int level_before = GameManager1::level_no;
    GameManager1::level_no = 25;
    s.counters["level25_restart_ms"] = mean_restart_ms(g);
    GameManager1::level_no = level_before;
}
BENCHMARK(BM_LoadGamePlay)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_BusiestLevelFrame(benchmark::State& s) {
    register_game();
    const int level = static_cast<int>(s.range(0));
    GameManager1::level_no = level;
    engine::Engine e(config(), engine::PrefsStore::in_memory());
    e.open_scene(e.scene_index_of("GamePlay"));
    for (int i = 0; i < 3; ++i) e.frame(kDt);
    auto* starter = e.find_components<gamestarter>().front();
    starter->start_btn_pressed();
    WaveManager* waves = e.find_components<WaveManager>().front();
    // Every wave whose group stands in this level's district.
    const std::string district = "Levels/Level" + std::to_string(level) + "/";
    for (int n = 0; n < static_cast<int>(waves->waves.size()); ++n) {
        const engine::SceneObject* group = e.get(waves->waves[static_cast<std::size_t>(n)]);
        if (!group || group->path().rfind(district, 0) != 0) continue;
        waves->active_wave(n);
        e.frame(kDt);
    }
    auto& in = e.service<kit::InputActions>();
    in.set_button(kit::Action::fire, true);
    in.set_axis2(kit::Action::look, {0.2f, 0.0f});
    for (int i = 0; i < 1800; ++i) e.frame(kDt);
    std::uint64_t frames = 0, allocating = 0;
    const std::uint64_t a0 = g_allocs.load();
    std::uint64_t last = a0;
    for (auto _ : s) {
        e.frame(kDt);
        ++frames;
        const std::uint64_t now = g_allocs.load(std::memory_order_relaxed);
        allocating += now != last;
        last = now;
    }
    s.counters["allocs_per_frame"] = static_cast<double>(g_allocs.load() - a0) / static_cast<double>(frames);
    // Which frames they fall in: a kill that leaves a corpse or a wreck is one frame of many.
    s.counters["allocating_frames"] = static_cast<double>(allocating) / static_cast<double>(frames);
    s.counters["goal_allocs"] = 0.0;
    s.counters["goal_ms"] = 2.0;
    s.counters["enemies"] = static_cast<double>(e.find_with_tag("Enemy").size());
    s.counters["parked_clones"] = static_cast<double>(e.parked_clones());
    const auto& nav = e.service<kit::Navigation>();
    std::size_t navigating = 0;
    e.each_component<kit::EnemyAI>([&](const kit::EnemyAI& ai) {
        if (ai.alive() && nav.nearest(ai.object().world_position())) ++navigating;
    });
    s.counters["navigating"] = static_cast<double>(navigating);
}
BENCHMARK(BM_BusiestLevelFrame)->Unit(benchmark::kMillisecond)->DenseRange(1, 25);

void BM_NavMeshBuild(benchmark::State& s) {
    register_game();
    const int level = static_cast<int>(s.range(0));
    GameManager1::level_no = level;
    engine::Engine e(config(), engine::PrefsStore::in_memory());
    e.open_scene(e.scene_index_of("GamePlay"));
    e.frame(kDt);
    const engine::ObjectHandle root = e.find("Levels/Level" + std::to_string(level));
    kit::NavSettings settings;
    settings.skip_tags = {"person"};
    auto& nav = e.service<kit::Navigation>();
    for (auto _ : s)
        if (!nav.build(root, settings)) s.SkipWithError("no navigation mesh");
    s.counters["build_ms"] = benchmark::Counter(static_cast<double>(s.iterations()) / 1000.0,
                                                benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    s.counters["goal_ms"] = 50.0;
    s.counters["colliders"] = static_cast<double>(nav.collider_count());
    s.counters["polygons"] = static_cast<double>(nav.polygon_count());
}
BENCHMARK(BM_NavMeshBuild)->Unit(benchmark::kMillisecond)->DenseRange(1, 25);

}  // namespace

BENCHMARK_MAIN();
