#include "app/windowed.h"

#include <cstdlib>
#include <unistd.h>
#include <filesystem>
#include <fstream>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include "app/options.h"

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
    const auto parsed = parseOptions({"play", "--save", (dir / "saves" / "x.db").string(),
                                      "--screenshot", dir.string()});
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

}  // namespace
}  // namespace casting::app
