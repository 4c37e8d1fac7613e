#include "runner/windowed.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <nlohmann/json.hpp>
#include <unistd.h>

#include <gtest/gtest.h>

#include "cli/options.h"
#include "gameplay/game_manager.h"
#include "runner/game_runner.h"
#include "runner/transcript.h"

// Fontconfig, which cairo's text uses, keeps a few process-lifetime blocks
// without a pointer to them; they are not ours to free.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}

namespace casting::app {
namespace {

namespace fs = std::filesystem;

// The window build, on SDL's dummy video and audio drivers: the
// perfect bot plays one level through the window's real-time loop.
TEST(Windowed, PerfectBotPlaysALevelInTheWindow) {
    ::setenv("SDL_VIDEODRIVER", "dummy", 1);
    ::setenv("SDL_AUDIODRIVER", "dummy", 1);
    // The software renderer: the system's GL driver keeps memory the leak
    // checker would report.
    ::setenv("SDL_RENDER_DRIVER", "software", 1);
    const fs::path dir =
        fs::temp_directory_path() / ("casting-windowed-test-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    const auto parsed =
        parseOptions({"play", "--bot", "perfect", "--level", "3", "--seed", "9", "--save",
                      (dir / "save.db").string(), "--transcript", (dir / "t.jsonl").string()});
    ASSERT_TRUE(parsed) << parsed.error;
    EXPECT_EQ(runWindowedPlay(parsed.options), 0);
    std::ifstream in(dir / "t.jsonl");
    int ends = 0;
    for (std::string line; std::getline(in, line);) {
        const auto j = nlohmann::json::parse(line);
        if (j["type"] == "level_end") {
            ++ends;
            EXPECT_EQ(j["outcome"], "hired_right");
            EXPECT_EQ(j["stars"], 3);
        }
    }
    EXPECT_EQ(ends, 1);
    fs::remove_all(dir);
}

// The SDK stand-ins write into the game's data folder, never beside the
// save, whose folder may be anything the user named.
TEST(Windowed, EventsGoToTheDataFolderNotBesideTheSave) {
    ::setenv("SDL_VIDEODRIVER", "dummy", 1);
    ::setenv("SDL_AUDIODRIVER", "dummy", 1);
    ::setenv("SDL_RENDER_DRIVER", "software", 1);
    const fs::path dir =
        fs::temp_directory_path() / ("casting-windowed-events-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir / "saves");
    const char* oldData = std::getenv("XDG_DATA_HOME");
    const std::string saved = oldData != nullptr ? oldData : "";
    ::setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
    const auto parsed = parseOptions(
        {"play", "--save", (dir / "saves" / "x.db").string(), "--screenshot", dir.string()});
    ASSERT_TRUE(parsed) << parsed.error;
    EXPECT_EQ(runWindowedPlay(parsed.options), 0);
    EXPECT_TRUE(fs::is_regular_file(dir / "data" / "casting" / "events.jsonl"));
    EXPECT_FALSE(fs::exists(dir / "saves" / "events.jsonl"));
    if (oldData != nullptr) {
        ::setenv("XDG_DATA_HOME", saved.c_str(), 1);
    } else {
        ::unsetenv("XDG_DATA_HOME");
    }
    fs::remove_all(dir);
}

// Interactive play with --level starts that level as its button would (the
// window closes itself after its picture with --screenshot).
TEST(Windowed, LevelOptionStartsThatLevelInInteractivePlay) {
    ::setenv("SDL_VIDEODRIVER", "dummy", 1);
    ::setenv("SDL_AUDIODRIVER", "dummy", 1);
    ::setenv("SDL_RENDER_DRIVER", "software", 1);
    const fs::path dir =
        fs::temp_directory_path() / ("casting-windowed-level-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    const auto parsed = parseOptions({"play", "--level", "5", "--save", (dir / "save.db").string(),
                                      "--screenshot", dir.string()});
    ASSERT_TRUE(parsed) << parsed.error;
    EXPECT_EQ(runWindowedPlay(parsed.options), 0);
    // The fresh save would open at level 0.
    EXPECT_EQ(GameManager::Level(), 5);
    fs::remove_all(dir);
}

// A window steps the game by the time each frame took, so a fast one takes
// many short frames: the bot's idle guard must count game seconds.
TEST(Autoplay, IdleGuardCountsGameSecondsNotFrames) {
    const AssetsLoad load = loadGameAssets(defaultDataDir());
    ASSERT_TRUE(load) << load.error;
    std::FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    Transcript transcript(file);
    GameSession::Settings settings;
    settings.seed = 9;
    settings.assets = load.value;
    settings.transcript = &transcript;
    GameSession session(std::move(settings));
    ASSERT_TRUE(session.boot());
    const auto parsed = parseOptions({"play", "--bot", "perfect", "--level", "3"});
    ASSERT_TRUE(parsed) << parsed.error;
    Autoplay autoplay(parsed.options, 9, session, transcript);
    autoplay.begin();
    // Two thousand frames a second, as an unthrottled window runs.
    do {
        session.engine().step(1.0f / 2000.0f);
    } while (autoplay.tick());
    EXPECT_EQ(autoplay.finish(), 0);
    std::fflush(file);
    std::rewind(file);
    std::string outcome;
    char line[4096];
    while (std::fgets(line, sizeof line, file) != nullptr) {
        const auto j = nlohmann::json::parse(line);
        if (j["type"] == "level_end") {
            outcome = j["outcome"];
        }
    }
    std::fclose(file);
    EXPECT_EQ(outcome, "hired_right");
}

}  // namespace
}  // namespace casting::app
