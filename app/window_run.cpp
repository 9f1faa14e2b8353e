#include "window_run.h"

#include <chrono>
#include <climits>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>

#include "driver.h"
#include "replay.h"
#include "engine/engine.h"
#include "engine/log.h"
#include "engine/window.h"

namespace {

constexpr double kFrameDt = 1.0 / 60.0;

// The window of this run, for the driver's commands (one run per process).
engine::Window* g_window = nullptr;

// Close to the process start (static initialisation, after the dynamic
// loader), for the start-to-first-frame figure; a parent that starts the
// program times the whole start from its exec with first_frame_at_ns.
const auto g_process_start = std::chrono::steady_clock::now();
double g_first_frame_ms = -1.0;
std::chrono::steady_clock::time_point g_window_run_at{};  // run_windowed entered
std::chrono::steady_clock::time_point g_first_frame_at{};

void frame(engine::Engine& e, engine::Window& w, double dt = kFrameDt) {
    w.poll_events();
    e.frame(dt);
    if (g_first_frame_ms < 0.0) {
        g_first_frame_at = std::chrono::steady_clock::now();
        g_first_frame_ms = std::chrono::duration<double, std::milli>(g_first_frame_at - g_process_start).count();
    }
}

// Resident memory of this process, in kilobytes (0 when unknown).
long resident_kb() {
    std::ifstream in("/proc/self/status");
    std::string key;
    long kb = 0;
    while (in >> key) {
        if (key == "VmRSS:") {
            in >> kb;
            return kb;
        }
        in.ignore(4096, '\n');
    }
    return 0;
}

void register_window_commands() {
    // {"cmd":"screenshot","file":F}: draws the current state and writes it as a PNG.
    Driver::add_command("screenshot", [](Driver&, const nlohmann::json& req, nlohmann::json& out) {
        auto f = req.find("file");
        if (f == req.end() || !f->is_string() || f->get<std::string>().empty()) throw DriverError("\"file\" must be a file name");
        if (!g_window) throw DriverError("no window");
        std::string error;
        if (!g_window->capture(f->get<std::string>(), error)) throw DriverError(error);
        const glm::ivec2 size = g_window->drawable_size();
        out["file"] = f->get<std::string>();
        out["width"] = size.x;
        out["height"] = size.y;
    });
    // {"cmd":"ui_rect","path":P}: where the interface puts an object on this window (pixels, origin top-left).
    Driver::add_command("ui_rect", [](Driver& d, const nlohmann::json& req, nlohmann::json& out) {
        if (!g_window) throw DriverError("no window");
        engine::SceneObject& o = d.object_at(req);
        const auto r = engine::screen_rect_of(d.engine(), o.handle(), g_window->ui_screen());
        if (!r) throw DriverError("\"" + o.path() + "\" is on no canvas");
        out["x"] = r->x;
        out["y"] = r->y;
        out["w"] = r->w;
        out["h"] = r->h;
    });
    // {"cmd":"lifecycle","event":"background"|"foreground"|"lose_context"}: the app's life
    // cycle as a phone's system drives it: going away (profile saved, game and sound
    // paused, nothing drawn), the GL context lost while away, coming back (a lost
    // context made anew with every GPU resource). Answers the state reached.
    Driver::add_command("lifecycle", [](Driver&, const nlohmann::json& req, nlohmann::json& out) {
        if (!g_window) throw DriverError("no window");
        const std::string event = req.value("event", "");
        if (event == "background") g_window->enter_background();
        else if (event == "lose_context") g_window->lose_context();
        else if (event == "foreground") {
            std::string error;
            if (!g_window->enter_foreground(error)) throw DriverError(error);
        } else throw DriverError("\"event\" must be \"background\", \"foreground\" or \"lose_context\"");
        out["background"] = g_window->in_background();
        out["context_lost"] = g_window->context_lost();
        out["contexts"] = g_window->contexts_made();
    });
    // {"cmd":"safe_area","insets":[L,T,R,B]}: pixels of each edge kept clear of buttons and
    // texts, as round a notch; {"cmd":"safe_area"} alone tells the current ones. Answers the
    // safe rectangle and the density the interface is laid out for.
    Driver::add_command("safe_area", [](Driver&, const nlohmann::json& req, nlohmann::json& out) {
        if (!g_window) throw DriverError("no window");
        if (auto in = req.find("insets"); in != req.end()) {
            if (!in->is_array() || in->size() != 4) throw DriverError("\"insets\" must be [left, top, right, bottom]");
            float v[4];
            for (int k = 0; k < 4; ++k) {
                v[k] = Driver::float_of((*in)[static_cast<std::size_t>(k)], "\"insets\"");
                if (v[k] < 0.0f) throw DriverError("\"insets\" must not be negative");
            }
            g_window->set_safe_area({v[0], v[1], v[2], v[3]});
        }
        if (auto dpi = req.find("density"); dpi != req.end()) g_window->set_density(Driver::float_of(*dpi, "\"density\""));
        const engine::UiScreen s = g_window->ui_screen();
        const engine::ScreenRect r = s.safe_rect();
        out["safe"] = {{"x", r.x}, {"y", r.y}, {"w", r.w}, {"h", r.h}};
        out["density"] = g_window->density();
        out["boost"] = s.density;
    });
    // {"cmd":"tap","x":X,"y":Y}: a pointer press and release at a pixel of the window, as a player's click.
    Driver::add_command("tap", [](Driver&, const nlohmann::json& req, nlohmann::json& out) {
        if (!g_window) throw DriverError("no window");
        out["took"] = g_window->tap({Driver::float_arg(req, "x"), Driver::float_arg(req, "y")});
    });
    // {"cmd":"device", ...}: a device event, handled at the next frame like the hardware's:
    //   {"key":"W","down":true}, {"mouse":"left"|"right","x":X,"y":Y,"down":true},
    //   {"mouse_motion":[DX,DY]}, {"finger":N,"phase":"down"|"move"|"up","x":X,"y":Y}
    Driver::add_command("device", [](Driver&, const nlohmann::json& req, nlohmann::json& out) {
        if (!g_window) throw DriverError("no window");
        auto num = [&](const char* k) { return Driver::float_arg(req, k); };
        auto down = [&] {
            auto it = req.find("down");
            if (it == req.end() || !it->is_boolean()) throw DriverError("\"down\" must be true or false");
            return it->get<bool>();
        };
        engine::DeviceEvent ev;
        if (auto k = req.find("key"); k != req.end()) {
            if (!k->is_string()) throw DriverError("\"key\" must be a key name");
            ev.kind = engine::DeviceEvent::Kind::key;
            ev.key = k->get<std::string>();
            ev.down = down();
        } else if (auto m = req.find("mouse"); m != req.end()) {
            const std::string b = m->is_string() ? m->get<std::string>() : "";
            if (b != "left" && b != "right") throw DriverError("\"mouse\" must be \"left\" or \"right\"");
            ev.kind = engine::DeviceEvent::Kind::mouse_button;
            ev.button = b == "left" ? 1 : 3;
            ev.point = {num("x"), num("y")};
            ev.down = down();
        } else if (auto mm = req.find("mouse_motion"); mm != req.end()) {
            if (!mm->is_array() || mm->size() != 2) throw DriverError("\"mouse_motion\" must be [dx, dy]");
            ev.kind = engine::DeviceEvent::Kind::mouse_motion;
            ev.motion = {Driver::float_of((*mm)[0], "\"mouse_motion\"[0]"), Driver::float_of((*mm)[1], "\"mouse_motion\"[1]")};
        } else if (auto f = req.find("finger"); f != req.end()) {
            const std::string phase = req.value("phase", "");
            ev.kind = engine::DeviceEvent::Kind::finger;
            ev.finger = static_cast<int>(Driver::int_arg(req, "finger", 0, INT_MAX));
            ev.point = {num("x"), num("y")};
            if (phase == "down") ev.phase = engine::DeviceEvent::Phase::down;
            else if (phase == "move") ev.phase = engine::DeviceEvent::Phase::move;
            else if (phase == "up") ev.phase = engine::DeviceEvent::Phase::up;
            else throw DriverError("\"phase\" must be \"down\", \"move\" or \"up\"");
        } else {
            throw DriverError("\"device\" takes \"key\", \"mouse\", \"mouse_motion\" or \"finger\"");
        }
        std::string error;
        if (!g_window->push_event(ev, error)) throw DriverError(error);
        out["queued"] = true;
    });
    // {"cmd":"banners"}: the ad banners shown now, where they cover the window (pixels, origin top-left).
    Driver::add_command("banners", [](Driver& d, const nlohmann::json&, nlohmann::json& out) {
        if (!g_window) throw DriverError("no window");
        nlohmann::json list = nlohmann::json::array();
        for (const auto& [network, r] : shown_banners(d.engine(), glm::vec2(g_window->drawable_size())))
            list.push_back({{"network", network}, {"x", r.x}, {"y", r.y}, {"w", r.w}, {"h", r.h}});
        out["banners"] = std::move(list);
    });
    // {"cmd":"frame_stats"}: what the last drawn frame cost.
    Driver::add_command("frame_stats", [](Driver&, const nlohmann::json&, nlohmann::json& out) {
        if (!g_window) throw DriverError("no window");
        const engine::FrameStats s = g_window->stats();
        const glm::ivec2 size = g_window->drawable_size();
        out["draw_calls"] = s.draw_calls;
        out["triangles"] = s.triangles;
        out["meshes"] = s.meshes_drawn;
        out["frame_ms"] = s.frame_ms;
        out["resident_kb"] = resident_kb();
        out["start_to_first_frame_ms"] = g_first_frame_ms;
        // The first frame's end on the system's monotonic clock, which every process shares.
        out["first_frame_at_ns"] = std::chrono::duration_cast<std::chrono::nanoseconds>(g_first_frame_at.time_since_epoch()).count();
        // The start's steps on the same clock: the program's static start, the
        // window's run begun (the engine made, the first scene loaded), then the window's own.
        auto ns = [](std::chrono::steady_clock::time_point t) {
            return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
        };
        nlohmann::json marks = nlohmann::json::array();
        marks.push_back({"static_start", ns(g_process_start)});
        marks.push_back({"engine_and_scene", ns(g_window_run_at)});
        for (const auto& [step, at] : g_window->start_marks()) marks.push_back({step, ns(at)});
        out["start_marks_ns"] = std::move(marks);
        out["width"] = size.x;
        out["height"] = size.y;
    });
}

int drive(engine::Engine& e, engine::Window& w) {
    Driver driver(e, [&](int frames) {
        for (int i = 0; i < frames && !e.quit_requested() && !w.close_requested(); ++i) frame(e, w);
    });
    driver.serve(std::cin, std::cout);
    return 0;
}

int play(engine::Engine& e, engine::Window& w) {
    using clock = std::chrono::steady_clock;
    auto last = clock::now();
    while (!w.close_requested() && !e.quit_requested()) {
        w.poll_events();
        // Away, the game waits for the way back (a phone's system blocks the poll itself).
        if (w.in_background()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            last = clock::now();
            continue;
        }
        const auto now = clock::now();
        const double dt = std::chrono::duration<double>(now - last).count();
        last = now;
        e.frame(dt);
        // Presenting waits for the display when it can; otherwise hold about 60 frames a second.
        const auto spent = clock::now() - now;
        const auto budget = std::chrono::duration<double>(kFrameDt * 0.98);
        if (spent < budget) std::this_thread::sleep_for(budget - spent);
    }
    if (w.close_requested())
        if (auto* r = replay::recorder()) r->close();
    return 0;
}

// A recording played in the window at the pace it was recorded (each frame its recorded dt).
int play_back(engine::Engine& e, engine::Window& w, const replay::File& file) {
    using clock = std::chrono::steady_clock;
    auto due = clock::now();
    return replay::play(
        e, file,
        [&](double dt) {
            frame(e, w, dt);
            due += std::chrono::duration_cast<clock::duration>(std::chrono::duration<double>(dt));
            if (clock::now() < due) std::this_thread::sleep_until(due);
            else due = clock::now();
        },
        [&] { return w.close_requested(); });
}

}  // namespace

std::optional<int> run_windowed(engine::Engine& e, const RunnerOptions& options) {
    g_window_run_at = std::chrono::steady_clock::now();
    engine::WindowConfig config;
    // The font and the clips are assets like any other: the engine's reader finds them
    // (the font stood in by --font, the clips in the build's generated assets).
    config.width = options.window_width;
    config.height = options.window_height;
    config.gles = options.gles;
    // Automated runs step fixed frames as fast as they draw; the player's run follows the display.
    config.vsync = !options.drive && options.frames < 0 && !options.playing;
    // A replay plays what was recorded; the devices only watch.
    config.devices = !options.playing;
    // The player's run pauses when its window loses the focus, as a phone's app leaving
    // the screen; automated runs step on (the driver's "lifecycle" command plays it).
    config.background_on_focus_loss = !options.drive && options.frames < 0 && !options.playing;
    config.density = options.density;
    config.safe_area = {static_cast<float>(options.safe_area[0]), static_cast<float>(options.safe_area[1]),
                        static_cast<float>(options.safe_area[2]), static_cast<float>(options.safe_area[3])};
    std::string error;
    auto w = engine::Window::open(e, config, error);
    if (!w) {
        std::fprintf(stderr, "ironstreet: %s\n", error.c_str());
        return std::nullopt;
    }
    g_window = w.get();
    register_window_commands();
    attach_kit_to_window(e, *w);
    attach_ads_to_window(e, *w);
    // A person at the window gets the system browser; automated runs only record the addresses.
    const auto browser = attach_menu_to_window(e, *w, !options.drive && options.frames < 0);

    // The presses the devices make on the game go into the recording.
    w->on_press([&e](const engine::DevicePress& p) {
        replay::Recorder* r = replay::recorder();
        if (!r) return;
        if (p.kind == engine::DevicePress::Kind::back) r->back();
        else if (const engine::Component* b = e.get(p.button)) r->click(b->object().path());
    });

    int code = 0;
    if (options.playing) {
        code = play_back(e, *w, *options.playing);
    } else if (options.drive) {
        code = drive(e, *w);
    } else if (options.frames >= 0) {
        if (options.screenshot) w->capture_at_frame(static_cast<std::uint64_t>(options.frames), *options.screenshot);
        for (long long i = 0; i < options.frames && !e.quit_requested(); ++i) frame(e, *w);
        if (options.screenshot) {
            std::string why;
            // Frame 0, or a run that quit early: the picture of the state reached.
            if (!w->capture_done() && w->capture_error().empty()) w->capture(*options.screenshot, why);
            else why = w->capture_error();
            if (!why.empty()) {
                std::fprintf(stderr, "ironstreet: %s\n", why.c_str());
                code = 1;
            }
        }
    } else {
        code = play(e, *w);
    }
    detach_menu_from_window(e);
    g_window = nullptr;
    return code;
}
