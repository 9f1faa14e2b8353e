#pragma once
// The Engine: owns every scene object, runs the frame, loads scenes, and holds
// the services behaviours use (time, the profile store, randomness, input,
// audio, the platform).
//
// Frame order (Engine::frame; pinned by the frame-order probe test):
//   1. input: the back key pressed since the last frame goes down now
//      (the runner reads its commands before calling frame())
//   2. time: real delta (capped at max_delta), scaled delta = real × time scale
//   3. start() of components that became enabled and active since the last frame
//   4. frame hooks' fixed steps (physics) at a fixed rate in scaled time
//   5. update() of every enabled and active component, in creation order
//   6. delayed calls that are due, in (due time, order of scheduling)
//   7. routines whose wait is over
//   8. frame end: queued destroys, a pending scene switch, one profile commit
//   9. frame hooks' end of frame (drawing, when there is a window)
// Lists are walked as snapshots: objects made during a walk join next frame.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <typeindex>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/assets.h"
#include "engine/handle.h"
#include "engine/json_view.h"
#include "engine/object.h"
#include "engine/prefs.h"
#include "engine/random.h"
#include "engine/registry.h"
#include "engine/routine.h"
#include "engine/slot_table.h"
#include "engine/value.h"

namespace engine {

class ScenePlan;
class ClonePools;
class ObjectIndex;
class Scheduler;
struct TemplateCache;
class AudioSource;
class AudioBackend;

/// Frame clock. Headless runs use a fixed real delta, so every run repeats.
struct Time {
    double time = 0.0;             ///< scaled seconds since start
    double unscaled_time = 0.0;    ///< real seconds since start
    float delta_time = 0.0f;       ///< scaled seconds of this frame
    float unscaled_delta_time = 0.0f;  ///< real seconds of this frame (capped)
    float time_scale = 1.0f;       ///< 0 pauses scaled time, physics and delayed calls
    float max_delta = 1.0f / 3.0f; ///< one hitch never moves the world further than this
    std::uint64_t frame_count = 0; ///< frames run so far
};

/// Handle of an asynchronous scene load.
class AsyncOperation {
public:
    /// 0 when started; 1 once the scene has switched (at the end of the frame in
    /// which activation is allowed, once the file is ready). Held back, it rises
    /// by 0.1 at each frame's end, from the frame the load starts in, as the
    /// worker plans the file's objects, and stops at exactly 0.9 once the scene
    /// is ready.
    float progress() const { return progress_; }
    /// The load is over: the new scene has replaced the old one, or the load failed.
    bool is_done() const { return done_; }
    /// The load failed (no such scene, a faulty file): done, error() says why
    /// (the log has the same line). The game falls back as load_scene says.
    bool failed() const { return failed_; }
    const std::string& error() const { return error_; }
    /// With activation held back the load stops at 0.9 until this is set.
    bool allow_scene_activation = true;

private:
    friend class Engine;
    void fail(std::string error);
    float progress_ = 0.0f;
    bool done_ = false;
    bool failed_ = false;
    std::string error_;
    int index_ = -1;
    struct Pending;
    std::shared_ptr<Pending> pending_;
};

/// Engine-side seam for subsystems the game does not see (physics, drawing, ad SDK events).
class FrameHook {
public:
    virtual ~FrameHook() = default;
    /// Before start() calls of the frame, on the game thread (queued events are delivered here).
    virtual void begin_frame(Engine&) {}
    /// One fixed step of `dt` scaled seconds.
    virtual void fixed_step(Engine&, float /*dt*/) {}
    /// After the frame end (drawing).
    virtual void end_frame(Engine&) {}
};

/// What the platform does outside the game: open web addresses, quit.
class Platform {
public:
    virtual ~Platform() = default;
    /// Hands an address to the system. Only http and https reach here.
    virtual void open_url(const std::string& url) = 0;
};

/// Base of engine-wide services made on first use (the physics world, input
/// actions, the ad sandbox) and of the run's state (engine/run_state.h): one
/// per type, made in the engine's run, destroyed after every scene object is
/// gone, newest first.
class Service {
public:
    virtual ~Service() = default;
};

struct EngineConfig {
    std::filesystem::path assets = "assets";  ///< folder with project.json, scenes/, templates/
    /// What the assets are read through (engine/assets.h); none: a FolderReader on `assets`.
    std::shared_ptr<const AssetReader> reader;
    std::uint64_t seed = 1;
    float fixed_dt = 1.0f / 60.0f;            ///< physics step, scaled seconds
    int max_fixed_steps = 8;                  ///< per frame
    /// Destroyed template clones are parked and taken again by instantiate();
    /// off, every clone is built anew (the two runs are the same run).
    bool reuse_clones = true;
    /// A restart of the current scene copies a plan kept from the restart
    /// before (a few ms for the city); off, each restart reads and plans the
    /// file again (about 20 ms for the city) and no copy of the scene's
    /// objects is kept between restarts: the file is planned once the old
    /// scene is torn down, so its objects take the old ones' pool blocks.
    /// Either way every build is the file's fresh state.
    bool keep_restart_plan = true;
};

/// Scene file names and build order, from assets/project.json.
struct BuildSettings {
    std::vector<std::string> scenes;  ///< build order; index = build index
    std::vector<std::string> layers;  ///< layer names by number
    /// "fallback_scene": where the game goes when a scene cannot be loaded
    /// (the menu), by build index; -1 when project.json names none, and a
    /// failed load then changes nothing.
    int fallback_scene = -1;
};

/// The text of the exception being handled (call it only inside a catch
/// block): its what(), or "an exception of unknown type" for one that is no
/// std::exception.
std::string current_exception_text();

class Engine {
public:
    Engine(EngineConfig config, PrefsStore prefs, Registry& registry = Registry::global());
    ~Engine();
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    // ---- objects ----
    /// A new active root object (or child of `parent`) in the current scene.
    ObjectHandle create_object(std::string name, ObjectHandle parent = {});
    SceneObject* get(ObjectHandle h) const;
    Component* get(Handle<Component> h) const;
    /// The component, when alive and of type T; else nullptr. Valid for this callback only.
    template <class T> T* get(Handle<T> h) const { return dynamic_cast<T*>(get(h.template as<Component>())); }
    template <class T> bool alive(Handle<T> h) const { return get(h) != nullptr; }
    /// Queues the object (and its subtree) for destruction at the end of the frame,
    /// or after `delay` scaled seconds.
    void destroy(ObjectHandle h, float delay = 0.0f);
    /// Moves `child` under `parent` (unset: to the root), keeping its local transform.
    void set_parent(ObjectHandle child, ObjectHandle parent);
    /// Object by path from the root ("Canvas/panel/close"), or unset.
    ObjectHandle find(std::string_view path) const;
    /// First active object with this name anywhere, in hierarchy order, or
    /// unset. From a list kept by name as objects activate, deactivate, are
    /// renamed and die: no walk.
    ObjectHandle find_by_name(std::string_view name) const;
    /// Active objects with the tag, in hierarchy order (a copy of with_tag).
    std::vector<ObjectHandle> find_with_tag(std::string_view tag) const;
    /// The same list without copying, kept by the engine as objects activate,
    /// deactivate, change tag and die: valid until the next such change.
    std::span<const ObjectHandle> with_tag(std::string_view tag) const;
    /// The first active object with the tag in hierarchy order, or unset.
    ObjectHandle find_first_with_tag(std::string_view tag) const {
        auto l = with_tag(tag);
        return l.empty() ? ObjectHandle{} : l.front();
    }
    /// Whether `h` is `root` or lies under it (false when either is unset or dead).
    bool is_under(ObjectHandle h, ObjectHandle root) const {
        for (const SceneObject* o = get(h); o; o = get(o->parent()))
            if (o->handle() == root) return true;
        return false;
    }
    /// Root objects in order (scene objects, then persistent ones in the order they arrived).
    const std::vector<ObjectHandle>& roots() const { return roots_; }
    /// Every object in hierarchy order (parent before children).
    void walk(const std::function<void(SceneObject&)>& f) const;
    /// Components of type T (or derived) on alive objects, active or not, in
    /// hierarchy order (an object's in its component order). From lists kept
    /// by type as components join and objects die: no walk.
    template <class T> std::vector<T*> find_components() const {
        std::vector<T*> out;
        for_each_component_of(std::type_index(typeid(T)), [](const Component& c) { return dynamic_cast<const T*>(&c) != nullptr; },
                              [&](Component& c) { out.push_back(static_cast<T*>(&c)); });
        return out;
    }
    /// The same components handed to `f(T&)` one by one, without a list (for
    /// lookups every frame). `f` must not add, remove or destroy components.
    template <class T, class F> void each_component(F&& f) const {
        for_each_component_of(std::type_index(typeid(T)), [](const Component& c) { return dynamic_cast<const T*>(&c) != nullptr; },
                              [&](Component& c) { f(static_cast<T&>(c)); });
    }
    /// Activates or deactivates the object; an unset or dead handle is skipped (returns false).
    bool set_active(ObjectHandle h, bool on) {
        SceneObject* o = get(h);
        if (o) o->set_active(on);
        return o != nullptr;
    }
    /// Marks a root object to survive scene loads.
    void dont_destroy_on_load(ObjectHandle h);

    // ---- templates ----
    /// Clones the template assets/templates/<name>.json at a position and rotation.
    /// Unset (and an error in the log) when the template is missing or faulty.
    /// Destroyed clones are parked and taken again here, reset to the template
    /// and woken as fresh ones (core/clone_pool.h): no allocation once warm.
    ObjectHandle instantiate(std::string_view name, glm::vec3 position, glm::quat rotation, ObjectHandle parent = {});
    /// Makes `count` clones of the template ready ahead of play, for as many
    /// as can be alive at once: the template is planned now (no frame plans
    /// it later) and that many fresh copies are parked, with room in the
    /// engine's lists for all of them live, so instantiate() and destroy() of
    /// up to `count` clones allocate nothing, the first ones included. Each
    /// component of each copy gets Component::reserve_ahead. Reservations add
    /// up to the largest count asked for since the scene loaded (scene loads
    /// empty the pools); what the copies of other templates ask for in their
    /// reserve_ahead is kept apart per template and added up across them
    /// (the direct asks stay an "at least" over that sum); 0 only plans. False, with an error in the log, for a
    /// missing or faulty template.
    bool reserve_clones(std::string_view name, std::size_t count);
    /// Destroyed clones kept for instantiate() to take again (emptied by scene loads).
    std::size_t parked_clones() const;
    /// Lets go of what the engine keeps of template `name` once its copies are
    /// made (its parsed file, its plan, its clone pool): a big template copied
    /// once per start (a level's) needs none of it until it is made again,
    /// when it is read and planned anew. Copies standing now stay as they are.
    void forget_template(std::string_view name);
    /// Templates whose plans the engine keeps for their next copies.
    std::size_t cached_plans() const;
    /// Whether the engine keeps template `name`'s plan or parsed file.
    bool keeps_template(std::string_view name) const;
    /// Readies the engine, before play, for `objects` hidden objects made ahead
    /// that are shown in play and destroyed after a delay, holding `bodies`
    /// bodies and standalone colliders that join the physics world then (a
    /// crate's burst pieces): added to the room the clones reserved, so none
    /// of them allocates as it is shown, joins or goes.
    void make_room_for_shown(std::size_t objects, std::size_t bodies);

    // ---- calls by name ----
    /// Calls `method` on every component of the object that has it, in component order.
    /// Dropped for inactive objects; with `required` and no receiver, logs an error.
    bool send_message(ObjectHandle target, std::string_view method, const Value& arg = {}, bool required = true);
    /// Calls a registered method on one component; false with `error` set on a bad
    /// call or when the method threw (the error then names the object, component and method).
    bool call(Component& c, std::string_view method, std::span<const Value> args, Value& result, std::string& error);

    // ---- the error barrier ----
    /// Runs `f`, a call into `c`'s `method` (a callback, a contact, a listener),
    /// so that an exception stops here: it is logged with the object, component
    /// and method, and the caller goes on. False when `f` threw.
    template <class F> bool guarded(Component& c, std::string_view method, F&& f) {
        try {
            f();
            return true;
        } catch (...) {
            report_exception(c, method);
            return false;
        }
    }
    /// Logs the exception being handled (call it only inside a catch block) as
    /// thrown by `method` of `c`. A method that keeps throwing (an update every
    /// frame) is logged the first time only.
    void report_exception(const Component& c, std::string_view method);
    /// Runs `method` of a frame hook (physics, drawing, ad events) so that an
    /// exception stops here: logged once per hook and method, and the frame
    /// goes on. False when `f` threw.
    template <class F> bool guarded_hook(const FrameHook& h, std::string_view method, F&& f) {
        try {
            f();
            return true;
        } catch (...) {
            report_hook_exception(h, method);
            return false;
        }
    }
    /// Logs the exception being handled (inside a catch block only) as thrown by `method` of the hook `h`, once.
    void report_hook_exception(const FrameHook& h, std::string_view method);

    /// Sets a registered field from JSON text, as a scene file would; references
    /// ({"ref": path}) resolve against the live scene. False with `error` set on a bad value.
    bool set_field(Component& c, std::string_view field, std::string_view json_text, std::string& error);

    // ---- time ----
    const Time& time() const { return time_; }
    /// The game's time scale: the last value game code set, kept under the overlay's pause.
    void set_time_scale(float s) { time_.time_scale = s < 0.0f ? 0.0f : s; }
    float time_scale() const { return time_.time_scale; }
    /// Holds the game still while a full-screen ad covers it: scaled time, physics,
    /// delayed calls and sound stop whatever game code writes to the time scale,
    /// which applies again as soon as the hold ends. The ad overlay is its only user.
    void set_overlay_pause(bool on) { overlay_pause_ = on; }
    bool overlay_paused() const { return overlay_pause_; }
    /// Holds the game still while the app is in the background (the window's
    /// life cycle): time, physics, delayed calls and sound stop as under the
    /// overlay's pause, and go on as they were when it comes back.
    void set_app_paused(bool on) { app_pause_ = on; }
    bool app_paused() const { return app_pause_; }
    /// The scale frames run at: 0 under the overlay's or the app's pause, else the game's time scale.
    float effective_time_scale() const { return overlay_pause_ || app_pause_ ? 0.0f : time_.time_scale; }

    // ---- scenes ----
    const BuildSettings& build() const { return build_; }
    /// Build index of a scene name, or -1.
    int scene_index_of(std::string_view name) const;
    /// Loads a scene by name or build index, replacing the current one at the end of
    /// the frame. The file is read and checked now: a faulty or unknown scene is
    /// refused with one error in the log and returns false. With a fallback
    /// scene in project.json the game then goes there at the frame's end (or,
    /// when that is the scene refused or it cannot load either, to the build's
    /// first scene) and the player reads load_failed_notice; without, nothing
    /// changes. Asynchronous loads that fail, and a restart whose file no
    /// longer plans, fall back the same way.
    bool load_scene(std::string_view name);
    bool load_scene(int build_index);
    /// Reads and parses the scene on a worker thread; the switch happens at a
    /// frame end once the file is ready and activation is allowed.
    std::shared_ptr<AsyncOperation> load_scene_async(int build_index, bool allow_activation = true);
    /// Opens the first scene before any frame has run (the runner's start). A
    /// faulty one falls back as a failed load does, at once; false when no
    /// scene could be opened.
    bool open_scene(int build_index);
    std::shared_ptr<AsyncOperation> load_scene_async(std::string_view name, bool allow_activation = true);
    /// Name and build index of the current scene ("" and -1 before the first load).
    const std::string& scene_name() const { return scene_name_; }
    int scene_index() const { return scene_index_; }
    /// Called after every scene switch (the new objects have awoken and enabled).
    int on_scene_loaded(std::function<void(const std::string& name, int index)> f);
    void remove_scene_loaded(int id);

    // ---- the frame ----
    /// Runs one frame of `real_dt` real seconds (see the order at the top of this file).
    void frame(double real_dt);
    void add_hook(FrameHook* hook);
    void remove_hook(FrameHook* hook);

    // ---- services ----
    /// The engine's one T (constructed as T(Engine&), or T() when it takes no engine, on first use).
    template <class T> T& service() {
        static_assert(std::is_base_of_v<Service, T>, "services derive from engine::Service");
        for (auto& [type, s] : services_)
            if (type == std::type_index(typeid(T))) return static_cast<T&>(*s);
        if constexpr (std::is_constructible_v<T, Engine&>)
            services_.emplace_back(std::type_index(typeid(T)), std::make_unique<T>(*this));
        else
            services_.emplace_back(std::type_index(typeid(T)), std::make_unique<T>());
        return static_cast<T&>(*services_.back().second);
    }
    /// The T if it was made already, else nullptr.
    template <class T> T* find_service() const {
        for (auto& [type, s] : services_)
            if (type == std::type_index(typeid(T))) return static_cast<T*>(s.get());
        return nullptr;
    }
    PrefsStore& prefs() { return prefs_; }
    Random& random() { return random_; }
    Registry& registry() { return registry_; }
    const EngineConfig& config() const { return config_; }
    /// The assets folder: where every file the game's data names is looked up, and kept inside.
    const AssetRoot& assets() const { return assets_; }

    /// The device back key: press_back() makes it go down in the next frame.
    void press_back() { back_pending_ = true; }
    bool back_key_down() const { return back_down_; }
    /// Takes this frame's back key (true when it was down): the rest of the frame
    /// sees it up. For what covers the game and answers the key itself (a full-screen ad).
    bool take_back_key() { return std::exchange(back_down_, false); }

    /// Master volume of all sound, 0 to 1.
    float master_volume() const { return master_volume_; }
    void set_master_volume(float v);
    /// Whether all sound is paused: by the game, or under the overlay's or the app's pause.
    bool audio_paused() const { return audio_paused_ || overlay_pause_ || app_pause_; }
    /// The game's own sound pause (the overlay's is separate and leaves it alone).
    void set_audio_paused(bool p) { audio_paused_ = p; }
    /// Every sound played, oldest first: "<object path>:<clip>" (headless record; the older
    /// half goes when it passes 10,000).
    std::vector<std::string> played_sounds() const;
    void record_sound(const AudioSource& source, const std::string& clip);
    /// The sound device plays go to (the window build sets one; headless: none, plays are only recorded).
    void set_audio_backend(AudioBackend* b) { audio_backend_ = b; }
    AudioBackend* audio_backend() const { return audio_backend_; }

    /// Hands an http or https address to the platform; anything else is refused with a log line.
    bool open_url(std::string_view url);
    /// Addresses opened so far.
    const std::vector<std::string>& opened_urls() const { return opened_urls_; }
    void set_platform(Platform* p) { platform_ = p; }

    /// What the player reads (engine/notices.h) when a frame's save fails
    /// after saving worked: once, until a save succeeds again.
    static constexpr std::string_view save_failed_notice =
        "Progress cannot be saved right now. The game keeps trying.";
    /// What the player reads when a scene could not be loaded and the game
    /// went back to the fallback scene (or the build's first).
    static constexpr std::string_view load_failed_notice =
        "That screen could not be loaded (its files may be damaged), so the game went back.";
    /// How long the profile's own notice (PrefsStore::notice) stays on the
    /// first screen: long enough to be read through the splash.
    static constexpr double profile_notice_seconds = 8.0;

    /// Ends the run after this frame; the store is flushed first.
    void quit();
    bool quit_requested() const { return quit_requested_; }

    /// The engine currently running: the one whose frame, scene opening or teardown runs, else
    /// the newest alive; whose run state engine/run_state.h hands out. For code with no component at hand.
    static Engine* current();

private:
    friend class Component;
    friend class SceneObject;
    friend class Scheduler;

    // object model
    ObjectHandle adopt(std::unique_ptr<SceneObject> o);
    void attach(SceneObject& o, Component& c);
    void join(SceneObject& o, Component& c, bool listed);
    void propagate_active(SceneObject& root);
    void refresh_live(Component& c);
    void destroy_now(SceneObject& o, bool batch = false);
    void replan_scene(int index);
    void tear_down(bool keep_persistent);
    void sweep_unlinked();
    bool call_method(Component& c, const MethodInfo& m, std::span<const Value> args, Value& result, std::string& error);
    void free_object(SceneObject& o);
    bool is_root(const SceneObject& o) const;
    void link(SceneObject* parent, SceneObject& child);

    // The tag and type index (core/object_index.h) answers these.
    // Calls f (which changes nothing) for each component whose type is `type`
    // or derives from it (`is` tells), as find_components lists them.
    void for_each_component_of(std::type_index type, bool (*is)(const Component&), FunctionRef<void(Component&)> f) const;

    // scenes
    // The file of the scene at build index `index` (which is valid); empty,
    // with `error` naming project.json's entry, when the name leaves the
    // scenes folder or its file lies outside the assets.
    std::string scene_file(int index, std::string& error) const;
    // After a failed load of build index `failed` (-1: no such scene): plans
    // the fallback scene, else the build's first, for the frame's end and
    // tells the player. Nothing when project.json names no fallback or another
    // switch is pending already.
    void fall_back_after(int failed);
    std::shared_ptr<ScenePlan> plan_scene(int index, std::string& error);
    void keep_if_restart(const std::shared_ptr<ScenePlan>& plan, int index);
    void switch_scene(std::shared_ptr<ScenePlan> plan, int index);
    // Builds the plan's objects (from parked clones of `pool`, when it has them all); its roots go to `tops`.
    void build_plan(ScenePlan& plan, ObjectHandle parent, bool as_scene, std::vector<ObjectHandle>& tops, std::uint32_t pool = 0);
    void finish_async_loads();
    // The template's plan, planned on its first use; null (the reason in the
    // log) when it is missing or faulty. `fresh` holds a plan that cannot be kept.
    ScenePlan* clone_plan(std::string_view name, std::unique_ptr<ScenePlan>& fresh);
    // Room in the engine's lists for clones reserved ahead.
    void make_room_for_clones(const ScenePlan& plan, std::size_t count);

    EngineConfig config_;
    AssetRoot assets_;
    PrefsStore prefs_;
    Registry& registry_;
    Random random_;
    std::uint32_t serial_;  // this engine's number in the process; every handle it makes carries it
    BuildSettings build_;
    Time time_;
    double fixed_accumulator_ = 0.0;

    SlotTable<std::unique_ptr<SceneObject>> objects_;
    SlotTable<Component*> components_;
    std::vector<ObjectHandle> roots_;
    std::uint64_t link_seq_ = 0;  // stamps each object as it joins a child list: later joins come later in it
    std::unique_ptr<ObjectIndex> index_;  // objects by tag and name, components by type
    std::vector<Component*> updatables_;  // creation order; nullptr once destroyed
    std::size_t dead_updatables_ = 0;
    void compact_updatables();
    void commit_prefs();
    std::vector<Handle<Component>> start_queue_;
    std::vector<ObjectHandle> destroy_queue_;
    // Scratch lists kept for their storage, so a steady frame allocates nothing:
    std::vector<Handle<Component>> starting_;  // the frame's start queue
    std::vector<ObjectHandle> doomed_;          // the frame's destroy queue
    std::size_t queue_room_ = 0;                // room those two get at the frame's end (clones reserved)
    std::vector<ObjectHandle> walk_;            // subtrees of propagate_active and destroy_now, stacked (they nest through callbacks)
    std::vector<ObjectHandle> plan_handles_;    // build_plan's
    std::vector<ObjectHandle> clone_tops_;      // instantiate's
    std::unique_ptr<ClonePools> clone_pools_;
    std::vector<std::string> reserving_for_;   // templates whose copies reserve_clones is telling now, innermost last
    std::vector<SceneObject*> clones_made_;     // reserve_clones's
    struct CloneRoom {
        std::size_t objects = 0, components = 0, roots = 0, bodies = 0;
        std::unordered_map<const void*, std::size_t> lists;  // by tag list or component type
    } clone_room_;                              // clones reserved since the scene loaded
    std::vector<ObjectHandle> unlinked_parents_;  // parents holding dead children until sweep_unlinked()
    bool roots_unlinked_ = false;
    std::uint64_t next_serial_ = 1;

    std::unique_ptr<Scheduler> scheduler_;  // delayed calls, delayed destroys, routines

    std::string scene_name_;
    int scene_index_ = -1;
    // Kept on the game thread: templates parsed and planned for clones and
    // loads, and the plan of a restarted scene, so later restarts copy it and
    // read nothing again (a first load moves its plan's objects out, with no
    // copy). The scene document is reused from load to load (its buffers stay
    // allocated).
    std::unique_ptr<TemplateCache> template_cache_;
    bool trim_at_frame_end_ = false;  // freed pages go back to the system at the frame's end (a scene loaded, clone lists grown)
    std::shared_ptr<ScenePlan> scene_plan_;
    int scene_plan_index_ = -1;
    std::shared_ptr<ScenePlan> pending_scene_;
    int pending_scene_index_ = -1;
    bool pending_replan_ = false;  // a restart planned at the frame's end, after the old scene is gone
    std::vector<std::shared_ptr<AsyncOperation>> async_loads_;
    std::vector<std::pair<int, std::function<void(const std::string&, int)>>> scene_loaded_;
    int next_subscription_ = 1;

    std::vector<std::pair<std::type_index, std::unique_ptr<Service>>> services_;
    std::vector<FrameHook*> hooks_;
    std::vector<FrameHook*> hooks_walk_;  // the frame's snapshot of hooks_; keeps its storage between frames
    bool back_pending_ = false;
    bool back_down_ = false;
    float master_volume_ = 1.0f;
    bool audio_paused_ = false;
    bool overlay_pause_ = false;
    bool app_pause_ = false;
    // The sounds played, their texts one after another, and where each ends:
    // a play writes into storage made at the first, and allocates nothing.
    std::string played_text_;
    std::vector<std::uint32_t> played_ends_;
    std::vector<std::string> opened_urls_;
    Platform* platform_ = nullptr;
    AudioBackend* audio_backend_ = nullptr;
    bool quit_requested_ = false;
    bool saves_failing_ = false;  // the last commit failed; the player was told
    std::set<std::pair<std::uint64_t, std::string>> thrown_;  // (component serial, method) already reported
    std::set<std::pair<const void*, std::string>> hooks_thrown_;  // (hook, method) already reported
};

}  // namespace engine
