#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "engine/math.h"

namespace draw {
class Painter;
}  // namespace draw

namespace draw {

// The theatre's still scenery, painted once and then only copied: a quad
// whose material uses the shader kStageShader shows the layer its material
// names. The art of a layer is drawn in the quad's own units (origin at its
// centre, y up) into a surface the size the quad covers on the screen, and
// drawn again only when that size has changed and then held still for a few
// frames, so a camera move costs scaled copies, never new art every frame.
// Two sizes are kept per layer, the camera's two resting poses.
class StagePainter {
  public:
    static constexpr std::string_view kStageShader = "Stage";
    // The layers, by material name.
    static constexpr std::string_view kBackdrop = "StageBackdrop";
    static constexpr std::string_view kJudgesTable = "JudgesTable";

    StagePainter();
    ~StagePainter();
    StagePainter(const StagePainter&) = delete;
    StagePainter& operator=(const StagePainter&) = delete;

    static bool isLayer(std::string_view layer);

    // Paints `layer` into the parallelogram through three projected corners
    // (painter units): its top-left, top-right and bottom-left. `size` is the
    // quad's size in its own units; `frame` counts the engine's frames. A
    // layer not painted in the frame before (hidden under a window, or
    // skipped) counts as held still: what it shows then does not depend on
    // whether the hidden frames were drawn. Unknown layers paint nothing.
    void paint(Painter& pen, std::string_view layer, engine::Vec2 size, engine::Vec2 topLeft,
               engine::Vec2 topRight, engine::Vec2 bottomLeft, std::uint64_t frame);

    // How often any layer's art has been drawn anew, for tests and benchmarks.
    std::size_t artDraws() const { return m_artDraws; }

  private:
    struct Cached;
    std::vector<std::unique_ptr<Cached>> m_cache;
    std::size_t m_artDraws = 0;
    std::uint64_t m_paints = 0;
};

}  // namespace draw
