#include "platform/cairo_painter.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>

#include <sys/mman.h>

#include "engine/math.h"
#include "engine/texture.h"

namespace platform {

namespace {

cairo_matrix_t toCairo(const draw::Matrix& m) {
    cairo_matrix_t c;
    cairo_matrix_init(&c, m.xx, m.yx, m.xy, m.yy, m.x0, m.y0);
    return c;
}

cairo_filter_t toCairo(draw::Filter f) {
    switch (f) {
        case draw::Filter::Nearest:
            return CAIRO_FILTER_NEAREST;
        case draw::Filter::Fast:
            return CAIRO_FILTER_FAST;
        case draw::Filter::Bilinear:
            return CAIRO_FILTER_BILINEAR;
        case draw::Filter::Good:
            break;
    }
    return CAIRO_FILTER_GOOD;
}

// A map that is a whole-pixel move up to rounding errors (an image drawn at
// its own size, its matrix inverted and multiplied on the way) is made exact:
// pixman copies such pixels many times faster than it samples them.
void snapToPixels(draw::Matrix& m) {
    constexpr double kEpsilon = 1e-9;
    auto snap = [](double& v, double to) {
        if (std::fabs(v - to) < kEpsilon) {
            v = to;
        }
    };
    snap(m.xx, 1.0);
    snap(m.yy, 1.0);
    snap(m.xy, 0.0);
    snap(m.yx, 0.0);
    snap(m.x0, std::round(m.x0));
    snap(m.y0, std::round(m.y0));
}

// Keeps the source across a call that has to replace it.
class SourceKeeper {
  public:
    explicit SourceKeeper(cairo_t* cr)
        : m_cr(cr), m_source(cairo_pattern_reference(cairo_get_source(cr))) {}
    ~SourceKeeper() {
        cairo_set_source(m_cr, m_source);
        cairo_pattern_destroy(m_source);
    }
    SourceKeeper(const SourceKeeper&) = delete;
    SourceKeeper& operator=(const SourceKeeper&) = delete;

  private:
    cairo_t* m_cr;
    cairo_pattern_t* m_source;
};

}  // namespace

namespace {

// cairo's fixed point (24.8): how it keeps the points of a path.
constexpr std::int32_t kFixedOne = 256;

// Rounds as cairo does (to the nearest, halves to even). False where the
// value is too far out to be a point on a surface.
bool toFixed(double v, std::int32_t& out) {
    if (!(std::fabs(v) < 1e6)) {
        return false;
    }
    out = static_cast<std::int32_t>(std::nearbyint(v * kFixedOne));
    return true;
}

// The surface's whole area: the clip a new context starts with.
void wholeSurface(cairo_t* cr, std::int32_t& x1, std::int32_t& y1) {
    cairo_surface_t* target = cairo_get_target(cr);
    const bool image = cairo_surface_get_type(target) == CAIRO_SURFACE_TYPE_IMAGE;
    x1 = image ? cairo_image_surface_get_width(target) * kFixedOne : 0;
    y1 = image ? cairo_image_surface_get_height(target) * kFixedOne : 0;
}

// How much of pixel p (from p to p + 1) the span [a, b) covers, in 256ths.
std::int32_t coverage(std::int32_t a, std::int32_t b, int p) {
    const std::int32_t lo = std::max(a, p * kFixedOne);
    const std::int32_t hi = std::min(b, (p + 1) * kFixedOne);
    return std::max(hi - lo, 0);
}

// a * b / 255 for bytes, rounded as cairo's span renderers do.
std::uint32_t times(std::uint32_t a, std::uint32_t b) {
    const std::uint32_t t = a * b + 0x7f;
    return ((t >> 8) + t) >> 8;
}

// The pixels [from, to) in at most three bands of one coverage each: the
// first pixel, the ones wholly within [a, b), the last.
struct Band {
    int from = 0, count = 0;
    std::int32_t cover = 0;
};
int bandsOf(std::int32_t a, std::int32_t b, int from, int to, Band (&out)[3]) {
    int n = 0;
    auto add = [&](int p, int count, std::int32_t cover) {
        if (count <= 0 || cover <= 0) {
            return;
        }
        if (n > 0 && out[n - 1].cover == cover && out[n - 1].from + out[n - 1].count == p) {
            out[n - 1].count += count;
            return;
        }
        out[n++] = Band{p, count, cover};
    };
    if (to - from == 1) {
        add(from, 1, coverage(a, b, from));
        return n;
    }
    add(from, 1, coverage(a, b, from));
    add(from + 1, to - from - 2, kFixedOne);
    add(to - 1, 1, coverage(a, b, to - 1));
    return n;
}

pixman_image_t* pixmanOf(cairo_surface_t* s) {
    if (cairo_surface_get_type(s) != CAIRO_SURFACE_TYPE_IMAGE) {
        return nullptr;
    }
    const cairo_format_t format = cairo_image_surface_get_format(s);
    if (format != CAIRO_FORMAT_ARGB32 && format != CAIRO_FORMAT_RGB24) {
        return nullptr;
    }
    cairo_surface_flush(s);
    return pixman_image_create_bits(
        format == CAIRO_FORMAT_ARGB32 ? PIXMAN_a8r8g8b8 : PIXMAN_x8r8g8b8,
        cairo_image_surface_get_width(s), cairo_image_surface_get_height(s),
        reinterpret_cast<std::uint32_t*>(cairo_image_surface_get_data(s)),
        cairo_image_surface_get_stride(s));
}

bool wholePixel(double v, double& out) {
    constexpr double kEpsilon = 1e-7;  // far below pixman's 1/65536
    out = std::round(v);
    return std::fabs(v - out) < kEpsilon;
}

}  // namespace

CairoPainter::CairoPainter(cairo_t* cr) : m_cr(cr) {
    wholeSurface(m_cr, m_clip.x1, m_clip.y1);
}

CairoPainter::CairoPainter()
    : m_ownSurface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1)),
      m_ownContext(cairo_create(m_ownSurface.get())),
      m_cr(m_ownContext.get()) {
    wholeSurface(m_cr, m_clip.x1, m_clip.y1);
}

CairoPainter::~CairoPainter() {
    for (GlyphRun& r : m_glyphRuns) {
        cairo_scaled_font_destroy(r.font);
    }
    if (m_targetPixels != nullptr) {
        pixman_image_unref(m_targetPixels);
    }
    if (m_alphaMask != nullptr) {
        pixman_image_unref(m_alphaMask);
    }
}

void CairoPainter::pushClip() {
    if (m_saved < kSavedClips) {
        m_savedClips[m_saved] = m_clip;
    }
    ++m_saved;
}

void CairoPainter::popClip() {
    if (m_saved == 0) {
        return;
    }
    --m_saved;
    if (m_saved < kSavedClips) {
        m_clip = m_savedClips[m_saved];
    } else {
        m_clip.rectangles = false;  // deeper than kept: not known
    }
}

void CairoPainter::save() {
    cairo_save(m_cr);
    pushClip();
}

void CairoPainter::restore() {
    cairo_restore(m_cr);
    popClip();
}

void CairoPainter::rectangle(double x, double y, double w, double h) {
    cairo_rectangle(m_cr, x, y, w, h);
    cairo_matrix_t m;
    cairo_get_matrix(m_cr, &m);
    if (m_path != Path::Empty || m.xy != 0.0 || m.yx != 0.0) {
        m_path = Path::Other;
        return;
    }
    // As cairo builds it: the corner to fixed point, the sides' lengths to
    // fixed point added on.
    double px = x, py = y, dx = w, dy = h;
    cairo_matrix_transform_point(&m, &px, &py);
    cairo_matrix_transform_distance(&m, &dx, &dy);
    std::int32_t fx = 0, fy = 0, fw = 0, fh = 0;
    if (!toFixed(px, fx) || !toFixed(py, fy) || !toFixed(dx, fw) || !toFixed(dy, fh)) {
        m_path = Path::Other;
        return;
    }
    m_pathRect[0] = std::min(fx, fx + fw);
    m_pathRect[1] = std::min(fy, fy + fh);
    m_pathRect[2] = std::max(fx, fx + fw);
    m_pathRect[3] = std::max(fy, fy + fh);
    m_path = Path::Rect;
}

void CairoPainter::clipPreserve() {
    cairo_clip_preserve(m_cr);
    if (m_path == Path::Empty) {
        m_clip.x1 = m_clip.x0;  // an empty path clips everything away
        m_clip.y1 = m_clip.y0;
        return;
    }
    if (m_path != Path::Rect) {
        m_clip.rectangles = false;
        return;
    }
    m_clip.x0 = std::max(m_clip.x0, m_pathRect[0]);
    m_clip.y0 = std::max(m_clip.y0, m_pathRect[1]);
    m_clip.x1 = std::min(m_clip.x1, m_pathRect[2]);
    m_clip.y1 = std::min(m_clip.y1, m_pathRect[3]);
}

void CairoPainter::pushGroup() {
    cairo_push_group(m_cr);
    pushClip();
    ++m_groups;
}

void CairoPainter::transform(const draw::Matrix& m) {
    const cairo_matrix_t c = toCairo(m);
    cairo_transform(m_cr, &c);
}

void CairoPainter::setTransform(const draw::Matrix& m) {
    const cairo_matrix_t c = toCairo(m);
    cairo_set_matrix(m_cr, &c);
}

draw::Matrix CairoPainter::getTransform() const {
    cairo_matrix_t c;
    cairo_get_matrix(m_cr, &c);
    return draw::Matrix{c.xx, c.yx, c.xy, c.yy, c.x0, c.y0};
}

void CairoPainter::setGradient(const draw::Gradient& g) {
    cairo_pattern_t* p = g.kind == draw::Gradient::Kind::Linear
                             ? cairo_pattern_create_linear(g.x0, g.y0, g.x1, g.y1)
                             : cairo_pattern_create_radial(g.x0, g.y0, g.r0, g.x1, g.y1, g.r1);
    for (int i = 0; i < g.stopCount; ++i) {
        const draw::Gradient::Stop& s = g.stops[i];
        cairo_pattern_add_color_stop_rgba(p, s.offset, s.r, s.g, s.b, s.a);
    }
    cairo_set_source(m_cr, p);
    cairo_pattern_destroy(p);
}

void CairoPainter::setLineCap(draw::LineCap cap) {
    switch (cap) {
        case draw::LineCap::Butt:
            cairo_set_line_cap(m_cr, CAIRO_LINE_CAP_BUTT);
            return;
        case draw::LineCap::Round:
            cairo_set_line_cap(m_cr, CAIRO_LINE_CAP_ROUND);
            return;
        case draw::LineCap::Square:
            cairo_set_line_cap(m_cr, CAIRO_LINE_CAP_SQUARE);
            return;
    }
}

void CairoPainter::setLineJoin(draw::LineJoin join) {
    switch (join) {
        case draw::LineJoin::Miter:
            cairo_set_line_join(m_cr, CAIRO_LINE_JOIN_MITER);
            return;
        case draw::LineJoin::Round:
            cairo_set_line_join(m_cr, CAIRO_LINE_JOIN_ROUND);
            return;
        case draw::LineJoin::Bevel:
            cairo_set_line_join(m_cr, CAIRO_LINE_JOIN_BEVEL);
            return;
    }
}

void CairoPainter::setFillRule(draw::FillRule rule) {
    cairo_set_fill_rule(
        m_cr, rule == draw::FillRule::EvenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
}

void CairoPainter::setOperator(draw::Operator op) {
    switch (op) {
        case draw::Operator::Over:
            cairo_set_operator(m_cr, CAIRO_OPERATOR_OVER);
            return;
        case draw::Operator::Source:
            cairo_set_operator(m_cr, CAIRO_OPERATOR_SOURCE);
            return;
        case draw::Operator::Clear:
            cairo_set_operator(m_cr, CAIRO_OPERATOR_CLEAR);
            return;
        case draw::Operator::Multiply:
            cairo_set_operator(m_cr, CAIRO_OPERATOR_MULTIPLY);
            return;
    }
}

void CairoPainter::paint(double alpha) {
    if (alpha >= 1.0) {
        cairo_paint(m_cr);
    } else {
        cairo_paint_with_alpha(m_cr, alpha);
    }
}

std::unique_ptr<draw::Image> CairoPainter::createImage(int width, int height, bool opaque) {
    return std::make_unique<CairoImage>(width, height, opaque);
}

bool CairoPainter::drawImageAtPixels(CairoImage& image, const draw::Matrix& imageToUser,
                                     const draw::ImageStyle& style) {
    if (m_groups > 0 || !m_clip.rectangles || style.extend != draw::Extend::None ||
        cairo_get_operator(m_cr) != CAIRO_OPERATOR_OVER ||
        cairo_status(m_cr) != CAIRO_STATUS_SUCCESS || image.surface() == cairo_get_target(m_cr)) {
        return false;
    }
    const draw::Matrix m = draw::Matrix::multiply(imageToUser, getTransform());
    double dx = 0, dy = 0;
    if (m.xx != 1.0 || m.yy != 1.0 || m.xy != 0.0 || m.yx != 0.0 || !wholePixel(m.x0, dx) ||
        !wholePixel(m.y0, dy) || std::fabs(dx) > 1e6 || std::fabs(dy) > 1e6) {
        return false;
    }
    // cairo's mask of a paint by alpha: the alpha in 16 bits, rounded, then
    // its high byte (none: nothing is drawn; all: no mask).
    const double alpha = std::clamp(style.alpha, 0.0, 1.0);
    const auto alpha8 = static_cast<std::uint32_t>(alpha * 65535.0 + 0.5) >> 8;
    const bool aligned = m_clip.x0 % kFixedOne == 0 && m_clip.y0 % kFixedOne == 0 &&
                         m_clip.x1 % kFixedOne == 0 && m_clip.y1 % kFixedOne == 0;
    if (m_targetPixels == nullptr) {
        m_targetPixels = pixmanOf(cairo_get_target(m_cr));
    }
    pixman_image_t* source = image.pixels();
    if (m_targetPixels == nullptr || source == nullptr) {
        return false;
    }
    if (alpha8 == 0) {
        return true;
    }
    // The image's pixels on the surface that the clip touches.
    const int ix = static_cast<int>(dx);
    const int iy = static_cast<int>(dy);
    const int x0 = std::max(m_clip.x0 / kFixedOne, ix);
    const int y0 = std::max(m_clip.y0 / kFixedOne, iy);
    const int x1 = std::min((m_clip.x1 + kFixedOne - 1) / kFixedOne, ix + image.width());
    const int y1 = std::min((m_clip.y1 + kFixedOne - 1) / kFixedOne, iy + image.height());
    if (x1 <= x0 || y1 <= y0) {
        return true;
    }
    if (m_alphaMask == nullptr) {
        m_alphaMask = pixman_image_create_bits(PIXMAN_a8, 1, 1, &m_alphaBits, 4);
        if (m_alphaMask == nullptr) {
            return false;
        }
        pixman_image_set_repeat(m_alphaMask, PIXMAN_REPEAT_NORMAL);
    }
    cairo_surface_t* target = cairo_get_target(m_cr);
    cairo_surface_flush(target);
    Band across[3], down[3];
    const int nx = bandsOf(m_clip.x0, m_clip.x1, x0, x1, across);
    const int ny = bandsOf(m_clip.y0, m_clip.y1, y0, y1, down);
    for (int j = 0; j < ny; ++j) {
        for (int i = 0; i < nx; ++i) {
            const Band& a = across[i];
            const Band& b = down[j];
            // The share of a pixel the clip covers, as cairo's rectangle
            // spans count it, times the alpha.
            const std::uint32_t cover =
                std::min<std::uint32_t>(static_cast<std::uint32_t>(a.cover * b.cover) >> 8, 255);
            const std::uint32_t m8 = aligned ? alpha8 : times(cover, alpha8);
            if (m8 == 0) {
                continue;
            }
            *reinterpret_cast<std::uint8_t*>(&m_alphaBits) = static_cast<std::uint8_t>(m8);
            pixman_image_composite32(PIXMAN_OP_OVER, source, m8 == 255 ? nullptr : m_alphaMask,
                                     m_targetPixels, a.from - ix, b.from - iy, 0, 0, a.from, b.from,
                                     a.count, b.count);
        }
    }
    cairo_surface_mark_dirty_rectangle(target, x0, y0, x1 - x0, y1 - y0);
    return true;
}

void CairoPainter::drawImage(draw::Image& image, const draw::Matrix& imageToUser,
                             const draw::ImageStyle& style) {
    if (drawImageAtPixels(static_cast<CairoImage&>(image), imageToUser, style)) {
        return;
    }
    draw::Matrix toImage;
    if (!imageToUser.invert(toImage)) {
        return;
    }
    snapToPixels(toImage);
    cairo_surface_t* surface = static_cast<CairoImage&>(image).surface();
    const SourceKeeper keep(m_cr);
    cairo_pattern_t* p = cairo_pattern_create_for_surface(surface);
    const cairo_matrix_t m = toCairo(toImage);
    cairo_pattern_set_matrix(p, &m);
    if (style.filter != draw::Filter::Good) {
        cairo_pattern_set_filter(p, toCairo(style.filter));
    }
    if (style.extend == draw::Extend::Pad) {
        cairo_pattern_set_extend(p, CAIRO_EXTEND_PAD);
    }
    cairo_set_source(m_cr, p);
    cairo_pattern_destroy(p);
    paint(style.alpha);
}

void CairoPainter::popGroup(double alpha) {
    const SourceKeeper keep(m_cr);
    cairo_pop_group_to_source(m_cr);
    popClip();
    m_groups = std::max(m_groups - 1, 0);
    paint(alpha);
}

void CairoPainter::setFont(const draw::Font& font) {
    cairo_select_font_face(m_cr, font.family,
                           font.italic ? CAIRO_FONT_SLANT_ITALIC : CAIRO_FONT_SLANT_NORMAL,
                           font.bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(m_cr, font.size);
}

draw::FontMetrics CairoPainter::fontMetrics() {
    cairo_font_extents_t e;
    cairo_font_extents(m_cr, &e);
    return draw::FontMetrics{e.ascent, e.descent};
}

draw::TextExtents CairoPainter::textExtents(std::string_view text) {
    // From the kept glyphs, as cairo_text_extents would measure them from
    // (0, 0), without turning the text into glyphs on the heap each time: a
    // label measured frame after frame costs no allocation.
    const GlyphRun* run = glyphsFor(text);
    if (run == nullptr || run->glyphs.empty()) {
        return draw::TextExtents{};
    }
    cairo_text_extents_t e;
    cairo_glyph_extents(m_cr, run->glyphs.data(), static_cast<int>(run->glyphs.size()), &e);
    return draw::TextExtents{e.x_bearing, e.y_bearing, e.width, e.height, e.x_advance};
}

void CairoPainter::fillText(std::string_view text, double x, double y) {
    // Glyphs rather than cairo_show_text: the path and the current point
    // stay as they were.
    const GlyphRun* run = glyphsFor(text);
    if (run == nullptr) {
        return;
    }
    m_placed.assign(run->glyphs.begin(), run->glyphs.end());
    for (cairo_glyph_t& g : m_placed) {
        g.x += x;
        g.y += y;
    }
    cairo_show_glyphs(m_cr, m_placed.data(), static_cast<int>(m_placed.size()));
}

const CairoPainter::GlyphRun* CairoPainter::glyphsFor(std::string_view text) {
    // Enough for every label of a screen; the one used longest ago goes.
    constexpr std::size_t kRuns = 128;
    cairo_scaled_font_t* font = cairo_get_scaled_font(m_cr);
    ++m_textClock;
    GlyphRun* oldest = nullptr;
    for (GlyphRun& r : m_glyphRuns) {
        if (r.font == font && r.text == text) {
            r.used = m_textClock;
            return &r;
        }
        if (oldest == nullptr || r.used < oldest->used) {
            oldest = &r;
        }
    }
    cairo_glyph_t* glyphs = nullptr;
    int count = 0;
    if (cairo_scaled_font_text_to_glyphs(font, 0, 0, text.data(), static_cast<int>(text.size()),
                                         &glyphs, &count, nullptr, nullptr,
                                         nullptr) != CAIRO_STATUS_SUCCESS) {
        cairo_glyph_free(glyphs);
        return nullptr;
    }
    GlyphRun* run = oldest;
    if (m_glyphRuns.size() < kRuns) {
        run = &m_glyphRuns.emplace_back();
    } else {
        cairo_scaled_font_destroy(run->font);
    }
    run->font = cairo_scaled_font_reference(font);
    run->text.assign(text);
    run->glyphs.assign(glyphs, glyphs + count);
    run->used = m_textClock;
    cairo_glyph_free(glyphs);
    return run;
}

namespace {
constexpr std::size_t kLargePicture = 1u << 20;  // bytes

cairo_format_t formatOf(bool opaque) {
    return opaque ? CAIRO_FORMAT_RGB24 : CAIRO_FORMAT_ARGB32;
}

std::size_t bytesOf(int width, int height, bool opaque) {
    const int stride = cairo_format_stride_for_width(formatOf(opaque), std::max(width, 1));
    return static_cast<std::size_t>(stride) * static_cast<std::size_t>(std::max(height, 1));
}
}  // namespace

CairoImage::PixelMemory::PixelMemory(std::size_t n) {
    if (n < kLargePicture) {
        return;
    }
    // Zeroed by the system: transparent, as a new image starts.
    void* p = mmap(nullptr, n, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p != MAP_FAILED) {
        data = p;
        bytes = n;
    }
}

CairoImage::PixelMemory::~PixelMemory() {
    if (data != nullptr) {
        munmap(data, bytes);
    }
}

SurfacePtr CairoImage::makeSurface(int width, int height, bool opaque, PixelMemory& memory) {
    const int w = std::max(width, 1);
    const int h = std::max(height, 1);
    if (memory.data == nullptr) {
        return SurfacePtr(cairo_image_surface_create(formatOf(opaque), w, h));
    }
    return SurfacePtr(cairo_image_surface_create_for_data(
        static_cast<unsigned char*>(memory.data), formatOf(opaque), w, h,
        cairo_format_stride_for_width(formatOf(opaque), w)));
}

CairoImage::CairoImage(int width, int height, bool opaque)
    : m_memory(bytesOf(width, height, opaque)),
      m_surface(makeSurface(width, height, opaque, m_memory)),
      m_context(cairo_create(m_surface.get())),
      m_painter(m_context.get()),
      m_width(std::max(width, 1)),
      m_height(std::max(height, 1)) {}

CairoImage::~CairoImage() {
    if (m_pixels != nullptr) {
        pixman_image_unref(m_pixels);
    }
}

pixman_image_t* CairoImage::pixels() {
    cairo_surface_flush(m_surface.get());
    if (m_pixels == nullptr) {
        m_pixels = pixmanOf(m_surface.get());
    }
    return m_pixels;
}

namespace {
// Shells for images, taken from blocks of many and linked through their
// first bytes when free; single-threaded like the painters. Blocks are kept
// for the process: as many shells as images were ever alive at once.
union Shell {
    Shell* next;
    alignas(CairoImage) unsigned char bytes[sizeof(CairoImage)];
};
Shell* g_freeShells = nullptr;
constexpr std::size_t kShellsPerBlock = 256;
}  // namespace

void* CairoImage::operator new(std::size_t size) {
    if (size != sizeof(CairoImage)) {
        return ::operator new(size);
    }
    if (g_freeShells == nullptr) {
        auto* block = static_cast<Shell*>(::operator new(sizeof(Shell) * kShellsPerBlock));
        for (std::size_t i = 0; i < kShellsPerBlock; ++i) {
            block[i].next = g_freeShells;
            g_freeShells = &block[i];
        }
    }
    Shell* shell = g_freeShells;
    g_freeShells = shell->next;
    return shell;
}

void CairoImage::operator delete(void* p, std::size_t size) {
    if (p == nullptr) {
        return;
    }
    if (size != sizeof(CairoImage)) {
        ::operator delete(p);
        return;
    }
    auto* shell = static_cast<Shell*>(p);
    shell->next = g_freeShells;
    g_freeShells = shell;
}

cairo_surface_t* CairoImage::surface() const {
    cairo_surface_flush(m_surface.get());
    return m_surface.get();
}

void CairoImage::uploadPixels(const engine::Texture& texture) {
    cairo_surface_t* surface = m_surface.get();
    cairo_surface_flush(surface);
    const int w = std::min(texture.width(), m_width);
    const int h = std::min(texture.height(), m_height);
    const int stride = cairo_image_surface_get_stride(surface);
    unsigned char* data = cairo_image_surface_get_data(surface);
    const int bpp = texture.bytesPerPixel();
    const std::uint8_t* src = texture.pixels().data();
    for (int y = 0; y < h; ++y) {
        const std::uint8_t* in = src + static_cast<std::size_t>(texture.height() - 1 - y) *
                                           static_cast<std::size_t>(texture.width()) *
                                           static_cast<std::size_t>(bpp);
        auto* out = reinterpret_cast<std::uint32_t*>(data + y * stride);
        for (int x = 0; x < w; ++x, in += bpp) {
            const std::uint32_t a = bpp == 4 ? in[3] : 255u;
            const std::uint32_t r = (in[0] * a + 127u) / 255u;
            const std::uint32_t g = (in[1] * a + 127u) / 255u;
            const std::uint32_t b = (in[2] * a + 127u) / 255u;
            out[x] = (a << 24) | (r << 16) | (g << 8) | b;
        }
    }
    cairo_surface_mark_dirty(surface);
}

void CairoImage::download(engine::Texture& texture) {
    cairo_surface_t* surface = m_surface.get();
    cairo_surface_flush(surface);
    const int w = std::min(texture.width(), m_width);
    const int h = std::min(texture.height(), m_height);
    const int stride = cairo_image_surface_get_stride(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    const int bpp = texture.bytesPerPixel();
    std::uint8_t* dst = texture.pixels().data();
    for (int y = 0; y < h; ++y) {
        std::uint8_t* out = dst + static_cast<std::size_t>(texture.height() - 1 - y) *
                                      static_cast<std::size_t>(texture.width()) *
                                      static_cast<std::size_t>(bpp);
        const auto* in = reinterpret_cast<const std::uint32_t*>(data + y * stride);
        for (int x = 0; x < w; ++x, out += bpp) {
            const std::uint32_t p = in[x];
            const std::uint32_t a = p >> 24;
            if (a == 255u) {
                // Opaque (photographs are): nothing to divide.
                out[0] = static_cast<std::uint8_t>(p >> 16);
                out[1] = static_cast<std::uint8_t>(p >> 8);
                out[2] = static_cast<std::uint8_t>(p);
                if (bpp == 4) {
                    out[3] = 255;
                }
                continue;
            }
            auto unpremultiply = [a](std::uint32_t c) {
                return static_cast<std::uint8_t>(a == 0 ? 0
                                                        : std::min(255u, (c * 255u + a / 2) / a));
            };
            out[0] = unpremultiply((p >> 16) & 0xFFu);
            out[1] = unpremultiply((p >> 8) & 0xFFu);
            out[2] = unpremultiply(p & 0xFFu);
            if (bpp == 4) {
                out[3] = static_cast<std::uint8_t>(a);
            }
        }
    }
}

void CairoImage::tintPixels(double tr, double tg, double tb) {
    if (tr >= 1.0 && tg >= 1.0 && tb >= 1.0) {
        return;
    }
    cairo_surface_t* s = m_surface.get();
    cairo_surface_flush(s);
    unsigned char* data = cairo_image_surface_get_data(s);
    const int stride = cairo_image_surface_get_stride(s);
    auto factor = [](double v) {
        return static_cast<std::uint32_t>(engine::clamp01(static_cast<float>(v)) * 256.0f);
    };
    const std::uint32_t r = factor(tr);
    const std::uint32_t g = factor(tg);
    const std::uint32_t b = factor(tb);
    for (int y = 0; y < m_height; ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(data + y * stride);
        for (int x = 0; x < m_width; ++x) {
            const std::uint32_t p = row[x];
            const std::uint32_t pr = (((p >> 16) & 0xFFu) * r) >> 8;
            const std::uint32_t pg = (((p >> 8) & 0xFFu) * g) >> 8;
            const std::uint32_t pb = ((p & 0xFFu) * b) >> 8;
            row[x] = (p & 0xFF000000u) | (pr << 16) | (pg << 8) | pb;
        }
    }
    cairo_surface_mark_dirty(s);
}

}  // namespace platform
