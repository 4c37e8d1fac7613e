#include "draw/app_icon.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "draw/character_painter.h"
#include "draw/draw_util.h"

namespace draw {
namespace {

using detail::roundedRect;
using detail::setColor;
using detail::starPath;
using engine::Color;

constexpr double kPi = 3.14159265358979323846;

}  // namespace

// Drawn on a 100 × 100 canvas scaled to `size` pixels.
void paintAppIcon(Painter& pen, int size) {
    const double scale = size / 100.0;
    pen.scale(scale, scale);
    // The tile: the menu's night purple, lighter at the top, with a thin
    // bright rim so that it reads on dark and light panels alike.
    roundedRect(pen, 4, 4, 92, 92, 20);
    Gradient tile = Gradient::linear(0, 4, 0, 96);
    tile.addStop(0.0, 0.42, 0.24, 0.62);
    tile.addStop(1.0, 0.13, 0.09, 0.24);
    pen.setGradient(tile);
    pen.fillPreserve();
    pen.save();
    pen.clipPreserve();

    // The spotlight: a warm cone from above and its pool on the stage.
    pen.moveTo(42, 0);
    pen.lineTo(58, 0);
    pen.lineTo(82, 100);
    pen.lineTo(18, 100);
    pen.closePath();
    Gradient cone = Gradient::linear(0, 0, 0, 100);
    cone.addStop(0.0, 1.0, 0.95, 0.80, 0.40);
    cone.addStop(1.0, 1.0, 0.85, 0.55, 0.04);
    pen.setGradient(cone);
    pen.fill();

    pen.save();
    pen.translate(50, 90);
    pen.scale(1.0, 0.28);
    pen.arc(0, 0, 34, 0, 2 * kPi);
    pen.restore();
    setColor(pen, Color{1.0f, 0.80f, 0.45f, 1.0f}, 0.35f);
    pen.fill();

    // The candidate, a happy one, from the chest up.
    CharacterPainter painter;
    CharacterLook look;
    look.hairStyle = 0;
    look.hair = Color{0.36f, 0.20f, 0.10f, 1.0f};
    look.iris = Color{0.20f, 0.45f, 0.30f, 1.0f};
    look.eyeShape = 1;
    look.male = false;
    const EmotionLook joy = emotionLook(1);
    look.mouth = joy.mouth;
    look.eyebrowExpression = joy.eyebrowExpression;
    // In device pixels: the painter caches the figure at the size it is given.
    pen.save();
    pen.identityMatrix();
    painter.paint(pen, look, 15 * scale, 20 * scale, 70 * scale, 140 * scale, 0.0);
    pen.restore();
    pen.restore();

    // The tile's rim, over the figure.
    roundedRect(pen, 5, 5, 90, 90, 19);
    pen.setLineWidth(2.0);
    setColor(pen, Color{1.0f, 1.0f, 1.0f, 1.0f}, 0.16f);
    pen.stroke();

    // The perfect hire's star, top right, with a soft shadow and a shine.
    starPath(pen, 76, 26, 17, 7.5);
    setColor(pen, Color{0.0f, 0.0f, 0.0f, 1.0f}, 0.30f);
    pen.save();
    pen.translate(1.2, 2.0);
    pen.fill();
    pen.restore();
    starPath(pen, 75, 24, 17, 7.5);
    Gradient gold = Gradient::linear(0, 8, 0, 40);
    gold.addStop(0.0, 1.0, 0.87, 0.35);
    gold.addStop(1.0, 0.98, 0.58, 0.13);
    pen.setGradient(gold);
    pen.fillPreserve();
    pen.setLineWidth(1.6);
    pen.setLineJoin(LineJoin::Round);
    setColor(pen, Color{0.62f, 0.33f, 0.06f, 1.0f});
    pen.stroke();
    pen.moveTo(70, 18);
    pen.lineTo(74, 13);
    pen.setLineWidth(2.2);
    pen.setLineCap(LineCap::Round);
    setColor(pen, Color{1.0f, 1.0f, 0.9f, 1.0f}, 0.8f);
    pen.stroke();
}

}  // namespace draw
