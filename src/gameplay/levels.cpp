/*
 * Turns the text of a level catalogue into a LevelsScriptable, or into one message saying where
 * the data is wrong. parseLevels has the engine parse the JSON, then fills the picture lists and
 * the levels through small typed readers that take a key and the path of the object holding it. A
 * reader that meets bad data calls fail, whose DataError unwinds to parseLevels and becomes the
 * load error, so a catalogue comes back whole or not at all. readLevel checks single fields first
 * and then the rules that tie fields together, because those need the finished rule lists.
 */
#include "gameplay/levels.h"

#include <algorithm>
#include <limits>

#include <nlohmann/json.hpp>

namespace casting {

// Builds the sprite while it is still mutable and returns it as pointer to const, so holders
// cannot rename it. Each call makes a new object: two entries with the same name are equal by
// name, not by pointer.
Picture namedPicture(std::string name) {
    auto sprite = std::make_shared<engine::Sprite>();
    sprite->name = std::move(name);
    return sprite;
}

namespace {

using nlohmann::json;

// Thrown inside the parser only, caught at its boundary and turned into the
// load error; never escapes loadLevels/parseLevels.
struct DataError {
    // A path such as levelList[2].rulesClipboard[0].age. Keys of the root are read with an empty
    // parent path and so start with a dot, which parseLevels removes.
    std::string where;
    std::string problem;
};

// Being noreturn, it lets the readers use an iterator or a fallback right after the check without
// an else branch.
[[noreturn]] void fail(const std::string& where, const std::string& problem) {
    throw DataError{where, problem};
}

// An empty fallback makes the key required. The fallback covers a missing key only: a key that is
// present with null or another wrong type still fails.
std::int32_t readInt(const json& obj, const char* key, const std::string& where,
                     std::optional<std::int32_t> fallback) {
    const auto it = obj.find(key);
    if (it == obj.end()) {
        if (!fallback) {
            fail(where + "." + key, "is missing");
        }
        return *fallback;
    }
    // True for signed and unsigned integers alike, but not for a number written with a fraction,
    // so 3.0 is refused.
    if (!it->is_number_integer()) {
        fail(where + "." + key, "must be an integer, not " + std::string(it->type_name()));
    }
    // Unsigned values past the signed range would wrap when read as int64.
    if (it->is_number_unsigned() &&
        it->get<std::uint64_t>() >
            static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())) {
        fail(where + "." + key, "does not fit a 32-bit integer");
    }
    // Unsigned values are at most 2147483647 by now, so this read cannot wrap. The range test
    // below then catches negative values such as -3000000000.
    const auto v = it->get<std::int64_t>();
    if (v < std::numeric_limits<std::int32_t>::min() ||
        v > std::numeric_limits<std::int32_t>::max()) {
        fail(where + "." + key, "does not fit a 32-bit integer");
    }
    return static_cast<std::int32_t>(v);
}

// count is exclusive: with count 4, the value 4 fails as "outside 0 .. 3". The callers' enums are
// numbered from 0 without gaps, so a value that passes can be cast straight to its enum. A
// fallback goes through the same test.
std::int32_t readEnum(const json& obj, const char* key, const std::string& where,
                      std::int32_t count, std::optional<std::int32_t> fallback) {
    const std::int32_t v = readInt(obj, key, where, fallback);
    if (v < 0 || v >= count) {
        fail(where + "." + key,
             "is " + std::to_string(v) + ", outside 0 .. " + std::to_string(count - 1));
    }
    return v;
}

bool readBool(const json& obj, const char* key, const std::string& where) {
    const auto it = obj.find(key);
    if (it == obj.end()) {
        return false;
    }
    if (!it->is_boolean()) {
        fail(where + "." + key, "must be true or false, not " + std::string(it->type_name()));
    }
    return it->get<bool>();
}

// Returns a reference into obj, or to a static empty list that outlives the call, so nothing is
// copied. The caller must keep obj alive while it uses the result.
const json& readArray(const json& obj, const char* key, const std::string& where, bool required) {
    static const json empty = json::array();
    const auto it = obj.find(key);
    if (it == obj.end()) {
        if (required) {
            fail(where + "." + key, "is missing");
        }
        return empty;
    }
    if (!it->is_array()) {
        fail(where + "." + key, "must be a list, not " + std::string(it->type_name()));
    }
    return *it;
}

// The list is optional, and a missing one gives the same empty vector as an empty one.
std::vector<bool> readBools(const json& obj, const char* key, const std::string& where) {
    std::vector<bool> out;
    const json& arr = readArray(obj, key, where, false);
    for (std::size_t i = 0; i < arr.size(); ++i) {
        if (!arr[i].is_boolean()) {
            fail(where + "." + key + "[" + std::to_string(i) + "]", "must be true or false");
        }
        out.push_back(arr[i].get<bool>());
    }
    return out;
}

std::vector<Picture> readPictures(const json& root, const char* key, std::size_t minimum) {
    std::vector<Picture> out;
    const json& arr = readArray(root, key, "", true);
    for (std::size_t i = 0; i < arr.size(); ++i) {
        // The type is tested first because get<std::string>() throws a library exception on any
        // other type, which the DataError handler would not catch.
        if (!arr[i].is_string() || arr[i].get<std::string>().empty()) {
            fail(std::string(key) + "[" + std::to_string(i) + "]", "must be a picture name");
        }
        out.push_back(namedPicture(arr[i].get<std::string>()));
    }
    if (out.size() < minimum) {
        fail(key, "needs at least " + std::to_string(minimum) + " pictures, has " +
                      std::to_string(out.size()));
    }
    return out;
}

// The band of ages must leave room for both the candidates who meet an age
// rule and the one who breaks it, on either side for Equals.
void checkThreshold(const RuleClipboard& r, const std::string& where) {
    if (r.comparation == Comparation::Any) {
        fail(where + ".comparation", "an age rule needs MoreThan (0), LessThan (1) or Equals (2)");
    }
    // With ages 18 to 40 this allows 19 to 39; "LessThan 18", for instance, would leave no age
    // that meets the rule. An age rule that omits its age arrives here as 0 and is refused too.
    if (r.age < kMinAge + 1 || r.age > kMaxAge - 1) {
        fail(where + ".age",
             "is " + std::to_string(r.age) + "; an age rule needs " + std::to_string(kMinAge + 1) +
                 " .. " + std::to_string(kMaxAge - 1) + " so that ages on both sides of it exist");
    }
}

Level readLevel(const json& j, const std::string& where) {
    if (!j.is_object()) {
        fail(where, "must be an object");
    }
    Level level;
    // Only the type and the 32-bit range are checked here. The lower limit depends on the number
    // of clipboard rules, so the value is judged after those are read.
    level.actorNumber = readInt(j, "actorNumber", where, std::nullopt);
    level.usesCustomOrder = readBool(j, "usesCustomOrder", where);
    level.isTutorial = readBool(j, "isTutorial", where);
    level.clipboardCustomOrder = readBools(j, "clipboardCustomOrder", where);
    level.actingCustomOrder = readBools(j, "actingCustomOrder", where);

    int ageRules = 0;
    int genderRules = 0;
    const json& rules = readArray(j, "rulesClipboard", where, false);
    for (std::size_t i = 0; i < rules.size(); ++i) {
        const std::string at = where + ".rulesClipboard[" + std::to_string(i) + "]";
        const json& r = rules[i];
        if (!r.is_object()) {
            fail(at, "must be an object");
        }
        // Only ruleType is required; the others fall back to 0, which means MoreThan and male for
        // the two enums. The arguments are evaluated in no fixed order, so when several fields of
        // a rule are wrong, which one is reported is not fixed.
        RuleClipboard rule(
            static_cast<RuleClipboard::RuleType>(readEnum(r, "ruleType", at, 2, std::nullopt)),
            readInt(r, "characterNumber", at, 0), readInt(r, "age", at, 0),
            static_cast<Comparation>(readEnum(r, "comparation", at, 4, 0)),
            static_cast<Gender>(readEnum(r, "gender", at, 2, 0)));
        // The age range and the ban on Any apply to age rules alone. A gender rule may carry any
        // values there.
        if (rule.ruleType == RuleClipboard::RuleType::age) {
            if (++ageRules > 1) {
                fail(at, "a level holds at most one age rule");
            }
            checkThreshold(rule, at);
        } else if (++genderRules > 1) {
            fail(at, "a level holds at most one gender rule");
        }
        level.rulesClipboard.push_back(std::make_shared<const RuleClipboard>(rule));
    }

    // Unlike the clipboard rules, this list must be present and hold an entry. The same acting
    // type may appear more than once.
    const json& acting = readArray(j, "rulesActing", where, true);
    for (std::size_t i = 0; i < acting.size(); ++i) {
        const std::string at = where + ".rulesActing[" + std::to_string(i) + "]";
        if (!acting[i].is_object()) {
            fail(at, "must be an object");
        }
        level.rulesActing.push_back(std::make_shared<const RuleActing>(
            static_cast<ActingType>(readEnum(acting[i], "actingType", at, 4, std::nullopt))));
    }
    if (level.rulesActing.empty()) {
        fail(where + ".rulesActing", "needs at least one acting rule");
    }

    // At most 2, as the loop above admits one age and one gender rule. A level without clipboard
    // rules still needs one candidate.
    const auto ruleCount = static_cast<std::int32_t>(level.rulesClipboard.size());
    if (level.actorNumber < 1 || level.actorNumber < ruleCount) {
        fail(where + ".actorNumber",
             "is " + std::to_string(level.actorNumber) +
                 "; it must be at least 1 and at least the number of clipboard rules (" +
                 std::to_string(ruleCount) + ")");
    }
    if (level.actorNumber > kMaxActors) {
        fail(where + ".actorNumber", "is " + std::to_string(level.actorNumber) + "; at most " +
                                         std::to_string(kMaxActors) + " candidates fit a level");
    }
    if (level.usesCustomOrder) {
        const auto& order = level.clipboardCustomOrder;
        if (static_cast<std::int32_t>(order.size()) != level.actorNumber) {
            fail(where + ".clipboardCustomOrder", "has " + std::to_string(order.size()) +
                                                      " entries; a custom order needs one per "
                                                      "candidate (" +
                                                      std::to_string(level.actorNumber) + ")");
        }
        // With actorNumber 5 and two clipboard rules, the list needs five entries of which exactly
        // two are false, such as true, false, true, true, false.
        const auto falses = std::count(order.begin(), order.end(), false);
        if (falses != ruleCount) {
            fail(where + ".clipboardCustomOrder", "has " + std::to_string(falses) +
                                                      " false entries; it needs exactly one per "
                                                      "clipboard rule (" +
                                                      std::to_string(ruleCount) + ")");
        }
    }
    return level;
}

}  // namespace

LevelsLoad parseLevels(const std::string& text, const std::string& sourceName) {
    json root;
    // Malformed JSON is reported through the returned string, not through DataError; an empty
    // string means that root is filled.
    if (std::string e = engine::parseJson(text, sourceName, root); !e.empty()) {
        return LevelsLoad::failure(std::move(e));
    }
    try {
        if (!root.is_object()) {
            fail("", "the catalogue must be a JSON object");
        }
        auto levels = std::make_shared<LevelsScriptable>();
        // The minimums cover lookups by enum value: four acting types, two genders, and three
        // comparisons since Any has no icon. Further pictures are accepted and kept.
        levels->icons = readPictures(root, "icons", 4);
        levels->iconGender = readPictures(root, "iconGender", 2);
        levels->iconAge = readPictures(root, "iconAge", 3);
        const json& list = readArray(root, "levelList", "", true);
        // Checked before the loop, so that an oversized list is refused without reading a single
        // level.
        if (list.size() > static_cast<std::size_t>(kMaxLevels)) {
            fail("levelList", "holds " + std::to_string(list.size()) +
                                  " levels; a catalogue holds at most " +
                                  std::to_string(kMaxLevels));
        }
        for (std::size_t i = 0; i < list.size(); ++i) {
            levels->levelList.push_back(readLevel(list[i], "levelList[" + std::to_string(i) + "]"));
        }
        if (levels->levelList.empty()) {
            fail("levelList", "holds no level");
        }
        return {std::move(levels), {}};
    } catch (const DataError& e) {
        // Turns ".icons" into "icons". If the root is not an object the path is empty, and the
        // message goes straight from the source name to the problem.
        std::string where = e.where;
        if (!where.empty() && where.front() == '.') {
            where.erase(0, 1);
        }
        return LevelsLoad::failure(sourceName + ": " + (where.empty() ? "" : where + ": ") +
                                   e.problem);
    }
}

// The parser is handed over as a callback, so levels from a file and levels from a string pass the
// same checks.
LevelsLoad loadLevels(const std::string& path) {
    return engine::loadDataFile<LevelsScriptable>(path, parseLevels);
}

}  // namespace casting
