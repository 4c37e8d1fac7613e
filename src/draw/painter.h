#pragma once

// The one drawing interface of the game. Every picture (characters, icons,
// text, the UI, the stage) is drawn through a Painter, so the desktop (cairo)
// and the browser (Canvas 2D) show the same game from the same drawing code.
//
// The model is cairo's, which Canvas 2D follows closely; where the two differ
// the rules below are cairo's and the Canvas painter emulates them:
//
// - Coordinates are user units mapped to the picture's pixels by the current
//   transform (x right, y down, (0, 0) the picture's top-left corner).
// - A path is built with moveTo/lineTo/curveTo/arc/rectangle/closePath. Its
//   points are fixed in pixels when they are added: changing the transform
//   afterwards does not move them. The path is not part of save/restore.
// - fill, stroke and clip use up the current path (afterwards it is empty);
//   the ...Preserve forms keep it for the next call.
// - The source (a colour or a gradient) paints every fill, stroke, paint and
//   text until another source is set. A gradient's coordinates are fixed in
//   the user space current when setGradient is called.
// - The line width is read in the user space current at the time of the
//   stroke (a scaled stroke is a scaled line).
// - save/restore keep and bring back the transform, the clip, the source,
//   the line width, cap and join, the fill rule, the operator and the font.
// - A clip only ever narrows; the way back is restore.
//
// A painter is not thread-safe and draws at once (or as if at once: the
// Canvas painter queues its calls and a reader of pixels flushes the queue).

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "engine/math.h"

namespace engine {
class Texture;
}

namespace draw {

// An affine transform in cairo's layout:
//   x' = xx * x + xy * y + x0
//   y' = yx * x + yy * y + y0
// (Canvas 2D's setTransform(a, b, c, d, e, f) is (xx, yx, xy, yy, x0, y0).)
struct Matrix {
    double xx = 1, yx = 0, xy = 0, yy = 1, x0 = 0, y0 = 0;

    static Matrix translation(double x, double y) { return Matrix{1, 0, 0, 1, x, y}; }
    static Matrix scaling(double sx, double sy) { return Matrix{sx, 0, 0, sy, 0, 0}; }
    static Matrix rotation(double radians);

    // The transform that applies `first`, then `then`.
    static Matrix multiply(const Matrix& first, const Matrix& then);
    // False (and `out` untouched) when the matrix cannot be inverted.
    bool invert(Matrix& out) const;
    void apply(double& x, double& y) const {
        const double nx = xx * x + xy * y + x0;
        y = yx * x + yy * y + y0;
        x = nx;
    }
    friend bool operator==(const Matrix&, const Matrix&) = default;
};

enum class LineCap : std::uint8_t { Butt, Round, Square };
enum class LineJoin : std::uint8_t { Miter, Round, Bevel };
enum class FillRule : std::uint8_t { Winding, EvenOdd };

// How what is drawn meets what is there (within the clip):
// Over: on top, by its alpha (the default). Source: replaces what is there,
// alpha included. Clear: makes it transparent, whatever the source.
// Multiply: darkens what is there by the source's colour.
enum class Operator : std::uint8_t { Over, Source, Clear, Multiply };

// How an image is sampled when it is scaled or turned. Nearest and Fast take
// the nearest pixel; Bilinear blends the four nearest; Good is the
// backend's best (cairo's default; smoothing on Canvas).
enum class Filter : std::uint8_t { Nearest, Fast, Good, Bilinear };

// What an image shows outside its own pixels: nothing (None), or its edge
// pixels carried on to the clip (Pad; keeps a clipped picture's edges sharp).
// The Canvas painter draws Pad as None: callers that pad also clip.
enum class Extend : std::uint8_t { None, Pad };

// A linear gradient from (x0, y0) to (x1, y1), or a radial one from the
// circle (x0, y0, r0) to the circle (x1, y1, r1); beyond its ends the end
// colours carry on. Stops are in straight (not premultiplied) alpha, in
// increasing offset from 0 to 1. A plain value: build it, set it, drop it.
struct Gradient {
    enum class Kind : std::uint8_t { Linear, Radial };
    struct Stop {
        double offset = 0;
        double r = 0, g = 0, b = 0, a = 1;
    };
    static constexpr int kMaxStops = 32;

    Kind kind = Kind::Linear;
    double x0 = 0, y0 = 0, r0 = 0, x1 = 0, y1 = 0, r1 = 0;
    Stop stops[kMaxStops]{};
    int stopCount = 0;

    static Gradient linear(double x0, double y0, double x1, double y1);
    static Gradient radial(double x0, double y0, double r0, double x1, double y1, double r1);
    // Stops past kMaxStops are dropped (an assertion in debug builds).
    void addStop(double offset, double r, double g, double b, double a = 1.0);
};

// A font by family, pixel size (in user units) and style. `family` must
// outlive every painter that uses it: pass a string literal.
struct Font {
    const char* family = "DejaVu Sans";
    double size = 10;
    bool bold = false;
    bool italic = false;
    friend bool operator==(const Font&, const Font&) = default;
};

// The current font's ascent (above the baseline) and descent (below it, a
// positive number), in user units.
struct FontMetrics {
    double ascent = 0;
    double descent = 0;
};

// A text's ink box from its start on the baseline (xBearing, yBearing: its
// top-left corner, yBearing negative above the baseline; width, height) and
// how far the pen moves over it (xAdvance), in user units.
struct TextExtents {
    double xBearing = 0;
    double yBearing = 0;
    double width = 0;
    double height = 0;
    double xAdvance = 0;
};

// How drawImage samples and blends its image.
struct ImageStyle {
    Filter filter = Filter::Good;
    Extend extend = Extend::None;
    double alpha = 1.0;
};

class Painter;

// A picture of the painter's backend, owned by whoever created it: an
// offscreen cache, a render target, a texture's pixels on their way to the
// screen. It starts transparent.
//
// Its id is unique for the life of the process (an address is not: shells
// are recycled) and its version counts the ways in to its pixels, so a
// recorded frame can tell a picture that changed under the same pointer.
class Image {
  public:
    Image() : m_id(++s_lastId) {}
    virtual ~Image() = default;
    Image(const Image&) = delete;
    Image& operator=(const Image&) = delete;

    virtual int width() const = 0;
    virtual int height() const = 0;
    // Draws into this image; its transform starts at identity (image pixels).
    // The same painter every call, valid as long as the image. Ask for it
    // again for each drawing (it counts as a change of the pixels): a painter
    // kept from before would draw unseen by the version.
    Painter& painter() {
        ++m_version;
        return ownPainter();
    }
    // Copies a texture's pixels in (rows from the bottom, straight alpha;
    // the common part of the two sizes) and back out.
    void upload(const engine::Texture& texture) {
        ++m_version;
        uploadPixels(texture);
    }
    virtual void download(engine::Texture& texture) = 0;
    // Multiplies every pixel's colour by (r, g, b) in [0, 1], alpha kept:
    // a cached picture tinted once instead of on every copy.
    void tint(double r, double g, double b) {
        ++m_version;
        tintPixels(r, g, b);
    }

    // Keeps only the w x h pixels from (x, y), which become the picture, in
    // the memory it has (what lies beyond goes back to the system): no
    // second copy of a large picture exists for a moment, and no new pages
    // are faulted in. False, with nothing changed, where the backend cannot:
    // copy the part into a new picture instead. Not while a frame being
    // recorded may still draw the picture.
    bool keepPart(int x, int y, int w, int h) {
        if (x < 0 || y < 0 || w <= 0 || h <= 0 || x + w > width() || y + h > height() ||
            !keepPartInPlace(x, y, w, h)) {
            return false;
        }
        ++m_version;
        return true;
    }

    std::uint64_t id() const { return m_id; }
    std::uint64_t version() const { return m_version; }

  protected:
    virtual Painter& ownPainter() = 0;
    virtual void uploadPixels(const engine::Texture& texture) = 0;
    virtual void tintPixels(double r, double g, double b) = 0;
    virtual bool keepPartInPlace(int /*x*/, int /*y*/, int /*w*/, int /*h*/) { return false; }

  private:
    inline static std::uint64_t s_lastId = 0;  // painters are single-threaded
    std::uint64_t m_id;
    std::uint64_t m_version = 0;
};

// Frees an image that a frame being recorded may still draw: while a
// recording holds images (ImageHold), a dropped image is kept until the
// recording is drawn; otherwise it goes at once. Caches that replace or
// evict pictures drop them through here.
void dropImage(std::unique_ptr<Image>& image);

// While one lives, dropped images are kept; the last one to go frees them.
class ImageHold {
  public:
    ImageHold();
    ~ImageHold();
    ImageHold(const ImageHold&) = delete;
    ImageHold& operator=(const ImageHold&) = delete;
};

class Painter {
  public:
    virtual ~Painter() = default;

    // ---- state ----
    virtual void save() = 0;
    virtual void restore() = 0;

    // ---- transform: each call applies before the current one ----
    virtual void translate(double x, double y) = 0;
    virtual void scale(double sx, double sy) = 0;
    virtual void rotate(double radians) = 0;
    virtual void transform(const Matrix& m) = 0;
    virtual void setTransform(const Matrix& m) = 0;
    // The current transform from user units to the picture's pixels.
    virtual Matrix getTransform() const = 0;

    // ---- path ----
    // Drops the current path and the current point.
    virtual void newPath() = 0;
    // Drops the current point only: the next arc starts without a line to it.
    virtual void newSubPath() = 0;
    virtual void moveTo(double x, double y) = 0;
    // Without a current point, a lineTo is a moveTo.
    virtual void lineTo(double x, double y) = 0;
    // A cubic Bézier from the current point through two control points.
    virtual void curveTo(double x1, double y1, double x2, double y2, double x3, double y3) = 0;
    // An arc about (cx, cy) from angle a1 to a2 (radians, clockwise on the
    // screen since y runs down), increasing; a line joins the current point
    // (if any) to its start.
    virtual void arc(double cx, double cy, double radius, double a1, double a2) = 0;
    // A closed rectangle sub-path from (x, y).
    virtual void rectangle(double x, double y, double w, double h) = 0;
    // Closes the sub-path back to its start, which becomes the current point.
    virtual void closePath() = 0;

    // ---- what the next drawing calls use ----
    // A colour in straight alpha.
    virtual void setColor(double r, double g, double b, double a = 1.0) = 0;
    virtual void setGradient(const Gradient& gradient) = 0;
    virtual void setLineWidth(double width) = 0;
    virtual void setLineCap(LineCap cap) = 0;
    virtual void setLineJoin(LineJoin join) = 0;
    virtual void setFillRule(FillRule rule) = 0;
    virtual void setOperator(Operator op) = 0;

    // ---- drawing ----
    virtual void fill() = 0;
    virtual void fillPreserve() = 0;
    virtual void stroke() = 0;
    virtual void strokePreserve() = 0;
    // Narrows the clip to the current path (by the fill rule).
    virtual void clip() = 0;
    virtual void clipPreserve() = 0;
    // Paints the source over the whole clip, by `alpha`.
    virtual void paint(double alpha = 1.0) = 0;

    // ---- images ----
    // A new transparent w x h image of this painter's backend (at least
    // 1 x 1). An opaque one has no alpha (it starts black): for pictures that
    // cover everything behind them, which then copy without blending.
    virtual std::unique_ptr<Image> createImage(int width, int height, bool opaque = false) = 0;
    // Draws `image` (of the same backend) with its pixel (u, v) at
    // imageToUser(u, v) in user units, within the clip. The source is not
    // changed.
    virtual void drawImage(Image& image, const Matrix& imageToUser, const ImageStyle& style) = 0;
    // Draws everything up to the matching popGroup into a transparent layer
    // the size of the picture, then lays that layer on by `alpha`: the way
    // to fade a picture whose parts overlap. The transform and clip carry
    // into the group; groups nest and pair with save/restore.
    virtual void pushGroup() = 0;
    virtual void popGroup(double alpha) = 0;
    // Copies `picture` (of the same backend) onto the target with its
    // top-left pixel at the target's, replacing what is there within the
    // clip, and lays a plain colour (straight alpha) over all it copied: a
    // fade's veil over the picture under it. The same pixels as the copy
    // (Source, unfiltered) and then a fill of the colour over the picture's
    // box, in one pass where the backend can.
    virtual void drawImageVeiled(Image& picture, double r, double g, double b, double a);

    // ---- a quick fill, where the backend has one ----
    // Whether fillConvex draws.
    virtual bool fillsConvex() const { return false; }
    // Fills the convex polygon of the points `xy` (x, y pairs in user
    // units) with the source, as newPath, a line through the points and
    // fill() would, but rasterised the backend's quick way (its edges a
    // shade apart from fill's, and nothing allocated): for the many small
    // shapes of a frame, such as paper in the air. The current path is used
    // up. False, with nothing drawn, where this painter cannot
    // (fillsConvex): draw the path instead.
    virtual bool fillConvex(std::span<const double> /*xy*/) { return false; }

    // ---- text ----
    virtual void setFont(const Font& font) = 0;
    virtual FontMetrics fontMetrics() = 0;
    // `text` (UTF-8) measured in the current font.
    virtual TextExtents textExtents(std::string_view text) = 0;
    // Fills `text` with its baseline starting at (x, y), with the source.
    virtual void fillText(std::string_view text, double x, double y) = 0;

    // ---- conveniences, the same on every backend ----
    void setColor(engine::Color c, float alpha = 1.0f) {
        setColor(c.r, c.g, c.b, static_cast<double>(c.a) * alpha);
    }
    void identityMatrix() { setTransform(Matrix{}); }
    // The image with its top-left corner at (x, y), unscaled.
    void drawImageAt(Image& image, double x, double y, const ImageStyle& style = {}) {
        drawImage(image, Matrix::translation(x, y), style);
    }
};

}  // namespace draw
