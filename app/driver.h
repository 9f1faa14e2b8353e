#pragma once
// The automation driver: one JSON object a line in, one JSON answer a line
// out. Every answer has "ok"; failures carry "error". Tests, tools and the
// demo bot play the real game through it.
//
// Other modules add commands with Driver::add_command (the ad stand-ins add
// "ads", the physics kit "bodies" and "raycast", ...).
#include <functional>
#include <iosfwd>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace engine { class Engine; class Component; class SceneObject; }

/// Thrown by a command to answer {"ok": false, "error": message}.
struct DriverError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class Driver {
public:
    /// A command gets the request and fills the answer ("ok" is added for it).
    using Command = std::function<void(Driver&, const nlohmann::json& request, nlohmann::json& answer)>;
    /// Runs `frames` frames of the game (the runner supplies it, with drawing when windowed).
    using StepFn = std::function<void(int frames)>;

    Driver(engine::Engine& engine, StepFn step);

    /// Handles one line and returns the answer line (no newline).
    std::string handle(const std::string& line);
    /// Serves commands a line each from `in` until the game or the input ends:
    /// each one recorded when a recording is on (replay::recorder), answered on
    /// its own line of `out`. The headless and the windowed runs both read here.
    void serve(std::istream& in, std::ostream& out);
    /// Whether a "quit" command was handled (or the game quit).
    bool finished() const { return finished_; }

    engine::Engine& engine() { return engine_; }
    void step(int frames) { step_(frames); }

    /// The commands every run has (step, scene, objects, find, buttons, click, call,
    /// get, set, text, fill, key, prefs, pref_set, statics, log, sounds, urls, quit).
    static void register_core_commands();
    /// Adds a command to every driver (call before the first line is handled).
    static void add_command(const std::string& name, Command c);

    // Helpers for commands.
    /// The object at request["path"]; throws when missing.
    engine::SceneObject& object_at(const nlohmann::json& request);
    /// Component of request["type"] on request["path"], or the first in the scene when no path.
    engine::Component& component_of(const nlohmann::json& request);
    /// A path for a handle, or null.
    nlohmann::json path_of(const engine::SceneObject* o) const;

    /// Values nested deeper than this in one line are refused (the answer names the limit).
    static constexpr int max_depth = 32;
    /// `v` as an integer from lo to hi; throws naming `what` when it is not an integer
    /// or out of range (never wraps).
    static long long int_of(const nlohmann::json& v, const std::string& what, long long lo, long long hi);
    /// request[key] as an integer from lo to hi (see int_of); an absent key is refused too.
    static long long int_arg(const nlohmann::json& request, const char* key, long long lo, long long hi);
    /// `v` as a float: a finite number within a float's range; throws naming `what` otherwise.
    static float float_of(const nlohmann::json& v, const std::string& what);
    /// request[key] as a float (see float_of).
    static float float_arg(const nlohmann::json& request, const char* key);

private:
    static std::map<std::string, Command>& commands();
    engine::Engine& engine_;
    StepFn step_;
    bool finished_ = false;
    // The object whose component served the current command when it named no path, and how many could have.
    std::string last_match_;
    int last_matches_ = 0;
};

/// Commands of the play kit ("input", "bodies", "raycast").
void register_kit_commands();
/// The level report ("level").
void register_level_commands();
/// What the screen shows ("view").
void register_view_commands();
/// The live enemies of the level being played (active, not dead), in hierarchy order.
std::vector<const engine::SceneObject*> live_enemies(engine::Engine& e);
/// The hero on foot: `path`, `position`, `health`; null outside a level.
nlohmann::json hero_report(engine::Engine& e);
/// Commands of the ad sandbox ("ads", "ad", "ad_sandbox").
void register_ads_commands();
/// Commands of the platform bridge ("intents").
void register_menu_commands();
