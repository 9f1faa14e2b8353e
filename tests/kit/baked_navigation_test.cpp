// A level's navigation mesh read from the file the build baked: read when it
// was baked from the colliders and settings standing now, else built, with a
// warning naming the file and what is wrong with it.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "kit/navigation.h"
#include "play_support.h"
#include "support/log_guard.h"

namespace {

// Bakes the mesh of a small level to bytes, writes those bytes to disk whole, spoilt or out of
// date, then calls build with a source name and checks from_baked() and the warnings. bake()
// passes no source, so its bytes come from the colliders themselves and serve as the measure for
// the other builds. Each LogWatch is made just before the build it judges, because it has to be
// listening when the warning is logged.
constexpr const char* kSource = "levels/Test";

class BakedNavigation : public play_test::Fixture {
protected:
    void SetUp() override {
        Fixture::SetUp();
        level_ = w.make("Level").handle();
        // build() is handed the level's root, so the ground has to hang under it, as the blocks
        // do.
        e->set_parent(e->find("Ground"), level_);
        // The straight line from (-15, 15) to (15, -15) runs through both blocks: at x = -8 it is
        // at z = 8, inside the first one's 3 to 9, and at x = 7 at z = -7, inside the second one's
        // -8 to -2. The way has to bend.
        for (auto [x, z] : {std::pair{-8.0f, 6.0f}, std::pair{7.0f, -5.0f}}) {
            engine::SceneObject& b = box("Block", {x, 2.0f, z}, {6, 4, 6});
            e->set_parent(b.handle(), level_);
        }
    }
    kit::Navigation& nav() { return e->service<kit::Navigation>(); }
    std::string file() const { return kit::Navigation::baked_name(kSource); }
    // The mesh built from the level as it stands, as its file holds it.
    std::string bake() {
        // EXPECT, because gtest's ASSERT macros return nothing and this method returns a string.
        EXPECT_TRUE(nav().build(level_, {}));
        std::string bytes = nav().baked();
        nav().clear();
        return bytes;
    }
    std::vector<glm::vec3> way() {
        std::vector<glm::vec3> corners(32);
        // find_path fills the 32 places and returns how many it used; the resize drops the rest.
        corners.resize(nav().find_path({-15, 0, 15}, {15, 0, -15}, corners));
        return corners;
    }
    engine::ObjectHandle level_;
};

TEST_F(BakedNavigation, ReadInsteadOfBuiltWhenBakedFromWhatStands) {
    ASSERT_TRUE(nav().build(level_, {}));
    const std::vector<glm::vec3> built = way();
    // Two empty ways would compare equal and prove nothing.
    ASSERT_GE(built.size(), 2u);
    w.dir.write(file(), bake());

    test::LogWatch log;
    ASSERT_TRUE(nav().build(level_, {}, kSource));
    EXPECT_TRUE(nav().from_baked());
    EXPECT_TRUE(log.lines(engine::log::Level::warn).empty());
    const std::vector<glm::vec3> read = way();
    // Must stop the test on a mismatch, since the loop indexes both lists by one count.
    ASSERT_EQ(read.size(), built.size());
    for (std::size_t i = 0; i < read.size(); ++i) EXPECT_EQ(read[i], built[i]) << "corner " << i;
    // Written out again, it is the same file.
    const std::string again = nav().baked();
    // The bytes in again had to be taken before this call, because bake() builds anew and then
    // clears the navigation.
    EXPECT_TRUE(again == bake());
}

TEST_F(BakedNavigation, MissingFileIsBuiltNamingIt) {
    test::LogWatch log;
    ASSERT_TRUE(nav().build(level_, {}, kSource));
    EXPECT_TRUE(nav().ready());
    EXPECT_FALSE(nav().from_baked());
    EXPECT_TRUE(log.contains("nav/levels/Test.nav is missing"));
}

struct Spoilt {
    const char* name;
    std::function<void(std::string& bytes)> spoil;
    const char* why;
};

TEST_F(BakedNavigation, SpoiltFileIsBuiltNamingWhatIsWrong) {
    const std::string good = bake();
    // The cases below write as far as byte 24 and cut 8 bytes off the end, so the file must be
    // longer than that.
    ASSERT_GT(good.size(), 64u);
    const std::vector<Spoilt> cases = {
        {"shorter than its header", [](std::string& b) { b.resize(10); }, "is unreadable (too short)"},
        {"another kind of file", [](std::string& b) { b[0] = 'X'; }, "is unreadable (not a mesh of this version)"},
        {"a later version", [](std::string& b) { b[4] = static_cast<char>(b[4] + 1); }, "is unreadable (not a mesh of this version)"},
        {"cut short", [](std::string& b) { b.resize(b.size() - 8); }, "is unreadable (cut short)"},
        {"baked from other colliders", [](std::string& b) { b[8] = static_cast<char>(b[8] ^ 1); }, "is stale"},
        {"its tile spoilt", [](std::string& b) { b[24] = static_cast<char>(b[24] ^ 0x5a); }, "is unreadable (Detour refused its tile)"},
    };
    for (const Spoilt& c : cases) {
        // A fresh copy for each case, so that one case's damage does not carry into the next.
        std::string bytes = good;
        c.spoil(bytes);
        w.dir.write(file(), bytes);
        nav().clear();
        test::LogWatch log;
        ASSERT_TRUE(nav().build(level_, {}, kSource)) << c.name;
        EXPECT_TRUE(nav().ready()) << c.name;
        EXPECT_FALSE(nav().from_baked()) << c.name;
        EXPECT_TRUE(log.contains(file() + " " + c.why)) << c.name;
        EXPECT_TRUE(nav().baked() == good) << c.name << ": the mesh built instead is the one its file should hold";
    }
}

// A file baked before a block moved, or for a wider walker, no longer fits.
TEST_F(BakedNavigation, StaleWhenTheCollidersOrTheSettingsChanged) {
    w.dir.write(file(), bake());
    kit::NavSettings wider;
    // The colliders are still those of the bake, so the radius alone makes the file stale.
    wider.agent_radius = 0.8f;
    test::LogWatch log;
    ASSERT_TRUE(nav().build(level_, wider, kSource));
    EXPECT_FALSE(nav().from_baked());
    EXPECT_TRUE(log.contains("is stale"));

    nav().clear();
    // The settings are the defaults again, as in bake(), so only the block's new place differs.
    e->get(e->find("Level/Block"))->transform().set_position({-6.0f, 2.0f, 6.0f});
    test::LogWatch moved;
    ASSERT_TRUE(nav().build(level_, {}, kSource));
    EXPECT_FALSE(nav().from_baked());
    EXPECT_TRUE(moved.contains("is stale"));
}

}  // namespace
