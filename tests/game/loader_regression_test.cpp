// Inputs found by fuzzing the game's data loaders, kept so the faults stay fixed.
#include <string>

#include <gtest/gtest.h>

#include "characters/character_settings.h"
#include "gameplay/levels.h"

namespace casting {
namespace {

// A number beyond a double makes the JSON library throw out_of_range, not
// parse_error; the loaders caught only the latter, so the process ended.
TEST(LoaderRegression, NumberBeyondADoubleIsRefusedAsBadJson) {
    struct Case {
        const char* name;
        std::string error;
    };
    const Case cases[] = {
        {"levels", parseLevels(R"({"levelList":[{"actorNumber":1e999}]})", "levels.json").error},
        {"levels, integer digits",
         parseLevels(R"({"levelList":[{"actorNumber":1111111111111945E891075}]})", "levels.json")
             .error},
        {"palettes",
         parseCharacterSettings(R"({"m_skinColors":[[0.7e2216,0,0,1]]})", "palettes.json").error},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_NE(c.error.find(": not valid JSON: "), std::string::npos) << c.error;
        EXPECT_NE(c.error.find("number overflow"), std::string::npos) << c.error;
    }
}

}  // namespace
}  // namespace casting
