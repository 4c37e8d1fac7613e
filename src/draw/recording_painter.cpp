/*
 * Records drawing calls into one shared log instead of drawing them, then turns that log into text
 * or plays it back on another painter. Each drawing or state method goes through add(), which
 * stamps the call with its painter's target, so calls on the recording and on its images stay in
 * one sequence. Besides recording, a painter tracks its own transform and font, because text
 * measuring needs them at once. transcript() and replay() both walk the log from the front and
 * rely on the argument order that the recording methods wrote.
 */
#include "draw/recording_painter.h"

#include <cstdio>
#include <map>

namespace draw {

namespace {

// Indexed by the numeric value of Op in transcript(), so the order and number of names must match
// the enum. An op inserted in one place only would shift the names of all ops after it.
constexpr const char* kOpNames[] = {
    "save",         "restore",        "translate",   "scale",        "rotate",      "transform",
    "setTransform", "newPath",        "newSubPath",  "moveTo",       "lineTo",      "curveTo",
    "arc",          "rectangle",      "closePath",   "setColor",     "setGradient", "setLineWidth",
    "setLineCap",   "setLineJoin",    "setFillRule", "setOperator",  "fill",        "fillPreserve",
    "stroke",       "strokePreserve", "clip",        "clipPreserve", "paint",       "createImage",
    "drawImage",    "pushGroup",      "popGroup",    "tint",         "upload",      "setFont",
    "fillText",
};

// How many of a call's numbers it has.
int arity(RecordingPainter::Op op) {
    using Op = RecordingPainter::Op;
    // Only transcript() uses these counts; replay() reads the values directly. An op left out here
    // would still replay, but its numbers would be missing from the text, and two runs differing
    // only in them would compare equal.
    switch (op) {
        case Op::Translate:
        case Op::Scale:
        case Op::MoveTo:
        case Op::LineTo:
        case Op::FillText:
        case Op::CreateImage:
            return 2;
        case Op::Rotate:
        case Op::SetLineWidth:
        case Op::SetLineCap:
        case Op::SetLineJoin:
        case Op::SetFillRule:
        case Op::SetOperator:
        case Op::Paint:
        case Op::PopGroup:
            return 1;
        case Op::Tint:
            return 3;
        case Op::Rectangle:
        case Op::SetColor:
            return 4;
        case Op::Arc:
            return 5;
        case Op::Transform:
        case Op::SetTransform:
        case Op::CurveTo:
        case Op::DrawImage:
            return 6;
        default:
            // Covers calls without numbers, and also SetGradient and SetFont, whose details
            // transcript() writes itself.
            return 0;
    }
}

// The zero range is half of the last printed digit: -0.0004 would round to "-0.000" and becomes
// "0.000", while -0.0006 still prints as "-0.001".
void appendNumber(std::string& out, double v) {
    char buf[32];
    // -0.000 and 0.000 are the same drawing.
    if (v > -0.0005 && v < 0.0005) {
        v = 0.0;
    }
    std::snprintf(buf, sizeof buf, " %.3f", v);
    out += buf;
}

// Expects six values in the order transform(), setTransform() and drawImage() record them: xx, yx,
// xy, yy, x0, y0.
Matrix matrixOf(const double* v) {
    return Matrix{v[0], v[1], v[2], v[3], v[4], v[5]};
}

}  // namespace

// Draws into the recording, as its own target.
class RecordingPainter::RecordedImage final : public Image {
  public:
    // The image's painter shares the log, which therefore lives as long as any image made from it,
    // even past the recorder. The image id doubles as that painter's target.
    RecordedImage(std::shared_ptr<Log> log, int id, int w, int h)
        : m_painter(std::move(log), id), m_width(w), m_height(h) {}
    int width() const override { return m_width; }
    int height() const override { return m_height; }
    // There are no pixels to hand over, so the texture is left as it was.
    void download(engine::Texture&) override {}
    int recordedId() const { return m_painter.m_target; }

  protected:
    Painter& ownPainter() override { return m_painter; }
    void uploadPixels(const engine::Texture&) override {
        // Notes only that an upload happened; the texture's content is not stored, and replay()
        // has nothing to put back.
        m_painter.add(Op::Upload).image = recordedId();
    }
    void tintPixels(double r, double g, double b) override {
        // Target and image are the same id here, so a tint of image 3 reads "#3 tint #3" followed
        // by its three factors.
        m_painter.add(Op::Tint, {r, g, b}).image = recordedId();
    }

  private:
    RecordingPainter m_painter;
    int m_width;
    int m_height;
};

// Starts a fresh log with target 0. The measurer is a plain pointer that is not owned: it must
// outlive any measuring, including that done through images, which reach it by the shared log.
RecordingPainter::RecordingPainter(Painter* measurer) : m_log(std::make_shared<Log>()) {
    m_log->measurer = measurer;
}

// Only the log is shared. The transform, font and save stack start anew, so an image's state is
// independent of its maker's.
RecordingPainter::RecordingPainter(std::shared_ptr<Log> log, int target)
    : m_log(std::move(log)), m_target(target) {}

RecordingPainter::~RecordingPainter() = default;

// Takes at most six numbers, the size of Call::v, and does not check; places not given stay 0. The
// returned reference holds only until the next add() on the same log, since growing the vector can
// move the calls, so callers fill in the extra fields right away.
RecordingPainter::Call& RecordingPainter::add(Op op, std::initializer_list<double> v) {
    Call& c = m_log->calls.emplace_back();
    c.op = op;
    c.target = m_target;
    int i = 0;
    for (double x : v) {
        c.v[i++] = x;
    }
    return c;
}

void RecordingPainter::save() {
    add(Op::Save);
    // Only the transform and font are kept, as measuring depends on them; colours, line styles and
    // clips exist just as recorded calls.
    m_saved.emplace_back(m_matrix, m_font);
}

void RecordingPainter::restore() {
    add(Op::Restore);
    // A restore without a matching save is still recorded, but leaves the tracked transform and
    // font alone.
    if (!m_saved.empty()) {
        m_matrix = m_saved.back().first;
        m_font = m_saved.back().second;
        m_saved.pop_back();
    }
}

void RecordingPainter::translate(double x, double y) {
    add(Op::Translate, {x, y});
    // The new step goes in front of the existing transform, so it acts in current user units:
    // after scale(2, 2), translate(10, 0) moves the origin by 20 on the target.
    m_matrix = Matrix::multiply(Matrix::translation(x, y), m_matrix);
}

void RecordingPainter::scale(double sx, double sy) {
    add(Op::Scale, {sx, sy});
    m_matrix = Matrix::multiply(Matrix::scaling(sx, sy), m_matrix);
}

void RecordingPainter::rotate(double radians) {
    add(Op::Rotate, {radians});
    m_matrix = Matrix::multiply(Matrix::rotation(radians), m_matrix);
}

void RecordingPainter::transform(const Matrix& m) {
    add(Op::Transform, {m.xx, m.yx, m.xy, m.yy, m.x0, m.y0});
    m_matrix = Matrix::multiply(m, m_matrix);
}

void RecordingPainter::setTransform(const Matrix& m) {
    add(Op::SetTransform, {m.xx, m.yx, m.xy, m.yy, m.x0, m.y0});
    m_matrix = m;
}

void RecordingPainter::setGradient(const Gradient& gradient) {
    // The size before the push is the index the gradient gets: 0 for the first. clear() empties
    // calls and gradients together, which keeps these indexes valid.
    add(Op::SetGradient).gradient = static_cast<int>(m_log->gradients.size());
    m_log->gradients.push_back(gradient);
}

std::unique_ptr<Image> RecordingPainter::createImage(int width, int height, bool opaque) {
    // Ids start at 1 because 0 means the recording itself. clear() does not reset the counter, so
    // an image that survives it never shares its id with a later one.
    const int id = ++m_log->images;
    Call& c = add(Op::CreateImage, {static_cast<double>(width), static_cast<double>(height)});
    c.image = id;
    // The opaque flag travels in the otherwise unused style alpha; transcript() and replay() read
    // it back as alpha > 0.5.
    c.style.alpha = opaque ? 1.0 : 0.0;
    return std::make_unique<RecordedImage>(m_log, id, width, height);
}

void RecordingPainter::drawImage(Image& image, const Matrix& m, const ImageStyle& style) {
    Call& c = add(Op::DrawImage, {m.xx, m.yx, m.xy, m.yy, m.x0, m.y0});
    // The cast is unchecked: the image must come from createImage() of a recording painter, and
    // from the same log, or its id would name a different picture.
    c.image = static_cast<RecordedImage&>(image).recordedId();
    c.style = style;
}

void RecordingPainter::setFont(const Font& font) {
    add(Op::SetFont).font = font;
    m_font = font;
}

FontMetrics RecordingPainter::fontMetrics() {
    if (Painter* m = m_log->measurer) {
        // The transform and font are set before each question, as the recorder and its images
        // share one measurer and each has its own state. The measurer's previous transform and
        // font are not put back.
        m->setTransform(m_matrix);
        m->setFont(m_font);
        return m->fontMetrics();
    }
    // At font size 20 this gives an ascent of 16 and a descent of 4.
    return FontMetrics{0.8 * m_font.size, 0.2 * m_font.size};
}

TextExtents RecordingPainter::textExtents(std::string_view text) {
    if (Painter* m = m_log->measurer) {
        m->setTransform(m_matrix);
        m->setFont(m_font);
        return m->textExtents(text);
    }
    // Counts bytes, not characters: three bytes at size 20 advance 30, and a two-byte UTF-8 letter
    // counts as two.
    const double advance = 0.5 * m_font.size * static_cast<double>(text.size());
    return TextExtents{0, -0.8 * m_font.size, advance, m_font.size, advance};
}

void RecordingPainter::fillText(std::string_view text, double x, double y) {
    // The text is copied because the view need not outlive this call.
    add(Op::FillText, {x, y}).text = std::string(text);
}

// A line holds the target if not 0, the op, the image if any, the numbers, then details particular
// to the op: moveTo(1, 2.5) on image 3 becomes "#3 moveTo 1.000 2.500".
std::string RecordingPainter::transcript() const {
    std::string out;
    for (const Call& c : m_log->calls) {
        if (c.target != 0) {
            out += '#';
            out += std::to_string(c.target);
            out += ' ';
        }
        out += kOpNames[static_cast<int>(c.op)];
        if (c.image != 0) {
            out += " #";
            out += std::to_string(c.image);
        }
        for (int i = 0; i < arity(c.op); ++i) {
            appendNumber(out, c.v[i]);
        }
        switch (c.op) {
            case Op::SetGradient: {
                // The gradient is written out in full rather than by index, so the text shows a
                // changed colour or stop.
                const Gradient& g = m_log->gradients[static_cast<std::size_t>(c.gradient)];
                out += g.kind == Gradient::Kind::Linear ? " linear" : " radial";
                for (double v : {g.x0, g.y0, g.r0, g.x1, g.y1, g.r1}) {
                    appendNumber(out, v);
                }
                for (int i = 0; i < g.stopCount; ++i) {
                    out += " |";
                    for (double v : {g.stops[i].offset, g.stops[i].r, g.stops[i].g, g.stops[i].b,
                                     g.stops[i].a}) {
                        appendNumber(out, v);
                    }
                }
                break;
            }
            case Op::DrawImage:
                out += " filter " + std::to_string(static_cast<int>(c.style.filter)) + " extend " +
                       std::to_string(static_cast<int>(c.style.extend));
                appendNumber(out, c.style.alpha);
                break;
            case Op::CreateImage:
                out += c.style.alpha > 0.5 ? " opaque" : "";
                break;
            case Op::SetFont:
                out += std::string(" ") + c.font.family;
                appendNumber(out, c.font.size);
                out += c.font.bold ? " bold" : "";
                out += c.font.italic ? " italic" : "";
                break;
            case Op::FillText:
                out += " \"" + c.text + "\"";
                break;
            default:
                break;
        }
        out += '\n';
    }
    return out;
}

// The images are made anew for each replay and owned by the map, so they are destroyed on return.
// `onto` must not record into this same log, as appending would invalidate the loop over it.
void RecordingPainter::replay(Painter& onto) const {
    std::map<int, std::unique_ptr<Image>> images;
    for (const Call& c : m_log->calls) {
        Painter* p = &onto;
        if (c.target != 0) {
            auto it = images.find(c.target);
            // An image can outlive a clear() that removed its createImage call; later calls on it
            // have no picture to go to and are skipped.
            if (it == images.end()) {
                continue;
            }
            p = &it->second->painter();
        }
        const double* v = c.v;
        // With no default case, a compiler can warn when an op is added without a way to replay
        // it.
        switch (c.op) {
            case Op::Save:
                p->save();
                break;
            case Op::Restore:
                p->restore();
                break;
            case Op::Translate:
                p->translate(v[0], v[1]);
                break;
            case Op::Scale:
                p->scale(v[0], v[1]);
                break;
            case Op::Rotate:
                p->rotate(v[0]);
                break;
            case Op::Transform:
                p->transform(matrixOf(v));
                break;
            case Op::SetTransform:
                p->setTransform(matrixOf(v));
                break;
            case Op::NewPath:
                p->newPath();
                break;
            case Op::NewSubPath:
                p->newSubPath();
                break;
            case Op::MoveTo:
                p->moveTo(v[0], v[1]);
                break;
            case Op::LineTo:
                p->lineTo(v[0], v[1]);
                break;
            case Op::CurveTo:
                p->curveTo(v[0], v[1], v[2], v[3], v[4], v[5]);
                break;
            case Op::Arc:
                p->arc(v[0], v[1], v[2], v[3], v[4]);
                break;
            case Op::Rectangle:
                p->rectangle(v[0], v[1], v[2], v[3]);
                break;
            case Op::ClosePath:
                p->closePath();
                break;
            case Op::SetColor:
                p->setColor(v[0], v[1], v[2], v[3]);
                break;
            case Op::SetGradient:
                p->setGradient(m_log->gradients[static_cast<std::size_t>(c.gradient)]);
                break;
            case Op::SetLineWidth:
                p->setLineWidth(v[0]);
                break;
            case Op::SetLineCap:
                // Enum values were stored as doubles, which hold such small integers exactly, so
                // the cast gives back the same value.
                p->setLineCap(static_cast<LineCap>(v[0]));
                break;
            case Op::SetLineJoin:
                p->setLineJoin(static_cast<LineJoin>(v[0]));
                break;
            case Op::SetFillRule:
                p->setFillRule(static_cast<FillRule>(v[0]));
                break;
            case Op::SetOperator:
                p->setOperator(static_cast<Operator>(v[0]));
                break;
            case Op::Fill:
                p->fill();
                break;
            case Op::FillPreserve:
                p->fillPreserve();
                break;
            case Op::Stroke:
                p->stroke();
                break;
            case Op::StrokePreserve:
                p->strokePreserve();
                break;
            case Op::Clip:
                p->clip();
                break;
            case Op::ClipPreserve:
                p->clipPreserve();
                break;
            case Op::Paint:
                p->paint(v[0]);
                break;
            case Op::CreateImage:
                // Made by the painter the call was recorded on, which may itself belong to an
                // image, and filed under the recorded id for later calls to find.
                images[c.image] = p->createImage(static_cast<int>(v[0]), static_cast<int>(v[1]),
                                                 c.style.alpha > 0.5);
                break;
            case Op::DrawImage:
                // As with targets, an image whose creation is no longer in the log is left out.
                if (auto it = images.find(c.image); it != images.end()) {
                    p->drawImage(*it->second, matrixOf(v), c.style);
                }
                break;
            case Op::PushGroup:
                p->pushGroup();
                break;
            case Op::PopGroup:
                p->popGroup(v[0]);
                break;
            case Op::Tint:
                if (auto it = images.find(c.image); it != images.end()) {
                    it->second->tint(v[0], v[1], v[2]);
                }
                break;
            case Op::Upload:
                break;  // the pixels are not kept
            case Op::SetFont:
                p->setFont(c.font);
                break;
            case Op::FillText:
                p->fillText(c.text, v[0], v[1]);
                break;
        }
    }
}

}  // namespace draw
