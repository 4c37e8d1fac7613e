/*
 * Shows the engine's software-drawn picture in an SDL window and turns mouse, finger and key
 * events into engine touches and button presses. open() has to succeed first: it ends in
 * updateLayout(), which sets the letterbox and the renderer that input mapping and present()
 * share. Each turn of runWindowed() drains the events, steps the engine, presents, and asks
 * FramePacer how long to sleep. A resize goes back through updateLayout(), which also marks the
 * shown picture as stale. The push functions feed SDL's own queue, so made-up events take the same
 * path as real ones.
 */
#include "platform/sdl_platform.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include <SDL.h>

#include "engine/audio.h"
#include "engine/camera.h"
#include "engine/log.h"
#include "engine/scene_object.h"
#include "engine/touch.h"
#include "platform/app_icon.h"
#include "platform/cairo_renderer.h"
#include "platform/sdl_audio.h"

namespace platform {

struct SdlPlatform::Sdl {
    bool initialised = false;
    SDL_Window* window = nullptr;
    // With a GPU renderer the picture goes through a texture; without one
    // it is copied straight into the window's own surface (owned by the
    // window), which saves SDL's software renderer a clear, a texture
    // upload and a blit of every frame.
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* texture = nullptr;
    SDL_Surface* surface = nullptr;
    int textureW = 0;
    int textureH = 0;

    // Teardown runs from the dependent to its owner: the texture belongs to the renderer and the
    // renderer to the window. The null checks let a half-finished open() be undone too, and the
    // subsystems are quit only if they were started.
    ~Sdl() {
        if (texture != nullptr) {
            SDL_DestroyTexture(texture);
        }
        if (renderer != nullptr) {
            SDL_DestroyRenderer(renderer);
        }
        if (window != nullptr) {
            SDL_DestroyWindow(window);
        }
        if (initialised) {
            SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
        }
    }
};

// The Sdl state exists from construction on, with null handles, so isOpen() can be asked before
// open().
SdlPlatform::SdlPlatform(engine::Engine& engine, WindowSettings settings)
    : m_engine(engine), m_settings(std::move(settings)), m_sdl(std::make_unique<Sdl>()) {}

// Defined here because unique_ptr needs the complete Sdl type to delete it, and the header only
// declares it.
SdlPlatform::~SdlPlatform() = default;

bool SdlPlatform::open() {
    if (isOpen()) {
        return true;
    }
    // Mouse events never become touches; fingers make mouse events, which
    // are told apart by their device and ignored.
    // The window surface of the software renderer would otherwise be backed
    // by a GPU renderer, loading a GL driver after all.
    if (!m_settings.accelerated) {
        SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    }
    SDL_SetHint(SDL_HINT_MOUSE_TOUCH_EVENTS, "0");
    SDL_SetHint(SDL_HINT_TOUCH_MOUSE_EVENTS, "1");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
        engine::Log::write(std::string("SdlPlatform: cannot start SDL video: ") + SDL_GetError());
        return false;
    }
    m_sdl->initialised = true;
    Uint32 flags = 0;
    flags |= m_settings.resizable ? static_cast<Uint32>(SDL_WINDOW_RESIZABLE) : 0u;
    flags |= m_settings.highDpi ? static_cast<Uint32>(SDL_WINDOW_ALLOW_HIGHDPI) : 0u;
    flags |= static_cast<Uint32>(m_settings.hidden ? SDL_WINDOW_HIDDEN : SDL_WINDOW_SHOWN);
    m_sdl->window =
        SDL_CreateWindow(m_settings.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                         std::max(m_settings.width, 1), std::max(m_settings.height, 1), flags);
    if (m_sdl->window == nullptr) {
        engine::Log::write(std::string("SdlPlatform: cannot open a window: ") + SDL_GetError());
        return false;
    }
    SDL_SetWindowMinimumSize(m_sdl->window, 180, 320);
    setWindowIcon(m_sdl->window);
    const Uint32 vsync = m_settings.vsync ? static_cast<Uint32>(SDL_RENDERER_PRESENTVSYNC) : 0u;
    // cairo draws every frame in software, so SDL only shows a finished
    // picture; the window's surface does that without loading a GL driver
    // (tens of megabytes for a software one). The GPU path is opt-in.
    if (m_settings.accelerated) {
        m_sdl->renderer = SDL_CreateRenderer(m_sdl->window, -1, SDL_RENDERER_ACCELERATED | vsync);
        if (m_sdl->renderer != nullptr) {
            // Vsync is a request that the driver may not grant, so the flag is read back from the
            // renderer that was really made.
            SDL_RendererInfo info{};
            SDL_GetRendererInfo(m_sdl->renderer, &info);
            m_vsync = (info.flags & SDL_RENDERER_PRESENTVSYNC) != 0;
        }
    }
    // Reached without acceleration and also when the GPU renderer could not be made, so that
    // failure falls back to the surface instead of ending open().
    if (m_sdl->renderer == nullptr) {
        m_sdl->surface = SDL_GetWindowSurface(m_sdl->window);
        if (m_sdl->surface == nullptr) {
            engine::Log::write(std::string("SdlPlatform: no window surface: ") + SDL_GetError());
            return false;
        }
    }
    updateLayout();
    return true;
}

// A window alone does not count; there must be something to present through. If updateLayout()
// gets no surface after a resize, this turns false and the next pollEvents() ends the loop.
bool SdlPlatform::isOpen() const {
    return m_sdl->renderer != nullptr || m_sdl->surface != nullptr;
}

void SdlPlatform::updateLayout() {
    int pw = 0;
    int ph = 0;
    int ww = 0;
    int wh = 0;
    SDL_GetWindowSize(m_sdl->window, &ww, &wh);
    if (m_sdl->renderer != nullptr) {
        SDL_GetRendererOutputSize(m_sdl->renderer, &pw, &ph);
    } else {
        // A resize replaces the window's surface.
        m_sdl->surface = SDL_GetWindowSurface(m_sdl->window);
        if (m_sdl->surface != nullptr) {
            pw = m_sdl->surface->w;
            ph = m_sdl->surface->h;
        }
    }
    // Drawable pixels per window point: a window 540 points wide with 1080 pixels gives 2. A width
    // of zero gives 1 instead of a division by zero.
    const float ppp = ww > 0 ? static_cast<float>(pw) / static_cast<float>(ww) : 1.0f;
    m_letterbox = fitLetterbox(pw, ph, m_settings.canvas, ppp);
    m_renderer = &installCairoRenderer(m_engine, m_letterbox.width, m_letterbox.height);
    // UINT64_MAX stands for "nothing shown yet": the next present() then takes the renderer's
    // picture as new and copies it whole.
    m_shownVersion = UINT64_MAX;
    m_barsDrawn = false;
    // The texture has the size of the canvas area, not of the window, so a resize that only
    // changes the bars keeps it.
    if (m_sdl->renderer != nullptr &&
        (m_sdl->texture == nullptr || m_sdl->textureW != m_letterbox.width ||
         m_sdl->textureH != m_letterbox.height)) {
        if (m_sdl->texture != nullptr) {
            SDL_DestroyTexture(m_sdl->texture);
        }
        // Cairo's ARGB32 is native-endian 0xAARRGGBB, which is SDL's ARGB8888.
        m_sdl->texture =
            SDL_CreateTexture(m_sdl->renderer, SDL_PIXELFORMAT_ARGB8888,
                              SDL_TEXTUREACCESS_STREAMING, m_letterbox.width, m_letterbox.height);
        m_sdl->textureW = m_letterbox.width;
        m_sdl->textureH = m_letterbox.height;
        m_shownVersion = UINT64_MAX;
    }
}

// SDL counts y down from the window's top, the engine up from the canvas's bottom, hence the flip.
// With 2 pixels per point, no offset and a canvas 1920 high, the point (270, 240) becomes (540,
// 1440). Points in the bars give results outside the canvas; touch() deals with those.
engine::Vec2 SdlPlatform::windowToScreen(float x, float y) const {
    const float px = x * m_letterbox.pixelsPerPoint - static_cast<float>(m_letterbox.x);
    const float py = y * m_letterbox.pixelsPerPoint - static_cast<float>(m_letterbox.y);
    return engine::Vec2(px, static_cast<float>(m_letterbox.height) - py);
}

// Callers pass kind as 0 for a press, 1 for a move and 2 for a release, and the cast relies on
// RawTouch::Kind having the same order. Finger 0 is the mouse and finger 1 the touch screen, each
// with its own held flag.
void SdlPlatform::touch(int kind, int finger, float x, float y) {
    engine::Vec2 p = windowToScreen(x, y);
    const engine::Vec2 size(static_cast<float>(m_letterbox.width),
                            static_cast<float>(m_letterbox.height));
    const bool inside = p.x >= 0.0f && p.y >= 0.0f && p.x <= size.x && p.y <= size.y;
    engine::RawTouch t;
    t.kind = static_cast<engine::RawTouch::Kind>(kind);
    if (t.kind == engine::RawTouch::Kind::Down && !inside) {
        // Leaving before the held flag is set also makes pollEvents() ignore the moves that follow
        // this press.
        return;  // a press in the bars touches nothing
    }
    // A drag that leaves the canvas keeps going along its edge.
    p = glm::clamp(p, engine::Vec2(0.0f), size);
    t.finger = finger;
    t.position = p;
    t.time = m_engine.clock().unscaledTime();
    engine::TouchInput::of(m_engine).queue(t);
    if (finger == 0) {
        m_mouseDown = t.kind != engine::RawTouch::Kind::Up;
    } else {
        m_fingerDown = t.kind != engine::RawTouch::Kind::Up;
    }
}

void SdlPlatform::focusNext() {
    setFocus(engine::nextUiFocus(m_engine, m_focus.get(), m_scratch));
}

// The focused button and the graphic the renderer marks change together here, so go through this
// method rather than assigning m_focus. Null clears both.
void SdlPlatform::setFocus(engine::Button* button) {
    m_focus = button;
    engine::Graphic* g =
        button != nullptr ? button->object().getComponent<engine::Graphic>() : nullptr;
    if (m_renderer != nullptr) {
        m_renderer->setFocus(g);
    }
}

void SdlPlatform::dropUnreachableFocus() {
    if (m_focus && !engine::uiReachable(m_engine, *m_focus)) {
        setFocus(nullptr);
    }
}

void SdlPlatform::key(int keycode) {
    const engine::Vec2 centre(static_cast<float>(m_letterbox.width) * 0.5f,
                              static_cast<float>(m_letterbox.height) * 0.4f);
    // On a canvas 1080 wide with a swipeWidth of 0.4 the reach is 432 pixels, so the right arrow
    // swipes from x 324 to 756 and the left arrow back the other way.
    const float reach = static_cast<float>(m_letterbox.width) * m_settings.swipeWidth;
    switch (keycode) {
        case SDLK_RIGHT:
        case SDLK_LEFT: {
            engine::TouchInjector injector(m_engine, 2);
            // An arrow pressed during a swipe or a touch is dropped, not kept for later, so two
            // gestures never mix.
            if (injector.busy() || engine::TouchInput::of(m_engine).touching()) {
                return;
            }
            const float dir = keycode == SDLK_RIGHT ? 1.0f : -1.0f;
            injector.swipe(centre - engine::Vec2(dir * reach * 0.5f, 0.0f),
                           centre + engine::Vec2(dir * reach * 0.5f, 0.0f),
                           std::max(m_settings.swipeFrames, 1));
            return;
        }
        case SDLK_TAB:
            focusNext();
            return;
        case SDLK_RETURN:
        case SDLK_KP_ENTER:
        case SDLK_SPACE:
            // Checked again here because an earlier event of the same batch may have put the
            // button out of reach since pollEvents() began.
            dropUnreachableFocus();
            if (engine::Button* b = m_focus.get()) {
                b->press();
            }
            return;
        case SDLK_ESCAPE:
            // onBack is empty by default, and calling an empty std::function throws.
            if (m_settings.onBack) {
                m_settings.onBack();
            }
            return;
        default:
            return;
    }
}

bool SdlPlatform::pollEvents() {
    if (!isOpen()) {
        return false;
    }
    // The last frame may have closed the focused button's screen; its ring
    // goes with it, and the next frame draws none.
    dropUnreachableFocus();
    SDL_Event e;
    bool running = true;
    while (SDL_PollEvent(&e) != 0) {
        switch (e.type) {
            case SDL_QUIT:
                // Only noted, so the events queued behind the quit are still handled before the
                // call returns false.
                running = false;
                break;
            case SDL_WINDOWEVENT:
                switch (e.window.event) {
                    case SDL_WINDOWEVENT_MINIMIZED:
                    case SDL_WINDOWEVENT_HIDDEN:
                        // A hidden window is treated like a minimised one: this flag makes
                        // runWindowed() stop stepping and wait, and the sound is paused with it.
                        // The restoring events below undo both.
                        m_minimized = true;
                        pauseAudio(true);
                        break;
                    case SDL_WINDOWEVENT_RESTORED:
                    case SDL_WINDOWEVENT_SHOWN:
                    case SDL_WINDOWEVENT_MAXIMIZED:
                        m_minimized = false;
                        pauseAudio(false);
                        break;
                    case SDL_WINDOWEVENT_SIZE_CHANGED:
                        // Done at once, in queue order, so that presses later in the same batch
                        // are mapped with the new letterbox.
                        updateLayout();
                        break;
                    case SDL_WINDOWEVENT_EXPOSED:
                        m_barsDrawn = false;  // show the whole window again
                        break;
                    default:
                        break;
                }
                break;
            case SDL_MOUSEBUTTONDOWN:
            case SDL_MOUSEBUTTONUP:
                if (e.button.which != SDL_TOUCH_MOUSEID && e.button.button == SDL_BUTTON_LEFT) {
                    touch(e.type == SDL_MOUSEBUTTONDOWN ? 0 : 2, 0, static_cast<float>(e.button.x),
                          static_cast<float>(e.button.y));
                }
                break;
            case SDL_MOUSEMOTION:
                // m_mouseDown is set only by a press that began inside the canvas, so hovering and
                // drags that started in the bars send nothing.
                if (e.motion.which != SDL_TOUCH_MOUSEID && m_mouseDown) {
                    touch(1, 0, static_cast<float>(e.motion.x), static_cast<float>(e.motion.y));
                }
                break;
            case SDL_FINGERDOWN:
            case SDL_FINGERMOTION:
            case SDL_FINGERUP: {
                const bool down = e.type == SDL_FINGERDOWN;
                // The first finger to land is followed by its id until it lifts. One that lands in
                // the bars leaves m_fingerDown false, so the next finger down can take its place.
                if (down && !m_fingerDown) {
                    m_finger = static_cast<std::int64_t>(e.tfinger.fingerId);
                } else if (!m_fingerDown ||
                           static_cast<std::int64_t>(e.tfinger.fingerId) != m_finger) {
                    break;  // a second finger, or one we never saw go down
                }
                int ww = 0;
                int wh = 0;
                // SDL gives finger positions as shares of the window, while touch() wants points:
                // (0.5, 0.25) in a window of 540 by 960 becomes (270, 240).
                SDL_GetWindowSize(m_sdl->window, &ww, &wh);
                const int kind = down ? 0 : e.type == SDL_FINGERMOTION ? 1 : 2;
                touch(kind, 1, e.tfinger.x * static_cast<float>(ww),
                      e.tfinger.y * static_cast<float>(wh));
                break;
            }
            case SDL_KEYDOWN:
                // Auto-repeat is skipped, so a held arrow makes one swipe and a held Enter presses
                // once.
                if (e.key.repeat == 0) {
                    key(e.key.keysym.sym);
                }
                break;
            default:
                break;
        }
    }
    return running;
}

void SdlPlatform::pauseAudio(bool paused) {
    // Nobody hears a hidden game; its sounds wait where they are.
    auto* audio = m_engine.findService<engine::Audio>();
    // Without an audio service, or with a backend of another type, the cast leaves null and
    // nothing happens.
    if (auto* sdl =
            audio != nullptr ? dynamic_cast<SdlAudioBackend*>(&audio->backend()) : nullptr) {
        sdl->setPaused(paused);
    }
}

void SdlPlatform::pushWindowEvent(bool shown) {
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.event = shown ? SDL_WINDOWEVENT_RESTORED : SDL_WINDOWEVENT_MINIMIZED;
    SDL_PushEvent(&e);
}

bool SdlPlatform::waitWhileMinimized() {
    while (m_minimized) {
        // The null pointer leaves the event in the queue for pollEvents(), which clears
        // m_minimized on a restore. A timeout just waits another 200 ms; false comes back only
        // when pollEvents() says to stop.
        if (SDL_WaitEventTimeout(nullptr, 200) != 0 && !pollEvents()) {
            return false;
        }
    }
    return true;
}

void SdlPlatform::present() {
    if (!isOpen() || m_renderer == nullptr) {
        return;
    }
    const std::uint8_t* data = m_renderer->screenData();
    // The sizes are compared as well as the version, because after a resize the renderer may still
    // hold a picture of the old size until the next frame is drawn.
    const bool fresh = data != nullptr && m_renderer->screenVersion() != m_shownVersion &&
                       m_renderer->screenWidth() == m_letterbox.width &&
                       m_renderer->screenHeight() == m_letterbox.height;
    const engine::Color bar = m_settings.barColor;
    // Clamps first, since converting a float that does not fit into Uint8 is undefined, then cuts
    // off the fraction: 0.5 becomes 127.
    const auto channel = [](float c) {
        return static_cast<Uint8>(std::clamp(c, 0.0f, 1.0f) * 255.0f);
    };
    if (m_sdl->renderer == nullptr) {
        // Nothing new to show, and the surface still holds the last picture.
        if (!fresh && m_barsDrawn) {
            return;
        }
        SDL_Surface* surface = m_sdl->surface;
        // The fill covers the whole surface, the canvas area included. It is needed once per
        // surface or exposure, since later copies touch only the canvas area.
        if (!m_barsDrawn) {
            SDL_FillRect(
                surface, nullptr,
                SDL_MapRGB(surface->format, channel(bar.r), channel(bar.g), channel(bar.b)));
            m_barsDrawn = true;
        }
        // Does not ask for a fresh picture: when the bars were just repainted, the old picture was
        // wiped and has to be copied again. The bounds tests keep the copy from running past the
        // right and bottom of a surface smaller than the letterbox.
        if (data != nullptr && m_renderer->screenWidth() == m_letterbox.width &&
            m_renderer->screenHeight() == m_letterbox.height && m_letterbox.width > 0 &&
            m_letterbox.x + m_letterbox.width <= surface->w &&
            m_letterbox.y + m_letterbox.height <= surface->h) {
            // Cairo's ARGB32 is native-endian 0xAARRGGBB, which is SDL's
            // ARGB8888; the usual XRGB8888 surface takes those bytes as they
            // are (the picture is opaque), row by row. Other formats convert.
            auto* target =
                static_cast<std::uint8_t*>(surface->pixels) +
                static_cast<std::ptrdiff_t>(m_letterbox.y) * surface->pitch +
                static_cast<std::ptrdiff_t>(m_letterbox.x) * surface->format->BytesPerPixel;
            const Uint32 format = surface->format->format;
            const int stride = m_renderer->screenStride();
            if (format == SDL_PIXELFORMAT_RGB888 || format == SDL_PIXELFORMAT_ARGB8888) {
                // Only the picture's own bytes are copied, 4320 for a width of 1080. The two
                // strides may differ and each may include padding, so one copy of the whole block
                // would not do.
                const auto row = static_cast<std::size_t>(m_letterbox.width) * 4;
                for (int y = 0; y < m_letterbox.height; ++y) {
                    std::memcpy(target + static_cast<std::ptrdiff_t>(y) * surface->pitch,
                                data + static_cast<std::ptrdiff_t>(y) * stride, row);
                }
            } else {
                SDL_ConvertPixels(m_letterbox.width, m_letterbox.height, SDL_PIXELFORMAT_ARGB8888,
                                  data, stride, format, target, surface->pitch);
            }
            m_shownVersion = m_renderer->screenVersion();
        }
        SDL_UpdateWindowSurface(m_sdl->window);
        return;
    }
    if (fresh) {
        // The frame after the one shown changed only its damage: the rest
        // of the texture already holds it.
        const int stride = m_renderer->screenStride();
        // With version 7 shown, version 8 needs only its damage, but version 9 needs everything,
        // as the damage of 8 was missed. UINT64_MAX is ruled out first because adding 1 wraps it
        // to 0, which could match a real version.
        if (m_shownVersion != UINT64_MAX && m_renderer->screenVersion() == m_shownVersion + 1) {
            for (const draw::PixelRect& r : m_renderer->damage()) {
                const SDL_Rect rect{r.x, r.y, r.w, r.h};
                // The source pointer has to start at the rectangle's first pixel: for x 10, y 2
                // and a stride of 4320 that is byte 8680. The stride stays that of the full
                // picture.
                SDL_UpdateTexture(m_sdl->texture, &rect,
                                  data + static_cast<std::ptrdiff_t>(r.y) * stride + r.x * 4,
                                  stride);
            }
        } else {
            SDL_UpdateTexture(m_sdl->texture, nullptr, data, stride);
        }
        m_shownVersion = m_renderer->screenVersion();
    }
    // Unlike the surface path this one clears and presents on each call, even without a new
    // picture, since SDL does not promise that the back buffer keeps its contents after a present.
    SDL_SetRenderDrawColor(m_sdl->renderer, channel(bar.r), channel(bar.g), channel(bar.b), 255);
    SDL_RenderClear(m_sdl->renderer);
    const SDL_Rect dst{m_letterbox.x, m_letterbox.y, m_letterbox.width, m_letterbox.height};
    SDL_RenderCopy(m_sdl->renderer, m_sdl->texture, nullptr, &dst);
    SDL_RenderPresent(m_sdl->renderer);
}

namespace {
void push(SDL_Event& e) {
    // Only a negative result is an error; 0 means that an event filter dropped the event, which is
    // not logged.
    if (SDL_PushEvent(&e) < 0) {
        engine::Log::write(std::string("SdlPlatform: event not queued: ") + SDL_GetError());
    }
}
}  // namespace

// x and y are window points from the top left, as SDL reports them. With fromTouch the event
// carries SDL's touch-mouse id, and pollEvents() ignores it.
void SdlPlatform::pushMouseButton(bool down, int x, int y, bool fromTouch) {
    SDL_Event e{};
    e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    e.button.button = SDL_BUTTON_LEFT;
    e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.button.which = fromTouch ? SDL_TOUCH_MOUSEID : 0;
    e.button.x = x;
    e.button.y = y;
    push(e);
}

// pollEvents() goes by its own m_mouseDown, not by the button state set here, so a motion becomes
// a drag only after a press has been handled.
void SdlPlatform::pushMouseMotion(int x, int y, bool leftHeld, bool fromTouch) {
    SDL_Event e{};
    e.type = SDL_MOUSEMOTION;
    e.motion.which = fromTouch ? SDL_TOUCH_MOUSEID : 0;
    e.motion.state = leftHeld ? SDL_BUTTON_LMASK : 0;
    e.motion.x = x;
    e.motion.y = y;
    push(e);
}

// x and y are shares of the window from 0 to 1, not points. Any phase other than 0 or 1 is a
// release.
void SdlPlatform::pushFinger(int phase, float x, float y, std::int64_t finger) {
    SDL_Event e{};
    e.type = phase == 0 ? SDL_FINGERDOWN : phase == 1 ? SDL_FINGERMOTION : SDL_FINGERUP;
    e.tfinger.fingerId = static_cast<SDL_FingerID>(finger);
    e.tfinger.x = x;
    e.tfinger.y = y;
    push(e);
}

// Makes only the key-down, because pollEvents() acts on no key-up.
void SdlPlatform::pushKey(Key k) {
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.state = SDL_PRESSED;
    switch (k) {
        case Key::Left:
            e.key.keysym.sym = SDLK_LEFT;
            break;
        case Key::Right:
            e.key.keysym.sym = SDLK_RIGHT;
            break;
        case Key::Enter:
            e.key.keysym.sym = SDLK_RETURN;
            break;
        case Key::Tab:
            e.key.keysym.sym = SDLK_TAB;
            break;
        case Key::Escape:
            e.key.keysym.sym = SDLK_ESCAPE;
            break;
    }
    push(e);
}

void SdlPlatform::pushQuit() {
    SDL_Event e{};
    e.type = SDL_QUIT;
    push(e);
}

// A rate of zero or less gives a period of 0, which switches the sleeping off in afterPresent().
FramePacer::FramePacer(double framesPerSecond)
    : m_period(framesPerSecond > 0.0 ? 1.0 / framesPerSecond : 0.0) {}

// At 60 frames a second presents count as waiting once their average reaches about 4.2 ms. From
// zero, a single present of 40 ms lifts it only to 4 ms, while steady ones of 16 ms get there on
// the third (1.6, 3.04, 4.34).
double FramePacer::afterPresent(double now, double presentSeconds) {
    // A running average, so that one slow present (a window being moved)
    // does not switch the pacing off.
    m_presentAverage += (std::max(presentSeconds, 0.0) - m_presentAverage) * 0.1;
    if (m_period <= 0.0 || presentsBlock()) {
        // Keeps the schedule at the present moment, so that if presents stop waiting later, pacing
        // resumes from here and not from an old due time.
        m_due = now;
        return 0.0;
    }
    // Counts from the last due time, not from now, so a late wake-up shortens the next sleep. At
    // 50 frames a second, with 1.00 due last and now at 1.005, the next is due at 1.02 and the
    // sleep is 0.015 s.
    m_due = m_due < 0.0 ? now + m_period : m_due + m_period;
    // Being less than a period late keeps the schedule and just skips the sleep. At 50 frames a
    // second with 1.02 due, a now of 1.03 returns 0 and leaves 1.04 as the next due time, while
    // 1.05 restarts the schedule there.
    if (m_due < now - m_period) {
        m_due = now;  // far behind (a long frame): start a new schedule rather than rush
    }
    return std::max(m_due - now, 0.0);
}

int runWindowed(engine::Engine& engine, const WindowSettings& settings,
                std::function<bool()> keepRunning) {
    SdlPlatform platform(engine, settings);
    if (!platform.open()) {
        return 1;
    }
    // The loop below calls open() again, which returns at once for an open window. The platform is
    // a local, so the window closes when this returns.
    return runWindowed(platform, std::move(keepRunning));
}

int runWindowed(SdlPlatform& platform, std::function<bool()> keepRunning) {
    if (!platform.open()) {
        return 1;
    }
    engine::Engine& engine = platform.engine();
    const WindowSettings& settings = platform.settings();
    const double frequency = static_cast<double>(SDL_GetPerformanceFrequency());
    auto seconds = [frequency] {
        return static_cast<double>(SDL_GetPerformanceCounter()) / frequency;
    };
    FramePacer pacer(settings.framesPerSecond);
    const double started = seconds();
    double last = started;
    // The first frame has no frame before it to measure, so it is stepped by the engine's fixed
    // step.
    float dt = engine.settings().fixedStep;
    int frames = 0;
    while (!keepRunning || keepRunning()) {
        if (!platform.pollEvents()) {
            break;
        }
        if (platform.minimized()) {
            if (!platform.waitWhileMinimized()) {
                break;
            }
            // Without this the first measured frame after the wait would count the whole time
            // away. The loop then starts over, asking keepRunning and polling again before it
            // steps.
            last = seconds();  // the pause is not game time
            continue;
        }
        engine.step(dt);
        const double presentStart = seconds();
        platform.present();
        double now = seconds();
        ++frames;
        // Counted after the present, so the last frame has been shown, and the loop ends without a
        // needless sleep.
        if (settings.maxFrames >= 0 && frames >= settings.maxFrames) {
            break;
        }
        if (const double sleep = pacer.afterPresent(now, now - presentStart); sleep > 0.0) {
            // SDL_Delay sleeps whole milliseconds; the pacer's schedule makes
            // up for the part cut off.
            SDL_Delay(static_cast<Uint32>(sleep * 1000.0));
            // Read again so that the sleep counts towards the next dt; otherwise the game would
            // run slow by the time slept.
            now = seconds();
        }
        // After a stall of 0.35 s with a limit of 0.1 the engine is stepped by 0.1. As last moves
        // to now regardless, the other 0.25 s are dropped and not caught up later.
        dt = std::clamp(static_cast<float>(now - last), 0.0f, settings.maxFrameSeconds);
        last = now;
    }
    const double ran = seconds() - started;
    char summary[160];
    std::snprintf(summary, sizeof summary,
                  "SdlPlatform: %d frames in %.1f s (%.1f a second); presents %s", frames, ran,
                  ran > 0.0 ? frames / ran : 0.0,
                  pacer.presentsBlock() ? "wait for the display" : "paced by the clock");
    engine::Log::write(summary);
    // Reached however the loop ended, whether by closing the window, keepRunning or maxFrames, so
    // each of these writes the picture when a path is set.
    if (!settings.screenshotOnExit.empty() &&
        !platform.renderer().writeScreenPng(settings.screenshotOnExit)) {
        return 2;  // an output that was asked for is missing
    }
    return 0;
}

}  // namespace platform
