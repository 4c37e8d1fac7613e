/*
 * Adds the outlines the painters share to the pen's current path as arcs and lines; only stroke()
 * puts ink down, and the other functions leave that to the caller.
 */
#include "draw/draw_util.h"

#include <algorithm>
#include <cmath>

namespace draw::detail {

namespace {
constexpr double kPi = 3.14159265358979323846;
}  // namespace

void circle(Painter& pen, double x, double y, double r) {
    pen.newSubPath();
    pen.arc(x, y, r, 0, 2 * kPi);
}

void ellipse(Painter& pen, double x, double y, double rx, double ry) {
    // The scale is undone once the arc is in the path, so a later stroke keeps an even width.
    pen.save();
    pen.translate(x, y);
    pen.scale(rx, ry);
    pen.newSubPath();
    pen.arc(0, 0, 1, 0, 2 * kPi);
    pen.restore();
}

void stroke(Painter& pen, engine::Color c, double width) {
    setColor(pen, c);
    pen.setLineWidth(width);
    pen.setLineCap(LineCap::Round);
    pen.setLineJoin(LineJoin::Round);
    pen.stroke();
}

void roundedRect(Painter& pen, double x, double y, double w, double h, double r) {
    // A larger radius would make the corner arcs overlap: a 40 by 10 box asked for 8 gets 5.
    r = std::min({r, w / 2, h / 2});
    pen.newSubPath();
    pen.arc(x + w - r, y + r, r, -kPi / 2, 0);
    pen.arc(x + w - r, y + h - r, r, 0, kPi / 2);
    pen.arc(x + r, y + h - r, r, kPi / 2, kPi);
    pen.arc(x + r, y + r, r, kPi, 3 * kPi / 2);
    pen.closePath();
}

void starPath(Painter& pen, double cx, double cy, double outer, double inner) {
    pen.newSubPath();
    for (int i = 0; i < 10; ++i) {
        const double a = -kPi / 2 + i * kPi / 5;
        // Even steps take the outer radius, odd ones the inner, 36 degrees apart.
        const double r = (i % 2 == 0) ? outer : inner;
        const double x = cx + r * std::cos(a);
        const double y = cy + r * std::sin(a);
        if (i == 0) {
            pen.moveTo(x, y);
        } else {
            pen.lineTo(x, y);
        }
    }
    pen.closePath();
}

}  // namespace draw::detail
