#pragma once

// The painter of the browser: the same drawing calls as the desktop's cairo
// painter, on CanvasRenderingContext2D (src/web/canvas_painter.js).
//
// Calls are queued in one buffer for all canvases of the page and run by one
// call into JS (flushCanvas, once a frame); reading or writing pixels flushes
// first. Text is measured at once on a canvas of its own. The painter
// keeps the transform, the current point and the source itself, so that the
// few places where Canvas 2D differs from cairo come out as cairo's:
// - newSubPath: the next arc or line starts with a moveTo, not a line from
//   the old current point; a lineTo or curveTo without a current point
//   starts there.
// - fill, stroke and clip drop the path (beginPath), as cairo's do.
// - A gradient stays in the user space of setGradient: a later fill under
//   another transform is made under the gradient's own.
// - Operator::Clear clears whatever the source; Operator::Source is Canvas's
//   "copy", which clears the rest of the clip too: use it with paint only.
// - pushGroup draws into a layer canvas that has the transform but not the
//   clip of its parent; the parent's clip applies when the layer is laid on.
// - Extend::Pad: Canvas samples an image clamped to its own rectangle, so an
//   upright picture's edges are sharp as with Pad, but draws nothing beyond
//   that rectangle (as None) in a larger clip. Filter::Fast is Nearest;
//   Filter::Good is "medium" smoothing (bilinear, from mipmaps when
//   shrinking), cairo's good filter, not the cubic "high".
// - Text smaller than 4 units is laid out 4 units tall under the inverse
//   scale: browsers place sub-pixel font sizes badly.
//
// What the browser does slowly, canvas_painter.js avoids: a canvas read back
// moves after its first read to one made for reading (willReadFrequently);
// text is measured on a canvas of its own; a canvas drawn into and not shown
// has a pixel of it drawn elsewhere at the end of each run, so the browser
// draws it in that frame rather than in the one that first shows it.
//
// Canvases are made by Module.castingCreateCanvas(width, height, opaque)
// when the page (or a test) defines it, else as OffscreenCanvas or a
// <canvas> element.

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "draw/painter.h"

namespace web {

class CanvasQueue;

class CanvasPainter final : public draw::Painter {
  public:
    // Draws into canvas `id` of `queue` (both outlive the painter).
    CanvasPainter(CanvasQueue& queue, int id);
    ~CanvasPainter() override;

    int canvasId() const { return m_id; }

    void save() override;
    void restore() override;
    void translate(double x, double y) override;
    void scale(double sx, double sy) override;
    void rotate(double radians) override;
    void transform(const draw::Matrix& m) override;
    void setTransform(const draw::Matrix& m) override;
    draw::Matrix getTransform() const override { return m_state.matrix; }

    void newPath() override;
    void newSubPath() override { m_hasPoint = false; }
    void moveTo(double x, double y) override;
    void lineTo(double x, double y) override;
    void curveTo(double x1, double y1, double x2, double y2, double x3, double y3) override;
    void arc(double cx, double cy, double radius, double a1, double a2) override;
    void rectangle(double x, double y, double w, double h) override;
    void closePath() override;

    using draw::Painter::setColor;
    void setColor(double r, double g, double b, double a) override;
    void setGradient(const draw::Gradient& gradient) override;
    void setLineWidth(double width) override;
    void setLineCap(draw::LineCap cap) override;
    void setLineJoin(draw::LineJoin join) override;
    void setFillRule(draw::FillRule rule) override {
        m_state.evenOdd = rule == draw::FillRule::EvenOdd;
    }
    void setOperator(draw::Operator op) override;

    void fill() override;
    void fillPreserve() override;
    void stroke() override;
    void strokePreserve() override;
    void clip() override;
    void clipPreserve() override;
    void paint(double alpha) override;

    std::unique_ptr<draw::Image> createImage(int width, int height, bool opaque = false) override;
    void drawImage(draw::Image& image, const draw::Matrix& imageToUser,
                   const draw::ImageStyle& style) override;
    void pushGroup() override;
    void popGroup(double alpha) override;

    void setFont(const draw::Font& font) override;
    draw::FontMetrics fontMetrics() override;
    draw::TextExtents textExtents(std::string_view text) override;
    void fillText(std::string_view text, double x, double y) override;

  private:
    struct State {
        draw::Matrix matrix;
        // Where the gradient source was set; meaningful while `gradient`.
        draw::Matrix gradientMatrix;
        bool gradient = false;
        bool evenOdd = false;
        draw::Font font;
    };
    void emit(int op, std::initializer_list<double> args = {});
    void emitMatrix(int op, const draw::Matrix& m);
    void draw(int op);
    const std::string& css(const draw::Font& font);
    // 1, or how much larger a tiny font is drawn (under the inverse scale).
    double textScale() const;

    CanvasQueue& m_queue;
    int m_id;
    State m_state;
    std::vector<State> m_saved;
    bool m_hasPoint = false;
    // The CSS text of the font last set, made again only when it changes.
    draw::Font m_cssFont;
    std::string m_css;
};

// A canvas of the page's, with its painter.
class CanvasImage final : public draw::Image {
  public:
    CanvasImage(CanvasQueue& queue, int width, int height, bool opaque);
    ~CanvasImage() override;

    int width() const override { return m_width; }
    int height() const override { return m_height; }
    void download(engine::Texture& texture) override;

    int canvasId() const { return m_painter.canvasId(); }

  protected:
    draw::Painter& ownPainter() override { return m_painter; }
    void uploadPixels(const engine::Texture& texture) override;
    void tintPixels(double r, double g, double b) override;

  private:
    CanvasQueue& m_queue;
    CanvasPainter m_painter;
    int m_width;
    int m_height;
};

// The queue of drawing calls for every canvas of the page.
class CanvasQueue {
  public:
    CanvasQueue();
    ~CanvasQueue();
    CanvasQueue(const CanvasQueue&) = delete;
    CanvasQueue& operator=(const CanvasQueue&) = delete;

    // Runs every queued call.
    void flush();
    // A painter of canvas 0, which the page never shows: it makes images and
    // measures text (the renderer's maker).
    CanvasPainter& maker() { return *m_maker; }
    // Copies `image` onto the page's canvas (Module.castingPageCanvas),
    // scaled to fill it, and flushes: the end of a frame.
    void present(draw::Image& image);

    // For the painters.
    int newCanvas(int width, int height, bool opaque);
    void releaseCanvas(int id);
    void add(int canvas, int op, std::initializer_list<double> args);
    void add(int canvas, int op, std::span<const double> args);
    void addText(int canvas, int op, std::initializer_list<double> args, std::string_view text);
    std::size_t queued() const { return m_calls.size(); }

  private:
    std::vector<double> m_calls;
    std::string m_text;  // the strings the calls name, by offset and length
    int m_target = -1;   // the canvas the queued calls draw into
    int m_nextId = 1;
    std::unique_ptr<CanvasPainter> m_maker;
};

}  // namespace web
