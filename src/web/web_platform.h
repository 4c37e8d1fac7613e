#pragma once

#include <functional>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/letterbox.h"
#include "engine/math.h"
#include "engine/touch.h"
#include "engine/ui.h"

namespace web {

// Where the game's picture sits in the page, in device pixels from the
// viewport's top-left; its scale is the device pixel ratio.
using engine::fitLetterbox;
using engine::Letterbox;

struct PageSettings {
    // The element every touch and the picture belong to.
    std::string canvasSelector = "#canvas";
    engine::Vec2 canvas{1080.0f, 1920.0f};  // the reference canvas the picture is letterboxed to
    // The longest frame the engine is stepped by; longer pauses are cut to it.
    float maxFrameSeconds = 0.1f;
    // The keyboard's arrows swipe this share of the picture's width over this
    // many frames, as on the desktop.
    float swipeWidth = 0.4f;
    int swipeFrames = 8;
};

// The game in a browser tab: the picture is the game's canvas shape fitted
// into the page (black bars beside it), at the device's pixel density; the
// canvas element covers the picture alone and the engine's screen is its
// pixels, so a picture drawn 1:1 stays sharp on a phone.
//
// Input: touches and the left mouse button become the engine's touches, each
// finger under its own number (the engine follows the first one down and
// ignores the others). Touch handlers take the events from the browser, so a
// swipe never scrolls or zooms the page, and a long press opens no menu.
// A touch the browser cancels ends where it was. On a computer's browser the
// keyboard plays as in the desktop window: the arrows swipe, Tab moves the
// focus among the buttons a tap could press (engine::uiReachable) in drawing
// order, Enter or Space presses the focused one and Escape goes back. A
// focused button that goes out of reach loses the focus, ring and all.
//
// Frames come from requestAnimationFrame. While the tab is hidden the engine
// is not stepped and the sound is suspended; the time away is not game time.
class WebPlatform {
  public:
    struct Hooks {
        // After every layout change, with the new letterbox; the painter
        // sizes itself here.
        std::function<void(const Letterbox&)> layout;
        // Before each engine step.
        std::function<void()> beforeStep;
        // After each engine step, to show what was drawn.
        std::function<void()> afterStep;
        // Escape: go back a window.
        std::function<void()> back;
        // The focused button's graphic, or null: its ring is drawn.
        std::function<void(engine::Graphic*)> focus;
    };

    WebPlatform(engine::Engine& engine, PageSettings settings, Hooks hooks);
    ~WebPlatform();
    WebPlatform(const WebPlatform&) = delete;
    WebPlatform& operator=(const WebPlatform&) = delete;

    // Installs the page's handlers, lays the canvas out and starts the frames.
    void start();

    const Letterbox& letterbox() const { return m_letterbox; }
    bool hidden() const { return m_hidden; }
    // How long the last frame's work took (step, drawing, present), in ms.
    double lastFrameMs() const { return m_lastFrameMs; }
    // CSS pixels of the page (from its top-left) to engine screen pixels
    // (from the picture's bottom-left).
    engine::Vec2 pageToScreen(double x, double y) const;
    // The other way, for the page's tests: where to touch to hit a point.
    engine::Vec2 screenToPage(engine::Vec2 screen) const;

    void layout();
    void touch(engine::RawTouch::Kind kind, int finger, double x, double y);
    // A key by its DOM name ("ArrowLeft"); whether the game used it.
    bool key(const char* name);
    engine::Button* focusedButton() const { return m_focus.get(); }
    void setHidden(bool hidden);
    void frame();

  private:
    void focusNext();
    void setFocus(engine::Button* button);
    void dropUnreachableFocus();

    engine::Engine& m_engine;
    PageSettings m_settings;
    Hooks m_hooks;
    Letterbox m_letterbox;
    bool m_hidden = false;
    bool m_mouseDown = false;
    double m_last = -1.0;  // ms of the previous frame; negative after a pause
    double m_lastFrameMs = 0.0;
    engine::Ref<engine::Button> m_focus;
    std::vector<engine::UiDrawItem> m_scratch;
};

}  // namespace web
