#pragma once
// Level play: the level start and control modes (gamestarter), the in-level
// interface that referees the level (ingamegui), enemy waves and deaths,
// traffic, the level's sound, and the small triggers and timers of the play
// scene. Names are the game's own, as the scene files use them.
#include <array>
#include <span>
#include <string>
#include <vector>

#include <glm/glm.hpp>

#include "engine/animator.h"
#include "engine/audio.h"
#include "engine/engine.h"
#include "engine/physics.h"
#include "engine/run_state.h"
#include "engine/ui.h"
#include "kit/mesh.h"
#include "kit/minimap.h"
#include "kit/navigation.h"
#include "kit/shooter.h"
#include "kit/view.h"

namespace engine { class Registry; }

// ---------------------------------------------------------------- level start

/// The root of one level's district, its template's root: where the hero
/// starts, where the route ends, and the district's wave groups by wave
/// number, counted from 0 within the level (what its volumes' wave_no name).
class LevelDistrict : public engine::Component {
public:
    engine::ObjectHandle start_point;
    engine::ObjectHandle victory_spot;
    std::vector<engine::ObjectHandle> waves;
};

/// Control mode of the level, as gamestarter switches it.
enum class ControlMode { waiting, on_foot, driving, getting_out, dancing };
const char* control_mode_name(ControlMode m);

/// Shows the chosen level, places and dresses the hero, holds play behind the
/// start panel and switches the hero between on-foot and driving control.
class gamestarter : public engine::Behaviour {
public:
    engine::ObjectHandle ingame_panel;
    engine::ObjectHandle start_panel;
    /// Entry 0 is the hero; entry 2 is hidden by scale 0 and shown again at the
    /// scale it had; the others are switched.
    std::vector<engine::ObjectHandle> thirdpersoncontroller;
    /// The driving set; unset entries are skipped.
    std::vector<engine::ObjectHandle> carscontroller;
    struct Run : engine::Service {
        engine::ObjectHandle current_car_player;
        engine::Handle<gamestarter> instance;
    };
    /// The vehicle the hero may take or drives (written by the traffic).
    static engine::ObjectHandle& current_car_player() { return engine::run_state<Run>().current_car_player; }
    /// The level's starter, set when it is enabled.
    static engine::Handle<gamestarter>& instance() { return engine::run_state<Run>().instance; }
    engine::ObjectHandle exit_transform;
    engine::ObjectHandle inventory;
    /// Template of the victory dancer.
    std::string dance;
    std::vector<kit::MaterialRef> orignal;
    std::vector<kit::MaterialRef> player1, player2, player3, player4, player5, player6;
    std::vector<engine::ObjectHandle> other_item;
    engine::ObjectHandle shoot_btn;
    engine::ObjectHandle music;
    engine::ObjectHandle win_music;
    /// The template of each level's district by level number ("levels/Level7");
    /// the level start makes the chosen one alone, under `level_holder`.
    std::vector<std::string> levels;
    /// Where the chosen level's district is made (the scene's "Levels").
    engine::ObjectHandle level_holder;

    /// The mode the switches left the level in (for the driver and the interface).
    ControlMode mode = ControlMode::waiting;

    static gamestarter* get();
    /// The root of the district made at this level's start (it carries
    /// LevelDistrict); unset before the start or when the level has none.
    engine::ObjectHandle level() const { return level_; }
    /// What the level's navigation mesh is made for (the people walking about stay out of it).
    static kit::NavSettings navigation_settings();
    /// The district's LevelDistrict, or nullptr.
    const LevelDistrict* district() const;

    void awake() override;
    void on_enable() override;
    void start() override;

    void start_btn_pressed();
    void enable_car_controls();
    void thirdperson_btn_pressed();
    void enable_thirdperson_control();
    void dance_start();
    void nowstart();
    void off_all_controls();
    void start_point_position();
    void set_inventory();
    void enable_shoot();

private:
    void apply_skin();
    void make_level();
    void take_up_weapon();
    void reserve_level_clones(engine::ObjectHandle level);
    void build_navigation(engine::ObjectHandle level, const std::string& level_template);
    void forget_other_levels(const std::string& level_template);
    void follow_on_minimap(engine::ObjectHandle target);
    void install_projectile_hook();
    void hide_by_scale(engine::ObjectHandle h);
    void show_by_scale(engine::ObjectHandle h);
    glm::vec3 shown_scale_{1.0f};  // entry 2's scale while it is hidden by scale 0
    bool scale_hidden_ = false;
    engine::ObjectHandle level_;
};

// ------------------------------------------------------------ the interface

/// The referee of a level: panels, kill count, win and fail, rewards, pause.
class ingamegui : public engine::Behaviour {
public:
    engine::ObjectHandle ingame_panel;
    engine::ObjectHandle pause_panel;
    engine::ObjectHandle fail_panel;
    engine::ObjectHandle complete_panel;
    engine::ObjectHandle loading_panel;
    engine::ObjectHandle double_panel;
    engine::ObjectHandle car_btn;
    struct Run : engine::Service {
        engine::Handle<ingamegui> instance;
    };
    /// The level's interface, set when it is enabled and started.
    static engine::Handle<ingamegui>& instance() { return engine::run_state<Run>().instance; }
    std::vector<engine::ObjectHandle> disable_object;
    engine::Handle<engine::Text> total_coins;
    engine::Handle<engine::Text> giving_coins;
    engine::Handle<engine::Text> remaining_coins;
    engine::Handle<engine::Text> coins_earn;
    engine::Handle<engine::Text> double_txt;
    std::vector<int> total_coins_win;
    int total_giving_point = 0;
    engine::ObjectHandle pick_car_panel;
    std::vector<int> totelenemies;
    int killed_enemies = 0;
    /// What the back key presses: the pause button in play, the resume button while paused.
    engine::Handle<engine::Button> pause_button;
    engine::Handle<engine::Button> resume_button;

    /// Run once when the level is won, after the complete panel shows (the
    /// scene binds the victory dance and its music here).
    std::vector<engine::ClickBinding> on_won;

    static ingamegui* get();
    /// Whether this level play has been won (a win pays once).
    bool won() const { return outcome_ == Outcome::won; }
    /// Whether this level play has been lost.
    bool failed() const { return outcome_ == Outcome::failed; }

    void on_enable() override;
    void start() override;
    /// The back key presses the pause or the resume button, whichever takes presses.
    void update() override;

    void counter();
    void failed_game();
    void win_game();
    void tut_active();
    void disable_all();
    void enable_all();

    void paused_btn_pressed();
    void resume_btn_pressed();
    void home_btn_pressed();
    void restart_btn_pressed();
    void next_btn_pressed();
    void doublecoins_pressed();
    void back_double_coins_pressed();

    void set_values();
    void winning();
    void off_all_panels();
    void show_banner();
    void hide_banner();
    void show_intersitial();
    void reward_giving();

private:
    void hide_vehicle_offer();
    void set_text(engine::Handle<engine::Text> t, const std::string& s);
    void click();
    // A level play is decided once: won or failed, never both, never twice.
    enum class Outcome { open, won, failed };
    Outcome outcome_ = Outcome::open;
};

/// GameManger.win, bound in the scene: freezes play.
class GameMangerWin : public engine::Behaviour {
public:
    void win() { engine().set_time_scale(0.0f); }
};

// ------------------------------------------------------------ waves and deaths

class WaveManager : public engine::Behaviour {
public:
    int level_start_Enemies = 3;
    std::vector<engine::ObjectHandle> waves;
    /// Enemy templates by kind; kind 0 is never cloned, kind 4 waits for level 4.
    std::vector<std::string> enemies;
    // The curve: tables indexed by GameManager1::level_no() like every per-level
    // table of the play scene, taken at the level start (use_level); a level
    // past the end of a table keeps the field or the kind as it is.
    std::vector<int> level_start_Enemies_by_level;  ///< level_start_Enemies of each level
    std::vector<std::string> enemies_by_level;      ///< entry 4 * level + k - 1: enemies[k] in that level (k = 1..4)
    std::vector<float> health_by_level;             ///< times the kind's health, for every enemy the level clones
    std::vector<float> damage_by_level;             ///< times the damage of its shots
    std::vector<float> spread_by_level;             ///< times the spread of its shots (below 1: it aims better)
    std::vector<float> reaction_by_level;           ///< times its reaction time to the hero it has just seen
    struct Run : engine::Service {
        engine::Handle<WaveManager> Instance;
    };
    /// The level's wave manager, set when it starts.
    static engine::Handle<WaveManager>& Instance() { return engine::run_state<Run>().Instance; }

    static WaveManager* get();
    /// Index of the current wave, -1 before the first.
    int current() const { return check; }
    const std::vector<engine::ObjectHandle>& spawn_points() const { return sponPoint; }
    /// Room for the spawn points of the largest wave group, so a wave's start allocates nothing.
    void reserve_spawn_points();
    /// The most enemies of each kind (by its index in enemies) there can be
    /// at once: every wave group's largest draw of active_wave, added up, and
    /// the reinforcements held ahead. The level's start reserves that many clones.
    std::vector<std::size_t> most_alive();
    /// Reinforcements (kind 1) the level keeps ready beyond its waves: the
    /// scene's timer adds one every 25 seconds, and a few of them stand at a time.
    static constexpr std::size_t kReinforcementsAhead = 4;

    /// Takes this level's entries of the per-level tables (the level start calls it; again changes nothing).
    void use_level(int level_no);
    /// Makes a fresh clone the level's enemy: its health and its weapon scaled by the level's entries.
    void make_level_enemy(engine::ObjectHandle clone);
    void start() override;
    void active_wave(int number);
    void wave_random_change();
    void off_waves();

private:
    void rebuild_spawn_points(engine::ObjectHandle group);
    /// A group's spawn points: its own transform and its active descendants.
    std::size_t spawn_points_of(engine::ObjectHandle group);
    /// One wave's start at a group of `points` spawn points, as the rules
    /// draw it: `draw(lo, hi)` gives each integer in [lo, hi), `spawn(kind,
    /// point)` gets each enemy. active_wave draws with the engine's random,
    /// most_alive walks every draw there can be.
    template <class Draw, class Spawn> void draw_wave(std::size_t points, Draw&& draw, Spawn&& spawn) const;
    std::vector<engine::ObjectHandle> sponPoint;
    int check = -1;
    int last = 2;
    float health_ = 1.0f, damage_ = 1.0f, spread_ = 1.0f, reaction_ = 1.0f;  // this level's entries of the tables
};

/// A trigger volume that starts its wave when the hero walks in.
class activeWave : public engine::Behaviour {
public:
    int wave_no = 0;
    /// Whether the volume has fired.
    bool fired() const { return check == wave_no; }
    void on_trigger_enter(engine::Collider& other) override;

private:
    int check = -1;
};

class EnemyDead : public engine::Behaviour {
public:
    void EnemyDeadFunc();
};

class persondestroy : public engine::Behaviour {
public:
    std::string blood;
    std::string death;
    bool is_famle = false;
    void person_death();
    void enable_now();
};

class DeadMe : public engine::Behaviour {
public:
    void dead_me();
    void die();
};

class RobotDeadbodyBlast : public engine::Behaviour {
public:
    bool destroy_now = false;
    float destroy_time = 3.0f;
    float force = 200.0f;
    float radius = 10.0f;
    float upwardmodifier = 1.0f;

    void on_enable() override;
    void reserve_ahead(engine::Engine& e, std::size_t clones) override;
    void explode_now();
    void destroy_me();

private:
    // Parts a body holds before its list grows (a wreck has four).
    static constexpr std::size_t kPartsAhead = 8;
    engine::Routine push_parts();
    std::vector<engine::Handle<engine::RigidBody>> thisRigidbodies;
};

// ------------------------------------------------------------ traffic

/// A spinning part (a wheel).
class rotating : public engine::Behaviour {
public:
    float xAngle = 0.0f, yAngle = 0.0f, zAngle = 0.0f;  ///< degrees per frame
    bool is_self = false;
    void update() override;
};

/// A traffic vehicle: follows its path, stops for the hero, can be taken and
/// left, blows up under the hero's shots and comes back.
class Traffic : public engine::Behaviour {
public:
    std::string destroyeffect;
    float distance = 0.0f;
    float range = 10.0f;
    engine::ObjectHandle player;
    std::vector<engine::Handle<rotating>> rotate_objects;
    engine::Handle<engine::Animator> door;
    engine::Handle<engine::Animator> entery_person;
    engine::Handle<engine::Animator> exit_person;
    bool is_buss = false;

    /// Whether the path follower is paused now.
    bool stopped() const;

    void start() override;
    void update() override;
    void on_trigger_enter(engine::Collider& other) override;
    void on_trigger_exit(engine::Collider& other) override;

    void change_to_cars();
    void enable_entery_cars();
    void enable_exit_cars();
    void change_to_thirdperson();
    void destroytraffic();
    void active_now();
    void on_tyre_rotation();
    void off_tyre_rotation();
    void off_all_animations();

private:
    void pause_path();
    void resume_path();
};

/// The hook in the hero's shooter: shots kill civilians and blow up traffic
/// before the shooter's own hit handling.
void traffic_projectile_hook(engine::Engine& e, const kit::ProjectileHit& hit);

// ------------------------------------------------------------ sound

class interactiveSound : public engine::Behaviour {
public:
    std::string btn_click;
    std::vector<std::string> rand_death_sound;
    std::string female_death;
    std::string male;
    struct Run : engine::Service {
        engine::Handle<interactiveSound> Instance;
    };
    /// The level's sound, set when it is enabled.
    static engine::Handle<interactiveSound>& Instance() { return engine::run_state<Run>().Instance; }

    static interactiveSound* get();
    void on_enable() override;
    void start() override;
    void Click();
    void play_death_sound();
    void femalePlay();
    void malePlay();

private:
    void play(const std::string& clip);
    engine::Handle<engine::AudioSource> adsource;
};

/// Keeps its audio source at the stored music or sound volume.
class AudioPause : public engine::Behaviour {
public:
    bool is_music = false;
    bool is_sound = false;
    void start() override;
    void update() override;

private:
    void apply();
    engine::Handle<engine::AudioSource> audio_source;
};

// ------------------------------------------------------------ triggers and timers

/// Fails the level when a vehicle enters it.
class failme : public engine::Behaviour {
public:
    void on_trigger_enter(engine::Collider& other) override;
};

class DestroyMe : public engine::Behaviour {
public:
    float Destroy_time = 1.5f;
    bool is_dance = false;
    engine::ObjectHandle helmet1;
    engine::ObjectHandle helmet2;
    std::vector<engine::ObjectHandle> others;
    void on_enable() override;
    void enable_win();
};

class autodisable : public engine::Behaviour {
public:
    bool is_exit_player = false;
    float wait_time = 0.0f;
    bool is_ui = false;
    void on_enable() override;
    void disable_me();
};

class TweenFragment : public engine::Behaviour {
public:
    engine::ObjectHandle TargetPos;
    float LerpTime = 1.0f;
    void start() override;
    void update() override;

private:
    glm::vec3 initPos{0.0f};
    float time = 0.0f;
};

/// A marker for the scene editor; draws nothing in the game.
class DrawGimzo : public engine::Behaviour {
public:
    float size = 1.0f;
    glm::vec4 colors{1.0f, 0.0f, 0.0f, 1.0f};
};

/// Presses the first button of its list that takes input when an input
/// action goes down (E or the gamepad's Y gets into or out of a vehicle).
class ActionButtons : public engine::Behaviour {
public:
    std::string action = "enter_vehicle";
    std::vector<engine::Handle<engine::Button>> buttons;
    void update() override;
};

/// Shows the hero's health as the fill of a bar and as a number beside it,
/// and at low health a red edge round the screen that pulses stronger the
/// lower it gets.
class HeroHealth : public engine::Behaviour {
public:
    engine::ObjectHandle hero;
    engine::Handle<engine::Image> bar;
    engine::Handle<engine::Text> number;  ///< the health as a whole number ("" unset: none)
    engine::ObjectHandle low_edge;        ///< shown below low_health; its children's images are the edge
    float low_health = 0.35f;             ///< of max_health: the edge shows below this

    /// The health the number shows (whole hit points, rounded up so a living hero never reads 0).
    int shown() const { return shown_; }
    /// How strong the red edge is now: 0 (hidden) to 1 (at 0 health).
    float low_strength() const { return low_strength_; }

    void start() override;
    void update() override;

private:
    std::vector<float> edge_alpha_;  // each edge image's own alpha, at full strength
    int shown_ = -1;
    float low_strength_ = 0.0f;
    float clock_ = 0.0f;
};

/// The weapon's box under the health bar: the rounds left in the magazine of
/// the weapon the hero holds ("12 / 15"), its name, and while it reloads a bar
/// that fills in the reload's time (`reload` shown only then).
class AmmoView : public engine::Behaviour {
public:
    engine::ObjectHandle shooter;         ///< the hero, whose ThirdPersonShooter holds the weapon
    engine::Handle<engine::Text> rounds;  ///< "left / magazine"; "" for a weapon with no magazine
    engine::Handle<engine::Text> weapon;  ///< the weapon's name
    engine::ObjectHandle reload;          ///< shown while a reload runs
    engine::Handle<engine::Image> bar;    ///< its fill: how far the reload has come

    /// The rounds the box shows; -1 when it shows none (no weapon, or one with no magazine).
    int shown_rounds() const { return shown_rounds_; }
    /// Whether the reload bar shows.
    bool shown_reloading() const { return shown_reloading_; }
    /// How full the reload bar shows, 0 to 1.
    float shown_progress() const { return shown_progress_; }

    void update() override;

private:
    int shown_rounds_ = -2;  // -2: nothing written yet
    int shown_magazine_ = -1;
    const kit::Weapon* shown_weapon_ = nullptr;
    bool shown_reloading_ = false;
    float shown_progress_ = 0.0f;
};

/// The mark at the crosshair when the hero's shots strike a living character:
/// `hit_mark` for a hit, `kill_mark` (and its sound) for the shot that kills.
class HitMarker : public engine::Behaviour {
public:
    enum class Kind { none, hit, kill };
    engine::ObjectHandle shooter;  ///< the hero, whose Shooter counts the hits and kills
    engine::ObjectHandle hit_mark;
    engine::ObjectHandle kill_mark;
    float hit_time = 0.22f;   ///< seconds a hit mark shows
    float kill_time = 0.6f;   ///< seconds a kill mark shows
    std::string hit_sound;    ///< clip the object's audio source plays at a hit
    std::string kill_sound;   ///< and at a kill

    /// What the mark shows now and for how many seconds more (0 with none).
    Kind kind() const { return kind_; }
    float time_left() const { return left_; }
    static const char* kind_name(Kind k);
    /// kind() as a number, for calls by name: 0 none, 1 hit, 2 kill.
    int kind_index() const { return static_cast<int>(kind_); }

    void start() override;
    void update() override;

private:
    void show(Kind k);
    int hits_seen_ = 0;
    int kills_seen_ = 0;
    Kind kind_ = Kind::none;
    float left_ = 0.0f;
};

/// Arcs round the crosshair toward where the shots that hurt the hero came
/// from, turning with the view and fading out. Each child is an arc: an image
/// placed on the circle toward its direction, drawn with the "damage_k"
/// picture turned nearest that way (k × 11.25 degrees).
class DamageIndicator : public engine::Behaviour {
public:
    /// One direction shown.
    struct Shown {
        glm::vec3 from{0.0f};  ///< where the shot was fired, world
        float angle = 0.0f;    ///< degrees from the view's forward: 0 ahead, 90 right, -90 left, ±180 behind
        float age = 0.0f;      ///< seconds since the hit
    };
    static constexpr int kMostShown = 4;
    engine::ObjectHandle hero;
    float show_time = 1.6f;   ///< seconds a direction shows, fading
    float radius = 215.0f;    ///< layout units from the screen centre to the arcs (the pictures are drawn for 215 at 120 wide)

    /// The directions shown now, newest first.
    std::span<const Shown> shown() const { return {shown_.data(), static_cast<std::size_t>(count_)}; }
    /// Degrees from a view's forward (its +z; +x its right) to `from`, seen from `at`, on the ground plane.
    static float view_angle(const glm::mat4& view, glm::vec3 at, glm::vec3 from);
    /// shown() for calls by name: how many, and entry i's angle and age (0 beyond the count).
    int shown_count() const { return count_; }
    float shown_angle(int i) const { return i >= 0 && i < count_ ? shown_[static_cast<std::size_t>(i)].angle : 0.0f; }
    float shown_age(int i) const { return i >= 0 && i < count_ ? shown_[static_cast<std::size_t>(i)].age : 0.0f; }

    void start() override;
    void update() override;

private:
    void draw();
    std::array<Shown, kMostShown> shown_{};
    int count_ = 0;
    int hits_seen_ = 0;
};

/// Draws the minimap on its panel: the map's areas (streets, blocks, parks,
/// water) as the rectangles under `areas`, and over them its markers as the
/// dots under `dots`. Pieces beyond what the view shows are hidden.
class MinimapView : public engine::Behaviour {
public:
    engine::ObjectHandle map;
    float size = 200.0f;  ///< layout units across the panel
    engine::ObjectHandle areas;  ///< parent of the area rectangles (images)
    engine::ObjectHandle dots;   ///< parent of the marker dots (images)
    /// The objective marker's object (ObjectiveMarker), whose target the map shows.
    engine::ObjectHandle objective;
    /// The image put on the objective's target, held to the rim when the target lies beyond the map.
    engine::ObjectHandle objective_dot;
    void update() override;

private:
    void draw_areas(const kit::Minimap& minimap);
    void draw_dots(const kit::Minimap& minimap);
    void draw_objective(const kit::Minimap& minimap);
    std::vector<kit::MinimapMarker> markers_;  // kept for their storage
    std::vector<kit::MinimapArea> areas_;
};

// ------------------------------------------------------------ the way on

/// What the objective marker points the player to.
enum class ObjectiveKind { none, wave, victory, enemy };
/// "none", "wave", "victory", "enemy".
const char* objective_kind_name(ObjectiveKind k);

/// Shows the player the way on: in a fight the nearest living enemy within
/// `fight_range`; else the nearest wave volume not yet fired; once
/// every volume has fired, the shown district's victory spot (LevelDistrict) until the player stands
/// there; after that the nearest living enemy (nothing behind the start
/// panel, in the dance or once won). Over the target while it is in
/// view (the arrow pointing down at it), else an arrow at the screen's edge
/// turned towards it; the distance in metres beside it. The player is the
/// hero on foot, or the vehicle he drives.
class ObjectiveMarker : public engine::Behaviour {
public:
    float reach = 6.0f;    ///< metres from the victory spot (along the ground) that count as being there
    float height = 2.4f;   ///< metres above the target where the marker points
    /// Metres: a living enemy this near takes the marker before the way on, so in a fight it
    /// points at the nearest foe (0: never).
    float fight_range = 0.0f;
    /// Layout units the edge arrow keeps inside the screen's sides (x) and its top and bottom (y): clear of the
    /// HUD's corners (the minimap, the touch buttons).
    glm::vec2 margin{80.0f, 200.0f};
    /// The marker's rectangle (centred on the canvas): moved over the target or to the edge; hidden with no target.
    engine::ObjectHandle pointer;
    /// The arrow picture: turned towards the target at the edge, pointing down over it.
    engine::Handle<engine::Image> arrow;
    /// Shows the distance ("42 m"), placed beside the arrow on the screen's inner side.
    engine::Handle<engine::Text> distance_text;

    // ---- what it shows this frame (after its update) ----
    /// What it points to.
    ObjectiveKind kind() const { return kind_; }
    /// The target's object (a wave volume, the victory spot, an enemy); unset with none.
    engine::ObjectHandle target() const { return target_; }
    /// World position of the target, metres.
    glm::vec3 target_position() const { return target_position_; }
    /// Metres from the player to the target (what the text shows, unrounded).
    float distance() const { return distance_; }
    /// The target is in view: the marker stands over it (else the arrow is at the edge).
    bool on_screen() const { return pointer_.on_screen; }
    /// Unit direction on the screen from its centre towards the target, x right, y up.
    glm::vec2 direction() const { return pointer_.direction; }
    /// Where the marker stands, pixels from the screen's centre, x right, y up.
    glm::vec2 screen_position() const { return pointer_.position; }
    /// Whether the player has stood at this level's victory spot.
    bool victory_reached() const { return victory_reached_; }

    /// Picks the target for a player standing at `from` (update does it every frame).
    void choose_target(glm::vec3 from);

    void start() override;
    void update() override;

private:
    bool player_position(glm::vec3& out) const;
    void show();
    ObjectiveKind kind_ = ObjectiveKind::none;
    engine::ObjectHandle target_;
    glm::vec3 target_position_{0.0f};
    float distance_ = 0.0f;
    kit::ScreenPointer pointer_;
    bool victory_reached_ = false;
    int shown_metres_ = -1;
};

/// Registers the level behaviours and their methods under their code names.
void register_level_types(engine::Registry& r);
