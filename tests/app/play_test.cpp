/*
 * Plays headless games in process and judges them by the JSON lines of the transcript, the save
 * file and the error text. Play::play() runs one game and reads its transcript into a Run, whose
 * of() picks the records of one type. Each test has a directory of its own, but the runs inside
 * one test share its save and transcript paths, so a later run can find the progress of an earlier
 * one.
 */
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>
#include <unistd.h>

#include <gtest/gtest.h>

#include "app/game_assets.h"
#include "app/game_runner.h"
#include "app/options.h"
#include "engine/store.h"

namespace casting::app {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Runs `casting play --headless ...` in process and returns its transcript.
class Play : public ::testing::Test {
  protected:
    // The process id and the test's name keep runs side by side apart; the directory is emptied
    // first, as a process id can come round again.
    void SetUp() override {
        dir = fs::temp_directory_path() /
              ("casting-play-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    struct Run {
        int status = -1;
        std::vector<json> lines;
        std::string text;
        std::string errors;
        std::vector<json> of(const std::string& type) const {
            std::vector<json> out;
            for (const json& l : lines) {
                if (l.value("type", "") == type) {
                    out.push_back(l);
                }
            }
            return out;
        }
    };

    Run play(std::vector<std::string> args) {
        const fs::path transcript = dir / "t.jsonl";
        args.insert(args.begin(), {"play", "--headless", "--save", (dir / "save.db").string(),
                                   "--transcript", transcript.string()});
        const ParseResult parsed = parseOptions(args);
        Run r;
        // A command line the parser refuses is reported as status 2, the same status the tests
        // expect for bad game data.
        if (!parsed) {
            r.errors = parsed.error;
            r.status = 2;
            return r;
        }
        std::FILE* err = std::tmpfile();
        r.status = runHeadlessPlay(parsed.options, stdout, err);
        std::rewind(err);
        char buf[512];
        while (std::fgets(buf, sizeof buf, err) != nullptr) {
            r.errors += buf;
        }
        std::fclose(err);
        std::ifstream in(transcript);
        std::stringstream all;
        all << in.rdbuf();
        r.text = all.str();
        std::istringstream lines(r.text);
        for (std::string line; std::getline(lines, line);) {
            // A line that is not JSON throws and fails the test, while a transcript that was never
            // written leaves text and lines empty.
            r.lines.push_back(json::parse(line));
        }
        return r;
    }

    fs::path dir;
};

TEST_F(Play, PerfectBotWinsTheFirstLevelsWithThreeStarsAndUnlocksTheNext) {
    const Run r = play({"--seed", "7", "--bot", "perfect", "--levels-to-play", "4"});
    ASSERT_EQ(r.status, 0) << r.errors;
    const auto ends = r.of("level_end");
    ASSERT_EQ(ends.size(), 4u) << r.text.substr(0, 4000);
    for (std::size_t i = 0; i < ends.size(); ++i) {
        EXPECT_EQ(ends[i]["level"], static_cast<int>(i));
        EXPECT_EQ(ends[i]["outcome"], "hired_right");
        EXPECT_EQ(ends[i]["stars"], 3);
    }
    engine::SqliteStore store(engine::SqliteStore::Settings{.path = dir / "save.db"});
    // The four levels played are 0 to 3, so the save must hold three stars for level 3 and have
    // level 4 unlocked and noted as the last.
    EXPECT_EQ(store.getInt("UnlockedLevel4"), 1);
    EXPECT_EQ(store.getInt("LevelScore3"), 3);
    EXPECT_EQ(store.getInt("LastLevel"), 4);
    EXPECT_FALSE(r.of("app_event").empty());
}

TEST_F(Play, PerfectBotPlaysTheWholeCatalogueWithThreeStarsEverywhere) {
    const Run r = play({"--seed", "1", "--bot", "perfect", "--levels-to-play", "30"});
    ASSERT_EQ(r.status, 0) << r.errors;
    const auto ends = r.of("level_end");
    ASSERT_EQ(ends.size(), 30u);
    for (const json& e : ends) {
        EXPECT_EQ(e["stars"], 3) << e.dump();
    }
    engine::SqliteStore store(engine::SqliteStore::Settings{.path = dir / "save.db"});
    for (int n = 0; n < 30; ++n) {  // the grid's buttons: ten rows of three
        EXPECT_EQ(store.getInt("UnlockedLevel" + std::to_string(n)), 1) << n;
        EXPECT_EQ(store.getInt("LevelScore" + std::to_string(n)), 3) << n;
    }
    // Winning the last level writes no "LastLevel": it stays at the last one.
    EXPECT_EQ(store.getInt("LastLevel"), 29);
}

TEST_F(Play, TutorialIgnoresEveryWrongSwipe) {
    // Level 0 teaches: accept, reject, accept on the clipboard. Each wrong
    // swipe before a right one is ignored.
    const Run r = play({"--seed", "2", "--level", "0", "--swipes", "L R R R L L R"});
    ASSERT_EQ(r.status, 0) << r.errors;
    const auto swipes = r.of("swipe");
    ASSERT_GE(swipes.size(), 4u);
    // The lesson's order explains the results: L is ignored while an accept is due, R accepts, two
    // more R are ignored while a reject is due, and L denies.
    EXPECT_EQ(swipes[0]["result"], "ignored");
    EXPECT_EQ(swipes[1]["result"], "accept");
    EXPECT_EQ(swipes[2]["result"], "ignored");
    EXPECT_EQ(swipes[3]["result"], "ignored");
    EXPECT_EQ(swipes[4]["result"], "deny");
}

TEST_F(Play, ASeededRunWritesTheSameTranscriptEveryTime) {
    const Run a =
        play({"--seed", "11", "--bot", "random", "--level", "5", "--levels-to-play", "2"});
    // Progress left by the first run could change the second, so both start without a save. The
    // first transcript is already held in a.text when the second run uses the same path.
    fs::remove(dir / "save.db");
    const Run b =
        play({"--seed", "11", "--bot", "random", "--level", "5", "--levels-to-play", "2"});
    ASSERT_EQ(a.status, 0) << a.errors;
    // Two empty transcripts would be equal too.
    EXPECT_FALSE(a.text.empty());
    EXPECT_EQ(a.text, b.text);
}

TEST_F(Play, ScriptThatRunsOutEndsTheLevelUnfinished) {
    const Run r = play({"--seed", "3", "--level", "3", "--swipes", "R L"});
    ASSERT_EQ(r.status, 0) << r.errors;
    const auto ends = r.of("level_end");
    ASSERT_EQ(ends.size(), 1u);
    // Running out of swipes is no error: the status is 0 and the level still gets its level_end
    // record, after the two swipes of the script.
    EXPECT_EQ(ends[0]["outcome"], "unfinished");
    EXPECT_EQ(r.of("swipe").size(), 2u);
}

TEST_F(Play, RejectingEveryActorFailsTheLevelAndWritesNoProgress) {
    const Run r = play({"--seed", "5", "--level", "3", "--bot", "reject-all"});
    ASSERT_EQ(r.status, 0) << r.errors;
    const auto ends = r.of("level_end");
    ASSERT_EQ(ends.size(), 1u);
    EXPECT_EQ(ends[0]["outcome"], "failed");
    // The transcript's store records name the keys written; neither the last level nor a score for
    // level 3 may be among them.
    for (const json& s : r.of("store")) {
        EXPECT_NE(s["key"], "LastLevel");
        EXPECT_NE(s["key"], "LevelScore3");
    }
}

TEST_F(Play, BadInputExitsWithTwoAndNamesTheProblem) {
    // The temporary stream closes at the end of the statement, so the text is in the file before
    // the game opens it.
    std::ofstream(dir / "bad.json") << "{ not json";
    const Run badFile = play({"--levels", (dir / "bad.json").string(), "--bot", "perfect"});
    EXPECT_EQ(badFile.status, 2);
    EXPECT_NE(badFile.errors.find("bad.json: not valid JSON"), std::string::npos) << badFile.errors;
    const Run badLevel = play({"--level", "999", "--bot", "perfect"});
    EXPECT_EQ(badLevel.status, 2);
    EXPECT_NE(badLevel.errors.find("there is no level 999"), std::string::npos);
}

// An endless file and a catalogue too long to play are refused before they
// take the memory or the first start: exit 2, the file and the limit named.
TEST_F(Play, OversizedDataIsRefusedNamingTheFileAndTheLimit) {
    // /dev/zero never ends, so reading has to stop at the limit, 1024 x 1024 bytes, and not at the
    // end of the file.
    const Run endless = play({"--levels", "/dev/zero", "--bot", "perfect"});
    EXPECT_EQ(endless.status, 2);
    EXPECT_NE(endless.errors.find("/dev/zero: larger than the limit of 1048576 bytes"),
              std::string::npos)
        << endless.errors;

    std::ifstream shipped(fs::path(defaultDataDir()) / "levels.json");
    json catalogue = json::parse(shipped);
    const json level = catalogue["levelList"][5];
    catalogue["levelList"] = json::array();
    // The bound is inclusive, so one level too many is added: 1001 where 1000 are allowed. All are
    // copies of one shipped level, so the count is what is wrong.
    for (int i = 0; i <= kMaxLevels; ++i) {
        catalogue["levelList"].push_back(level);
    }
    const fs::path huge = dir / "huge.json";
    // The file has to stay within the size limit for its levels to be counted, which leaves about
    // 1047 bytes for each; dump() without an indent adds no spaces or line breaks.
    std::ofstream(huge) << catalogue.dump();
    const Run tooMany = play({"--levels", huge.string(), "--bot", "perfect"});
    EXPECT_EQ(tooMany.status, 2);
    EXPECT_NE(tooMany.errors.find(huge.string() + ": levelList: holds 1001 levels; a catalogue "
                                                  "holds at most 1000"),
              std::string::npos)
        << tooMany.errors;
}

}  // namespace
}  // namespace casting::app
