#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "cli/options.h"
#include "platform/sdl_platform.h"

namespace casting::app {

class GameSession;
class StoreReport;
class Transcript;

// `casting play` in a window, in the pieces that the real-time loop and the
// tests share: the session as the command line asks for it (save file, seed,
// transcript, music), its window, and the boot, which runs in the window's
// own frames so that the splash is seen.
class WindowedPlay {
  public:
    explicit WindowedPlay(const Options& options);
    ~WindowedPlay();
    WindowedPlay(const WindowedPlay&) = delete;
    WindowedPlay& operator=(const WindowedPlay&) = delete;

    // Why the session could not be made (bad data files); empty when it was.
    const std::string& error() const { return m_error; }
    GameSession& session() { return *m_session; }
    // What open() will open; change it before.
    platform::WindowSettings& windowSettings() { return m_window; }
    // Null until open().
    platform::SdlPlatform* window() { return m_platform.get(); }

    // Opens the window, then loads the splash: nothing of the game has run
    // yet. False (logged) when the window cannot open.
    bool open();
    bool booted() const;
    // Opens the window if needed and runs the real-time loop until it closes
    // (or the bot or script is done). Returns the exit status.
    int run();

  private:
    Options m_options;
    std::string m_error;
    std::uint64_t m_seed = 0;
    std::unique_ptr<Transcript> m_transcript;
    std::unique_ptr<StoreReport> m_storeReport;
    std::FILE* m_transcriptFile = nullptr;
    std::unique_ptr<GameSession> m_session;
    platform::WindowSettings m_window;
    std::unique_ptr<platform::SdlPlatform> m_platform;
};

// `casting play` in a window: the game on the desktop front end.
int runWindowedPlay(const Options& options);

// `casting crowd` in a window: the door scene with its guests, drawn by the
// desktop front end.
int runWindowedCrowd(const Options& options);

// Why the window build cannot show a window on this machine (no display, or
// one that does not answer); empty when it can.
std::string windowProblem();

struct PictureTaker;
// The front end's renderer and PNG writer, for the headless picture tour.
const PictureTaker& frontEndPictures();

}  // namespace casting::app
