// `casting_web play --headless ...` under node: the same command line and the
// same headless runner as the desktop program, on the data embedded at /data,
// so that a seeded run prints the desktop's transcript line for line.
#include <cstdio>
#include <string>
#include <vector>

#include "cli/options.h"
#include "runner/game_runner.h"

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    casting::app::ParseResult parsed = casting::app::parseOptions(args);
    if (!parsed) {
        std::fprintf(stderr, "casting: %s\n", parsed.error.c_str());
        return 2;
    }
    casting::app::Options& options = parsed.options;
    if (options.command != casting::app::Command::Play || !options.headless) {
        std::fprintf(stderr, "casting: this build plays only headless (play --headless)\n");
        return 2;
    }
    if (options.dataDir.empty()) {
        options.dataDir = "/data";
    }
    return casting::app::runHeadlessPlay(options, stdout, stderr);
}
