// The windowed game under a virtual X server (Mesa's software GL, 1280×720).
//   BM_BusiestSceneFrame  one frame (simulation, drawing, presenting) of a city
//                         block: 640 buildings of three textures, a street grid,
//                         a ground plane and four particle systems; fps and
//                         the draw calls and triangles of a frame. Goal: 60 fps.
//   BM_LevelFrame         the play scene in a fight (arg: level 1 to 25): every
//                         wave of the level spawned, traffic and civilians
//                         moving, the hero firing on a scripted path of six
//                         views, each aimed at the nearest live enemy and
//                         walked towards it until one is on the screen (frames
//                         stepped one by one from seed 1: the same views in
//                         every run); per view the draw calls, triangles and
//                         enemies on the screen (v1_..v6_; a path with no
//                         enemy in view fails the run); fps of the timed
//                         frames against 60, resident memory against 150 MB
//                         (loaded_mb once the level started, resident_mb at
//                         the end, resident_max_mb the most after any frame).
//                         Arg 0 is the Playground, as a reference measured in
//                         the same run.
//   BM_LongTextFrame      a frame showing a wrapped 100,000-character text,
//                         steady and right after the text changed, beside the
//                         16.7 ms budget of a 60 fps frame.
//   BM_MenuFrame          one frame of the menu (arg 0: the main panel; arg 1:
//                         the garage with a vehicle in 3D), fps against 60 and
//                         the menu's resident memory against 150 MB.
//   BM_ResidentMemory     the game's resident memory after 120 frames of that
//                         scene (goal: under 150 MB), and of the menu.
//   BM_StartToFirstFrame  the program started on one core (its server already
//                         up): from the fork and exec to the end of its first
//                         drawn frame (exec_to_first_frame_ms, goal 50 ms;
//                         median of five), and the game's own figure from its
//                         static start, after the dynamic loader (first_ms);
//                         where it goes: at_<step> each step's end from the
//                         exec, ms_<step> its own share (static_start: the
//                         loader and the libraries' starts; engine_and_scene:
//                         the engine, the profile, the first scene; then the
//                         window's steps, Window::start_marks).
// Every windowed scene also prints load_1min, the machine's load average as the
// frames were measured: the software renderer's threads share the cores with
// whatever else runs, so fps are only comparable at like loads.
// Every figure is printed; nothing is asserted. Without Xvfb (and no
// display) each benchmark reports that and skips.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "bench_support.h"
#include "support/child.h"
#include "support/display.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// The game as a child driven line by line, on a virtual X server of its own;
// it quits when the benchmark is done with it.
class Game {
public:
    explicit Game(const std::vector<std::string>& argv) : child_(display_.wrap(argv)) {}
    ~Game() {
        child_.ask(R"({"cmd":"quit"})");
        child_.close_input();
        child_.wait();
    }
    json ask(const json& req) {
        const std::string s = child_.ask(req.dump());
        return json::parse(s.empty() ? "{}" : s, nullptr, false);
    }

private:
    test::Display display_;  // made first, ended last
    test::Child child_;
};

// A copy of the game's assets with one more scene: a city block.
class CityAssets {
public:
    CityAssets() : dir_("window-city") {
        fs::copy(IRONSTREET_ASSETS, dir_.path() / "assets", fs::copy_options::recursive);
        const auto project_file = dir_.path() / "assets" / "project.json";
        json project = json::parse(std::ifstream(project_file));
        project["scenes"].push_back("BenchCity");
        project["scenes"].push_back("BenchText");
        std::ofstream(project_file) << project.dump(2);
        std::ofstream(dir_.path() / "assets" / "scenes" / "BenchCity.json") << city().dump();
        std::ofstream(dir_.path() / "assets" / "scenes" / "BenchText.json") << long_text().dump();
    }
    fs::path assets() const { return dir_.path() / "assets"; }
    fs::path data() const { return dir_.path() / "data"; }

private:
    static json city() {
        json objects = json::array();
        objects.push_back({{"name", "Main Camera"}, {"tag", "MainCamera"},
                           {"transform", {{"position", {0, 38, -150}}, {"rotation", {16, 0, 0}}}}});
        objects.push_back({{"name", "Ground"}, {"transform", {{"scale", {40, 1, 40}}}},
                           {"components", {{{"type", "MeshRenderer"}, {"fields", {{"mesh", "Plane"}, {"materials", {{{"texture", "grass"}}}}}}}}}});
        const char* textures[] = {"windows", "brick", "concrete"};
        // A grid of blocks: 16 × 40 buildings with streets between them; sizes from a fixed pattern.
        for (int i = 0; i < 16; ++i)
            for (int k = 0; k < 40; ++k) {
                const int n = i * 40 + k;
                const float h = 6.0f + static_cast<float>((n * 37) % 23);
                const float x = (i - 7.5f) * 14.0f, z = k * 10.0f - 60.0f;
                objects.push_back({{"name", "Building" + std::to_string(n)},
                                   {"transform", {{"position", {x, h / 2, z}}, {"scale", {9, h, 7}}}},
                                   {"components", {{{"type", "MeshRenderer"},
                                                    {"fields", {{"mesh", "Box"}, {"materials", {{{"texture", textures[n % 3]},
                                                                                                   {"color", {0.8 + 0.01 * (n % 20), 0.8, 0.8, 1}}}}}}}}}}});
            }
        for (int i = 0; i < 15; ++i)
            objects.push_back({{"name", "Street" + std::to_string(i)},
                               {"transform", {{"position", {(i - 7.0f) * 14.0f, 0.02, 130}}, {"scale", {0.4, 1, 40}}}},
                               {"components", {{{"type", "MeshRenderer"}, {"fields", {{"mesh", "Plane"}, {"materials", {{{"texture", "road"}}}}}}}}}});
        for (int i = 0; i < 4; ++i)
            objects.push_back({{"name", "Smoke" + std::to_string(i)},
                               {"transform", {{"position", {(i - 1.5f) * 30.0f, 2, -20}}}},
                               {"components", {{{"type", "ParticleSystem"},
                                                {"fields", {{"rate_over_time", 60}, {"start_lifetime", {3, 4}}, {"start_speed", {2, 4}},
                                                            {"start_size", {1, 2}}, {"start_color", {0.5, 0.5, 0.5, 0.6}},
                                                            {"end_color", {0.3, 0.3, 0.3, 0}}, {"seed", 7 + i}}}}}}});
        return {{"objects", objects}};
    }
public:
    /// 100,000 characters of words, one paragraph.
    static std::string long_words(char first) {
        std::string text;
        for (int i = 0; text.size() < 100000; ++i) text += std::string(1 + (i * 7) % 9, static_cast<char>(first + i % 26)) + " ";
        text.resize(100000);
        return text;
    }

private:
    // A screen-filling text box holding a 100,000-character paragraph, wrapped.
    static json long_text() {
        const json rect = {{"type", "RectTransform"}, {"fields", {{"anchor_min", {0, 0}}, {"anchor_max", {1, 1}}, {"size_delta", {-40, -40}}}}};
        return {{"objects",
                 {{{"name", "Canvas"},
                   {"components", {{{"type", "Canvas"}, {"fields", {{"reference_resolution", {1280, 720}}}}}, rect}},
                   {"children",
                    {{{"name", "Page"},
                      {"components", {rect, {{"type", "Text"}, {"fields", {{"text", long_words('a')}, {"font_size", 18}, {"wrap", true}}}}}}}}}}}}};
    }
    bench::TempDir dir_;
};

bool can_make_display() { return test::Display::available(); }

// The short run of every benchmark (tools/run-benchmarks.sh sets
// IRONSTREET_BENCH_SHORT): two views of a level fight and a few iterations, so that
// the whole program takes a few minutes on two cores of the sanitizer build.
const bool kShortRun = std::getenv("IRONSTREET_BENCH_SHORT") != nullptr;
double min_time(double seconds) { return kShortRun ? 0.05 : seconds; }

// The machine's load average over the last minute.
double load_1min() {
    double load = 0.0;
    std::ifstream("/proc/loadavg") >> load;
    return load;
}

std::unique_ptr<Game> start_game(const CityAssets& a, const std::string& scene) {
    std::vector<std::string> argv = {IRONSTREET_BIN, "--drive", "--seed", "1", "--assets", a.assets().string(), "--data-dir", a.data().string()};
    if (!scene.empty()) {
        argv.push_back("--scene");
        argv.push_back(scene);
    }
    // The sanitizer build's leak report would only list the X and sound libraries.
    setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    return std::make_unique<Game>(argv);
}

double resident_mb(Game& game) { return game.ask({{"cmd", "frame_stats"}}).value("resident_kb", 0) / 1024.0; }

// One frame per iteration; the figures every windowed scene reports (fps and
// resident memory beside their goals, draw time and calls). Returns the frame stats.
json measure_frames(benchmark::State& s, Game& game) {
    for (auto _ : s) game.ask({{"cmd", "step"}, {"frames", 1}});
    const json st = game.ask({{"cmd", "frame_stats"}});
    s.counters["fps"] = benchmark::Counter(static_cast<double>(s.iterations()), benchmark::Counter::kIsRate);
    s.counters["goal_fps"] = 60;
    s.counters["draw_ms"] = st.value("frame_ms", 0.0);
    s.counters["draw_calls"] = st.value("draw_calls", 0);
    s.counters["resident_mb"] = st.value("resident_kb", 0) / 1024.0;
    s.counters["goal_mb"] = 150;
    s.counters["load_1min"] = load_1min();
    return st;
}

void BM_BusiestSceneFrame(benchmark::State& s) {
    if (!can_make_display()) {
        s.SkipWithError("no display can be made (Xvfb is missing)");
        return;
    }
    CityAssets assets;
    auto game = start_game(assets, "BenchCity");
    if (!game->ask({{"cmd", "step"}, {"frames", 30}}).value("ok", false)) {
        s.SkipWithError("the windowed game did not start");
        return;
    }
    for (auto _ : s) game->ask({{"cmd", "step"}, {"frames", 1}});
    const json st = game->ask({{"cmd", "frame_stats"}});
    s.counters["fps"] = benchmark::Counter(static_cast<double>(s.iterations()), benchmark::Counter::kIsRate);
    s.counters["draw_calls"] = st.value("draw_calls", 0);
    s.counters["triangles"] = st.value("triangles", 0);
    s.counters["meshes"] = st.value("meshes", 0);
    s.counters["draw_ms"] = st.value("frame_ms", 0.0);
    s.counters["goal_fps"] = 60;
    s.counters["load_1min"] = load_1min();
    s.SetLabel(std::to_string(st.value("width", 0)) + "x" + std::to_string(st.value("height", 0)) + " software GL; fps against goal_fps");
}
BENCHMARK(BM_BusiestSceneFrame)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(min_time(2.0));

// The scripted path through a level's fight: kViews views, each reached by
// aiming at the nearest live enemy and walking towards it until an enemy is
// on the screen (kFramesToView frames at most), then
// kFramesPerView frames timed. Frames are stepped one at a time on the game's
// fixed step from a fixed seed, so every run sees the same views.
constexpr int kViews = 6, kFramesToView = 90, kFramesPerView = 30;

double yaw_to(const json& from, const json& to) {
    return std::atan2(to[0].get<double>() - from[0].get<double>(), to[2].get<double>() - from[2].get<double>()) * 180.0 / 3.14159265358979;
}

// When the walk found no enemy in view (the wave waits round a corner, in a
// yard, behind a pillar): the hero stands a dozen metres from the nearest
// enemy on the way back to the wave volume nearest it (its crossing, which
// sees down its streets), facing it, as a player who went round would.
void place_in_sight(Game& game) {
    const json l = game.ask({{"cmd", "level"}});
    const json hero = l["hero"];
    json enemy, centre;
    double best = 1e30;
    auto d2 = [](const json& a, const json& b) {
        const double dx = a[0].get<double>() - b[0].get<double>(), dz = a[2].get<double>() - b[2].get<double>();
        return dx * dx + dz * dz;
    };
    for (const auto& en : l.value("enemies", json::array()))
        if (const double d = d2(en["position"], hero["position"]); d < best) best = d, enemy = en["position"];
    if (!enemy.is_array()) return;
    best = 1e30;
    for (const auto& w : l.value("waves", json::array()))
        if (const double d = d2(w["position"], enemy); d < best) best = d, centre = w["position"];
    if (!centre.is_array()) return;
    const double d = std::max(std::sqrt(best), 0.1), back = std::min(12.0, d);
    const double x = enemy[0].get<double>() + (centre[0].get<double>() - enemy[0].get<double>()) / d * back;
    const double z = enemy[2].get<double>() + (centre[2].get<double>() - enemy[2].get<double>()) / d * back;
    const json at = json::array({x, hero["position"][1].get<double>(), z});
    game.ask({{"cmd", "set"}, {"type", "Transform"}, {"path", hero.value("path", "Hero")}, {"field", "world_position"}, {"value", at}});
    game.ask({{"cmd", "set"}, {"type", "ThirdPersonShooter"}, {"field", "aim_yaw"}, {"value", yaw_to(at, enemy)}});
    game.ask({{"cmd", "step"}, {"frames", 10}});
}

void BM_LevelFrame(benchmark::State& s) {
    if (!can_make_display()) {
        s.SkipWithError("no display can be made (Xvfb is missing)");
        return;
    }
    const int level = static_cast<int>(s.range(0));
    CityAssets assets;
    auto game = start_game(assets, level == 0 ? "Playground" : "GamePlay");
    if (!game->ask({{"cmd", "step"}, {"frames", 10}}).value("ok", false)) {
        s.SkipWithError("the windowed game did not start");
        return;
    }
    if (level > 0) {
        // The chosen level, started anew as the level's restart button does.
        game->ask({{"cmd", "set"}, {"type", "GameManager1"}, {"field", "level_no"}, {"value", level}});
        game->ask({{"cmd", "call"}, {"type", "ingamegui"}, {"method", "restart_btn_pressed"}});
        bool left = false;
        for (int i = 0; i < 600; ++i) {
            game->ask({{"cmd", "step"}, {"frames", 1}});
            const std::string panel = game->ask({{"cmd", "level"}}).value("panel", "");
            if (panel != "start") left = true;
            else if (left) break;
        }
        game->ask({{"cmd", "click"}, {"path", "Canvas/StartPanel/StartButton"}});
        game->ask({{"cmd", "step"}, {"frames", 2}});
        // Every wave of the level: the waves its volumes start.
        const json shown = game->ask({{"cmd", "level"}});
        for (const auto& w : shown.value("waves", json::array())) {
            game->ask({{"cmd", "call"}, {"type", "WaveManager"}, {"method", "active_wave"}, {"args", {w.at("wave_no")}}});
            game->ask({{"cmd", "step"}, {"frames", 1}});
        }
        game->ask({{"cmd", "input"}, {"action", "fire"}, {"down", true}});
    }
    // Resident memory after each frame, one at a time: the game trims
    // nothing between frames, so what a frame leaves resident shows.
    double resident_max_mb = 0.0;
    const double loaded_mb = resident_mb(*game);
    double timed_s = 0.0;
    int timed = 0, views_with_enemies = 0, enemies_left = 0;
    json st;
    for (auto _ : s) {
        for (int v = 0; v < (kShortRun ? 2 : kViews); ++v) {
            if (level > 0) {
                const json l = game->ask({{"cmd", "level"}});
                const json hero = l["hero"].value("position", json::array({0, 0, 0}));
                json nearest;  // the nearest enemy's position
                double best = 1e30;
                for (const auto& en : l.value("enemies", json::array())) {
                    const double dx = en["position"][0].get<double>() - hero[0].get<double>();
                    const double dz = en["position"][2].get<double>() - hero[2].get<double>();
                    if (dx * dx + dz * dz < best) best = dx * dx + dz * dz, nearest = en["position"];
                }
                if (nearest.is_array())
                    game->ask({{"cmd", "set"}, {"type", "ThirdPersonShooter"}, {"field", "aim_yaw"}, {"value", yaw_to(hero, nearest)}});
            }
            // Towards that enemy until one is on the screen (looked at every
            // fifth frame), then standing: at most kFramesToView frames.
            bool walking = false;
            for (int i = 0; i < kFramesToView; ++i) {
                if (level > 0 && i % 5 == 0) {
                    const bool seen = !game->ask({{"cmd", "view"}}).value("enemies", json::array()).empty();
                    if (seen == walking) {
                        walking = !seen;
                        game->ask({{"cmd", "input"}, {"action", "move"}, {"x", 0.0}, {"y", walking ? 1.0 : 0.0}});
                    }
                }
                game->ask({{"cmd", "step"}, {"frames", 1}});
                resident_max_mb = std::max(resident_max_mb, resident_mb(*game));
            }
            if (walking) game->ask({{"cmd", "input"}, {"action", "move"}, {"x", 0.0}, {"y", 0.0}});
            if (level > 0 && game->ask({{"cmd", "view"}}).value("enemies", json::array()).empty()) place_in_sight(*game);
            const auto t0 = std::chrono::steady_clock::now();
            for (int i = 0; i < kFramesPerView; ++i) game->ask({{"cmd", "step"}, {"frames", 1}});
            timed_s += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
            timed += kFramesPerView;
            st = game->ask({{"cmd", "frame_stats"}});
            resident_max_mb = std::max(resident_max_mb, st.value("resident_kb", 0) / 1024.0);
            const std::string n = "v" + std::to_string(v + 1) + "_";
            s.counters[n + "draw_calls"] = st.value("draw_calls", 0);
            s.counters[n + "triangles"] = st.value("triangles", 0);
            if (level > 0) {
                const json view = game->ask({{"cmd", "view"}});
                const int seen = static_cast<int>(view.value("enemies", json::array()).size());
                s.counters[n + "enemies"] = seen;
                views_with_enemies += seen > 0;
            }
        }
    }
    if (level > 0) {
        const json l = game->ask({{"cmd", "level"}});
        enemies_left = l.contains("enemies") ? static_cast<int>(l["enemies"].size()) : 0;
        s.counters["kills"] = l.value("kills", 0);
        if (views_with_enemies == 0) s.SkipWithError("no enemy in view on the scripted path");
    }
    s.counters["fps"] = timed_s > 0.0 ? timed / timed_s : 0.0;
    s.counters["goal_fps"] = 60;
    s.counters["draw_ms"] = st.value("frame_ms", 0.0);
    s.counters["resident_mb"] = st.value("resident_kb", 0) / 1024.0;
    s.counters["goal_mb"] = 150;
    s.counters["load_1min"] = load_1min();
    s.counters["loaded_mb"] = loaded_mb;
    s.counters["resident_max_mb"] = resident_max_mb;
    s.counters["views_with_enemies"] = views_with_enemies;
    s.counters["enemies"] = enemies_left;
    s.SetLabel((level == 0 ? std::string("Playground (reference)") : "GamePlay level " + std::to_string(level) + " scripted fight") +
               ", " + std::to_string(st.value("width", 0)) + "x" + std::to_string(st.value("height", 0)) +
               " software GL; fps against goal_fps, loaded_mb, resident_mb and resident_max_mb against goal_mb");
}
// Every level, 0 standing for the Playground; IRONSTREET_BENCH_LEVELS ("0,1,13,25")
// names a few instead, as the short run of every benchmark does: each level
// starts a windowed game of its own, which the sanitizer build makes slow.
void level_args(benchmark::internal::Benchmark* b) {
    const char* only = std::getenv("IRONSTREET_BENCH_LEVELS");
    if (!only || !*only) {
        b->DenseRange(0, 25);
        return;
    }
    for (const char* p = only; *p;) {
        char* end = nullptr;
        const long n = std::strtol(p, &end, 10);
        if (end == p) break;
        if (n >= 0 && n <= 25) b->Arg(static_cast<int>(n));
        p = *end == ',' ? end + 1 : end;
    }
}
BENCHMARK(BM_LevelFrame)->Apply(level_args)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// A 100,000-character wrapped text on the screen: a steady frame (laid out
// once, drawn from the kept layout) against the 16.7 ms of a 60 fps frame, and
// the frame after the text changed (measured anew).
void BM_LongTextFrame(benchmark::State& s) {
    if (!can_make_display()) {
        s.SkipWithError("no display can be made (Xvfb is missing)");
        return;
    }
    CityAssets assets;
    auto game = start_game(assets, "BenchText");
    if (!game->ask({{"cmd", "step"}, {"frames", 10}}).value("ok", false)) {
        s.SkipWithError("the windowed game did not start");
        return;
    }
    for (auto _ : s) game->ask({{"cmd", "step"}, {"frames", 1}});
    const double steady_ms = game->ask({{"cmd", "frame_stats"}}).value("frame_ms", 0.0);
    game->ask({{"cmd", "set"}, {"path", "Canvas/Page"}, {"type", "Text"}, {"field", "text"}, {"value", CityAssets::long_words('b')}});
    game->ask({{"cmd", "step"}, {"frames", 1}});
    const double changed_ms = game->ask({{"cmd", "frame_stats"}}).value("frame_ms", 0.0);
    s.counters["fps"] = benchmark::Counter(static_cast<double>(s.iterations()), benchmark::Counter::kIsRate);
    s.counters["draw_ms"] = steady_ms;
    s.counters["changed_draw_ms"] = changed_ms;
    s.counters["budget_ms"] = 1000.0 / 60.0;
    s.SetLabel("100000 characters, wrapped; draw_ms and changed_draw_ms against budget_ms");
}
BENCHMARK(BM_LongTextFrame)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(min_time(1.0));

void BM_MenuFrame(benchmark::State& s) {
    if (!can_make_display()) {
        s.SkipWithError("no display can be made (Xvfb is missing)");
        return;
    }
    CityAssets assets;
    auto game = start_game(assets, "Menu");
    if (!game->ask({{"cmd", "step"}, {"frames", 30}}).value("ok", false)) {
        s.SkipWithError("the windowed game did not start");
        return;
    }
    const bool garage = s.range(0) == 1;
    if (garage) {
        game->ask({{"cmd", "click"}, {"path", "Canvas/MainPanel/GarageButton"}});
        game->ask({{"cmd", "step"}, {"frames", 2}});
        game->ask({{"cmd", "click"}, {"path", "Canvas/SecondFamily/MenuPanel/PlayButton"}});
        game->ask({{"cmd", "step"}, {"frames", 30}});
    }
    measure_frames(s, *game);
    s.SetLabel(std::string(garage ? "garage" : "main panel") + ", 1280x720 software GL; fps against goal_fps, resident_mb against goal_mb");
}
BENCHMARK(BM_MenuFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(min_time(2.0));

void BM_ResidentMemory(benchmark::State& s) {
    if (!can_make_display()) {
        s.SkipWithError("no display can be made (Xvfb is missing)");
        return;
    }
    CityAssets assets;
    double city_mb = 0, menu_mb = 0;
    for (auto _ : s) {
        {
            auto game = start_game(assets, "BenchCity");
            game->ask({{"cmd", "step"}, {"frames", 120}});
            city_mb = game->ask({{"cmd", "frame_stats"}}).value("resident_kb", 0) / 1024.0;
        }
        {
            auto game = start_game(assets, "Menu");
            game->ask({{"cmd", "step"}, {"frames", 120}});
            menu_mb = game->ask({{"cmd", "frame_stats"}}).value("resident_kb", 0) / 1024.0;
        }
    }
    s.counters["city_mb"] = city_mb;
    s.counters["menu_mb"] = menu_mb;
    s.counters["goal_mb"] = 150;
    s.SetLabel("resident memory after 120 frames; city_mb and menu_mb against goal_mb");
}
BENCHMARK(BM_ResidentMemory)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// The window program started on one core, its virtual server already up:
// from just before the fork and exec to the end of its first frame (the
// game's first_frame_at_ns on the shared monotonic clock), the dynamic loader
// and every library's start included; the median of kStarts starts.
constexpr int kStarts = 5;

void BM_StartToFirstFrame(benchmark::State& s) {
    if (!can_make_display()) {
        s.SkipWithError("no display can be made (Xvfb is missing)");
        return;
    }
    CityAssets assets;
    test::Display display;
    // The display in this process's environment, which the child inherits:
    // no wrapper program between the exec and the game.
    const std::vector<std::string> wrapped = display.wrap({});
    ::setenv("DISPLAY", wrapped.at(1).substr(std::string("DISPLAY=").size()).c_str(), 1);
    ::setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
    ::setenv("SDL_AUDIODRIVER", "dummy", 1);
    const std::vector<std::string> argv = {IRONSTREET_BIN, "--drive", "--seed", "1", "--assets", assets.assets().string(),
                                           "--data-dir", assets.data().string()};
    cpu_set_t all, one;
    ::sched_getaffinity(0, sizeof all, &all);
    CPU_ZERO(&one);
    for (int c = 0; c < CPU_SETSIZE; ++c)
        if (CPU_ISSET(c, &all)) {
            CPU_SET(c, &one);
            break;
        }
    std::vector<double> from_exec, own;
    // Each step of the start, ms from the exec to its end, by name, in the order of the first start.
    std::vector<std::pair<std::string, std::vector<double>>> steps;
    for (auto _ : s) {
        for (int i = 0; i < kStarts; ++i) {
            ::sched_setaffinity(0, sizeof one, &one);  // the child inherits the one core
            const auto t0 = std::chrono::steady_clock::now();
            test::Child child(argv);
            ::sched_setaffinity(0, sizeof all, &all);
            child.ask(R"({"cmd":"step","frames":1})");
            const json st = json::parse(child.ask(R"({"cmd":"frame_stats"})"), nullptr, false);
            child.ask(R"({"cmd":"quit"})");
            child.close_input();
            child.wait();
            if (st.is_discarded() || !st.contains("first_frame_at_ns")) continue;
            const auto at = std::chrono::steady_clock::time_point(std::chrono::nanoseconds(st["first_frame_at_ns"].get<std::int64_t>()));
            from_exec.push_back(std::chrono::duration<double, std::milli>(at - t0).count());
            own.push_back(st.value("start_to_first_frame_ms", 0.0));
            if (auto m = st.find("start_marks_ns"); m != st.end() && m->is_array())
                for (const auto& step : *m) {
                    const auto name = step.at(0).get<std::string>();
                    const auto end = std::chrono::steady_clock::time_point(std::chrono::nanoseconds(step.at(1).get<std::int64_t>()));
                    auto it = std::find_if(steps.begin(), steps.end(), [&](const auto& p) { return p.first == name; });
                    if (it == steps.end()) it = steps.insert(steps.end(), {name, {}});
                    it->second.push_back(std::chrono::duration<double, std::milli>(end - t0).count());
                }
        }
    }
    if (from_exec.empty()) {
        s.SkipWithError("the windowed game did not start");
        return;
    }
    auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    s.counters["exec_to_first_frame_ms"] = median(from_exec);
    // Where the start goes: each step's end from the exec (at_<step>), and its own share (ms_<step>).
    double before = 0.0;
    for (const auto& [name, at] : steps) {
        const double end = median(at);
        s.counters["at_" + name] = end;
        s.counters["ms_" + name] = end - before;
        before = end;
    }
    s.counters["first_ms"] = median(own);
    s.counters["goal_ms"] = 50;
    s.counters["load_1min"] = load_1min();
    s.SetLabel("one core; exec_to_first_frame_ms (the whole start) against goal_ms; first_ms from the program's static start");
}
BENCHMARK(BM_StartToFirstFrame)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
