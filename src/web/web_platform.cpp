/*
 * Turns browser events into engine input and steps the engine from the browser's animation frames.
 * start() hooks the free functions below to the page with the WebPlatform as their user pointer,
 * and each one casts it back and calls its methods. layout() computes the letterbox that the
 * coordinate conversions, touch() and the arrow swipes measure by, so it has to run before them.
 * Touches are queued with the engine, while Enter or Space presses a button directly, between two
 * frames.
 */
#include "web/web_platform.h"

#include <algorithm>
#include <cmath>
#include <string_view>

#include <emscripten/emscripten.h>
#include <emscripten/html5.h>

#include "engine/audio.h"
#include "engine/camera.h"
#include "engine/log.h"
#include "engine/touch.h"
#include "web/js_bridge.h"
#include "web/web_audio.h"

namespace web {

namespace {

// Numbers of the engine's touches: the mouse is 0 and a finger is its
// browser identifier plus one.
constexpr int kMouse = 0;

// The event also lists fingers that did not change, so only the changed points are passed on. A
// cancel has no kind of its own and falls through to Up, which ends the finger's touch.
EM_BOOL onTouch(int type, const EmscriptenTouchEvent* e, void* user) {
    auto& platform = *static_cast<WebPlatform*>(user);
    using Kind = engine::RawTouch::Kind;
    const Kind kind = type == EMSCRIPTEN_EVENT_TOUCHSTART  ? Kind::Down
                      : type == EMSCRIPTEN_EVENT_TOUCHMOVE ? Kind::Move
                                                           : Kind::Up;
    for (int i = 0; i < e->numTouches; ++i) {
        const EmscriptenTouchPoint& t = e->touches[i];
        if (t.isChanged) {
            platform.touch(kind, static_cast<int>(t.identifier) + 1, static_cast<double>(t.clientX),
                           static_cast<double>(t.clientY));
        }
    }
    if (kind == Kind::Up) {
        WebAudioBackend::unlock();
    }
    // Taken from the browser: no scrolling, zooming, emulated mouse events
    // or long-press menu.
    return EM_TRUE;
}

EM_BOOL onMouse(int type, const EmscriptenMouseEvent* e, void* user) {
    auto& platform = *static_cast<WebPlatform*>(user);
    // A move is not caused by a button, so it skips this test; touch() drops moves that have no
    // press before them, by m_mouseDown.
    if (e->button != 0 && type != EMSCRIPTEN_EVENT_MOUSEMOVE) {
        return EM_FALSE;
    }
    using Kind = engine::RawTouch::Kind;
    const Kind kind = type == EMSCRIPTEN_EVENT_MOUSEDOWN   ? Kind::Down
                      : type == EMSCRIPTEN_EVENT_MOUSEMOVE ? Kind::Move
                                                           : Kind::Up;
    platform.touch(kind, kMouse, static_cast<double>(e->clientX), static_cast<double>(e->clientY));
    if (kind == Kind::Up) {
        WebAudioBackend::unlock();
    }
    return kind != Kind::Move ? EM_TRUE : EM_FALSE;
}

EM_BOOL onKey(int, const EmscriptenKeyboardEvent* e, void* user) {
    // A held key counts once: its repeats neither press the button again nor start another swipe.
    if (e->repeat) {
        return EM_FALSE;
    }
    WebAudioBackend::unlock();
    return static_cast<WebPlatform*>(user)->key(e->key) ? EM_TRUE : EM_FALSE;
}

EM_BOOL onResize(int, const EmscriptenUiEvent*, void* user) {
    static_cast<WebPlatform*>(user)->layout();
    return EM_FALSE;
}

EM_BOOL onVisibility(int, const EmscriptenVisibilityChangeEvent* e, void* user) {
    static_cast<WebPlatform*>(user)->setHidden(e->hidden != 0);
    return EM_FALSE;
}

void onFrame(void* user) {
    static_cast<WebPlatform*>(user)->frame();
}

}  // namespace

WebPlatform::WebPlatform(engine::Engine& engine, PageSettings settings, Hooks hooks)
    : m_engine(engine), m_settings(std::move(settings)), m_hooks(std::move(hooks)) {}

// The callbacks hold a bare pointer to this object, so they must go before it does. The listener
// call clears every HTML5 handler of the module, including any set elsewhere.
WebPlatform::~WebPlatform() {
    emscripten_cancel_main_loop();
    emscripten_html5_remove_all_event_listeners();
}

// The handlers and the frame loop keep this object's address, and the loop call returns at once,
// so the object has to outlive the function that calls start().
void WebPlatform::start() {
    const char* canvas = m_settings.canvasSelector.c_str();
    emscripten_set_touchstart_callback(canvas, this, EM_TRUE, onTouch);
    emscripten_set_touchmove_callback(canvas, this, EM_TRUE, onTouch);
    emscripten_set_touchend_callback(canvas, this, EM_TRUE, onTouch);
    emscripten_set_touchcancel_callback(canvas, this, EM_TRUE, onTouch);
    // A drag that leaves the canvas still ends: moves and lifts are the
    // window's.
    emscripten_set_mousedown_callback(canvas, this, EM_TRUE, onMouse);
    emscripten_set_mousemove_callback(EMSCRIPTEN_EVENT_TARGET_WINDOW, this, EM_TRUE, onMouse);
    emscripten_set_mouseup_callback(EMSCRIPTEN_EVENT_TARGET_WINDOW, this, EM_TRUE, onMouse);
    emscripten_set_keydown_callback(EMSCRIPTEN_EVENT_TARGET_WINDOW, this, EM_TRUE, onKey);
    emscripten_set_resize_callback(EMSCRIPTEN_EVENT_TARGET_WINDOW, this, EM_FALSE, onResize);
    emscripten_set_visibilitychange_callback(this, EM_FALSE, onVisibility);
    // The event reports changes alone, so a page opened in a background tab has to be asked for
    // its state here.
    EmscriptenVisibilityChangeEvent visibility{};
    if (emscripten_get_visibility_status(&visibility) == EMSCRIPTEN_RESULT_SUCCESS) {
        m_hidden = visibility.hidden != 0;
    }
    layout();
    // 0 frames a second: paced by requestAnimationFrame, the display's rate.
    emscripten_set_main_loop_arg(onFrame, this, 0, EM_FALSE);
}

void WebPlatform::layout() {
    double cssWidth = 0.0;
    double cssHeight = 0.0;
    casting_viewport_size(&cssWidth, &cssHeight);
    const auto ratio = static_cast<float>(emscripten_get_device_pixel_ratio());
    // A viewport of 390 x 844 CSS pixels at ratio 3 is 1170 x 2532 device pixels. A size of zero
    // is raised to 1.
    const int width = std::max(1, static_cast<int>(std::lround(cssWidth * ratio)));
    const int height = std::max(1, static_cast<int>(std::lround(cssHeight * ratio)));
    m_letterbox = fitLetterbox(width, height, m_settings.canvas, ratio);
    // The place and size on the page go in CSS pixels, hence the division; the last two numbers
    // stay in device pixels, the same size the engine's screen gets.
    casting_place_canvas(m_letterbox.x / ratio, m_letterbox.y / ratio, m_letterbox.width / ratio,
                         m_letterbox.height / ratio, std::max(m_letterbox.width, 1),
                         std::max(m_letterbox.height, 1));
    if (auto* screen = m_engine.findService<engine::Screen>()) {
        screen->width = std::max(m_letterbox.width, 1);
        screen->height = std::max(m_letterbox.height, 1);
    }
    if (m_hooks.layout) {
        m_hooks.layout(m_letterbox);
    }
}

// Scales to device pixels, takes off the bars and flips y. With 2 pixels per point, a letterbox at
// x = 100, y = 0 and a height of 1000, page point (150, 100) gives px = 200 and py = 200, so
// screen (200, 800).
engine::Vec2 WebPlatform::pageToScreen(double x, double y) const {
    const double px = x * m_letterbox.pixelsPerPoint - m_letterbox.x;
    const double py = y * m_letterbox.pixelsPerPoint - m_letterbox.y;
    return {static_cast<float>(px), static_cast<float>(m_letterbox.height - py)};
}

// Undoes pageToScreen() in reverse order: (200, 800) in the same layout gives (300 / 2, 200 / 2),
// page point (150, 100).
engine::Vec2 WebPlatform::screenToPage(engine::Vec2 screen) const {
    const float ratio = m_letterbox.pixelsPerPoint;
    return {
        (screen.x + static_cast<float>(m_letterbox.x)) / ratio,
        (static_cast<float>(m_letterbox.height) - screen.y + static_cast<float>(m_letterbox.y)) /
            ratio};
}

void WebPlatform::touch(engine::RawTouch::Kind kind, int finger, double x, double y) {
    using Kind = engine::RawTouch::Kind;
    if (finger == kMouse) {
        if (kind != Kind::Down && !m_mouseDown) {
            return;  // a move or lift with no press of ours
        }
        // Set before the position is checked, so a press in the bars has to clear it again below,
        // or later moves would count as a drag.
        m_mouseDown = kind != Kind::Up;
    }
    engine::Vec2 p = pageToScreen(x, y);
    const engine::Vec2 size(static_cast<float>(m_letterbox.width),
                            static_cast<float>(m_letterbox.height));
    const bool inside = p.x >= 0.0f && p.y >= 0.0f && p.x <= size.x && p.y <= size.y;
    if (kind == Kind::Down && !inside) {
        if (finger == kMouse) {
            m_mouseDown = false;
        }
        return;  // a press in the bars touches nothing
    }
    // A drag that leaves the picture keeps going along its edge.
    p = glm::clamp(p, engine::Vec2(0.0f), size);
    engine::RawTouch t;
    t.kind = kind;
    t.finger = finger;
    t.position = p;
    t.time = m_engine.clock().unscaledTime();
    engine::TouchInput::of(m_engine).queue(t);
}

bool WebPlatform::key(const char* name) {
    const std::string_view key(name);
    if (key == "ArrowLeft" || key == "ArrowRight") {
        // Its own finger number, below every touch's.
        engine::TouchInjector injector(m_engine, -1);
        // An arrow pressed during a swipe or a touch is used up without effect, so it does not mix
        // a second gesture into the first.
        if (injector.busy() || engine::TouchInput::of(m_engine).touching()) {
            return true;
        }
        const engine::Vec2 centre(static_cast<float>(m_letterbox.width) * 0.5f,
                                  static_cast<float>(m_letterbox.height) * 0.4f);
        // Half the swipe's length, with its sign: a picture 1000 wide and swipeWidth 0.4 give 200,
        // so ArrowRight runs from x = 300 to 700 and ArrowLeft from 700 to 300.
        const float reach = static_cast<float>(m_letterbox.width) * m_settings.swipeWidth * 0.5f *
                            (key == "ArrowRight" ? 1.0f : -1.0f);
        injector.swipe(centre - engine::Vec2(reach, 0.0f), centre + engine::Vec2(reach, 0.0f),
                       std::max(m_settings.swipeFrames, 1));
        return true;
    }
    if (key == "Tab") {
        focusNext();
        return true;  // the browser's own focus stays on the game
    }
    if (key == "Enter" || key == " ") {
        // Keys arrive between frames, so a button that went out of reach since the last frame's
        // check is dropped before it can be pressed.
        dropUnreachableFocus();
        if (engine::Button* b = m_focus.get()) {
            b->press();
        }
        return true;
    }
    if (key == "Escape" && m_hooks.back) {
        m_hooks.back();
        return true;
    }
    return false;
}

void WebPlatform::focusNext() {
    setFocus(engine::nextUiFocus(m_engine, m_focus.get(), m_scratch));
}

void WebPlatform::setFocus(engine::Button* button) {
    m_focus = button;
    if (m_hooks.focus) {
        m_hooks.focus(button != nullptr ? button->object().getComponent<engine::Graphic>()
                                        : nullptr);
    }
}

void WebPlatform::dropUnreachableFocus() {
    if (m_focus && !engine::uiReachable(m_engine, *m_focus)) {
        setFocus(nullptr);
    }
}

void WebPlatform::setHidden(bool hidden) {
    if (hidden == m_hidden) {
        return;
    }
    m_hidden = hidden;
    WebAudioBackend::suspend(hidden);
    // Makes the next frame use one fixed step instead of the time the page was away.
    m_last = -1.0;
    engine::Log::write(hidden ? "WebPlatform: the page is hidden; the game pauses"
                              : "WebPlatform: the page is shown again");
}

void WebPlatform::frame() {
    if (m_hidden) {
        return;
    }
    const double now = emscripten_get_now();
    // With the default limit of 0.1 s, a gap of 20 ms steps 0.02 s and a gap of 5 s steps 0.1 s;
    // the lower bound keeps the step from going negative.
    const float dt = m_last < 0.0 ? m_engine.settings().fixedStep
                                  : std::clamp(static_cast<float>((now - m_last) / 1000.0), 0.0f,
                                               m_settings.maxFrameSeconds);
    m_last = now;
    // The last frame may have closed the focused button's screen; its ring
    // goes with it, and this frame draws none.
    dropUnreachableFocus();
    if (m_hooks.beforeStep) {
        m_hooks.beforeStep();
    }
    m_engine.step(dt);
    if (m_hooks.afterStep) {
        m_hooks.afterStep();
    }
    m_lastFrameMs = emscripten_get_now() - now;
}

}  // namespace web
