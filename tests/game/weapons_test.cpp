// The shop's six weapons as the game loads them: their figures rise with the
// price, the shop and the hero fire the same ones, the weapon chosen is the
// one the hero holds and fires in a level, and its magazine shows on the HUD.
#include "support/log_guard.h"
#include <gtest/gtest.h>

#include <algorithm>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "game/level/level.h"
#include "game/menu/weapon_shop.h"
#include "kit/character.h"
#include "kit/input.h"
#include "kit/shooter.h"
#include "support/game_world.h"

namespace {

constexpr int kSecond = 60;

// Seconds of fire a kill of `health` takes, magazine after magazine: the shots
// it needs at the fire rate, and its share of the reloads.
float time_per_kill(const kit::Weapon& w, float health) {
    const float a_shot = w.damage * static_cast<float>(w.pellets);
    const float shots = std::ceil(health / a_shot);
    return shots / w.fire_rate + (w.magazine > 0 ? shots / static_cast<float>(w.magazine) * w.reload_time : 0.0f);
}

// Damage a second held on the trigger, reloads counted.
float sustained_dps(const kit::Weapon& w) {
    const float a_shot = w.damage * static_cast<float>(w.pellets);
    if (w.magazine <= 0) return a_shot * w.fire_rate;
    const float m = static_cast<float>(w.magazine);
    return a_shot * m / (m / w.fire_rate + w.reload_time);
}

struct Loaded {
    std::vector<kit::Weapon> hero, shop;
    std::vector<int> prices;
    std::vector<float> enemy_health;  // of every kind a wave sends
};

Loaded load_tables() {
    Loaded out;
    {
        test::Game play("GamePlay");
        play.step(2);
        out.hero = play.comp<kit::ThirdPersonShooter>("Hero").weapons;
        const WaveManager& waves = play.comp<WaveManager>("GameManager");
        // Every kind some level's waves send (the curve's kinds by level), each once.
        std::vector<std::string> kinds;
        for (const auto* list : {&waves.enemies, &waves.enemies_by_level})
            for (std::size_t k = list == &waves.enemies ? 1 : 0; k < list->size(); ++k)
                if (std::find(kinds.begin(), kinds.end(), (*list)[k]) == kinds.end()) kinds.push_back((*list)[k]);
        for (const std::string& kind : kinds) {
            engine::SceneObject* o = play.e->get(play.e->instantiate(kind, {0, -500, 0}, glm::quat(1, 0, 0, 0)));
            if (auto* c = o ? o->get_component<kit::CharacterController>() : nullptr) out.enemy_health.push_back(c->max_health);
        }
    }
    test::Game menu("Menu");
    menu.step(2);
    out.shop = menu.comp<weaponSelection>("Canvas/WeaponPanel").weapons;
    for (std::size_t k = 1; k <= out.shop.size(); ++k)
        out.prices.push_back(std::stoi(menu.comp<engine::Text>("Canvas/WeaponPanel/Gun" + std::to_string(k) + "/LockedPanel/Price").text));
    return out;
}

// The six weapons' figures as the play scene arms the hero: each dearer one
// deals more damage a second (reloads counted), scatters less and kills each
// enemy kind no slower, and the dearest kills about 2 to 2.5 times faster
// than the pistol a new player starts with. The shop shows the same figures.
TEST(Weapons, TheFiguresRiseWithThePriceAndTheShopShowsTheOnesFired) {
    const Loaded t = load_tables();
    ASSERT_EQ(t.hero.size(), 6u);
    ASSERT_EQ(t.shop.size(), 6u);
    ASSERT_EQ(t.prices.size(), 6u);
    ASSERT_FALSE(t.enemy_health.empty());
    std::printf("%-9s %6s %6s %6s %7s %6s %6s %6s %8s %9s\n", "weapon", "price", "damage", "pellet", "rate/s", "spread",
                "magaz", "reload", "dps", "s a kill");
    std::vector<float> mean_kill;
    for (std::size_t k = 0; k < t.hero.size(); ++k) {
        const kit::Weapon& w = t.hero[k];
        float kill = 0.0f;
        for (float h : t.enemy_health) kill += time_per_kill(w, h) / static_cast<float>(t.enemy_health.size());
        mean_kill.push_back(kill);
        std::printf("%-9s %6d %6.0f %6d %7.1f %6.2f %6d %6.1f %8.1f %9.3f\n", w.name.c_str(), t.prices[k], w.damage, w.pellets,
                    w.fire_rate, w.spread, w.magazine, w.reload_time, sustained_dps(w), kill);
        SCOPED_TRACE(w.name);
        const kit::Weapon& s = t.shop[k];
        EXPECT_EQ(s.name, w.name);
        EXPECT_EQ(s.damage, w.damage);
        EXPECT_EQ(s.pellets, w.pellets);
        EXPECT_EQ(s.fire_rate, w.fire_rate);
        EXPECT_EQ(s.spread, w.spread);
        EXPECT_EQ(s.magazine, w.magazine);
        EXPECT_EQ(s.reload_time, w.reload_time);
        EXPECT_GT(w.magazine, 0) << "every shop weapon reloads";
        EXPECT_GT(w.reload_time, 0.0f);
        EXPECT_TRUE(w.model.is_set()) << "no model in the hand";
        EXPECT_TRUE(w.muzzle.is_set());
        if (k == 0) continue;
        const kit::Weapon& cheaper = t.hero[k - 1];
        EXPECT_GT(t.prices[k], t.prices[k - 1]);
        EXPECT_GT(sustained_dps(w), sustained_dps(cheaper));
        EXPECT_LT(w.spread, cheaper.spread);
        EXPECT_LT(mean_kill[k], mean_kill[k - 1]);
        for (float h : t.enemy_health) EXPECT_LE(time_per_kill(w, h), time_per_kill(cheaper, h) * 1.5f) << "health " << h;
    }
    const float faster = mean_kill.front() / mean_kill.back();
    std::printf("the dearest kills %.2f times faster than the first\n", faster);
    EXPECT_GE(faster, 2.0f);
    EXPECT_LE(faster, 2.6f);
}

// Weapon k chosen in the shop ("gun_no") is the one the hero holds (its model
// alone in his hands) and fires at level start: an enemy in front of him
// loses that weapon's damage a shot, and the HUD counts the round spent.
TEST(Weapons, TheChosenWeaponIsTheOneHeHoldsAndFires) {
    const char* models[] = {"Pistol", "Revolver", "Smg", "Shotgun", "Rifle", "Sniper"};
    for (int k = 1; k <= 6; ++k) {
        SCOPED_TRACE("weapon " + std::to_string(k));
        auto prefs = engine::PrefsStore::in_memory();
        prefs.set_int("gun_no", k);
        prefs.set_int("gun_bought", 6);
        test::Game g("GamePlay", std::move(prefs));
        GameManager1::level_no() = 1;
        g.step(2);
        g.click("Canvas/StartPanel/StartButton");
        g.step(2);
        auto& s = g.comp<kit::ThirdPersonShooter>("Hero");
        s.use_input = false;
        ASSERT_EQ(s.current_weapon, k - 1);
        for (int m = 0; m < 6; ++m)
            EXPECT_EQ(g.obj(std::string("Hero/Gun/") + models[m]).active_in_hierarchy(), m == k - 1) << models[m];
        const kit::Weapon& w = *s.weapon();
        // A still enemy of much health 6 m ahead, on the line of his muzzle.
        const glm::vec3 a = s.aim(), ahead = glm::normalize(glm::vec3(a.x, 0.0f, a.z));
        const glm::vec3 right = glm::cross(glm::vec3(0, 1, 0), ahead);
        const glm::vec3 at = g.obj("Hero").world_position() + ahead * 6.0f + right * 0.3f;
        engine::SceneObject* o = g.e->get(g.e->instantiate("EnemyGrunt", at, glm::angleAxis(std::atan2(-ahead.x, -ahead.z), glm::vec3(0, 1, 0))));
        ASSERT_NE(o, nullptr);
        o->get_component<kit::EnemyAI>()->target_tag = "nobody";
        auto& c = *o->get_component<kit::CharacterController>();
        c.max_health = c.health = 1000.0f;
        g.step(2);
        ASSERT_TRUE(s.fire());
        for (int i = 0; i < kSecond / 2; ++i) g.step();
        EXPECT_FLOAT_EQ(1000.0f - c.health, w.damage * static_cast<float>(w.pellets)) << "a shot of " << w.name;
        EXPECT_EQ(s.rounds(), w.magazine - 1);
        const AmmoView& hud = g.comp<AmmoView>("Canvas/IngamePanel/AmmoBox");
        EXPECT_EQ(hud.shown_rounds(), w.magazine - 1);
        EXPECT_EQ(g.comp<engine::Text>("Canvas/IngamePanel/AmmoBox/Rounds").text,
                  std::to_string(w.magazine - 1) + " / " + std::to_string(w.magazine));
        EXPECT_EQ(g.comp<engine::Text>("Canvas/IngamePanel/AmmoBox/Weapon").text, w.name);
    }
}

// Held on the trigger the pistol empties its magazine; the reload bar shows
// and fills in the reload's time, the hero does not fire meanwhile, and the
// box reads a full magazine after it. The reload button does the same for a
// magazine not yet empty.
TEST(Weapons, TheHudShowsTheReloadWhileItBlocksFiring) {
    test::Game g("GamePlay");
    GameManager1::level_no() = 1;
    g.step(2);
    g.click("Canvas/StartPanel/StartButton");
    g.step(kSecond);
    auto& s = g.comp<kit::ThirdPersonShooter>("Hero");
    const kit::Weapon w = *s.weapon();
    ASSERT_GT(w.magazine, 0);
    const AmmoView& hud = g.comp<AmmoView>("Canvas/IngamePanel/AmmoBox");
    engine::SceneObject& bar = g.obj("Canvas/IngamePanel/AmmoBox/Reload");
    EXPECT_EQ(hud.shown_rounds(), w.magazine);
    EXPECT_FALSE(bar.active_in_hierarchy());
    auto& in = g.e->service<kit::InputActions>();
    in.set_button(kit::Action::fire, true);
    int frames = 0;
    while (!s.reloading() && frames < 10 * kSecond) {
        g.step();
        ++frames;
    }
    ASSERT_TRUE(s.reloading());
    EXPECT_EQ(s.shots(), w.magazine * w.pellets);
    g.step();
    EXPECT_EQ(hud.shown_rounds(), 0);
    EXPECT_TRUE(hud.shown_reloading());
    EXPECT_TRUE(bar.active_in_hierarchy());
    const int shots = s.shots();
    float progress = hud.shown_progress();
    int reload_frames = 1;
    while (s.reloading() && reload_frames < 10 * kSecond) {
        g.step();
        ++reload_frames;
        if (s.reloading()) {
            EXPECT_EQ(s.shots(), shots) << "fired while reloading, frame " << reload_frames;
        }
        if (hud.shown_reloading()) {
            EXPECT_GE(hud.shown_progress(), progress);
            progress = hud.shown_progress();
        }
    }
    EXPECT_NEAR(static_cast<float>(reload_frames) / kSecond, w.reload_time, 2.0f / kSecond);
    EXPECT_EQ(s.shots(), shots + w.pellets) << "the trigger still held fires as the reload ends";
    in.set_button(kit::Action::fire, false);
    g.step(2);
    EXPECT_FALSE(bar.active_in_hierarchy());
    EXPECT_LT(hud.shown_rounds(), w.magazine);
    g.click("Canvas/Controls/ReloadButton");
    g.step(2);
    EXPECT_TRUE(hud.shown_reloading()) << "the reload button started nothing";
    g.step(static_cast<int>(w.reload_time * kSecond) + 2);
    EXPECT_EQ(hud.shown_rounds(), w.magazine);
}

}  // namespace
