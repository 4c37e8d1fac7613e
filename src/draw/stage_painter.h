#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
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
// Two sizes are kept per layer, the camera's two resting poses, each only as
// wide as the view shows it (the quads are wider than a portrait screen).
//
// New art costs far more than a frame has, so it is drawn a band of rows at
// a time, a share in every frame, while the nearest picture stands in for
// it: ahead of time for the size the quad has when the camera faces it (the
// casting camera's resting pose), and under a cover (prepare) for the size
// it has now. Only art that nothing can stand in for is finished at once.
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
    // Whether paint() with these corners covers every pixel of a view of
    // `view` pixels with opaque art, so that nothing under it needs drawing.
    static bool coversView(std::string_view layer, engine::Vec2 topLeft, engine::Vec2 topRight,
                           engine::Vec2 bottomLeft, engine::Vec2 view);
    // The rows [top, bottom) of a view of `view` pixels that paint() with
    // these corners (and the quad's `size`) covers with opaque art from edge
    // to edge: what is drawn under the layer there is painted over. False
    // when there are none.
    static bool opaqueRows(std::string_view layer, engine::Vec2 size, engine::Vec2 topLeft,
                           engine::Vec2 topRight, engine::Vec2 bottomLeft, engine::Vec2 view,
                           int& top, int& bottom);

    // Paints `layer` into the parallelogram through three projected corners
    // (painter units): its top-left, top-right and bottom-left, in a view of
    // `view` pixels. `size` is the quad's size in its own units; `facing` the
    // pixels it would cover seen squarely from where the camera stands (zero
    // when unknown); `frame`
    // counts the engine's frames. A layer not painted in the frame before
    // (hidden under a window, or skipped) counts as held still: what it shows
    // then does not depend on whether the hidden frames were drawn. Unknown
    // layers paint nothing.
    // `shownRows`, when not empty, are the rows [top, bottom) of the view
    // left to draw: a picture copied whole is copied there only.
    void paint(Painter& pen, std::string_view layer, engine::Vec2 size, engine::Vec2 topLeft,
               engine::Vec2 topRight, engine::Vec2 bottomLeft, engine::Vec2 facing,
               engine::Vec2 view, std::uint64_t frame,
               std::span<const std::array<int, 2>> shownRows = {});

    // The same quad under a cover that hides it in a view of `view` pixels:
    // nothing is painted, but the frame's share of art is drawn for the size
    // it has now (when it is in view), else the facing one, so that it is
    // ready when the cover lifts.
    void prepare(Painter& maker, std::string_view layer, engine::Vec2 size, engine::Vec2 topLeft,
                 engine::Vec2 topRight, engine::Vec2 bottomLeft, engine::Vec2 facing,
                 engine::Vec2 view, std::uint64_t frame);

    // Art drawn ahead for a pose not seen yet waits in this engine frame,
    // whose share of art ahead has gone to other pictures (the windows').
    void holdAhead(std::uint64_t frame) { m_aheadHeld = frame; }

    // While held (a frame drawn whole under a fade, costly already), art that
    // something can stand in for waits for the frames after; art needed at
    // once is still drawn.
    void holdBands(bool hold) { m_holdBands = hold; }

    // How often any layer's art has been drawn anew, for tests and benchmarks.
    std::size_t artDraws() const { return m_artDraws; }
    // The pixels the kept art holds, finished or not.
    std::size_t cachedBytes() const;

    // Art pixels drawn in one frame at most, unless art is needed at once.
    static constexpr std::size_t kBandPixels = 64u * 1024u;

  private:
    struct Cached;
    struct Picture;
    Cached* slotFor(std::string_view layer);
    // Starts art of that size in the slot's picture least worth keeping
    // (never `shown`), unless some picture already has it: the columns a
    // quad of that size around `centre.x` shows in a view `view.x` wide
    // (every row; all columns for a centre of NaN).
    void plan(Painter& maker, Cached& slot, int width, int height, engine::Vec2 size,
              const Picture* shown, engine::Vec2 centre, engine::Vec2 view);
    // Art drawn ahead with every column and row, once the camera rests with
    // it in view, keeps only the columns and rows it shows: decided in the
    // frame that shows it, done by applyTrims in a later one.
    void trimToView(Cached& slot, Picture& picture, engine::Vec2 centre, engine::Vec2 view,
                    std::uint64_t frame);
    void applyTrims(Painter& maker, Cached& slot, std::uint64_t frame);
    // Once the art in view is whole (or none is in view), the art for the
    // facing size.
    void planAhead(Painter& maker, Cached& slot, int width, int height, engine::Vec2 size,
                   engine::Vec2 facing, bool inView, float viewX);
    // Draws the frame's share of the slot's unfinished art, or all that is
    // left of `finish`.
    void work(Cached& slot, std::uint64_t frame, Picture* finish);

    std::vector<std::unique_ptr<Cached>> m_cache;
    std::size_t m_artDraws = 0;
    std::uint64_t m_paints = 0;
    std::uint64_t m_budgetFrame = UINT64_MAX;
    std::uint64_t m_aheadHeld = UINT64_MAX;
    std::size_t m_budget = 0;
    bool m_holdBands = false;
};

}  // namespace draw
