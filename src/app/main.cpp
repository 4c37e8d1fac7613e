// The casting executable: parses the command line and runs the command.
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "app/options.h"
#include "app/progress.h"
#include "engine/engine.h"
#include "engine/log.h"
#include "engine/store.h"

namespace {

int runProgress(const casting::app::Options& o) {
    const std::filesystem::path path =
        o.saveFile.empty() ? engine::defaultStorePath() : std::filesystem::path(o.saveFile);
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) {
        return 0;  // no save yet: nothing to list, and nothing is created
    }
    engine::SqliteStore store(engine::SqliteStore::Settings{.path = path});
    std::fputs(casting::app::formatProgress(store).c_str(), stdout);
    return 0;
}

// Until the game scenes are assembled, `play` runs a short headless
// demonstration of the engine.
int runDemo() {
    engine::Log::write("casting: engine demo (headless)");
    engine::Engine eng(engine::Engine::Settings{.fixedStep = 1.0f / 60.0f, .seed = 1});
    engine::Scene& stage = eng.createScene("stage", 0);
    stage.createObject("actor");
    eng.stepFrames(90);
    engine::Log::write("after " + std::to_string(eng.clock().frameCount()) +
                       " frames: " + std::to_string(eng.counters().objects) + " object(s)");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    const auto parsed = casting::app::parseOptions(args);
    if (!parsed) {
        std::fprintf(stderr, "casting: %s\n", parsed.error.c_str());
        return 2;
    }
    engine::StderrSink sink;
    engine::Log::addSink(&sink);
    int status = 0;
    switch (parsed.options.command) {
        case casting::app::Command::Help:
            std::fputs(casting::app::usage().c_str(), stdout);
            break;
        case casting::app::Command::Progress:
            status = runProgress(parsed.options);
            break;
        case casting::app::Command::Play:
            status = runDemo();
            break;
        case casting::app::Command::Country:
        case casting::app::Command::Crowd:
            std::fprintf(stderr, "casting: this command is not available yet\n");
            status = 2;
            break;
    }
    engine::Log::removeSink(&sink);
    return status;
}
