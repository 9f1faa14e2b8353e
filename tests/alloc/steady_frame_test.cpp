// Heap allocations of steady frames, counted at the allocator (its own test
// program: the counter replaces the global allocator). A steady frame of play
// -- waves out, the hero firing, shots striking, sparks and trails coming and
// going -- allocates nothing once the pools and lists are warm. Under the
// sanitizers only operator new is counted (they own malloc).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include "engine/log.h"
#include "engine/physics.h"
#include "game/effects/effects.h"
#include "kit/character.h"
#include "support/fight.h"

#include "alloc_counter.h"

namespace {

// Each of the hero's six weapons held on the trigger in a level: its
// magazines empty and reload within the frames measured, and whatever its fire
// rate, the looks, flashes and sounds its shots keep alive at once were made
// ahead. Given as its place in the hero's list.
class SteadyFrameWeapon : public ::testing::TestWithParam<int> {};

TEST_P(SteadyFrameWeapon, HeldOnTheTriggerInALevelAllocatesNothing) {
    test::Fight level(1);
    auto* hero = level.e->find_components<kit::ThirdPersonShooter>().front();
    ASSERT_LT(GetParam(), static_cast<int>(hero->weapons.size()));
    hero->set_weapon(GetParam());
    const kit::Weapon& w = hero->weapons[static_cast<std::size_t>(GetParam())];
    // Warm: every kind of clone has been made, parked and taken again.
    level.step(600);
    const int shots_before = level.shots();
    const std::size_t parked_before = level.e->parked_clones();
    const std::uint64_t a0 = g_allocs.load(), b0 = g_bytes.load();
    constexpr int kFrames = 300;
    // IRONSTREET_ALLOC_STACKS=1: each allocation of the frames measured prints its call stack.
    g_trace_allocs = std::getenv("IRONSTREET_ALLOC_STACKS") != nullptr;
    level.step(kFrames);
    g_trace_allocs = false;
    const std::uint64_t allocs = g_allocs.load() - a0, bytes = g_bytes.load() - b0;
    // The frames measured did what a fight does: shots fired (the slowest weapon
    // fires 3 a second between its reloads) and clones reused.
    EXPECT_GT(level.shots() - shots_before, 8) << w.name;
    EXPECT_GT(parked_before, 0u);
    EXPECT_EQ(allocs, 0u) << w.name << ": " << bytes << " bytes in " << allocs << " allocations over " << kFrames << " frames";
}

INSTANTIATE_TEST_SUITE_P(EveryWeapon, SteadyFrameWeapon, ::testing::Range(0, 6));

// Bodies and colliders leaving the world and joining it again, as a civilian
// shot down comes back ten seconds later and a blown-up car twenty: their
// second time round takes the entries the first left, and allocates nothing.
TEST(SteadyFrame, LeavingAndRejoiningTheWorldAllocatesNothing) {
    test::Fight level(1);
    level.e->service<kit::InputActions>().set_button(kit::Action::fire, false);
    level.step(120);
    // The level's civilians and cars, as they are about the streets.
    std::vector<engine::ObjectHandle> comers;
    auto take = [&](const engine::Component* c) {
        if (c->object().active_in_hierarchy() && c->object().path().rfind("Levels/Level1/", 0) == 0) comers.push_back(c->object_handle());
    };
    for (auto* p : level.e->find_components<persondestroy>()) take(p);
    for (auto* t : level.e->find_components<Traffic>()) take(t);
    ASSERT_GT(comers.size(), 4u);
    std::vector<engine::Collider*> colliders;
    for (auto h : comers)
        for (const auto& c : level.e->get(h)->components())
            if (auto* col = dynamic_cast<engine::Collider*>(c.get())) colliders.push_back(col);
    ASSERT_FALSE(colliders.empty());
    auto leave_and_return = [&] {
        for (auto h : comers) level.e->get(h)->set_active(false);
        level.step(2);
        for (auto h : comers) level.e->get(h)->set_active(true);
        level.step(2);
    };
    leave_and_return();  // the first time makes the entries
    const std::uint64_t a0 = g_allocs.load(), b0 = g_bytes.load();
    leave_and_return();
    const std::uint64_t allocs = g_allocs.load() - a0, bytes = g_bytes.load() - b0;
    for (const engine::Collider* c : colliders) EXPECT_TRUE(c->in_world()) << c->object().path();
    EXPECT_EQ(allocs, 0u) << bytes << " bytes in " << allocs << " allocations";
}

// The game's debug lines (a car's "i am new changers" with the hero's name)
// cost nothing once the journal is made: formatted on the stack, kept in its ring.
TEST(SteadyFrame, LogLinesAllocateNothing) {
    const std::string name = "a name long enough to need the heap, as object names do";
    engine::log::set_echo(false);
    engine::log::info("game", "i am new changers{}", name);
    const std::uint64_t first = engine::log::next_index();
    const std::uint64_t a0 = g_allocs.load();
    for (int i = 0; i < 1000; ++i) engine::log::info("game", "i am new changers{}", name);
    engine::log::info("game", "i am traffic");
    const std::uint64_t allocs = g_allocs.load() - a0;
    engine::log::set_echo(true);
    EXPECT_EQ(allocs, 0u);
    const auto lines = engine::log::since(first);
    ASSERT_EQ(lines.size(), 1001u);
    EXPECT_EQ(lines.front().text, "i am new changers" + name);
    EXPECT_EQ(lines.back().text, "i am traffic");
    EXPECT_EQ(lines.back().index, first + 1000);
}

// Kills, called as the hero's shots call them: civilians fall (a cry, blood,
// a corpse) and come back ten seconds later, cars blow up (a wreck) and come
// back after twenty. Once a round has made the corpses and wrecks and they
// have gone to the clone pools, the next rounds allocate nothing.
TEST(SteadyFrame, KillsAllocateNothing) {
    test::Fight level(1);
    level.e->service<kit::InputActions>().set_button(kit::Action::fire, false);
    level.step(120);
    auto in_level = [](const engine::Component* c) {
        return c->object().active_in_hierarchy() && c->object().path().rfind("Levels/Level1/", 0) == 0;
    };
    std::vector<engine::Handle<persondestroy>> people;
    std::vector<engine::Handle<Traffic>> cars;
    for (auto* p : level.e->find_components<persondestroy>())
        if (in_level(p)) people.push_back(p->handle().as<persondestroy>());
    for (auto* t : level.e->find_components<Traffic>())
        if (in_level(t) && !t->is_buss) cars.push_back(t->handle().as<Traffic>());
    ASSERT_GT(people.size(), 2u);
    ASSERT_GT(cars.size(), 0u);
    int killed = 0, back = 0;
    auto round = [&] {
        for (auto h : people) {
            persondestroy* p = level.e->get(h);
            p->person_death();
            killed += !p->object().active_self();
        }
        for (auto h : cars) {
            Traffic* t = level.e->get(h);
            t->destroytraffic();
            killed += !t->object().active_self();
        }
        level.step(60 * 22);
        for (auto h : people) back += level.e->get(h)->object().active_self();
        for (auto h : cars) back += level.e->get(h)->object().active_self();
    };
    round();  // the first corpses and wrecks are made
    round();  // and taken again from the pools
    const std::size_t sounds = level.e->played_sounds().size();
    killed = back = 0;
    const std::uint64_t a0 = g_allocs.load(), b0 = g_bytes.load();
    round();
    const std::uint64_t allocs = g_allocs.load() - a0, bytes = g_bytes.load() - b0;
    const int victims = static_cast<int>(people.size() + cars.size());
    EXPECT_EQ(killed, victims);
    EXPECT_EQ(back, victims);
    EXPECT_GT(level.e->played_sounds().size(), sounds);
    EXPECT_GT(level.e->parked_clones(), 0u);
    EXPECT_EQ(allocs, 0u) << bytes << " bytes in " << allocs << " allocations over " << victims << " kills";
}

// Nothing warmed but the level's start: the clones a level can have alive
// at once are made then (its waves' enemies, the corpses, blood and wrecks of
// its people and cars, the hero's shots and their sparks), so the first spawn
// of every wave, the first shots and sparks, the first kill of every civilian,
// car and enemy, and each frame after, allocate nothing. Counted frame by
// frame: a fault names the frame and what happened in it. Level 12 has
// enemies of every kind, civilians, cars and breakables; 8 and 21 the most
// waves of their bands.
class SteadyFrameLevel : public ::testing::TestWithParam<int> {};

TEST_P(SteadyFrameLevel, TheFirstKillsOfALevelAllocateNothing) {
    register_scene_types(engine::Registry::global());
    const int kLevel = GetParam();
    engine::EngineConfig config;
    config.assets = IRONSTREET_ASSETS;
    engine::Engine e(config, engine::PrefsStore::in_memory());
    GameManager1::level_no() = kLevel;
    ASSERT_TRUE(e.open_scene(e.scene_index_of("GamePlay")));
    auto step = [&e](int frames) {
        for (int i = 0; i < frames; ++i) e.frame(test::kDt);
    };
    step(3);
    e.find_components<gamestarter>().front()->start_btn_pressed();
    step(60);  // the start: the shoot button comes up, the interface settles
    const std::size_t parked_at_start = e.parked_clones();
    const std::string district = "Levels/Level" + std::to_string(kLevel) + "/";
    auto in_level = [&](const engine::Component* c) {
        return c->object().active_in_hierarchy() && c->object().path().rfind(district, 0) == 0;
    };
    std::vector<engine::Handle<persondestroy>> people;
    std::vector<engine::Handle<Traffic>> cars;
    for (auto* p : e.find_components<persondestroy>())
        if (in_level(p)) people.push_back(p->handle().as<persondestroy>());
    for (auto* t : e.find_components<Traffic>())
        if (in_level(t) && !t->is_buss) cars.push_back(t->handle().as<Traffic>());
    ASSERT_GT(people.size(), 2u);
    ASSERT_GT(cars.size(), 0u);
    // Every crate of the level bursts with the kills, all in one frame: their
    // pieces strike the street and each other at once.
    std::vector<engine::Handle<Breakable>> crates;
    for (auto* b : e.find_components<Breakable>())
        if (in_level(b)) crates.push_back(b->handle().as<Breakable>());
    WaveManager* waves = e.find_components<WaveManager>().front();

    std::vector<std::string> faults;
    // The fault's words are made only once it is found: they would count themselves.
    auto frame = [&](const char* what) {
        const std::uint64_t a0 = g_allocs.load(), b0 = g_bytes.load();
        g_trace_allocs = std::getenv("IRONSTREET_ALLOC_STACKS") != nullptr;
        e.frame(test::kDt);
        g_trace_allocs = false;
        const std::uint64_t n = g_allocs.load() - a0, bytes = g_bytes.load() - b0;
        if (n > 0)
            faults.push_back(std::string(what) + " (frame " + std::to_string(e.time().frame_count) + "): " + std::to_string(n) +
                             " allocations, " + std::to_string(bytes) + " bytes");
    };
    // Every wave of the district out, one a frame, as the hero walks in.
    int spawned = 0;
    for (int n = 0; n < static_cast<int>(waves->waves.size()); ++n) {
        const engine::SceneObject* group = e.get(waves->waves[static_cast<std::size_t>(n)]);
        if (!group || group->path().rfind(district, 0) != 0) continue;
        const std::uint64_t a0 = g_allocs.load();
        waves->active_wave(n);
        if (const std::uint64_t a = g_allocs.load() - a0; a > 0) faults.push_back("wave " + std::to_string(n) + ": " + std::to_string(a) + " allocations");
        frame("the frame of a wave");
        ++spawned;
    }
    ASSERT_GT(spawned, 1);
    std::vector<kit::CharacterController*> enemies;
    for (engine::ObjectHandle h : e.find_with_tag("Enemy"))
        if (auto* c = e.get(h)->get_component<kit::CharacterController>()) enemies.push_back(c);
    // Short of the level's target: the level goes on (a win ends the play).
    const auto& targets = e.find_components<ingamegui>().front()->totelenemies;
    ASSERT_GT(targets.size(), static_cast<std::size_t>(kLevel));
    const auto kills = static_cast<std::size_t>(std::max(targets[kLevel] - 1, 0));
    ASSERT_GT(enemies.size(), 2u);
    ASSERT_GT(kills, 2u);
    if (enemies.size() > kills) enemies.resize(kills);
    // The hero fires as he turns: the first shots, trails and sparks.
    auto& in = e.service<kit::InputActions>();
    in.set_button(kit::Action::fire, true);
    in.set_axis2(kit::Action::look, {0.2f, 0.0f});
    for (int i = 0; i < 120; ++i) frame("firing");
    // The first kill of everyone, as the hero's shots make them.
    int killed = 0;
    const std::uint64_t k0 = g_allocs.load();
    for (auto h : people) {
        persondestroy* p = e.get(h);
        p->person_death();
        killed += !p->object().active_self();
    }
    for (auto h : cars) {
        Traffic* t = e.get(h);
        t->destroytraffic();
        killed += !t->object().active_self();
    }
    for (kit::CharacterController* c : enemies) {
        c->damage(1e6f);
        killed += c->is_dead();
    }
    for (auto h : crates)
        if (Breakable* b = e.get(h)) b->break_now();
    if (const std::uint64_t a = g_allocs.load() - k0; a > 0) faults.push_back("the kills: " + std::to_string(a) + " allocations");
    // The bodies fall, burn and go; people and cars come back and fall again.
    for (int i = 0; i < 60 * 25; ++i) frame("after the kills");
    const int victims = static_cast<int>(people.size() + cars.size() + enemies.size());
    EXPECT_EQ(killed, victims);
    EXPECT_GT(parked_at_start, 0u) << "nothing was made ahead at the level's start";
    EXPECT_GT(e.parked_clones(), 0u);
    for (const std::string& f : faults) ADD_FAILURE() << f;
}

INSTANTIATE_TEST_SUITE_P(Levels, SteadyFrameLevel, ::testing::Values(12, 8, 21),
                         [](const ::testing::TestParamInfo<int>& i) { return "Level" + std::to_string(i.param); });

// The level's start reserves its enemies from the wave rules themselves: a
// level whose waves bring other numbers and kinds (set in its tables before
// its start) finds every enemy of every round of waves parked ahead, and its
// kills' frames allocate nothing. Each round sends every wave out, kills all
// and waits past the bodies' removal.
struct WaveNumbers {
    int level;
    int level_start_Enemies;
    std::array<const char*, 4> kinds;
};

void PrintTo(const WaveNumbers& w, std::ostream* os) {
    *os << "level " << w.level << ", level_start_Enemies " << w.level_start_Enemies << ", kinds " << w.kinds[0] << " " << w.kinds[1]
        << " " << w.kinds[2] << " " << w.kinds[3];
}

class SteadyFrameWaves : public ::testing::TestWithParam<WaveNumbers> {};

TEST_P(SteadyFrameWaves, ReservationFollowsTheWaveNumbers) {
    const WaveNumbers& row = GetParam();
    register_scene_types(engine::Registry::global());
    engine::EngineConfig config;
    config.assets = IRONSTREET_ASSETS;
    engine::Engine e(config, engine::PrefsStore::in_memory());
    GameManager1::level_no() = row.level;
    ASSERT_TRUE(e.open_scene(e.scene_index_of("GamePlay")));
    WaveManager* waves = e.find_components<WaveManager>().front();
    const auto at = static_cast<std::size_t>(row.level);
    ASSERT_LT(at, waves->level_start_Enemies_by_level.size());
    ASSERT_LE(4 * at + 4, waves->enemies_by_level.size());
    waves->level_start_Enemies_by_level[at] = row.level_start_Enemies;
    for (std::size_t k = 0; k < 4; ++k) waves->enemies_by_level[4 * at + k] = row.kinds[k];
    // Out of reach, so the rounds' kills never win the level (a win freezes its play).
    auto& targets = e.find_components<ingamegui>().front()->totelenemies;
    ASSERT_LT(at, targets.size());
    targets[at] = 1 << 20;
    auto step = [&e](int frames) {
        for (int i = 0; i < frames; ++i) e.frame(test::kDt);
    };
    step(3);
    e.find_components<gamestarter>().front()->start_btn_pressed();
    step(60);
    ASSERT_EQ(waves->level_start_Enemies, row.level_start_Enemies);
    const std::string district = "Levels/Level" + std::to_string(row.level) + "/";
    std::vector<int> own;
    for (int n = 0; n < static_cast<int>(waves->waves.size()); ++n)
        if (const engine::SceneObject* g = e.get(waves->waves[static_cast<std::size_t>(n)]); g && g->path().rfind(district, 0) == 0)
            own.push_back(n);
    ASSERT_GT(own.size(), 1u);
    std::vector<std::string> faults;
    std::size_t most_at_once = 0;
    const bool stacks = std::getenv("IRONSTREET_ALLOC_STACKS") != nullptr;
    std::vector<kit::CharacterController*> standing;
    for (int round = 0; round < 6; ++round) {
        // Counted: the waves' starts and every frame; the test's own gathering of the standing is not.
        std::uint64_t made = 0;
        auto counted = [&](auto&& f) {
            const std::uint64_t a0 = g_allocs.load();
            g_trace_allocs = stacks;
            f();
            g_trace_allocs = false;
            made += g_allocs.load() - a0;
        };
        for (int n : own)
            counted([&] {
                waves->active_wave(n);
                e.frame(test::kDt);
            });
        standing.clear();
        for (engine::ObjectHandle h : e.find_with_tag("Enemy"))
            if (auto* c = e.get(h)->get_component<kit::CharacterController>(); c && !c->is_dead()) standing.push_back(c);
        most_at_once = std::max(most_at_once, standing.size());
        counted([&] {
            for (kit::CharacterController* c : standing) c->damage(1e6f);
            for (int i = 0; i < 60 * 5; ++i) e.frame(test::kDt);
        });
        if (made > 0) faults.push_back("round " + std::to_string(round) + ": " + std::to_string(made) + " allocations");
    }
    EXPECT_GE(most_at_once, own.size()) << "a wave brought nobody";
    for (const std::string& f : faults) ADD_FAILURE() << f;
}

INSTANTIATE_TEST_SUITE_P(Numbers, SteadyFrameWaves,
                         ::testing::Values(WaveNumbers{3, 2, {"EnemyGrunt", "EnemyRunner", "EnemyGrunt", "EnemyHeavy"}},
                                           WaveNumbers{8, 6, {"EnemyRobot", "EnemyRunner", "EnemyHeavy", "EnemyRobot"}},
                                           WaveNumbers{21, 8, {"EnemyRunner", "EnemyRunner", "EnemyRunner", "EnemyRunner"}}),
                         [](const ::testing::TestParamInfo<WaveNumbers>& i) {
                             return "Level" + std::to_string(i.param.level) + "Up" + std::to_string(i.param.level_start_Enemies - 1);
                         });

}  // namespace
