/*
 * Passes the engine's frames to a draw::Renderer and gives out the picture it holds as raw bytes,
 * a size and stride, or a PNG file. A CairoPainter on its own small surface is handed to that
 * renderer. The screen getters read the renderer's current screen image and give null or 0 while
 * there is none. Installing sets the screen size and registers the backend with the render system.
 */
#include "platform/cairo_renderer.h"

#include "engine/log.h"
#include "engine/touch.h"
#include "engine/ui.h"
#include "platform/cairo_painter.h"

namespace platform {

namespace {
// The cast is unchecked: it holds only while the renderer's screen is a CairoImage. surface()
// flushes, so the pixels can be read directly.
cairo_surface_t* surfaceOf(const draw::Renderer& r) {
    draw::Image* screen = r.screen();
    return screen != nullptr ? static_cast<CairoImage*>(screen)->surface() : nullptr;
}
}  // namespace

// The renderer is built from *m_maker, and members initialise in the order the class declares
// them, so m_maker must be declared first.
CairoRenderer::CairoRenderer(engine::Engine& engine, Settings settings)
    : m_maker(std::make_unique<CairoPainter>()),
      m_renderer(std::make_unique<draw::Renderer>(engine, *m_maker, settings)) {}

CairoRenderer::~CairoRenderer() = default;

void CairoRenderer::beginFrame() {
    m_renderer->beginFrame();
}

void CairoRenderer::renderCamera(const engine::Camera& camera, engine::Texture* target,
                                 std::span<const engine::DrawItem> items) {
    m_renderer->renderCamera(camera, target, items);
}

void CairoRenderer::endFrame() {
    m_renderer->endFrame();
}

const engine::Texture* CairoRenderer::screenPixels() const {
    return m_renderer->screenPixels();
}

// Borrowed memory, not a copy: row y starts y * screenStride() bytes in, as cairo may pad rows.
const std::uint8_t* CairoRenderer::screenData() const {
    cairo_surface_t* s = surfaceOf(*m_renderer);
    return s != nullptr ? cairo_image_surface_get_data(s) : nullptr;
}
int CairoRenderer::screenWidth() const {
    const draw::Image* s = m_renderer->screen();
    return s != nullptr ? s->width() : 0;
}
int CairoRenderer::screenHeight() const {
    const draw::Image* s = m_renderer->screen();
    return s != nullptr ? s->height() : 0;
}
int CairoRenderer::screenStride() const {
    cairo_surface_t* s = surfaceOf(*m_renderer);
    return s != nullptr ? cairo_image_surface_get_stride(s) : 0;
}

bool CairoRenderer::writeScreenPng(const std::string& path) const {
    cairo_surface_t* s = surfaceOf(*m_renderer);
    if (s == nullptr) {
        engine::Log::write("CairoRenderer: nothing drawn yet; '" + path + "' not written");
        return false;
    }
    const cairo_status_t status = cairo_surface_write_to_png(s, path.c_str());
    if (status != CAIRO_STATUS_SUCCESS) {
        engine::Log::write("CairoRenderer: cannot write '" + path +
                           "': " + cairo_status_to_string(status));
        return false;
    }
    return true;
}

draw::Painter& CairoRenderer::maker() {
    return *m_maker;
}

CairoRenderer& installCairoRenderer(engine::Engine& engine, int width, int height) {
    engine::Screen* screen = engine.findService<engine::Screen>();
    if (screen == nullptr) {
        screen = &engine.addService<engine::Screen>();
    }
    screen->width = width;
    screen->height = height;
    engine::UiTouch::install(engine);
    engine::RenderSystem* rs = engine.findService<engine::RenderSystem>();
    if (rs == nullptr) {
        rs = &engine.addService<engine::RenderSystem>(engine);
    }
    // On a repeated call the new size is already stored and the existing renderer is kept; with no
    // backend, or one of another type, the cast gives null and a new one is set.
    if (auto* existing = dynamic_cast<CairoRenderer*>(rs->backend())) {
        return *existing;
    }
    auto backend = std::make_unique<CairoRenderer>(engine);
    // Taken before the move, which empties `backend` but leaves the object where it is.
    CairoRenderer& r = *backend;
    rs->setBackend(std::move(backend));
    return r;
}

}  // namespace platform
