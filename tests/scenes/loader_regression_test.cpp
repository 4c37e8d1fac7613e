// Inputs found by fuzzing the tuning loader, kept so the faults stay fixed.
#include <string>

#include <gtest/gtest.h>

#include "scenes/game_assets.h"

namespace casting::app {
namespace {

// A number beyond a double makes the JSON library throw out_of_range, not
// parse_error; the loader caught only the latter, so the process ended.
TEST(LoaderRegression, TuningNumberBeyondADoubleIsRefusedAsBadJson) {
    Tuning tuning;
    const std::string error =
        parseTuningText(R"({"timeToExitActor": 1.0555555527777770000000067551897e58629387})",
                        "tuning.json", tuning);
    EXPECT_TRUE(error.starts_with("tuning.json: not valid JSON: ")) << error;
    EXPECT_NE(error.find("number overflow"), std::string::npos) << error;
    EXPECT_FLOAT_EQ(tuning.timeToExitActor, Tuning{}.timeToExitActor);
}

// A trail colour channel of 1e300 became an infinite float and was taken, as
// was -5; the trail then drew with them. Channels are refused outside 0 .. 1.
TEST(LoaderRegression, TuningTrailColourOutsideZeroToOneIsRefused) {
    for (const char* channels : {"1e300, 0, 0, 1", "1, -5, 0, 1", "1, 0, 0, 1.5"}) {
        SCOPED_TRACE(channels);
        Tuning tuning;
        const std::string error =
            parseTuningText(std::string(R"({"trailGradient":[{"time":0.5,"color":[)") + channels +
                                R"(]}],"dialogueKeys":["a","b","c","d","e","f"]})",
                            "tuning.json", tuning);
        EXPECT_EQ(error, "tuning.json: trailGradient[0].color: every channel must be in 0 .. 1");
    }
}

}  // namespace
}  // namespace casting::app
