#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "draw/painter.h"

namespace draw {

// A painter that draws nothing and keeps every call, in order, with the
// picture it went to (0: its own, n: the n-th image it made): to see what a
// painter draws without any backend, to compare two runs call by call, and
// to replay the calls onto another painter.
//
// It keeps the transform (getTransform answers as a backend would). Text is
// measured by `measurer` when one is given (replaying onto that backend then
// lays text out as drawing on it directly would), else by a fixed rule:
// every byte 0.5 of the font size wide, ascent 0.8 and descent 0.2 of it.
class RecordingPainter final : public Painter {
  public:
    enum class Op : std::uint8_t {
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
        CreateImage,
        DrawImage,
        PushGroup,
        PopGroup,
        Tint,
        Upload,
        SetFont,
        FillText,
    };
    struct Call {
        Op op = Op::Save;
        int target = 0;     // the picture drawn into
        double v[6]{};      // the numbers, in the order of the call's parameters
        int image = 0;      // CreateImage, DrawImage, Tint, Upload: the image
        int gradient = -1;  // SetGradient: its index in gradients()
        ImageStyle style;
        Font font;
        std::string text;
    };

    explicit RecordingPainter(Painter* measurer = nullptr);
    ~RecordingPainter() override;
    RecordingPainter(const RecordingPainter&) = delete;
    RecordingPainter& operator=(const RecordingPainter&) = delete;

    const std::vector<Call>& calls() const { return m_log->calls; }
    const std::vector<Gradient>& gradients() const { return m_log->gradients; }
    void clear() {
        m_log->calls.clear();
        m_log->gradients.clear();
    }
    // One line a call, numbers to three decimals: what two runs compare.
    std::string transcript() const;
    // Draws the calls onto `onto`, images included (made on its backend).
    void replay(Painter& onto) const;

    void save() override;
    void restore() override;
    void translate(double x, double y) override;
    void scale(double sx, double sy) override;
    void rotate(double radians) override;
    void transform(const Matrix& m) override;
    void setTransform(const Matrix& m) override;
    Matrix getTransform() const override { return m_matrix; }

    void newPath() override { add(Op::NewPath); }
    void newSubPath() override { add(Op::NewSubPath); }
    void moveTo(double x, double y) override { add(Op::MoveTo, {x, y}); }
    void lineTo(double x, double y) override { add(Op::LineTo, {x, y}); }
    void curveTo(double x1, double y1, double x2, double y2, double x3, double y3) override {
        add(Op::CurveTo, {x1, y1, x2, y2, x3, y3});
    }
    void arc(double cx, double cy, double radius, double a1, double a2) override {
        add(Op::Arc, {cx, cy, radius, a1, a2});
    }
    void rectangle(double x, double y, double w, double h) override {
        add(Op::Rectangle, {x, y, w, h});
    }
    void closePath() override { add(Op::ClosePath); }

    using Painter::setColor;
    void setColor(double r, double g, double b, double a) override {
        add(Op::SetColor, {r, g, b, a});
    }
    void setGradient(const Gradient& gradient) override;
    void setLineWidth(double width) override { add(Op::SetLineWidth, {width}); }
    void setLineCap(LineCap cap) override { add(Op::SetLineCap, {static_cast<double>(cap)}); }
    void setLineJoin(LineJoin join) override { add(Op::SetLineJoin, {static_cast<double>(join)}); }
    void setFillRule(FillRule rule) override { add(Op::SetFillRule, {static_cast<double>(rule)}); }
    void setOperator(Operator op) override { add(Op::SetOperator, {static_cast<double>(op)}); }

    void fill() override { add(Op::Fill); }
    void fillPreserve() override { add(Op::FillPreserve); }
    void stroke() override { add(Op::Stroke); }
    void strokePreserve() override { add(Op::StrokePreserve); }
    void clip() override { add(Op::Clip); }
    void clipPreserve() override { add(Op::ClipPreserve); }
    void paint(double alpha) override { add(Op::Paint, {alpha}); }

    std::unique_ptr<Image> createImage(int width, int height, bool opaque = false) override;
    void drawImage(Image& image, const Matrix& imageToUser, const ImageStyle& style) override;
    void pushGroup() override { add(Op::PushGroup); }
    void popGroup(double alpha) override { add(Op::PopGroup, {alpha}); }

    void setFont(const Font& font) override;
    FontMetrics fontMetrics() override;
    TextExtents textExtents(std::string_view text) override;
    void fillText(std::string_view text, double x, double y) override;

  private:
    class RecordedImage;
    struct Log {
        std::vector<Call> calls;
        std::vector<Gradient> gradients;  // kept apart: a call stays small
        int images = 0;
        Painter* measurer = nullptr;
    };
    RecordingPainter(std::shared_ptr<Log> log, int target);
    Call& add(Op op, std::initializer_list<double> v = {});

    std::shared_ptr<Log> m_log;  // shared with the images it made
    int m_target = 0;
    Matrix m_matrix;
    Font m_font;
    std::vector<std::pair<Matrix, Font>> m_saved;
};

}  // namespace draw
