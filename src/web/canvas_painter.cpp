/*
 * Turns painter calls into a flat array of numbers that the page's JavaScript replays on Canvas
 * 2D, so that many calls cross over in one go. Each painter writes into the shared CanvasQueue
 * under its canvas id, and flush() hands over the numbers and the text they refer to. The painter
 * also keeps a copy of the matrix, font and gradient state, to bridge the places where cairo and
 * Canvas differ. Work that bypasses the queue, such as moving pixels or tinting, has to flush
 * first; measuring text does not.
 */
#include "web/canvas_painter.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <span>

#include "engine/math.h"
#include "engine/texture.h"

// The JS side, src/web/canvas_painter.js.
extern "C" {
// Text calls refer to their string by byte offset and length within text, which holds the strings
// of the whole run back to back.
void castingCanvasRun(const double* calls, int count, const char* text);
// Both strings come with lengths because a string_view need not end in a NUL. The callers read
// out[0] to out[4] as text extents and out[5] and out[6] as font metrics.
void castingCanvasMeasure(int canvas, const char* font, int fontLength, const char* text,
                          int textLength, double* out);
// The buffer is tightly packed, four bytes a pixel, and its first row is the texture's last one.
void castingCanvasPut(int canvas, const std::uint8_t* rgba, int width, int height);
void castingCanvasGet(int canvas, std::uint8_t* rgba, int width, int height);
void castingCanvasTint(int canvas, double r, double g, double b);
}

namespace web {

namespace {

// The calls' numbers, shared with canvas_painter.js.
enum Op : int {
    // Followed by a canvas id; the calls after it go to that canvas until the next kTarget.
    kTarget = 0,
    kSave = 1,
    kRestore = 2,
    kSetTransform = 3,
    kBeginPath = 4,
    kMoveTo = 5,
    kLineTo = 6,
    kCurveTo = 7,
    kArc = 8,
    kRect = 9,
    kClosePath = 10,
    kColor = 11,
    kGradient = 12,
    kLineWidth = 13,
    kLineCap = 14,
    kLineJoin = 15,
    kOperator = 16,
    kFill = 17,
    kStroke = 18,
    kClip = 19,
    // A fill whose gradient lies under another matrix than the current one: the six matrix numbers
    // come first, then the fill rule.
    kFillIn = 20,
    kPaint = 21,
    kCreate = 22,
    kRelease = 23,
    kDrawImage = 24,
    kPushGroup = 25,
    kPopGroup = 26,
    kFont = 27,
    kFillText = 28,
    kPresent = 29,
};

constexpr double kPi = 3.14159265358979323846;

// The queue runs itself before it grows past this many numbers.
constexpr std::size_t kFlushAt = 1 << 16;

// Builds the CSS font shorthand, in which style and weight must precede size and family. A bold
// italic font of size 13.3333 begins with: italic bold 13.33px, as the size keeps four significant
// digits.
std::string cssFont(const draw::Font& f) {
    char size[32];
    std::snprintf(size, sizeof size, "%.4gpx", f.size);
    std::string css;
    if (f.italic) {
        css += "italic ";
    }
    if (f.bold) {
        css += "bold ";
    }
    css += size;
    css += " \"";
    css += f.family;
    css += "\"";
    return css;
}

}  // namespace

// ---- the queue ----

CanvasQueue::CanvasQueue() {
    // add() flushes before the array would pass kFlushAt, so ordinary calls never make it
    // reallocate.
    m_calls.reserve(kFlushAt + 64);
    // A canvas of one pixel gives the maker a painter of its own, through which images can be
    // created before any other exists.
    const int id = newCanvas(1, 1, false);
    m_maker = std::make_unique<CanvasPainter>(*this, id);
}

// Sends what is still queued, including the releases of images destroyed just before. Images and
// their painters must be gone by then, since they write into this queue.
CanvasQueue::~CanvasQueue() {
    flush();
}

// Ids are handed out on this side, so a canvas can be drawn to at once although its creation is
// still queued. Sizes below 1 become 1. The -1 means the call needs no current canvas.
int CanvasQueue::newCanvas(int width, int height, bool opaque) {
    const int id = m_nextId++;
    add(-1, kCreate,
        {static_cast<double>(id), static_cast<double>(std::max(width, 1)),
         static_cast<double>(std::max(height, 1)), opaque ? 1.0 : 0.0});
    return id;
}

void CanvasQueue::releaseCanvas(int id) {
    add(-1, kRelease, {static_cast<double>(id)});
    // The released canvas must not stay the current target, or a later add() would leave out
    // kTarget.
    if (m_target == id) {
        m_target = -1;
    }
}

void CanvasQueue::add(int canvas, int op, std::initializer_list<double> args) {
    add(canvas, op, std::span<const double>(args.begin(), args.size()));
}

// Appends one whole call, preceded by kTarget when the canvas changes. Two calls on canvas 3 and
// one on 5 become: target 3, call, call, target 5, call.
void CanvasQueue::add(int canvas, int op, std::span<const double> args) {
    // The spare six cover kTarget with its id, the op itself and the two numbers addText()
    // appends. Flushing up front keeps a call from being split over two runs. It must also come
    // before the target test, because flush() resets m_target.
    if (m_calls.size() + args.size() + 6 > kFlushAt) {
        flush();
    }
    if (canvas >= 0 && canvas != m_target) {
        m_calls.push_back(kTarget);
        m_calls.push_back(canvas);
        m_target = canvas;
    }
    m_calls.push_back(op);
    m_calls.insert(m_calls.end(), args.begin(), args.end());
}

void CanvasQueue::addText(int canvas, int op, std::initializer_list<double> args,
                          std::string_view text) {
    // add() may flush and so empty m_text; the offset is therefore taken only afterwards. With 10
    // bytes already stored, a text of 2 bytes is sent as 10, 2.
    add(canvas, op, args);
    m_calls.push_back(static_cast<double>(m_text.size()));
    m_calls.push_back(static_cast<double>(text.size()));
    m_text.append(text);
}

void CanvasQueue::flush() {
    if (m_calls.empty()) {
        return;
    }
    // The closing NUL makes the buffer a valid C string; it is not counted in any text's length.
    m_text.push_back('\0');
    castingCanvasRun(m_calls.data(), static_cast<int>(m_calls.size()), m_text.data());
    m_calls.clear();
    m_text.clear();
    m_target = -1;  // the next run starts without one
}

void CanvasQueue::present(draw::Image& image) {
    // The image must be a CanvasImage, as the cast is unchecked. Queued last, the call shows the
    // image with all the drawing before it.
    add(-1, kPresent, {static_cast<double>(static_cast<CanvasImage&>(image).canvasId())});
    flush();
}

// ---- the painter ----

CanvasPainter::CanvasPainter(CanvasQueue& queue, int id) : m_queue(queue), m_id(id) {}
CanvasPainter::~CanvasPainter() = default;

void CanvasPainter::emit(int op, std::initializer_list<double> args) {
    m_queue.add(m_id, op, args);
}

void CanvasPainter::emitMatrix(int op, const draw::Matrix& m) {
    // This is the order of Canvas's setTransform(a, b, c, d, e, f); moving by (2, 0) gives 1, 0,
    // 0, 1, 2, 0.
    emit(op, {m.xx, m.yx, m.xy, m.yy, m.x0, m.y0});
}

// m_saved has to grow and shrink in step with the page's own stack. m_hasPoint is not part of the
// saved state, just as Canvas does not save the current path.
void CanvasPainter::save() {
    m_saved.push_back(m_state);
    emit(kSave);
}

void CanvasPainter::restore() {
    if (m_saved.empty()) {
        return;  // as cairo: an unbalanced restore is an error, not a crash
    }
    m_state = m_saved.back();
    m_saved.pop_back();
    emit(kRestore);
}

void CanvasPainter::translate(double x, double y) {
    transform(draw::Matrix::translation(x, y));
}

void CanvasPainter::scale(double sx, double sy) {
    transform(draw::Matrix::scaling(sx, sy));
}

void CanvasPainter::rotate(double radians) {
    transform(draw::Matrix::rotation(radians));
}

void CanvasPainter::transform(const draw::Matrix& m) {
    // m acts on the coordinates first and the current matrix after it: a translation by 5 under a
    // scale of 2 moves by 10 pixels.
    setTransform(draw::Matrix::multiply(m, m_state.matrix));
}

void CanvasPainter::setTransform(const draw::Matrix& m) {
    // The copy is kept because setGradient(), draw(), paint() and fillText() need the matrix and
    // the queue gives no answers back.
    m_state.matrix = m;
    emitMatrix(kSetTransform, m);
}

void CanvasPainter::newPath() {
    emit(kBeginPath);
    // m_hasPoint follows cairo's current point; lineTo(), curveTo() and arc() depend on it to
    // begin a subpath correctly.
    m_hasPoint = false;
}

void CanvasPainter::moveTo(double x, double y) {
    emit(kMoveTo, {x, y});
    m_hasPoint = true;
}

void CanvasPainter::lineTo(double x, double y) {
    // Without a current point cairo treats a line as a move: after newPath(), lines to (1,1) and
    // (2,2) become a move and a line.
    emit(m_hasPoint ? kLineTo : kMoveTo, {x, y});
    m_hasPoint = true;
}

void CanvasPainter::curveTo(double x1, double y1, double x2, double y2, double x3, double y3) {
    if (!m_hasPoint) {
        // As in cairo, a curve without a current point starts at its first control point.
        emit(kMoveTo, {x1, y1});
    }
    emit(kCurveTo, {x1, y1, x2, y2, x3, y3});
    m_hasPoint = true;
}

void CanvasPainter::arc(double cx, double cy, double radius, double a1, double a2) {
    if (!m_hasPoint) {
        // Canvas would join the arc to the path's last point with a line, so a fresh subpath first
        // moves to the arc's start: centre (10,5), radius 2 and angle 0 give (12,5).
        emit(kMoveTo, {cx + radius * std::cos(a1), cy + radius * std::sin(a1)});
    }
    // cairo draws a2 < a1 as a2 raised by whole turns; Canvas would go back.
    while (a2 < a1) {
        // For example, a1 = 3 and a2 = 1 send the arc from 3 to about 7.283.
        a2 += 2 * kPi;
    }
    emit(kArc, {cx, cy, radius, a1, a2});
    m_hasPoint = true;
}

void CanvasPainter::rectangle(double x, double y, double w, double h) {
    emit(kRect, {x, y, w, h});
    // Canvas's rect() leaves a new subpath at (x, y), so a following lineTo() has a point to start
    // from.
    m_hasPoint = true;
}

void CanvasPainter::closePath() {
    // m_hasPoint stays as it is: after closing, the current point is the subpath's start.
    emit(kClosePath);
}

void CanvasPainter::setColor(double r, double g, double b, double a) {
    m_state.gradient = false;
    emit(kColor, {r, g, b, a});
}

void CanvasPainter::setGradient(const draw::Gradient& g) {
    m_state.gradient = true;
    // The gradient belongs to the matrix in force now, not the one at drawing time; draw() and
    // paint() use this copy to keep it in place.
    m_state.gradientMatrix = m_state.matrix;
    // One call, so that a flush never splits it.
    double values[8 + 5 * draw::Gradient::kMaxStops];
    // Eight numbers come first, the stop count last among them, so the reader knows how many
    // groups of five follow. Two stops make 18 numbers. The count must not exceed kMaxStops, which
    // sizes the array.
    std::size_t n = 0;
    for (double v : {g.kind == draw::Gradient::Kind::Radial ? 1.0 : 0.0, g.x0, g.y0, g.r0, g.x1,
                     g.y1, g.r1, static_cast<double>(g.stopCount)}) {
        values[n++] = v;
    }
    for (int i = 0; i < g.stopCount; ++i) {
        const draw::Gradient::Stop& s = g.stops[i];
        for (double v : {s.offset, s.r, s.g, s.b, s.a}) {
            values[n++] = v;
        }
    }
    m_queue.add(m_id, kGradient, std::span<const double>(values, n));
}

void CanvasPainter::setLineWidth(double width) {
    emit(kLineWidth, {width});
}

void CanvasPainter::setLineCap(draw::LineCap cap) {
    // The enumerator's own number is sent, so reordering the enum changes what the page receives.
    // The same holds for the line join and the operator.
    emit(kLineCap, {static_cast<double>(cap)});
}

void CanvasPainter::setLineJoin(draw::LineJoin join) {
    emit(kLineJoin, {static_cast<double>(join)});
}

void CanvasPainter::setOperator(draw::Operator op) {
    emit(kOperator, {static_cast<double>(op)});
}

// Canvas places a gradient by the matrix at fill time. When that has changed since setGradient(),
// kFillIn carries the old matrix along. Path points were already transformed as they were added,
// so a change of matrix for the fill moves the gradient but not the shape.
void CanvasPainter::draw(int op) {
    const double rule = m_state.evenOdd ? 1.0 : 0.0;
    if (op == kFill && m_state.gradient && !(m_state.gradientMatrix == m_state.matrix)) {
        const draw::Matrix& g = m_state.gradientMatrix;
        emit(kFillIn, {g.xx, g.yx, g.xy, g.yy, g.x0, g.y0, rule});
        return;
    }
    emit(op, {rule});
}

void CanvasPainter::fill() {
    fillPreserve();
    // Canvas keeps its path after a fill, whereas cairo drops it; without this the next fill would
    // paint the old shape again. stroke() and clip() do the same.
    newPath();
}

void CanvasPainter::fillPreserve() {
    draw(kFill);
}

void CanvasPainter::stroke() {
    strokePreserve();
    newPath();
}

void CanvasPainter::strokePreserve() {
    draw(kStroke);
}

void CanvasPainter::clip() {
    clipPreserve();
    newPath();
}

void CanvasPainter::clipPreserve() {
    draw(kClip);
}

void CanvasPainter::paint(double alpha) {
    // As paint() uses no path, it always sends a matrix: the gradient's own, or the current one
    // for a plain colour.
    const draw::Matrix& g = m_state.gradient ? m_state.gradientMatrix : m_state.matrix;
    emit(kPaint, {alpha, g.xx, g.yx, g.xy, g.yy, g.x0, g.y0});
}

std::unique_ptr<draw::Image> CanvasPainter::createImage(int width, int height, bool opaque) {
    // The new image shares this queue, so drawing into it and drawing from it keep their order.
    return std::make_unique<CanvasImage>(m_queue, width, height, opaque);
}

void CanvasPainter::drawImage(draw::Image& image, const draw::Matrix& m,
                              const draw::ImageStyle& style) {
    // 0: the nearest pixel, 1: bilinear, 2: bilinear from mipmaps when
    // shrinking, as cairo's good filter ("medium"; "high" resamples with a
    // cubic filter, which cost a 48 ms frame on a CPU-drawn canvas for the
    // stage stretched over the screen).
    const double smoothing = style.filter == draw::Filter::Good       ? 2.0
                             : style.filter == draw::Filter::Bilinear ? 1.0
                                                                      : 0.0;
    emit(kDrawImage, {static_cast<double>(static_cast<CanvasImage&>(image).canvasId()), m.xx, m.yx,
                      m.xy, m.yy, m.x0, m.y0, smoothing, style.alpha});
}

void CanvasPainter::pushGroup() {
    // Groups share m_saved with save(), so the two must be properly nested: a restore() inside a
    // group without its own save() would take the group's entry.
    m_saved.push_back(m_state);
    emit(kPushGroup);
}

void CanvasPainter::popGroup(double alpha) {
    if (m_saved.empty()) {
        return;
    }
    // Changes of colour, matrix or font made inside the group end here, before its picture is
    // drawn with alpha.
    m_state = m_saved.back();
    m_saved.pop_back();
    emit(kPopGroup, {alpha});
}

// Remembers the last font's CSS text, so measuring and then drawing with one font builds it once.
// The empty test covers the first call, when the font may equal the initial m_cssFont. The
// returned reference holds only until a call with another font changes it.
const std::string& CanvasPainter::css(const draw::Font& font) {
    if (!(font == m_cssFont) || m_css.empty()) {
        m_cssFont = font;
        m_css = cssFont(font);
    }
    return m_css;
}

void CanvasPainter::setFont(const draw::Font& font) {
    m_state.font = font;
    m_queue.addText(m_id, kFont, {}, css(font));
}

draw::FontMetrics CanvasPainter::fontMetrics() {
    double out[7] = {};
    const double k = textScale();
    draw::Font font = m_state.font;
    // Measured at the enlarged size that fillText() draws with, then divided by k, so that metrics
    // and drawing agree.
    font.size *= k;
    // Measured on the page's measuring canvas, which the queued calls do not
    // touch: no flush.
    const std::string& css = this->css(font);
    castingCanvasMeasure(m_id, css.data(), static_cast<int>(css.size()), "Hg", 2, out);
    return draw::FontMetrics{out[5] / k, out[6] / k};
}

draw::TextExtents CanvasPainter::textExtents(std::string_view text) {
    double out[7] = {};
    const double k = textScale();
    draw::Font font = m_state.font;
    font.size *= k;
    // Measured on the page's measuring canvas, which the queued calls do not
    // touch: no flush.
    const std::string& css = this->css(font);
    castingCanvasMeasure(m_id, css.data(), static_cast<int>(css.size()), text.data(),
                         static_cast<int>(text.size()), out);
    // With a font size of 1, k is 4, and a measured 20 is returned as 5.
    return draw::TextExtents{out[0] / k, out[1] / k, out[2] / k, out[3] / k, out[4] / k};
}

void CanvasPainter::fillText(std::string_view text, double x, double y) {
    const double k = textScale();
    if (k == 1.0) {
        m_queue.addText(m_id, kFillText, {x, y}, text);
        return;
    }
    // A tiny font under a large scale (the stage's labels) is drawn at a
    // readable size under the inverse scale: browsers lay out sub-pixel fonts
    // badly, if at all.
    draw::Font font = m_state.font;
    font.size *= k;
    // Emitted directly rather than through save(), since m_state does not change; the kRestore
    // below gives the page back its matrix and unscaled font.
    emit(kSave);
    emitMatrix(kSetTransform,
               draw::Matrix::multiply(draw::Matrix::scaling(1 / k, 1 / k), m_state.matrix));
    m_queue.addText(m_id, kFont, {}, css(font));
    // The position grows by k to cancel the inverse scale: at size 0.5, k is 8, so (3,2) is sent
    // as (24,16) and lands on (3,2) again.
    m_queue.addText(m_id, kFillText, {x * k, y * k}, text);
    emit(kRestore);
}

double CanvasPainter::textScale() const {
    constexpr double kSmallest = 4.0;  // pixels of font size drawn as they are
    const double size = m_state.font.size;
    // A size of 0.5 gives 8. Zero, negative and NaN sizes fail size > 0.0 and give 1, which avoids
    // dividing by zero.
    return size >= kSmallest || !(size > 0.0) ? 1.0 : kSmallest / size;
}

// ---- images ----

CanvasImage::CanvasImage(CanvasQueue& queue, int width, int height, bool opaque)
    : m_queue(queue),
      m_painter(queue, queue.newCanvas(width, height, opaque)),
      m_width(std::max(width, 1)),
      m_height(std::max(height, 1)) {}

CanvasImage::~CanvasImage() {
    // The release is queued behind earlier calls that draw from this canvas, so those still find
    // it.
    m_queue.releaseCanvas(canvasId());
}

void CanvasImage::uploadPixels(const engine::Texture& texture) {
    // Only the area common to both is copied. If the texture is taller than the canvas, its last
    // rows are the ones used.
    const int w = std::min(texture.width(), m_width);
    const int h = std::min(texture.height(), m_height);
    if (w <= 0 || h <= 0) {
        return;
    }
    std::vector<std::uint8_t> rgba(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4);
    const int bpp = texture.bytesPerPixel();
    const std::uint8_t* src = texture.pixels().data();
    for (int y = 0; y < h; ++y) {
        // Rows are turned over: with a height of 2, canvas row 0 reads texture row 1.
        const std::uint8_t* in = src + static_cast<std::size_t>(texture.height() - 1 - y) *
                                           static_cast<std::size_t>(texture.width()) *
                                           static_cast<std::size_t>(bpp);
        std::uint8_t* out = rgba.data() + static_cast<std::size_t>(y) * w * 4;
        for (int x = 0; x < w; ++x, in += bpp, out += 4) {
            out[0] = in[0];
            out[1] = in[1];
            out[2] = in[2];
            // Textures without an alpha byte become fully opaque.
            out[3] = bpp == 4 ? in[3] : 255;
        }
    }
    // The put happens at once, so drawing queued earlier must run first, or it would later cover
    // the new pixels. The canvas's creation may itself still be queued.
    m_queue.flush();
    castingCanvasPut(canvasId(), rgba.data(), w, h);
}

void CanvasImage::download(engine::Texture& texture) {
    const int w = std::min(texture.width(), m_width);
    const int h = std::min(texture.height(), m_height);
    if (w <= 0 || h <= 0) {
        return;
    }
    std::vector<std::uint8_t> rgba(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4);
    // Without this the pixels read back would lack the drawing still waiting in the queue.
    m_queue.flush();
    castingCanvasGet(canvasId(), rgba.data(), w, h);
    const int bpp = texture.bytesPerPixel();
    std::uint8_t* dst = texture.pixels().data();
    for (int y = 0; y < h; ++y) {
        // The same turning of rows as in uploadPixels(), so pixels uploaded and read back return
        // to their places. Texture pixels outside the common area are left untouched.
        std::uint8_t* out = dst + static_cast<std::size_t>(texture.height() - 1 - y) *
                                      static_cast<std::size_t>(texture.width()) *
                                      static_cast<std::size_t>(bpp);
        const std::uint8_t* in = rgba.data() + static_cast<std::size_t>(y) * w * 4;
        for (int x = 0; x < w; ++x, in += 4, out += bpp) {
            out[0] = in[0];
            out[1] = in[1];
            out[2] = in[2];
            if (bpp == 4) {
                out[3] = in[3];
            }
        }
    }
}

void CanvasImage::tintPixels(double r, double g, double b) {
    // Three values of 1 or more count as no tint, which saves the flush and the call. Otherwise
    // each is clamped on its own: 1.2, 0.5, 1 becomes 1, 0.5, 1.
    if (r >= 1.0 && g >= 1.0 && b >= 1.0) {
        return;
    }
    m_queue.flush();
    castingCanvasTint(canvasId(), engine::clamp01(static_cast<float>(r)),
                      engine::clamp01(static_cast<float>(g)),
                      engine::clamp01(static_cast<float>(b)));
}

}  // namespace web
