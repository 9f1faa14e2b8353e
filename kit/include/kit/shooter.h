#pragma once
// Weapons and projectiles, the hero's third-person shooter and the enemy AI
// (the hero's camera and crosshair are in kit/aim.h).
//
// A projectile is a point moving in a straight line; every fixed step it tests
// the segment from its previous position to its next one, so a fast shot never
// passes through a thin wall. It passes through colliders whose object has a
// tag of its shooter's pass-through list and through the shooter's own body.
// On the first collider it strikes:
//   1. the shooter's hit hook runs (game code installs it), seeing the collider;
//   2. then the shooter's own hit handling: damage to a character it struck,
//      a push to a body it struck, and the impact handed to the projectile's
//      look (its template clone) as a collision (on_collision_enter, with the
//      point and the surface normal), which places effects and removes it.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include <glm/glm.hpp>

#include "engine/physics.h"
#include "kit/aim.h"
#include "kit/character.h"

namespace kit {

/// One weapon: how fast and hard it fires, how it loads and how it looks.
struct Weapon {
    std::string name;
    float fire_rate = 4.0f;          ///< shots per second
    float damage = 25.0f;            ///< health taken from a character per hit (per pellet)
    int pellets = 1;                 ///< projectiles each shot sends, each turned by its own spread (a shotgun's load)
    int magazine = 0;                ///< rounds a magazine holds; 0: it never runs dry (and never reloads)
    float reload_time = 0.0f;        ///< seconds a reload takes, during which it does not fire
    float projectile_speed = 80.0f;  ///< metres per second
    float range = 120.0f;            ///< metres a projectile flies before it fades
    float spread = 0.0f;             ///< degrees: each shot turns by up to this much, from the run's seeded random source
    float impact = 2.0f;             ///< impulse on a struck body, newton-seconds
    engine::ObjectHandle muzzle;     ///< where shots leave; unset: in front of the chest
    std::string projectile;          ///< template cloned as the projectile's look ("" for none)
    std::string look;                ///< the weapon's own model, for the renderer
    engine::ObjectHandle model;      ///< the weapon's object in the hand, shown only while it is the one held (unset: none)
    std::string flash;               ///< template cloned at the muzzle for every shot, the muzzle flash ("" for none)
    float flash_time = 0.06f;        ///< seconds a muzzle flash shows
    std::string sound;               ///< clip the shooter's own audio source plays for every shot, the gunshot ("" for none)
};

/// What a projectile struck, as the hit hook sees it.
struct ProjectileHit {
    engine::Handle<engine::Collider> collider;  ///< the struck collider
    engine::ObjectHandle object;                ///< its object
    engine::Handle<engine::RigidBody> rigidbody;
    glm::vec3 point{0.0f};
    glm::vec3 normal{0.0f};
    glm::vec3 direction{0.0f};      ///< of flight, unit
    engine::ObjectHandle shooter;   ///< the object that fired
    engine::ObjectHandle projectile;///< its look, unset when it has none
    float damage = 0.0f;
};

/// Base of the components that fire weapons.
class Shooter : public engine::Component {
public:
    /// Tags whose colliders the shots pass through.
    std::vector<std::string> pass_through_tags;
    /// Runs for every collider a shot of this shooter strikes, before the shooter's own hit handling.
    std::function<void(const ProjectileHit&)> hit_hook;
    void set_hit_hook(std::function<void(const ProjectileHit&)> f) { hit_hook = std::move(f); }

    /// Fires `w` from its muzzle along `direction` (spread added); false while the weapon cools down,
    /// reloads or the game is paused. A weapon with a magazine spends a round a shot and starts its
    /// reload by itself when the last one is gone (or when fired empty).
    bool fire_weapon(const Weapon& w, glm::vec3 direction);
    /// Starts reloading `w` (its reload_time in game seconds); false when it has no magazine, its
    /// magazine is full or a reload already runs.
    bool reload_weapon(const Weapon& w);
    /// Fills `w`'s magazine at once and ends any reload (taking up a weapon).
    void load(const Weapon& w);
    /// Rounds left in the magazine of the weapon loaded last; -1 when it has no magazine or none was loaded.
    int rounds() const { return rounds_; }
    /// Whether a reload runs: the weapon does not fire until it ends.
    bool reloading() const { return reload_left_ > 0.0f; }
    /// How far the running reload has come, 0 to 1; 1 when none runs.
    float reload_progress() const;
    /// Projectiles fired so far (a shotgun's shot counts each pellet).
    int shots() const { return shots_; }
    /// Shots so far that struck a living character.
    int hits() const { return hits_; }
    /// Whether a shot of this shooter has struck anything yet.
    bool struck_any() const { return struck_any_; }
    /// Where the last shot that struck something struck it (world), and the object struck.
    glm::vec3 last_strike_point() const { return last_strike_point_; }
    engine::ObjectHandle last_strike_object() const { return last_strike_object_; }
    /// Of those, the shots that killed it.
    int kills() const { return kills_; }
    void update() override;

protected:
    /// fire_weapon with `spread` degrees in place of the weapon's own.
    bool fire_weapon(const Weapon& w, glm::vec3 direction, float spread);
    glm::vec3 muzzle_of(const Weapon& w) const;
    /// Readies the clones of `w`'s projectile that `shooters` shooters firing
    /// it without pause keep alive at once (engine::Engine::reserve_clones).
    void reserve_looks(engine::Engine& e, const Weapon& w, std::size_t shooters) const;
    /// Readies the muzzle flashes of `w` that `shooters` shooters keep alive at once.
    void reserve_flashes(engine::Engine& e, const Weapon& w, std::size_t shooters) const;
    /// Shows a shot leaving: the muzzle flash at `from`, turned along `direction`, and the gunshot.
    void show_shot(const Weapon& w, glm::vec3 from, glm::vec3 direction);
    float cooldown_ = 0.0f;
    int shots_ = 0;
    int rounds_ = -1;          // in the magazine; -1: no magazine loaded
    int magazine_ = 0;         // what the running reload fills it to
    float reload_left_ = 0.0f, reload_time_ = 0.0f;

private:
    friend class Projectiles;
    int hits_ = 0;
    bool struck_any_ = false;
    glm::vec3 last_strike_point_{0.0f};
    engine::ObjectHandle last_strike_object_;
    int kills_ = 0;
};

/// The projectiles in flight (an engine service; it steps after the physics world).
class Projectiles : public engine::Service, private engine::FrameHook {
public:
    explicit Projectiles(engine::Engine& e);
    ~Projectiles() override;
    Projectiles(const Projectiles&) = delete;
    Projectiles& operator=(const Projectiles&) = delete;

    /// Seconds a shot's look stays where it struck, for what it leaves there to play out.
    static constexpr float kLookAfterHit = 2.0f;
    /// Shots in flight the lists hold before they grow.
    static constexpr std::size_t kShotsAhead = 256;

    struct Shot {
        glm::vec3 position{0.0f};
        glm::vec3 velocity{0.0f};
        glm::vec3 origin{0.0f};  ///< where it was fired
        float life = 1.0f;  // seconds left
        float damage = 0.0f;
        float impact = 0.0f;
        engine::ObjectHandle shooter;
        engine::Handle<Shooter> source;
        engine::ObjectHandle look;
        std::span<const std::string> pass_through;  ///< a list from tag_list()
    };
    /// The same tags as `tags`, kept by the service for as long as it lives, so
    /// shots can name them without a copy apiece (lists are kept once each).
    std::span<const std::string> tag_list(const std::vector<std::string>& tags);
    /// Launches a shot (its look, if any, is already cloned).
    void launch(Shot s);
    const std::vector<Shot>& in_flight() const { return shots_; }
    /// One step of `dt` seconds (the engine calls it after each physics step).
    void step(float dt);

private:
    void fixed_step(engine::Engine&, float dt) override { step(dt); }
    void strike(const Shot& s, const engine::RaycastHit& hit);
    engine::Engine& engine_;
    std::vector<Shot> shots_;
    std::vector<Shot> flying_, kept_;  // step()'s scratch lists, kept for their storage
    std::vector<engine::ContactPoint> strike_contacts_;           // strike()'s scratch lists,
    std::vector<engine::Handle<engine::Component>> strike_receivers_;  // kept for their storage
    std::vector<std::unique_ptr<const std::vector<std::string>>> tag_lists_;
};

/// The hero's on-foot control: moves the character from the input actions
/// (move relative to the camera, look, fire, jump), faces the aim, and fires
/// the current weapon from the muzzle toward the point under the crosshair
/// of the camera that follows it (along the aim when none does).
class ThirdPersonShooter : public Shooter {
public:
    std::vector<Weapon> weapons;
    int current_weapon = 0;
    float look_speed = 120.0f;  ///< degrees per second at full look
    float aim_yaw = 0.0f;       ///< degrees about +y (0 looks along +z)
    float aim_pitch = 0.0f;     ///< degrees, up positive
    float min_pitch = -60.0f;   ///< degrees: the look down stops here (the camera pitches with it)
    float max_pitch = 60.0f;    ///< degrees: the look up stops here
    float run_threshold = 0.7f; ///< a move longer than this runs
    bool use_input = true;      ///< off: only calls (fire, aim) drive it
    /// Parts that pitch with the aim (arms, weapon, muzzle: children of the
    /// hero), turned about his shoulders from the pose they had at the first update.
    std::vector<engine::ObjectHandle> aim_parts;
    float shoulder_height = 1.35f;  ///< metres above the origin: the line the aim parts pitch about

    /// Fires the current weapon along the aim (a fire button binds here).
    bool fire();
    /// Reloads the current weapon (the reload key and button bind here); false when it cannot now.
    bool reload();
    void next_weapon();
    /// Takes up weapon `index`: its model shows in the hand (the others' hide) and its magazine is full.
    void set_weapon(int index);
    /// Unit aim direction.
    glm::vec3 aim() const;
    const Weapon* weapon() const;
    /// Where the current weapon's shots leave, world (in front of the chest when it has no muzzle).
    glm::vec3 muzzle() const;
    /// Places the camera that follows the hero and traces its crosshair for the aim as it is now.
    void refresh_aim();
    /// Aims level the way the hero's object faces (as awake does; after he is set down somewhere).
    void face_as_placed();
    /// The crosshair of the active camera that follows the hero, null when none does.
    Crosshair* crosshair();

    void awake() override;
    void update() override;
    void reserve_ahead(engine::Engine& e, std::size_t clones) override;

private:
    struct Rest {
        engine::ObjectHandle part;
        glm::vec3 position{0.0f};
        glm::quat rotation{1.0f, 0.0f, 0.0f, 0.0f};
    };
    ThirdPersonCamera* camera();
    void pitch_parts();
    engine::Handle<ThirdPersonCamera> camera_;  // found once, looked for again when it goes
    std::vector<Rest> rest_;                    // aim_parts' poses before the first pitch
    bool rest_taken_ = false;
    float posed_pitch_ = 0.0f;
};

/// Enemy behaviour on a character controller: notices a target within range
/// and sight, and fights it fairly. It fires only along a clear line from its
/// muzzle to the target's chest (the ray meets buildings and vehicles), only
/// within `attack_range`, only once it has seen the target for
/// `reaction_time` seconds (out of sight for more than `sight_grace` seconds,
/// the count starts over), with a spread that grows with the distance and
/// with the target's speed. Seen first from off the player's screen, it is
/// heard (`cue_sound`) before its first shot. The first `warning_shots` of
/// each sighting pass beside the target, and so do its shots for
/// `off_screen_misses` seconds while the player's screen does not show it:
/// the player learns where the fire comes from before it hurts. On a navigation mesh (the
/// kit::Navigation service, built for the level it stands in) it walks the
/// mesh's ways: to the target while it cannot shoot, and between bursts of
/// `burst` shots to a new spot, cover when hurt, else a flank or its range.
/// Off any mesh it chases straight, steering round what blocks the way. It
/// stops when its character dies (the death event is the character's).
class EnemyAI : public Shooter {
public:
    enum class State : std::uint8_t { Idle, Chase, Attack, Dead };
    std::string target_tag = "Player";
    float notice_range = 25.0f;  ///< metres
    float give_up_range = 40.0f; ///< metres; beyond it the enemy forgets the target
    float keep_distance = 7.0f;  ///< metres; it stays no closer than this
    float eye_height = 1.6f;
    bool run = true;
    Weapon weapon;
    float attack_range = 30.0f;     ///< metres: it fires only at a target this near
    float reaction_time = 0.5f;     ///< seconds of sight before its first shot
    float sight_grace = 0.5f;       ///< seconds out of sight it still remembers having seen the target
    float spread_per_metre = 0.08f; ///< degrees added to the weapon's spread per metre to the target
    float spread_per_speed = 1.0f;  ///< degrees added per metre a second the target moves
    int burst = 3;                  ///< shots between two moves (on a navigation mesh)
    float move_time = 3.0f;         ///< seconds at most a move between bursts lasts
    std::string cue_sound;          ///< clip heard when it sees the target from off screen ("" for none)
    float cue_lead = 0.6f;          ///< seconds at least from the cue to its first shot
    int warning_shots = 0;          ///< shots of each new sighting that pass beside the target on purpose
    float off_screen_misses = 0.0f; ///< seconds it misses on purpose while the player's screen does not show it

    State state() const { return state_; }
    engine::ObjectHandle target() const { return target_; }
    /// Whether it is active and its character has not died.
    bool alive() const;
    /// Whether nothing stands between its eyes and the target's chest.
    bool can_see(const engine::SceneObject& target) const;
    /// Whether a shot from its muzzle would reach the target's chest unblocked.
    bool clear_shot(const engine::SceneObject& target) const;
    /// Seconds it has had the target in sight (0 before it sees it, again after it lost it).
    float sight_time() const { return sight_time_; }
    /// The spread, degrees, of a shot at a target `metres` away moving at `speed` metres a second.
    float spread_at(float metres, float speed) const;
    /// Whether it walks a way of the navigation mesh now.
    bool on_way() const { return corner_ < corners_count_; }
    /// Where the way it walks ends (its position when it walks none).
    glm::vec3 way_end() const;
    /// Times it played its cue.
    int cues() const { return cues_; }
    /// Shots it has sent beside the target on purpose.
    int warnings() const { return warnings_; }

    void awake() override;
    void update() override;
    void reserve_ahead(engine::Engine& e, std::size_t clones) override;

private:
    static constexpr const char* kPassThrough = "Bullet";  // what an enemy's sight and shots pass through by default
    static constexpr std::size_t kCorners = 24;            // corners of a way kept
    glm::vec3 steer(glm::vec3 wanted) const;
    bool off_screen() const;
    void track_sight(bool sees, float dt);
    bool warning_due() const;
    glm::vec3 aim_point(const engine::SceneObject& t, bool warning) const;
    bool walk_to(glm::vec3 goal);
    void follow_way(CharacterController& c);
    bool pick_spot(const engine::SceneObject& t, const CharacterController& c);
    State state_ = State::Idle;
    engine::ObjectHandle target_;
    float sight_time_ = 0.0f;
    float unseen_time_ = 0.0f;
    float first_shot_after_ = 0.0f;  // seconds of sight before the first shot, the cue's lead counted
    int cues_ = 0;
    int warnings_left_ = 0;       // warning shots still due in this sighting
    int warnings_ = 0;
    float unshown_time_ = 0.0f;   // seconds it has seen the target from off the player's screen
    int burst_left_ = 0;
    float move_left_ = 0.0f;      // seconds the move between bursts may still take
    float repath_left_ = 0.0f;    // seconds before a chase looks for its way again
    bool moving_ = false;         // between bursts, on its way to a new spot
    std::array<glm::vec3, kCorners> corners_{};
    std::size_t corners_count_ = 0;
    std::size_t corner_ = 0;
};

}  // namespace kit

namespace engine {
template <> struct FieldTraits<kit::Weapon> {
    static bool read(const JsonView& j, kit::Weapon& out, ReadContext& ctx);
    static JsonValue write(const kit::Weapon& v, const WriteContext& ctx);
};
template <> struct EnumNames<kit::EnemyAI::State> {
    static constexpr std::array<std::string_view, 4> names{"Idle", "Chase", "Attack", "Dead"};
};
}  // namespace engine
