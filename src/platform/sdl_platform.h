#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/letterbox.h"
#include "engine/math.h"
#include "engine/ui.h"

namespace platform {

class CairoRenderer;

struct WindowSettings {
    std::string title = "Casting";
    int width = 540;  // window points; portrait
    int height = 960;
    engine::Vec2 canvas{1080.0f, 1920.0f};  // the reference canvas the picture is letterboxed to
    bool resizable = true;
    bool highDpi = true;
    bool vsync = true;  // with the accelerated renderer
    // The loop keeps to this rate unless presents wait for the display.
    double framesPerSecond = 60.0;
    // Present through a GPU renderer; off by default (see SdlPlatform::open).
    bool accelerated = false;
    bool hidden = false;
    // The longest frame the engine is stepped by; longer pauses are cut to it.
    float maxFrameSeconds = 0.1f;
    // Frames after which runWindowed returns (smoke runs); negative: no limit.
    int maxFrames = -1;
    // The keyboard's arrows swipe this share of the canvas width over this many frames.
    float swipeWidth = 0.4f;
    int swipeFrames = 8;
    engine::Color barColor{0.0f, 0.0f, 0.0f, 1.0f};
    // Escape: go back a window.
    std::function<void()> onBack{};
    // Written when runWindowed returns, when not empty.
    std::string screenshotOnExit{};
};

// Where the canvas sits in the window's drawable pixels.
using engine::fitLetterbox;
using engine::Letterbox;

// The desktop window: SDL video, events and presentation. The engine's screen
// is the letterboxed canvas area at the display's pixel density, so the
// cairo picture is shown 1:1 and stays sharp on high-DPI screens.
//
// Input: the left mouse button and touch-screen fingers become the engine's
// touches (one finger; the mouse events SDL makes from a finger are ignored).
// Right and left arrows swipe through the same touch path, Tab moves the
// focus among the buttons a tap could press (engine::uiReachable) in drawing
// order, Enter (or Space) presses the focused one and Escape calls onBack. A
// focused button that goes out of reach loses the focus, ring and all.
class SdlPlatform {
  public:
    SdlPlatform(engine::Engine& engine, WindowSettings settings);
    ~SdlPlatform();
    SdlPlatform(const SdlPlatform&) = delete;
    SdlPlatform& operator=(const SdlPlatform&) = delete;

    // Opens the window and installs the Screen and a CairoRenderer in the
    // engine. False, logged, when SDL cannot.
    bool open();
    bool isOpen() const;
    bool minimized() const { return m_minimized; }

    // Handles every pending event; false once the window was asked to close.
    bool pollEvents();
    // Blocks (without stepping the engine) while the window is minimised.
    bool waitWhileMinimized();
    // Shows the renderer's screen if it changed.
    void present();

    const WindowSettings& settings() const { return m_settings; }
    engine::Engine& engine() const { return m_engine; }
    Letterbox letterbox() const { return m_letterbox; }
    // Window points to engine screen pixels (from the bottom-left of the canvas).
    engine::Vec2 windowToScreen(float x, float y) const;
    CairoRenderer& renderer() const { return *m_renderer; }
    bool vsyncActive() const { return m_vsync; }

    // Tab's move, and what Enter presses.
    void focusNext();
    engine::Button* focusedButton() const { return m_focus.get(); }

    // Push the events an operating system would, for tests and bots.
    enum class Key { Left, Right, Enter, Tab, Escape };
    static void pushMouseButton(bool down, int x, int y, bool fromTouch = false);
    static void pushMouseMotion(int x, int y, bool leftHeld, bool fromTouch = false);
    static void pushFinger(int phase, float x, float y,
                           std::int64_t finger);  // 0 down, 1 move, 2 up
    static void pushKey(Key key);
    static void pushQuit();
    // Minimised (false) or restored (true), as the window manager says.
    static void pushWindowEvent(bool shown);

  private:
    struct Sdl;
    void updateLayout();
    void touch(int kind, int finger, float x, float y);
    void key(int keycode);
    void pauseAudio(bool paused);
    void setFocus(engine::Button* button);
    void dropUnreachableFocus();

    engine::Engine& m_engine;
    WindowSettings m_settings;
    std::unique_ptr<Sdl> m_sdl;
    CairoRenderer* m_renderer = nullptr;
    Letterbox m_letterbox;
    bool m_minimized = false;
    bool m_vsync = false;
    bool m_barsDrawn = false;  // since the window's surface was last (re)made or exposed
    bool m_mouseDown = false;
    bool m_fingerDown = false;
    std::int64_t m_finger = 0;
    std::uint64_t m_shownVersion = 0;
    engine::Ref<engine::Button> m_focus;
    std::vector<engine::UiDrawItem> m_scratch;
};

// Keeps the real-time loop to its frame rate. A present that waits for the
// display paces the loop by itself, but one that says it has vsync may not
// wait (SDL's software renderer, the dummy and offscreen drivers), so the
// pacer measures: while presents return in well under a frame it sleeps
// until the next frame is due, on a fixed schedule so that the rounding of
// each sleep never adds up to a slower or faster rate. Times are seconds on
// any steady clock; the pacer itself reads none.
class FramePacer {
  public:
    explicit FramePacer(double framesPerSecond);

    // After a frame's present: `now` is the time after it returned and
    // `presentSeconds` how long it took. Returns how long to sleep before the
    // next frame starts (0 when it is due or presents wait by themselves).
    double afterPresent(double now, double presentSeconds);
    // Whether presents have been seen to wait for the display.
    bool presentsBlock() const { return m_presentAverage >= m_period * 0.25; }

  private:
    double m_period;
    double m_due = -1.0;  // when the next frame should start; negative before the first
    double m_presentAverage = 0.0;
};

// Opens a window on the engine's scenes and runs the real-time loop until the
// window closes, keepRunning (when given) returns false or maxFrames ran:
// events, then engine.step(real seconds since the last frame, clamped), then
// presentation, then the pacer's sleep. Returns 0, 1 when the window cannot
// open, or 2 when screenshotOnExit cannot be written.
int runWindowed(engine::Engine& engine, const WindowSettings& settings,
                std::function<bool()> keepRunning = {});
// The same loop on a window that is already open.
int runWindowed(SdlPlatform& platform, std::function<bool()> keepRunning = {});

}  // namespace platform
