#include <algorithm>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include <nlohmann/json.hpp>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "cli/options.h"
#include "engine/log.h"
#include "engine/store.h"
#include "runner/game_runner.h"
#include "runner/windowed.h"
#include "scenes/game_assets.h"

namespace casting::app {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Runs `casting play --headless ...` in process and returns its transcript.
class Play : public ::testing::Test {
  protected:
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

    Run play(std::vector<std::string> args, const PictureTaker* pictures = nullptr) {
        const fs::path transcript = dir / "t.jsonl";
        args.insert(args.begin(), {"play", "--headless", "--save", (dir / "save.db").string(),
                                   "--transcript", transcript.string()});
        const ParseResult parsed = parseOptions(args);
        Run r;
        if (!parsed) {
            r.errors = parsed.error;
            r.status = 2;
            return r;
        }
        std::FILE* err = std::tmpfile();
        r.status = runHeadlessPlay(parsed.options, stdout, err, pictures);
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
            r.lines.push_back(json::parse(line));
        }
        return r;
    }

    fs::path dir;

    // The log lines of a run, from its transcript.
    static std::vector<std::string> logLines(const Run& r) {
        std::vector<std::string> out;
        for (const json& l : r.of("log")) {
            out.push_back(l.value("line", ""));
        }
        return out;
    }
    void storeLastLevel(int level) {
        engine::SqliteStore store(engine::SqliteStore::Settings{.path = dir / "save.db"});
        store.setInt("LastLevel", level);
    }
    static std::string bytes(const fs::path& file) {
        std::ifstream in(file, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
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
    EXPECT_EQ(store.getInt("UnlockedLevel4"), 1);
    EXPECT_EQ(store.getInt("LevelScore3"), 3);
    EXPECT_EQ(store.getInt("LastLevel"), 4);
    EXPECT_FALSE(r.of("app_event").empty());
}

// The splash holds its logo for a while of game time, so the boot must be
// bounded in game seconds, not frames.
TEST_F(Play, TheBootTakesTheSameGameTimeAtAnyFrameRate) {
    for (const char* fps : {"20", "1000"}) {
        const Run r = play({"--seed", "7", "--bot", "perfect", "--fps", fps});
        ASSERT_EQ(r.status, 0) << fps << ": " << r.errors << r.text.substr(0, 2000);
        const auto ends = r.of("level_end");
        ASSERT_EQ(ends.size(), 1u) << fps;
        EXPECT_EQ(ends[0]["outcome"], "hired_right") << fps;
    }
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
    EXPECT_EQ(swipes[0]["result"], "ignored");
    EXPECT_EQ(swipes[1]["result"], "accept");
    EXPECT_EQ(swipes[2]["result"], "ignored");
    EXPECT_EQ(swipes[3]["result"], "ignored");
    EXPECT_EQ(swipes[4]["result"], "deny");
}

TEST_F(Play, ASeededRunWritesTheSameTranscriptEveryTime) {
    const Run a =
        play({"--seed", "11", "--bot", "random", "--level", "5", "--levels-to-play", "2"});
    fs::remove(dir / "save.db");
    const Run b =
        play({"--seed", "11", "--bot", "random", "--level", "5", "--levels-to-play", "2"});
    ASSERT_EQ(a.status, 0) << a.errors;
    EXPECT_FALSE(a.text.empty());
    EXPECT_EQ(a.text, b.text);
}

TEST_F(Play, ScriptThatRunsOutEndsTheLevelUnfinished) {
    const Run r = play({"--seed", "3", "--level", "3", "--swipes", "R L"});
    ASSERT_EQ(r.status, 0) << r.errors;
    const auto ends = r.of("level_end");
    ASSERT_EQ(ends.size(), 1u);
    EXPECT_EQ(ends[0]["outcome"], "unfinished");
    EXPECT_EQ(r.of("swipe").size(), 2u);
}

TEST_F(Play, RejectingEveryActorFailsTheLevelAndWritesNoProgress) {
    const Run r = play({"--seed", "5", "--level", "3", "--bot", "reject-all"});
    ASSERT_EQ(r.status, 0) << r.errors;
    const auto ends = r.of("level_end");
    ASSERT_EQ(ends.size(), 1u);
    EXPECT_EQ(ends[0]["outcome"], "failed");
    for (const json& s : r.of("store")) {
        EXPECT_NE(s["key"], "LastLevel");
        EXPECT_NE(s["key"], "LevelScore3");
    }
}

// A save path that is a user's folder is refused with its name, and the
// folder keeps its name and contents.
TEST_F(Play, SaveThatIsAFolderIsRefusedAndLeftAlone) {
    fs::create_directories(dir / "save.db");
    std::ofstream(dir / "save.db" / "photo.jpg") << "pixels";
    const Run r = play({"--bot", "perfect"});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.errors.find((dir / "save.db").string() + " is a folder"), std::string::npos)
        << r.errors;
    EXPECT_TRUE(fs::is_directory(dir / "save.db"));
    EXPECT_TRUE(fs::exists(dir / "save.db" / "photo.jpg"));
    for (const auto& entry : fs::directory_iterator(dir)) {
        EXPECT_EQ(entry.path().string().find(".corrupt-"), std::string::npos) << entry.path();
    }
}

std::string readAll(int fd) {
    std::string text;
    char buf[4096];
    for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) {
        text.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return text;
}

// On a disk that takes no more bytes the save is still read (the game opens
// at its "LastLevel"), every lost write is a "store_error" event and never a
// "store" one, the cause is told once on stderr, and the run's status says
// that progress was lost. The file size limit stands in for the full disk;
// the child talks through pipes, which it does not bind.
TEST_F(Play, FullDiskReadsTheSaveTellsTheLossOnceAndFailsTheRun) {
    {
        engine::SqliteStore save(engine::SqliteStore::Settings{.path = dir / "save.db"});
        save.setInt("LastLevel", 3);
    }
    int out[2];
    int err[2];
    ASSERT_EQ(::pipe(out), 0);
    ASSERT_EQ(::pipe(err), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{0, 0};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        ::close(out[0]);
        ::close(err[0]);
        const ParseResult parsed =
            parseOptions({"play", "--headless", "--save", (dir / "save.db").string(), "--seed", "4",
                          "--bot", "perfect", "--levels-to-play", "2", "--transcript", "-"});
        std::FILE* o = ::fdopen(out[1], "w");
        std::FILE* e = ::fdopen(err[1], "w");
        const int status = parsed ? runHeadlessPlay(parsed.options, o, e) : 100;
        std::fflush(o);
        std::fflush(e);
        std::_Exit(status);
    }
    ::close(out[1]);
    ::close(err[1]);
    const std::string transcript = readAll(out[0]);
    const std::string errors = readAll(err[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), kLostProgressStatus) << errors;

    std::vector<json> starts;
    std::size_t lost = 0;
    std::istringstream lines(transcript);
    for (std::string line; std::getline(lines, line);) {
        const json event = json::parse(line);
        const std::string type = event.value("type", "");
        EXPECT_NE(type, "store") << line;
        if (type == "level_start") {
            starts.push_back(event);
        } else if (type == "store_error") {
            lost += event["lost"].size();
        }
    }
    ASSERT_FALSE(starts.empty());
    EXPECT_EQ(starts[0]["level"], 3) << starts[0].dump();
    EXPECT_GE(lost, 7u);  // level 0's unlock at start, three writes per win
    EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
    EXPECT_NE(errors.find("save.db: cannot be written"), std::string::npos) << errors;
    engine::SqliteStore save(engine::SqliteStore::Settings{.path = dir / "save.db"});
    EXPECT_EQ(save.getInt("LastLevel"), 3);
}

// A fresh save opens at level 0, a tutorial, which ignores every wrong swipe:
// a bot that only swipes one way is stuck there.
TEST_F(Play, BotsThatOnlySwipeOneWayEndATutorialUnfinished) {
    for (const char* bot : {"accept-all", "reject-all"}) {
        fs::remove(dir / "save.db");
        const Run r = play({"--seed", "4", "--bot", bot});
        EXPECT_EQ(r.status, 0) << bot << ": " << r.errors;
        const auto ends = r.of("level_end");
        ASSERT_EQ(ends.size(), 1u) << bot;
        EXPECT_EQ(ends[0]["level"], 0);
        EXPECT_EQ(ends[0]["outcome"], "unfinished");
        EXPECT_NE(r.errors.find("every swipe for 60 seconds was ignored"), std::string::npos)
            << bot << ": " << r.errors;
        const auto swipes = r.of("swipe");
        ASSERT_FALSE(swipes.empty());
        EXPECT_EQ(swipes.back()["result"], "ignored");
        // The end comes 60 game seconds after the last decision.
        EXPECT_LT(ends[0]["time"].get<double>(), 120.0) << bot;
        EXPECT_LT(r.text.size(), 1u << 20) << bot;
    }
}

// A save from a larger catalogue, or edited by hand, names a level the
// catalogue does not have; the game opens at the nearest one and says so.
TEST_F(Play, AStoredLevelOutsideTheCatalogueIsClampedIntoIt) {
    json small;
    std::ifstream(fs::path(defaultDataDir()) / "levels.json") >> small;
    small["levelList"] =
        json(std::vector<json>(small["levelList"].begin() + 3, small["levelList"].begin() + 6));
    std::ofstream(dir / "three.json") << small.dump();
    struct Case {
        int stored;
        bool smallCatalogue;
        int opens;
    };
    for (const Case& c : {Case{99999, false, 29}, Case{-7, false, 0}, Case{7, true, 2}}) {
        fs::remove(dir / "save.db");
        storeLastLevel(c.stored);
        std::vector<std::string> args{"--seed", "6", "--bot", "perfect"};
        if (c.smallCatalogue) {
            args.insert(args.end(), {"--levels", (dir / "three.json").string()});
        }
        const Run r = play(args);
        ASSERT_EQ(r.status, 0) << c.stored << ": " << r.errors;
        const auto ends = r.of("level_end");
        ASSERT_EQ(ends.size(), 1u) << c.stored;
        EXPECT_EQ(ends[0]["level"], c.opens) << c.stored;
        EXPECT_EQ(ends[0]["outcome"], "hired_right") << c.stored;
        const std::string clamped =
            "the stored LastLevel " + std::to_string(c.stored) + " is outside the catalogue";
        EXPECT_NE(r.text.find(clamped), std::string::npos) << c.stored;
    }
}

// The picture tour plays the level asked for, with the player asked for.
TEST_F(Play, TheTourShowsTheChosenLevelPlayedByTheChosenBot) {
    struct Case {
        int level;
        const char* bot;
    };
    std::vector<std::string> clipboards;
    for (const Case& c : {Case{0, "perfect"}, Case{10, "perfect"}, Case{3, "accept-all"}}) {
        const fs::path shots = dir / ("shots" + std::to_string(c.level));
        const Run r = play({"--seed", "3", "--level", std::to_string(c.level), "--bot", c.bot,
                            "--screenshot", shots.string()},
                           &frontEndPictures());
        ASSERT_EQ(r.status, 0) << r.errors;
        const auto starts = r.of("level_start");
        ASSERT_FALSE(starts.empty());
        EXPECT_EQ(starts[0]["level"], c.level);
        EXPECT_EQ(starts[0]["tutorial"], c.level == 0);
        if (std::string(c.bot) == "accept-all") {
            for (const json& d : r.of("clipboard_decision")) {
                if (d["frame"] > r.of("casting_start").at(0)["frame"]) {
                    break;
                }
                EXPECT_EQ(d["accepted"], true) << d.dump();
            }
        }
        for (const char* name : {"clipboard", "acting_sad", "acting_joy", "acting_scared",
                                 "acting_anger", "score_window", "fail_window"}) {
            EXPECT_TRUE(fs::exists(shots / (std::string(name) + ".png"))) << name;
        }
        // The tour draws every screen it visits: each picture the scene names exists.
        for (const std::string& line : logLines(r)) {
            EXPECT_EQ(line.find(engine::Log::kConfigErrorPrefix), std::string::npos)
                << "level " << c.level << ": " << line;
        }
        clipboards.push_back(bytes(shots / "clipboard.png"));
    }
    EXPECT_NE(clipboards[0], clipboards[1]) << "levels 0 and 10 look the same";
    EXPECT_NE(clipboards[1], clipboards[2]) << "levels 10 and 3 look the same";
}

// The shipped scene has everything its components reach for: a level of each
// kind plays without one configuration error.
TEST_F(Play, ALevelOfEachKindPlaysWithoutAConfigurationError) {
    // 0: a tutorial; 10: an age and a gender rule; 29: four acting rules.
    for (int level : {0, 10, 29}) {
        fs::remove(dir / "save.db");
        const Run r = play({"--seed", "12", "--bot", "perfect", "--level", std::to_string(level)});
        ASSERT_EQ(r.status, 0) << r.errors;
        ASSERT_EQ(r.of("level_end").size(), 1u);
        EXPECT_EQ(r.of("level_end")[0]["outcome"], "hired_right") << level;
        for (const std::string& line : logLines(r)) {
            EXPECT_EQ(line.find(engine::Log::kConfigErrorPrefix), std::string::npos)
                << "level " << level << ": " << line;
        }
    }
}

TEST_F(Play, BadInputExitsWithTwoAndNamesTheProblem) {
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
    const Run endless = play({"--levels", "/dev/zero", "--bot", "perfect"});
    EXPECT_EQ(endless.status, 2);
    EXPECT_NE(endless.errors.find("/dev/zero: larger than the limit of 1048576 bytes"),
              std::string::npos)
        << endless.errors;

    std::ifstream shipped(fs::path(defaultDataDir()) / "levels.json");
    json catalogue = json::parse(shipped);
    const json level = catalogue["levelList"][5];
    catalogue["levelList"] = json::array();
    for (int i = 0; i <= kMaxLevels; ++i) {
        catalogue["levelList"].push_back(level);
    }
    const fs::path huge = dir / "huge.json";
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
