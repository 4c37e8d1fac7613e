#include "draw/damage.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace draw {

enum class DamagePainter::Op : std::uint8_t {
    Save,
    Restore,
    Translate,
    Scale,
    Rotate,
    Transform,
    SetTransform,
    NewPath,
    NewSubPath,
    MoveTo,
    LineTo,
    CurveTo,
    Arc,
    Rectangle,
    ClosePath,
    SetColor,
    SetGradient,
    SetLineWidth,
    SetLineCap,
    SetLineJoin,
    SetFillRule,
    SetOperator,
    Fill,
    FillPreserve,
    Stroke,
    StrokePreserve,
    Clip,
    ClipPreserve,
    Paint,
    DrawImage,
    PushGroup,
    PopGroup,
    SetFont,
    FillText,
    FillConvex,
};

namespace {

std::uint64_t mix(std::uint64_t h, std::uint64_t v) {
    h = (h ^ v) * 0xff51afd7ed558ccdull;
    return h ^ (h >> 32);
}

std::uint64_t mixDouble(std::uint64_t h, double d) {
    if (d == 0.0) {
        d = 0.0;  // -0 draws as 0
    }
    std::uint64_t bits = 0;
    std::memcpy(&bits, &d, sizeof bits);
    return mix(h, bits);
}

std::uint64_t mixMatrix(std::uint64_t h, const Matrix& m) {
    for (double v : {m.xx, m.yx, m.xy, m.yy, m.x0, m.y0}) {
        h = mixDouble(h, v);
    }
    return h;
}

std::uint64_t mixBytes(std::uint64_t h, const char* data, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        h = (h ^ static_cast<unsigned char>(data[i])) * 1099511628211ull;
    }
    return mix(h, n);
}

std::uint64_t fontHash(const Font& f) {
    std::uint64_t h = mixBytes(0x5bd1e995ull, f.family, std::strlen(f.family));
    h = mixDouble(h, f.size);
    return mix(h, (f.bold ? 1u : 0u) | (f.italic ? 2u : 0u));
}

std::uint64_t gradientHash(const Gradient& g, const Matrix& m) {
    std::uint64_t h = mix(0x27d4eb2dull, static_cast<std::uint64_t>(g.kind));
    for (double v : {g.x0, g.y0, g.r0, g.x1, g.y1, g.r1}) {
        h = mixDouble(h, v);
    }
    for (int i = 0; i < g.stopCount; ++i) {
        const Gradient::Stop& s = g.stops[i];
        for (double v : {s.offset, s.r, s.g, s.b, s.a}) {
            h = mixDouble(h, v);
        }
    }
    return mixMatrix(h, m);
}

// How far a stroke reaches past its path, in pixels: half its width through
// the transform (the Frobenius norm bounds the stretch), a miter at cairo's
// limit of 10, a square cap's corner, and the antialiasing.
double strokeReach(double width, const Matrix& m, LineJoin join, LineCap cap) {
    const double stretch = std::sqrt(m.xx * m.xx + m.yx * m.yx + m.xy * m.xy + m.yy * m.yy);
    double half = 0.5 * std::fabs(width) * stretch;
    if (join == LineJoin::Miter) {
        half *= 10.0;
    } else if (cap == LineCap::Square) {
        half *= 1.5;
    }
    return half + 2.0;
}

constexpr double kHuge = 1e15;

// The fewest chunks a snapshot held apart is taken for: the clear and a
// picture or two are cheaper drawn again than copied.
constexpr std::size_t kLeastHeld = 3;
// Nor unless the chunks after the clear cover this share of the screen: a
// copy of the whole screen costs more than a clear and a few small pictures
// (the bars over a stage the camera moves across).
constexpr double kLeastHeldShare = 0.5;

}  // namespace

void DamagePainter::Box::add(double x, double y) {
    if (!std::isfinite(x) || !std::isfinite(y)) {
        x0 = y0 = -kHuge;  // cannot be bounded: everything
        x1 = y1 = kHuge;
        return;
    }
    if (empty()) {
        x0 = x1 = x;
        y0 = y1 = y;
        return;
    }
    x0 = std::min(x0, x);
    y0 = std::min(y0, y);
    x1 = std::max(x1, x);
    y1 = std::max(y1, y);
}

void DamagePainter::Box::add(const Box& b) {
    if (b.empty()) {
        return;
    }
    add(b.x0, b.y0);
    add(b.x1, b.y1);
}

void DamagePainter::Box::intersect(const Box& b) {
    x0 = std::max(x0, b.x0);
    y0 = std::max(y0, b.y0);
    x1 = std::min(x1, b.x1);
    y1 = std::min(y1, b.y1);
}

DamagePainter::Box DamagePainter::Box::grown(double by) const {
    if (empty()) {
        return *this;
    }
    return Box{x0 - by, y0 - by, x1 + by, y1 + by};
}

void DamagePainter::List::clear() {
    calls.clear();
    chunks.clear();
    gradients.clear();
    images.clear();
    fonts.clear();
    text.clear();
    points.clear();
}

std::uint64_t DamagePainter::State::hash() const {
    std::uint64_t h = mixMatrix(below, matrix);
    h = mix(h, clipHash);
    h = mix(h, sourceHash);
    h = mix(h, fontHash);
    h = mixDouble(h, lineWidth);
    return mix(h, static_cast<std::uint64_t>(cap) | static_cast<std::uint64_t>(join) << 8 |
                      static_cast<std::uint64_t>(rule) << 16 |
                      static_cast<std::uint64_t>(op) << 24);
}

DamagePainter::DamagePainter(Settings settings) : m_settings(settings) {}

DamagePainter::~DamagePainter() = default;

void DamagePainter::begin(Image& screen) {
    m_now->clear();
    m_screen = &screen;
    m_screenFillsConvex = screen.painter().fillsConvex();
    m_hold.emplace();
    m_state = State{};
    m_state.clip =
        Box{0, 0, static_cast<double>(screen.width()), static_cast<double>(screen.height())};
    m_saved.clear();
    m_groups = 0;
    m_chunkOpen = false;
    m_chunkBox = Box{};
    m_veil.reset();
    consumePath();
}

void DamagePainter::veil(double r, double g, double b, double a) {
    const Box& c = m_state.clip;
    if (m_veil) {
        veilAsFill();
    }
    m_veil = Veil{r, g, b, a};
    // Only the plain case: a veil over the whole screen, as the top drawing.
    if (m_groups > 0 || m_state.op != Operator::Over || c.empty() || c.x0 > 0 || c.y0 > 0 ||
        c.x1 < m_screen->width() || c.y1 < m_screen->height()) {
        veilAsFill();
    }
}

void DamagePainter::veilAsFill() {
    const Veil v = *m_veil;
    m_veil.reset();
    save();
    setTransform(Matrix{});
    newPath();
    rectangle(0, 0, m_screen->width(), m_screen->height());
    setColor(v.r, v.g, v.b, v.a);
    fill();
    restore();
}

DamagePainter::Call& DamagePainter::add(Op op, std::initializer_list<double> v) {
    // Leaving states, or moving about, does not draw over the veil.
    if (m_veil && op != Op::Save && op != Op::Restore && op != Op::Translate && op != Op::Scale &&
        op != Op::Rotate && op != Op::Transform && op != Op::SetTransform) {
        veilAsFill();
    }
    if (!m_chunkOpen) {
        m_chunkOpen = true;
        m_chunkStart = static_cast<std::uint32_t>(m_now->calls.size());
        m_chunkHash = mix(m_state.hash(), static_cast<std::uint64_t>(m_groups));
        m_chunkBox = Box{};
        m_chunkRestoresOnly = op == Op::Restore;
    } else if (op != Op::Restore) {
        m_chunkRestoresOnly = false;
    }
    Call& c = m_now->calls.emplace_back();
    c.op = op;
    std::uint64_t h = mix(m_chunkHash, static_cast<std::uint64_t>(op));
    int i = 0;
    for (double x : v) {
        c.v[i++] = x;
        h = mixDouble(h, x);
    }
    m_chunkHash = h;
    return c;
}

void DamagePainter::drew(Box box) {
    box.intersect(m_state.clip);
    if (!box.empty()) {
        m_chunkBox.add(box);
    }
    if (m_groups == 0 && m_pathEmpty) {
        m_now->chunks.push_back(
            Chunk{static_cast<std::uint32_t>(m_now->calls.size()), m_chunkBox, m_chunkHash});
        m_chunkOpen = false;
    }
}

// ---- state ----

void DamagePainter::save() {
    add(Op::Save);
    m_saved.push_back(m_state);
    m_state.below = m_state.hash();
}

void DamagePainter::restore() {
    add(Op::Restore);
    if (!m_saved.empty()) {
        m_state = m_saved.back();
        m_saved.pop_back();
        m_pathMatrixMixed = false;
    }
    // A chunk that starts by closing the save of the one before draws from
    // the state restored, as if it had started after the restore: a figure
    // that moved under its own transform does not change what follows it.
    if (m_chunkRestoresOnly) {
        m_chunkHash = mix(m_state.hash(), static_cast<std::uint64_t>(m_groups));
    }
}

void DamagePainter::matrixChanged() {
    m_pathMatrixMixed = false;
}

void DamagePainter::translate(double x, double y) {
    add(Op::Translate, {x, y});
    m_state.matrix = Matrix::multiply(Matrix::translation(x, y), m_state.matrix);
    matrixChanged();
}

void DamagePainter::scale(double sx, double sy) {
    add(Op::Scale, {sx, sy});
    m_state.matrix = Matrix::multiply(Matrix::scaling(sx, sy), m_state.matrix);
    matrixChanged();
}

void DamagePainter::rotate(double radians) {
    add(Op::Rotate, {radians});
    m_state.matrix = Matrix::multiply(Matrix::rotation(radians), m_state.matrix);
    matrixChanged();
}

void DamagePainter::transform(const Matrix& m) {
    add(Op::Transform, {m.xx, m.yx, m.xy, m.yy, m.x0, m.y0});
    m_state.matrix = Matrix::multiply(m, m_state.matrix);
    matrixChanged();
}

void DamagePainter::setTransform(const Matrix& m) {
    add(Op::SetTransform, {m.xx, m.yx, m.xy, m.yy, m.x0, m.y0});
    m_state.matrix = m;
    matrixChanged();
}

// ---- path ----

void DamagePainter::consumePath() {
    m_pathEmpty = true;
    m_pathBox = Box{};
    m_pathHash = 0x9e3779b97f4a7c15ull;
    m_pathMatrixMixed = false;
    m_hasPoint = false;
}

void DamagePainter::pathPoint(double x, double y) {
    m_state.matrix.apply(x, y);
    m_pathBox.add(x, y);
}

void DamagePainter::newPath() {
    // Always run on replay: a path kept for a clip must not leak into the
    // next one.
    add(Op::NewPath).forClip = true;
    consumePath();
}

void DamagePainter::newSubPath() {
    add(Op::NewSubPath);
    m_hasPoint = false;
}

void DamagePainter::moveTo(double x, double y) {
    add(Op::MoveTo, {x, y});
    if (m_pathEmpty) {
        m_pathStart = static_cast<std::uint32_t>(m_now->calls.size() - 1);
        m_pathEmpty = false;
    }
    if (!m_pathMatrixMixed) {
        m_pathHash = mixMatrix(m_pathHash, m_state.matrix);
        m_pathMatrixMixed = true;
    }
    m_pathHash = mixDouble(mixDouble(mix(m_pathHash, 1), x), y);
    pathPoint(x, y);
    m_hasPoint = true;
}

void DamagePainter::lineTo(double x, double y) {
    add(Op::LineTo, {x, y});
    if (m_pathEmpty) {
        m_pathStart = static_cast<std::uint32_t>(m_now->calls.size() - 1);
        m_pathEmpty = false;
    }
    if (!m_pathMatrixMixed) {
        m_pathHash = mixMatrix(m_pathHash, m_state.matrix);
        m_pathMatrixMixed = true;
    }
    m_pathHash = mixDouble(mixDouble(mix(m_pathHash, 2), x), y);
    pathPoint(x, y);
    m_hasPoint = true;
}

void DamagePainter::curveTo(double x1, double y1, double x2, double y2, double x3, double y3) {
    add(Op::CurveTo, {x1, y1, x2, y2, x3, y3});
    if (m_pathEmpty) {
        m_pathStart = static_cast<std::uint32_t>(m_now->calls.size() - 1);
        m_pathEmpty = false;
    }
    if (!m_pathMatrixMixed) {
        m_pathHash = mixMatrix(m_pathHash, m_state.matrix);
        m_pathMatrixMixed = true;
    }
    m_pathHash = mix(m_pathHash, 3);
    for (double v : {x1, y1, x2, y2, x3, y3}) {
        m_pathHash = mixDouble(m_pathHash, v);
    }
    // A Bézier stays within the hull of its points.
    pathPoint(x1, y1);
    pathPoint(x2, y2);
    pathPoint(x3, y3);
    m_hasPoint = true;
}

void DamagePainter::arc(double cx, double cy, double radius, double a1, double a2) {
    add(Op::Arc, {cx, cy, radius, a1, a2});
    if (m_pathEmpty) {
        m_pathStart = static_cast<std::uint32_t>(m_now->calls.size() - 1);
        m_pathEmpty = false;
    }
    if (!m_pathMatrixMixed) {
        m_pathHash = mixMatrix(m_pathHash, m_state.matrix);
        m_pathMatrixMixed = true;
    }
    m_pathHash = mix(m_pathHash, 4);
    for (double v : {cx, cy, radius, a1, a2}) {
        m_pathHash = mixDouble(m_pathHash, v);
    }
    // The whole circle's square: an arc is part of it.
    const double r = std::fabs(radius);
    pathPoint(cx - r, cy - r);
    pathPoint(cx + r, cy - r);
    pathPoint(cx - r, cy + r);
    pathPoint(cx + r, cy + r);
    m_hasPoint = true;
}

void DamagePainter::rectangle(double x, double y, double w, double h) {
    add(Op::Rectangle, {x, y, w, h});
    if (m_pathEmpty) {
        m_pathStart = static_cast<std::uint32_t>(m_now->calls.size() - 1);
        m_pathEmpty = false;
    }
    if (!m_pathMatrixMixed) {
        m_pathHash = mixMatrix(m_pathHash, m_state.matrix);
        m_pathMatrixMixed = true;
    }
    m_pathHash = mix(m_pathHash, 5);
    for (double v : {x, y, w, h}) {
        m_pathHash = mixDouble(m_pathHash, v);
    }
    pathPoint(x, y);
    pathPoint(x + w, y);
    pathPoint(x, y + h);
    pathPoint(x + w, y + h);
    m_hasPoint = true;
}

void DamagePainter::closePath() {
    add(Op::ClosePath);
    m_pathHash = mix(m_pathHash, 6);
}

// ---- what the drawing calls use ----

void DamagePainter::setColor(double r, double g, double b, double a) {
    add(Op::SetColor, {r, g, b, a});
    std::uint64_t h = 0xc0105eedull;
    for (double v : {r, g, b, a}) {
        h = mixDouble(h, v);
    }
    m_state.sourceHash = h;
}

void DamagePainter::setGradient(const Gradient& gradient) {
    // The gradient is fixed in the user space of this call: keep it, for a
    // replay that sets it later.
    const Matrix& m = m_state.matrix;
    Call& c = add(Op::SetGradient, {m.xx, m.yx, m.xy, m.yy, m.x0, m.y0});
    c.ref = static_cast<std::uint32_t>(m_now->gradients.size());
    m_now->gradients.push_back(gradient);
    m_state.sourceHash = gradientHash(gradient, m);
    m_chunkHash = mix(m_chunkHash, m_state.sourceHash);
}

void DamagePainter::setLineWidth(double width) {
    add(Op::SetLineWidth, {width});
    m_state.lineWidth = width;
}

void DamagePainter::setLineCap(LineCap cap) {
    add(Op::SetLineCap, {static_cast<double>(cap)});
    m_state.cap = cap;
}

void DamagePainter::setLineJoin(LineJoin join) {
    add(Op::SetLineJoin, {static_cast<double>(join)});
    m_state.join = join;
}

void DamagePainter::setFillRule(FillRule rule) {
    add(Op::SetFillRule, {static_cast<double>(rule)});
    m_state.rule = rule;
}

void DamagePainter::setOperator(Operator op) {
    add(Op::SetOperator, {static_cast<double>(op)});
    m_state.op = op;
}

// ---- drawing ----

void DamagePainter::fill() {
    add(Op::Fill);
    const Box box = m_pathBox.grown(1.0);
    consumePath();
    drew(box);
}

void DamagePainter::fillPreserve() {
    add(Op::FillPreserve);
    drew(m_pathBox.grown(1.0));
}

void DamagePainter::stroke() {
    add(Op::Stroke);
    const Box box =
        m_pathBox.grown(strokeReach(m_state.lineWidth, m_state.matrix, m_state.join, m_state.cap));
    consumePath();
    drew(box);
}

void DamagePainter::strokePreserve() {
    add(Op::StrokePreserve);
    drew(
        m_pathBox.grown(strokeReach(m_state.lineWidth, m_state.matrix, m_state.join, m_state.cap)));
}

void DamagePainter::clip() {
    clipPreserve();
    m_now->calls.back().op = Op::Clip;
    m_chunkHash = mix(m_chunkHash, 7);
    consumePath();
}

void DamagePainter::clipPreserve() {
    add(Op::ClipPreserve);
    if (!m_pathEmpty) {
        for (std::size_t i = m_pathStart; i + 1 < m_now->calls.size(); ++i) {
            m_now->calls[i].forClip = true;
        }
    }
    m_state.clip.intersect(m_pathBox.empty() ? Box{} : m_pathBox.grown(1.0));
    if (m_state.clip.empty()) {
        m_state.clip = Box{};
    }
    m_state.clipHash =
        mix(mix(m_state.clipHash, m_pathEmpty ? 0 : m_pathHash), static_cast<int>(m_state.rule));
}

void DamagePainter::paint(double alpha) {
    add(Op::Paint, {alpha});
    drew(m_state.clip);
}

std::unique_ptr<Image> DamagePainter::createImage(int width, int height, bool opaque) {
    return m_screen->painter().createImage(width, height, opaque);
}

void DamagePainter::drawImage(Image& image, const Matrix& imageToUser, const ImageStyle& style) {
    const Matrix& m = imageToUser;
    Call& c = add(Op::DrawImage, {m.xx, m.yx, m.xy, m.yy, m.x0, m.y0});
    c.ref = static_cast<std::uint32_t>(m_now->images.size());
    m_now->images.push_back(ImageRef{&image, image.id(), image.version(), style});
    std::uint64_t h = mix(mix(m_chunkHash, image.id()), image.version());
    h = mix(h, static_cast<std::uint64_t>(style.filter) | static_cast<std::uint64_t>(style.extend)
                                                              << 8);
    m_chunkHash = mixDouble(h, style.alpha);
    Box box;
    if (style.extend == Extend::Pad || m_state.op == Operator::Source ||
        m_state.op == Operator::Clear) {
        box = m_state.clip;
    } else {
        const Matrix toScreen = Matrix::multiply(imageToUser, m_state.matrix);
        const double w = image.width();
        const double h2 = image.height();
        const double corners[4][2] = {{0, 0}, {w, 0}, {0, h2}, {w, h2}};
        for (const auto& p : corners) {
            double x = p[0], y = p[1];
            toScreen.apply(x, y);
            box.add(x, y);
        }
        box = box.grown(1.0);
    }
    drew(box);
}

void DamagePainter::pushGroup() {
    add(Op::PushGroup);
    m_saved.push_back(m_state);
    m_state.below = m_state.hash();
    ++m_groups;
}

void DamagePainter::popGroup(double alpha) {
    add(Op::PopGroup, {alpha});
    if (m_groups > 0 && !m_saved.empty()) {
        m_state = m_saved.back();
        m_saved.pop_back();
        --m_groups;
        m_pathMatrixMixed = false;
    }
    // What the group drew is already in the chunk's box; laying it on with
    // Source or Clear replaces the whole clip.
    const bool unbounded = m_state.op == Operator::Source || m_state.op == Operator::Clear;
    drew(unbounded ? m_state.clip : Box{});
}

// ---- text ----

void DamagePainter::setFont(const Font& font) {
    Call& c = add(Op::SetFont);
    c.ref = static_cast<std::uint32_t>(m_now->fonts.size());
    m_now->fonts.push_back(font);
    m_state.font = font;
    m_state.fontHash = fontHash(font);
    m_chunkHash = mix(m_chunkHash, m_state.fontHash);
}

// Text is measured on the screen's painter in the recorded transform and
// font; they are set there only when they change, within one save that
// finish() closes before drawing.
Painter& DamagePainter::measurer() {
    Painter& real = m_screen->painter();
    if (!m_measuring) {
        real.save();
        m_measuring = true;
        m_measuredMatrix = m_state.matrix;
        real.setTransform(m_measuredMatrix);
        m_measuredFont = 0;
    } else if (!(m_measuredMatrix == m_state.matrix)) {
        m_measuredMatrix = m_state.matrix;
        real.setTransform(m_measuredMatrix);
    }
    if (m_state.fontHash != m_measuredFont && m_state.fontHash != 0) {
        real.setFont(m_state.font);
        m_measuredFont = m_state.fontHash;
    }
    return real;
}

FontMetrics DamagePainter::fontMetrics() {
    return measurer().fontMetrics();
}

TextExtents DamagePainter::textExtents(std::string_view text) {
    return measurer().textExtents(text);
}

void DamagePainter::fillText(std::string_view text, double x, double y) {
    Call& c = add(Op::FillText, {x, y, static_cast<double>(text.size())});
    c.ref = static_cast<std::uint32_t>(m_now->text.size());
    m_now->text.append(text);
    m_chunkHash = mixBytes(m_chunkHash, text.data(), text.size());
    // No glyph reaches further than a font size from its neighbours' box:
    // wide by a size a byte (a character takes one to four), a size above
    // and below the baseline, with a size's margin each way. A large text
    // (a stamp over the card) is measured instead: its guess would damage
    // three times its ink.
    const double s = std::fabs(m_state.font.size);
    double x0 = x - s;
    double x1 = x + s * (static_cast<double>(text.size()) + 1.0);
    double y0 = y - 2.0 * s;
    double y1 = y + s;
    Box box;
    auto through = [&] {
        const double corners[4][2] = {{x0, y0}, {x1, y0}, {x0, y1}, {x1, y1}};
        box = Box{};
        for (const auto& p : corners) {
            double px = p[0], py = p[1];
            m_state.matrix.apply(px, py);
            box.add(px, py);
        }
    };
    through();
    constexpr double kWorthMeasuring = 40000.0;  // pixels of the guessed box
    if (!box.empty() && (box.x1 - box.x0) * (box.y1 - box.y0) > kWorthMeasuring) {
        const TextExtents e = textExtents(text);
        const double pad = 0.1 * s + 1.0;  // antialiasing and hinting
        x0 = x + e.xBearing - pad;
        x1 = x + e.xBearing + e.width + pad;
        y0 = y + e.yBearing - pad;
        y1 = y + e.yBearing + e.height + pad;
        through();
    }
    drew(box.grown(2.0));
}

// ---- the quick fill ----

bool DamagePainter::fillsConvex() const {
    return m_screen != nullptr && m_screenFillsConvex;
}

bool DamagePainter::fillConvex(std::span<const double> xy) {
    if (!fillsConvex()) {
        return false;
    }
    newPath();
    Call& c = add(Op::FillConvex, {static_cast<double>(xy.size())});
    c.ref = static_cast<std::uint32_t>(m_now->points.size());
    m_now->points.insert(m_now->points.end(), xy.begin(), xy.end());
    std::uint64_t h = mixMatrix(m_chunkHash, m_state.matrix);
    Box box;
    for (std::size_t i = 0; i + 1 < xy.size(); i += 2) {
        h = mixDouble(mixDouble(h, xy[i]), xy[i + 1]);
        double x = xy[i], y = xy[i + 1];
        m_state.matrix.apply(x, y);
        box.add(x, y);
    }
    m_chunkHash = h;
    drew(box.grown(1.0));
    return true;
}

// ---- the end of the frame ----

void DamagePainter::computeDamage(std::size_t count) {
    computeDamage(
        std::span<const Chunk>(m_now->chunks.data(), std::min(count, m_now->chunks.size())),
        std::span<const Chunk>(m_before->chunks.data(), std::min(count, m_before->chunks.size())));
}

void DamagePainter::computeDamage(std::span<const Chunk> now, std::span<const Chunk> before) {
    m_rects.clear();
    m_damage.clear();
    // The chunks of the last frame by hash, then by place: each of this
    // frame's is matched with the first equal one after the last match, so
    // matched chunks keep their order over one another.
    m_order.resize(before.size());
    for (std::uint32_t i = 0; i < before.size(); ++i) {
        m_order[i] = i;
    }
    std::sort(m_order.begin(), m_order.end(), [&](std::uint32_t a, std::uint32_t b) {
        return before[a].hash != before[b].hash ? before[a].hash < before[b].hash : a < b;
    });
    m_drawChunk.assign(before.size(), 0);  // here: which of the last frame's are matched
    const double width = m_screen->width();
    const double height = m_screen->height();
    auto damage = [&](const Box& b) {
        if (b.empty()) {
            return;
        }
        const int x0 = static_cast<int>(std::floor(std::max(b.x0, 0.0)));
        const int y0 = static_cast<int>(std::floor(std::max(b.y0, 0.0)));
        const int x1 = static_cast<int>(std::ceil(std::min(b.x1, width)));
        const int y1 = static_cast<int>(std::ceil(std::min(b.y1, height)));
        if (x1 > x0 && y1 > y0) {
            m_rects.push_back(PixelRect{x0, y0, x1 - x0, y1 - y0});
        }
    };
    m_unchangedStart = 0;
    while (m_unchangedStart < now.size() && m_unchangedStart < before.size() &&
           now[m_unchangedStart].hash == before[m_unchangedStart].hash) {
        ++m_unchangedStart;
    }
    std::int64_t last = -1;
    for (const Chunk& c : now) {
        auto it = std::lower_bound(
            m_order.begin(), m_order.end(), c.hash, [&](std::uint32_t i, std::uint64_t h) {
                return before[i].hash != h ? before[i].hash < h
                                           : static_cast<std::int64_t>(i) <= last;
            });
        if (it != m_order.end() && before[*it].hash == c.hash) {
            last = *it;
            m_drawChunk[*it] = 1;
            continue;
        }
        damage(c.bounds);
    }
    for (std::size_t i = 0; i < before.size(); ++i) {
        if (m_drawChunk[i] == 0) {
            damage(before[i].bounds);
        }
    }

    // Into a few rectangles: touching ones join, then the pair that wastes
    // the least joins while there are too many.
    auto joined = [](const PixelRect& a, const PixelRect& b) {
        const int x0 = std::min(a.x, b.x);
        const int y0 = std::min(a.y, b.y);
        const int x1 = std::max(a.x + a.w, b.x + b.w);
        const int y1 = std::max(a.y + a.h, b.y + b.h);
        return PixelRect{x0, y0, x1 - x0, y1 - y0};
    };
    auto area = [](const PixelRect& r) {
        return static_cast<double>(r.w) * static_cast<double>(r.h);
    };
    auto shared = [](const PixelRect& a, const PixelRect& b) {
        const int w = std::min(a.x + a.w, b.x + b.w) - std::max(a.x, b.x);
        const int h = std::min(a.y + a.h, b.y + b.h) - std::max(a.y, b.y);
        return w > 0 && h > 0 ? static_cast<double>(w) * static_cast<double>(h) : 0.0;
    };
    // The pixels one rectangle over both draws that neither covers.
    auto waste = [&](const PixelRect& a, const PixelRect& b) {
        return area(joined(a, b)) - area(a) - area(b) + shared(a, b);
    };
    // The rectangles never overlap: each is drawn in a pass of its own.
    // Rectangles join where one over both wastes fewer pixels than a pass
    // costs; those that still overlap are then cut into the parts beside
    // the ones before them. Paper spread over a still stage, and figures
    // cheering apart from one another, stay passes of their own instead of
    // one rectangle over them all (past half the screen: drawn whole). Past
    // maxRects the least wasteful pair joins, with all it then overlaps.
    const double passPixels = std::max(m_settings.passPixels, 0.0);
    auto joinWhile = [&](PixelRect add, auto&& joins) {
        for (bool again = true; again;) {
            again = false;
            for (std::size_t i = 0; i < m_damage.size(); ++i) {
                if (joins(m_damage[i], add)) {
                    add = joined(m_damage[i], add);
                    m_damage[i] = m_damage.back();
                    m_damage.pop_back();
                    again = true;
                    break;
                }
            }
        }
        m_damage.push_back(add);
    };
    auto cheap = [&](const PixelRect& a, const PixelRect& b) { return waste(a, b) < passPixels; };
    auto overlapping = [&](const PixelRect& a, const PixelRect& b) { return shared(a, b) > 0; };
    for (const PixelRect& r : m_rects) {
        joinWhile(r, cheap);
    }
    m_pending.swap(m_damage);
    m_damage.clear();
    for (const PixelRect& r : m_pending) {
        // r less every rectangle kept before it.
        m_pieces.assign(1, r);
        for (std::size_t k = 0; k < m_damage.size() && !m_pieces.empty(); ++k) {
            const PixelRect o = m_damage[k];
            const std::size_t count = m_pieces.size();
            for (std::size_t p = 0; p < count; ++p) {
                const PixelRect add = m_pieces[p];
                if (!overlapping(o, add)) {
                    m_pieces.push_back(add);
                    continue;
                }
                // Above it, below it, and left and right of it between.
                const int x1 = add.x + add.w, y1 = add.y + add.h;
                const int ox1 = o.x + o.w, oy1 = o.y + o.h;
                const int top = std::max(add.y, o.y), bottom = std::min(y1, oy1);
                if (o.y > add.y) {
                    m_pieces.push_back(PixelRect{add.x, add.y, add.w, o.y - add.y});
                }
                if (oy1 < y1) {
                    m_pieces.push_back(PixelRect{add.x, oy1, add.w, y1 - oy1});
                }
                if (o.x > add.x) {
                    m_pieces.push_back(PixelRect{add.x, top, o.x - add.x, bottom - top});
                }
                if (ox1 < x1) {
                    m_pieces.push_back(PixelRect{ox1, top, x1 - ox1, bottom - top});
                }
            }
            m_pieces.erase(m_pieces.begin(), m_pieces.begin() + static_cast<std::ptrdiff_t>(count));
        }
        m_damage.insert(m_damage.end(), m_pieces.begin(), m_pieces.end());
    }
    while (m_damage.size() > static_cast<std::size_t>(std::max(m_settings.maxRects, 1))) {
        std::size_t bi = 0, bj = 1;
        double least = -1;
        for (std::size_t i = 0; i < m_damage.size(); ++i) {
            for (std::size_t j = i + 1; j < m_damage.size(); ++j) {
                const double w = waste(m_damage[i], m_damage[j]);
                if (least < 0 || w < least) {
                    least = w;
                    bi = i;
                    bj = j;
                }
            }
        }
        const PixelRect both = joined(m_damage[bi], m_damage[bj]);
        m_damage[bj] = m_damage.back();
        m_damage.pop_back();
        m_damage[bi] = m_damage.back();
        m_damage.pop_back();
        joinWhile(both, overlapping);
    }
}

std::uint64_t DamagePainter::prefixHash(const List& list, std::size_t count) {
    std::uint64_t h = mix(0x7f4a7c15ull, count);
    for (std::size_t i = 0; i < count && i < list.chunks.size(); ++i) {
        h = mix(h, list.chunks[i].hash);
    }
    return h;
}

bool DamagePainter::snapshotFits() const {
    const Snapshot& snap = m_snapshot;
    return snap.pixels && snap.pixels->width() == m_screen->width() &&
           snap.pixels->height() == m_screen->height();
}

bool DamagePainter::damagePastWholeShare() const {
    double covered = 0;
    for (const PixelRect& r : m_damage) {
        covered += static_cast<double>(r.w) * static_cast<double>(r.h);
    }
    const double screenArea =
        static_cast<double>(m_screen->width()) * static_cast<double>(m_screen->height());
    return covered > m_settings.wholeShare * screenArea;
}

// A fade over a scene that still moves a little (a figure blinking under the
// veil) would otherwise lose the snapshot on every such frame and draw the
// whole picture again.
bool DamagePainter::refreshSnapshot() {
    Snapshot& snap = m_snapshot;
    const std::size_t n = snap.chunks;
    if (!snapshotFits() || n == 0 || !snap.held.empty() || n > m_now->chunks.size() ||
        n > m_before->chunks.size() || prefixHash(*m_before, n) != snap.hash) {
        return false;
    }
    const std::uint64_t now = prefixHash(n);
    if (now == snap.hash) {
        return true;
    }
    // The screen's damage waits aside while the snapshot's is worked out.
    m_screenDamage.swap(m_damage);
    const std::size_t unchanged = m_unchangedStart;
    computeDamage(n);
    const bool small = !damagePastWholeShare();
    if (small) {
        for (const PixelRect& r : m_damage) {
            replayPass(*snap.pixels, &r, 0, SIZE_MAX, n);
        }
        snap.hash = now;
    }
    m_screenDamage.swap(m_damage);
    m_unchangedStart = unchanged;
    return small;
}

namespace {

template <typename B>
bool overlap(const B& a, const B& b) {
    return !a.empty() && !b.empty() && a.x0 < b.x1 && b.x0 < a.x1 && a.y0 < b.y1 && b.y0 < a.y1;
}

}  // namespace

std::size_t DamagePainter::refreshHeld(bool mayTake, bool grow) {
    Snapshot& snap = m_snapshot;
    std::size_t count = 0;
    const std::size_t reach = pickHeld(count, grow);
    // The clear first: the snapshot's pixels outside its chunks would
    // otherwise be those of an older picture.
    if (!heldWorthIt(count) || !snapshotFits()) {
        m_held.clear();
        return 0;
    }
    m_heldNow.clear();
    for (std::size_t i = 0; i < reach; ++i) {
        if (m_held[i] != 0) {
            m_heldNow.push_back(m_now->chunks[i]);
        }
    }
    // The screen's damage waits aside while the snapshot's is worked out.
    m_screenDamage.swap(m_damage);
    const std::size_t unchanged = m_unchangedStart;
    computeDamage(m_heldNow, snap.held);
    const bool small = !damagePastWholeShare();
    // Taken again whole only to grow: a frame where much of it changed for
    // once (a menu's button flashing over its picture) draws without it,
    // instead of retaking it smaller there and larger on the next.
    const bool retake = !small && mayTake && count >= snap.held.size();
    if (small || retake) {
        if (small) {
            for (const PixelRect& r : m_damage) {
                takeHeld(reach, &r);
            }
        } else {
            takeHeld(reach);
        }
        snap.held.swap(m_heldNow);
    }
    m_screenDamage.swap(m_damage);
    m_unchangedStart = unchanged;
    if (!small && !retake) {
        m_held.clear();
        return 0;
    }
    snap.chunks = reach;
    snap.idle = 0;
    return reach;
}

bool DamagePainter::heldWorthIt(std::size_t count) const {
    const double screen =
        static_cast<double>(m_screen->width()) * static_cast<double>(m_screen->height());
    return count >= kLeastHeld && m_held[0] != 0 && m_heldArea >= kLeastHeldShare * screen;
}

std::size_t DamagePainter::pickHeld(std::size_t& count, bool grow) {
    m_held.clear();
    m_floating.clear();
    count = 0;
    m_heldArea = 0;
    m_sortedBefore.clear();
    // Those the snapshot holds already count as settled.
    for (const std::vector<Chunk>* list : {&m_before->chunks, &m_snapshot.held}) {
        if (list == &m_before->chunks && !grow) {
            continue;
        }
        for (const Chunk& c : *list) {
            m_sortedBefore.push_back(c.hash);
        }
    }
    std::sort(m_sortedBefore.begin(), m_sortedBefore.end());
    std::size_t reach = 0;
    const std::vector<Chunk>& chunks = m_now->chunks;
    for (std::size_t i = 0; i < chunks.size(); ++i) {
        const Chunk& c = chunks[i];
        // A chunk that draws nothing may come and go: it is never held.
        bool hold = !c.bounds.empty() &&
                    std::binary_search(m_sortedBefore.begin(), m_sortedBefore.end(), c.hash);
        for (std::size_t k = 0; hold && k < m_floating.size(); ++k) {
            hold = !overlap(c.bounds, m_floating[k]);
        }
        m_held.push_back(hold ? 1 : 0);
        if (hold) {
            if (count > 0) {
                m_heldArea += (c.bounds.x1 - c.bounds.x0) * (c.bounds.y1 - c.bounds.y0);
            }
            ++count;
            reach = i + 1;
        } else if (!c.bounds.empty()) {
            m_floating.push_back(c.bounds);
        }
    }
    m_held.resize(reach);
    return reach;
}

void DamagePainter::takeHeld(std::size_t reach, const PixelRect* clip) {
    Snapshot& snap = m_snapshot;
    if (!snapshotFits()) {
        snap.pixels = m_screen->painter().createImage(m_screen->width(), m_screen->height());
    }
    replayPass(*snap.pixels, clip, 0, SIZE_MAX, reach, true);
    if (clip != nullptr) {
        return;
    }
    snap.held.clear();
    for (std::size_t i = 0; i < reach; ++i) {
        if (m_held[i] != 0) {
            snap.held.push_back(m_now->chunks[i]);
        }
    }
    snap.chunks = reach;
    snap.hash = 0;
    snap.idle = 0;
}

bool DamagePainter::underFits() const {
    return m_under && m_under->width() == m_screen->width() &&
           m_under->height() == m_screen->height();
}

bool DamagePainter::underReady() const {
    return underFits() && m_underRows >= m_under->height();
}

void DamagePainter::prepareUnder() {
    if (!underFits()) {
        m_under = m_screen->painter().createImage(m_screen->width(), m_screen->height());
        m_underRows = 0;
    }
    const int rows = std::min(m_under->height() - m_underRows, (m_under->height() + 7) / 8);
    Painter& pen = m_under->painter();
    pen.save();
    pen.setOperator(Operator::Clear);
    pen.rectangle(0, m_underRows, m_under->width(), rows);
    pen.fill();
    pen.restore();
    m_underRows += rows;
}

void DamagePainter::finish(bool whole) {
    if (m_screen == nullptr) {
        return;
    }
    if (m_veil && !underReady()) {
        veilAsFill();
    }
    if (m_chunkOpen) {
        m_now->chunks.push_back(
            Chunk{static_cast<std::uint32_t>(m_now->calls.size()), m_chunkBox, m_chunkHash});
        m_chunkOpen = false;
    }
    if (m_measuring) {
        m_screen->painter().restore();
        m_measuring = false;
    }
    Image* const shown = m_screen;
    const bool sameScreen = shown->id() == m_lastScreen;
    // Under a veil the frame's picture is drawn into m_under, which holds the
    // last one's when the veil was there then too, and then copied to the
    // screen with the veil over it.
    const std::optional<Veil> veiled = m_veil;
    m_veil.reset();
    const bool underHeld = m_lastVeil.has_value() && sameScreen;
    const bool veilChanged = veiled != m_lastVeil;
    auto copy = [](Image& from, Image& to) {
        Painter& pen = to.painter();
        pen.save();
        pen.setOperator(Operator::Source);
        pen.drawImageAt(from, 0, 0, {.filter = Filter::Nearest});
        pen.restore();
    };
    if (veiled) {
        m_screen = m_under.get();
    }
    const bool forced = whole || !sameScreen;
    whole = forced;
    m_unchangedStart = 0;
    if (!whole) {
        computeDamage();
        whole = damagePastWholeShare();
    }
    const bool large = whole;
    // A snapshot of chunks apart makes one rectangle cheap however much it
    // covers: most of its pixels are the snapshot's copy. Several would each
    // draw the chunks floating over it again.
    std::size_t heldReach = 0;
    m_held.clear();
    if (sameScreen && (whole || !m_damage.empty()) && !m_snapshot.held.empty()) {
        heldReach = refreshHeld(large && m_lastLarge, large);
        if (heldReach > 0 && whole && !forced && m_damage.size() == 1) {
            whole = false;
        }
    }
    if (whole) {
        m_damage.assign(1, PixelRect{0, 0, m_screen->width(), m_screen->height()});
    }

    // The snapshot stands for the chunks it holds while they are unchanged;
    // it is taken on the second frame in a row drawn whole over the same
    // unchanged start, and let go two frames after its last use. A start of
    // one drawing (the clear under a camera that moves) is cheaper drawn
    // again than copied from a snapshot that must first be made.
    Snapshot& snap = m_snapshot;
    std::size_t from = 0;
    std::size_t takeAt = SIZE_MAX;
    // A snapshot of chunks apart is taken, like one of a start, on the
    // second frame in a row of large damage, and grows there when more of
    // the picture settled.
    auto pickLarger = [&](std::size_t than) {
        std::size_t count = 0;
        const std::size_t reach = pickHeld(count, true);
        if (heldWorthIt(count) && count > than) {
            takeHeld(reach);
            return reach;
        }
        m_held.clear();
        return std::size_t{0};
    };
    if (heldReach > 0) {
        from = heldReach;
    } else if (!m_damage.empty() && sameScreen) {
        if (whole && refreshSnapshot()) {
            from = snap.chunks;
            // A larger still picture under the veil (the fade's start, once
            // the screen behind it settled) is worth keeping instead.
            if (m_unchangedStart > from && m_unchangedStart == m_lastWholeStart &&
                m_unchangedStart < m_now->chunks.size()) {
                takeAt = m_unchangedStart;
            }
        } else if (snapshotFits() && snap.chunks > 0 && snap.held.empty() &&
                   snap.chunks <= m_unchangedStart && prefixHash(snap.chunks) == snap.hash) {
            from = snap.chunks;
        } else if (whole && m_lastLarge) {
            const bool start = m_unchangedStart > 1 && m_unchangedStart == m_lastWholeStart &&
                               m_unchangedStart < m_now->chunks.size();
            // Not smaller than one held apart that waits (see refreshHeld).
            from = pickLarger(std::max(start ? m_unchangedStart : std::size_t{1},
                                       snap.held.empty() ? 0 : snap.held.size() - 1));
            if (from == 0 && start) {
                takeAt = m_unchangedStart;
            }
        }
    }
    // What is not drawn again must hold the last frame's picture, not veiled:
    // on the screen when the veil came, under it when the veil lifted.
    if (!whole && veiled && !underHeld) {
        copy(*shown, *m_under);
    } else if (!whole && !veiled && underHeld) {
        copy(*m_under, *shown);
    }
    replay(whole, from, takeAt);
    m_stats.redrawn = 0;
    for (const PixelRect& r : m_damage) {
        m_stats.redrawn += static_cast<double>(r.w) * r.h /
                           (static_cast<double>(shown->width()) * shown->height());
    }
    if (takeAt != SIZE_MAX) {
        snap.chunks = takeAt;
        snap.hash = prefixHash(takeAt);
        snap.idle = 0;
        snap.held.clear();
    } else if (from > 0) {
        snap.idle = 0;
    } else if (snap.chunks > 0 && (snap.held.empty() || !m_damage.empty()) && ++snap.idle > 2) {
        // Its pixels stay for the next one: a new screen-sized picture
        // costs its first copy ten times over (the system hands its pages
        // in one at a time), 4 ms at 1080 x 1920 on the frame taking it.
        // One held apart waits out frames that change nothing.
        snap.chunks = 0;
        snap.held.clear();
    }
    m_stats.fromSnapshot = from;
    if (!m_held.empty()) {
        m_stats.fromSnapshot = static_cast<std::size_t>(
            std::count(m_held.begin(), m_held.begin() + static_cast<std::ptrdiff_t>(from), 1));
    }
    if (veiled) {
        m_screen = shown;
        const Veil& v = *veiled;
        Painter& pen = shown->painter();
        if (veilChanged || forced) {
            pen.drawImageVeiled(*m_under, v.r, v.g, v.b, v.a);
        } else {
            for (const PixelRect& r : m_damage) {
                pen.save();
                pen.newPath();
                pen.rectangle(r.x, r.y, r.w, r.h);
                pen.clip();
                pen.drawImageVeiled(*m_under, v.r, v.g, v.b, v.a);
                pen.restore();
            }
        }
    }
    if (veilChanged && (veiled || underHeld)) {
        m_damage.assign(1, PixelRect{0, 0, shown->width(), shown->height()});
    }
    m_lastVeil = veiled;
    // The picture under a veil is a screen's worth of new pages, which the
    // system hands in one at a time (4 ms at 1080 x 1920 in the frame that
    // first drew it all): it is touched an eighth at a time in frames that
    // redrew little, and a veil before then is laid as its fill.
    if (!veiled && !underReady() && m_stats.redrawn <= 0.125) {
        prepareUnder();
    }
    m_lastLarge = large && sameScreen;
    m_lastWholeStart = whole && sameScreen ? m_unchangedStart : SIZE_MAX;
    m_lastScreen = m_screen->id();
    std::swap(m_now, m_before);
    m_screen = nullptr;
    m_hold.reset();
}

void DamagePainter::replay(bool whole, std::size_t from, std::size_t takeAt) {
    m_stats.chunks = m_now->chunks.size();
    m_stats.drawnChunks = 0;
    if (m_damage.empty()) {
        return;
    }
    // One pass a rectangle, each clipped to a plain rectangle: cairo draws
    // under a single rectangle as fast as unclipped, where a clip of many
    // boxes can cost it a mask.
    if (whole) {
        replayPass(nullptr, from, takeAt);
        return;
    }
    for (const PixelRect& r : m_damage) {
        replayPass(&r, from, SIZE_MAX);
    }
}

void DamagePainter::replayPass(const PixelRect* clip, std::size_t from, std::size_t takeAt,
                               std::size_t to) {
    replayPass(*m_screen, clip, from, takeAt, to);
}

void DamagePainter::replayPass(Image& target, const PixelRect* clip, std::size_t from,
                               std::size_t takeAt, std::size_t to, bool onlyHeld) {
    const List& list = *m_now;
    // Which chunks touch the damage.
    m_drawChunk.assign(list.chunks.size(), clip == nullptr ? 1 : 0);
    if (clip != nullptr) {
        const PixelRect& r = *clip;
        for (std::size_t i = 0; i < list.chunks.size(); ++i) {
            const Box& b = list.chunks[i].bounds;
            if (!b.empty() && b.x0 < r.x + r.w && b.x1 > r.x && b.y0 < r.y + r.h && b.y1 > r.y) {
                m_drawChunk[i] = 1;
            }
        }
    }
    for (std::size_t i = 0; i < from && i < m_drawChunk.size(); ++i) {
        if (m_held.empty() || (i < m_held.size() && m_held[i] != 0)) {
            m_drawChunk[i] = 0;
        }
    }
    if (onlyHeld) {
        for (std::size_t i = 0; i < m_drawChunk.size(); ++i) {
            m_drawChunk[i] = i < m_held.size() ? m_held[i] : 0;
        }
    }
    for (std::size_t i = to; i < m_drawChunk.size(); ++i) {
        m_drawChunk[i] = 0;
    }
    for (std::uint8_t d : m_drawChunk) {
        m_stats.drawnChunks += d;
    }

    Painter& real = target.painter();
    auto takeSnapshot = [&] {
        Snapshot& snap = m_snapshot;
        if (!snapshotFits()) {
            snap.pixels = real.createImage(m_screen->width(), m_screen->height());
        }
        Painter& copy = snap.pixels->painter();
        copy.save();
        copy.setOperator(Operator::Source);
        copy.drawImageAt(*m_screen, 0, 0, {.filter = Filter::Nearest});
        copy.restore();
    };
    real.save();
    if (clip != nullptr) {
        real.identityMatrix();
        real.newPath();
        real.rectangle(clip->x, clip->y, clip->w, clip->h);
        real.clip();
    }
    if (from > 0) {
        real.save();
        real.identityMatrix();
        real.setOperator(Operator::Source);
        real.drawImageAt(*m_snapshot.pixels, 0, 0, {.filter = Filter::Nearest});
        real.restore();
    }
    // Sources and fonts of chunks not drawn are set only when a drawn chunk
    // needs them: a gradient is a pattern made and freed.
    std::int64_t source = -1, font = -1;
    std::int64_t sourceSet = -1, fontSet = -1;
    m_replayStack.clear();
    auto push = [&] {
        m_replayStack.push_back(Lazy{source, font});
        m_replayStack.push_back(Lazy{sourceSet, fontSet});
    };
    auto pop = [&] {
        if (m_replayStack.size() < 2) {
            return;
        }
        sourceSet = m_replayStack.back().source;
        fontSet = m_replayStack.back().font;
        m_replayStack.pop_back();
        source = m_replayStack.back().source;
        font = m_replayStack.back().font;
        m_replayStack.pop_back();
    };
    auto applySource = [&](bool inPlace) {
        if (source == sourceSet) {
            return;
        }
        if (source < 0) {
            real.setColor(0, 0, 0, 1);
        } else {
            const Call& c = list.calls[static_cast<std::size_t>(source)];
            if (c.op == Op::SetColor) {
                real.setColor(c.v[0], c.v[1], c.v[2], c.v[3]);
            } else if (inPlace) {
                real.setGradient(list.gradients[c.ref]);
            } else {
                const Matrix now = real.getTransform();
                real.setTransform(Matrix{c.v[0], c.v[1], c.v[2], c.v[3], c.v[4], c.v[5]});
                real.setGradient(list.gradients[c.ref]);
                real.setTransform(now);
            }
        }
        sourceSet = source;
    };
    auto applyFont = [&] {
        if (font != fontSet && font >= 0) {
            real.setFont(list.fonts[list.calls[static_cast<std::size_t>(font)].ref]);
            fontSet = font;
        }
    };

    std::size_t chunk = 0;
    for (std::size_t k = 0; k < list.calls.size(); ++k) {
        while (chunk < list.chunks.size() && k >= list.chunks[chunk].end) {
            ++chunk;
        }
        if (chunk == takeAt) {
            takeSnapshot();
            takeAt = SIZE_MAX;
        }
        const bool draw = chunk < list.chunks.size() && m_drawChunk[chunk] != 0;
        const Call& c = list.calls[k];
        const double* v = c.v;
        switch (c.op) {
            case Op::Save:
                real.save();
                push();
                break;
            case Op::Restore:
                real.restore();
                pop();
                break;
            case Op::Translate:
                real.translate(v[0], v[1]);
                break;
            case Op::Scale:
                real.scale(v[0], v[1]);
                break;
            case Op::Rotate:
                real.rotate(v[0]);
                break;
            case Op::Transform:
                real.transform(Matrix{v[0], v[1], v[2], v[3], v[4], v[5]});
                break;
            case Op::SetTransform:
                real.setTransform(Matrix{v[0], v[1], v[2], v[3], v[4], v[5]});
                break;
            case Op::NewPath:
                real.newPath();
                break;
            case Op::NewSubPath:
                if (draw || c.forClip) {
                    real.newSubPath();
                }
                break;
            case Op::MoveTo:
                if (draw || c.forClip) {
                    real.moveTo(v[0], v[1]);
                }
                break;
            case Op::LineTo:
                if (draw || c.forClip) {
                    real.lineTo(v[0], v[1]);
                }
                break;
            case Op::CurveTo:
                if (draw || c.forClip) {
                    real.curveTo(v[0], v[1], v[2], v[3], v[4], v[5]);
                }
                break;
            case Op::Arc:
                if (draw || c.forClip) {
                    real.arc(v[0], v[1], v[2], v[3], v[4]);
                }
                break;
            case Op::Rectangle:
                if (draw || c.forClip) {
                    real.rectangle(v[0], v[1], v[2], v[3]);
                }
                break;
            case Op::ClosePath:
                if (draw || c.forClip) {
                    real.closePath();
                }
                break;
            case Op::SetColor:
            case Op::SetGradient:
                source = static_cast<std::int64_t>(k);
                if (draw) {
                    applySource(true);
                }
                break;
            case Op::SetLineWidth:
                real.setLineWidth(v[0]);
                break;
            case Op::SetLineCap:
                real.setLineCap(static_cast<LineCap>(v[0]));
                break;
            case Op::SetLineJoin:
                real.setLineJoin(static_cast<LineJoin>(v[0]));
                break;
            case Op::SetFillRule:
                real.setFillRule(static_cast<FillRule>(v[0]));
                break;
            case Op::SetOperator:
                real.setOperator(static_cast<Operator>(v[0]));
                break;
            case Op::Fill:
                if (draw) {
                    applySource(false);
                    real.fill();
                } else {
                    real.newPath();
                }
                break;
            case Op::FillPreserve:
                if (draw) {
                    applySource(false);
                    real.fillPreserve();
                }
                break;
            case Op::Stroke:
                if (draw) {
                    applySource(false);
                    real.stroke();
                } else {
                    real.newPath();
                }
                break;
            case Op::StrokePreserve:
                if (draw) {
                    applySource(false);
                    real.strokePreserve();
                }
                break;
            case Op::Clip:
                real.clip();
                break;
            case Op::ClipPreserve:
                real.clipPreserve();
                break;
            case Op::Paint:
                if (draw) {
                    applySource(false);
                    real.paint(v[0]);
                }
                break;
            case Op::DrawImage:
                if (draw) {
                    const ImageRef& ref = list.images[c.ref];
                    if (ref.image->version() != ref.version) {
                        ++m_stats.staleImages;
                    }
                    real.drawImage(*ref.image, Matrix{v[0], v[1], v[2], v[3], v[4], v[5]},
                                   ref.style);
                }
                break;
            case Op::PushGroup:
                if (draw) {
                    real.pushGroup();
                } else {
                    real.save();
                }
                push();
                break;
            case Op::PopGroup:
                if (draw) {
                    real.popGroup(v[0]);
                } else {
                    real.restore();
                }
                pop();
                break;
            case Op::SetFont:
                font = static_cast<std::int64_t>(k);
                if (draw) {
                    applyFont();
                }
                break;
            case Op::FillText:
                if (draw) {
                    applySource(false);
                    applyFont();
                    real.fillText(
                        std::string_view(list.text).substr(c.ref, static_cast<std::size_t>(v[2])),
                        v[0], v[1]);
                }
                break;
            case Op::FillConvex:
                if (draw) {
                    applySource(false);
                    real.fillConvex(std::span<const double>(list.points)
                                        .subspan(c.ref, static_cast<std::size_t>(v[0])));
                } else {
                    real.newPath();
                }
                break;
        }
    }
    real.restore();
}

}  // namespace draw
