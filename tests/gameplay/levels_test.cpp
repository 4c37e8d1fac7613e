/*
 * Checks how the level catalogue is read from JSON text and from disk. One valid catalogue is the
 * base: it is first parsed as it stands and its fields compared, then rebuilt for each broken
 * case, damaged and parsed again to match the error. A load result tests true on success, and its
 * value can then be dereferenced; otherwise its error starts with the file name passed in. The
 * last tests cover an unreadable path, malformed text and the catalogue under CASTING_DATA_DIR.
 */
#include "gameplay/levels.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

namespace casting {
namespace {

using nlohmann::json;

// Returns a fresh object on every call, so a case can damage its copy without affecting the next.
// Level 0 carries the custom orders and level 1 the age rule.
json validCatalogue() {
    return json::parse(R"({
        "icons": ["sad", "joy", "scared", "anger"],
        "iconGender": ["no_female", "no_male"],
        "iconAge": ["more", "less", "equals"],
        "levelList": [
            {"actorNumber": 3, "rulesActing": [{"actingType": 1}],
             "rulesClipboard": [{"ruleType": 1, "gender": 0}],
             "usesCustomOrder": true, "isTutorial": true,
             "clipboardCustomOrder": [true, false, true], "actingCustomOrder": [false, true]},
            {"actorNumber": 5, "rulesActing": [{"actingType": 3}, {"actingType": 0}],
             "rulesClipboard": [{"ruleType": 0, "age": 30, "comparation": 1},
                                {"ruleType": 1, "gender": 1}]}
        ]})");
}

TEST(Levels, ValidCatalogueLoadsWithEveryField) {
    const LevelsLoad load = parseLevels(validCatalogue().dump(), "levels.json");
    ASSERT_TRUE(load) << load.error;
    const auto& levels = *load.value;
    ASSERT_EQ(levels.levelList.size(), 2u);
    EXPECT_EQ(levels.icons[3]->name, "anger");
    const Level& first = levels.levelList[0];
    EXPECT_TRUE(first.usesCustomOrder);
    EXPECT_TRUE(first.isTutorial);
    EXPECT_EQ(first.clipboardCustomOrder, (std::vector<bool>{true, false, true}));
    EXPECT_EQ(first.rulesClipboard[0]->ruleType, RuleClipboard::RuleType::gender);
    const Level& second = levels.levelList[1];
    // The catalogue stores enums as numbers: comparation 1 reads as LessThan and actingType 0 as
    // sad.
    EXPECT_EQ(second.rulesClipboard[0]->comparation, Comparation::LessThan);
    EXPECT_EQ(second.rulesClipboard[0]->age, 30);
    EXPECT_EQ(second.rulesActing[1]->actingType, ActingType::sad);
    // Level 1 leaves usesCustomOrder out, so this checks the default.
    EXPECT_FALSE(second.usesCustomOrder);
}

// Each case breaks one invariant of a valid catalogue; the message must name
// the file, the place and the problem.
TEST(Levels, BrokenCataloguesAreRefusedWithWhereAndWhy) {
    struct Case {
        const char* name;
        std::function<void(json&)> breakIt;
        const char* expected;
    };
    const std::vector<Case> cases = {
        {"two age rules",
         [](json& j) {
             // A braced list of name and value pairs becomes a JSON object. It replaces the gender
             // rule at index 1, so level 1 then has two rules of ruleType 0 and the error points
             // at the second.
             j["levelList"][1]["rulesClipboard"][1] = {
                 {"ruleType", 0}, {"age", 25}, {"comparation", 0}};
         },
         "levelList[1].rulesClipboard[1]: a level holds at most one age rule"},
        {"two gender rules",
         [](json& j) {
             j["levelList"][0]["rulesClipboard"].push_back({{"ruleType", 1}});
         },
         "at most one gender rule"},
        {"too few actors", [](json& j) { j["levelList"][1]["actorNumber"] = 1; },
         "levelList[1].actorNumber: is 1"},
        {"no acting rule", [](json& j) { j["levelList"][1]["rulesActing"] = json::array(); },
         "levelList[1].rulesActing: needs at least one acting rule"},
        {"custom order length",
         [](json& j) {
             // Without leading strings the list becomes a JSON array: two entries for a level of
             // three actors.
             j["levelList"][0]["clipboardCustomOrder"] = {true, false};
         },
         "levelList[0].clipboardCustomOrder: has 2 entries"},
        {"custom order falses",
         [](json& j) {
             // The length stays at three, so what fails is the count of false entries, which is
             // one in the valid catalogue.
             j["levelList"][0]["clipboardCustomOrder"] = {true, true, true};
         },
         "has 0 false entries"},
        {"rule type out of range",
         [](json& j) { j["levelList"][0]["rulesClipboard"][0]["ruleType"] = 2; },
         "levelList[0].rulesClipboard[0].ruleType: is 2, outside 0 .. 1"},
        {"acting type out of range",
         [](json& j) { j["levelList"][1]["rulesActing"][0]["actingType"] = -1; },
         "actingType: is -1"},
        {"age rule with Any",
         [](json& j) { j["levelList"][1]["rulesClipboard"][0]["comparation"] = 3; },
         "comparation: an age rule needs"},
        {"threshold leaves no breaker",
         [](json& j) { j["levelList"][1]["rulesClipboard"][0]["age"] = 40; },
         "levelList[1].rulesClipboard[0].age: is 40"},
        {"threshold too low", [](json& j) { j["levelList"][1]["rulesClipboard"][0]["age"] = 18; },
         ".age: is 18"},
        {"wrong type", [](json& j) { j["levelList"][0]["isTutorial"] = "yes"; },
         "levelList[0].isTutorial: must be true or false"},
        {"huge number", [](json& j) { j["levelList"][0]["actorNumber"] = 5000000000LL; },
         "does not fit a 32-bit integer"},
        {"number past the signed range",
         [](json& j) {
             // This is the largest unsigned 64-bit value. Converted to a signed number it would
             // wrap to -1, which fits 32 bits, so the range check has to see it unsigned.
             j["levelList"][0]["rulesClipboard"][0]["characterNumber"] = 18446744073709551615ull;
         },
         "characterNumber: does not fit a 32-bit integer"},
        {"too few icons",
         [](json& j) {
             j["icons"] = {"a", "b", "c"};
         },
         "icons: needs at least 4 pictures"},
        {"no levels", [](json& j) { j["levelList"] = json::array(); }, "levelList: holds no level"},
        {"missing actor number", [](json& j) { j["levelList"][0].erase("actorNumber"); },
         "levelList[0].actorNumber: is missing"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        json j = validCatalogue();
        c.breakIt(j);
        const LevelsLoad load = parseLevels(j.dump(), "bad.json");
        EXPECT_FALSE(load);
        // Searching backwards from position 0 can match only at the very start, so this is a
        // prefix test.
        EXPECT_EQ(load.error.rfind("bad.json: ", 0), 0u) << load.error;
        EXPECT_NE(load.error.find(c.expected), std::string::npos) << load.error;
    }
}

TEST(Levels, UnreadableOrMalformedFilesNameTheFile) {
    EXPECT_EQ(loadLevels("/nonexistent/levels.json").error,
              "/nonexistent/levels.json: cannot be read (No such file or directory)");
    const LevelsLoad bad = parseLevels("{ not json", "x.json");
    EXPECT_NE(bad.error.find("x.json: not valid JSON"), std::string::npos);
    // An empty array is valid JSON, so it is refused for its root type and not for its syntax.
    EXPECT_NE(parseLevels("[]", "x.json").error.find("must be a JSON object"), std::string::npos);
}

TEST(Levels, ShippedCatalogueLoads) {
    const LevelsLoad load = loadLevels(CASTING_DATA_DIR "/levels.json");
    ASSERT_TRUE(load) << load.error;
    EXPECT_GE(load.value->levelList.size(), 30u);
}

}  // namespace
}  // namespace casting
