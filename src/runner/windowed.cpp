#include "runner/windowed.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "components/scene_bindings.h"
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
#include "runner/diagnostics.h"
#include "runner/game_runner.h"
#include "runner/transcript.h"
#include "scenes/crowd_scene.h"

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

WindowedPlay::WindowedPlay(const Options& options) : m_options(options) {
    const AssetsLoad load = loadGameAssets(
        options.dataDir.empty() ? defaultDataDir() : options.dataDir, options.levelsFile);
    if (!load) {
        m_error = load.error;
        return;
    }
    if (const std::size_t count = load.value->levels->levelList.size();
        options.level && *options.level >= static_cast<int>(count)) {
        m_error = "option --level: there is no level " + std::to_string(*options.level) +
                  " (the catalogue has " + std::to_string(count) + ")";
        return;
    }
    if (!options.screenshotDir.empty()) {
        if (const std::string problem = outputFolderProblem(options.screenshotDir);
            !problem.empty()) {
            m_error = "option --screenshot: " + problem;
            return;
        }
    }
    m_transcriptFile = options.transcript == "-"    ? stdout
                       : options.transcript.empty() ? nullptr
                                                    : std::fopen(options.transcript.c_str(), "w");
    if (!options.transcript.empty() && m_transcriptFile == nullptr) {
        m_error = "option --transcript: cannot write '" + options.transcript +
                  "': " + std::strerror(errno);
        return;
    }
    m_transcript = std::make_unique<Transcript>(m_transcriptFile);
    GameSession::Settings settings;
    m_seed = chooseSeed(options);
    settings.seed = m_seed;
    settings.transcript = m_transcript.get();
    auto assets = std::make_shared<GameAssets>(*load.value);
    auto audio = std::make_unique<platform::SdlAudioBackend>();
    // The music is synthesised on a thread of its own while the game starts:
    // the window does not wait for it.
    assets->music =
        std::make_shared<engine::AudioClip>(platform::MusicSynth::kMusicLoopName,
                                            static_cast<float>(platform::MusicSynth::kLoopSeconds));
    audio->synthesiseInBackground(*assets->music, platform::MusicSynth::kSampleRate, 1,
                                  &platform::MusicSynth::renderMusicLoop);
    assets->sounds = {{"accept", platform::MusicSynth::accept()},
                      {"reject", platform::MusicSynth::reject()},
                      {"hire", platform::MusicSynth::hire()},
                      {"wrong_hire", platform::MusicSynth::wrongHire()},
                      {"star", platform::MusicSynth::star()},
                      {"button", platform::MusicSynth::button()}};
    settings.assets = std::move(assets);
    settings.audio = std::move(audio);
    // The one save of every mode: the window's progress is what `casting
    // progress` and headless play read. Troubles reach stderr through the log,
    // and the player through the game's notice.
    m_storeReport = std::make_unique<StoreReport>(m_transcript.get(), nullptr);
    engine::SqliteStore::Settings store{.listener = m_storeReport.get()};
    if (!options.saveFile.empty()) {
        store.path = options.saveFile;
    }
    auto sqlite = std::make_unique<engine::SqliteStore>(store);
    if (!sqlite->refusal().empty()) {
        m_error = sqlite->refusal();  // the file is left as it is
        return;
    }
    settings.store = std::move(sqlite);
    // The game's data folder, wherever --save points: the save's folder may be
    // anything the user named.
    settings.eventsFile = engine::defaultEventsPath();
    m_session = std::make_unique<GameSession>(std::move(settings));

    // Escape goes back: it closes the settings panel, or leaves a level or a
    // window for the main menu.
    m_window.onBack = [] { goBack(); };
    // With --screenshot the window runs for two seconds, the splash and then
    // the main menu, and keeps a picture of it (a check that the window build
    // draws).
    if (!options.screenshotDir.empty() && options.bot == Bot::None && !options.swipes) {
        m_window.maxFrames = 120;
        m_window.screenshotOnExit = options.screenshotDir + "/window.png";
    }
}

WindowedPlay::~WindowedPlay() {
    // The window goes before the session whose engine it draws.
    m_platform.reset();
    m_session.reset();
    if (m_transcriptFile != nullptr && m_transcriptFile != stdout) {
        std::fclose(m_transcriptFile);
    }
}

bool WindowedPlay::open() {
    if (m_platform) {
        return m_platform->isOpen();
    }
    m_platform = std::make_unique<platform::SdlPlatform>(m_session->engine(), m_window);
    if (!m_platform->open()) {
        return false;
    }
    m_session->loadSplash();
    return true;
}

bool WindowedPlay::booted() const {
    return m_session->booted();
}

int WindowedPlay::run() {
    if (!m_error.empty()) {
        return 2;
    }
    if (!open()) {
        return 1;
    }
    // The boot has as long as the headless one, in game seconds.
    const engine::Clock& clock = m_session->engine().clock();
    const double bootDeadline = clock.unscaledTime() + GameSession::kBootSeconds;
    int status = 0;
    std::unique_ptr<Autoplay> autoplay;
    const bool autoplaying = m_options.bot != Bot::None || m_options.swipes.has_value();
    bool levelAsked = false;
    auto keepRunning = [&] {
        if (!autoplay && !booted()) {
            if (clock.unscaledTime() > bootDeadline) {
                engine::Log::write("casting: the game scene did not come up");
                status = 1;
                return false;
            }
            return true;
        }
        if (!autoplaying) {
            // The level asked for starts once the game is up, as its level
            // button would.
            if (m_options.level && !levelAsked) {
                levelAsked = true;
                if (SCR_UIManager* ui = SCR_UIManager::instance.get()) {
                    ui->SetLevel(*m_options.level);
                }
            }
            return true;
        }
        // A bot or a script plays in the window, at real speed.
        if (!autoplay) {
            autoplay = std::make_unique<Autoplay>(m_options, m_seed, *m_session, *m_transcript);
            autoplay->begin();
            return true;
        }
        return autoplay->tick();
    };
    status = std::max(platform::runWindowed(*m_platform, keepRunning), status);
    if (autoplay) {
        status = std::max(status, autoplay->finish());
    }
    return reportScreenshot(status, m_window.screenshotOnExit);
}

int runWindowedPlay(const Options& options) {
    DiagnosticsSink stderrLog(stderr);
    WindowedPlay play(options);
    if (!play.error().empty()) {
        std::fprintf(stderr, "casting: %s\n", play.error().c_str());
    }
    return play.run();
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
