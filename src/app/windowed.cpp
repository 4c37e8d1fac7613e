#include "app/windowed.h"

#include <algorithm>
#include <cstdio>

#include "app/crowd_scene.h"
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
#include "platform/sdl_platform.h"

namespace casting::app {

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
    engine::StderrSink stderrLog;
    engine::Log::addSink(&stderrLog);

    std::FILE* transcriptFile = options.transcript == "-" ? stdout
                                : options.transcript.empty()
                                    ? nullptr
                                    : std::fopen(options.transcript.c_str(), "w");
    Transcript transcript(transcriptFile);
    const std::uint64_t seed = chooseSeed(options);
    GameSession::Settings settings;
    settings.seed = seed;
    settings.transcript = &transcript;
    auto assets = std::make_shared<GameAssets>(*load.value);
    auto audio = std::make_unique<platform::SdlAudioBackend>();
    // The music is synthesised on a thread of its own while the game starts:
    // the window does not wait for it.
    assets->music =
        std::make_shared<engine::AudioClip>(platform::MusicSynth::kMusicLoopName,
                                            static_cast<float>(platform::MusicSynth::kLoopSeconds));
    audio->synthesiseInBackground(*assets->music, platform::MusicSynth::kSampleRate, 1,
                                  &platform::MusicSynth::renderMusicLoop);
    settings.assets = std::move(assets);
    settings.audio = std::move(audio);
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
    engine::Log::removeSink(&stderrLog);
    if (transcriptFile != nullptr && transcriptFile != stdout) {
        std::fclose(transcriptFile);
    }
    return status;
}

int runWindowedCrowd(const Options& options) {
    const std::string dataDir = options.dataDir.empty() ? defaultDataDir() : options.dataDir;
    const auto load = loadCrowdAssets(dataDir);
    if (!load) {
        std::fprintf(stderr, "casting crowd: %s\n", load.error.c_str());
        return 2;
    }
    engine::StderrSink stderrLog;
    engine::Log::addSink(&stderrLog);
    int status = 0;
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
        status = platform::runWindowed(eng, window);
    }
    engine::Log::removeSink(&stderrLog);
    return status;
}

}  // namespace casting::app
