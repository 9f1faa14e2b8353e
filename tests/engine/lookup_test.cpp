// Lookups by tag come from lists the engine keeps as objects activate,
// deactivate, change tag, move and die; they must always say what a walk of
// the hierarchy says.
#include <gtest/gtest.h>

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

// A seeded storm of changes; after each one the lists agree with a walk, and
// no child list or the roots keep a dead handle.
TEST(TagLookup, AgreesWithAWalkAfterEveryChange) {
    test::World w;
    auto& e = w.start(-1);
    engine::Random rng(20261223);
    const char* tags[] = {"Enemy", "Player", "Untagged"};
    std::vector<ObjectHandle> made;
    auto pick = [&]() -> ObjectHandle { return made.empty() ? ObjectHandle{} : made[rng.range(0, static_cast<int>(made.size()))]; };
    for (int op = 0; op < 3000; ++op) {
        const int what = rng.range(0, 10);
        ObjectHandle h = pick();
        switch (what) {
        case 0:
        case 1:
        case 2: {
            auto n = e.create_object("O" + std::to_string(op), rng.range(0, 3) == 0 ? ObjectHandle{} : h);
            e.get(n)->set_tag(tags[rng.range(0, 3)]);
            made.push_back(n);
            break;
        }
        case 3: e.set_active(h, rng.range(0, 2) == 0); break;
        case 4:
            if (auto* o = e.get(h)) o->set_tag(tags[rng.range(0, 3)]);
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
        if (what >= 7) {
            for (auto r : e.roots()) ASSERT_NE(e.get(r), nullptr) << "a dead root after op " << op;
            e.walk([&](engine::SceneObject& o) {
                for (auto ch : o.children()) ASSERT_NE(e.get(ch), nullptr) << "a dead child of " << o.path() << " after op " << op;
            });
        }
    }
}

}  // namespace
