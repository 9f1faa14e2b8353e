#pragma once
// The desktop window: an SDL2 window with an OpenGL 3.3 core context (or an
// OpenGL ES 3.0 one, as on a phone), the
// interface drawn from the scene's canvases, a forward 3D renderer that other
// modules feed, the devices (keyboard, mouse, gamepads, touch), the sound
// device and screenshots. It plugs into the engine at its seams: as a
// FrameHook (end_frame draws and presents) and as the AudioBackend.
//
// The headless runner never links this library.
//
//   std::string error;
//   auto w = engine::Window::open(e, engine::WindowConfig{}, error);
//   while (!w->close_requested()) { w->poll_events(); e.frame(dt); }
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <glm/glm.hpp>

#include "engine/audio.h"
#include "engine/engine.h"
#include "engine/ui_layout.h"

namespace engine {

struct WindowConfig {
    std::string title = "Ironstreet";
    int width = 1280, height = 720;  ///< window size in screen points
    bool vsync = true;               ///< present at the display's rate
    bool fullscreen = false;
    bool hidden = false;             ///< no window on the desktop (off-screen drawing)
    bool audio = true;               ///< open the sound device (a missing one is not an error)
    bool gles = false;               ///< an OpenGL ES 3.0 context (the phones' GL) instead of desktop GL 3.3 core
    /// false: keys, mouse, fingers and gamepads reach nothing of the game (a replay
    /// plays in the window); closing the window and full screen still work.
    bool devices = true;
    /// The window losing the focus sends the game to the background (and getting it
    /// back brings it back), as a phone's activity pausing and resuming does.
    bool background_on_focus_loss = false;
    /// The display's density in pixels per inch, as a phone's would be; 0: the one SDL reports.
    float density = 0.0f;
    /// Drawable pixels at each edge kept clear of buttons and texts (a notch); the system's own
    /// insets join them on a phone.
    Insets safe_area;
    /// Folder of the assets holding the <clip>.wav files (read through the engine's assets).
    std::string sounds = "sounds";
    /// The TrueType file of the interface text, an asset name (the desktop's
    /// reader stands the system's font in for it: FolderReader::stand_in).
    std::string font = "fonts/interface.ttf";
};

/// A picture given as RGBA pixels, rows top first. `version` changes when the pixels do.
struct PictureView {
    int width = 0, height = 0;
    const std::uint8_t* rgba = nullptr;
    std::uint64_t version = 0;
};

/// The kind of device a player's event came from.
enum class DeviceKind : std::uint8_t { keyboard_mouse, gamepad, touch };

/// What the devices said since the last poll. Axes are blended states (keys,
/// sticks, touch); the three buttons come as every change, in order, so a
/// press and release between two polls (a tap) is still told; pointer motion
/// is summed, none of it lost or clipped.
struct DeviceControls {
    /// A change of one of the game's buttons.
    struct Edge {
        enum class Button : std::uint8_t { fire, jump, enter_vehicle, reload };
        Button button = Button::fire;
        bool down = true;
    };
    glm::vec2 move{0.0f};   ///< x right, y forward; -1..1 each
    glm::vec2 look{0.0f};   ///< the gamepad's right stick (a rate): x right, y up; -1..1 each
    /// Pointer motion since the last poll, x right, y up: the mouse while looking
    /// (its own pixels), a finger dragging to look (in pixels of a 720-pixel-high
    /// screen, so a drag over the same share of any screen moves as far).
    glm::vec2 look_motion{0.0f};
    float steer = 0.0f;     ///< -1 left .. 1 right
    float accelerate = 0.0f, brake = 0.0f;  ///< 0..1
    bool fire = false, jump = false, enter_vehicle = false, reload = false;  ///< held at the end of the poll
    /// Every change of fire, jump, enter_vehicle and reload since the last poll, oldest first.
    std::vector<Edge> edges;
    /// The kind of device that sent the poll's last event; none when no device spoke.
    std::optional<DeviceKind> used;
};

/// A mesh as the renderer takes it: positions, normals, uvs, triangle lists.
struct MeshData {
    std::span<const glm::vec3> positions;
    std::span<const glm::vec3> normals;  ///< empty: flat grey lighting
    std::span<const glm::vec2> uvs;      ///< empty: (0, 0)
    std::vector<std::span<const std::uint32_t>> submeshes;
};

/// Surface of one draw.
struct DrawMaterial {
    glm::vec4 color{1.0f};
    std::string texture;  ///< generated picture name; "" for the colour alone
    bool two_sided = false;
    bool cast_shadows = true;  ///< throws a shadow from the sun (see-through surfaces never do)
    glm::vec2 tiling{1.0f};    ///< the mesh's uvs are multiplied by it (the texture repeats)
    /// Light it gives off when the scene's lights are on (SceneLook::lights), whatever
    /// the sun: where its picture is see-through (a facade's lit windows; the "glow"
    /// picture all over), added to the lit colour.
    glm::vec3 glow{0.0f};
};

/// The light and air of the 3D scene.
struct SceneLook {
    glm::vec3 sun_direction{0.35f, -0.9f, 0.45f};  ///< the way the light travels (from behind a camera looking along +z)
    glm::vec3 sun_color{1.0f, 0.96f, 0.88f};
    glm::vec3 ambient{0.36f, 0.4f, 0.48f};
    glm::vec3 sky_zenith{0.24f, 0.45f, 0.78f};
    glm::vec3 sky_horizon{0.72f, 0.8f, 0.9f};
    float fog_start = 60.0f, fog_end = 400.0f;     ///< metres; the fog takes the horizon colour
    /// Metres in front of the camera that the sun's shadows cover (they fade out
    /// towards it); 0: no shadows.
    float shadow_distance = 90.0f;
    /// How much the lamps and lit windows shine (DrawMaterial::glow): 0 by day, 1 at night.
    float lights = 0.0f;
    /// How hard it rains, 0 (dry) to 1: streaks drawn in the air round the camera.
    float rain = 0.0f;
    /// Seconds of the scene's clock: what moves by itself in the air (the rain's fall) goes by it.
    float clock = 0.0f;
};

/// A view of the world: camera position and orientation, lens.
struct CameraView {
    glm::mat4 world{1.0f};    ///< the camera object's world matrix (looks along its +z, y up)
    float fov_degrees = 60.0f;  ///< vertical
    float near_clip = 0.1f, far_clip = 1000.0f;
};

/// One soft round sprite facing the camera (particles).
struct Billboard {
    glm::vec3 position{0.0f};
    float size = 1.0f;        ///< metres across
    glm::vec4 color{1.0f};
};

/// A ribbon through world points facing the camera (trails); widths and colours per point.
struct Ribbon {
    std::vector<glm::vec3> points;
    std::vector<float> widths;
    std::vector<glm::vec4> colors;
};

/// Draw-list of one frame's 3D world. Meshes are uploaded once per owner and
/// drawn instanced: every draw of the same mesh, sub-mesh and material in a
/// frame is one draw call.
class Scene3D {
public:
    virtual ~Scene3D() = default;
    virtual void set_camera(const CameraView& c) = 0;
    virtual void set_look(const SceneLook& l) = 0;
    /// Draws sub-mesh `submesh` of the mesh `owner` points to. `fill` is asked for the
    /// data only when the mesh is not on the GPU yet (or its owner died and a new one took the address).
    virtual void draw_mesh(const std::shared_ptr<const void>& owner, const std::function<MeshData()>& fill,
                           std::size_t submesh, const DrawMaterial& material, const glm::mat4& model) = 0;
    virtual void draw_billboards(std::span<const Billboard> b) = 0;
    virtual void draw_ribbon(const Ribbon& r) = 0;
};

/// 2D drawing in screen pixels (origin top-left) on top of the interface.
class Painter2D {
public:
    virtual ~Painter2D() = default;
    virtual glm::vec2 screen_size() const = 0;
    virtual void rect(const ScreenRect& r, glm::vec4 color) = 0;
    /// A picture (from the picture source or the generated ones) stretched over `r`.
    virtual void picture(const ScreenRect& r, std::string_view name, glm::vec4 tint) = 0;
    /// Text in a box, `px` pixels high, aligned as Text::Alignment (0–8), wrapped to the box.
    virtual void text(const ScreenRect& r, std::string_view utf8, float px, glm::vec4 color, int alignment) = 0;
};

/// A device event as the system would deliver it (tools and tests play the
/// devices with it): it joins the window's event queue and is handled at the
/// next poll, exactly like one from the hardware.
struct DeviceEvent {
    enum class Kind { key, mouse_button, mouse_motion, finger };
    enum class Phase { down, move, up };
    Kind kind = Kind::key;
    std::string key;          ///< key: its name ("W", "E", "Space", "Escape")
    int button = 1;           ///< mouse_button: 1 left, 2 middle, 3 right
    bool down = true;         ///< key, mouse_button
    glm::vec2 point{0.0f};    ///< mouse_button, finger: pixels, origin top-left
    glm::vec2 motion{0.0f};   ///< mouse_motion: pixels moved (x right, y down)
    int finger = 0;           ///< finger: which one
    Phase phase = Phase::down;  ///< finger
};

/// A press the devices make on the game between frames, told just before it
/// acts: an interface button about to be clicked (mouse, finger, gamepad A, a
/// tap) or the back key (Escape, the gamepad's B or Back).
struct DevicePress {
    enum class Kind { button, back };
    Kind kind = Kind::button;
    Handle<Component> button;  ///< Kind::button: the Button
};

/// What the last drawn frame cost.
struct FrameStats {
    int draw_calls = 0;
    int triangles = 0;
    int meshes_drawn = 0;   ///< draw_mesh calls (before instancing)
    double frame_ms = 0.0;  ///< CPU time of the last end_frame (drawing and presenting)
};

class Window : public FrameHook, public AudioBackend {
public:
    /// Opens the window on `e` (hooks itself in, sets itself as the audio backend).
    /// nullptr with `error` set when no window or no GL context of the asked kind can be made.
    static std::unique_ptr<Window> open(Engine& e, const WindowConfig& config, std::string& error);
    ~Window() override;

    /// Reads the devices; presses and releases of interface buttons run
    /// Button::click() here, between frames. Call once before each Engine::frame
    /// (begin_frame does it when it was not called).
    void poll_events();
    /// The player closed the window.
    bool close_requested() const;
    /// Drawable size in pixels (high-DPI screens: more than the window's points).
    glm::ivec2 drawable_size() const;
    /// The screen the interface is laid out for: the drawable's size, the density
    /// boost of the display, the safe area.
    UiScreen ui_screen() const;
    /// Pixels of each edge the interface keeps its buttons and texts out of.
    void set_safe_area(const Insets& insets);
    /// The display's density, pixels per inch (0: the one SDL reports).
    void set_density(float dpi);
    /// The density the interface is laid out for, pixels per inch of the drawable.
    float density() const;
    void set_fullscreen(bool on);
    /// Puts text on the system clipboard.
    void set_clipboard_text(const std::string& utf8);
    /// Hands a web address to the system browser; false when the system could not.
    bool open_in_browser(const std::string& url);
    /// Presses and releases the pointer at `point` (pixels, origin top-left), as a
    /// mouse click or a finger tap does: the overlay first, then the interface
    /// button under it, through Button::click(). Returns what took the press:
    /// "overlay", "button", "interface" (a graphic with no button) or "world".
    std::string tap(glm::vec2 point);
    /// Queues a device event. False with `error` set (an unknown key name).
    bool push_event(const DeviceEvent& ev, std::string& error);
    /// This frame's device summary (after poll_events).
    const DeviceControls& controls() const;
    /// Called from poll_events with the devices' summary, before the frame latches input.
    void on_controls(std::function<void(const DeviceControls&)> f);
    /// Called with every press the devices make on the game (see DevicePress).
    void on_press(std::function<void(const DevicePress&)> f);

    /// Adds a source of 3D content, asked every drawn frame.
    void add_scene_source(std::function<void(Engine&, Scene3D&)> f);
    /// Adds drawing over the interface (the ad overlay), in the order added.
    void add_overlay(std::function<void(Engine&, Painter2D&)> f);
    /// Gives the overlay the first say on a press at a point (true: it took it).
    void set_overlay_press(std::function<bool(Engine&, glm::vec2 point)> f);
    /// Where raw images and overlays find pictures by name before the generated ones.
    void set_picture_source(std::function<std::optional<PictureView>(std::string_view)> f);

    /// Draws the current state and writes it as a PNG. False with `error` set.
    bool capture(const std::filesystem::path& file, std::string& error);
    /// Writes the picture of frame `frame` (Time::frame_count) when it is drawn.
    void capture_at_frame(std::uint64_t frame, std::filesystem::path file);
    /// Whether the capture asked with capture_at_frame was written (and its error if not).
    bool capture_done() const;
    const std::string& capture_error() const;

    FrameStats stats() const;
    /// Where the window's start stood when: its steps in order ("sdl_video",
    /// "window", "context", "font", "gpu", then "first_draw" and "first_swap"
    /// in the first frame, "pads" and "audio" in the next), each the end of that step on
    /// the steady clock, which every process of the system shares.
    const std::vector<std::pair<const char*, std::chrono::steady_clock::time_point>>& start_marks() const;

    // ---- the life cycle, as a phone's activity lives it ----
    // The phone's SDL events (SDL_APP_WILLENTERBACKGROUND, SDL_APP_DIDENTERBACKGROUND,
    // SDL_APP_DIDENTERFOREGROUND) and, with background_on_focus_loss, the desktop
    // window's focus run these; tools run them through the driver.

    /// Goes to the background: the profile is committed, the game (Engine::set_app_paused)
    /// and its sound held, nothing drawn or captured. Again while away: nothing.
    void enter_background();
    /// Comes back: a lost context is made anew and every GPU resource rebuilt from
    /// what the window and the engine hold, then the game and its sound go on.
    /// False with `error` set when no context can be made.
    bool enter_foreground(std::string& error);
    /// Lets the GL context go with everything on it, as a phone's system may while
    /// the app is away (going to the background first).
    void lose_context();
    bool in_background() const;
    /// Whether the context is gone, to be made anew on the way back.
    bool context_lost() const;
    /// Contexts made since the window opened (1 until one was lost).
    int contexts_made() const;

    // FrameHook
    void begin_frame(Engine& e) override;
    void end_frame(Engine& e) override;
    // AudioBackend
    void play(const AudioSource& source, const std::string& clip, float volume_scale, bool one_shot) override;
    void stop(const AudioSource& source) override;

    struct Impl;

private:
    explicit Window(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace engine
