// The placements (IconAd, NativeAd), the diagnostic screen of the scene
// "AdsTest" as shipped, and the menu's ad calls.
#include <fstream>
#include <sstream>

#include "fixture.h"
#include "game/menu/main_manu.h"
#include "game/register.h"

namespace {

using namespace adstest;

// Drives the ad placements by switching scene objects on and off, then the diagnostic screen
// through its own buttons, then the menu's calls. A test starts a world, initializes the service
// where it needs one, steps frames so that asked-for ads can arrive, and reads the outcome from
// the scene objects, the log and the sandbox's banners, overlay and journal. Set-up order matters:
// a scene file has to be written before the scene is opened, and the menu's component type
// registered before a scene that names it is loaded.
class Placements : public AdsFixture {};

TEST_F(Placements, TheIconFollowsItsObjectAndItsScreen) {
    start();
    initialize();
    auto& icon = world.obj("Canvas/Icon");
    icon.set_active(true);
    EXPECT_TRUE(icon.active_self());
    EXPECT_EQ(icon.get_component<engine::Image>()->sprite, "house_icon");
    // Hiding and showing once more gives the placement a second chance to add its click action. If
    // it added one per activation, the single click below would open two addresses.
    icon.set_active(false);
    icon.set_active(true);
    ASSERT_TRUE(icon.get_component<engine::Button>()->click());
    EXPECT_EQ(world.e->opened_urls().size(), 1u) << "one click action however often it was shown";
    icon.set_active(false);
    world.comp<IconAd>("Canvas/Icon").SequenceIndex = 1;  // a screen without icons
    test::LogWatch log;
    icon.set_active(true);
    EXPECT_FALSE(icon.active_self()) << "it hides itself during its own activation";
    EXPECT_TRUE(log.errors().empty());
}

TEST_F(Placements, WithoutAServiceThePlacementsDoNothingAndSaySo) {
    start();
    // The service is destroyed through its object's handle and a frame is stepped, because the
    // rest of the test depends on Instance() being null.
    world.e->destroy(ads().object_handle());
    step();
    ASSERT_EQ(OrbwickAdsMediation::Instance(), nullptr);
    test::LogWatch log;
    world.obj("Canvas/Icon").set_active(true);
    world.obj("Canvas/Native").set_active(true);
    world.obj("Canvas/Native").set_active(false);
    EXPECT_TRUE(world.obj("Canvas/Icon").active_self());
    // "scene_look" is the sprite the object has while no icon has been served; a served icon has
    // "house_icon", as in the test above.
    EXPECT_EQ(world.comp<engine::Image>("Canvas/Icon").sprite, "scene_look");
    EXPECT_TRUE(log.errors().empty());
    EXPECT_TRUE(log.contains("IconAd: there is no ad service in this run; nothing is done"));
    EXPECT_TRUE(log.contains("NativeAd: there is no ad service in this run; nothing is done"));
}

TEST_F(Placements, HidingANativePlacementHidesTheLastNativeAdOfAnyPlacement) {
    start();
    initialize();
    world.obj("Canvas/Native").set_active(true);
    step(2);
    ASSERT_TRUE(world.obj("Canvas/Native/Panel").active_self());
    // The call names no placement, yet it closes the panel of a placement whose own object is
    // still active. Code that shows several native placements has to reckon with that.
    ads().HideNativeAd();  // as any other native placement's deactivation would
    EXPECT_FALSE(world.obj("Canvas/Native/Panel").active_self());
    world.obj("Canvas/Native").set_active(false);
    world.obj("Canvas/Native").set_active(true);
    EXPECT_FALSE(world.obj("Canvas/Native/Panel").active_self()) << "each activation hides, then asks afresh";
    step(2);
    EXPECT_TRUE(world.obj("Canvas/Native/Panel").active_self());
}

// ---- the diagnostic screen, from the shipped scene file

std::string shipped_scene(const std::string& name) {
    std::ifstream in(std::string(IRONSTREET_ASSETS) + "/scenes/" + name + ".json");
    std::stringstream s;
    // The whole file is copied in one go. If it could not be opened, nothing is copied and the
    // result is an empty string, with no error raised here.
    s << in.rdbuf();
    return s.str();
}

class TestScreen : public AdsFixture {
protected:
    void SetUp() override {
        start(two_screens(), -1);
        // start() has already run by now, so the shipped text counts only because scene 0 is
        // opened again on the next line.
        world.dir.write("scenes/Main.json", shipped_scene("AdsTest"));
        ASSERT_TRUE(world.e->open_scene(0));
        step();
    }
    // Presses a button as a player would and gives the game a frame to react. A failed assertion
    // leaves just this helper, so the calling test goes on with its next line.
    void click(const std::string& button) {
        auto* b = world.obj("Canvas/Buttons/" + button).get_component<engine::Button>();
        ASSERT_TRUE(b && b->click()) << button;
        step();
    }
    engine::SceneObject& rewarded_button() { return world.obj("Canvas/Buttons/RewardedButton"); }
};

TEST_F(TestScreen, StartsWithTheRewardedButtonAndPlacementsHidden) {
    EXPECT_FALSE(rewarded_button().active_self());
    EXPECT_FALSE(world.obj("Canvas/IconAd").active_self());
    EXPECT_FALSE(world.obj("Canvas/NativeAd").active_self());
    EXPECT_FALSE(ads().IsInitialized()) << "the screen's service waits for its button";
}

TEST_F(TestScreen, DrivesTheServiceButtonByButton) {
    test::LogWatch log;
    // Consent is withdrawn before the service is initialized, since the adapters take it over at
    // that moment. The "npa" check further down depends on this order.
    click("RevokeConsentButton");
    click("InitializeButton");
    ASSERT_TRUE(ads().IsInitialized());
    click("LoadAdsButton");
    step(2);
    EXPECT_TRUE(rewarded_button().active_self()) << "shown once a rewarded ad has loaded";
    // The corvid entries are passed over because that network carries consent in metadata, not in
    // extras.
    for (const auto& j : journal("load")) {
        if (j.network == "mobileads") {
            EXPECT_EQ(j.extras.at("npa"), "1");
        }
    }

    click("ShowBannerButton");
    step();
    ASSERT_EQ(sandbox->banners().size(), 1u);
    EXPECT_TRUE(sandbox->banners()[0].visible);
    click("Screen1Button");  // hides the banner, reloads, hides the placements
    EXPECT_EQ(world.comp<::Test>("Test").SequenceID, 1);
    EXPECT_TRUE(sandbox->banners().empty());

    click("ShowIconButton");
    EXPECT_TRUE(world.obj("Canvas/IconAd").active_self()) << "the icon uses its own screen index (0), not the screen's";
    click("HideIconButton");
    EXPECT_FALSE(world.obj("Canvas/IconAd").active_self());
    click("ShowNativeButton");
    step(2);
    EXPECT_TRUE(world.obj("Canvas/NativeAd/Panel").active_self());
    click("HideNativeButton");
    EXPECT_FALSE(world.obj("Canvas/NativeAd").active_self());

    click("InterstitialButton");
    ASSERT_TRUE(sandbox->overlay());
    EXPECT_EQ(sandbox->overlay()->kind, "interstitial");
    act(sdk::Action::close);

    click("RewardedButton");
    ASSERT_TRUE(sandbox->overlay());
    // Finishing earns the reward and closing takes the overlay away. The button is read after
    // both, when the reward callback has had its frames.
    act(sdk::Action::finish);
    act(sdk::Action::close);
    EXPECT_FALSE(rewarded_button().active_self()) << "hidden once the reward is given";
    int green = 0;
    // The text is compared whole, colour tags included, so exactly one such line means the reward
    // was handed out once for the one video.
    for (const auto& l : log.lines())
        if (l.text == "<color=green>Rewarded Completed Give Reward to user</color>") ++green;
    EXPECT_EQ(green, 1);
    EXPECT_TRUE(log.errors().empty());
}

// ---- the menu's ad calls

class MenuAds : public AdsFixture {
protected:
    // The constructor runs ahead of the test body, so "mainManu" is a known component type before
    // a scene using it is written and loaded.
    MenuAds() { register_game_types(engine::Registry::global()); }
};

TEST_F(MenuAds, TheMenuAsksForItsBannerOnScreenZero) {
    AdSequence c = two_screens();
    // With Auto the service initializes itself, so this test has no initialize() call of its own.
    c.Init = NetworkType::InitializiationType::Auto;
    // The position is changed on screen 0 alone. Reading "TopLeft" back from the sandbox then ties
    // the menu's request to that screen's plan.
    c.sequence[0].banner.bannerPosition = NetworkType::BannerPosition::Top_Left;
    world.dir.write("scenes/Other.json", R"({"objects": [{"name": "mainManu", "components": [{"type": "mainManu", "fields": {}}]}]})");
    start(c);
    world.e->load_scene("Other");
    step(4);
    ASSERT_EQ(sandbox->banners().size(), 1u);
    EXPECT_EQ(sandbox->banners()[0].position_name, "TopLeft");
    auto& menu = *world.e->find_components<mainManu>().at(0);
    menu.show_intersitial();
    step();
    ASSERT_TRUE(sandbox->overlay());
    act(sdk::Action::close);
    menu.hide_banner();
    step();
    EXPECT_TRUE(sandbox->banners().empty());
}

TEST_F(MenuAds, WithoutAServiceTheMenuSkipsItsAdCalls) {
    // Main is rewritten before start(), so the scene that opens holds a single object, the menu,
    // and no service beside it.
    world.dir.write("scenes/Main.json", R"({"objects": [{"name": "mainManu", "components": [{"type": "mainManu", "fields": {}}]}]})");
    test::LogWatch log;
    start();
    step(2);
    auto& menu = *world.e->find_components<mainManu>().at(0);
    menu.show_intersitial();
    menu.hide_banner();
    step();
    EXPECT_TRUE(log.errors().empty());
    EXPECT_TRUE(sandbox->journal().empty());
}

}  // namespace
