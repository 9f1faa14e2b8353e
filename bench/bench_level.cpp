// The play scene, headless: loading "GamePlay" with its chosen level, its
// restarts as the game makes them, and each built level in a scripted fight.
//   BM_LoadGamePlay/N   reading, planning and building the shell scene and, in
//                       its first frame, the level start making level N's
//                       district from its template (in a fresh engine: nothing
//                       of either planned before): ms_per_load beside goal_ms
//                       (5), the mesh read from its baked file;
//                       mesh_built_ms, the same load with the mesh built at
//                       the start (the assets folder alone, as before the
//                       meshes were baked); objects, the scene's objects once the level is
//                       made; fresh_ms and fresh_faults, the same load as the
//                       only one of a fresh process (this program started
//                       again: nothing allocated or read before) and the page
//                       faults it made
//   BM_GeneratedAssets  the size of what tools/make_gameplay.py writes: the
//                       shell scene, the 25 level templates, the other
//                       templates, the meshes (goal: under 3.9 MB in all)
//   BM_GameRestart/N    level N restarted as its restart button restarts it,
//                       on an engine set up as the game's (game_engine_settings):
//                       ingamegui::restart_btn_pressed, the frames until the
//                       new scene runs (restart_ms: the old scene torn down,
//                       the new one planned, built and started), then the start
//                       button and its frame (level_start_ms: the level's
//                       start, its clone pools filled); total_ms both (goal 5).
//                       kept_plan_restart_ms: the same press on an engine
//                       that keeps the restart plan (the default setting, not
//                       the game's), for reference
//   BM_BusiestLevelFrame/N level N with every one of its waves spawned, all
//                       its traffic and civilians moving, the hero firing,
//                       half a minute into the fight; then one scripted span:
//                       one enemy killed every kKillEvery frames (direct
//                       damage, as a shot deals it) until one kill short of
//                       the level's win (a won level freezes its play) or one
//                       enemy left standing, then kAfterKills frames more,
//                       past the corpses' timers. Prints kills (the game's own
//                       count; a span without one fails the run), frames,
//                       ms_per_frame and max_frame_ms (goal_ms 2, one core),
//                       allocs (goal 0, kill frames included) and the frames
//                       that allocated, the last one's distance from the last
//                       kill, and parked_clones: the clones that wait in the
//                       pools at the end. Untimed after it: the rest killed,
//                       the win and its complete panel (won, win_allocs: the
//                       allocations of those frames, goal 0, on a profile as
//                       the menu's first run leaves it, so the win adds no
//                       key). IRONSTREET_BENCH_ALLOC_STACKS=1
//                       prints the call stack of every allocation in the span.
//                       Every enemy walks the level's navigation mesh and
//                       checks its line of fire (navigating: how many stand
//                       on the mesh at the end)
//   BM_NavMeshBuild/N   the navigation mesh of level N built from its static
//                       colliders, as the level's start builds it: build_ms
//                       beside goal_ms (50), its colliders and polygons
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "bench_support.h"
#include "engine/assets.h"
#include "engine/engine.h"
#include "engine/log.h"
#include "game/level/level.h"
#include "game/menu/main_manu.h"
#include "game/register.h"
#include "game/state/profile.h"
#include "kit/character.h"
#include "kit/input.h"
#include "kit/navigation.h"
#include "kit/shooter.h"

#include "alloc_counter.h"

namespace {

using bench::kDt;

// The engine set up as the game sets it up, reading the assets as it does:
// the folder, then what the build made (the baked navigation meshes).
// `baked` false: the folder alone, so each level's start builds its mesh.
engine::EngineConfig game_config(bool baked = true) {
    engine::EngineConfig c;
    c.assets = IRONSTREET_ASSETS;
    if (baked)
        c.reader = std::make_shared<engine::FolderReader>(c.assets, std::vector<std::filesystem::path>{IRONSTREET_GENERATED_ASSETS});
    game_engine_settings(c);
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
    GameManager1::level_no() = level;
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
    engine::Engine e(game_config(), engine::PrefsStore::in_memory());
    const long faults = minor_faults();
    const auto t0 = std::chrono::steady_clock::now();
    const bool ok = open_level(e, level);
    const double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    std::printf("%.9f %ld\n", ok ? t : -1.0, minor_faults() - faults);
    return ok ? 0 : 1;
}

// An engine on a profile as a player's is by the time a level is played: the
// menu's first run wrote its keys (a blank profile's first win would add the
// level key), and the run's statics it reads from them.
std::unique_ptr<engine::Engine> played_game(const engine::EngineConfig& config) {
    auto e = std::make_unique<engine::Engine>(config, engine::PrefsStore::in_memory());
    mainManu::write_profile_defaults(e->prefs());
    e->prefs().commit();
    return e;
}

// One load of "GamePlay" with `level` in a fresh engine, in ms (-1: it did not load).
double load_ms(int level, bool baked) {
    engine::Engine e(game_config(baked), engine::PrefsStore::in_memory());
    const auto t0 = std::chrono::steady_clock::now();
    const bool ok = open_level(e, level);
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    return ok ? ms : -1.0;
}

void BM_LoadGamePlay(benchmark::State& s) {
    register_game();
    const int level = static_cast<int>(s.range(0));
    double total = 0.0;
    for (auto _ : s) {
        const double ms = load_ms(level, true);
        if (ms < 0.0) s.SkipWithError("GamePlay did not load with its level");
        total += ms;
    }
    s.counters["ms_per_load"] = total / static_cast<double>(s.iterations());
    s.counters["goal_ms"] = 5.0;
    // Before the meshes were baked: the same load with the assets folder alone, the mesh built at the start.
    double built = 0.0;
    for (int i = 0; i < 3; ++i) built += load_ms(level, false);
    s.counters["mesh_built_ms"] = built / 3.0;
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
    engine::Engine e(game_config(), engine::PrefsStore::in_memory());
    open_level(e, level);
    std::size_t objects = 0;
    e.walk([&objects](engine::SceneObject&) { ++objects; });
    s.counters["objects"] = static_cast<double>(objects);
}
BENCHMARK(BM_LoadGamePlay)->Unit(benchmark::kMillisecond)->Iterations(5)->Arg(1)->Arg(13)->Arg(25);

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

double ms_since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

// A level in play: the scene opened, the chosen level started with its start button.
void start_level(engine::Engine& e, int level) {
    GameManager1::level_no() = level;
    e.open_scene(e.scene_index_of("GamePlay"));
    for (int i = 0; i < 3; ++i) e.frame(kDt);
    e.find_components<gamestarter>().front()->start_btn_pressed();
    e.frame(kDt);
}

struct RestartTimes {
    double restart_ms = -1.0, level_start_ms = -1.0;  // -1: the restart did not happen
};

// The restart button pressed in a level in play, the frames until the new
// scene runs (its first frame started every object), then the start button.
RestartTimes restart_as_the_button_does(engine::Engine& e) {
    RestartTimes r;
    ingamegui* gui = ingamegui::get();
    if (!gui) return r;
    const engine::Handle<ingamegui> old = ingamegui::instance();
    const auto t0 = std::chrono::steady_clock::now();
    gui->restart_btn_pressed();
    for (int i = 0; i < 10 && ingamegui::instance() == old; ++i) e.frame(kDt);  // the switch
    e.frame(kDt);  // the new scene's first frame: start() everywhere
    r.restart_ms = ms_since(t0);
    if (ingamegui::instance() == old) return RestartTimes{};
    auto starters = e.find_components<gamestarter>();
    if (starters.empty()) return RestartTimes{};
    const auto t1 = std::chrono::steady_clock::now();
    starters.front()->start_btn_pressed();
    e.frame(kDt);
    r.level_start_ms = ms_since(t1);
    return r;
}

void BM_GameRestart(benchmark::State& s) {
    register_game();
    const int level = static_cast<int>(s.range(0));
    const auto game = played_game(game_config());
    engine::Engine& e = *game;
    start_level(e, level);
    for (int i = 0; i < 60; ++i) e.frame(kDt);
    double restart = 0.0, level_start = 0.0;
    for (auto _ : s) {
        const RestartTimes t = restart_as_the_button_does(e);
        if (t.restart_ms < 0.0) {
            s.SkipWithError("the restart button did not restart the level");
            break;
        }
        s.SetIterationTime((t.restart_ms + t.level_start_ms) / 1e3);
        restart += t.restart_ms;
        level_start += t.level_start_ms;
        for (int i = 0; i < 30; ++i) e.frame(kDt);
    }
    const double n = static_cast<double>(std::max<benchmark::IterationCount>(s.iterations(), 1));
    s.counters["restart_ms"] = restart / n;
    s.counters["level_start_ms"] = level_start / n;
    s.counters["total_ms"] = (restart + level_start) / n;
    s.counters["goal_ms"] = 5.0;
    // The default setting, which keeps the first restart's plan and copies it.
    engine::EngineConfig kept = game_config();
    kept.keep_restart_plan = true;
    const auto kept_game = played_game(kept);
    engine::Engine& k = *kept_game;
    start_level(k, level);
    restart_as_the_button_does(k);  // plans and keeps
    const RestartTimes t = restart_as_the_button_does(k);
    s.counters["kept_plan_restart_ms"] = t.restart_ms + t.level_start_ms;
}
BENCHMARK(BM_GameRestart)->Arg(1)->Arg(13)->Arg(25)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

constexpr int kKillEvery = 30;    // frames between two kills
constexpr int kAfterKills = 300;  // frames after the last kill: five seconds, past the corpses' timers

void BM_BusiestLevelFrame(benchmark::State& s) {
    register_game();
    const int level = static_cast<int>(s.range(0));
    const auto game = played_game(game_config());
    engine::Engine& e = *game;
    start_level(e, level);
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
    // Whom the span kills, in a fixed order: every enemy standing but the
    // last, so the level goes on (a won level freezes its play).
    std::vector<engine::Handle<engine::Component>> victims;
    for (engine::ObjectHandle h : e.find_with_tag("Enemy"))
        if (const engine::SceneObject* o = e.get(h))
            if (auto* c = o->get_component<kit::CharacterController>(); c && !c->is_dead()) victims.push_back(c->handle());
    ingamegui* gui = ingamegui::get();
    const int killed_before = gui ? gui->killed_enemies : 0;
    // The kills that win the level, less one.
    const auto level_index = static_cast<std::size_t>(level);
    const int to_win = gui && level_index < gui->totelenemies.size() ? gui->totelenemies[level_index] - killed_before : 1;
    victims.resize(std::min(victims.size(), static_cast<std::size_t>(std::max(to_win - 1, 0))));
    const int span = kKillEvery * static_cast<int>(victims.size()) + kAfterKills;
    const bool stacks = std::getenv("IRONSTREET_BENCH_ALLOC_STACKS") != nullptr;
    std::uint64_t allocs = 0, allocating = 0;
    int last_kill_frame = -1, last_alloc_frame = -1;
    double total_ms = 0.0, max_ms = 0.0;
    for (auto _ : s) {
        std::size_t next = 0;
        for (int f = 0; f < span; ++f) {
            const std::uint64_t a0 = g_allocs.load(std::memory_order_relaxed);
            if (stacks) g_trace_allocs = true;
            const auto t0 = std::chrono::steady_clock::now();
            if (f % kKillEvery == kKillEvery - 1 && next < victims.size()) {
                if (auto* c = dynamic_cast<kit::CharacterController*>(e.get(victims[next++])); c && !c->is_dead()) {
                    c->damage_from(1e6f, c->chest() + glm::vec3(0.0f, 0.0f, 5.0f));
                    last_kill_frame = f;
                }
            }
            e.frame(kDt);
            const double ms = ms_since(t0);
            g_trace_allocs = false;
            total_ms += ms;
            max_ms = std::max(max_ms, ms);
            const std::uint64_t made = g_allocs.load(std::memory_order_relaxed) - a0;
            if (made) {
                allocs += made;
                ++allocating;
                last_alloc_frame = f;
                if (stacks) std::fprintf(stderr, "level %d frame %d (last kill at %d): %llu allocations\n", level, f, last_kill_frame,
                                         static_cast<unsigned long long>(made));
            }
        }
    }
    const int kills = (gui ? gui->killed_enemies : 0) - killed_before;
    // Untimed: the rest of the enemies killed on the same schedule, the win
    // and the complete panel; their frames' allocations counted apart.
    std::uint64_t win_allocs = 0;
    {
        std::vector<engine::Handle<engine::Component>> rest;
        for (engine::ObjectHandle h : e.find_with_tag("Enemy"))
            if (const engine::SceneObject* o = e.get(h))
                if (auto* c = o->get_component<kit::CharacterController>(); c && !c->is_dead()) rest.push_back(c->handle());
        const std::uint64_t a0 = g_allocs.load();
        if (stacks) g_trace_allocs = true;
        std::size_t next = 0;
        for (int f = 0; f < kKillEvery * static_cast<int>(rest.size()) + kAfterKills; ++f) {
            if (f % kKillEvery == kKillEvery - 1 && next < rest.size())
                if (auto* c = dynamic_cast<kit::CharacterController*>(e.get(rest[next++])); c && !c->is_dead())
                    c->damage_from(1e6f, c->chest() + glm::vec3(0.0f, 0.0f, 5.0f));
            e.frame(kDt);
        }
        g_trace_allocs = false;
        win_allocs = g_allocs.load() - a0;
    }
    s.counters["won"] = gui && gui->won() ? 1.0 : 0.0;
    s.counters["win_allocs"] = static_cast<double>(win_allocs);
    if (kills <= 0) {
        s.SkipWithError("no enemy died in the timed span");
        return;
    }
    const double frames = static_cast<double>(span) * static_cast<double>(s.iterations());
    s.counters["kills"] = kills;
    s.counters["frames"] = frames;
    s.counters["ms_per_frame"] = total_ms / frames;
    s.counters["max_frame_ms"] = max_ms;
    s.counters["goal_ms"] = 2.0;
    s.counters["allocs"] = static_cast<double>(allocs);
    s.counters["allocating_frames"] = static_cast<double>(allocating);
    s.counters["goal_allocs"] = 0.0;
    s.counters["last_alloc_after_kill"] = last_alloc_frame < 0 ? -1.0 : static_cast<double>(last_alloc_frame - last_kill_frame);
    s.counters["enemies"] = static_cast<double>(e.find_with_tag("Enemy").size());
    s.counters["parked_clones"] = static_cast<double>(e.parked_clones());
    const auto& nav = e.service<kit::Navigation>();
    std::size_t navigating = 0;
    e.each_component<kit::EnemyAI>([&](const kit::EnemyAI& ai) {
        if (ai.alive() && nav.nearest(ai.object().world_position())) ++navigating;
    });
    s.counters["navigating"] = static_cast<double>(navigating);
}
BENCHMARK(BM_BusiestLevelFrame)->Unit(benchmark::kMillisecond)->DenseRange(1, 25)->Iterations(1);

void BM_NavMeshBuild(benchmark::State& s) {
    register_game();
    const int level = static_cast<int>(s.range(0));
    engine::Engine e(game_config(), engine::PrefsStore::in_memory());
    open_level(e, level);
    const engine::ObjectHandle root = e.find("Levels/Level" + std::to_string(level));
    kit::NavSettings settings;
    settings.skip_tags = {"person"};
    auto& nav = e.service<kit::Navigation>();
    double total = 0.0;
    for (auto _ : s) {
        const auto t0 = std::chrono::steady_clock::now();
        if (!nav.build(root, settings)) s.SkipWithError("no navigation mesh");
        total += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    }
    s.counters["build_ms"] = total / static_cast<double>(s.iterations());
    s.counters["goal_ms"] = 50.0;
    s.counters["colliders"] = static_cast<double>(nav.collider_count());
    s.counters["polygons"] = static_cast<double>(nav.polygon_count());
}
BENCHMARK(BM_NavMeshBuild)->Unit(benchmark::kMillisecond)->DenseRange(1, 25);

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
