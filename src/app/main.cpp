// The casting executable: parses the command line and runs the command.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/country_command.h"
#include "app/crowd_command.h"
#include "app/game_runner.h"
#include "app/options.h"
#include "app/progress.h"
#include "app/windowed.h"
#include "engine/log.h"
#include "engine/store.h"

namespace {

int runProgress(const casting::app::Options& o) {
    return casting::app::runProgressCommand(
        o.saveFile.empty() ? engine::defaultStorePath() : std::filesystem::path(o.saveFile), stdout,
        stderr);
}

// A variable that is set but empty counts as missing, so DISPLAY="" with WAYLAND_DISPLAY unset
// gives false.
bool displayAvailable() {
    const char* x = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    return (x != nullptr && *x != '\0') || (wayland != nullptr && *wayland != '\0');
}

// Takes a copy of the options because the no-display fallback rewrites them before choosing
// between the window and the headless run.
int runPlay(casting::app::Options o) {
    if (!o.headless && !displayAvailable()) {
        // No display: the headless demo, a perfect bot playing the first levels.
        std::fputs("casting: no display found; playing a headless demo (see --help)\n", stderr);
        o.headless = true;
        // A bot or swipe script named by the user is kept, along with its level count and save
        // path. Only a run with neither becomes the demo.
        if (o.bot == casting::app::Bot::None && !o.swipes) {
            o.bot = casting::app::Bot::Perfect;
            // Raises the default 1 to 3 but keeps a larger request: --levels-to-play 5 stays 5.
            o.levelsToPlay = std::max(o.levelsToPlay, 3);
            // An empty path stands for the user's data folder, so the demo writes to the temp
            // directory instead. A path given with --save is kept.
            if (o.saveFile.empty()) {
                o.saveFile = (std::filesystem::temp_directory_path() / "casting-demo.db").string();
            }
        }
        if (o.transcript.empty()) {
            o.transcript = "-";
        }
    }
    if (!o.headless) {
        return casting::app::runWindowedPlay(o);
    }
    return casting::app::runHeadlessPlay(o, stdout, stderr, &casting::app::frontEndPictures());
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    const auto parsed = casting::app::parseOptions(args);
    if (!parsed) {
        std::fprintf(stderr, "casting: %s\n", parsed.error.c_str());
        return 2;
    }
    switch (parsed.options.command) {
        case casting::app::Command::Help:
            std::fputs(casting::app::usage().c_str(), stdout);
            return 0;
        case casting::app::Command::Progress:
            return runProgress(parsed.options);
        case casting::app::Command::Play:
            return runPlay(parsed.options);
        case casting::app::Command::Country:
            return casting::app::runCountryCommand(parsed.options, stdout);
        case casting::app::Command::Crowd:
            // Without a display this falls back to the headless crowd command with no notice,
            // unlike play.
            if (!parsed.options.headless && displayAvailable()) {
                return casting::app::runWindowedCrowd(parsed.options);
            }
            return casting::app::runCrowdCommand(parsed.options, stdout,
                                                 &casting::app::frontEndPictures());
    }
    // Each enumerator returns above, so this is reached only by a value outside the enum.
    return 2;
}
