// Coins and cash never wrap round: a payment near the top of the int range is
// held there, and a price below zero buys nothing, on the real scenes.
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>

#include "engine/ui.h"
#include "game/level/level.h"
#include "game/state/show_value.h"
#include "support/game_world.h"

namespace {

// The ends are taken from the type, so the expected values below stay offsets from the true
// limits.
constexpr int kTop = std::numeric_limits<int>::max();
constexpr int kBottom = std::numeric_limits<int>::min();

struct SumCase {
    // Each row checks both directions from one pair: added is balance + amount, taken is balance -
    // amount, each held inside the int range.
    int balance, amount, added, taken;
};

TEST(Saturating, AddAndTakeStopAtTheEndsOfTheRange) {
    // Subtracting kBottom is the delicate case, since its negation does not fit an int. From 0 the
    // difference is kTop + 1 and is held at kTop; from -1 it is exactly kTop and needs no holding.
    const SumCase cases[] = {
        {1, 2, 3, -1},
        {kTop - 40, 100, kTop, kTop - 140},
        {kTop, 1, kTop, kTop - 1},
        {kTop, kTop, kTop, 0},
        {kBottom, -1, kBottom, kBottom + 1},
        {kBottom + 5, 10, kBottom + 15, kBottom},
        {0, kBottom, kBottom, kTop},
        {-1, kBottom, kBottom, kTop},
        {kBottom, kBottom, kBottom, 0},
    };
    for (const SumCase& c : cases) {
        EXPECT_EQ(saturating_add(c.balance, c.amount), c.added) << c.balance << " + " << c.amount;
        EXPECT_EQ(saturating_sub(c.balance, c.amount), c.taken) << c.balance << " - " << c.amount;
    }
}

// One way the game changes a balance, from `before`, on its own scene.
struct Operation {
    const char* name;
    const char* scene;
    const char* key;  // the balance it changes
    int before;
    std::function<void(test::Game&)> act;
    // The exact balance expected once act has run and the frames after it have passed.
    int after;
};
// GoogleTest finds this by argument-dependent lookup and prints the case's name in place of the
// struct's raw bytes.
void PrintTo(const Operation& c, std::ostream* os) { *os << c.name; }

class Balance : public ::testing::TestWithParam<Operation> {};

TEST_P(Balance, NeverWrapsAndNoPriceBelowZeroPays) {
    const Operation& c = GetParam();
    test::Game g(c.scene);
    GameManager1::level_no() = 1;
    g.step(2);
    // Written after the first two steps, so nothing the scene does while starting can replace the
    // balance under test.
    g.e->prefs().set_int(c.key, c.before);
    c.act(g);
    // More frames pass before the read, so a change that lands a little after the act still
    // counts.
    g.step(15);
    EXPECT_EQ(g.e->prefs().get_int(c.key), c.after);
}

void buy_weapon_two_at(test::Game& g, const char* price) {
    g.click("Canvas/MainPanel/PlayButton");
    g.step();
    g.click("Canvas/WeaponPanel/NextButton");
    g.step();
    // The price goes in through the label's text, after the panel has moved to this weapon and
    // just before the buy click.
    g.comp<engine::Text>("Canvas/WeaponPanel/Gun2/LockedPanel/Price").text = price;
    g.click("Canvas/WeaponPanel/Gun2/LockedPanel/BuyButton");
}

void buy_vehicle_one_at(test::Game& g, int price) {
    g.click("Canvas/MainPanel/GarageButton");
    g.step();
    g.click("Canvas/SecondFamily/MenuPanel/PlayButton");
    g.step(2);
    // This price is a stored preference, set before the arrow brings the vehicle up.
    g.e->prefs().set_int("jetPrice_01", price);
    g.click("Canvas/SecondFamily/GaragePanel/RightArrow");
    g.step(2);
    g.click("Canvas/SecondFamily/GaragePanel/BuyButton");
}

// A win from 2,147,483,600 would reach 2,147,483,700, 53 past the top, so it must end at kTop.
// Holding the range is not enough for prices below zero: 5000 minus the lowest int would be held
// at kTop, a huge gain, so those rows expect the balance unchanged. The purchase at 150 shows that
// the same weapon clicks do buy when the price is valid.
INSTANTIATE_TEST_SUITE_P(
    Operations, Balance,
    ::testing::Values(
        // Level 1 pays 100; the profile from the report held 2,147,483,600.
        Operation{"win_pay", "GamePlay", "coins", 2147483600, [](test::Game& g) { g.comp<ingamegui>("Canvas/HUD").win_game(); },
                  kTop},
        Operation{"double_coins_reward", "GamePlay", "coins", kTop - 150,
                  [](test::Game& g) { g.comp<ingamegui>("Canvas/HUD").reward_giving(); }, kTop},
        Operation{"reward_video", "Menu", "coins", kTop - 1,
                  [](test::Game& g) { g.comp<show_value>("Canvas/WeaponPanel/Coins/Value").reward_complete(); }, kTop},
        Operation{"weapon_shop_price_below_zero", "Menu", "coins", 5000,
                  [](test::Game& g) { buy_weapon_two_at(g, "-500"); }, 5000},
        Operation{"weapon_shop_price_at_the_bottom", "Menu", "coins", 5000,
                  [](test::Game& g) { buy_weapon_two_at(g, "-2147483648"); }, 5000},
        Operation{"weapon_shop_from_a_top_balance", "Menu", "coins", kTop, [](test::Game& g) { buy_weapon_two_at(g, "150"); },
                  kTop - 150},
        Operation{"garage_price_below_zero", "Menu", "TotalScore", 100, [](test::Game& g) { buy_vehicle_one_at(g, -5000); },
                  100},
        Operation{"garage_price_at_the_bottom", "Menu", "TotalScore", 100,
                  [](test::Game& g) { buy_vehicle_one_at(g, kBottom); }, 100}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
