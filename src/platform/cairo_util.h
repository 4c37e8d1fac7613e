#pragma once

// Private to the platform folder: the one place where engine pixels meet
// cairo surfaces.

#include <cstdint>

#include <cairo.h>

#include "engine/math.h"
#include "engine/texture.h"

namespace platform::detail {

// Owns a cairo surface (or context) and releases it once.
struct SurfaceDeleter {
    void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};
struct ContextDeleter {
    void operator()(cairo_t* c) const { cairo_destroy(c); }
};

inline void setColor(cairo_t* cr, engine::Color c, float alpha = 1.0f) {
    cairo_set_source_rgba(cr, c.r, c.g, c.b, static_cast<double>(c.a) * alpha);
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
void roundedRect(cairo_t* cr, double x, double y, double w, double h, double r);
void circle(cairo_t* cr, double x, double y, double r);
void ellipse(cairo_t* cr, double x, double y, double rx, double ry);
// Strokes the current path with round caps and joins.
void stroke(cairo_t* cr, engine::Color c, double width);
// A five-pointed star, its first point straight up.
void starPath(cairo_t* cr, double cx, double cy, double outer, double inner);

// Copies a texture (rows from the bottom, straight alpha) into an ARGB32
// image surface of the same size (rows from the top, premultiplied).
void textureToSurface(const engine::Texture& texture, cairo_surface_t* surface);
// The reverse: writes the surface into the texture's pixels.
void surfaceToTexture(cairo_surface_t* surface, engine::Texture& texture);

}  // namespace platform::detail
