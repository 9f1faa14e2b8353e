#include "runner.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "driver.h"
#include "replay.h"
#include "engine/engine.h"
#include "engine/log.h"
#include "engine/ui.h"
#include "ads/service.h"
#include "game/register.h"
#include "game/state/profile.h"
#include "kit/view.h"
#include "sdk/sandbox.h"

namespace {

constexpr double kFrameDt = 1.0 / 60.0;

const char* kUsage =
    "usage: ironstreet [options]\n"
    "  --headless        run without a window (fixed 1/60 s frames)\n"
    "  --drive           read driver commands on standard input, one JSON object a line\n"
    "  --frames N        run N frames, then quit\n"
    "  --screenshot FILE with --frames N: write the picture of frame N as a PNG (needs a window)\n"
    "  --window-size WxH size of the window (default 1280x720)\n"
    "  --gles            draw through OpenGL ES 3.0, as on a phone (default: desktop OpenGL 3.3)\n"
    "  --demo            play the scripted demo: splash, menu, level 1, menu, quit\n"
    "  --scene NAME      start in the scene NAME instead of the first of the build\n"
    "  --data-dir DIR    keep the profile in DIR (default: the player's data folder)\n"
    "  --seed N          seed of the run's random numbers (default 1)\n"
    "  --assets DIR      the game's assets folder (default: assets)\n"
    "  --font FILE       the interface font when the assets hold none (default: Debian's DejaVu Sans Bold)\n"
    "  --density DPI     lay the interface out for a display of DPI dots per inch (default: the display's)\n"
    "  --safe-area L,T,R,B  keep the buttons L, T, R, B pixels from the window's edges, as round a notch\n"
    "  --record FILE     write every input and driver command of the run to FILE, frame by frame\n"
    "  --replay FILE     play the recording FILE back (headless or in a window) and check every frame\n"
    "  --trace FILE      write every frame's full state to FILE (tools/replay_diff.py compares two)\n"
    "  --version         print the version\n"
    "  --help            print this help\n";

// Whole text only, within the type's range (from_chars refuses what does not fit).
template <class N> bool parse_number(const std::string& s, N& out) {
    const char* end = s.data() + s.size();
    auto [p, ec] = std::from_chars(s.data(), end, out);
    return ec == std::errc() && p == end;
}

}  // namespace

std::shared_ptr<const engine::AssetReader> desktop_reader(const RunnerOptions& options) {
    auto reader = std::make_shared<engine::FolderReader>(options.assets, std::vector<std::filesystem::path>{IRONSTREET_GENERATED_ASSETS});
    reader->stand_in("fonts/interface.ttf", options.font);
    return reader;
}

void register_everything() {
    static bool done = false;
    if (done) return;
    done = true;
    register_scene_types(engine::Registry::global());
    Driver::register_core_commands();
    register_kit_commands();
    register_level_commands();
    register_view_commands();
    register_ads_commands();
    register_menu_commands();
    replay::register_commands();
}

namespace {

// Watches the run and tells the player what happens: scene changes, the
// loading percentage, the profile keys written.
class Narrator {
public:
    explicit Narrator(engine::Engine& e) : e_(e) {
        e_.on_scene_loaded([this](const std::string& name, int index) {
            say("scene \"" + name + "\" loaded (build index " + std::to_string(index) + ")");
        });
    }
    void after_frame() {
        for (const auto& [k, v] : e_.prefs().all_ints())
            if (auto it = ints_.find(k); it == ints_.end() || it->second != v) {
                say("profile: " + k + " = " + std::to_string(v));
                ints_[k] = v;
            }
        for (const auto& [k, v] : e_.prefs().all_floats())
            if (auto it = floats_.find(k); it == floats_.end() || it->second != v) {
                say("profile: " + k + " = " + fmt::format("{:.2f}", v));
                floats_[k] = v;
            }
        for (auto* t : e_.find_components<engine::Text>()) {
            if (t->text.rfind("LOADING ", 0) != 0 || !t->is_active_and_enabled()) continue;
            if (t->text != last_loading_ && (t->text.find("0 %") != std::string::npos)) say(t->text);
            last_loading_ = t->text;
        }
    }
    void say(const std::string& s) {
        std::printf("[%7.2fs] %s\n", e_.time().unscaled_time, s.c_str());
        std::fflush(stdout);
    }

private:
    engine::Engine& e_;
    std::map<std::string, int> ints_;
    std::map<std::string, float> floats_;
    std::string last_loading_;
};

// The scripted player of the demo: each step waits for its scene, lets a
// moment pass, and presses a button as a player would.
int run_demo(engine::Engine& e) {
    Narrator narrator(e);
    struct Step {
        std::string scene, button, what;
        double wait;
    };
    const std::vector<Step> steps = {
        {"Splash", "Canvas/PrivacyPanel/CloseButton", "the player closes the privacy notice", 1.0},
        {"Menu", "Canvas/MainPanel/PlayButton", "the player opens the weapon shop", 1.0},
        {"Menu", "Canvas/WeaponPanel/Gun1/UnlockPanel/SelectButton", "the player goes on with the pistol", 1.0},
        {"Menu", "Canvas/LevelPanel/Page1/Level1", "the player starts level 1", 1.0},
        {"GamePlay", "Canvas/StartPanel/StartButton", "the player starts the level", 1.0},
        {"GamePlay", "Canvas/IngamePanel/PauseButton", "the player pauses", 2.0},
        {"GamePlay", "Canvas/PausePanel/HomeButton", "the player goes home to the menu", 2.5},
    };
    std::size_t next = 0;
    double arrived = -1.0;
    double ad_seen = -1.0;
    std::string seen_scene;
    narrator.say("headless demo: fixed 1/60 s frames, not paced to the clock");
    while (e.time().unscaled_time < 120.0) {
        e.frame(kFrameDt);
        narrator.after_frame();
        if (e.scene_name() != seen_scene) {
            seen_scene = e.scene_name();
            arrived = e.time().unscaled_time;
        }
        if (next == steps.size()) {
            if (e.scene_name() == "Menu" && e.time().unscaled_time - arrived >= 0.5) {
                narrator.say("the player quits");
                e.quit();
                return 0;
            }
            continue;
        }
        // A full-screen ad holds the game still: the player looks at it a moment, then closes it
        // (a video that is still playing is skipped first).
        if (e.overlay_paused()) {
            if (ad_seen < 0.0) ad_seen = e.time().unscaled_time;
            if (e.time().unscaled_time - ad_seen < 1.0) continue;
            if (auto* sandbox = e.find_service<sdk::Sandbox>()) {
                if (!sandbox->act(sdk::Action::close).empty()) sandbox->act(sdk::Action::skip);
                narrator.say("the player closes the ad");
            }
            ad_seen = -1.0;
            continue;
        }
        const Step& s = steps[next];
        if (e.scene_name() != s.scene || e.time().unscaled_time - arrived < s.wait) continue;
        auto* o = e.get(e.find(s.button));
        auto* b = o ? o->get_component<engine::Button>() : nullptr;
        if (!b || !b->takes_input()) continue;
        narrator.say(s.what);
        b->click();
        ++next;
    }
    narrator.say("the demo did not reach its end in 120 s of game time");
    return 1;
}

int run_driver(engine::Engine& e) {
    Driver driver(e, [&](int frames) {
        for (int i = 0; i < frames && !e.quit_requested(); ++i) e.frame(kFrameDt);
    });
    driver.serve(std::cin, std::cout);
    return 0;
}

}  // namespace

std::optional<RunnerOptions> parse_options(const std::vector<std::string>& args, int& exit_code) {
    RunnerOptions o;
    bool seed_given = false;
    auto fail = [&](const std::string& msg) -> std::optional<RunnerOptions> {
        std::fprintf(stderr, "ironstreet: %s\n%s", msg.c_str(), kUsage);
        exit_code = 2;
        return std::nullopt;
    };
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // An option's value; the next option is never taken for one ("--data-dir --headless").
        bool missing = false;
        auto value = [&](std::string& out) {
            missing = i + 1 >= args.size() || args[i + 1].rfind("--", 0) == 0;
            if (missing) return false;
            out = args[++i];
            return true;
        };
        auto needs = [&](const std::string& what) {
            if (missing && i + 1 < args.size()) return fail(a + " needs " + what + ", not the option \"" + args[i + 1] + "\"");
            return fail(a + " needs " + what);
        };
        std::string v;
        long long n = 0;
        std::uint64_t u = 0;
        if (a == "--help") {
            std::printf("%s", kUsage);
            exit_code = 0;
            return std::nullopt;
        } else if (a == "--version") {
            std::printf("ironstreet 0.1.0\n");
            exit_code = 0;
            return std::nullopt;
        } else if (a == "--headless") {
            o.headless = true;
        } else if (a == "--drive") {
            o.drive = true;
        } else if (a == "--gles") {
            o.gles = true;
        } else if (a == "--demo") {
            o.demo = true;
        } else if (a == "--frames") {
            if (!value(v) || !parse_number(v, n) || n < 0) return needs("a number of frames (0 or more)");
            o.frames = n;
        } else if (a == "--seed") {
            // Any 64-bit seed, 0 to 18446744073709551615.
            if (!value(v) || !parse_number(v, u)) return needs("a number from 0 to 18446744073709551615");
            o.seed = u;
            seed_given = true;
        } else if (a == "--data-dir") {
            if (!value(v) || v.empty()) return needs("a folder");
            o.data_dir = v;
        } else if (a == "--assets") {
            if (!value(v) || v.empty()) return needs("a folder");
            o.assets = v;
        } else if (a == "--font") {
            if (!value(v) || v.empty()) return needs("a file");
            o.font = v;
        } else if (a == "--density") {
            double d = 0;
            if (!value(v) || !parse_number(v, d) || d < 40 || d > 1000) return needs("dots per inch, 40 to 1000");
            o.density = static_cast<float>(d);
        } else if (a == "--safe-area") {
            std::array<int, 4> s{};
            std::size_t at = 0;
            bool ok = value(v);
            for (int k = 0; ok && k < 4; ++k) {
                const std::size_t end = k < 3 ? v.find(',', at) : v.size();
                ok = end != std::string::npos && parse_number(v.substr(at, end - at), s[k]) && s[k] >= 0 && s[k] <= 4000;
                at = end + 1;
            }
            if (!ok) return needs("four pixel counts L,T,R,B");
            o.safe_area = s;
        } else if (a == "--window-size") {
            const auto x = value(v) ? v.find('x') : std::string::npos;
            long long w = 0, h = 0;
            if (x == std::string::npos || !parse_number(v.substr(0, x), w) || !parse_number(v.substr(x + 1), h) || w < 320 ||
                h < 240 || w > 8192 || h > 8192)
                return needs("WIDTHxHEIGHT, from 320x240 to 8192x8192");
            o.window_width = static_cast<int>(w);
            o.window_height = static_cast<int>(h);
        } else if (a == "--screenshot") {
            if (!value(v) || v.empty()) return needs("a file name");
            o.screenshot = v;
        } else if (a == "--scene") {
            if (!value(v) || v.empty()) return needs("a scene name");
            o.scene = v;
        } else if (a == "--record") {
            if (!value(v) || v.empty()) return needs("a file name");
            o.record = v;
        } else if (a == "--replay") {
            if (!value(v) || v.empty()) return needs("a file name");
            o.replay = v;
        } else if (a == "--trace") {
            if (!value(v) || v.empty()) return needs("a file name");
            o.trace = v;
        } else {
            return fail("unknown option \"" + a + "\"");
        }
    }
    if (o.replay) {
        // The recording says how the run starts and what happens in it.
        const char* clash = o.record ? "--record" : o.drive ? "--drive" : o.demo ? "--demo" : seed_given ? "--seed"
                            : !o.scene.empty() ? "--scene" : o.data_dir ? "--data-dir" : o.frames >= 0 ? "--frames"
                            : o.screenshot ? "--screenshot" : nullptr;
        if (clash) return fail(std::string("--replay takes the run from its file: ") + clash + " does not go with it");
    }
    if (o.record && o.demo) return fail("--record records a driven or played run, not the demo");
    if (o.drive && o.demo) return fail("--drive and --demo exclude each other");
    if (o.screenshot && o.frames < 0) return fail("--screenshot needs --frames N");
    return o;
}

int run_game(const RunnerOptions& options, const WindowedRun& windowed) {
#if defined(__GLIBC__)
    // The renderer's dozens of threads would each get an allocator arena of
    // their own; they allocate little, so two arenas serve every thread.
    ::mallopt(M_ARENA_MAX, 2);
    // Fixed thresholds: blocks of 128 KiB and more are mapped on their own and go
    // back to the system when freed, and the heap keeps at most 4 MiB free at its
    // top. Left to itself the allocator raises both after every large free (a
    // scene file's parse, a sound's conversion) up to 32 and 64 MB, and blocks of
    // that size then stay in the heap, free but resident. The 4 MiB keep the
    // software renderer's binning blocks (64 KiB each, freed when a frame is
    // drawn and taken again by the next) in the heap: no system calls or page
    // faults for them every frame.
    ::mallopt(M_MMAP_THRESHOLD, 128 * 1024);
    ::mallopt(M_TRIM_THRESHOLD, 4 * 1024 * 1024);
#endif
    register_everything();
    // Standard output belongs to the driver's answers (or the demo's story).
    engine::log::set_echo_level(options.drive || options.demo || options.frames < 0 ? engine::log::Level::warn : engine::log::Level::info);

    const bool has_display = std::getenv("DISPLAY") || std::getenv("WAYLAND_DISPLAY");
    const bool headless = options.headless || !has_display;
    const bool demo = options.demo || (!options.drive && options.frames < 0 && !options.replay);
    // The scripted demo tells its story on the terminal: it always runs headless.
    const bool in_window = !headless && !options.demo && windowed;
    if (options.screenshot && !in_window) {
        std::fprintf(stderr, "ironstreet: --screenshot needs a window (a display, and no --headless)\n");
        return 2;
    }

    // A recording is read and checked whole before anything starts.
    replay::File recording;
    RunnerOptions run = options;
    if (options.replay) {
        std::ifstream in(*options.replay);
        std::string error;
        if (!in) error = "cannot be read";
        else replay::read(in, recording, error);
        if (!error.empty()) {
            std::fprintf(stderr, "ironstreet: the replay %s: %s; the game does not start\n", options.replay->string().c_str(), error.c_str());
            return 2;
        }
        run.seed = recording.header.seed;
        run.scene = recording.header.scene;
        run.window_width = recording.header.window_width;
        run.window_height = recording.header.window_height;
        run.playing = &recording;
    }
    replay::set_run_window(run.window_width, run.window_height);

    const auto file = options.data_dir ? *options.data_dir / "profile.db" : engine::PrefsStore::default_file();
    engine::EngineConfig config;
    config.assets = options.assets;
    config.reader = desktop_reader(options);
    config.seed = run.seed;
    game_engine_settings(config);
    // A replay starts from the recorded profile, kept in memory: the player's own is never touched.
    auto prefs = options.replay ? engine::PrefsStore::in_memory() : engine::PrefsStore::open(file);
    // A profile the game cannot keep would lose everything earned this run:
    // refuse to start and leave the files as they are. A newer game's profile
    // is the exception: the game runs on without saving, and says so on screen.
    if (!prefs.open_error().empty() && !prefs.newer_profile()) {
        std::fprintf(stderr, "ironstreet: cannot start: %s\n", prefs.open_error().c_str());
        return 1;
    }
    for (const auto& [k, v] : recording.header.ints) prefs.set_int(k, v);
    for (const auto& [k, v] : recording.header.floats) prefs.set_float(k, v);
    prefs.commit();
    engine::Engine e(config, std::move(prefs));
    load_run_statics(e.prefs());

    int first = 0;
    if (!run.scene.empty()) {
        first = e.scene_index_of(run.scene);
        if (first < 0) {
            std::fprintf(stderr, "ironstreet: no scene named \"%s\" in the build\n", run.scene.c_str());
            return 2;
        }
    }
    std::unique_ptr<replay::Recorder> recorder;
    if (options.record) {
        std::string error;
        recorder = replay::Recorder::open(*options.record, error);
        if (!recorder) {
            std::fprintf(stderr, "ironstreet: %s\n", error.c_str());
            return 2;
        }
        replay::Header h;
        h.seed = run.seed;
        h.scene = e.build().scenes.at(static_cast<std::size_t>(first));
        h.window_width = run.window_width;
        h.window_height = run.window_height;
        h.source = in_window ? "window" : "headless";
        h.ints = e.prefs().all_ints();
        h.floats = e.prefs().all_floats();
        recorder->start(e, std::move(h));
        replay::set_recorder(recorder.get());
    }
    std::unique_ptr<replay::Tracer> tracer;
    if (options.trace) {
        std::string error;
        tracer = replay::Tracer::open(*options.trace, error);
        if (!tracer) {
            std::fprintf(stderr, "ironstreet: %s\n", error.c_str());
            return 2;
        }
        tracer->start(e);
    }
    if (!e.open_scene(first)) {
        std::fprintf(stderr, "ironstreet: the first scene could not be loaded (see the log above)\n");
        return 1;
    }
    // The splash brings the ad service; a run that starts past it (asked to,
    // or sent to the fallback scene by a first scene that cannot load) gets the same.
    if (e.scene_index() != 0) OrbwickAds::ProvideService(e);

    // What the screen shows is reckoned at the window's size, headless too.
    e.service<kit::View>().screen = glm::vec2(run.window_width, run.window_height);
    int code = 0;
    std::optional<int> window_code;
    if (in_window) {
        window_code = windowed(e, run);
        if (!window_code) std::fprintf(stderr, "ironstreet: no window could be opened; running headless instead\n");
    }
    if (window_code) {
        code = *window_code;
    } else if (options.replay) {
        code = replay::play(e, recording, [&](double dt) { e.frame(dt); }, [] { return false; });
    } else if (options.drive) {
        code = run_driver(e);
    } else if (demo) {
        code = run_demo(e);
    } else {
        for (long long i = 0; i < options.frames && !e.quit_requested(); ++i) e.frame(kFrameDt);
    }
    if (!e.prefs().commit()) {
        std::fprintf(stderr, "ironstreet: the profile could not be saved (%s); progress of this run is lost\n",
                     e.prefs().save_error().c_str());
        code = code ? code : 1;
    }
    if (recorder) {
        recorder->finish();
        replay::set_recorder(nullptr);
    }
    return code;
}
