// The play scene, headless: loading "GamePlay" with its chosen level, its
// restarts, and the busiest built level in its steady frames.
//   BM_LoadGamePlay/N   reading, planning and building the shell scene and, in
//                       its first frame, the level start making level N's
//                       district from its template (in a fresh engine: nothing
//                       of either planned before): ms_per_load beside goal_ms
//                       (5); objects, the scene's objects once the level is
//                       made; fresh_ms and fresh_faults, the same load as the
//                       only one of a fresh process (this program started
//                       again: nothing allocated or read before) and the page
//                       faults it made; restart_ms (goal 5), the restart as the
//                       game makes it (the level's restart button: load_scene
//                       of the current scene, planned from its file again, the
//                       district copied from its template's kept plan, and the
//                       frame of the level start); kept_restart_ms, the same
//                       with the engine keeping the scene's plan between
//                       restarts (EngineConfig::keep_restart_plan)
//   BM_GeneratedAssets  the size of what tools/make_gameplay.py writes: the
//                       shell scene, the 25 level templates, the other
//                       templates, the meshes (goal: under 3.9 MB in all)
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <string>
#include <string_view>

#include "bench_support.h"
#include "engine/engine.h"
#include "engine/log.h"
#include "game/level/level.h"
#include "game/register.h"
#include "game/state/profile.h"
#include "kit/input.h"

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

// Opens "GamePlay" and runs its first frame, where the level start makes the chosen level.
bool open_level(engine::Engine& e, int level) {
    GameManager1::level_no = level;
    if (!e.open_scene(e.scene_index_of("GamePlay"))) return false;
    e.frame(kDt);
    return e.find_components<LevelDistrict>().size() == 1;
}

long minor_faults() {
    rusage u{};
    ::getrusage(RUSAGE_SELF, &u);
    return u.ru_minflt;
}

std::string g_self;  // this program, for the fresh-process loads

// `--open-once LEVEL`: open "GamePlay" with that level once in this (fresh)
// process and print the seconds it took and the page faults it made.
int open_once(int level) {
    register_game();
    engine::Engine e(config(), engine::PrefsStore::in_memory());
    const long faults = minor_faults();
    const auto t0 = std::chrono::steady_clock::now();
    const bool ok = open_level(e, level);
    const double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    std::printf("%.9f %ld\n", ok ? t : -1.0, minor_faults() - faults);
    return ok ? 0 : 1;
}

void BM_LoadGamePlay(benchmark::State& s) {
    register_game();
    const int level = static_cast<int>(s.range(0));
    double total = 0.0;
    for (auto _ : s) {
        engine::Engine e(config(), engine::PrefsStore::in_memory());
        const auto t0 = std::chrono::steady_clock::now();
        const bool ok = open_level(e, level);
        total += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        if (!ok) s.SkipWithError("GamePlay did not load with its level");
    }
    s.counters["ms_per_load"] = total / static_cast<double>(s.iterations());
    s.counters["goal_ms"] = 5.0;
    if (!g_self.empty()) {
        const std::string cmd = "'" + g_self + "' --open-once " + std::to_string(level);
        double seconds = -1.0;
        long faults = 0;
        if (std::FILE* p = ::popen(cmd.c_str(), "r")) {
            if (std::fscanf(p, "%lf %ld", &seconds, &faults) != 2) seconds = -1.0;
            ::pclose(p);
        }
        s.counters["fresh_ms"] = seconds * 1000.0;
        s.counters["fresh_faults"] = static_cast<double>(faults);
    }
    // Restarts as the level's button makes them (load_scene of the current
    // scene, then the frame that switches, whose starts make the level again).
    auto mean_restart_ms = [level](bool keep) {
        engine::EngineConfig c = config();
        c.keep_restart_plan = keep;
        engine::Engine e(c, engine::PrefsStore::in_memory());
        open_level(e, level);
        const int index = e.scene_index_of("GamePlay");
        constexpr int kRestarts = 5;
        double sum = 0.0;
        for (int i = 0; i < kRestarts + 1; ++i) {
            const auto t0 = std::chrono::steady_clock::now();
            e.load_scene(index);
            e.frame(kDt);
            e.frame(kDt);  // the switch at the first frame's end, the level start in the next
            const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
            if (i > 0) sum += ms;  // the first keeps the plan it copies later
        }
        return sum / kRestarts;
    };
    s.counters["restart_ms"] = mean_restart_ms(false);
    s.counters["kept_restart_ms"] = mean_restart_ms(true);
    s.counters["goal_restart_ms"] = 5.0;
    engine::Engine e(config(), engine::PrefsStore::in_memory());
    open_level(e, level);
    std::size_t objects = 0;
    e.walk([&objects](engine::SceneObject&) { ++objects; });
    s.counters["objects"] = static_cast<double>(objects);
}
BENCHMARK(BM_LoadGamePlay)->Unit(benchmark::kMillisecond)->Iterations(5)->Arg(1)->Arg(25);

// The bytes under a path of the assets folder (a file, or a folder's files all the way down).
double bytes_under(const std::filesystem::path& p) {
    std::error_code ec;
    if (std::filesystem::is_regular_file(p, ec)) return static_cast<double>(std::filesystem::file_size(p, ec));
    double sum = 0.0;
    for (const auto& f : std::filesystem::recursive_directory_iterator(p, ec))
        if (f.is_regular_file(ec)) sum += static_cast<double>(f.file_size(ec));
    return sum;
}

void BM_GeneratedAssets(benchmark::State& s) {
    const std::filesystem::path a = IRONSTREET_ASSETS;
    for (auto _ : s) benchmark::DoNotOptimize(bytes_under(a / "scenes" / "GamePlay.json"));
    const double shell = bytes_under(a / "scenes" / "GamePlay.json");
    const double levels = bytes_under(a / "templates" / "levels");
    const double pieces = bytes_under(a / "templates") - levels;
    const double meshes = bytes_under(a / "meshes");
    constexpr double kMB = 1024.0 * 1024.0;
    s.counters["shell_kb"] = shell / 1024.0;
    s.counters["levels_kb"] = levels / 1024.0;
    s.counters["largest_level_kb"] = [&] {
        double most = 0.0;
        std::error_code ec;
        for (const auto& f : std::filesystem::directory_iterator(a / "templates" / "levels", ec))
            most = std::max(most, bytes_under(f.path()));
        return most / 1024.0;
    }();
    s.counters["templates_kb"] = pieces / 1024.0;
    s.counters["meshes_kb"] = meshes / 1024.0;
    s.counters["total_mb"] = (shell + levels + pieces + meshes) / kMB;
    s.counters["goal_mb"] = 3.9;
}
BENCHMARK(BM_GeneratedAssets)->Iterations(1);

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
    // Every wave of the level's district.
    for (int n = 0; n < static_cast<int>(waves->waves.size()); ++n) {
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
}
BENCHMARK(BM_BusiestLevelFrame)->Unit(benchmark::kMillisecond)->DenseRange(1, 25);

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string_view(argv[1]) == "--open-once") return open_once(std::atoi(argv[2]));
    g_self = argv[0];
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
