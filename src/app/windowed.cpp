#include "app/windowed.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "app/crowd_scene.h"
#include "app/diagnostics.h"
#include "app/game_runner.h"
#include "app/transcript.h"
#include "engine/log.h"
#include "engine/sdk.h"
#include "gameplay/game_manager.h"
#include "menus/scr_ui_manager.h"
#include "platform/cairo_renderer.h"
#include "platform/music_synth.h"
#include "platform/screenshot.h"
#include "platform/sdl_audio.h"
#include "platform/sdl_display.h"
#include "platform/sdl_platform.h"

namespace casting::app {

namespace {

// The window loop's status 2 is a picture it could not write (the reason is
// in the log).
int reportScreenshot(int status, const std::string& path) {
    if (status == 2 && !path.empty()) {
        std::fprintf(stderr, "casting: option --screenshot: cannot write '%s'\n", path.c_str());
    }
    return status;
}

}  // namespace

std::string windowProblem() {
    return platform::windowUnavailableReason();
}

const PictureTaker& frontEndPictures() {
    static const PictureTaker pictures{
        // Portrait at half the reference canvas: readable and quick to write.
        [](engine::Engine& engine) -> std::unique_ptr<engine::RenderBackend> {
            if (auto* screen = engine.findService<engine::Screen>()) {
                screen->width = 540;
                screen->height = 960;
            }
            return std::make_unique<platform::CairoRenderer>(engine);
        },
        [](engine::Engine& engine, const std::string& path) {
            auto* rs = engine.findService<engine::RenderSystem>();
            const engine::Texture* pixels =
                rs != nullptr && rs->backend() != nullptr ? rs->backend()->screenPixels() : nullptr;
            return pixels != nullptr && platform::writePng(*pixels, path);
        }};
    return pictures;
}

int runWindowedPlay(const Options& options) {
    const AssetsLoad load = loadGameAssets(
        options.dataDir.empty() ? defaultDataDir() : options.dataDir, options.levelsFile);
    if (!load) {
        std::fprintf(stderr, "casting: %s\n", load.error.c_str());
        return 2;
    }
    if (!options.screenshotDir.empty()) {
        if (const std::string problem = outputFolderProblem(options.screenshotDir);
            !problem.empty()) {
            std::fprintf(stderr, "casting: option --screenshot: %s\n", problem.c_str());
            return 2;
        }
    }
    std::FILE* transcriptFile = options.transcript == "-" ? stdout
                                : options.transcript.empty()
                                    ? nullptr
                                    : std::fopen(options.transcript.c_str(), "w");
    if (!options.transcript.empty() && transcriptFile == nullptr) {
        std::fprintf(stderr, "casting: option --transcript: cannot write '%s': %s\n",
                     options.transcript.c_str(), std::strerror(errno));
        return 2;
    }
    DiagnosticsSink stderrLog(stderr);
    Transcript transcript(transcriptFile);
    const std::uint64_t seed = chooseSeed(options);
    GameSession::Settings settings;
    settings.seed = seed;
    settings.transcript = &transcript;
    auto assets = std::make_shared<GameAssets>(*load.value);
    assets->music = platform::MusicSynth::musicLoop();
    settings.assets = std::move(assets);
    settings.audio = std::make_unique<platform::SdlAudioBackend>();
    engine::SqliteStore::Settings store;
    if (!options.saveFile.empty()) {
        store.path = options.saveFile;
    } else if (const std::string dir = platform::userDataPath("casting", "casting"); !dir.empty()) {
        store.path = dir + "progress.db";
    }
    settings.store = std::make_unique<engine::SqliteStore>(store);
    // The game's data folder, wherever --save points: the save's folder may be
    // anything the user named.
    settings.eventsFile = engine::defaultEventsPath();
    GameSession session(std::move(settings));

    platform::WindowSettings window;
    // Escape goes back a window: from a level or a window to the main menu.
    window.onBack = [] {
        if (SCR_UIManager* ui = SCR_UIManager::instance.get()) {
            ui->ShowMainMenuView();
        }
    };
    // With --screenshot the window shows the main menu for two seconds and
    // keeps a picture of it (a check that the window build draws).
    if (!options.screenshotDir.empty() && options.bot == Bot::None && !options.swipes) {
        window.maxFrames = 120;
        window.screenshotOnExit = options.screenshotDir + "/window.png";
    }
    int status = 0;
    if (!session.boot()) {
        status = 1;
    } else if (options.bot != Bot::None || options.swipes) {
        // A bot or a script plays in the window, at real speed.
        Autoplay autoplay(options, seed, session, transcript);
        autoplay.begin();
        status = platform::runWindowed(session.engine(), window, [&] { return autoplay.tick(); });
        status = std::max(status, autoplay.finish());
    } else {
        status = platform::runWindowed(session.engine(), window);
    }
    if (transcriptFile != nullptr && transcriptFile != stdout) {
        std::fclose(transcriptFile);
    }
    return reportScreenshot(status, window.screenshotOnExit);
}

int runWindowedCrowd(const Options& options) {
    const std::string dataDir = options.dataDir.empty() ? defaultDataDir() : options.dataDir;
    const auto load = loadCrowdAssets(dataDir);
    if (!load) {
        std::fprintf(stderr, "casting crowd: %s\n", load.error.c_str());
        return 2;
    }
    if (!options.screenshotDir.empty()) {
        if (const std::string problem = outputFolderProblem(options.screenshotDir);
            !problem.empty()) {
            std::fprintf(stderr, "casting crowd: option --screenshot: %s\n", problem.c_str());
            return 2;
        }
    }
    DiagnosticsSink stderrLog(stderr);
    int status = 0;
    std::string screenshot;
    {
        engine::Engine eng(
            engine::Engine::Settings{.fixedStep = 1.0f / 60.0f, .seed = options.seed.value_or(1)});
        engine::Scene& scene = eng.createScene("crowd", 0);
        buildCrowdScene(scene, *load.value);
        platform::WindowSettings window;
        window.title = "Casting: the door";
        if (!options.screenshotDir.empty()) {
            window.maxFrames = 240;
            window.screenshotOnExit = options.screenshotDir + "/crowd_window.png";
        }
        screenshot = window.screenshotOnExit;
        status = platform::runWindowed(eng, window);
    }
    return reportScreenshot(status, screenshot);
}

}  // namespace casting::app
