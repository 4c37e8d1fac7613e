#include "draw/office_painter.h"

#include <cmath>
#include <memory>

#include "draw/draw_util.h"

namespace draw {

namespace {

using detail::roundedRect;
using detail::setColor;
using engine::Color;

constexpr double kPi = 3.14159265358979323846;
constexpr Color kInk{0.13f, 0.12f, 0.16f, 1.0f};
constexpr Color kSkin{1.0f, 0.80f, 0.66f, 1.0f};
constexpr Color kSleeve{0.27f, 0.45f, 0.85f, 1.0f};
constexpr Color kCuff{0.96f, 0.96f, 0.98f, 1.0f};
constexpr Color kWood{0.78f, 0.52f, 0.32f, 1.0f};

void fillOutlined(Painter& pen, Color fill, double width) {
    setColor(pen, fill);
    pen.fillPreserve();
    setColor(pen, kInk);
    pen.setLineWidth(width);
    pen.stroke();
}

// A soft shadow: the path filled a few times, larger and fainter each time.
void softShadow(Painter& pen, double x, double y, double w, double h, double r) {
    for (int i = 3; i >= 1; --i) {
        const double grow = i * 1.5;
        roundedRect(pen, x - grow + 2, y - grow + 3, w + 2 * grow, h + 2 * grow, r + grow);
        pen.setColor(0, 0, 0, 0.07);
        pen.fill();
    }
}

// The lamp's warm pool down the wall. pixman spends about 10 ns a pixel on
// a radial gradient, 15 ms over the wall of a 1080 x 1920 screen, where the
// rest of the wall costs a third of that; the pool is smooth, so it is
// painted at an eighth of the wall's resolution and stretched over it,
// within half a level of 255 of painting it at full size.
void lampPool(Painter& pen) {
    Gradient pool = Gradient::radial(16, 4, 0, 16, 4, 80);
    pool.addStop(0, 1.0, 0.88, 0.62, 0.30);
    pool.addStop(0.5, 1.0, 0.85, 0.60, 0.10);
    pool.addStop(1, 1.0, 0.85, 0.60, 0.0);
    // Stretched by exactly 8 from a whole pixel, so that the stretch of a band
    // of the wall (prepared ahead) samples as that of the whole wall does.
    constexpr double kShrink = 8;
    const Matrix m = pen.getTransform();
    const double sx = m.xx;
    const double sy = m.yy;
    const int w = static_cast<int>(std::ceil(sx * 100 / kShrink)) + 2;
    const int h = static_cast<int>(std::ceil(sy * 100 / kShrink)) + 2;
    if (m.xy != 0.0 || m.yx != 0.0 || !(sx > 0.0) || !(sy > 0.0) || m.x0 != std::round(m.x0) ||
        m.y0 != std::round(m.y0) || w < 6 || h < 6) {
        pen.rectangle(0, 0, 100, 100);
        pen.setGradient(pool);
        pen.fill();
        return;
    }
    // A pixel to spare on every side, so that the stretch samples the pool
    // itself up to the wall's edges.
    std::unique_ptr<Image> small = pen.createImage(w, h);
    Painter& light = small->painter();
    light.translate(1, 1);
    light.scale(sx / kShrink, sy / kShrink);
    light.rectangle(-100, -100, 300, 300);
    light.setGradient(pool);
    light.fill();
    pen.save();
    pen.rectangle(0, 0, 100, 100);
    pen.clip();
    pen.drawImage(*small, Matrix{kShrink / sx, 0, 0, kShrink / sy, -kShrink / sx, -kShrink / sy},
                  {.filter = Filter::Bilinear});
    pen.restore();
    // A recording of the screen (a wall too large to cache) draws it later.
    dropImage(small);
}

}  // namespace

void officeDesk(Painter& pen) {
    // The wall behind, then the desk top in perspective: its far edge narrower
    // than the screen, its near edge past both sides.
    Gradient top = Gradient::linear(0, 8, 0, 100);
    top.addStop(0, kWood.r * 0.8, kWood.g * 0.8, kWood.b * 0.8);
    top.addStop(1, kWood.r * 1.12, kWood.g * 1.12, kWood.b * 1.12);
    pen.moveTo(8, 10);
    pen.lineTo(92, 10);
    pen.lineTo(112, 100);
    pen.lineTo(-12, 100);
    pen.closePath();
    pen.setGradient(top);
    pen.fill();
    // The planks' seams run towards the far edge.
    for (int i = 1; i < 5; ++i) {
        const double far = 8 + 84.0 * i / 5;
        const double near = -12 + 124.0 * i / 5;
        pen.moveTo(far, 10);
        pen.lineTo(near, 100);
    }
    pen.setColor(0.35, 0.2, 0.1, 0.35);
    pen.setLineWidth(0.35);
    pen.stroke();
    // The far edge's bright rim, where the light from the top left catches it.
    pen.moveTo(8, 10);
    pen.lineTo(92, 10);
    pen.setColor(1, 0.92, 0.8, 0.8);
    pen.setLineWidth(1.2);
    pen.stroke();
    // Papers and a pencil to the left, a mug's shadow to the right.
    pen.save();
    pen.translate(14, 24);
    pen.rotate(-0.12);
    softShadow(pen, 0, 0, 18, 14, 1);
    roundedRect(pen, 0, 0, 18, 14, 1);
    fillOutlined(pen, Color{0.99f, 0.98f, 0.94f, 1.0f}, 0.4);
    for (double y = 4; y < 12; y += 2.5) {
        pen.moveTo(3, y);
        pen.lineTo(15, y);
    }
    pen.setColor(0.55, 0.7, 0.9, 1);
    pen.setLineWidth(0.4);
    pen.stroke();
    pen.restore();
    pen.save();
    pen.translate(70, 30);
    pen.rotate(0.5);
    roundedRect(pen, 0, 0, 22, 2.2, 1);
    fillOutlined(pen, Color{1.0f, 0.8f, 0.2f, 1.0f}, 0.3);
    pen.restore();
    pen.save();
    pen.translate(84, 18);
    pen.scale(1.0, 1.4);
    pen.arc(0, 0, 6, 0, 2 * kPi);
    pen.setColor(0, 0, 0, 0.15);
    pen.fill();
    pen.arc(-1, -1.5, 5, 0, 2 * kPi);
    fillOutlined(pen, Color{0.93f, 0.33f, 0.38f, 1.0f}, 0.5);
    pen.arc(-1, -1.5, 3.6, 0, 2 * kPi);
    setColor(pen, Color{0.42f, 0.26f, 0.16f, 1.0f});
    pen.fill();
    pen.restore();
    // The near edge's soft shade, so the desk reads as coming towards the player.
    Gradient shade = Gradient::linear(0, 70, 0, 100);
    shade.addStop(0, 0, 0, 0, 0);
    shade.addStop(1, 0, 0, 0, 0.25);
    pen.rectangle(-12, 70, 124, 30);
    pen.setGradient(shade);
    pen.fill();
}

void officeHand(Painter& pen, bool left) {
    // Drawn as the right hand; the left one is its mirror image. The card's
    // side edge runs down the middle of the box (x = 50).
    pen.save();
    if (left) {
        pen.translate(100, 0);
        pen.scale(-1, 1);
    }
    // The sleeve comes up from below the screen, with its cuff at the wrist.
    pen.moveTo(46, 100);
    pen.curveTo(46, 84, 50, 74, 56, 66);
    pen.lineTo(90, 70);
    pen.curveTo(94, 80, 96, 92, 98, 100);
    pen.closePath();
    fillOutlined(pen, kSleeve, 2);
    pen.moveTo(60, 78);
    pen.curveTo(64, 88, 66, 94, 66, 100);
    pen.setColor(0, 0, 0, 0.18);
    pen.setLineWidth(2);
    pen.stroke();
    roundedRect(pen, 54, 60, 38, 12, 5);
    fillOutlined(pen, kCuff, 2);
    // The palm and fingers behind the card, outside its edge.
    roundedRect(pen, 50, 26, 34, 38, 14);
    fillOutlined(pen, kSkin, 2);
    for (double y : {34.0, 42.0, 50.0}) {
        pen.moveTo(70, y);
        pen.lineTo(82, y);
    }
    pen.setColor(0.55, 0.3, 0.25, 0.55);
    pen.setLineWidth(1.5);
    pen.stroke();
    // The fingertips curl round onto the card's face.
    for (double y : {29.0, 38.0, 47.0}) {
        roundedRect(pen, 42, y, 14, 8, 4);
        fillOutlined(pen, kSkin, 1.6);
    }
    // The thumb presses the card's face from below.
    pen.save();
    pen.translate(48, 60);
    pen.rotate(-0.5);
    roundedRect(pen, -20, -6, 26, 12, 6);
    fillOutlined(pen, kSkin, 2);
    roundedRect(pen, -18, -3.5, 7, 7, 3);
    pen.setColor(1, 0.93, 0.88, 0.9);
    pen.fill();
    pen.restore();
    // Light from the top left: a soft highlight on the back of the hand.
    pen.arc(60, 34, 6, 0, 2 * kPi);
    pen.setColor(1, 1, 1, 0.25);
    pen.fill();
    pen.restore();
}

void officeStamp(Painter& pen, bool accept) {
    const Color face = accept ? Color{0.25f, 0.78f, 0.36f, 1.0f} : Color{0.93f, 0.27f, 0.27f, 1.0f};
    pen.arc(52, 54, 44, 0, 2 * kPi);
    pen.setColor(0, 0, 0, 0.18);
    pen.fill();
    pen.arc(50, 50, 44, 0, 2 * kPi);
    fillOutlined(pen, face, 3);
    pen.arc(50, 50, 36, 0, 2 * kPi);
    pen.setColor(1, 1, 1, 0.6);
    pen.setLineWidth(2.5);
    pen.stroke();
    pen.setLineCap(LineCap::Round);
    pen.setLineJoin(LineJoin::Round);
    pen.setColor(1, 1, 1, 1);
    pen.setLineWidth(10);
    if (accept) {
        pen.moveTo(31, 52);
        pen.lineTo(45, 66);
        pen.lineTo(70, 36);
    } else {
        pen.moveTo(34, 34);
        pen.lineTo(66, 66);
        pen.moveTo(66, 34);
        pen.lineTo(34, 66);
    }
    pen.stroke();
    // The top-left light's sheen.
    pen.arc(36, 32, 10, 0, 2 * kPi);
    pen.setColor(1, 1, 1, 0.18);
    pen.fill();
}

void officeWall(Painter& pen) {
    // Deep teal paper, so that the light labels over it still read; the lamp
    // at the top left throws a warm pool down the wall.
    Gradient paper = Gradient::linear(0, 0, 0, 100);
    paper.addStop(0, 0.13, 0.25, 0.34);
    paper.addStop(1, 0.19, 0.36, 0.45);
    pen.rectangle(0, 0, 100, 100);
    pen.setGradient(paper);
    pen.fill();
    for (double x = 2; x < 100; x += 7) {
        pen.rectangle(x, 0, 2.5, 74);
    }
    pen.setColor(1, 1, 1, 0.045);
    pen.fill();
    lampPool(pen);
    // Wood panelling below a rail, down to the desk.
    const Color panel{0.56f, 0.34f, 0.22f, 1.0f};
    pen.rectangle(0, 76, 100, 24);
    setColor(pen, panel);
    pen.fill();
    for (double x = 3; x < 100; x += 24) {
        roundedRect(pen, x, 80, 19, 18, 1.2);
        setColor(pen, detail::shade(panel, 0.86f));
        pen.fillPreserve();
        pen.setColor(1, 0.9, 0.75, 0.22);
        pen.setLineWidth(0.35);
        pen.stroke();
    }
    // The rail, lit on its top edge, with its shadow on the panels below.
    pen.rectangle(0, 76, 100, 2.2);
    pen.setColor(0, 0, 0, 0.22);
    pen.fill();
    pen.rectangle(0, 73.5, 100, 2.8);
    setColor(pen, Color{0.70f, 0.45f, 0.28f, 1.0f});
    pen.fill();
    pen.rectangle(0, 73.5, 100, 0.7);
    pen.setColor(1, 0.92, 0.78, 0.55);
    pen.fill();
}

void officePoster(Painter& pen) {
    // A framed show poster: a star under spotlights over a film strip.
    softShadow(pen, 18, 5, 64, 90, 3);
    roundedRect(pen, 18, 5, 64, 90, 3);
    fillOutlined(pen, Color{0.98f, 0.76f, 0.25f, 1.0f}, 1.5);
    Gradient sky = Gradient::linear(0, 10, 0, 90);
    sky.addStop(0, 0.93, 0.30, 0.36);
    sky.addStop(1, 0.55, 0.16, 0.42);
    pen.rectangle(23, 10, 54, 80);
    pen.setGradient(sky);
    pen.fill();
    pen.save();
    pen.rectangle(23, 10, 54, 80);
    pen.clip();
    for (const double x : {30.0, 70.0}) {
        pen.moveTo(x, 10);
        pen.lineTo(50 - 10, 62);
        pen.lineTo(50 + 10, 62);
        pen.closePath();
        pen.setColor(1, 0.95, 0.75, 0.18);
        pen.fill();
    }
    pen.restore();
    detail::starPath(pen, 50, 45, 17, 7.5);
    fillOutlined(pen, Color{1.0f, 0.86f, 0.22f, 1.0f}, 1.2);
    detail::starPath(pen, 47.5, 41.5, 6, 2.6);
    pen.setColor(1, 1, 1, 0.45);
    pen.fill();
    roundedRect(pen, 23, 72, 54, 12, 0.5);
    setColor(pen, kInk);
    pen.fill();
    for (double x = 25; x < 76; x += 6) {
        roundedRect(pen, x, 73.5, 3, 2.2, 0.6);
        roundedRect(pen, x, 80.3, 3, 2.2, 0.6);
    }
    pen.setColor(1, 1, 1, 0.85);
    pen.fill();
    // The glass catches the lamp at its top left.
    pen.moveTo(23, 10);
    pen.lineTo(45, 10);
    pen.lineTo(23, 40);
    pen.closePath();
    pen.setColor(1, 1, 1, 0.12);
    pen.fill();
}

void officeClock(Painter& pen) {
    pen.arc(53, 54, 44, 0, 2 * kPi);
    pen.setColor(0, 0, 0, 0.22);
    pen.fill();
    pen.arc(50, 50, 44, 0, 2 * kPi);
    fillOutlined(pen, Color{0.93f, 0.33f, 0.38f, 1.0f}, 2);
    pen.arc(50, 50, 36, 0, 2 * kPi);
    fillOutlined(pen, Color{0.99f, 0.97f, 0.92f, 1.0f}, 1.5);
    pen.setLineCap(LineCap::Round);
    for (int i = 0; i < 12; ++i) {
        const double a = i * kPi / 6;
        const double inner = i % 3 == 0 ? 26 : 29;
        pen.moveTo(50 + inner * std::sin(a), 50 - inner * std::cos(a));
        pen.lineTo(50 + 32 * std::sin(a), 50 - 32 * std::cos(a));
    }
    setColor(pen, kInk);
    pen.setLineWidth(2.5);
    pen.stroke();
    // Ten past ten: the hands open like a smile.
    pen.moveTo(50, 50);
    pen.lineTo(50 + 17 * std::sin(-kPi / 3), 50 - 17 * std::cos(-kPi / 3));
    pen.setLineWidth(4.5);
    pen.stroke();
    pen.moveTo(50, 50);
    pen.lineTo(50 + 26 * std::sin(kPi / 3), 50 - 26 * std::cos(kPi / 3));
    pen.setLineWidth(3);
    pen.stroke();
    pen.arc(50, 50, 3.5, 0, 2 * kPi);
    fillOutlined(pen, Color{0.93f, 0.33f, 0.38f, 1.0f}, 1);
    pen.arc(36, 32, 12, 0, 2 * kPi);
    pen.setColor(1, 1, 1, 0.2);
    pen.fill();
}

}  // namespace draw
