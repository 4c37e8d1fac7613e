// The casting executable: parses the command line and runs the command.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "cli/country_command.h"
#include "cli/crowd_command.h"
#include "cli/options.h"
#include "cli/progress.h"
#include "engine/log.h"
#include "engine/store.h"
#include "runner/game_runner.h"
#include "runner/windowed.h"

namespace {

// Without --save this lists the engine's default store.
int runProgress(const casting::app::Options& o) {
    return casting::app::runProgressCommand(
        o.saveFile.empty() ? engine::defaultStorePath() : std::filesystem::path(o.saveFile), stdout,
        stderr);
}

// Takes the options by value because the fallbacks below rewrite them before handing them on.
int runPlay(casting::app::Options o) {
    if (o.headless) {
        return casting::app::runHeadlessPlay(o, stdout, stderr, &casting::app::frontEndPictures());
    }
    const std::string problem = casting::app::windowProblem();
    if (problem.empty()) {
        return casting::app::runWindowedPlay(o);
    }
    // No window can be opened from here on, so both remaining paths run headless.
    o.headless = true;
    // A bot or scripted swipes already settle who plays, so the run keeps the player's own choices
    // and only loses the window.
    if (o.bot != casting::app::Bot::None || o.swipes) {
        std::fprintf(stderr, "casting: %s; playing headless instead\n", problem.c_str());
        return casting::app::runHeadlessPlay(o, stdout, stderr);
    }
    // The headless demo: the perfect bot plays the first levels on a save of
    // its own, so every demo starts from level 1 and no one's progress moves.
    std::fprintf(stderr, "casting: %s; playing a headless demo instead (see casting --help)\n",
                 problem.c_str());
    o.bot = casting::app::Bot::Perfect;
    // Raises the count to three but keeps a larger request: the default 1 becomes 3, while 5 stays
    // 5.
    o.levelsToPlay = std::max(o.levelsToPlay, 3);
    // The last argument is true only when no --save was given; a file named there stays in the
    // options.
    return casting::app::runHeadlessPlay(o, stdout, stderr, nullptr, o.saveFile.empty());
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    const auto parsed = casting::app::parseOptions(args);
    // The result converts to true only while its error text is empty, so the options are read only
    // after a successful parse.
    if (!parsed) {
        std::fprintf(stderr, "casting: %s\n", parsed.error.c_str());
        return 2;
    }
    switch (parsed.options.command) {
        case casting::app::Command::Help:
            std::fputs(casting::app::usage(parsed.options.helpTopic).c_str(), stdout);
            return 0;
        case casting::app::Command::Version:
            std::printf("%s\n", casting::app::versionText().c_str());
            return 0;
        case casting::app::Command::Progress:
            return runProgress(parsed.options);
        case casting::app::Command::Play:
            return runPlay(parsed.options);
        case casting::app::Command::Country:
            return casting::app::runCountryCommand(parsed.options, stdout);
        case casting::app::Command::Crowd:
            // With --headless the window test is skipped altogether. Without it, a window problem
            // is reported and control falls through to the headless run below, which keeps all the
            // options.
            if (!parsed.options.headless) {
                const std::string problem = casting::app::windowProblem();
                if (problem.empty()) {
                    return casting::app::runWindowedCrowd(parsed.options);
                }
                std::fprintf(stderr, "casting crowd: %s; running headless instead\n",
                             problem.c_str());
            }
            return casting::app::runCrowdCommand(parsed.options, stdout,
                                                 &casting::app::frontEndPictures());
    }
    // Each Command has a case above that returns, so only a value outside the enumeration gets
    // here.
    return 2;
}
