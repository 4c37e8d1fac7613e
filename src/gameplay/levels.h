#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/data_file.h"
#include "engine/texture.h"

namespace casting {

// A picture the scene supplies and the front end draws; named so that data
// files can refer to it.
using Picture = std::shared_ptr<const engine::Sprite>;
Picture namedPicture(std::string name);

struct RuleClipboard {
    enum class RuleType : std::int32_t { age = 0, gender = 1 };
    enum class Gender : std::int32_t { male = 0, female = 1 };
    enum class Comparation : std::int32_t { MoreThan = 0, LessThan = 1, Equals = 2, Any = 3 };

    RuleClipboard() = default;
    RuleClipboard(RuleType type, std::int32_t characters, std::int32_t ageYears, Comparation comp,
                  Gender g)
        : ruleType(type),
          characterNumber(characters),
          age(ageYears),
          comparation(comp),
          gender(g) {}

    RuleType ruleType = RuleType::age;
    std::int32_t characterNumber = 0;  // stored with the rule; nothing in play reads it
    std::int32_t age = 0;
    Comparation comparation = Comparation::MoreThan;
    Gender gender = Gender::male;  // a gender rule: the gender the client does not want
};

struct RuleActing {
    enum class ActingType : std::int32_t { sad = 0, joy = 1, scared = 2, anger = 3 };

    RuleActing() = default;
    explicit RuleActing(ActingType type) : actingType(type) {}

    ActingType actingType = ActingType::sad;
};

using Gender = RuleClipboard::Gender;
using Comparation = RuleClipboard::Comparation;
using ActingType = RuleActing::ActingType;

inline constexpr int kMinAge = 18;
inline constexpr int kMaxAge = 40;
// More candidates than this would not fit the stage or the session.
inline constexpr int kMaxActors = 50;
// Far beyond any designed catalogue; the grid makes a button and the store a
// record for every level, so an unbounded list would stall the first start.
inline constexpr int kMaxLevels = 1000;

// Rules are shared between the catalogue and the game controller's working
// lists, never copied, as the controller only reads them.
struct Level {
    std::int32_t actorNumber = 0;
    std::vector<std::shared_ptr<const RuleClipboard>> rulesClipboard;
    std::vector<std::shared_ptr<const RuleActing>> rulesActing;
    bool usesCustomOrder = false;
    bool isTutorial = false;
    std::vector<bool> clipboardCustomOrder;
    std::vector<bool> actingCustomOrder;
};

struct LevelsScriptable {
    std::vector<Picture> icons;       // by ActingType
    std::vector<Picture> iconGender;  // [1] for a rule against male, [0] against female
    std::vector<Picture> iconAge;     // by Comparation (no icon for Any)
    std::vector<Level> levelList;
};

// A catalogue from a data file, or why it was refused. Every invariant the
// game relies on is checked here, so that play never meets an impossible
// level: the message names the file, the level, the field and the problem.
using LevelsLoad = engine::Loaded<LevelsScriptable>;
LevelsLoad loadLevels(const std::string& path);
LevelsLoad parseLevels(const std::string& text, const std::string& sourceName);

}  // namespace casting
