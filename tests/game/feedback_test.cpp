// What a fight shows and sounds like, headless on the real GamePlay scene at
// level 1: enemies flinch and fall, the marks at the crosshair, the arcs
// toward the shots that hurt the hero, where an enemy's gunshot is heard.
#include "support/log_guard.h"
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "engine/audio.h"
#include "game/level/level.h"
#include "kit/character.h"
#include "kit/shooter.h"
#include "support/game_world.h"

namespace {

constexpr int kSecond = 60;

class Feedback : public ::testing::Test {
protected:
    void SetUp() override {
        g.reset();
        g = std::make_unique<test::Game>("GamePlay");
        GameManager1::level_no() = 1;
        g->step(2);
        g->click("Canvas/StartPanel/StartButton");
        g->step(2);
        hero_shooter().use_input = false;
    }
    kit::ThirdPersonShooter& hero_shooter() { return g->comp<kit::ThirdPersonShooter>("Hero"); }
    kit::CharacterController& hero() { return g->comp<kit::CharacterController>("Hero"); }
    glm::vec3 hero_at() { return g->obj("Hero").world_position(); }
    /// The hero's aim on the ground plane, and its right.
    glm::vec3 ahead() {
        const glm::vec3 a = hero_shooter().aim();
        return glm::normalize(glm::vec3(a.x, 0.0f, a.z));
    }
    glm::vec3 right() { return glm::cross(glm::vec3(0, 1, 0), ahead()); }
    /// An enemy of the first kind, `metres` from the hero along `direction` (and
    /// by default on the line of the hero's muzzle, a little to his right), held still:
    /// with no target it neither walks nor fires by itself.
    kit::EnemyAI& enemy_at(glm::vec3 direction, float metres, float to_the_right = 0.3f) {
        const glm::vec3 p = hero_at() + direction * metres + right() * to_the_right;
        // Facing the hero.
        const glm::quat facing = glm::angleAxis(std::atan2(-direction.x, -direction.z), glm::vec3(0, 1, 0));
        engine::SceneObject* o = g->e->get(g->e->instantiate("EnemyGrunt", p, facing));
        auto& ai = *o->get_component<kit::EnemyAI>();
        ai.target_tag = "nobody";
        g->step(2);
        return ai;
    }
    /// The world up of a figure's object: where its head points.
    glm::vec3 up_of(const engine::SceneObject& o) { return o.world_rotation() * glm::vec3(0, 1, 0); }
    /// The hero fires along his aim until the shot strikes (or a second passes).
    void hero_fires_once() {
        auto& s = hero_shooter();
        for (int i = 0; i < kSecond && !s.fire(); ++i) g->step();
        const int hits = s.hits();
        for (int i = 0; i < 20 && s.hits() == hits; ++i) g->step();
    }
    HitMarker& marker() { return g->comp<HitMarker>("Canvas/IngamePanel/HitMarker"); }
    DamageIndicator& arcs() { return g->comp<DamageIndicator>("Canvas/IngamePanel/DamageIndicator"); }

    std::unique_ptr<test::Game> g;
};

// A hit tips the enemy a few degrees away from the hero and it stands up
// again; the shot that kills it tips it over, away from the hero, within
// the fall's frames, and the body lies there until its four seconds end.
TEST_F(Feedback, EnemiesFlinchAtAHitAndFallWhenTheyDie) {
    auto& enemy = enemy_at(ahead(), 7.0f);
    const engine::ObjectHandle body = enemy.object_handle();
    auto& reaction = *enemy.object().get_component<kit::HitReaction>();
    auto& c = *enemy.object().get_component<kit::CharacterController>();
    ASSERT_FLOAT_EQ(reaction.tilt(), 0.0f);

    hero_fires_once();
    ASSERT_EQ(c.hits_taken(), 1);
    ASSERT_FALSE(c.is_dead());
    float most = 0.0f;
    glm::vec3 leaned(0.0f);
    for (int i = 0; i < kSecond / 2; ++i) {
        if (reaction.tilt() > most) {
            most = reaction.tilt();
            leaned = up_of(enemy.object());
        }
        g->step();
    }
    EXPECT_GT(most, 8.0f) << "no flinch";
    EXPECT_GT(glm::dot(leaned, ahead()), 0.1f) << "the head goes away from the shot";
    EXPECT_FLOAT_EQ(reaction.tilt(), 0.0f) << "upright again";
    EXPECT_GT(up_of(enemy.object()).y, 0.999f);

    hero_fires_once();
    ASSERT_TRUE(c.is_dead());
    int lying_from = -1;
    for (int i = 1; i <= 4 * kSecond - 2; ++i) {
        g->step();
        engine::SceneObject* o = g->e->get(body);
        ASSERT_NE(o, nullptr) << "gone at frame " << i << " after its death";
        const glm::vec3 up = up_of(*o);
        if (lying_from < 0 && std::abs(up.y) < 0.02f) lying_from = i;
        if (lying_from > 0) {
            ASSERT_LT(std::abs(up.y), 0.02f) << "got up at frame " << i;
            EXPECT_GT(glm::dot(up, ahead()), 0.95f) << "fell toward the shooter";
        }
    }
    EXPECT_GT(lying_from, 0);
    EXPECT_LE(lying_from, 40) << "the fall takes too long";
    EXPECT_FALSE(c.is_active_and_enabled()) << "the body's capsule stays in the world";
    g->step(4);
    EXPECT_EQ(g->e->get(body), nullptr) << "the body outlives its four seconds";
}

// The mark at the crosshair follows what the hero's shot struck: a living
// enemy hurt, an enemy killed, and nothing for a shot into a body already
// dead (the body's capsule left the world: the shot flies on to whatever is behind).
TEST_F(Feedback, TheMarkShowsAHitOrAKill) {
    auto& enemy = enemy_at(ahead(), 6.0f);
    auto& c = *enemy.object().get_component<kit::CharacterController>();
    struct Shot {
        const char* what;
        HitMarker::Kind expected;
    };
    const Shot shots[] = {{"the first hit", HitMarker::Kind::hit}, {"the killing shot", HitMarker::Kind::kill}};
    for (const Shot& s : shots) {
        hero_fires_once();
        EXPECT_EQ(marker().kind(), s.expected) << s.what;
        EXPECT_GT(marker().time_left(), 0.0f) << s.what;
        const bool kill = s.expected == HitMarker::Kind::kill;
        EXPECT_EQ(g->obj("Canvas/IngamePanel/HitMarker/Hit").active_self(), !kill) << s.what;
        EXPECT_EQ(g->obj("Canvas/IngamePanel/HitMarker/Kill").active_self(), kill) << s.what;
        g->step(kSecond);
        EXPECT_EQ(marker().kind(), HitMarker::Kind::none) << "the mark outlasts " << s.what;
    }
    ASSERT_TRUE(c.is_dead());
    g->step(kSecond / 2);  // lying down
    const int kills = hero_shooter().kills();
    for (int i = 0; i < 3; ++i) hero_fires_once();
    EXPECT_EQ(marker().kind(), HitMarker::Kind::none);
    EXPECT_EQ(hero_shooter().kills(), kills);
    EXPECT_EQ(hero_shooter().kills(), 1);
}

// An enemy fires at the hero from beside or behind him: the arc points where
// the shot came from, relative to the view (the camera behind the hero looks
// along his aim), and the gunshot is heard from the enemy's side.
TEST_F(Feedback, AShotIsShownAndHeardFromWhereItCame) {
    struct Case {
        const char* where;
        float degrees;  // from the aim, clockwise seen from above: 90 is the hero's right
        float angle;    // expected on the screen
        float louder;   // how much louder the right channel than the left (negative: the left), at least; 0 not asked
    };                  // (behind, the enemy may stand beside the camera)
    const Case cases[] = {
        {"left", -90.0f, -90.0f, -0.4f},
        {"right", 90.0f, 90.0f, 0.4f},
        {"behind", 180.0f, 180.0f, 0.0f},
        {"ahead, to the right", 40.0f, 40.0f, 0.1f},
    };
    for (const Case& k : cases) {
        SetUp();
        const float a = glm::radians(k.degrees);
        auto& enemy = enemy_at(ahead() * std::cos(a) + right() * std::sin(a), 4.5f, 0.0f);
        const std::size_t sounds = g->e->played_sounds().size();
        const int hits = hero().hits_taken();
        kit::Weapon w = enemy.weapon;
        w.spread = 0.0f;
        ASSERT_TRUE(enemy.fire_weapon(w, hero().chest() - g->e->get(w.muzzle)->world_position()));
        for (int i = 0; i < 20 && hero().hits_taken() == hits; ++i) g->step();
        ASSERT_EQ(hero().hits_taken(), hits + 1) << k.where;
        g->step();

        ASSERT_EQ(arcs().shown().size(), 1u) << k.where;
        const float shown = arcs().shown()[0].angle;
        EXPECT_LT(std::abs(std::remainder(shown - k.angle, 360.0f)), 8.0f) << k.where << ": shown at " << shown;
        EXPECT_TRUE(g->obj("Canvas/IngamePanel/DamageIndicator/Arc0").active_self()) << k.where;

        const std::vector<std::string> played = g->e->played_sounds();
        const std::string gunshot = enemy.object().path() + ":pistol";
        EXPECT_NE(std::find(played.begin() + static_cast<std::ptrdiff_t>(sounds), played.end(), gunshot), played.end()) << k.where;
        EXPECT_NE(std::find(played.begin() + static_cast<std::ptrdiff_t>(sounds), played.end(), "Hero:hurt"), played.end()) << k.where;
        const engine::Heard heard = enemy.object().get_component<engine::AudioSource>()->heard();
        if (k.louder != 0.0f) {
            EXPECT_GT((heard.right - heard.left) / k.louder, 1.0f) << k.where << ": left " << heard.left << ", right " << heard.right;
        }

        // The arc fades and goes.
        g->step(2 * kSecond);
        EXPECT_TRUE(arcs().shown().empty()) << k.where;
        EXPECT_FALSE(g->obj("Canvas/IngamePanel/DamageIndicator/Arc0").active_self()) << k.where;
    }
}

// Every shot, the hero's and an enemy's: a muzzle flash at the muzzle for a
// few frames, the gunshot from the shooter, a tracer flying.
TEST_F(Feedback, EveryShotFlashesSoundsAndLeavesATracer) {
    auto& enemy = enemy_at(ahead(), 12.0f);
    auto count_named = [&](const std::string& name) {
        int n = 0;
        for (auto h : g->e->roots())
            if (auto* o = g->e->get(h); o && o->name() == name && o->active_self()) ++n;
        return n;
    };
    struct Shooter {
        const char* who;
        std::function<bool()> fire;
        std::string sound;
    };
    const Shooter shooters[] = {
        {"the hero", [&] { return hero_shooter().fire(); }, "Hero:shot"},
        {"an enemy", [&] { return enemy.fire_weapon(enemy.weapon, hero().chest() - g->e->get(enemy.weapon.muzzle)->world_position()); },
         enemy.object().path() + ":pistol"},
    };
    for (const Shooter& s : shooters) {
        g->step(kSecond);
        const std::size_t sounds = g->e->played_sounds().size();
        ASSERT_EQ(count_named("MuzzleFlash"), 0) << s.who;
        ASSERT_TRUE(s.fire()) << s.who;
        const std::vector<std::string> played = g->e->played_sounds();
        EXPECT_NE(std::find(played.begin() + static_cast<std::ptrdiff_t>(sounds), played.end(), s.sound), played.end()) << s.who;
        EXPECT_EQ(count_named("MuzzleFlash"), 1) << s.who;
        const auto& flying = g->e->service<kit::Projectiles>().in_flight();
        ASSERT_FALSE(flying.empty()) << s.who;
        const engine::SceneObject* look = g->e->get(flying.back().look);
        ASSERT_NE(look, nullptr) << s.who << ": no tracer";
        EXPECT_FALSE(look->children().empty()) << s.who << ": the tracer has no trail";
        g->step(2);
        EXPECT_EQ(count_named("MuzzleFlash"), 1) << s.who << ": the flash shows a few frames";
        g->step(6);
        EXPECT_EQ(count_named("MuzzleFlash"), 0) << s.who << ": the flash stays";
    }
}

// The angle of a point from a view, as the arcs are laid.
TEST(DamageDirection, AngleFromTheView) {
    struct Case {
        float view_yaw;  // degrees the view is turned from +z toward +x
        glm::vec3 from;  // seen from the origin
        float angle;
    };
    const Case cases[] = {
        {0, {0, 0, 5}, 0},      {0, {5, 0, 0}, 90},     {0, {-5, 0, 0}, -90},  {0, {0, 3, -5}, 180},
        {90, {5, 0, 0}, 0},     {90, {0, 0, 5}, -90},   {-45, {-3, 0, 3}, 0},  {180, {0, 0, 5}, 180},
    };
    for (const Case& c : cases) {
        const glm::mat4 view = glm::mat4_cast(glm::angleAxis(glm::radians(c.view_yaw), glm::vec3(0, 1, 0)));
        const float a = DamageIndicator::view_angle(view, glm::vec3(0.0f), c.from);
        EXPECT_LT(std::abs(std::remainder(a - c.angle, 360.0f)), 0.01f) << c.view_yaw << " -> " << a;
    }
}

// Health as a number beside the bar, and the red edge from low health on.
TEST_F(Feedback, HealthShowsAsANumberAndLowHealthReddensTheEdge) {
    auto& health = g->comp<HeroHealth>("GameManager");
    const std::string number = "Canvas/IngamePanel/HealthBack/Number";
    struct Case {
        float health;
        const char* text;
        bool edge;
    };
    for (const Case& c : {Case{200, "200", false}, Case{99.5f, "100", false}, Case{71, "71", false}, Case{60, "60", true},
                          Case{0.4f, "1", true}}) {
        hero().health = c.health;
        g->step(2);
        EXPECT_EQ(g->comp<engine::Text>(number).text, c.text);
        EXPECT_EQ(health.shown(), std::stoi(c.text));
        EXPECT_EQ(g->obj("Canvas/IngamePanel/LowHealthEdge").active_self(), c.edge) << c.health;
        EXPECT_EQ(health.low_strength() > 0.0f, c.edge) << c.health;
    }
}

}  // namespace
