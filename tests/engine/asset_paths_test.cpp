// Files named by the game's data stay inside the assets folder, links
// followed: a name that leaves its folder, or a link that leads out of the
// assets, refuses the file with a line naming it and what named it.
#include "support/log_guard.h"
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>

#include "support/world.h"

namespace {

namespace fs = std::filesystem;

const char* kHome = R"({"objects": [ {"name": "Home"} ]})";
const char* kTemplate = R"({"objects": [ {"name": "Outsider"} ]})";

// What the scene list in project.json holds, Home first.
void scene_list(test::World& w, const std::string& entries) {
    w.dir.write("project.json", R"({"scenes": ["Home", )" + entries + R"(], "layers": ["Default", "UI"]})");
}

// A scene of one copy of template `name`.
std::string uses(const std::string& name) { return R"({"objects": [ {"template": ")" + name + R"(", "name": "Copy"} ]})"; }

struct PathCase {
    const char* name;
    // Lays out the assets (under w.dir) and the folder outside them.
    std::function<void(test::World& w, const fs::path& outside)> arrange;
    const char* scene;    // its name, second in the build: loaded from Home by build index
    const char* message;  // in the refusal's line ({assets}, {outside}: the folders); null when the scene loads
};

class AssetPaths : public ::testing::TestWithParam<PathCase> {};

TEST_P(AssetPaths, StayInsideTheAssetsFolder) {
    const PathCase c = GetParam();
    test::World w;
    test::TempDir outside;
    outside.write("B0.json", kTemplate);
    outside.write("Scene.json", uses("B0"));
    w.dir.write("scenes/Home.json", kHome);
    c.arrange(w, outside.path());
    w.start();

    std::optional<test::ExpectErrors> refused;
    if (c.message) refused.emplace("scene", "scene not loaded");
    test::LogWatch log;
    const bool loaded = w.e->load_scene(1);
    w.step();
    EXPECT_EQ(loaded, c.message == nullptr);
    if (!c.message) {
        EXPECT_EQ(w.e->scene_name(), c.scene);
        EXPECT_TRUE(w.e->find("Copy").is_set());
        EXPECT_TRUE(log.errors().empty());
        return;
    }
    EXPECT_EQ(w.e->scene_name(), "Home") << "the game stays where it was";
    EXPECT_FALSE(w.e->find("Copy").is_set());
    ASSERT_EQ(log.errors().size(), 1u);
    std::string expected = c.message;
    auto put = [&](const std::string& key, const fs::path& p) {
        for (auto at = expected.find(key); at != std::string::npos; at = expected.find(key))
            expected.replace(at, key.size(), fs::weakly_canonical(p).string());
    };
    put("{assets}", w.dir.path());
    put("{outside}", outside.path());
    EXPECT_NE(log.errors()[0].find(expected), std::string::npos) << log.errors()[0] << "\nexpected: " << expected;
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, AssetPaths,
    ::testing::Values(
        PathCase{"SymlinkedTemplate",
                 [](test::World& w, const fs::path& out) {
                     scene_list(w, R"("Uses")");
                     w.dir.write("scenes/Uses.json", uses("B0"));
                     fs::create_directories(w.dir.path() / "templates");
                     fs::create_symlink(out / "B0.json", w.dir.path() / "templates" / "B0.json");
                 },
                 "Uses", R"(object "Copy": field "template": "B0": )"
                         "{assets}/templates/B0.json leads to {outside}/B0.json, outside the assets folder {assets}; scene not loaded"},
        PathCase{"SymlinkedFolder",
                 [](test::World& w, const fs::path& out) {
                     scene_list(w, R"("Uses")");
                     w.dir.write("scenes/Uses.json", uses("Street/B0"));
                     fs::create_directories(w.dir.path() / "templates");
                     fs::create_directory_symlink(out, w.dir.path() / "templates" / "Street");
                 },
                 "Uses", R"(field "template": "Street/B0": {assets}/templates/Street/B0.json leads to {outside}/B0.json, outside the assets folder)"},
        PathCase{"SymlinkedScene",
                 [](test::World& w, const fs::path& out) {
                     scene_list(w, R"("Linked")");
                     fs::create_symlink(out / "Scene.json", w.dir.path() / "scenes" / "Linked.json");
                 },
                 "Linked", R"(project.json: field "scenes"[1]: "Linked" leads to {outside}/Scene.json, outside the assets folder {assets}; scene not loaded)"},
        PathCase{"ParentFolderInTheSceneList",
                 [](test::World& w, const fs::path&) {
                     scene_list(w, R"("../templates/B0")");
                     w.dir.write("templates/B0.json", uses("X"));
                 },
                 "../templates/B0", R"(project.json: field "scenes"[1]: "../templates/B0" leaves its folder)"},
        PathCase{"AbsoluteNameInTheSceneList",
                 [](test::World& w, const fs::path& out) { scene_list(w, "\"" + (out / "Scene").string() + "\""); },
                 "", R"(project.json: field "scenes"[1]: "{outside}/Scene" is an absolute path; scene not loaded)"},
        PathCase{"AbsoluteTemplateName",
                 [](test::World& w, const fs::path& out) {
                     scene_list(w, R"("Uses")");
                     w.dir.write("scenes/Uses.json", uses((out / "B0").string()));
                 },
                 "Uses", R"(field "template": "{outside}/B0" is an absolute path)"},
        // A link that stays inside the assets is a good path, as is a plain name.
        PathCase{"LinkInsideTheAssets",
                 [](test::World& w, const fs::path&) {
                     scene_list(w, R"("Uses")");
                     w.dir.write("scenes/Uses.json", uses("B0"));
                     w.dir.write("shared/Real.json", kTemplate);
                     fs::create_directories(w.dir.path() / "templates");
                     fs::create_symlink(w.dir.path() / "shared" / "Real.json", w.dir.path() / "templates" / "B0.json");
                 },
                 "Uses", nullptr},
        PathCase{"PlainPath",
                 [](test::World& w, const fs::path&) {
                     scene_list(w, R"("Uses")");
                     w.dir.write("scenes/Uses.json", uses("Street/B0"));
                     w.dir.write("templates/Street/B0.json", kTemplate);
                 },
                 "Uses", nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

// The assets folder itself may be reached through a link (an install that
// links its data in): what lies inside it is inside, wherever it really is.
TEST(AssetRoot, AFolderReachedThroughALinkHoldsItsOwnFiles) {
    test::TempDir real;
    real.write("templates/B0.json", kTemplate);
    test::TempDir links;
    fs::create_directory_symlink(real.path(), links.path() / "assets");
    const engine::AssetRoot root(links.path() / "assets");
    std::string why;
    EXPECT_EQ(root.file("templates", "B0", ".json", why), links.path() / "assets" / "templates" / "B0.json") << why;
    EXPECT_EQ(root.file("templates", "Missing", ".json", why), links.path() / "assets" / "templates" / "Missing.json")
        << "a file that does not exist is its reader's to report";
    // A sibling whose name begins with the folder's is not inside it.
    real.write("../" + real.path().filename().string() + "-next/B0.json", kTemplate);
    fs::create_symlink(real.path().string() + "-next/B0.json", real.path() / "templates" / "Next.json");
    EXPECT_TRUE(root.file("templates", "Next", ".json", why).empty());
    EXPECT_NE(why.find("outside the assets folder"), std::string::npos) << why;
    fs::remove_all(real.path().string() + "-next");
}

}  // namespace
