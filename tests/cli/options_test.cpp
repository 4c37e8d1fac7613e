/*
 * Hands word lists to parseOptions, whose result tests true on success and then carries the
 * options, or false and then carries an error text. The help test also feeds a parsed topic back
 * into usage() and holds the texts against commandOptionNames(), so an option listed there without
 * a help line fails. The tests share no state, so they can run in any order.
 */
#include "cli/options.h"

#include <gtest/gtest.h>

namespace casting::app {
namespace {

TEST(Options, ParsesAPlayRun) {
    const auto r = parseOptions({"play", "--headless", "--seed", "42", "--level", "3", "--swipes",
                                 "R l, R", "--levels-to-play", "5", "--fps", "30", "--transcript",
                                 "-", "--save", "/tmp/p.db"});
    // Stops the test here on a failed parse, so the checks below never read options that were not
    // filled in, and prints the parser's own message.
    ASSERT_TRUE(r) << r.error;
    const Options& o = r.options;
    EXPECT_EQ(o.command, Command::Play);
    EXPECT_TRUE(o.headless);
    EXPECT_EQ(o.seed, 42u);
    EXPECT_EQ(o.level, 3);
    // The input "R l, R" mixes case and separators on purpose: a blank and a comma both divide
    // swipes, and a small l counts as Left.
    EXPECT_EQ(*o.swipes, (std::vector<Swipe>{Swipe::Right, Swipe::Left, Swipe::Right}));
    EXPECT_EQ(o.levelsToPlay, 5);
    EXPECT_EQ(o.fps, 30);
    EXPECT_EQ(o.transcript, "-");
    EXPECT_EQ(o.saveFile, "/tmp/p.db");
    // With no words at all the command falls back to Play, without an error.
    EXPECT_EQ(parseOptions({}).options.command, Command::Play);
    EXPECT_EQ(parseOptions({"progress"}).options.command, Command::Progress);
}

TEST(Options, ValuesMayFollowAnEqualsSignAndTheLastRepeatCounts) {
    const auto r = parseOptions(
        {"--seed=7", "--bot=perfect", "--transcript=-", "--level", "1", "--level=2", "--swipes="});
    EXPECT_FALSE(r);  // --swipes with --bot
    const auto ok = parseOptions({"--seed=7", "--transcript=-", "--level", "1", "--level=2"});
    ASSERT_TRUE(ok) << ok.error;
    EXPECT_EQ(ok.options.command, Command::Play);
    EXPECT_EQ(ok.options.seed, 7u);
    EXPECT_EQ(ok.options.transcript, "-");
    // The two spellings mix freely: "--level 1" sets 1, then "--level=2" overwrites it, so 2
    // remains.
    EXPECT_EQ(ok.options.level, 2);
    const auto crowd = parseOptions({"crowd", "--seed=3", "--fps", "30", "--screenshot=/tmp/x"});
    ASSERT_TRUE(crowd) << crowd.error;
    EXPECT_EQ(crowd.options.command, Command::Crowd);
    EXPECT_EQ(crowd.options.seed, 3u);
    EXPECT_EQ(crowd.options.fps, 30);
    EXPECT_EQ(crowd.options.screenshotDir, "/tmp/x");
    const auto country = parseOptions({"country", "--code=fr", "--allow-http"});
    ASSERT_TRUE(country) << country.error;
    EXPECT_EQ(country.options.countryCode, "fr");
    EXPECT_TRUE(country.options.allowHttp);
}

TEST(Options, HelpAndVersionAreCommandsOfTheirOwn) {
    // Each pair holds the words and the topic expected from them. Asking for help alone gives the
    // topic Help, while "--seed 3 --help" names no command and so gets the topic of the default
    // one, Play.
    const std::pair<std::vector<std::string>, Command> helps[] = {
        {{"--help"}, Command::Help},
        {{"-h"}, Command::Help},
        {{"help"}, Command::Help},
        {{"--seed", "3", "--help"}, Command::Play},
        {{"crowd", "--help"}, Command::Crowd},
        {{"help", "country"}, Command::Country},
    };
    for (const auto& [args, topic] : helps) {
        const auto r = parseOptions(args);
        ASSERT_TRUE(r) << r.error;
        EXPECT_EQ(r.options.command, Command::Help);
        EXPECT_EQ(r.options.helpTopic, topic);
    }
    EXPECT_EQ(parseOptions({"--version"}).options.command, Command::Version);
    // Only the start is fixed, so the version after it can change without touching this test.
    EXPECT_TRUE(versionText().starts_with("casting "));

    // The whole help lists every option of every command.
    const std::string all = usage();
    for (const CommandOptions& command : commandOptionNames()) {
        // The line breaks on both sides demand that the command's name stands on a line by itself,
        // not merely inside some sentence.
        EXPECT_NE(all.find("\n" + command.command + "\n"), std::string::npos) << command.command;
        const std::string own = usage(parseOptions({"help", command.command}).options.helpTopic);
        for (const std::string& option : command.options) {
            // The added blank ends the name: without it "--level" would also be found inside
            // "--levels" or "--levels-to-play", and a missing entry would go unnoticed.
            EXPECT_NE(all.find(option + " "), std::string::npos) << option;
            EXPECT_NE(own.find(option + " "), std::string::npos)
                << command.command << " " << option;
        }
    }
    EXPECT_NE(all.find("--screenshot DIR            write PNG pictures of the door"),
              std::string::npos);
}

TEST(Options, BadInputNamesTheOptionAndTheProblem) {
    // The expected texts are fragments of the message, so "option --fps: '0'" leaves the rest of
    // the wording open. The "-1" case also shows that a word with a leading dash is taken as the
    // value of the option before it.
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
        {{"--seed=x"}, "option --seed: 'x' is not a whole number"},
        {{"--headless=no"}, "option --headless takes no value"},
        {{"play", "stray"}, "unexpected argument 'stray'"},
        {{"help", "dance"}, "help: unknown command 'dance'"},
        // Each command takes only its own options.
        {{"progress", "--bot", "perfect"},
         "option --bot is not an option of casting progress (it is one of casting play)"},
        {{"progress", "--bot=perfect"}, "option --bot is not an option of casting progress"},
        {{"country", "--seed", "3"},
         "option --seed is not an option of casting country (it is one of casting play, "
         "casting crowd)"},
        {{"crowd", "--code", "DE"}, "option --code is not an option of casting crowd"},
        {{"crowd", "--levels", "x.json"}, "option --levels is not an option of casting crowd"},
        {{"--allow-http"}, "option --allow-http is not an option of casting play"},
        {{"crowd", "--frobnicate"}, "unknown option '--frobnicate' (try: casting crowd --help)"},
    };
    for (const auto& [args, expected] : cases) {
        const auto r = parseOptions(args);
        EXPECT_FALSE(r);
        // find() returns npos when the fragment does not occur, and the full message is then
        // printed for comparison.
        EXPECT_NE(r.error.find(expected), std::string::npos) << r.error;
    }
}

}  // namespace
}  // namespace casting::app
