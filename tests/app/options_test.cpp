/*
 * Checks parseOptions() from both sides: one long command line whose values must all arrive in
 * Options, and a table of bad ones whose error text must name what was wrong.
 */
#include "app/options.h"

#include <gtest/gtest.h>

namespace casting::app {
namespace {

// The swipe list may mix upper and lower case, spaces and commas: "R l, R" reads as Right, Left,
// Right. An empty command line means play.
TEST(Options, ParsesAPlayRun) {
    const auto r = parseOptions({"play", "--headless", "--seed", "42", "--level", "3", "--swipes",
                                 "R l, R", "--levels-to-play", "5", "--fps", "30", "--transcript",
                                 "-", "--save", "/tmp/p.db"});
    ASSERT_TRUE(r) << r.error;
    const Options& o = r.options;
    EXPECT_EQ(o.command, Command::Play);
    EXPECT_TRUE(o.headless);
    EXPECT_EQ(o.seed, 42u);
    EXPECT_EQ(o.level, 3);
    EXPECT_EQ(*o.swipes, (std::vector<Swipe>{Swipe::Right, Swipe::Left, Swipe::Right}));
    EXPECT_EQ(o.levelsToPlay, 5);
    EXPECT_EQ(o.fps, 30);
    EXPECT_EQ(o.transcript, "-");
    EXPECT_EQ(o.saveFile, "/tmp/p.db");
    EXPECT_EQ(parseOptions({}).options.command, Command::Play);
    EXPECT_EQ(parseOptions({"progress"}).options.command, Command::Progress);
}

TEST(Options, BadInputNamesTheOptionAndTheProblem) {
    const std::pair<std::vector<std::string>, const char*> cases[] = {
        {{"--frobnicate"}, "unknown option '--frobnicate'"},
        {{"dance"}, "unknown command 'dance'"},
        {{"--seed", "x1"}, "option --seed: 'x1' is not a whole number"},
        {{"--seed"}, "option --seed needs a value"},
        {{"--level", "-1"}, "option --level: '-1' is not a whole number from 0"},
        {{"--fps", "0"}, "option --fps: '0'"},
        {{"--swipes", "R X"}, "option --swipes: 'R X' must be a list of R and L"},
        {{"--bot", "genius"}, "option --bot: 'genius' is not one of"},
        {{"--bot", "perfect", "--swipes", "R"}, "cannot be used together"},
    };
    for (const auto& [args, expected] : cases) {
        const auto r = parseOptions(args);
        EXPECT_FALSE(r);
        // Each entry holds only a part of the message, so the wording around it may change; for
        // --fps 0 just the option and the refused value are fixed.
        EXPECT_NE(r.error.find(expected), std::string::npos) << r.error;
    }
}

}  // namespace
}  // namespace casting::app
