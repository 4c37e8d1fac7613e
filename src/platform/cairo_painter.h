#pragma once

// The painter of the desktop and of headless pictures: every call straight
// to cairo, on an image surface.

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <cairo.h>
#include <pixman.h>

#include "draw/painter.h"

namespace platform {

// Owns a cairo surface (or context) and releases it once.
struct SurfaceDeleter {
    void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};
struct ContextDeleter {
    void operator()(cairo_t* c) const { cairo_destroy(c); }
};
struct PixmanDeleter {
    void operator()(pixman_image_t* p) const { pixman_image_unref(p); }
};
using SurfacePtr = std::unique_ptr<cairo_surface_t, SurfaceDeleter>;
using ContextPtr = std::unique_ptr<cairo_t, ContextDeleter>;
using PixmanPtr = std::unique_ptr<pixman_image_t, PixmanDeleter>;

class CairoImage;

class CairoPainter final : public draw::Painter {
  public:
    // Draws with `cr`, which must outlive the painter (not owned), on an
    // image surface, unclipped; everything drawn with it goes through the
    // painter.
    explicit CairoPainter(cairo_t* cr);
    // A painter of its own on a 1 x 1 surface: for making images and
    // measuring text where nothing is drawn.
    CairoPainter();
    ~CairoPainter() override;
    CairoPainter(const CairoPainter&) = delete;
    CairoPainter& operator=(const CairoPainter&) = delete;

    cairo_t* context() const { return m_cr; }

    void save() override;
    void restore() override;
    void translate(double x, double y) override { cairo_translate(m_cr, x, y); }
    void scale(double sx, double sy) override { cairo_scale(m_cr, sx, sy); }
    void rotate(double radians) override { cairo_rotate(m_cr, radians); }
    void transform(const draw::Matrix& m) override;
    void setTransform(const draw::Matrix& m) override;
    draw::Matrix getTransform() const override;

    void newPath() override {
        cairo_new_path(m_cr);
        m_path = Path::Empty;
    }
    void newSubPath() override {
        cairo_new_sub_path(m_cr);
        m_path = Path::Other;
    }
    void moveTo(double x, double y) override {
        cairo_move_to(m_cr, x, y);
        m_path = Path::Other;
    }
    void lineTo(double x, double y) override {
        cairo_line_to(m_cr, x, y);
        m_path = Path::Other;
    }
    void curveTo(double x1, double y1, double x2, double y2, double x3, double y3) override {
        cairo_curve_to(m_cr, x1, y1, x2, y2, x3, y3);
        m_path = Path::Other;
    }
    void arc(double cx, double cy, double radius, double a1, double a2) override {
        cairo_arc(m_cr, cx, cy, radius, a1, a2);
        m_path = Path::Other;
    }
    void rectangle(double x, double y, double w, double h) override;
    void closePath() override {
        cairo_close_path(m_cr);
        m_path = Path::Other;
    }

    void setColor(double r, double g, double b, double a) override {
        cairo_set_source_rgba(m_cr, r, g, b, a);
    }
    using draw::Painter::setColor;
    void setGradient(const draw::Gradient& gradient) override;
    void setLineWidth(double width) override { cairo_set_line_width(m_cr, width); }
    void setLineCap(draw::LineCap cap) override;
    void setLineJoin(draw::LineJoin join) override;
    void setFillRule(draw::FillRule rule) override;
    void setOperator(draw::Operator op) override;

    void fill() override;
    void fillPreserve() override { cairo_fill_preserve(m_cr); }
    void stroke() override {
        cairo_stroke(m_cr);
        m_path = Path::Empty;
    }
    void strokePreserve() override { cairo_stroke_preserve(m_cr); }
    void clip() override {
        clipPreserve();
        cairo_new_path(m_cr);
        m_path = Path::Empty;
    }
    void clipPreserve() override;
    void paint(double alpha) override;

    std::unique_ptr<draw::Image> createImage(int width, int height, bool opaque = false) override;
    void drawImage(draw::Image& image, const draw::Matrix& imageToUser,
                   const draw::ImageStyle& style) override;
    void pushGroup() override;
    void popGroup(double alpha) override;
    void drawImageVeiled(draw::Image& picture, double r, double g, double b, double a) override;

    bool fillsConvex() const override { return true; }
    bool fillConvex(std::span<const double> xy) override;

    void setFont(const draw::Font& font) override;
    draw::FontMetrics fontMetrics() override;
    draw::TextExtents textExtents(std::string_view text) override;
    void fillText(std::string_view text, double x, double y) override;

  private:
    // A text's glyphs from (0, 0) in the scaled font they were made in: a
    // label drawn frame after frame is turned into glyphs once.
    struct GlyphRun {
        cairo_scaled_font_t* font = nullptr;  // referenced while kept
        std::string text;
        std::vector<cairo_glyph_t> glyphs;
        std::uint64_t used = 0;
    };
    const GlyphRun* glyphsFor(std::string_view text);
    // cairo lays text on through a pixman picture of its colour and, where
    // glyphs may overlap, a mask, both allocated on every call. A text in a
    // colour under a clip of one rectangle on whole pixels is laid on by
    // pixman straight: the glyphs' coverage, as cairo rasterises them (kept
    // once for the process) at the whole pixels cairo rounds their places
    // to, the colour laid on through each glyph's coverage, or through
    // their sum (kept mask) where glyphs meet (the same pixels). False when
    // the case is another, and cairo draws.
    bool fillTextAtPixels(const GlyphRun& run, double x, double y);

    // cairo composites an image through a source object of its own that it
    // allocates on every call. The common case, a picture at whole pixels
    // on the painter's own surface under a clip of upright rectangles, is
    // laid on by pixman straight (the calls cairo makes, with the coverage
    // of the clip's edges cairo gives them, so the same pixels) without it:
    // false when the case is another.
    bool drawImageAtPixels(CairoImage& image, const draw::Matrix& imageToUser,
                           const draw::ImageStyle& style);

    // A picture scaled upright (or between pixels) under a clip of one
    // rectangle on whole pixels, sampled nearest or bilinear: laid on by
    // pixman through a sampling view of its own that the image keeps, with
    // the transform cairo would hand pixman (its offsets, and its rounding
    // mended at the middle of the box the picture covers) instead of the
    // view cairo allocates on every call. The same pixels as cairo's but in
    // about one bilinear picture in several thousand (a random test of
    // 8,000 found one), where cairo mends at another point and a row or
    // column comes out one level apart. `toImage` maps user space to the
    // picture.
    bool drawImageScaled(CairoImage& image, const draw::Matrix& toImage,
                         const draw::ImageStyle& style);

    // cairo fills with a see-through colour through a pixman picture of the
    // colour it allocates on every call. A path of one upright rectangle
    // under a clip of one rectangle on whole pixels is laid on by pixman
    // straight, in the coverage cairo gives its edges (the same pixels):
    // false when the case is another, and cairo fills. (Under a clip
    // between pixels cairo rasterises the edges another way.)
    bool fillRectangleAtPixels();
    // Lays `source` (its pixel (0, 0) at sourceX, sourceY) over the
    // surface's `pixels` (x0, y0, x1, y1) within `box` (x0, y0, x1, y1 in
    // fixed point), each pixel by the share of it the box covers times
    // `alpha8`, as cairo's rectangle spans count it (`aligned`: the box is
    // on whole pixels).
    bool layOverBox(pixman_image_t* source, int sourceX, int sourceY,
                    const std::array<std::int32_t, 4>& box, const std::array<int, 4>& pixels,
                    std::uint32_t alpha8, bool aligned);

    // A convex polygon in a colour under a clip of one rectangle on whole
    // pixels: its coverage rasterised by pixman as trapezoids into a kept
    // mask and the colour laid on through it, where cairo's fill would
    // allocate its edges and its colour's picture on every call. False when
    // the case is another, and cairo fills.
    bool fillConvexAtPixels(std::span<const double> xy);

    // What the current path is, as far as the clip is concerned: nothing, one
    // upright rectangle (m_pathRect), or anything else.
    enum class Path : std::uint8_t { Empty, Rect, Other };
    // The clip while it is the intersection of upright rectangles
    // (`rectangles`), in device pixels in cairo's fixed point (256ths, as
    // cairo keeps it); once anything else narrowed it, unknown.
    struct Clip {
        std::int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
        bool rectangles = true;
    };

    SurfacePtr m_ownSurface;
    ContextPtr m_ownContext;
    cairo_t* m_cr = nullptr;
    std::vector<GlyphRun> m_glyphRuns;
    std::vector<cairo_glyph_t> m_placed;  // reused for each text drawn
    std::uint64_t m_textClock = 0;

    Path m_path = Path::Empty;
    std::int32_t m_pathRect[4]{};  // x0, y0, x1, y1, fixed point
    Clip m_clip;
    // Whether the clip is one rectangle on whole pixels.
    bool clipOnWholePixels() const;
    // The clips under the saved states, as deep as drawings nest (kept in
    // place: a painter is made for every cached picture).
    static constexpr int kSavedClips = 32;
    Clip m_savedClips[kSavedClips];
    int m_saved = 0;
    void pushClip();
    void popClip();
    int m_groups = 0;  // open groups: their target is not the surface
    // The surface's pixels as pixman sees them, made on first use (null
    // when pixman cannot see them).
    pixman_image_t* targetPixels();
    PixmanPtr m_targetPixels;
    // A 1 x 1 repeating mask: the alpha of an image laid on.
    std::uint32_t m_alphaBits = 0;
    PixmanPtr m_alphaMask;
    // A 1 x 1 repeating picture of a colour: the source of a rectangle laid
    // on.
    std::uint32_t m_colorBits = 0;
    PixmanPtr m_colorSource;
    // Lays the colour of the source on, as fillRectangleAtPixels finds it:
    // false when the source is not a colour (or is opaque and `opaque` is
    // not wanted); `clear` when it covers nothing.
    bool colorSource(bool opaque, bool& clear);
    // A text's glyphs as laid on: their coverage and its box on the surface.
    struct PlacedGlyph {
        pixman_image_t* pixels;
        int x, y, w, h;
    };
    std::vector<PlacedGlyph> m_textGlyphs;
    // The glyphs' coverage added up for a text (grown as needed).
    std::vector<std::uint8_t> m_textMaskBits;
    PixmanPtr m_textMask;
    int m_textMaskW = 0, m_textMaskH = 0;
    // The coverage of a convex fill (grown as needed).
    std::vector<std::uint32_t> m_convexBits;
    PixmanPtr m_convexMask;
    int m_convexW = 0, m_convexH = 0;
    // Per row of samples, where the polygon starts and ends; per pixel of a
    // row, the ends' coverage and the steps of the runs between them.
    std::vector<double> m_convexLeft, m_convexRight;
    std::vector<double> m_convexCover, m_convexRun;
};

// An image surface with its own context and painter.
class CairoImage final : public draw::Image {
  public:
    CairoImage(int width, int height, bool opaque);

    int width() const override { return m_width; }
    int height() const override { return m_height; }
    void download(engine::Texture& texture) override;

    // Flushed: ready for reading its pixels.
    cairo_surface_t* surface() const;
    // Its pixels for pixman to read, flushed; made on first use.
    pixman_image_t* pixels();
    // The same pixels for pixman to sample through a transform (set by
    // whoever draws with it: `pixels()` keeps none), made on first use.
    pixman_image_t* sampledPixels();

    // Cached pictures come and go every few frames while sizes change (a
    // figure walking on); their shells are recycled, so such a frame does
    // not go to the heap for them.
    static void* operator new(std::size_t size);
    static void operator delete(void* p, std::size_t size);

  protected:
    draw::Painter& ownPainter() override { return m_painter; }
    void uploadPixels(const engine::Texture& texture) override;
    void tintPixels(double r, double g, double b) override;
    bool keepPartInPlace(int x, int y, int w, int h) override;

  private:
    // The pixels of any picture but a small one come straight from the
    // system, not from malloc: freed, they go back at once, and freeing them
    // does not raise malloc's threshold for such blocks (which would put the
    // next large pictures on its heap, where freed memory stays resident).
    struct PixelMemory {
        void* data = nullptr;
        std::size_t bytes = 0;
        PixelMemory(std::size_t bytes);
        ~PixelMemory();
        // Gives the whole pages past the first `keep` bytes back.
        void shrink(std::size_t keep);
        PixelMemory(const PixelMemory&) = delete;
        PixelMemory& operator=(const PixelMemory&) = delete;
    };
    static SurfacePtr makeSurface(int width, int height, bool opaque, PixelMemory& memory);

    PixelMemory m_memory;  // before the surface: it outlives it
    SurfacePtr m_surface;
    PixmanPtr m_pixels;  // over the surface's memory
    PixmanPtr m_sampled;
    ContextPtr m_context;
    CairoPainter m_painter;
    int m_width = 0;
    int m_height = 0;
};

}  // namespace platform
