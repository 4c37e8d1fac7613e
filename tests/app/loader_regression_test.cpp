// Inputs found by fuzzing the tuning loader, kept so the faults stay fixed.
#include <string>

#include <gtest/gtest.h>

#include "app/game_assets.h"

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

}  // namespace
}  // namespace casting::app
