// The window: SDL2 with a GL 3.3 core (or GL ES 3.0) context through libepoxy, the devices,
// the frame's drawing (3D sources, interface, overlays, the notice) and screenshots.
#include "engine/window.h"

#include <SDL.h>
#include <fcntl.h>
#include <unistd.h>
#include <stb_image_write.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>

#include "engine/audio.h"
#include "engine/log.h"
#include "engine/notices.h"
#include "engine/ui.h"
#include "internal.h"

namespace engine {

using namespace engine::window;

namespace {

// Reference pixels from the touch stick's centre to full deflection.
constexpr float kStickRadius = 90.0f;
// A fraction of full deflection. Both axes of a stick are tested separately, each in its own
// stick_axis() call.
constexpr float kStickDeadZone = 0.18f;

// Turns a raw SDL axis into -1..1 with the dead zone cut out and the rest stretched to fill the
// range. A raw value at 0.59 of full gives (0.59 - 0.18) / 0.82 = 0.5.
float stick_axis(Sint16 v) {
    float f = static_cast<float>(v) / 32767.0f;
    // The lowest Sint16, -32768, divides to slightly below -1.
    f = std::clamp(f, -1.0f, 1.0f);
    if (std::abs(f) < kStickDeadZone) return 0.0f;
    // Taking the dead zone off keeps the result continuous: it starts from 0 at the edge of the
    // zone instead of jumping to 0.18.
    return (f - std::copysign(kStickDeadZone, f)) / (1.0f - kStickDeadZone);
}

// Limits a direction to the unit circle and leaves shorter ones alone, so half a push stays half.
// W and D together, (1, 1), become about (0.71, 0.71). A zero vector is returned without a
// division.
glm::vec2 clamp_length(glm::vec2 v) {
    const float l = glm::length(v);
    return l > 1.0f ? v / l : v;
}

// Writes `bytes` to `file`, every step checked. A regular file is written
// beside itself and renamed over, so a failed write leaves the old picture (or
// nothing) and never a cut-off one; anything else (a device, a pipe) is
// written in place.
bool write_file(const std::filesystem::path& file, const std::vector<std::uint8_t>& bytes, std::string& error) {
    // Takes the error number as an argument because the string work here could change errno. It
    // returns false so that a caller can end with it directly.
    auto fail = [&](const char* step, int err) {
        error = "FILEIO: [" + file.string() + "] the picture could not be written (" + step + ": " + std::strerror(err) + ")";
        return false;
    };
    // With the error code, status() reports trouble without throwing. A file that does not exist
    // yet counts as not in place and goes through the temporary name.
    std::error_code ec;
    const auto status = std::filesystem::status(file, ec);
    const bool in_place = std::filesystem::exists(status) && !std::filesystem::is_regular_file(status);
    std::filesystem::path target = file;
    // The suffix goes onto the whole name, shot.png to shot.png.part, which keeps it in the same
    // directory and so within reach of a plain rename.
    if (!in_place) target += ".part";
    // O_TRUNC empties a temporary file left behind by an earlier run.
    const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return fail("open", errno);
    auto abandon = [&](const char* step) {
        // Saved first, since close() and unlink() may overwrite errno before the message is made.
        const int err = errno;
        ::close(fd);
        if (!in_place) ::unlink(target.c_str());
        return fail(step, err);
    };
    // write() may take fewer bytes than it was offered, so the loop goes on from `done`. With no
    // bytes at all the loop is skipped and an empty file results.
    for (std::size_t done = 0; done < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        // A signal came before anything was written; the same range is tried again.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // A return of 0 sets no errno, so one is supplied to give the message a reason.
            if (n == 0) errno = ENOSPC;
            return abandon("write");
        }
        done += static_cast<std::size_t>(n);
    }
    // A full disk may only tell when the data goes down; devices that keep nothing say EINVAL.
    if (::fsync(fd) != 0 && errno != EINVAL && errno != EROFS) return abandon("sync");
    // Some file systems report a failed write at close. The descriptor is not closed a second time
    // here, which is why this does not go through abandon().
    if (::close(fd) != 0) {
        const int err = errno;
        if (!in_place) ::unlink(target.c_str());
        return fail("close", err);
    }
    // On POSIX the rename swaps the name in one step: a reader finds either the old picture or the
    // complete new one.
    if (!in_place && std::rename(target.c_str(), file.c_str()) != 0) {
        const int err = errno;
        ::unlink(target.c_str());
        return fail("rename", err);
    }
    return true;
}

}  // namespace

struct Window::Impl {
    Engine& e;
    // The window, as the hook a callback that throws is logged under.
    const FrameHook* owner = nullptr;
    WindowConfig config;
    SDL_Window* window = nullptr;
    SDL_GLContext gl = nullptr;
    // Set once SDL has started, so that an open() failing before that does not shut SDL down.
    bool sdl_video = false;

    Font font;
    std::unique_ptr<Textures> textures;
    std::unique_ptr<GlyphAtlas> atlas;
    std::unique_ptr<UiBatch> ui;
    std::unique_ptr<Renderer> renderer;
    Mixer mixer;
    // The game pads and the sound device come up in the frame after the first
    // picture is up (the sound at the first clip asked for, if that is
    // sooner): the start shows something sooner. Pads found then arrive as
    // device-added events like any plugged in later.
    bool pads_pending = false, audio_pending = false;
    void open_pads() {
        if (!pads_pending) return;
        pads_pending = false;
        if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0) log::warn("window", "no game pads: {}", SDL_GetError());
        mark("pads");
    }
    void open_audio() {
        if (!audio_pending) return;
        audio_pending = false;
        std::string why;
        if (!mixer.open(e.assets(), config.sounds, why)) log::warn("audio", "{}; the game stays silent", why);
        mark("audio");
    }
    // The start's steps, each as it ends (Window::start_marks).
    std::vector<std::pair<const char*, std::chrono::steady_clock::time_point>> marks;
    void mark(const char* step) { marks.emplace_back(step, std::chrono::steady_clock::now()); }
    bool first_frame_shown = false;

    // Run in the order they were added, once for each draw().
    std::vector<std::function<void(Engine&, Scene3D&)>> scene_sources;
    std::vector<std::function<void(Engine&, Painter2D&)>> overlays;
    // Asked before the interface about each press; returning true keeps the press from the buttons
    // and the world.
    std::function<bool(Engine&, glm::vec2)> overlay_press;
    std::function<void(const DeviceControls&)> controls_listener;
    std::function<void(const DevicePress&)> press_listener;

    // devices
    DeviceControls controls;
    std::set<int> keys;  // scancodes held, from the key events
    bool close = false;
    bool polled = false;
    bool mouse_fire = false;
    bool right_held = false;
    Handle<Component> pointer_button;  // pressed by the mouse
    struct Finger {
        enum class Role { button, stick, look, none } role = Role::none;
        Handle<Component> button;
        glm::vec2 origin{0.0f}, at{0.0f};
    };
    std::map<SDL_FingerID, Finger> fingers;
    std::map<SDL_JoystickID, SDL_GameController*> pads;
    // A pad's buttons as its events left them: A jumps (when it pressed no
    // focused button), Y gets in or out, X reloads, the right trigger fires.
    struct PadButtons {
        bool jump = false, enter = false, fire = false, reload = false;
    };
    std::map<SDL_JoystickID, PadButtons> pad_buttons;
    // fire, jump, enter_vehicle, reload as the events so far left them (edges are told on change)
    std::array<bool, 4> held{};
    // Empty until the D-pad first picks a button, and looked up anew at each use because the
    // button may have disappeared.
    Handle<Component> focus;  // gamepad focus among the buttons

    // capture
    std::uint64_t capture_frame = 0;
    std::filesystem::path capture_file;
    // Pending lasts until end_frame() makes its attempt; written becomes true only if that attempt
    // succeeded.
    bool capture_pending = false, capture_written = false;
    std::string capture_error;

    // draw() fills in the counts and end_frame() the time.
    FrameStats stats;
    // Rectangles in drawable pixels. They can be out of date between frames, so every press,
    // release and focus move lays out again before reading them.
    std::vector<UiNode> layout;

    // the life cycle
    std::function<std::optional<PictureView>(std::string_view)> picture_source;
    bool background = false;    // the app is away: nothing drawn, the game and its sound held
    bool context_lost = false;  // the GL context is gone (with everything on it) until the app comes back
    int contexts_made = 0;

    explicit Impl(Engine& engine) : e(engine) {}

    // A callback handed in by other modules (devices, 3D content, overlays):
    // what it throws stops here, logged once, and the window goes on.
    template <class F> void callback(const char* what, F&& f) {
        if (owner) e.guarded_hook(*owner, what, std::forward<F>(f));
        else f();
    }

    ~Impl() {
        mixer.close();
        drop_gpu();
        for (auto& [id, p] : pads) SDL_GameControllerClose(p);
        if (gl) SDL_GL_DeleteContext(gl);
        if (window) SDL_DestroyWindow(window);
        // The window is SDL's only user: shut it down whole (its message bus connection too).
        if (sdl_video) SDL_Quit();
    }

    glm::ivec2 drawable() const {
        int w = 0, h = 0;
        SDL_GL_GetDrawableSize(window, &w, &h);
        return {std::max(w, 1), std::max(h, 1)};
    }
    // Window points to drawable pixels (high-DPI screens differ).
    glm::vec2 to_pixels(float x, float y) const {
        int ww = 0, wh = 0;
        SDL_GetWindowSize(window, &ww, &wh);
        const glm::ivec2 d = drawable();
        return {x * d.x / std::max(ww, 1), y * d.y / std::max(wh, 1)};
    }
    // ---- density and the safe area ----
    float reported_dpi = 0.0f;  // what SDL says of the window's display, pixels per inch of the drawable
    float display_height = 0.0f;  // the display's height, in pixels of the drawable

    void read_display_dpi() {
        float diagonal = 0.0f, horizontal = 0.0f, vertical = 0.0f;
        const int display = SDL_GetWindowDisplayIndex(window);
        if (display < 0 || SDL_GetDisplayDPI(display, &diagonal, &horizontal, &vertical) != 0 || vertical < 40.0f || vertical > 1200.0f) {
            reported_dpi = 0.0f;  // unknown: no boost
            return;
        }
        // SDL counts the window's points; the drawable may have more pixels.
        int ww = 0, wh = 0;
        SDL_GetWindowSize(window, &ww, &wh);
        const float to_pixels = static_cast<float>(drawable().y) / std::max(wh, 1);
        reported_dpi = vertical * to_pixels;
        SDL_Rect bounds{};
        if (SDL_GetDisplayBounds(display, &bounds) == 0) display_height = static_cast<float>(bounds.h) * to_pixels;
    }
    float dpi() const { return config.density > 0.0f ? config.density : reported_dpi; }
    // The boost follows the size of the screen in the hand: the display's own (a desktop
    // window made small is not a small screen), or, for a density asked for, the window's,
    // which then plays a phone's whole screen.
    float boost() const {
        const float height = config.density > 0.0f || display_height <= 0.0f ? static_cast<float>(drawable().y) : display_height;
        return density_boost(dpi(), height);
    }
    UiScreen ui_screen() const { return UiScreen{glm::vec2(drawable()), boost(), config.safe_area}; }
    float ui_scale() const {
        // One reference pixel of the touch stick, in drawable pixels.
        return drawable().y / 720.0f * boost();
    }

    void relayout() { layout = layout_interface(e, ui_screen()); }

    // Graphics that are not buttons count too, so a press on a plain panel does not reach the
    // world behind it. Nodes whose object no longer exists are skipped.
    bool over_graphic(glm::vec2 p) const {
        for (const UiNode& n : layout)
            if (const SceneObject* o = e.get(n.object); o && n.rect.contains(p) && is_graphic(*o)) return true;
        return false;
    }

    // A dynamic_cast of null gives null, so one check by the caller covers both a component that
    // is gone and one that is not a Button.
    Button* button_of(Handle<Component> h) const { return dynamic_cast<Button*>(e.get(h)); }

    // A press of the pointer or a finger: the overlay, then the interface; true when one took it.
    enum class Press { overlay, button, interface, world };
    Press press_at(glm::vec2 p, Handle<Component>& button) {
        relayout();
        bool taken = false;
        if (overlay_press) callback("overlay press", [&] { taken = overlay_press(e, p); });
        if (taken) return Press::overlay;
        if (Button* b = hit_test(e, layout, p)) {
            button = b->handle();
            return Press::button;
        }
        return over_graphic(p) ? Press::interface : Press::world;
    }
    // Release: the button clicks when the pointer is still over it (the same path as the driver's click).
    void release_at(glm::vec2 p, Handle<Component>& button) {
        if (button == Handle<Component>{}) return;
        relayout();
        Button* pressed = button_of(button);
        Button* under = hit_test(e, layout, p);
        button = {};
        if (pressed && under == pressed) click(*pressed);
    }
    void click(Button& b) {
        if (press_listener) callback("press listener", [&] { press_listener(DevicePress{DevicePress::Kind::button, b.handle()}); });
        b.click();
    }
    void back() {
        if (press_listener) callback("press listener", [&] { press_listener(DevicePress{DevicePress::Kind::back, {}}); });
        e.press_back();
    }
    static bool from_device(Uint32 type) {
        switch (type) {
            case SDL_KEYDOWN: case SDL_KEYUP: case SDL_MOUSEBUTTONDOWN: case SDL_MOUSEBUTTONUP: case SDL_MOUSEMOTION:
            case SDL_CONTROLLERBUTTONDOWN: case SDL_CONTROLLERBUTTONUP: case SDL_CONTROLLERAXISMOTION:
            case SDL_FINGERDOWN: case SDL_FINGERMOTION:
            case SDL_FINGERUP: return true;
            default: return false;
        }
    }

    // Moves the focus to the best button in direction `dir`, in screen axes with y downwards. With
    // nothing focused it starts from the middle of the screen and considers buttons on all sides.
    void move_focus(glm::vec2 dir) {
        relayout();
        const Button* current = button_of(focus);
        glm::vec2 from(drawable().x * 0.5f, drawable().y * 0.5f);
        for (const UiNode& n : layout)
            if (current && n.object == current->object_handle()) from = {n.rect.x + n.rect.w * 0.5f, n.rect.y + n.rect.h * 0.5f};
        float best = 1e30f;
        // Starts as the present focus, which therefore stays put when no button qualifies.
        Handle<Component> pick = focus;
        for (const UiNode& n : layout) {
            const SceneObject* o = e.get(n.object);
            const Button* b = o ? o->get_component<Button>() : nullptr;
            if (!b || !b->takes_input() || b == current) continue;
            const glm::vec2 c(n.rect.x + n.rect.w * 0.5f, n.rect.y + n.rect.h * 0.5f);
            const glm::vec2 d = c - from;
            const float along = glm::dot(d, dir);
            // The candidate's centre must lie more than a pixel ahead; this drops buttons behind
            // the current one or level with it.
            if (current && along <= 1.0f) continue;
            // Distance plus twice the sideways offset, which favours buttons straight ahead. Going
            // right, one at (100, 0) costs 100, while one at (80, 30) costs about 85 + 60 = 145
            // and loses although it is nearer.
            const float cost = glm::length(d) + std::abs(d.x * dir.y - d.y * dir.x) * 2.0f;
            if (cost < best) {
                best = cost;
                pick = b->handle();
            }
        }
        focus = pick;
    }

    // The buttons as the events so far leave them; each change joins the poll's edges, in order.
    void note_buttons() {
        using B = DeviceControls::Edge::Button;
        bool fire = mouse_fire, jump = keys.count(SDL_SCANCODE_SPACE) > 0, enter = keys.count(SDL_SCANCODE_E) > 0;
        bool reload = keys.count(SDL_SCANCODE_R) > 0;
        for (const auto& [id, p] : pad_buttons) {
            fire = fire || p.fire;
            jump = jump || p.jump;
            enter = enter || p.enter;
            reload = reload || p.reload;
        }
        const std::array<bool, 4> now{fire, jump, enter, reload};
        for (std::size_t i = 0; i < now.size(); ++i)
            if (now[i] != held[i]) {
                held[i] = now[i];
                controls.edges.push_back({static_cast<B>(i), now[i]});
            }
    }

    // Which kind of device an event came from (none for the window's own events).
    static std::optional<DeviceKind> kind_of(const SDL_Event& ev) {
        switch (ev.type) {
            case SDL_KEYDOWN: case SDL_KEYUP: case SDL_MOUSEBUTTONDOWN: case SDL_MOUSEBUTTONUP: case SDL_MOUSEMOTION:
                return DeviceKind::keyboard_mouse;
            case SDL_CONTROLLERBUTTONDOWN: case SDL_CONTROLLERBUTTONUP: return DeviceKind::gamepad;
            case SDL_CONTROLLERAXISMOTION:
                // A resting stick drifts: only a deliberate push counts as using the pad.
                return std::abs(ev.caxis.value) > 16000 ? std::optional<DeviceKind>(DeviceKind::gamepad) : std::nullopt;
            case SDL_FINGERDOWN: case SDL_FINGERMOTION: case SDL_FINGERUP: return DeviceKind::touch;
            default: return std::nullopt;
        }
    }

    void handle(const SDL_Event& ev) {
        handle_event(ev);
        if (!config.devices) return;
        if (const auto k = kind_of(ev)) controls.used = k;
        note_buttons();
    }

    void handle_event(const SDL_Event& ev) {
        if (!config.devices && from_device(ev.type)) {
            // Only full screen stays with the person at the window.
            if (ev.type == SDL_KEYDOWN && !ev.key.repeat && ev.key.keysym.scancode == SDL_SCANCODE_F11)
                set_fullscreen(!(SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN_DESKTOP));
            return;
        }
        switch (ev.type) {
            case SDL_QUIT: close = true; break;
            case SDL_WINDOWEVENT:
                if (ev.window.event == SDL_WINDOWEVENT_CLOSE) close = true;
                // Keys let go while the window was away would stay held.
                if (ev.window.event == SDL_WINDOWEVENT_FOCUS_LOST) keys.clear();
                // The desktop's way of leaving the game: the phone's life cycle, on the focus.
                if (config.background_on_focus_loss && ev.window.event == SDL_WINDOWEVENT_FOCUS_LOST) to_background();
                if (config.background_on_focus_loss && ev.window.event == SDL_WINDOWEVENT_FOCUS_GAINED) come_back();
                break;
            // The phone's activity: SDL tells these through the queue and blocks the
            // next poll while the activity is paused (its default on Android).
            case SDL_APP_WILLENTERBACKGROUND: case SDL_APP_DIDENTERBACKGROUND: to_background(); break;
            case SDL_APP_DIDENTERFOREGROUND: come_back(); break;
            case SDL_APP_TERMINATING:
                if (!e.prefs().commit()) log::warn("window", "the system ends the app: the profile could not be saved ({})", e.prefs().save_error());
                close = true;
                break;
            case SDL_KEYUP: keys.erase(ev.key.keysym.scancode); break;
            case SDL_KEYDOWN:
                keys.insert(ev.key.keysym.scancode);
                if (ev.key.repeat) break;
                if (ev.key.keysym.scancode == SDL_SCANCODE_ESCAPE || ev.key.keysym.scancode == SDL_SCANCODE_AC_BACK) back();
                if (ev.key.keysym.scancode == SDL_SCANCODE_F11 ||
                    (ev.key.keysym.scancode == SDL_SCANCODE_RETURN && (ev.key.keysym.mod & KMOD_ALT)))
                    set_fullscreen(!(SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN_DESKTOP));
                break;
            case SDL_MOUSEBUTTONDOWN: {
                const glm::vec2 p = to_pixels(static_cast<float>(ev.button.x), static_cast<float>(ev.button.y));
                if (ev.button.button == SDL_BUTTON_LEFT) {
                    // While the right button looks around the pointer is hidden and the
                    // crosshair is the aim: the press fires, whatever lies under the hidden pointer.
                    if (right_held || press_at(p, pointer_button) == Press::world) mouse_fire = true;
                } else if (ev.button.button == SDL_BUTTON_RIGHT) {
                    // Hold the right button to look around.
                    right_held = true;
                    SDL_SetRelativeMouseMode(SDL_TRUE);
                }
                break;
            }
            case SDL_MOUSEBUTTONUP: {
                const glm::vec2 p = to_pixels(static_cast<float>(ev.button.x), static_cast<float>(ev.button.y));
                if (ev.button.button == SDL_BUTTON_LEFT) {
                    mouse_fire = false;
                    release_at(p, pointer_button);
                } else if (ev.button.button == SDL_BUTTON_RIGHT) {
                    right_held = false;
                    SDL_SetRelativeMouseMode(SDL_FALSE);
                }
                break;
            }
            case SDL_MOUSEMOTION:
                if (right_held)
                    controls.look_motion += glm::vec2(static_cast<float>(ev.motion.xrel), -static_cast<float>(ev.motion.yrel));
                break;
            case SDL_CONTROLLERDEVICEADDED:
                if (SDL_GameController* pad = SDL_GameControllerOpen(ev.cdevice.which))
                    pads[SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(pad))] = pad;
                break;
            case SDL_CONTROLLERDEVICEREMOVED:
                if (auto it = pads.find(ev.cdevice.which); it != pads.end()) {
                    SDL_GameControllerClose(it->second);
                    pads.erase(it);
                }
                pad_buttons.erase(ev.cdevice.which);
                break;
            case SDL_CONTROLLERAXISMOTION:
                if (ev.caxis.axis == SDL_CONTROLLER_AXIS_TRIGGERRIGHT) pad_buttons[ev.caxis.which].fire = ev.caxis.value > 16383;
                break;
            case SDL_CONTROLLERBUTTONUP:
                if (ev.cbutton.button == SDL_CONTROLLER_BUTTON_A) pad_buttons[ev.cbutton.which].jump = false;
                if (ev.cbutton.button == SDL_CONTROLLER_BUTTON_Y) pad_buttons[ev.cbutton.which].enter = false;
                if (ev.cbutton.button == SDL_CONTROLLER_BUTTON_X) pad_buttons[ev.cbutton.which].reload = false;
                break;
            case SDL_CONTROLLERBUTTONDOWN:
                switch (ev.cbutton.button) {
                    case SDL_CONTROLLER_BUTTON_B:
                    case SDL_CONTROLLER_BUTTON_BACK: back(); break;
                    case SDL_CONTROLLER_BUTTON_DPAD_UP: move_focus({0, -1}); break;
                    case SDL_CONTROLLER_BUTTON_DPAD_DOWN: move_focus({0, 1}); break;
                    case SDL_CONTROLLER_BUTTON_DPAD_LEFT: move_focus({-1, 0}); break;
                    case SDL_CONTROLLER_BUTTON_DPAD_RIGHT: move_focus({1, 0}); break;
                    case SDL_CONTROLLER_BUTTON_A:
                        // A presses the focused button (the same click as a tap); else it jumps.
                        if (Button* b = button_of(focus); b && b->takes_input()) click(*b);
                        else pad_buttons[ev.cbutton.which].jump = true;
                        break;
                    case SDL_CONTROLLER_BUTTON_Y: pad_buttons[ev.cbutton.which].enter = true; break;
                    case SDL_CONTROLLER_BUTTON_X: pad_buttons[ev.cbutton.which].reload = true; break;
                    default: break;
                }
                break;
            case SDL_FINGERDOWN: {
                const glm::ivec2 d = drawable();
                const glm::vec2 p(ev.tfinger.x * d.x, ev.tfinger.y * d.y);
                Finger f;
                f.origin = f.at = p;
                switch (press_at(p, f.button)) {
                    case Press::button: f.role = Finger::Role::button; break;
                    case Press::world:
                        // Left part of the screen: the movement stick; elsewhere: dragging looks.
                        f.role = p.x < d.x * 0.4f ? Finger::Role::stick : Finger::Role::look;
                        break;
                    default: f.role = Finger::Role::none; break;
                }
                fingers[ev.tfinger.fingerId] = f;
                break;
            }
            case SDL_FINGERMOTION: {
                auto it = fingers.find(ev.tfinger.fingerId);
                if (it == fingers.end()) break;
                const glm::ivec2 d = drawable();
                const glm::vec2 p(ev.tfinger.x * d.x, ev.tfinger.y * d.y);
                if (it->second.role == Finger::Role::look)
                    controls.look_motion += glm::vec2(p.x - it->second.at.x, it->second.at.y - p.y) / ui_scale();
                it->second.at = p;
                break;
            }
            case SDL_FINGERUP: {
                auto it = fingers.find(ev.tfinger.fingerId);
                if (it == fingers.end()) break;
                const glm::ivec2 d = drawable();
                if (it->second.role == Finger::Role::button) release_at({ev.tfinger.x * d.x, ev.tfinger.y * d.y}, it->second.button);
                fingers.erase(it);
                break;
            }
            default: break;
        }
    }

    void poll() {
        polled = true;
        // The events of this poll start a new summary; the edges' storage is kept.
        DeviceControls& c = controls;
        c.edges.clear();
        c.look_motion = glm::vec2(0.0f);
        c.used.reset();
        SDL_Event ev;
        while (SDL_PollEvent(&ev)) handle(ev);

        auto held_key = [&](SDL_Scancode a) { return keys.count(a) > 0; };
        auto key = [&](SDL_Scancode a, SDL_Scancode b) { return (held_key(a) || held_key(b)) ? 1.0f : 0.0f; };
        glm::vec2 move(key(SDL_SCANCODE_D, SDL_SCANCODE_RIGHT) - key(SDL_SCANCODE_A, SDL_SCANCODE_LEFT),
                       key(SDL_SCANCODE_W, SDL_SCANCODE_UP) - key(SDL_SCANCODE_S, SDL_SCANCODE_DOWN));
        glm::vec2 look(0.0f);
        float accelerate = key(SDL_SCANCODE_W, SDL_SCANCODE_UP), brake = key(SDL_SCANCODE_S, SDL_SCANCODE_DOWN);
        for (auto& entry : pads) {
            // A plain name, not a structured binding: older clang (the phones' compilers) cannot capture one.
            SDL_GameController* pad = entry.second;
            auto axis = [&](SDL_GameControllerAxis a) { return stick_axis(SDL_GameControllerGetAxis(pad, a)); };
            move += glm::vec2(axis(SDL_CONTROLLER_AXIS_LEFTX), -axis(SDL_CONTROLLER_AXIS_LEFTY));
            look += glm::vec2(axis(SDL_CONTROLLER_AXIS_RIGHTX), -axis(SDL_CONTROLLER_AXIS_RIGHTY));
            const float rt = std::max(0.0f, static_cast<float>(SDL_GameControllerGetAxis(pad, SDL_CONTROLLER_AXIS_TRIGGERRIGHT)) / 32767.0f);
            const float lt = std::max(0.0f, static_cast<float>(SDL_GameControllerGetAxis(pad, SDL_CONTROLLER_AXIS_TRIGGERLEFT)) / 32767.0f);
            accelerate = std::max(accelerate, rt);
            brake = std::max(brake, lt);
        }
        for (const auto& [id, f] : fingers)
            if (f.role == Finger::Role::stick) {
                const glm::vec2 off = (f.at - f.origin) / (kStickRadius * ui_scale());
                move += clamp_length(glm::vec2(off.x, -off.y));
            }
        c.move = clamp_length(move);
        c.look = glm::clamp(look, glm::vec2(-1.0f), glm::vec2(1.0f));
        c.steer = std::clamp(c.move.x, -1.0f, 1.0f);
        c.accelerate = std::clamp(accelerate, 0.0f, 1.0f);
        c.brake = std::clamp(brake, 0.0f, 1.0f);
        c.fire = held[0];
        c.jump = held[1];
        c.enter_vehicle = held[2];
        c.reload = held[3];
        if (controls_listener && config.devices) callback("controls listener", [&] { controls_listener(controls); });
    }

    // ---- the life cycle: the GL context, the GPU resources, background and foreground ----

    // A context of the asked kind on the window, made current.
    bool make_context(std::string& error) {
        const char* const wanted = config.gles ? "OpenGL ES 3.0" : "OpenGL 3.3 core";
        gl = SDL_GL_CreateContext(window);
        if (!gl) {
            error = std::string("no ") + wanted + " context: " + SDL_GetError();
            return false;
        }
        if (epoxy_is_desktop_gl() == config.gles || epoxy_gl_version() < (config.gles ? 30 : 33)) {
            error = std::string("no ") + wanted + " context (got " + (epoxy_is_desktop_gl() ? "OpenGL " : "OpenGL ES ") +
                    std::to_string(epoxy_gl_version()) + ")";
            return false;
        }
        SDL_GL_SetSwapInterval(config.vsync ? 1 : 0);
        ++contexts_made;
        return true;
    }

    // Every GPU resource, made from what the window and the engine hold: the
    // pictures (generated, or from the picture source), the glyph atlas (from
    // the font), the programs (from the shader texts; the world's at its first
    // frame with a world), and, on their first draw,
    // the meshes (each owner's fill) and the shadow map. Run when the window
    // opens and again on a context made anew.
    bool make_gpu(std::string& error) {
        textures = std::make_unique<Textures>();
        textures->source = picture_source;
        atlas = std::make_unique<GlyphAtlas>(font);
        ui = std::make_unique<UiBatch>(*textures, font, *atlas);
        renderer = std::make_unique<Renderer>(*textures);
        if (!ui->init(error) || !renderer->init(error)) return false;
        // The interface's program is built (the world's wait for its first frame).
        release_shader_compiler();
        return true;
    }
    // Lets every GPU resource go (in the current context; names of a lost one are no one's).
    void drop_gpu() {
        ui.reset();
        renderer.reset();
        atlas.reset();
        textures.reset();
    }

    // The app goes away (a phone's activity paused, the desktop window left):
    // progress saved, the game and its sound held, nothing drawn until it is back.
    void to_background() {
        if (background) return;
        background = true;
        // Keys and buttons let go while away would stay held.
        keys.clear();
        mouse_fire = false;
        right_held = false;
        fingers.clear();
        pointer_button = {};
        e.set_app_paused(true);
        mixer.update(e);  // the sound stops now, not at the next drawn frame
        if (!e.prefs().commit()) log::warn("window", "going to the background: the profile could not be saved ({})", e.prefs().save_error());
        log::info("window", "in the background: progress saved, the game and its sound paused, nothing drawn");
    }

    // The context goes, with everything on it, as a phone's may while the app is away.
    void lose_context() {
        to_background();
        if (!gl) return;
        drop_gpu();
        SDL_GL_DeleteContext(gl);
        gl = nullptr;
        context_lost = true;
        log::info("window", "the GL context is lost");
    }

    // The app is back: a lost context made anew and every GPU resource with it,
    // then the game and its sound go on.
    bool to_foreground(std::string& error) {
        if (!background) return true;
        if (gl && SDL_GL_MakeCurrent(window, gl) != 0) {
            // The system took the context while the app was away: its names are no one's now.
            log::info("window", "the GL context was lost in the background: {}", SDL_GetError());
            gl = nullptr;
            context_lost = true;
        }
        if (!gl) {
            if (!make_context(error)) return false;
            drop_gpu();
            if (!make_gpu(error)) return false;
            context_lost = false;
            log::info("window", "GL context {} made, every GPU resource rebuilt", contexts_made);
        }
        background = false;
        e.set_app_paused(false);
        mixer.update(e);
        log::info("window", "in the foreground again");
        return true;
    }

    void come_back() {
        std::string error;
        if (!to_foreground(error)) {
            log::error("window", "back from the background: {}; the game closes", error);
            close = true;
        }
    }

    // The interface font, read through the assets.
    bool load_font(std::string& error) {
        const AssetRoot& assets = e.assets();
        std::string bytes;
        if (!assets.read(assets.folder() / config.font, bytes)) {
            error = "FILEIO: [" + assets.reader().describe(config.font) + "] cannot be read";
            return false;
        }
        return font.load(std::vector<unsigned char>(bytes.begin(), bytes.end()), assets.reader().describe(config.font), error);
    }

    void set_fullscreen(bool on) { SDL_SetWindowFullscreen(window, on ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0); }

    // Everything of one picture, into the back buffer.
    void draw() {
        const glm::ivec2 size = drawable();
        glViewport(0, 0, size.x, size.y);
        glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
        glDepthMask(GL_TRUE);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);

        renderer->begin(size);
        for (auto& s : scene_sources) callback("scene source", [&] { s(e, *renderer); });
        if (renderer->has_content()) renderer->end();

        layout = layout_interface(e, ui_screen());
        ui->begin(glm::vec2(size));
        draw_interface(e, layout, *ui, button_of(pointer_button));
        draw_touch_stick();
        draw_focus();
        for (auto& o : overlays) callback("overlay", [&] { o(e, *ui); });
        draw_notice();
        ui->end();

        stats.draw_calls = renderer->draw_calls() + ui->draw_calls();
        stats.triangles = renderer->triangles();
        stats.meshes_drawn = renderer->meshes_drawn();
    }

    // The engine's notice of the moment, over everything, at the bottom of the screen.
    void draw_notice() {
        const auto* notices = e.find_service<Notices>();
        const Notice* n = notices ? notices->current() : nullptr;
        if (!n) return;
        const glm::vec2 screen = ui->screen_size();
        const float k = ui_scale();
        const ScreenRect box = fit_inside({screen.x * 0.5f - 380 * k, screen.y - 190 * k, 760 * k, 70 * k}, ui_screen().safe_rect());
        ui->picture(box, "rounded", {0.05f, 0.05f, 0.07f, 0.88f});
        ui->text_wrapped(box, n->text, 26 * k, {1, 1, 1, 1}, 4, true);
    }

    void draw_touch_stick() {
        for (const auto& [id, f] : fingers) {
            if (f.role != Finger::Role::stick) continue;
            const float r = kStickRadius * ui_scale();
            // Keeps the knob's centre on the ring at most: with a radius of 90, a finger 180
            // pixels away still shows it at 90.
            const glm::vec2 off = clamp_length((f.at - f.origin) / r) * r;
            ui->picture({f.origin.x - r, f.origin.y - r, 2 * r, 2 * r}, "ring", {1, 1, 1, 0.5f});
            const float k = r * 0.45f;
            ui->picture({f.origin.x + off.x - k, f.origin.y + off.y - k, 2 * k, 2 * k}, "circle", {1, 1, 1, 0.7f});
        }
    }

    void draw_focus() {
        const Button* b = button_of(focus);
        // The focus handle is kept even when no frame is drawn, so the frame returns once the
        // button takes input again.
        if (!b || !b->takes_input()) return;
        for (const UiNode& n : layout)
            if (n.object == b->object_handle()) {
                // Four strips just outside the button. The top and bottom ones are wider by 2t to
                // cover the corners, and the sides fit between them.
                const float t = 4.0f * n.scale;
                const glm::vec4 c(1.0f, 1.0f, 1.0f, 0.9f);
                ui->rect({n.rect.x - t, n.rect.y - t, n.rect.w + 2 * t, t}, c);
                ui->rect({n.rect.x - t, n.rect.y + n.rect.h, n.rect.w + 2 * t, t}, c);
                ui->rect({n.rect.x - t, n.rect.y, t, n.rect.h}, c);
                ui->rect({n.rect.x + n.rect.w, n.rect.y, t, n.rect.h}, c);
            }
    }

    // Call it after draw() and before the swap, because the back buffer's contents are undefined
    // once swapped.
    bool write_png(const std::filesystem::path& file, std::string& error) {
        const glm::ivec2 size = drawable();
        // Four bytes per pixel, 3,686,400 for 1280 by 720. The cast comes first so that the
        // product is computed as size_t.
        std::vector<std::uint8_t> px(static_cast<std::size_t>(size.x) * size.y * 4);
        glReadBuffer(GL_BACK);
        // Rows are packed without padding, matching the size of the buffer.
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, size.x, size.y, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
        // GL rows start at the bottom; PNG rows at the top. The picture is opaque.
        std::vector<std::uint8_t> flipped(px.size());
        const std::size_t row = static_cast<std::size_t>(size.x) * 4;
        // With 720 rows, row 0 of the result is row 719 of what GL returned.
        for (int y = 0; y < size.y; ++y)
            std::copy_n(px.begin() + static_cast<std::ptrdiff_t>(row * (size.y - 1 - y)), row,
                        flipped.begin() + static_cast<std::ptrdiff_t>(row * y));
        // Alpha is the fourth byte of each pixel, at 3, 7, 11 and so on. Blending may have left
        // other values in it.
        for (std::size_t i = 3; i < flipped.size(); i += 4) flipped[i] = 255;
        std::vector<std::uint8_t> png;
        // The encoder hands over its output through this callback. Collecting it in memory leaves
        // the disk work to write_file(), which checks each step.
        auto append = [](void* to, void* data, int n) {
            auto* out = static_cast<std::vector<std::uint8_t>*>(to);
            out->insert(out->end(), static_cast<std::uint8_t*>(data), static_cast<std::uint8_t*>(data) + n);
        };
        if (!stbi_write_png_to_func(append, &png, size.x, size.y, 4, flipped.data(), static_cast<int>(row))) {
            error = "FILEIO: [" + file.string() + "] the picture could not be encoded";
            return false;
        }
        if (file.has_parent_path()) {
            // The result is not looked at: if the directory is still missing, opening the file
            // fails and write_file() reports it.
            std::error_code ec;
            std::filesystem::create_directories(file.parent_path(), ec);
        }
        return write_file(file, png, error);
    }
};

std::unique_ptr<Window> Window::open(Engine& e, const WindowConfig& config, std::string& error) {
    auto impl = std::make_unique<Impl>(e);
    impl->config = config;
    // Touch and mouse are told apart here; SDL must not turn one into the other.
    SDL_SetHint(SDL_HINT_TOUCH_MOUSE_EVENTS, "0");
    SDL_SetHint(SDL_HINT_MOUSE_TOUCH_EVENTS, "0");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
        error = std::string("no video: ") + SDL_GetError();
        return nullptr;
    }
    impl->sdl_video = true;
    impl->marks.reserve(8);
    impl->mark("sdl_video");
    // The desktop's GL 3.3 core, or the phones' GL ES 3.0: the renderer and the shaders serve both.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, config.gles ? 0 : 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, config.gles ? SDL_GL_CONTEXT_PROFILE_ES : SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
    Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
    if (config.fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    if (config.hidden) flags |= SDL_WINDOW_HIDDEN;
    impl->window = SDL_CreateWindow(config.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, config.width,
                                    config.height, flags);
    if (!impl->window) {
        error = std::string("no window: ") + SDL_GetError();
        return nullptr;
    }
    impl->mark("window");
    if (!impl->make_context(error)) return nullptr;
    impl->mark("context");
    if (!impl->load_font(error)) return nullptr;
    impl->mark("font");
    if (!impl->make_gpu(error)) return nullptr;
    impl->mark("gpu");
    impl->read_display_dpi();
    impl->pads_pending = true;
    impl->audio_pending = config.audio;
    log::info("window", "density {:.0f} dpi ({}), the interface drawn {:.2f} times its canvas scale", impl->dpi(),
              config.density > 0.0f ? "as asked" : impl->reported_dpi > 0.0f ? "the display's" : "unknown",
              impl->ui_screen().density);
    log::info("window", "window {}x{} on {} ({})", impl->drawable().x, impl->drawable().y,
              reinterpret_cast<const char*>(glGetString(GL_RENDERER)), reinterpret_cast<const char*>(glGetString(GL_VERSION)));

    auto w = std::unique_ptr<Window>(new Window(std::move(impl)));
    w->impl_->owner = w.get();
    e.add_hook(w.get());
    e.set_audio_backend(w.get());
    return w;
}

Window::Window(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

Window::~Window() {
    if (impl_) {
        impl_->e.remove_hook(this);
        // Another backend may have been set in the meantime; that one is left in place.
        if (impl_->e.audio_backend() == this) impl_->e.set_audio_backend(nullptr);
    }
}

// Polling early marks the frame as polled. A second poll in begin_frame() would reset the look
// gathered here to zero.
void Window::poll_events() { impl_->poll(); }
// Presses and releases at one point, in drawable pixels, through the same steps as a mouse click,
// and tells what took the press. It goes past the event queue, so it works with devices off, and a
// tap on the world starts no fire.
std::string Window::tap(glm::vec2 point) {
    Handle<Component> b;
    const Impl::Press p = impl_->press_at(point, b);
    impl_->release_at(point, b);
    switch (p) {
        case Impl::Press::overlay: return "overlay";
        case Impl::Press::button: return "button";
        case Impl::Press::interface: return "interface";
        case Impl::Press::world: return "world";
    }
    return "world";
}

// Puts a made-up device event into SDL's queue. It takes effect at the next poll, through handle()
// like a real one, and so is dropped there when devices are off.
bool Window::push_event(const DeviceEvent& d, std::string& error) {
    SDL_Event ev{};
    const Uint32 id = SDL_GetWindowID(impl_->window);
    // Pixels to the window's points (they differ on high-DPI screens).
    int ww = 0, wh = 0;
    SDL_GetWindowSize(impl_->window, &ww, &wh);
    const glm::ivec2 px = impl_->drawable();
    // The reverse of to_pixels(): with 800 points for 1600 pixels the factor is 0.5, and pixel 200
    // becomes point 100.
    const glm::vec2 to_points(static_cast<float>(ww) / px.x, static_cast<float>(wh) / px.y);
    switch (d.kind) {
        case DeviceEvent::Kind::key: {
            // Takes SDL's own key names, such as "Space" or "Left".
            const SDL_Scancode sc = SDL_GetScancodeFromName(d.key.c_str());
            if (sc == SDL_SCANCODE_UNKNOWN) {
                error = "unknown key \"" + d.key + "\"";
                return false;
            }
            // The event was zeroed, so its repeat field is 0 and the key counts as freshly
            // pressed.
            ev.type = d.down ? SDL_KEYDOWN : SDL_KEYUP;
            ev.key.windowID = id;
            ev.key.state = d.down ? SDL_PRESSED : SDL_RELEASED;
            ev.key.keysym.scancode = sc;
            ev.key.keysym.sym = SDL_GetKeyFromScancode(sc);
            break;
        }
        case DeviceEvent::Kind::mouse_button:
            ev.type = d.down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
            ev.button.windowID = id;
            ev.button.button = static_cast<Uint8>(d.button);
            ev.button.state = d.down ? SDL_PRESSED : SDL_RELEASED;
            ev.button.clicks = 1;
            ev.button.x = static_cast<Sint32>(d.point.x * to_points.x);
            ev.button.y = static_cast<Sint32>(d.point.y * to_points.y);
            break;
        case DeviceEvent::Kind::mouse_motion:
            ev.type = SDL_MOUSEMOTION;
            ev.motion.windowID = id;
            // Only the relative motion is filled in; handle() reads nothing else from this event.
            ev.motion.xrel = static_cast<Sint32>(d.motion.x * to_points.x);
            ev.motion.yrel = static_cast<Sint32>(d.motion.y * to_points.y);
            break;
        case DeviceEvent::Kind::finger:
            ev.type = d.phase == DeviceEvent::Phase::down ? SDL_FINGERDOWN : d.phase == DeviceEvent::Phase::move ? SDL_FINGERMOTION : SDL_FINGERUP;
            ev.tfinger.fingerId = d.finger;
            // Back to SDL's fractions of the window, which handle() multiplies by the drawable
            // size again.
            ev.tfinger.x = d.point.x / px.x;
            ev.tfinger.y = d.point.y / px.y;
            ev.tfinger.pressure = 1.0f;
            break;
    }
    if (SDL_PushEvent(&ev) < 0) {
        error = std::string("the event was not queued: ") + SDL_GetError();
        return false;
    }
    return true;
}

bool Window::close_requested() const { return impl_->close; }
glm::ivec2 Window::drawable_size() const { return impl_->drawable(); }
UiScreen Window::ui_screen() const { return impl_->ui_screen(); }
void Window::set_safe_area(const Insets& insets) { impl_->config.safe_area = insets; }
void Window::set_density(float dpi) { impl_->config.density = dpi; }
float Window::density() const { return impl_->dpi(); }
void Window::set_fullscreen(bool on) { impl_->set_fullscreen(on); }

void Window::set_clipboard_text(const std::string& utf8) {
    if (SDL_SetClipboardText(utf8.c_str()) != 0) log::warn("window", "clipboard: {}", SDL_GetError());
}

bool Window::open_in_browser(const std::string& url) {
    if (SDL_OpenURL(url.c_str()) == 0) return true;
    log::warn("window", "could not open \"{}\": {}", url, SDL_GetError());
    return false;
}
const DeviceControls& Window::controls() const { return impl_->controls; }
void Window::on_controls(std::function<void(const DeviceControls&)> f) { impl_->controls_listener = std::move(f); }
void Window::on_press(std::function<void(const DevicePress&)> f) { impl_->press_listener = std::move(f); }
void Window::add_scene_source(std::function<void(Engine&, Scene3D&)> f) { impl_->scene_sources.push_back(std::move(f)); }
void Window::add_overlay(std::function<void(Engine&, Painter2D&)> f) { impl_->overlays.push_back(std::move(f)); }
void Window::set_overlay_press(std::function<bool(Engine&, glm::vec2)> f) { impl_->overlay_press = std::move(f); }
void Window::set_picture_source(std::function<std::optional<PictureView>(std::string_view)> f) {
    impl_->picture_source = std::move(f);
    if (impl_->textures) impl_->textures->source = impl_->picture_source;
}

void Window::enter_background() { impl_->to_background(); }
bool Window::enter_foreground(std::string& error) { return impl_->to_foreground(error); }
void Window::lose_context() { impl_->lose_context(); }
bool Window::in_background() const { return impl_->background; }
bool Window::context_lost() const { return impl_->context_lost; }
int Window::contexts_made() const { return impl_->contexts_made; }

bool Window::capture(const std::filesystem::path& file, std::string& error) {
    if (impl_->background) {
        error = "FILEIO: [" + file.string() + "] nothing is drawn while the game is in the background";
        return false;
    }
    impl_->draw();
    const bool ok = impl_->write_png(file, error);
    SDL_GL_SwapWindow(impl_->window);
    return ok;
}

// Replaces a request still waiting and clears the last result, so capture_done() does not answer
// for an earlier picture.
void Window::capture_at_frame(std::uint64_t frame, std::filesystem::path file) {
    impl_->capture_frame = frame;
    impl_->capture_file = std::move(file);
    impl_->capture_pending = true;
    impl_->capture_written = false;
    impl_->capture_error.clear();
}

bool Window::capture_done() const { return impl_->capture_written; }
const std::string& Window::capture_error() const { return impl_->capture_error; }
FrameStats Window::stats() const { return impl_->stats; }
const std::vector<std::pair<const char*, std::chrono::steady_clock::time_point>>& Window::start_marks() const { return impl_->marks; }

void Window::begin_frame(Engine&) {
    // Skipped when poll_events() has already run since the last end_frame().
    if (!impl_->polled) impl_->poll();
}

void Window::end_frame(Engine& e) {
    const auto t0 = std::chrono::steady_clock::now();
    impl_->polled = false;
    if (impl_->first_frame_shown) {
        impl_->open_pads();
        impl_->open_audio();
    }
    impl_->mixer.update(e);
    // Away, nothing is drawn (a phone's surface is gone, and maybe the context).
    if (impl_->background) return;
    impl_->draw();
    if (impl_->capture_pending && e.time().frame_count >= impl_->capture_frame) {
        impl_->capture_pending = false;
        impl_->capture_written = impl_->write_png(impl_->capture_file, impl_->capture_error);
    }
    if (!impl_->first_frame_shown) impl_->mark("first_draw");
    SDL_GL_SwapWindow(impl_->window);
    impl_->stats.frame_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    if (!impl_->first_frame_shown) {
        impl_->first_frame_shown = true;
        impl_->mark("first_swap");
    }
}

void Window::play(const AudioSource& source, const std::string& clip, float volume_scale, bool one_shot) {
    impl_->open_audio();
    impl_->mixer.play(impl_->e, source, clip, volume_scale, one_shot);
}

void Window::stop(const AudioSource& source) { impl_->mixer.stop(source); }

}  // namespace engine
