#pragma once

#include <cstdio>
#include <functional>
#include <memory>
#include <string>

#include "cli/options.h"
#include "engine/audio.h"
#include "engine/device.h"
#include "engine/engine.h"
#include "engine/render.h"
#include "engine/store.h"
#include "scenes/game_assets.h"

namespace casting::app {

class Transcript;

// The game's engine with every service the scenes use, the build list
// (splash at 0, game at 1) and the boot. The windowed front end and the
// headless runner share it.
class GameSession {
  public:
    struct Settings {
        std::uint64_t seed = 0;
        float fixedStep = 1.0f / 60.0f;
        std::shared_ptr<const GameAssets> assets;
        std::unique_ptr<engine::KeyValueStore> store;
        std::unique_ptr<engine::RenderBackend> backend;  // headless when null
        std::unique_ptr<engine::AudioBackend> audio;     // silent when null
        std::string eventsFile;                          // empty: events kept in memory
        engine::Device::Launcher openUrl;                // empty: the system's opener
        Transcript* transcript = nullptr;
    };

    explicit GameSession(Settings settings);
    ~GameSession();
    GameSession(const GameSession&) = delete;
    GameSession& operator=(const GameSession&) = delete;

    engine::Engine& engine() { return *m_engine; }
    const GameAssets& assets() const { return *m_assets; }

    // Loads the splash and runs frames until the game scene is up and its
    // main menu shown, for at most maxSeconds of game time (whatever the
    // frame rate); false (logged) when that does not happen.
    bool boot(double maxSeconds = kBootSeconds);
    static constexpr double kBootSeconds = 10.0;
    // The boot in two halves, for a front end that runs the frames itself:
    // load the splash, then step until booted().
    void loadSplash();
    bool booted() const;

  private:
    std::shared_ptr<const GameAssets> m_assets;
    std::unique_ptr<engine::Engine> m_engine;
};

// What the headless runner needs from a front end to take pictures: a
// renderer that draws the screen, and a way to save what it drew.
struct PictureTaker {
    std::function<std::unique_ptr<engine::RenderBackend>(engine::Engine&)> makeBackend;
    std::function<bool(engine::Engine&, const std::string& path)> save;
};

// A scripted or bot player driven one frame at a time: begin() starts the
// first level, tick() after every frame (false once the run is over),
// finish() gives the exit status. The headless runner and the window build
// both use it.
class Autoplay {
  public:
    Autoplay(const Options& options, std::uint64_t seed, GameSession& session,
             Transcript& transcript);
    ~Autoplay();
    Autoplay(const Autoplay&) = delete;
    Autoplay& operator=(const Autoplay&) = delete;
    void begin();
    bool tick();
    int finish();

  private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

// `casting play --headless`: plays with a script or a bot and writes the
// transcript; when the transcript does not go to `out`, one line per level
// played (its outcome and stars) does. Warnings and errors of the log go to
// `err`. With --screenshot (and a picture taker) it instead tours the key
// moments (main menu, level grid, a clipboard candidate, an actor acting each
// emotion, the score and the fail window) and saves a PNG of each. With
// `privateSave` the progress lives in memory only and starts empty, whatever
// --save says. Returns the exit status: kLostProgressStatus when the game ran
// but some progress could not be saved.
inline constexpr int kLostProgressStatus = 3;
int runHeadlessPlay(const Options& options, std::FILE* out, std::FILE* err,
                    const PictureTaker* pictures = nullptr, bool privateSave = false);

// The seed a run uses: the option's, else one from the clock.
std::uint64_t chooseSeed(const Options& options);

}  // namespace casting::app
