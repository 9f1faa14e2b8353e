// Heap allocations in a steady frame of the real "Menu" scene: there should be none.
// This program replaces the global operator new and delete with counting
// ones; the counts cover only the frames measured, never the harness.
//   BM_MenuSteadyFrame  the menu on a profile file in a temp folder, after
//                       kSettle frames (first-run writes done, panels set):
//                       allocs_per_frame, bytes_per_frame; reference columns:
//                       the same for a frame of an engine with no objects,
//                       and x_raw = menu frame time / empty frame time
//   BM_MenuFrameWithHook the same with one frame hook that does nothing, as
//                       the window, physics, input and the ad sandbox each add one
//   BM_MenuEveryPanel   the menu with every panel of both families shown at
//                       once (weapon shop, level grid, settings, garage with a
//                       vehicle, mission list, promotion tile changing), so
//                       every behaviour's frame work runs
//   BM_MenuFromSplash   the menu reached as a player reaches it: the first
//                       scene, the privacy notice closed, the load to "Menu";
//                       what survives scene loads (the ad service) is alive
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>

#include "ads/ads.h"
#include "ads/registry.h"
#include "bench_support.h"
#include "engine/builtin.h"
#include "engine/engine.h"
#include "engine/log.h"
#include "engine/ui.h"
#include "game/register.h"
#include "kit/kit.h"

#include "alloc_counter.h"

namespace {

using bench::kDt;
using bench::seconds;

constexpr int kSettle = 180;   // three seconds of frames: every start() and first-run write is behind us
constexpr int kCounted = 600;  // frames whose allocations are counted

void register_game() {
    static const bool done = [] {
        register_scene_types(engine::Registry::global());
        return true;
    }();
    (void)done;
}

// A hook that does nothing: only the engine's own cost of having one.
class IdleHook : public engine::FrameHook {};

struct Counts {
    double allocs = 0.0, bytes = 0.0;
};

Counts per_frame(engine::Engine& e) {
    const std::uint64_t a0 = g_allocs.load(), b0 = g_bytes.load();
    for (int i = 0; i < kCounted; ++i) e.frame(kDt);
    return {static_cast<double>(g_allocs.load() - a0) / kCounted, static_cast<double>(g_bytes.load() - b0) / kCounted};
}

// How the menu is reached.
enum class Way { open_menu, open_menu_with_hook, every_panel, from_splash };

// The player's way in: close the privacy notice once it takes input, then
// wait for the splash's load of "Menu". False when the menu was not reached.
bool play_to_menu(engine::Engine& e) {
    bool clicked = false;
    for (int i = 0; i < 60 * 60 && e.scene_name() != "Menu"; ++i) {
        e.frame(kDt);
        if (clicked) continue;
        auto* o = e.get(e.find("Canvas/PrivacyPanel/CloseButton"));
        auto* b = o ? o->get_component<engine::Button>() : nullptr;
        if (b && b->takes_input()) clicked = b->click();
    }
    return e.scene_name() == "Menu";
}

void run_menu(benchmark::State& s, Way way) {
    register_game();
    engine::log::set_echo_level(engine::log::Level::warn);
    const bench::TempDir data("menu-profile");
    IdleHook hook, empty_hook;  // made before the engines, so they outlive them
    engine::EngineConfig config;
    config.assets = IRONSTREET_ASSETS;
    engine::Engine e(config, engine::PrefsStore::open(data.path() / "profile.db"));
    const bool with_hook = way == Way::open_menu_with_hook;
    if (with_hook) e.add_hook(&hook);
    if (way == Way::from_splash) {
        if (!e.open_scene(0) || !play_to_menu(e)) {
            s.SkipWithError("the menu was not reached from the first scene (see the log)");
            return;
        }
    } else {
        const int menu = e.scene_index_of("Menu");
        if (menu < 0 || !e.open_scene(menu)) {
            s.SkipWithError("the Menu scene did not open (see the log)");
            return;
        }
    }
    if (way == Way::every_panel) {
        for (const char* panel : {"Canvas/SettingPanel", "Canvas/WeaponPanel", "Canvas/LevelPanel", "Canvas/NecPanel", "Canvas/SecondFamily",
                                  "Canvas/SecondFamily/MenuPanel", "Canvas/SecondFamily/GaragePanel", "Canvas/SecondFamily/MissionPanel"})
            if (!e.set_active(e.find(panel), true)) {
                s.SkipWithError((std::string("no panel ") + panel + " in the Menu scene").c_str());
                return;
            }
        // The garage and the mission list run their frames only while enabled.
        for (auto* c : e.find_components<engine::Behaviour>()) c->set_enabled(true);
    }
    for (int i = 0; i < kSettle; ++i) e.frame(kDt);

    const bench::EmptyAssets empty_assets;
    engine::Engine empty(empty_assets.config(), engine::PrefsStore::in_memory());
    if (with_hook) empty.add_hook(&empty_hook);
    for (int i = 0; i < kSettle; ++i) empty.frame(kDt);

    for (auto _ : s) e.frame(kDt);

    const Counts menu_counts = per_frame(e);
    const Counts empty_counts = per_frame(empty);
    const auto n = s.iterations();
    const double t_menu = seconds(n, [&] { e.frame(kDt); });
    const double t_empty = seconds(n, [&] { empty.frame(kDt); });
    s.counters["allocs_per_frame"] = menu_counts.allocs;
    s.counters["bytes_per_frame"] = menu_counts.bytes;
    s.counters["empty_allocs_per_frame"] = empty_counts.allocs;
    s.counters["x_raw"] = t_menu / t_empty;
    s.SetLabel(e.scene_name());
}

void BM_MenuSteadyFrame(benchmark::State& s) { run_menu(s, Way::open_menu); }
BENCHMARK(BM_MenuSteadyFrame);

void BM_MenuFrameWithHook(benchmark::State& s) { run_menu(s, Way::open_menu_with_hook); }
BENCHMARK(BM_MenuFrameWithHook);

void BM_MenuEveryPanel(benchmark::State& s) { run_menu(s, Way::every_panel); }
BENCHMARK(BM_MenuEveryPanel);

void BM_MenuFromSplash(benchmark::State& s) { run_menu(s, Way::from_splash); }
BENCHMARK(BM_MenuFromSplash);

}  // namespace

BENCHMARK_MAIN();
