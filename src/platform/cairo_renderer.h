#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "draw/renderer.h"
#include "engine/engine.h"
#include "engine/ref.h"
#include "engine/render.h"
#include "engine/ui.h"

namespace platform {

class CairoPainter;

// The game's renderer (draw::Renderer) painting with cairo into image
// surfaces: the window shows the screen surface, headless runs write it to
// PNG files, render textures receive real pixels.
class CairoRenderer : public engine::RenderBackend {
  public:
    using Settings = draw::Renderer::Settings;
    using Drawn = draw::Renderer::Drawn;

    explicit CairoRenderer(engine::Engine& engine) : CairoRenderer(engine, Settings{}) {}
    CairoRenderer(engine::Engine& engine, Settings settings);
    ~CairoRenderer() override;
    CairoRenderer(const CairoRenderer&) = delete;
    CairoRenderer& operator=(const CairoRenderer&) = delete;

    void beginFrame() override;
    void renderCamera(const engine::Camera& camera, engine::Texture* target,
                      std::span<const engine::DrawItem> items) override;
    void endFrame() override;
    const engine::Texture* screenPixels() const override;
    bool prepare(const engine::SceneObject& subtree) override {
        return m_renderer->prepare(subtree);
    }
    void prepareNext(const engine::SceneObject& row) override { m_renderer->prepareNext(row); }

    // The screen surface: premultiplied 32-bit ARGB in native byte order, rows
    // from the top. Valid until the next frame that changes the screen size.
    const std::uint8_t* screenData() const;
    int screenWidth() const;
    int screenHeight() const;
    int screenStride() const;
    std::uint64_t screenVersion() const { return m_renderer->screenVersion(); }
    std::uint64_t skippedPasses() const { return m_renderer->skippedPasses(); }
    // What the last frame redrew (empty: nothing), for showing only that.
    std::span<const draw::PixelRect> damage() const { return m_renderer->damageRects(); }

    // Writes the screen as it was last drawn; false (logged) on failure.
    bool writeScreenPng(const std::string& path) const;

    void setFocus(engine::Ref<engine::Graphic> graphic) { m_renderer->setFocus(graphic); }
    engine::Graphic* focus() const { return m_renderer->focus(); }
    draw::CharacterPainter& characters() { return m_renderer->characters(); }
    draw::IconPainter& icons() { return m_renderer->icons(); }
    draw::StagePainter& stage() { return m_renderer->stage(); }
    void setInspecting(bool on) { m_renderer->setInspecting(on); }
    const std::vector<Drawn>& drawn() const { return m_renderer->drawn(); }

    // The painter that makes the renderer's images: for drawing and
    // measuring beside the renderer (tests, tools).
    draw::Painter& maker();
    draw::Renderer& renderer() { return *m_renderer; }

  private:
    std::unique_ptr<CairoPainter> m_maker;
    std::unique_ptr<draw::Renderer> m_renderer;
};

// Adds the Screen (at the given size), the touch input's over-UI test and a
// render system drawing with a CairoRenderer, unless they are there already.
CairoRenderer& installCairoRenderer(engine::Engine& engine, int width, int height);

}  // namespace platform
