// Lookups by tag, by name and by component type come from lists the engine
// keeps as objects activate, deactivate, change tag or name, move and die;
// they must always say what a walk of the hierarchy says.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/random.h"
#include "support/world.h"

namespace {

using engine::ObjectHandle;

// What the lists replace: every active object with the tag, in hierarchy order.
std::vector<ObjectHandle> walk_with_tag(engine::Engine& e, const std::string& tag) {
    std::vector<ObjectHandle> out;
    e.walk([&](engine::SceneObject& o) {
        if (o.active_in_hierarchy() && o.tag() == tag) out.push_back(o.handle());
    });
    return out;
}

std::vector<std::string> names(engine::Engine& e, const std::vector<ObjectHandle>& hs) {
    std::vector<std::string> out;
    for (auto h : hs) out.push_back(e.get(h) ? e.get(h)->path() : "(dead)");
    return out;
}

class Marker : public engine::Behaviour {};
class Beacon : public Marker {};  // found by lookups of Marker too
class Other : public engine::Behaviour {};

// What the type lists replace: the components of type T on alive objects, in hierarchy order.
template <class T> std::vector<std::string> walk_components(engine::Engine& e) {
    std::vector<std::string> out;
    e.walk([&](engine::SceneObject& o) {
        for (auto& c : o.components())
            if (dynamic_cast<T*>(c.get())) out.push_back(o.path() + ":" + c->type_name());
    });
    return out;
}

template <class T> std::vector<std::string> found_components(engine::Engine& e) {
    std::vector<std::string> out;
    for (T* c : e.find_components<T>()) out.push_back(c->object().path() + ":" + c->type_name());
    return out;
}

std::string found_by_name(engine::Engine& e, std::string_view name) {
    auto h = e.find_by_name(name);
    return e.get(h) ? e.get(h)->path() : "-";
}

// One scene, one change per row, what each lookup answers after it.
TEST(IndexedLookup, NameAndTypeListsFollowActivationMovesRenamesAndDestruction) {
    test::World w;
    auto& e = w.start(-1);
    engine::Registry::global().behaviour<Marker>("Marker");
    engine::Registry::global().behaviour<Beacon>("Beacon");
    // A [Marker]; B (inactive from row 1) { Hero [Beacon], C [Marker, Marker] }; D "Hero" [Other]
    auto a = e.create_object("A");
    auto b = e.create_object("B");
    auto hero = e.create_object("Hero", b);
    auto c = e.create_object("C", b);
    auto d = e.create_object("D");
    e.get(a)->add_component<Marker>();
    e.get(hero)->add_component<Beacon>();
    e.get(c)->add_component<Marker>();
    e.get(c)->add_component<Marker>();
    e.get(d)->add_component<Other>();
    EXPECT_EQ(found_by_name(e, "Hero"), "B/Hero");  // the name's first lookup builds its list

    using V = std::vector<std::string>;
    struct Row {
        const char* change;
        std::function<void()> apply;
        std::string hero;  // find_by_name("Hero")
        V markers;         // find_components<Marker>(), Beacon included
    };
    const std::vector<Row> rows = {
        {"B deactivated", [&] { e.set_active(b, false); }, "-", V{"A:Marker", "B/Hero:Beacon", "B/C:Marker", "B/C:Marker"}},
        {"D renamed Hero", [&] { e.get(d)->set_name("Hero"); }, "Hero", V{"A:Marker", "B/Hero:Beacon", "B/C:Marker", "B/C:Marker"}},
        {"B active again", [&] { e.set_active(b, true); }, "B/Hero", V{"A:Marker", "B/Hero:Beacon", "B/C:Marker", "B/C:Marker"}},
        {"B moved under D", [&] { e.set_parent(b, d); }, "Hero", V{"A:Marker", "Hero/B/Hero:Beacon", "Hero/B/C:Marker", "Hero/B/C:Marker"}},
        {"a Beacon added to A", [&] { e.get(a)->add_component<Beacon>(); }, "Hero",
         V{"A:Marker", "A:Beacon", "Hero/B/Hero:Beacon", "Hero/B/C:Marker", "Hero/B/C:Marker"}},
        {"the outer Hero destroyed", [&] { e.destroy(d); }, "-", V{"A:Marker", "A:Beacon"}},
        {"the frame ends", [&] { w.step(); }, "-", V{"A:Marker", "A:Beacon"}},
        {"a new Hero under A", [&] { e.get(e.create_object("Hero", a))->add_component<Marker>(); }, "A/Hero",
         V{"A:Marker", "A:Beacon", "A/Hero:Marker"}},
    };
    for (const Row& r : rows) {
        r.apply();
        EXPECT_EQ(found_by_name(e, "Hero"), r.hero) << "after: " << r.change;
        EXPECT_EQ(found_components<Marker>(e), r.markers) << "after: " << r.change;
        EXPECT_EQ(found_components<Marker>(e), walk_components<Marker>(e)) << "after: " << r.change;
        EXPECT_EQ(found_components<Beacon>(e), walk_components<Beacon>(e)) << "after: " << r.change;
    }
}

// Two tests of one program may each register a type of their own under one
// name: the name then stands for the type registered last, and a component
// of that type knows its name (the earlier type is no longer registered).
TEST(TypeRegistry, ANameRegisteredAgainForAnotherTypeNamesTheNewType) {
    class First : public engine::Behaviour {};
    class Second : public engine::Behaviour {};
    engine::Registry r;
    r.behaviour<First>("Twice");
    r.behaviour<Second>("Twice");
    ASSERT_NE(r.find("Twice"), nullptr);
    EXPECT_EQ(r.find("Twice")->cpp_type(), std::type_index(typeid(Second)));
    EXPECT_EQ(r.find(std::type_index(typeid(Second))), r.find("Twice"));
    EXPECT_EQ(r.find(std::type_index(typeid(First))), nullptr);
    r.behaviour<Second>("Twice");  // the same type again: still its name
    EXPECT_EQ(r.find(std::type_index(typeid(Second))), r.find("Twice"));
}

TEST(TagLookup, FollowsActivationMovesRetagsAndDestructionInHierarchyOrder) {
    test::World w;
    auto& e = w.start(-1);
    auto make = [&](const char* name, const char* tag, ObjectHandle parent = {}) {
        auto h = e.create_object(name, parent);
        e.get(h)->set_tag(tag);
        return h;
    };
    auto a = make("A", "Enemy");
    auto b = make("B", "Untagged");
    auto c = make("C", "Enemy");
    auto b2 = make("B2", "Enemy", b);  // made after C, but sits before it
    auto b1 = make("B1", "Enemy", b);
    using V = std::vector<std::string>;
    auto tagged = [&] { return names(e, e.find_with_tag("Enemy")); };
    EXPECT_EQ(tagged(), (V{"A", "B/B2", "B/B1", "C"}));

    e.set_active(b, false);
    EXPECT_EQ(tagged(), (V{"A", "C"}));
    e.set_active(b, true);
    EXPECT_EQ(tagged(), (V{"A", "B/B2", "B/B1", "C"}));
    e.set_parent(a, b1);
    EXPECT_EQ(tagged(), (V{"B/B2", "B/B1", "B/B1/A", "C"}));
    e.get(b2)->set_tag("Friend");
    EXPECT_EQ(tagged(), (V{"B/B1", "B/B1/A", "C"}));
    EXPECT_EQ(names(e, e.find_with_tag("Friend")), (V{"B/B2"}));
    e.destroy(b1);  // gone from lookups at once, with its subtree, though it dies at frame end
    EXPECT_EQ(tagged(), (V{"C"}));
    w.step();
    EXPECT_EQ(tagged(), (V{"C"}));
    EXPECT_EQ(e.find_first_with_tag("Enemy"), c);
    EXPECT_FALSE(e.find_first_with_tag("Nobody").is_set());
}

// The first active object of the name, in hierarchy order, by walking.
std::string walk_by_name(engine::Engine& e, const std::string& name) {
    std::string found = "-";
    e.walk([&](engine::SceneObject& o) {
        if (found == "-" && o.active_in_hierarchy() && o.name() == name) found = o.path();
    });
    return found;
}

// A seeded storm of changes; after each one the lists (by tag, name and type)
// agree with a walk, and no child list or the roots keep a dead handle.
TEST(TagLookup, AgreesWithAWalkAfterEveryChange) {
    test::World w;
    auto& e = w.start(-1);
    engine::Random rng(20261223);
    const char* tags[] = {"Enemy", "Player", "Untagged"};
    const char* kNames[] = {"Hero", "Car", "Crate"};
    engine::Registry::global().behaviour<Marker>("Marker");
    engine::Registry::global().behaviour<Beacon>("Beacon");
    std::vector<ObjectHandle> made;
    auto pick = [&]() -> ObjectHandle { return made.empty() ? ObjectHandle{} : made[rng.range(0, static_cast<int>(made.size()))]; };
    for (int op = 0; op < 3000; ++op) {
        const int what = rng.range(0, 10);
        ObjectHandle h = pick();
        switch (what) {
        case 0:
        case 1:
        case 2: {
            auto n = e.create_object(rng.range(0, 2) == 0 ? kNames[rng.range(0, 3)] : "O" + std::to_string(op),
                                     rng.range(0, 3) == 0 ? ObjectHandle{} : h);
            e.get(n)->set_tag(tags[rng.range(0, 3)]);
            made.push_back(n);
            break;
        }
        case 3: e.set_active(h, rng.range(0, 2) == 0); break;
        case 4:
            if (auto* o = e.get(h)) {
                if (rng.range(0, 2) == 0) o->set_tag(tags[rng.range(0, 3)]);
                else o->set_name(kNames[rng.range(0, 3)]);
                if (rng.range(0, 2) == 0) o->add_component<Marker>();
                else if (rng.range(0, 3) == 0) o->add_component<Beacon>();
            }
            break;
        case 5: {
            ObjectHandle p = rng.range(0, 4) == 0 ? ObjectHandle{} : pick();
            bool under_itself = false;
            for (auto* a = e.get(p); a; a = e.get(a->parent())) under_itself = under_itself || a->handle() == h;
            if (!under_itself) e.set_parent(h, p);
            break;
        }
        case 6: e.destroy(h); break;
        case 7: w.step(); break;
        default: {
            // Many roots and children going in one frame.
            for (int k = 0; k < 5; ++k) e.destroy(pick());
            w.step();
        }
        }
        for (const char* t : tags)
            ASSERT_EQ(names(e, e.find_with_tag(t)), names(e, walk_with_tag(e, t))) << "tag " << t << " after op " << op << " (" << what << ")";
        for (const char* n : kNames) ASSERT_EQ(found_by_name(e, n), walk_by_name(e, n)) << "name " << n << " after op " << op;
        ASSERT_EQ(found_components<Marker>(e), walk_components<Marker>(e)) << "after op " << op;
        ASSERT_EQ(found_components<Beacon>(e), walk_components<Beacon>(e)) << "after op " << op;
        if (what >= 7) {
            for (auto r : e.roots()) ASSERT_NE(e.get(r), nullptr) << "a dead root after op " << op;
            e.walk([&](engine::SceneObject& o) {
                for (auto ch : o.children()) ASSERT_NE(e.get(ch), nullptr) << "a dead child of " << o.path() << " after op " << op;
            });
        }
    }
}

}  // namespace
