// Scene files: references, templates, refusal of faulty files, asynchronous
// loads and their 0.9 gate.
#include "support/log_guard.h"
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <thread>

#include "engine/ui.h"
#include "support/world.h"

namespace {

// Builds small worlds from scene text held in the tests, loads it through the engine, and checks
// the objects, references and log lines that result. The fixture registers Holder under the names
// its fields have in the text, so a test can read the wiring back from a live component. Refusal
// tests start a good scene, ask for a faulty one and check the reported error, mostly from tables
// of cases. Templates are written into the world's folder before start(), and a test that expects
// a new scene steps a frame after asking for it.
class Holder : public engine::Behaviour {
public:
    // Names an object, so its reference in a file is a bare path; adding "component" or "index" to
    // it is refused, as the ComponentOnAnObjectReference case shows.
    engine::ObjectHandle target;
    // Names a component. A path alone is enough when the object carries a Text; "component" and
    // "index" pick one when it carries several.
    engine::Handle<engine::Text> label;
    std::vector<int> table;
    // A null element in the file still takes its place in the list, as a handle that is not set.
    std::vector<engine::ObjectHandle> group;
    float speed = 2.5f;  // kept when the file leaves it out
};

// Holder comes first and refers to objects written after it, so references can be bound only once
// the later objects are known. RefusedScene cuts the fields out of this text by searching for
// exact character runs, so a change of spacing or line breaks around "fields" or before Canvas
// breaks that test too.
const char* kGood = R"({ "objects": [
  { "name": "Holder", "components": [ { "type": "Holder", "fields": {
      "target": { "ref": "Canvas/Panel" },
      "label": { "ref": "Canvas/Panel/Label" },
      "table": [0, 5, 7],
      "group": [ { "ref": "Canvas" }, null ] } } ] },
  { "name": "Canvas", "children": [
      { "name": "Panel", "children": [
          { "name": "Label", "components": [ { "type": "Text", "fields": { "text": "hi" } } ] } ] } ] } ] })";

class Scenes : public ::testing::Test {
protected:
    // Runs before each test of this fixture and of the two derived from it, so the same
    // registration is repeated on the one global registry. It must come before a world starts,
    // because scene text finds component types and fields by these strings.
    void SetUp() override {
        engine::Registry::global()
            .behaviour<Holder>("Holder")
            .field("target", &Holder::target)
            .field("label", &Holder::label)
            .field("table", &Holder::table)
            .field("group", &Holder::group)
            .field("speed", &Holder::speed);
    }
};

// One scene covers the four kinds of value: an object reference, a component reference, a plain
// list and a list of references. The file says nothing of speed, so the member's own initialiser
// must survive loading.
TEST_F(Scenes, ReferencesResolveByPathAndMissingFieldsKeepTheirDefaults) {
    test::World w(test::World::SceneList{{"Good", kGood}});
    w.start();
    auto& h = w.comp<Holder>("Holder");
    EXPECT_EQ(h.target, w.e->find("Canvas/Panel"));
    // Stops the test here if the label was not bound, since the next line goes through the
    // pointer.
    ASSERT_NE(w.e->get(h.label), nullptr);
    EXPECT_EQ(w.e->get(h.label)->text, "hi");
    EXPECT_EQ(h.table, (std::vector<int>{0, 5, 7}));
    // The size is asserted first because the lines below index both elements.
    ASSERT_EQ(h.group.size(), 2u);
    EXPECT_EQ(h.group[0], w.e->find("Canvas"));
    EXPECT_FALSE(h.group[1].is_set());
    // Exact comparison is right here: 2.5 has an exact binary form and no arithmetic touches it.
    EXPECT_EQ(h.speed, 2.5f);
}

struct Faulty {
    // Becomes the last part of the test's name, so it must be unique within its suite and hold
    // only characters that a test name allows.
    const char* name;
    const char* holder_fields;  // replaces the fields of the Holder component
    const char* message;        // the log line names file, object, component and field
};

// Inherits the registration in Scenes and adds the parameter, so a case needs no setup of its own.
class RefusedScene : public Scenes, public ::testing::WithParamInterface<Faulty> {};

// Puts the case's fields in place of the good ones, so the rest of the file stays valid and the
// one error must come from the fault under test.
TEST_P(RefusedScene, IsRefusedWholeWithOneMessageAndTheGameStaysWhereItWas) {
    test::ExpectErrors expected("scene", "scene not loaded");
    const Faulty f = GetParam();
    std::string bad = kGood;
    // The searched text is 11 characters long and ends with the opening brace. Adding 10 therefore
    // lands on the brace itself, which is replaced too, because holder_fields brings its own
    // braces.
    const auto from = bad.find("\"fields\": {") + 10;
    // The match begins at the brace that closes the fields; adding 1 steps past it, so the
    // replaced range takes in both braces. The start of Canvas is part of the search so that no
    // earlier run of closing brackets can match.
    const auto to = bad.find("} } ] },\n  { \"name\": \"Canvas\"") + 1;
    bad.replace(from, to - from, f.holder_fields);
    test::World w(test::World::SceneList{{"Good", kGood}, {"Bad", bad}});
    w.start();
    // Placed after start() and just before the faulty load, to keep the count below about that
    // load alone.
    test::LogWatch log;
    EXPECT_FALSE(w.e->load_scene("Bad"));
    w.step();
    // A refused load must leave no trace: after a further frame the name is still the old one and
    // the old objects can still be found.
    EXPECT_EQ(w.e->scene_name(), "Good");
    EXPECT_TRUE(w.e->find("Holder").is_set());
    const auto errors = log.errors();
    ASSERT_EQ(errors.size(), 1u);
    // The full path is expected, not just the file name, so that the message leads straight to the
    // file on disk.
    EXPECT_NE(errors[0].find((w.dir.path() / "scenes" / "Bad.json").string()), std::string::npos) << errors[0];
    EXPECT_NE(errors[0].find(f.message), std::string::npos) << errors[0];
    EXPECT_NE(errors[0].find("scene not loaded"), std::string::npos) << errors[0];
}

// List positions in the messages count from 0: in [0, 5, "5", 6] the string is the third element
// and is reported as "table"[2]. The label cases separate three faults that look alike: no fitting
// component on the object, too few of the named type, and a named type that does not fit the
// field. With index 1 on an object that has one Text, the message also gives the number found.
INSTANTIATE_TEST_SUITE_P(
    Faults, RefusedScene,
    ::testing::Values(
        Faulty{"WrongElementType", R"({ "table": [0, 5, "5", 6] })",
               R"(object "Holder", component "Holder", field "table"[2]: expected int, found string "5")"},
        Faulty{"UnknownField", R"({ "speeed": 3 })", R"(object "Holder", component "Holder": unknown field "speeed")"},
        Faulty{"DanglingReference", R"({ "target": { "ref": "Canvas/Nope" } })",
               R"(object "Holder", component "Holder", field "target": reference "Canvas/Nope" names no object)"},
        Faulty{"ReferenceWithoutTheComponent", R"({ "label": { "ref": "Canvas/Panel" } })",
               R"(field "label": reference "Canvas/Panel" has no component of the field's type)"},
        Faulty{"WrongKind", R"({ "speed": true })", R"(field "speed": expected number, found bool true)"},
        Faulty{"ElementReference", R"({ "group": [ null, { "ref": "Gone" } ] })", R"(field "group"[1]: reference "Gone" names no object)"},
        Faulty{"SecondComponentAbsent", R"({ "label": { "ref": "Canvas/Panel/Label", "component": "Text", "index": 1 } })",
               R"(field "label": reference "Canvas/Panel/Label" has no component "Text" at index 1 (it has 1))"},
        Faulty{"NamedComponentOfAnotherType", R"({ "label": { "ref": "Holder", "component": "Holder" } })",
               R"(field "label": reference "Holder" names component "Holder", which is not of the field's type)"},
        Faulty{"ComponentOnAnObjectReference", R"({ "target": { "ref": "Canvas", "component": "Text" } })",
               R"(field "target": an object reference names no component ("component", "index"))"},
        Faulty{"UnknownReferenceKey", R"({ "target": { "ref": "Canvas", "nth": 1 } })",
               R"(field "target": unknown key "nth" in a reference ("ref", "component", "index"))"}),
    [](const auto& info) { return std::string(info.param.name); });

// The index counts from 0 among the components of the named type, so 1 picks the Text holding
// "second". SecondComponentAbsent is the refused counterpart, where the object has just one.
TEST_F(Scenes, AReferenceCanNameTheSecondComponentOfOneType) {
    test::World w(test::World::SceneList{{"Two", R"({ "objects": [
      { "name": "Holder", "components": [ { "type": "Holder", "fields": {
          "label": { "ref": "Sign", "component": "Text", "index": 1 } } } ] },
      { "name": "Sign", "components": [ { "type": "Text", "fields": { "text": "first" } },
                                        { "type": "Text", "fields": { "text": "second" } } ] } ] })"}});
    w.start();
    ASSERT_NE(w.e->get(w.comp<Holder>("Holder").label), nullptr);
    EXPECT_EQ(w.e->get(w.comp<Holder>("Holder").label)->text, "second");
}

// Unlike Faulty, this carries the whole text of a scene, so a case can also be broken outside a
// component's fields or not be JSON at all.
struct FaultyFile {
    const char* name;
    const char* scene;
    const char* message;  // after the file's path
};

// Shared by two suites, one for well-formed files with wrong content and one for text the JSON
// parser rejects.
class RefusedFile : public Scenes, public ::testing::WithParamInterface<FaultyFile> {};

// Whole files that would be wired wrongly; each message names the file, the object and the field.
TEST_P(RefusedFile, IsRefusedWithTheFileObjectAndField) {
    test::ExpectErrors refused("", "");  // every case is refused with an error line
    // Good comes first, so it is the scene that start() opens; Bad is read only when the test asks
    // for it.
    test::World w(test::World::SceneList{{"Good", kGood}, {"Bad", GetParam().scene}});
    // Two children named Gun make this template faulty in itself. The SiblingsInsideATemplate case
    // uses it and expects the message to name Enemy.json, where the fault lies, not the scene that
    // asked for the template.
    w.dir.write("templates/Enemy.json", R"({ "objects": [ { "name": "Enemy", "children": [ { "name": "Gun" }, { "name": "Gun" } ] } ] })");
    w.dir.write("templates/Crate.json", R"({ "objects": [ { "name": "Crate" } ] })");
    // Ten copies of the one before, six deep: Ten6 makes 1,111,111 objects from a few hundred bytes.
    for (const char* t : {"Ten1:Crate", "Ten2:Ten1", "Ten3:Ten2", "Ten4:Ten3", "Ten5:Ten4", "Ten6:Ten5"}) {
        // Splits "Ten2:Ten1" into the file to write and the template it copies. The first four
        // characters are the name and the colon is skipped, so a name of another length would be
        // cut wrongly.
        const std::string name(t, 4), inner(t + 5);
        std::string copies;
        // The copies are named C0 to C9 because siblings may not share a name; without that, the
        // duplicate check could refuse the file before its size mattered.
        for (int i = 0; i < 10; ++i) copies += (i ? ", " : "") + std::string(R"({"template": ")") + inner + R"(", "name": "C)" + std::to_string(i) + "\"}";
        // Each file adds a root R around its ten copies, so the counts run 1 + 10 * 1 = 11 for
        // Ten1, 1 + 10 * 11 = 111 for Ten2, and on to 1,111,111 for Ten6. One more object in the
        // scene gives the 1111112 that two cases expect.
        w.dir.write("templates/" + name + ".json", R"({ "objects": [ { "name": "R", "children": [ )" + copies + " ] } ] }");
    }
    w.start();
    test::LogWatch log;
    EXPECT_FALSE(w.e->load_scene("Bad"));
    // Asserted, not just expected, because the line below reads the first error. A fault reported
    // twice, or at two levels of a template, would fail here.
    ASSERT_EQ(log.errors().size(), 1u);
    const std::string expected = GetParam().message;
    EXPECT_NE(log.errors()[0].find(expected), std::string::npos) << log.errors()[0];
}

// A copy that gives no name is reported under the name of the template's root, as in object
// "Crate", and as "?" when the template path is refused before that name can be known. The layer
// 4294967296 is 2 to the 32nd, which would turn into the valid layer 0 if it were cut to 32 bits
// before the check. The numbers 1e39 and -4e38 fit a double but lie beyond a float's range of
// about 3.4e38, so the range has to be checked when narrowing.
INSTANTIATE_TEST_SUITE_P(
    Faults, RefusedFile,
    ::testing::Values(
        FaultyFile{"TwoSiblingsWithOneName", R"({ "objects": [ { "name": "A", "children": [ { "name": "B" }, { "name": "C" }, { "name": "B" } ] } ] })",
                   R"(Bad.json: object "A/B": two siblings named "B"; scene not loaded)"},
        FaultyFile{"TwoRootsWithOneName", R"({ "objects": [ { "name": "A" }, { "template": "Crate", "name": "A" } ] })",
                   R"(Bad.json: object "A": two siblings named "A"; scene not loaded)"},
        FaultyFile{"SiblingsInsideATemplate", R"({ "objects": [ { "template": "Enemy" } ] })",
                   R"(Enemy.json: object "Enemy/Gun": two siblings named "Gun"; scene not loaded)"},
        FaultyFile{"TemplateOutsideItsFolder", R"({ "objects": [ { "template": "../scenes/Good", "name": "G" } ] })",
                   R"(Bad.json: object "G": field "template": "../scenes/Good" leaves its folder)"},
        FaultyFile{"TemplateByAbsolutePath", R"({ "objects": [ { "template": "/etc/passwd" } ] })",
                   R"(Bad.json: object "?": field "template": "/etc/passwd" is an absolute path)"},
        FaultyFile{"ClipOutsideItsFolder", R"({ "objects": [ { "name": "S", "components": [ { "type": "AudioSource", "fields": { "clip": "../../secret" } } ] } ] })",
                   R"(Bad.json: object "S", component "AudioSource", field "clip": "../../secret" leaves its folder)"},
        FaultyFile{"TemplatesThatMultiply",
                   R"({ "objects": [ { "template": "Ten6" }, { "name": "One" } ] })",
                   R"(Bad.json: would make 1111112 objects with its templates, more than the limit of 1000000; scene not loaded)"},
        FaultyFile{"LayerBeyondTheList", R"({ "objects": [ { "name": "A", "children": [ { "name": "B", "layer": 2 } ] } ] })",
                   R"(Bad.json: object "A/B": field "layer": no layer 2 (project.json lists 2 layers, 0 to 1); scene not loaded)"},
        FaultyFile{"NegativeLayer", R"({ "objects": [ { "name": "A", "layer": -1 } ] })",
                   R"(Bad.json: object "A": field "layer": no layer -1 (project.json lists 2 layers, 0 to 1); scene not loaded)"},
        FaultyFile{"LayerOnATemplateCopy", R"({ "objects": [ { "template": "Crate", "layer": 4294967296 } ] })",
                   R"(Bad.json: object "Crate": field "layer": no layer 4294967296 (project.json lists 2 layers, 0 to 1); scene not loaded)"},
        FaultyFile{"PositionBeyondAFloat", R"({ "objects": [ { "name": "A", "transform": { "position": [0, 1e39, 0] } } ] })",
                   R"(Bad.json: object "A": transform field "position"[1]: value number 1e+39 out of range; scene not loaded)"},
        FaultyFile{"NegativeScaleBeyondAFloat", R"({ "objects": [ { "template": "Crate", "transform": { "scale": [-4e38, 1, 1] } } ] })",
                   R"(Bad.json: object "Crate": transform field "scale"[0]: value number -4e+38 out of range; scene not loaded)"},
        FaultyFile{"VectorFieldBeyondAFloat", R"({ "objects": [ { "name": "T", "components": [ { "type": "Text", "fields": { "color": [1, 1, 1, 1e300] } } ] } ] })",
                   R"(Bad.json: object "T", component "Text", field "color"[3]: value number 1e+300 out of range; scene not loaded)"},
        // A scene is planned a root object at a time; the message is still the
        // one a whole file's plan gives: the count before any faulty object.
        FaultyFile{"TooManyAfterAFaultyObject", R"({ "objects": [ { "name": "A", "layer": 7 }, { "template": "Ten6" } ] })",
                   R"(Bad.json: would make 1111112 objects with its templates, more than the limit of 1000000; scene not loaded)"},
        FaultyFile{"FirstOfTwoFaultyObjects", R"({ "objects": [ { "name": "A" }, { "name": "B", "layer": 7 }, { "name": "C", "tag": 1 } ] })",
                   R"(Bad.json: object "B": field "layer": no layer 7 (project.json lists 2 layers, 0 to 1); scene not loaded)"},
        FaultyFile{"TemplateThatIsNotThere", R"({ "objects": [ { "name": "P", "children": [ { "template": "Enmy", "name": "Boss" } ] } ] })",
                   R"(Bad.json: object "P/Boss": field "template": "Enmy" names no template)"}),
    [](const auto& info) { return std::string(info.param.name); });

// The parser's own words follow the position; the position is ours.
INSTANTIATE_TEST_SUITE_P(
    JsonSyntax, RefusedFile,
    ::testing::Values(FaultyFile{"TrailingComma", "{\"objects\": [\n  {\"name\": \"A\",}\n]}", "Bad.json: bad JSON at line 2, column 16: "},
                      FaultyFile{"SingleQuotes", "{\"objects\": [\n\n   {\"name\": 'A'} ]}", "Bad.json: bad JSON at line 3, column 13: "},
                      FaultyFile{"MissingColon", "{\"objects\" [] }", "Bad.json: bad JSON at line 1, column 12: "},
                      FaultyFile{"Unterminated", "{\"objects\": [\n  {\"name\": \"A\"}", "Bad.json: bad JSON at line 2, column 16 (the text ends too soon): "},
                      FaultyFile{"BadEscape", "{\"objects\": [ {\"name\": \"A\\q\"} ]}", "Bad.json: bad JSON at line 1, column 27: "},
                      FaultyFile{"TwoDocuments", "{\"objects\": []}\n{}", "Bad.json: bad JSON at line 2, column 1: "},
                      // The text's fault before a faulty object that comes first.
                      FaultyFile{"AfterAFaultyObject", "{\"objects\": [ {\"name\": \"A\", \"layer\": 7},\n {\"name\": 'B'} ]}",
                                 "Bad.json: bad JSON at line 2, column 11: "},
                      FaultyFile{"BetweenTwoObjects", "{\"objects\": [ {\"name\": \"A\"} {\"name\": \"B\"} ]}", "Bad.json: bad JSON at line 1, column 29: "},
                      FaultyFile{"ListClosedByABrace", "{\"objects\": [ {\"name\": \"A\"} }}", "Bad.json: bad JSON at line 1, column 29: "},
                      FaultyFile{"ChildrenClosedByABrace", "{\"objects\": [ {\"name\": \"A\", \"children\": [ {\"name\": \"B\"} } } ]}",
                                 "Bad.json: bad JSON at line 1, column 57: "},
                      FaultyFile{"KeyAfterTheList", "{\"objects\": [ {\"name\": \"A\"} ], }", "Bad.json: bad JSON at line 1, column 32: "},
                      FaultyFile{"MarkThenFault", "\xEF\xBB\xBF{\"objects\": [ nul ]}", "Bad.json: bad JSON at line 1, column 15: "}),
    [](const auto& info) { return std::string(info.param.name); });

// Root objects are found without parsing the file: quotes, backslashes,
// brackets and commas inside strings, wherever they fall in the text, do
// not end an object; lists inside objects do not end the file's list.
TEST_F(Scenes, RootObjectsAreFoundWhateverTheirStringsHold) {
    // These are JSON string contents, still escaped. One ends in two backslashes, which is a
    // single escaped backslash, so the quote after it does close the string; another imitates the
    // end of one object and the start of the next.
    const std::string tricky[] = {"a\\\"],[{", "x,y}", "b\\\\", "\\\"\\\"", "]},{\\\\\\\"name\\\": \\\"d"};
    // The padding moves the quotes and brackets along the text, so they fall at different offsets.
    // Steps of 3 give 24 paddings, and since 3 and 16 share no factor, these cover each remainder
    // modulo 16.
    for (std::size_t pad = 0; pad < 70; pad += 3)
    for (const std::string& t : tricky) {
        // The name stays in escaped form, because it is pasted into the scene text and into the
        // path of a reference as it is.
        const std::string name = std::string(pad, '_') + t;
        SCOPED_TRACE(name);
        // Three root objects with differing white space around the commas between them. The "~"
        // keeps the second root's name apart from the first's when the padding is 0 and both would
        // otherwise be equal, which would be refused as two siblings with one name.
        const std::string scene = "{ \"objects\" :[\n{\"name\": \"" + name + "\", \"children\": [ {\"name\": \"" + t +
                                  "\"}, {\"name\": \"k\", \"components\": [ {\"type\": \"Holder\", \"fields\": {\"table\": [1, 2]}} ]} ]}" +
                                  " ,{\"name\":\"~" + t + "\", \"components\": [ {\"type\": \"Text\", \"fields\": {\"text\": \"" + name +
                                  "\"}} ]}\t,\r\n{\"name\": \"last\", \"components\": [{\"type\": \"Holder\", \"fields\": {\"target\": {\"ref\": \"" +
                                  name + "/" + t + "\"}}}]}]}  ";
        test::World w({{"Tricky", scene}});
        w.start();
        // The names as the reader unescapes them.
        std::string plain;
        // Drops each backslash and keeps the character after it, so b followed by two backslashes
        // becomes b and one backslash. This is enough only because the strings above escape
        // nothing but quotes and backslashes; an escape such as \n would need real decoding.
        for (std::size_t i = 0; i < t.size(); ++i) plain += t[i] == '\\' ? t[++i] : t[i];
        const std::string root = std::string(pad, '_') + plain;
        int roots = 0;
        // An object without a parent is a root. Counting them catches a string that split one
        // object in two or swallowed the next, even if the lookups below still succeeded.
        w.e->walk([&](engine::SceneObject& o) { roots += !o.parent().is_set(); });
        EXPECT_EQ(roots, 3);
        EXPECT_TRUE(w.e->find(root + "/" + plain).is_set());
        // The reference was written with escapes in its path, so it matches only if paths are
        // unescaped the same way as names.
        EXPECT_EQ(w.comp<Holder>("last").target, w.e->find(root + "/" + plain));
        EXPECT_EQ(w.comp<Holder>(root + "/k").table, (std::vector<int>{1, 2}));
        ASSERT_TRUE(w.e->find("~" + plain).is_set());
        EXPECT_EQ(w.e->get(w.e->find("~" + plain))->get_component<engine::Text>()->text, root);
    }
}

// A large object (a city's root, a district of it) is planned without its
// children, then each child on its own: the objects, their order, the keys
// written after the children and the references across them are as the
// file has them, and a faulty file gets the message a whole parse gives.
TEST_F(Scenes, TheChildrenOfALargeObjectArePlannedAsTheyAreWritten) {
    // Makes one district with numbered items. Each item's name ends in a quote and a brace, to
    // mislead a search for the end of an object, and its table holds its own number, so a mix-up
    // of items would show. The extra text goes after the children's closing bracket, which puts a
    // key behind the long list.
    auto district = [](int d, int items, const std::string& extra) {
        std::string s = R"({"name": "D)" + std::to_string(d) + R"(", "children": [)";
        for (int i = 0; i < items; ++i)
            s += (i ? ", " : "") + std::string(R"({"name": "I)") + std::to_string(i) + R"(\"}", "components": [ {"type": "Holder", )" +
                 R"("fields": {"target": {"ref": "City/D0/I0\"}"}, "table": [)" + std::to_string(i) + "]}} ]}";
        return s + "]" + extra + "}";
    };
    auto city = [&](const std::string& last_item) {
        return R"({"objects": [ {"name": "Before"}, {"name": "City", "children": [)" + district(0, 300, "") + ",\n" +
               district(1, 1200, R"(, "tag": "big")") + ",\n" + district(2, 50, "") + ",\n" + last_item +
               R"(], "components": [ {"type": "Holder", "fields": {"target": {"ref": "City/D1/I7\"}"}}} ], "layer": 1}, {"name": "After"} ]})";
    };
    {
        test::World w(test::World::SceneList{{"City", city(R"({"name": "Last"})")}});
        w.start();
        auto& e = *w.e;
        const engine::SceneObject& c = w.obj("City");
        // Written after more than 1500 items in the file; a reader that stopped at the end of the
        // children would leave the layer at its default.
        EXPECT_EQ(c.layer(), 1);
        EXPECT_EQ(w.comp<Holder>("City").target, e.find("City/D1/I7\"}"));
        EXPECT_EQ(w.obj("City/D1").tag(), "big");
        // The item counts repeat those given to district() in city, and the two places must be
        // changed together.
        for (const auto& [d, items] : {std::pair{0, 300}, {1, 1200}, {2, 50}}) {
            SCOPED_TRACE(d);
            const engine::SceneObject& dist = w.obj("City/D" + std::to_string(d));
            ASSERT_EQ(dist.children().size(), static_cast<std::size_t>(items));
            // Samples the items to keep the test quick: a step of 97 checks items 0, 97, 194 and
            // 291 of the 300, and just the first of the 50.
            for (int i = 0; i < items; i += 97) {
                const std::string path = "City/D" + std::to_string(d) + "/I" + std::to_string(i) + "\"}";
                // Reads through the child list by position, which proves the order; the path
                // lookups below would succeed in any order.
                EXPECT_EQ(e.get(dist.children()[static_cast<std::size_t>(i)])->name(), "I" + std::to_string(i) + "\"}");
                // Items in the other districts refer to one in D0, so a reference has to reach
                // beyond the child that is planned on its own.
                EXPECT_EQ(w.comp<Holder>(path).target, e.find("City/D0/I0\"}"));
                EXPECT_EQ(w.comp<Holder>(path).table, std::vector<int>{i});
            }
        }
        EXPECT_TRUE(e.find("City/Last").is_set());
        EXPECT_TRUE(e.find("After").is_set());
    }
    struct Fault {
        const char* name;
        const char* last_item;
        const char* message;
    };
    // The columns follow from last_item starting its line: the single quote is the 10th character
    // of the second text, and the stray brace is the 18th of the third.
    const Fault faults[] = {
        {"FaultyObject", R"({"name": "Last", "layer": 5})", R"(object "City/Last": field "layer": no layer 5)"},
        {"FaultOfTheText", R"({"name": 'Last'})", "bad JSON at line 4, column 10: "},
        {"ChildrenClosedByABrace", R"({"name": "Last"} })", "bad JSON at line 4, column 18: "},
    };
    for (const Fault& f : faults) {
        SCOPED_TRACE(f.name);
        test::ExpectErrors refused("scene", "scene not loaded");
        test::World w(test::World::SceneList{{"Good", kGood}, {"City", city(f.last_item)}});
        w.start();
        test::LogWatch log;
        EXPECT_FALSE(w.e->load_scene("City"));
        ASSERT_EQ(log.errors().size(), 1u);
        EXPECT_NE(log.errors()[0].find(f.message), std::string::npos) << log.errors()[0];
    }
}

TEST_F(Scenes, AFileStartingWithAByteOrderMarkLoads) {
    // The three bytes before the brace are the UTF-8 byte order mark. The template below begins
    // with them as well, so both ways of reading a file are covered.
    test::World w(test::World::SceneList{{"Marked", "\xEF\xBB\xBF{\"objects\": [ {\"name\": \"A\"} ]}"}});
    w.dir.write("templates/Crate.json", "\xEF\xBB\xBF{\"objects\": [ {\"name\": \"Crate\"} ]}");
    w.start();
    EXPECT_TRUE(w.e->find("A").is_set());
    EXPECT_TRUE(w.e->instantiate("Crate", {}, glm::quat(1, 0, 0, 0)).is_set());
}

// Three different failures in one world: a file that parses but names an unknown type, a file cut
// short, and a name that is not in the scene list. Each must give its own error and leave the
// running scene alone for the next attempt.
TEST_F(Scenes, UnknownTypeAndBadJsonAreRefused) {
    test::ExpectErrors expected("scene", "", 3);
    test::World w(test::World::SceneList{{"Good", kGood},
                   {"Typo", R"({"objects": [ {"name": "X", "components": [ {"type": "Hodler"} ] } ]})"},
                   {"Broken", R"({"objects": [ {"name": "X" )"}});
    w.start();
    test::LogWatch log;
    EXPECT_FALSE(w.e->load_scene("Typo"));
    EXPECT_FALSE(w.e->load_scene("Broken"));
    EXPECT_FALSE(w.e->load_scene("Missing"));
    // The errors are taken once after the three loads and read in the order of those loads.
    const auto errors = log.errors();
    ASSERT_EQ(errors.size(), 3u);
    EXPECT_NE(errors[0].find(R"(object "X": unknown component type "Hodler")"), std::string::npos) << errors[0];
    EXPECT_NE(errors[1].find("bad JSON"), std::string::npos) << errors[1];
    EXPECT_NE(errors[2].find(R"(no scene named "Missing")"), std::string::npos) << errors[2];
    EXPECT_EQ(w.e->scene_name(), "Good");
}

TEST_F(Scenes, AsyncLoadHeldBackStopsAtNineTenthsUntilAllowed) {
    test::World w(test::World::SceneList{{"Good", kGood}, {"Next", R"({"objects": [ {"name": "N"} ]})"}});
    w.start();
    // False holds the activation back: the file may be read and planned, but the running scene
    // must stay until the flag is set.
    auto op = w.e->load_scene_async("Next", false);
    // The worker reads the file in real time; frames only poll it.
    for (int i = 0; i < 5000 && op->progress() < 0.9f; ++i) {
        w.step();
        // Gives the worker real time between frames. With at least 1 ms for each of at most 5000
        // rounds, a load that hangs ends in a failed check below and not in an endless loop.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_FLOAT_EQ(op->progress(), 0.9f);
    // Thirty more frames show that the load waits for permission and does not finish by itself
    // after a while.
    w.step(30);
    EXPECT_FALSE(op->is_done());
    EXPECT_EQ(w.e->scene_name(), "Good");
    // The flag is only read by a later frame, so the step that follows is needed before the new
    // scene can be seen.
    op->allow_scene_activation = true;
    w.step();
    EXPECT_TRUE(op->is_done());
    EXPECT_FLOAT_EQ(op->progress(), 1.0f);
    EXPECT_EQ(w.e->scene_name(), "Next");
    EXPECT_TRUE(w.e->find("N").is_set());
}

// A file of `n` objects, the last one faulty when asked.
std::string many_objects(int n, bool last_faulty = false) {
    // The commas go before each object but the first, so no trailing comma is written and n = 0
    // would give an empty list. The fault is a key the object does not know, which keeps the text
    // valid JSON and puts the error at the far end of the plan.
    std::string s = R"({"objects": [)";
    for (int i = 0; i < n; ++i) {
        if (i) s += ", ";
        s += R"({"name": "O)" + std::to_string(i) + "\"";
        if (last_faulty && i == n - 1) s += R"(, "colour": 1)";
        s += "}";
    }
    return s + "]}";
}

// However fast the worker is, a held-back load shows the same steps on the same frames.
TEST_F(Scenes, AsyncLoadHeldBackRisesATenthAFrameToExactlyNineTenths) {
    // From a trivial file to one of 3000 objects, the expected steps are the same, which is how
    // the test shows that progress does not depend on the worker's speed.
    for (int objects : {1, 40, 3000}) {
        const std::string next = many_objects(objects);
        test::World w(test::World::SceneList{{"Good", kGood}, {"Next", next}});
        w.start();
        auto op = w.e->load_scene_async("Next", false);
        // Checked before a frame has run, so the first tenth must come from the first step and not
        // from the request itself.
        EXPECT_EQ(op->progress(), 0.0f);
        std::vector<float> seen;
        for (int i = 0; i < 12; ++i) {
            w.step();
            seen.push_back(op->progress());
        }
        // The first eight frames give 0.1 to 0.8, compared with a tolerance because sums or
        // products of 0.1f are subject to rounding.
        for (int i = 0; i < 8; ++i) EXPECT_FLOAT_EQ(seen[i], 0.1f * static_cast<float>(i + 1)) << objects << " objects, frame " << i;
        // From the ninth frame the value is compared exactly. Callers commonly test progress
        // against 0.9f, as the loop in the test above does, and a value a rounding step lower
        // would keep them waiting.
        for (int i = 8; i < 12; ++i) EXPECT_EQ(seen[i], 0.9f) << objects << " objects, frame " << i << ": held at exactly 0.9";
        EXPECT_EQ(w.e->scene_name(), "Good");
        op->allow_scene_activation = true;
        w.step();
        EXPECT_TRUE(op->is_done());
        EXPECT_EQ(w.e->scene_name(), "Next");
    }
}

TEST_F(Scenes, AsyncLoadHeldBackOfAFaultySceneFailsOnItsWayUp) {
    test::ExpectErrors expected("scene", "scene not loaded");
    const std::string bad = many_objects(50, true);
    test::World w(test::World::SceneList{{"Good", kGood}, {"Bad", bad}});
    w.start();
    auto op = w.e->load_scene_async("Bad", false);
    // Twelve frames are enough to reach the gate in a load that succeeds, so a fault not reported
    // within them counts as lost.
    for (int i = 0; i < 12 && !op->is_done(); ++i) w.step();
    EXPECT_TRUE(op->failed());
    EXPECT_TRUE(op->is_done());
    EXPECT_LT(op->progress(), 0.9f) << "never reported ready";
    // O49 is the last of the 50 objects, so the whole list had to be planned before the failure
    // was known.
    EXPECT_NE(op->error().find(R"(object "O49": unknown field "colour")"), std::string::npos) << op->error();
    w.step(3);
    EXPECT_EQ(w.e->scene_name(), "Good");
}

// Covers a load that is allowed to activate; the held-back counterpart is the test above. A failed
// load ends as both failed and done, so code that waits for done alone is not stuck.
TEST_F(Scenes, AsyncLoadOfAFaultySceneFailsAndNothingChanges) {
    test::ExpectErrors expected("scene", "scene not loaded");
    test::World w(test::World::SceneList{{"Good", kGood}, {"Bad", R"({"objects": [ {"name": "N", "colour": 1} ]})"}});
    w.start();
    test::LogWatch log;
    auto op = w.e->load_scene_async("Bad", true);
    w.step(3);
    EXPECT_TRUE(op->failed());
    EXPECT_TRUE(op->is_done()) << "a failed load is over: whoever waits on it goes on";
    EXPECT_EQ(w.e->scene_name(), "Good");
    ASSERT_EQ(log.errors().size(), 1u);
    EXPECT_NE(log.errors()[0].find(R"(object "N": unknown field "colour")"), std::string::npos);
    // The caller's copy of the error must be the logged line itself, so the two cannot drift
    // apart.
    EXPECT_EQ(op->error(), log.errors()[0]);
}

TEST_F(Scenes, SceneLoadedSubscribersHearEveryLoad) {
    test::World w(test::World::SceneList{{"Good", kGood}, {"Next", R"({"objects": []})"}});
    w.start();
    std::vector<std::string> heard;
    // Subscribed after start(), so the opening load of Good is not in the list that is compared
    // below.
    w.e->on_scene_loaded([&](const std::string& n, int i) { heard.push_back(n + "#" + std::to_string(i)); });
    w.e->load_scene("Next");
    w.step();
    // Loads by position in the scene list, while the load above goes by name. Both must report the
    // same pair, the name and its index, so "Good#0" is expected here.
    w.e->load_scene_async(0, true);
    w.step();
    EXPECT_EQ(heard, (std::vector<std::string>{"Next#1", "Good#0"}));
}

// The reference starts at the template's own root, Enemy, and has to be rebound for each copy,
// whatever the copy is called. The speed of 1 differs from the member's default of 2.5, so a test
// can tell the template's value from the default.
const char* kTemplate = R"({ "objects": [
  { "name": "Enemy", "components": [ { "type": "Holder", "fields": { "target": { "ref": "Enemy/Gun" }, "speed": 1 } } ],
    "children": [ { "name": "Gun" } ] } ] })";

TEST_F(Scenes, ClonesGetFreshObjectsAndTheirReferencesPointIntoTheClone) {
    test::ExpectErrors expected("scene", "template \"Nobody\"");
    test::World w(test::World::SceneList{{"Good", kGood}});
    w.dir.write("templates/Enemy.json", kTemplate);
    w.start();
    auto a = w.e->instantiate("Enemy", {1, 2, 3}, glm::quat(1, 0, 0, 0));
    auto b = w.e->instantiate("Enemy", {4, 5, 6}, glm::quat(1, 0, 0, 0));
    ASSERT_TRUE(a.is_set() && b.is_set());
    EXPECT_NE(a, b);
    auto& ha = *w.e->get(a)->get_component<Holder>();
    auto& hb = *w.e->get(b)->get_component<Holder>();
    // Compared through child() of the clone and not through a path, because both clones have the
    // same name and a path could not tell them apart.
    EXPECT_EQ(ha.target, w.e->get(a)->child("Gun"));
    EXPECT_EQ(hb.target, w.e->get(b)->child("Gun"));
    EXPECT_NE(ha.target, hb.target);
    EXPECT_EQ(w.e->get(b)->world_position(), glm::vec3(4, 5, 6));
    test::LogWatch log;
    // An unknown template gives back a handle that is not set, together with one error line, so a
    // caller can test the result.
    EXPECT_FALSE(w.e->instantiate("Nobody", {}, glm::quat(1, 0, 0, 0)).is_set());
    EXPECT_EQ(log.errors().size(), 1u);
}

TEST_F(Scenes, TemplateCopiesInSceneFilesTakeNamesTransformsAndOverrides) {
    // The copy is renamed to Boss while the template still says Enemy/Gun inside. Another object
    // of the scene uses the outer name, Boss/Gun, and both references must end at the same object.
    // The override replaces speed and leaves target as the template has it.
    test::World w(test::World::SceneList{{"Good", R"({ "objects": [
      { "name": "Canvas" },
      { "template": "Enemy", "name": "Boss", "transform": { "position": [0, 9, 0] },
        "overrides": { "Holder": { "speed": 4, "label": null } } },
      { "name": "Pointer", "components": [ { "type": "Holder", "fields": { "target": { "ref": "Boss/Gun" } } } ] } ] })"}});
    w.dir.write("templates/Enemy.json", kTemplate);
    w.start();
    auto& boss = w.comp<Holder>("Boss");
    EXPECT_EQ(boss.speed, 4.0f);
    EXPECT_EQ(boss.target, w.e->find("Boss/Gun")) << "the template's own reference follows the copy";
    EXPECT_EQ(w.comp<Holder>("Pointer").target, w.e->find("Boss/Gun"));
    EXPECT_EQ(w.obj("Boss").transform().position(), glm::vec3(0, 9, 0));
}

// A component whose members cannot be copied: files holding it are planned
// again for each build instead of copying a kept plan.
class Owner : public engine::Behaviour {
public:
    // A unique_ptr member removes the class's copy constructor, which is what makes this component
    // impossible to copy. It is not registered as a field, so files never set it.
    std::unique_ptr<int> box = std::make_unique<int>(0);
    engine::ObjectHandle target;
    int count = 0;
};

// Restarts and template clones build from a kept plan (or, with a component
// that cannot be copied, from the file again); either way every build is the
// file's fresh state, references (in fields, in lists, in button bindings)
// name the new build's objects, and nothing of the play before survives.
TEST_F(Scenes, RestartsAndClonesBuildTheFilesFreshStateWithReferencesIntoTheNewObjects) {
    // Registered here because the fixture knows only Holder; it has to happen before a world reads
    // the Owner scene.
    engine::Registry::global().behaviour<Owner>("Owner").field("target", &Owner::target).field("count", &Owner::count);
    // Holds a reference in each place where one can hide: a field, a component field, a list, a
    // button binding and a template copy. A plan that is copied must have each of them pointed at
    // the new objects.
    const char* kLevel = R"({ "objects": [
      { "name": "Holder", "components": [
          { "type": "Holder", "fields": { "target": { "ref": "Canvas/Panel" }, "label": { "ref": "Canvas/Panel/Label" },
                                          "group": [ null, { "ref": "Canvas" } ] } },
          { "type": "Button", "fields": { "on_click": [ { "target": { "ref": "Canvas/Panel" }, "type": "GameObject",
                                                          "method": "SetActive", "arg": false } ] } } ] },
      { "name": "Canvas", "children": [
          { "name": "Panel", "children": [
              { "name": "Label", "components": [ { "type": "Text", "fields": { "text": "hi" } } ] } ] } ] },
      { "template": "Enemy", "name": "Boss", "overrides": { "Holder": { "speed": 4 } } } ] })";
    // Used both as the scene of the second case and as the Keeper template in each world, so the
    // path through a component that cannot be copied is tested for scenes and for clones.
    const std::string kOwned = std::string(R"({ "objects": [ { "name": "Keeper", "components": [
        { "type": "Owner", "fields": { "target": { "ref": "Keeper/Thing" }, "count": 3 } } ],
        "children": [ { "name": "Thing" } ] } ] })");
    struct Case {
        const char* name;
        std::string scene;
        // Checks a fresh build and then spoils it, so the order inside matters: the next round
        // fails if the spoiled state carries over.
        std::function<void(test::World&)> check;
    };
    auto check_level = [](test::World& w) {
        auto& e = *w.e;
        auto& h = w.comp<Holder>("Holder");
        EXPECT_EQ(h.target, e.find("Canvas/Panel"));
        // A fatal assertion ends only this lambda, not the test, so the rounds go on and later
        // ones still report.
        ASSERT_NE(e.get(h.label), nullptr);
        EXPECT_EQ(e.get(h.label)->text, "hi");
        ASSERT_EQ(h.group.size(), 2u);
        EXPECT_EQ(h.group[1], e.find("Canvas"));
        EXPECT_EQ(h.speed, 2.5f);
        EXPECT_EQ(w.obj("Holder").get_component<engine::Button>()->on_click.at(0).target, e.find("Canvas/Panel"));
        EXPECT_EQ(w.comp<Holder>("Boss").speed, 4.0f);
        EXPECT_EQ(w.comp<Holder>("Boss").target, e.find("Boss/Gun"));
        // The play changes what the next build must not see.
        h.speed = 9.0f;
        // Changes a value, a list, another component's text and the object tree in turn, since
        // each could leak into a kept plan in its own way.
        h.group.clear();
        e.get(h.label)->text = "played";
        e.destroy(e.find("Boss/Gun"));
    };
    auto check_owned = [](test::World& w) {
        auto& o = w.comp<Owner>("Keeper");
        EXPECT_EQ(o.target, w.e->find("Keeper/Thing"));
        EXPECT_EQ(o.count, 3);
        o.count = 99;
    };
    const std::vector<Case> cases = {{"copyable", kLevel, check_level}, {"not copyable", kOwned, check_owned}};
    // A restart copies the plan it kept, or (as the game runs) plans the file
    // again once the old scene is gone: the same fresh state either way.
    for (const bool keep : {true, false})
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + (keep ? ", restart plan kept" : ", planned again"));
        // One scene is enough, because loading the scene that already runs is what makes a
        // restart.
        test::World w(test::World::SceneList{{"Level", c.scene}});
        w.dir.write("templates/Enemy.json", kTemplate);
        w.dir.write("templates/Keeper.json", kOwned);
        // Set before start(), so that the choice is in force from the first build.
        w.config.keep_restart_plan = keep;
        w.start();
        std::vector<engine::ObjectHandle> before;
        for (int round = 0; round < 3; ++round) {
            SCOPED_TRACE(round);
            // Handles of destroyed objects must give null even if their places are taken by new
            // objects, so a stale handle cannot reach the new build.
            for (auto h : before) EXPECT_EQ(w.e->get(h), nullptr) << "an object of the build before survived";
            before.clear();
            // Taken before check(), which destroys an object in the copyable case; the list
            // therefore covers the complete build.
            w.e->walk([&](engine::SceneObject& o) { before.push_back(o.handle()); });
            c.check(w);
            ASSERT_TRUE(w.e->load_scene("Level"));
            w.step();
        }
        // Clones of either kind of template: each its own objects and references.
        auto k1 = w.e->instantiate("Keeper", {}, glm::quat(1, 0, 0, 0));
        auto k2 = w.e->instantiate("Keeper", {}, glm::quat(1, 0, 0, 0));
        ASSERT_TRUE(k1.is_set() && k2.is_set());
        EXPECT_EQ(w.e->get(k1)->get_component<Owner>()->target, w.e->get(k1)->child("Thing"));
        EXPECT_EQ(w.e->get(k2)->get_component<Owner>()->target, w.e->get(k2)->child("Thing"));
        EXPECT_NE(w.e->get(k1)->child("Thing"), w.e->get(k2)->child("Thing"));
    }
}

// A restart that keeps no plan reads its file again once the old scene is
// gone. A file that can no longer be read is refused first: the scene stays as
// it was, every object the same. A file changed into a faulty one is found
// only after the teardown: the game goes on from the build's first scene.
// Either way the log names the file and why.
TEST_F(Scenes, ARestartWhoseFileNoLongerPlansLeavesAScenePlayable) {
    const char* kHome = R"({"objects": [ {"name": "Home"} ]})";
    struct Case {
        const char* name;
        std::function<void(test::World&)> spoil;
        // Also selects the expected log text, the return value of load_scene and the branch of
        // final checks.
        bool refused;  // the scene stays; else the first scene is loaded
        const char* message;
    };
    // The first case deletes the file, which can be noticed before anything is torn down. The
    // second leaves it readable but asks for layer 9, which shows only when it is planned.
    const Case cases[] = {
        {"gone", [](test::World& w) { std::filesystem::remove(w.dir.path() / "scenes" / "Good.json"); }, true,
         "cannot read the file"},
        {"changed", [](test::World& w) { w.dir.write("scenes/Good.json", R"({"objects": [ {"name": "X", "layer": 9} ]})"); },
         false, R"(object "X": field "layer": no layer 9)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::ExpectErrors expected("scene", c.refused ? "scene not loaded" : "the game goes on from scene \"Home\"");
        test::World w(test::World::SceneList{{"Home", kHome}, {"Good", kGood}});
        // With a kept plan the restart would not need the file, and spoiling it would have no
        // effect.
        w.config.keep_restart_plan = false;
        // Opens the scene at index 1, Good. That leaves Home as the first scene of the list and
        // the one to fall back on.
        w.start(1);
        std::vector<engine::ObjectHandle> before;
        w.e->walk([&](engine::SceneObject& o) { before.push_back(o.handle()); });
        ASSERT_FALSE(before.empty());
        c.spoil(w);
        test::LogWatch log;
        // True means that the load was accepted, not that it worked: the changed file passes this
        // point and fails afterwards, while the deleted one is refused at once.
        EXPECT_EQ(w.e->load_scene("Good"), !c.refused);
        w.step(2);
        ASSERT_EQ(log.errors().size(), 1u);
        EXPECT_NE(log.errors()[0].find((w.dir.path() / "scenes" / "Good.json").string() + ": " + c.message), std::string::npos)
            << log.errors()[0];
        if (c.refused) {
            std::vector<engine::ObjectHandle> after;
            w.e->walk([&](engine::SceneObject& o) { after.push_back(o.handle()); });
            // Equal handles in the same order prove that the objects were never rebuilt; comparing
            // names would not show that.
            EXPECT_EQ(after, before);
            EXPECT_EQ(w.e->scene_name(), "Good");
            EXPECT_EQ(w.comp<Holder>("Holder").target, w.e->find("Canvas/Panel"));
        } else {
            EXPECT_EQ(w.e->scene_name(), "Home");
            EXPECT_TRUE(w.e->find("Home").is_set());
        }
    }
}

// A file the size of a city's scene is mapped rather than read, and the
// parser reads a little past its end: files ending just short of a page
// boundary, on one and just past one all load. Each holds more references
// than one block of a plan's list, every one bound on the first build (the
// plan's objects moved out) and on restarts (copies of the kept plan); a
// fault at the very end is placed as in a small file.
TEST_F(Scenes, LargeFilesLoadWhateverTheirLengthWithEveryReferenceBound) {
    constexpr int kObjects = 600;  // two references each
    std::string text = "{\"objects\": [\n";
    for (int i = 0; i < kObjects; ++i) {
        // Each object points to the one before it, and the first to itself, since it has none
        // before it.
        const std::string self = "O" + std::to_string(i), before = "O" + std::to_string(i == 0 ? 0 : i - 1);
        text += (i ? ",\n" : "") + std::string(R"({"name": ")") + self + R"(", "components": [ { "type": "Holder", "fields": )" +
                R"({ "target": { "ref": ")" + before + R"(" }, "group": [ { "ref": ")" + self + R"(" } ] } } ] })";
    }
    text += "\n]}";
    constexpr std::size_t kLarge = 256 * 1024;
    // The padding is worked out as an unsigned difference, so a text longer than the target would
    // wrap round to a huge count. This stops the test first.
    ASSERT_LT(text.size(), kLarge - 100);
    auto check = [&](test::World& w) {
        for (int i = 0; i < kObjects; ++i) {
            auto& h = w.comp<Holder>("O" + std::to_string(i));
            ASSERT_EQ(h.target, w.e->find("O" + std::to_string(i == 0 ? 0 : i - 1))) << i;
            // Compares the whole list, so a reference bound twice would fail as well as one left
            // out.
            ASSERT_EQ(h.group, (std::vector<engine::ObjectHandle>{w.e->find("O" + std::to_string(i))})) << i;
        }
    };
    // With pages of 4096 bytes, 262144 is exactly 64 pages, so nothing is left over after the
    // text. The first size, 262044, leaves 100 bytes of its last page, and the third, 266208,
    // leaves 32.
    for (const std::size_t size : {kLarge - 100, kLarge, kLarge + 4096 - 32}) {
        SCOPED_TRACE(size);
        // Spaces after the closing brace are valid JSON, so the file reaches the wanted length
        // without changing its content.
        test::World w({{"Big", text + std::string(size - text.size(), ' ')}});
        w.start();
        std::vector<engine::ObjectHandle> before;
        // Round 0 looks at the first build and rounds 1 and 2 at restarts, so a kept plan is used
        // more than once.
        for (int round = 0; round < 3; ++round) {
            SCOPED_TRACE(round);
            check(w);
            for (auto h : before) EXPECT_EQ(w.e->get(h), nullptr) << "an object of the build before survived";
            before.clear();
            w.e->walk([&](engine::SceneObject& o) { before.push_back(o.handle()); });
            ASSERT_TRUE(w.e->load_scene("Big"));
            w.step();
        }
    }
    test::ExpectErrors refused("scene", "bad JSON");
    // Leaving out the brace makes the text end too soon, and the fault is found only after the
    // padding, at the very end of the file.
    std::string cut = text.substr(0, text.size() - 1) + std::string(kLarge - text.size(), ' ');  // the last brace left out
    test::World w({{"Good", kGood}, {"Cut", cut}});
    w.start();
    test::LogWatch log;
    EXPECT_FALSE(w.e->load_scene("Cut"));
    ASSERT_EQ(log.errors().size(), 1u);
    // The column is one past the last character of the last line: the size less the position of
    // the last line break. In the small Unterminated case the last line has 15 characters and
    // column 16 is expected, by the same rule.
    const std::string at = "bad JSON at line " + std::to_string(kObjects + 2) + ", column " + std::to_string(cut.size() - cut.rfind('\n')) +
                           " (the text ends too soon)";
    EXPECT_NE(log.errors()[0].find(at), std::string::npos) << log.errors()[0];
}

// The copies share one template file, so an override written into a shared plan would show up as
// speed 4 in B. B must get the 1 that the template sets, not the member's 2.5.
TEST_F(Scenes, TwoCopiesOfOneTemplateInOneFileAreIndependent) {
    test::World w(test::World::SceneList{{"Good", R"({ "objects": [
      { "template": "Enemy", "name": "A", "overrides": { "Holder": { "speed": 4 } } },
      { "template": "Enemy", "name": "B" } ] })"}});
    w.dir.write("templates/Enemy.json", kTemplate);
    w.start();
    EXPECT_EQ(w.comp<Holder>("A").speed, 4.0f);
    EXPECT_EQ(w.comp<Holder>("B").speed, 1.0f) << "an override of one copy leaves the other as the template gives it";
    EXPECT_EQ(w.comp<Holder>("A").target, w.e->find("A/Gun"));
    EXPECT_EQ(w.comp<Holder>("B").target, w.e->find("B/Gun"));
}

TEST_F(Scenes, LiveFieldSetLeavesTheFieldAsItWasOnABadValue) {
    test::World w(test::World::SceneList{{"Good", kGood}});
    w.start();
    auto& h = w.comp<Holder>("Holder");
    std::string error;
    // The value is JSON text in the same form as in a scene file, and its references are looked up
    // among the objects that are running now.
    EXPECT_TRUE(w.e->set_field(h, "group", R"([{"ref": "Holder"}])", error)) << error;
    EXPECT_EQ(h.group, (std::vector<engine::ObjectHandle>{w.e->find("Holder")}));
    // The first element is valid and the second is not. A setter that wrote elements as it read
    // them would leave Canvas in the list, so the whole value has to be read before the field is
    // replaced.
    EXPECT_FALSE(w.e->set_field(h, "group", R"([{"ref": "Canvas"}, {"ref": "Nope"}])", error));
    EXPECT_NE(error.find("\"Nope\" names no object"), std::string::npos) << error;
    EXPECT_EQ(h.group, (std::vector<engine::ObjectHandle>{w.e->find("Holder")}));
}

}  // namespace
