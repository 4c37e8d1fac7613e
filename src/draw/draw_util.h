#pragma once

// Shared by the painters: colours and the paths they all use.

#include <cstdint>

#include "draw/painter.h"
#include "engine/math.h"

namespace draw::detail {

inline void setColor(Painter& pen, engine::Color c, float alpha = 1.0f) {
    pen.setColor(c.r, c.g, c.b, static_cast<double>(c.a) * alpha);
}

// Scales every channel by f (f > 1 lightens), alpha kept.
inline engine::Color shade(engine::Color c, float f) {
    return engine::Color{engine::clamp01(c.r * f), engine::clamp01(c.g * f),
                         engine::clamp01(c.b * f), c.a};
}

inline engine::Color mix(engine::Color a, engine::Color b, float f) {
    return engine::lerp(a, b, f);
}

// Paths shared by the painters; each starts a sub-path of its own.
void roundedRect(Painter& pen, double x, double y, double w, double h, double r);
void circle(Painter& pen, double x, double y, double r);
void ellipse(Painter& pen, double x, double y, double rx, double ry);
// Strokes the current path with round caps and joins.
void stroke(Painter& pen, engine::Color c, double width);
// A five-pointed star, its first point straight up.
void starPath(Painter& pen, double cx, double cy, double outer, double inner);

}  // namespace draw::detail
