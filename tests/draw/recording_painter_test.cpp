#include "draw/recording_painter.h"

#include <cstdint>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "draw/sampler.h"
#include "platform/cairo_painter.h"

// Fontconfig, which cairo's text uses, keeps a few process-lifetime blocks
// without a pointer to them; they are not ours to free.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}

namespace draw {
namespace {

// Pixels whose bytes differ, and the largest difference of a channel.
struct Difference {
    std::size_t pixels = 0;
    int largest = 0;
};

Difference compare(platform::CairoImage& a, platform::CairoImage& b) {
    cairo_surface_t* sa = a.surface();
    cairo_surface_t* sb = b.surface();
    const int stride = cairo_image_surface_get_stride(sa);
    const unsigned char* pa = cairo_image_surface_get_data(sa);
    const unsigned char* pb = cairo_image_surface_get_data(sb);
    Difference d;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const unsigned char* p = pa + y * stride + x * 4;
            const unsigned char* q = pb + y * stride + x * 4;
            if (std::memcmp(p, q, 4) != 0) {
                ++d.pixels;
                for (int c = 0; c < 4; ++c) {
                    d.largest = std::max(d.largest, std::abs(p[c] - q[c]));
                }
            }
        }
    }
    return d;
}

TEST(RecordingPainter, TheSamplerReplayedOntoCairoIsThePictureCairoDrawsDirectly) {
    platform::CairoImage direct(kSamplerWidth, kSamplerHeight, false);
    paintSampler(direct.painter());

    platform::CairoPainter measurer;
    RecordingPainter recorder(&measurer);
    paintSampler(recorder);
    platform::CairoImage replayed(kSamplerWidth, kSamplerHeight, false);
    recorder.replay(replayed.painter());

    const Difference d = compare(direct, replayed);
    EXPECT_EQ(d.pixels, 0u) << "largest channel difference " << d.largest;
    // Everything was drawn: the calls of every kind the painters use.
    std::size_t fills = 0, texts = 0, images = 0;
    for (const RecordingPainter::Call& c : recorder.calls()) {
        fills += c.op == RecordingPainter::Op::Fill || c.op == RecordingPainter::Op::FillPreserve;
        texts += c.op == RecordingPainter::Op::FillText;
        images += c.op == RecordingPainter::Op::DrawImage;
    }
    EXPECT_GT(fills, 300u);
    EXPECT_GT(texts, 5u);
    EXPECT_GT(images, 50u);
}

// What the web build's Canvas painter and its tests rely on: the calls in
// order, each with the picture it went to, and the transform kept.
TEST(RecordingPainter, KeepsTheCallsTheirPicturesAndTheTransform) {
    RecordingPainter pen;
    pen.save();
    pen.translate(10, 20);
    pen.scale(2, 2);
    pen.newSubPath();
    pen.arc(1, 2, 3, 0, 1.5);
    Gradient g = Gradient::linear(0, 0, 0, 10);
    g.addStop(0, 1, 0, 0);
    g.addStop(1, 0, 0, 1, 0.5);
    pen.setGradient(g);
    pen.fillPreserve();
    pen.setColor(engine::Color{0, 1, 0, 1}, 0.5f);
    pen.stroke();
    EXPECT_EQ(pen.getTransform(), (Matrix{2, 0, 0, 2, 10, 20}));
    pen.restore();
    EXPECT_EQ(pen.getTransform(), Matrix{});
    std::unique_ptr<Image> image = pen.createImage(4, 3, true);
    image->painter().rectangle(0, 0, 4, 3);
    image->painter().fill();
    image->tint(0.5, 1, 1);
    pen.pushGroup();
    pen.drawImageAt(*image, 5, 6, {.filter = Filter::Nearest, .alpha = 0.25});
    pen.popGroup(0.75);
    pen.setFont(Font{.size = 12, .bold = true});
    EXPECT_DOUBLE_EQ(pen.textExtents("abcd").xAdvance, 24.0);
    pen.fillText("abcd", 1, 2);

    EXPECT_EQ(pen.transcript(),
              "save\n"
              "translate 10.000 20.000\n"
              "scale 2.000 2.000\n"
              "newSubPath\n"
              "arc 1.000 2.000 3.000 0.000 1.500\n"
              "setGradient linear 0.000 0.000 0.000 0.000 10.000 0.000"
              " | 0.000 1.000 0.000 0.000 1.000 | 1.000 0.000 0.000 1.000 0.500\n"
              "fillPreserve\n"
              "setColor 0.000 1.000 0.000 0.500\n"
              "stroke\n"
              "restore\n"
              "createImage #1 4.000 3.000 opaque\n"
              "#1 rectangle 0.000 0.000 4.000 3.000\n"
              "#1 fill\n"
              "#1 tint #1 0.500 1.000 1.000\n"
              "pushGroup\n"
              "drawImage #1 1.000 0.000 0.000 1.000 5.000 6.000 filter 0 extend 0 0.250\n"
              "popGroup 0.750\n"
              "setFont DejaVu Sans 12.000 bold\n"
              "fillText 1.000 2.000 \"abcd\"\n");
}

// Drawing an image or laying a group on leaves the source as it was.
TEST(CairoPainter, ImagesAndGroupsKeepTheSource) {
    platform::CairoImage picture(8, 8, false);
    Painter& pen = picture.painter();
    std::unique_ptr<Image> blue = pen.createImage(8, 8);
    blue->painter().setColor(0, 0, 1, 1);
    blue->painter().paint();
    pen.setColor(1, 0, 0, 1);
    pen.drawImageAt(*blue, 0, 0);
    pen.pushGroup();
    pen.popGroup(1.0);
    pen.rectangle(0, 0, 4, 8);
    pen.fill();
    cairo_surface_t* s = picture.surface();
    const auto* row = reinterpret_cast<const std::uint32_t*>(cairo_image_surface_get_data(s));
    EXPECT_EQ(row[1], 0xFFFF0000u);  // the red fill over the blue image
    EXPECT_EQ(row[6], 0xFF0000FFu);
}

}  // namespace
}  // namespace draw
