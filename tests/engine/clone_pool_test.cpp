// Destroyed clones of a template are parked and taken again by instantiate:
// the taken one must be indistinguishable from a fresh clone (fields, flags,
// transform, references, lifecycle, handles), and only a clone as its
// template made it is taken.
#include <gtest/gtest.h>

#include "support/world.h"

namespace {

// Shared by all Pooled components in order of calling. Tests clear it just before the stretch they
// want to compare.
std::vector<std::string> g_calls;

/// A behaviour with registered fields, a reference and state of its own, noting its callbacks.
class Pooled : public engine::Behaviour {
public:
    // Differs from the 5 in the template, so a root whose fields were not applied shows up.
    int hp = 1;
    engine::ObjectHandle gun;
    std::vector<int> seen;  // run-time state, never in a file

    void awake() override { note("awake"); }
    void on_enable() override { note("on_enable"); }
    void start() override { note("start"); }
    void update() override {
        note("update");
        seen.push_back(hp);
    }
    void on_disable() override { note("on_disable"); }
    void on_destroy() override { note("on_destroy"); }
    void ping() { note("ping"); }
    // Uses the object's name at the time of the call, so a renamed clone is noted under its new
    // name.
    void note(const char* what) { g_calls.push_back(object().name() + ":" + what); }
};

// Has no behaviour; adding it makes a clone differ from its template.
class Extra : public engine::Behaviour {};

// Two objects, so a whole parked clone counts as 2. The root refers to its own child, which shows
// whether a reused clone's reference leads to its own Gun.
const char* kEnemy = R"({ "objects": [
  { "name": "Enemy", "tag": "Foe", "transform": { "scale": [2, 2, 2] },
    "components": [ { "type": "Pooled", "fields": { "hp": 5, "gun": { "ref": "Enemy/Gun" } } } ],
    "children": [ { "name": "Gun", "components": [ { "type": "Pooled" } ] } ] } ] })";

class ClonePool : public ::testing::Test {
protected:
    void SetUp() override {
        auto& r = engine::Registry::global();
        r.behaviour<Pooled>("Pooled").field("hp", &Pooled::hp).field("gun", &Pooled::gun).method("ping", &Pooled::ping);
        r.behaviour<Extra>("Extra");
        w.dir.write("scenes/Empty.json", R"({ "objects": [] })");
        w.dir.write("project.json", R"({"scenes": ["Empty", "Other"], "layers": ["Default"]})");
        w.dir.write("scenes/Other.json", R"({ "objects": [] })");
        w.dir.write("templates/Enemy.json", kEnemy);
        w.start();
        // Drops whatever was noted while starting, so each test begins with an empty list.
        g_calls.clear();
    }
    engine::ObjectHandle spawn(glm::vec3 at) { return w.e->instantiate("Enemy", at, glm::quat(1, 0, 0, 0)); }
    // The calls of one clone's first two frames.
    std::vector<std::string> first_frames(engine::ObjectHandle& out, glm::vec3 at) {
        // Cleared before spawning so that calls made inside instantiate are part of the list.
        g_calls.clear();
        out = spawn(at);
        w.step(2);
        return g_calls;
    }
    test::World w;
};

TEST_F(ClonePool, ATakenCloneIsTheTemplateAgainWithFreshHandlesAndLifecycle) {
    engine::ObjectHandle a;
    // The first clone is built with nothing parked; its calls are the measure for the reused one.
    const auto fresh_calls = first_frames(a, {1, 0, 0});
    engine::SceneObject& oa = *w.e->get(a);
    Pooled* pa = oa.get_component<Pooled>();
    const engine::ObjectHandle gun_a = oa.child("Gun");
    // Everything a game could change on it.
    pa->hp = 99;
    oa.set_name("Renamed");
    oa.set_tag("Other");
    oa.transform().set_scale({7, 7, 7});
    pa->set_enabled(false);
    pa->invoke("ping", 0.5f);  // due after the clone is gone
    w.e->get(gun_a)->set_active(false);
    const engine::Handle<engine::Component> comp_a = pa->handle();

    // Disabling the component and the child above may have noted calls of their own; these are
    // dropped so that only the destruction is compared.
    g_calls.clear();
    w.e->destroy(a);
    w.step();
    EXPECT_EQ(g_calls, (std::vector<std::string>{"Gun:on_destroy", "Renamed:on_destroy"})) << "last child first; disabled ones only hear on_destroy";
    EXPECT_EQ(w.e->parked_clones(), 2u);

    engine::ObjectHandle b;
    const auto reused_calls = first_frames(b, {4, 5, 6});
    EXPECT_EQ(w.e->parked_clones(), 0u) << "the parked objects were taken";
    // The old pointer serves only for comparing addresses. Handles to the same storage must
    // nevertheless stop resolving, as checked below.
    EXPECT_EQ(w.e->get(b)->get_component<Pooled>(), pa) << "the same C++ object, reused";
    EXPECT_EQ(reused_calls, fresh_calls) << "a reused clone wakes, enables, starts and updates as a fresh one";

    engine::SceneObject& ob = *w.e->get(b);
    Pooled& pb = *ob.get_component<Pooled>();
    EXPECT_FALSE(w.e->get(a)) << "old handles read unset";
    EXPECT_FALSE(w.e->get(comp_a));
    EXPECT_FALSE(w.e->get(gun_a));
    EXPECT_NE(b, a);
    EXPECT_EQ(ob.name(), "Enemy");
    EXPECT_EQ(ob.tag(), "Foe");
    // Lookup by tag must follow the reset too: the clone is found under the template's tag and no
    // longer under the one it was given.
    EXPECT_EQ(w.e->find_first_with_tag("Foe"), b);
    EXPECT_TRUE(w.e->find_with_tag("Other").empty());
    EXPECT_EQ(ob.transform().scale(), glm::vec3(2, 2, 2));
    EXPECT_EQ(ob.world_position(), glm::vec3(4, 5, 6));
    EXPECT_EQ(pb.hp, 5);
    EXPECT_TRUE(pb.enabled());
    // One 5 for each of the two frames. Entries left from the first life would make the list
    // longer.
    EXPECT_EQ(pb.seen, (std::vector<int>{5, 5})) << "run-time state starts as a fresh copy's";
    EXPECT_EQ(pb.gun, ob.child("Gun")) << "references point into the new clone";
    ASSERT_TRUE(w.e->get(pb.gun));
    EXPECT_TRUE(w.e->get(pb.gun)->active_in_hierarchy());
    EXPECT_EQ(w.e->find_components<Pooled>().size(), 2u);

    // The call was delayed by half a second on the first clone. The component's address is in use
    // again, so a call tied to the address and not to the handle would reach the new clone.
    g_calls.clear();
    w.step(60);
    for (const auto& c : g_calls) EXPECT_EQ(c.find("ping"), std::string::npos) << "a call due on the destroyed clone ran: " << c;
}

TEST_F(ClonePool, OnlyAnUnchangedCloneIsParked) {
    auto a = spawn({});
    // The change is on the root alone, so the root is not parked while the Gun still is.
    w.e->get(a)->add_component<Extra>();
    w.e->destroy(a);
    w.step();
    EXPECT_EQ(w.e->parked_clones(), 1u) << "its child is as the template made it; the root got a component";
    // Only a Gun is parked, which is not enough for a whole Enemy, so it stays where it is and the
    // count does not change.
    auto b = spawn({});
    EXPECT_EQ(w.e->parked_clones(), 1u) << "a template is taken whole or built afresh";
    EXPECT_FALSE(w.e->get(b)->get_component<Extra>());
    EXPECT_EQ(w.e->get(b)->child("Gun").is_set(), true);
}

TEST_F(ClonePool, AnObjectMovedOutOfItsCloneGoesBackWhenItIsDestroyed) {
    auto a = spawn({});
    const auto gun = w.e->get(a)->child("Gun");
    // An empty handle as parent makes the Gun a root, so destroying the Enemy no longer takes it
    // along.
    w.e->set_parent(gun, {});  // a trail left behind where the shot struck
    w.e->destroy(a);
    w.step();
    EXPECT_EQ(w.e->parked_clones(), 1u);
    auto b = spawn({});
    EXPECT_EQ(w.e->parked_clones(), 1u) << "no parked Gun yet: built afresh";
    w.e->destroy(gun);
    w.e->destroy(b);
    w.step();
    // 1 root from before, 1 Gun and the 2 objects of b make 4; the next spawn takes one root and
    // one Gun and leaves 2.
    EXPECT_EQ(w.e->parked_clones(), 4u) << "the first root, the moved Gun, and b whole";
    auto c = spawn({});
    EXPECT_EQ(w.e->parked_clones(), 2u);
    ASSERT_TRUE(w.e->get(w.e->get(c)->child("Gun")));
    // The parked objects may come from different clones, so the Gun must be attached to the root
    // it was taken with.
    EXPECT_EQ(w.e->get(w.e->get(c)->child("Gun"))->parent(), c);
}

TEST_F(ClonePool, ASceneLoadEmptiesThePools) {
    w.e->destroy(spawn({}));
    w.step();
    // Shows that the pool was filled, without which the zero after the load would prove nothing.
    EXPECT_EQ(w.e->parked_clones(), 2u);
    ASSERT_TRUE(w.e->load_scene("Other"));
    w.step();
    EXPECT_EQ(w.e->parked_clones(), 0u);
}

}  // namespace
