// Fields that name templates (template_field, names_templates) have every
// template they name planned when the file loads: a missing or faulty one
// refuses the file then, naming the file, object, component and field,
// rather than failing at its first clone in the middle of play.
#include "support/log_guard.h"
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "support/world.h"

namespace {

// Covers both shapes a template field can take, a single name and a list of names. Both start out
// empty, so a Spawner names only the templates its file gives it.
class Spawner : public engine::Behaviour {
public:
    std::string prefab;
    std::vector<std::string> waves;
};

// Its initialiser names a template: a file that leaves the field out still names it.
class Dropper : public engine::Behaviour {
public:
    // The test writes no template called Crate, so a Dropper with no fields gets its scene
    // refused, while one whose file sets "drop" to an empty string loads.
    std::string drop = "Crate";
};

// Builds the JSON text of one object with a single Spawner. Both arguments are spliced in
// unescaped, so `fields` has to be a complete JSON object, braces included, such as {"prefab":
// "Enemy"}.
std::string spawner(const std::string& name, const std::string& fields) {
    return R"({"name": ")" + name + R"(", "components": [ {"type": "Spawner", "fields": )" + fields + "} ]}";
}

// `name` becomes the end of the test's name, so it must be unique among the cases and hold only
// letters, digits and underscores.
struct NamedCase {
    const char* name;
    const char* objects;  // the loaded scene's objects
    const char* message;  // in the refusal ({assets}: the folder); null when the scene loads
};

class NamedTemplates : public ::testing::TestWithParam<NamedCase> {
protected:
    void SetUp() override {
        // The registry is shared by the whole process and SetUp runs before each case, so the same
        // types are registered again each time, before the test body makes its world.
        engine::Registry::global()
            .behaviour<Spawner>("Spawner")
            .template_field("prefab", &Spawner::prefab)
            .template_field("waves", &Spawner::waves);
        engine::Registry::global().behaviour<Dropper>("Dropper").template_field("drop", &Dropper::drop);
    }
};

TEST_P(NamedTemplates, ArePlannedWhenTheFileLoads) {
    const NamedCase c = GetParam();
    // `c.objects` is pasted between the list's brackets, so a case may give several objects
    // separated by commas.
    test::World w(test::World::SceneList{{"Home", R"({"objects": [ {"name": "Home"} ]})"},
                                         {"Level", std::string(R"({"objects": [ )") + c.objects + " ]}"}});
    w.dir.write("templates/Enemy.json", R"({"objects": [ {"name": "Enemy"} ]})");
    w.dir.write("templates/Group.json", R"({"objects": [ )" + spawner("Group", R"({"prefab": "Enemy"})") + " ]}");
    // Sound in itself, but it names a template that is never written, which puts the fault one
    // level below the scene. This file and Broken exist in every case, including the one that must
    // load without errors: a bad template matters only once something names it.
    w.dir.write("templates/Shooter.json", R"({"objects": [ )" + spawner("Shooter", R"({"prefab": "Gone"})") + " ]}");
    w.dir.write("templates/Broken.json", R"({"objects": [ {"name": "Broken", "colour": 3} ]})");
    // A template that clones itself (a swarm that breeds) is no fault.
    w.dir.write("templates/Breeder.json", R"({"objects": [ )" + spawner("Breeder", R"({"prefab": "Breeder"})") + " ]}");
    w.start();

    // Held in an optional so that the guard exists only when a refusal is expected, and then lasts
    // until the test ends.
    std::optional<test::ExpectErrors> refused;
    if (c.message) refused.emplace("scene", "scene not loaded");
    test::LogWatch log;
    const bool loaded = w.e->load_scene("Level");
    w.step();
    EXPECT_EQ(loaded, c.message == nullptr);
    if (!c.message) {
        EXPECT_EQ(w.e->scene_name(), "Level");
        EXPECT_TRUE(log.errors().empty());
        return;
    }
    EXPECT_EQ(w.e->scene_name(), "Home") << "the level never starts";
    // Fatal on failure, because the first error is indexed below.
    ASSERT_EQ(log.errors().size(), 1u);
    std::string expected = std::string(c.message);
    const std::string key = "{assets}";
    // Each pass replaces one marker and searches again from the start, so a message with two, as
    // in MissingByName, gets both filled in. It ends because the folder's path does not itself
    // contain the marker.
    for (auto at = expected.find(key); at != std::string::npos; at = expected.find(key))
        expected.replace(at, key.size(), w.dir.path().string());
    // A substring match, so a case may quote just the part of the error it cares about.
    EXPECT_NE(log.errors()[0].find(expected), std::string::npos) << log.errors()[0] << "\nexpected: " << expected;
}

// List positions in messages count from zero: in ["Enemy", "Gone"] the missing name is reported as
// "waves"[1]. AllPresent gathers what must be accepted: a template that names another, a name
// repeated in a list, an empty name and a template that names itself.
INSTANTIATE_TEST_SUITE_P(
    Fields, NamedTemplates,
    ::testing::Values(
        NamedCase{"MissingByName", R"({"name": "Waves", "components": [ {"type": "Spawner", "fields": {"prefab": "Gone"}} ]})",
                  R"({assets}/scenes/Level.json: object "Waves", component "Spawner", field "prefab": "Gone" names no template )"
                  R"((no {assets}/templates/Gone.json); scene not loaded)"},
        NamedCase{"MissingInAList", R"({"name": "Waves", "components": [ {"type": "Spawner", "fields": {"waves": ["Enemy", "Gone"]}} ]})",
                  R"(object "Waves", component "Spawner", field "waves"[1]: "Gone" names no template)"},
        NamedCase{"MissingInAnOverride", R"({"template": "Group", "name": "G", "overrides": {"Spawner": {"prefab": "Gone"}}})",
                  R"(Level.json: object "G", component "Spawner", field "prefab": "Gone" names no template)"},
        NamedCase{"MissingInATemplateItNames", R"({"name": "Waves", "components": [ {"type": "Spawner", "fields": {"prefab": "Shooter"}} ]})",
                  R"(Level.json: object "Waves", component "Spawner", field "prefab": template "Shooter": )"
                  R"({assets}/templates/Shooter.json: object "Shooter", component "Spawner", field "prefab": "Gone" names no template)"},
        NamedCase{"FaultyTemplate", R"({"name": "Waves", "components": [ {"type": "Spawner", "fields": {"prefab": "Broken"}} ]})",
                  R"(field "prefab": template "Broken": {assets}/templates/Broken.json: object "Broken": unknown field "colour")"},
        NamedCase{"MissingByItsInitialiser", R"({"name": "Box", "components": [ {"type": "Dropper"} ]})",
                  R"(object "Box", component "Dropper", field "drop": "Crate" names no template)"},
        NamedCase{"AllPresent",
                  R"({"name": "Waves", "components": [ {"type": "Spawner", "fields": {"prefab": "Group", "waves": ["Enemy", "Enemy"]}} ]},
                     {"template": "Group", "name": "G"}, {"name": "Box", "components": [ {"type": "Dropper", "fields": {"drop": ""}} ]},
                     {"name": "Swarm", "components": [ {"type": "Spawner", "fields": {"prefab": "Breeder"}} ]})",
                  nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
