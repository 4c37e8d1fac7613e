#include "draw/office_painter.h"

#include <cmath>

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

}  // namespace draw
