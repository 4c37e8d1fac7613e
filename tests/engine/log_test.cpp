/*
 * Checks that a capture collects the lines written during its lifetime, in order, and none from
 * before or after; they are copied out because the capture ends with its block.
 */
#include "engine/log.h"

#include <gtest/gtest.h>

namespace engine {
namespace {

TEST(Log, CaptureSeesLinesOnlyWhileAttached) {
    Log::write("before");
    std::vector<std::string> seen;
    {
        LogCapture capture;
        Log::write("Level: 3");
        Log::write("Loading 1");
        seen = capture.lines();
        EXPECT_TRUE(capture.contains("Level: "));
    }
    Log::write("after");
    EXPECT_EQ(seen, (std::vector<std::string>{"Level: 3", "Loading 1"}));
}

}  // namespace
}  // namespace engine
