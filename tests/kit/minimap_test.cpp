// The minimap: the view follows its target; markers for the hero, enemies and vehicles.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "kit/minimap.h"
#include "misc_world.h"

namespace {

using kit::MarkerKind;

// The view is 80 m across, so positions on the map are metres from the hero divided by 40: the
// enemy and the car, 20 m away, land at 0.5, and the far enemy falls outside. The hero and enemies
// are known by tag, the car by its icon component.
class MinimapTest : public ::testing::Test {
protected:
    void SetUp() override {
        w.start();
        hero = &w.make("hero", {10, 0, 10});
        hero->set_tag("Player");
        enemy = &w.make("enemy", {10, 0, 30});  // 20 m up the map from the hero
        enemy->set_tag("Enemy");
        car = &w.make("car", {30, 0, 10});      // 20 m to the right
        car->add_component<kit::MinimapIcon>().kind = MarkerKind::Vehicle;
        far = &w.make("far enemy", {500, 0, 500});
        far->set_tag("Enemy");
        map = &w.make("minimap").add_component<kit::Minimap>();
        map->size = 80.0f;
        map->follow(hero->handle());
    }
    // The result points into `ms`, so it is good only as long as that vector lives. Null means the
    // object has no marker.
    const kit::MinimapMarker* marker_of(const std::vector<kit::MinimapMarker>& ms, const engine::SceneObject* o) {
        for (const auto& m : ms)
            if (m.object == o->handle()) return &m;
        return nullptr;
    }
    test::KitWorld w;
    engine::SceneObject *hero = nullptr, *enemy = nullptr, *car = nullptr, *far = nullptr;
    kit::Minimap* map = nullptr;
};

TEST_F(MinimapTest, MarkersAroundTheFollowedHero) {
    const auto ms = map->markers();
    ASSERT_EQ(ms.size(), 3u) << "the far enemy is outside the view";
    EXPECT_EQ(ms[0].kind, MarkerKind::Player);
    EXPECT_EQ(ms[0].position, glm::vec2(0.0f));
    const auto* e = marker_of(ms, enemy);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->kind, MarkerKind::Enemy);
    EXPECT_EQ(e->position, glm::vec2(0.0f, 0.5f)) << "20 m of a 40 m half-view, up the map";
    const auto* c = marker_of(ms, car);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->kind, MarkerKind::Vehicle);
    EXPECT_EQ(c->position, glm::vec2(0.5f, 0.0f));

    map->show_outside = true;
    const auto all = map->markers();
    ASSERT_NE(marker_of(all, far), nullptr);
    EXPECT_FALSE(marker_of(all, far)->inside);

    // Zoom 2 halves the half-view from 40 m to 20 m, which puts the enemy exactly on the edge at
    // 1.0.
    map->zoom = 2.0f;
    EXPECT_EQ(marker_of(map->markers(), enemy)->position, glm::vec2(0.0f, 1.0f));
}

TEST_F(MinimapTest, FollowsWhateverItIsToldToAndStaysWhenItGoes) {
    hero->transform().set_position({0, 0, 0});
    w.step();
    EXPECT_EQ(map->view_centre(), glm::vec2(0.0f));
    map->follow(car->handle());  // the hero takes the car
    // The hero keeps his tag, but the view goes by the handle given to follow(), so hiding him
    // must not disturb it.
    hero->set_active(false);     // and is hidden while he drives
    car->transform().set_position({100, 0, 100});
    w.step();
    EXPECT_EQ(map->view_centre(), glm::vec2(100.0f, 100.0f));
    const auto ms = map->markers();
    EXPECT_EQ(marker_of(ms, hero), nullptr) << "inactive objects have no marker";
    ASSERT_NE(marker_of(ms, car), nullptr);
    EXPECT_EQ(marker_of(ms, car)->position, glm::vec2(0.0f));

    // The handle no longer leads to an object after this, so the centre can only come from what
    // the map kept.
    w.e->destroy(car->handle());
    w.step(2);
    EXPECT_EQ(map->view_centre(), glm::vec2(100.0f, 100.0f)) << "the view stays where its target was";
}

TEST_F(MinimapTest, RotatesWithTheTargetsHeading) {
    map->rotate_with_target = true;
    // The view turns by the same 90 degrees, so world offsets turn with it: the car at (20, 0)
    // moves to (0, 0.5) and the enemy at (0, 20) to (-0.5, 0). Headings are relative to the view,
    // hence 90 - 90 = 0 for the hero.
    hero->transform().set_euler_degrees({0, 90, 0});  // facing +x
    EXPECT_NEAR(map->view_rotation(), 90.0f, 1e-3f);
    const auto ms = map->markers();
    // the car, to the world's right, is straight ahead: up the view
    EXPECT_LT(glm::distance(marker_of(ms, car)->position, glm::vec2(0.0f, 0.5f)), 1e-5f);
    EXPECT_LT(glm::distance(marker_of(ms, enemy)->position, glm::vec2(-0.5f, 0.0f)), 1e-5f);
    EXPECT_NEAR(ms[0].heading, 0.0f, 1e-3f) << "the hero points up his own view";
}

}  // namespace

namespace {

// The driver reads markers as a field of the registered type.
TEST_F(MinimapTest, MarkersReadAsAFieldWithPaths) {
    const engine::TypeInfo* t = engine::Registry::global().find("Minimap");
    ASSERT_NE(t, nullptr);
    const engine::FieldInfo* f = t->field("markers");
    ASSERT_NE(f, nullptr);
    // Markers hold object handles, which mean nothing outside the engine. This callback turns each
    // into the object's path, or a null value once the object is gone.
    engine::WriteContext ctx{[&](engine::ObjectHandle h) {
        auto* o = w.e->get(h);
        return o ? engine::JsonValue(o->path()) : engine::JsonValue();
    }};
    const nlohmann::json j = nlohmann::json::parse(f->write(*map, ctx).dump());
    ASSERT_EQ(j.size(), 3u);
    EXPECT_EQ(j[0].at("kind"), "Player");
    EXPECT_EQ(j[0].at("path"), "hero");
    // The vehicle comes before the enemy although the enemy was made first, so the list does not
    // follow the order of creation.
    EXPECT_EQ(j[1].at("kind"), "Vehicle");
    EXPECT_EQ(j[2].at("position"), nlohmann::json({0.0, 0.5}));
}

}  // namespace

TEST_F(MinimapTest, AreasOfTheShownOutlineClippedToTheView) {
    // The view: 80 m across round the hero at (10, 10), so world x and z from -30 to 50.
    auto& district = w.make("district").add_component<kit::MinimapOutline>();
    district.streets = {{-100, -100, 100, 100}};        // the whole ground: fills the view
    // Each rectangle is min x, min z, max x, max z in world metres. The first block gives (14 -
    // 10) / 40 = 0.1 and (26 - 10) / 40 = 0.4. The second runs from 0.75 to 1.5 in x and is cut at
    // 1.
    district.blocks = {{14, 14, 26, 26},                 // wholly inside
                       {40, 0, 70, 20},                  // runs off the right edge
                       {60, 60, 90, 90}};                // wholly outside
    district.parks = {{-10, 20, 6, 36}};
    auto& hidden = w.make("hidden district").add_component<kit::MinimapOutline>();
    // This block would lie well inside the view, so only its inactive object keeps it out.
    hidden.blocks = {{0, 0, 20, 20}};
    hidden.object().set_active(false);                   // another level's: not shown

    std::vector<kit::MinimapArea> areas;
    map->areas(areas);
    ASSERT_EQ(areas.size(), 4u) << "the ground, two blocks in view and the park; nothing of the hidden district";
    EXPECT_EQ(areas[0].kind, kit::MapArea::Street);
    EXPECT_EQ(areas[0].min, glm::vec2(-1.0f));
    EXPECT_EQ(areas[0].max, glm::vec2(1.0f));
    EXPECT_EQ(areas[1].kind, kit::MapArea::Block);
    EXPECT_EQ(areas[1].min, glm::vec2(0.1f, 0.1f));
    EXPECT_EQ(areas[1].max, glm::vec2(0.4f, 0.4f));
    EXPECT_EQ(areas[2].min, glm::vec2(0.75f, -0.25f));
    EXPECT_EQ(areas[2].max, glm::vec2(1.0f, 0.25f)) << "clipped at the right edge";
    EXPECT_EQ(areas[3].kind, kit::MapArea::Park) << "parks are drawn over the blocks";

    map->rotate_with_target = true;
    // The vector still holds the four areas from before, so finding it empty also shows that
    // areas() clears what it is given.
    map->areas(areas);
    EXPECT_TRUE(areas.empty()) << "upright rectangles cannot follow a turning view";
}
