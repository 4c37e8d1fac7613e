/*
 * Builds reusable shapes on a cairo context and converts pixels between engine textures and cairo
 * image surfaces. The shape helpers only append to the current path, so the caller still has to
 * fill or stroke it; stroke() paints the path and leaves it empty. The two converters mirror each
 * other: both flip the row order, one multiplies colour by alpha and the other divides it out
 * again.
 */
#include "platform/cairo_util.h"

#include <algorithm>
#include <cmath>

namespace platform::detail {

namespace {
constexpr double kPi = 3.14159265358979323846;
}  // namespace

void circle(cairo_t* cr, double x, double y, double r) {
    cairo_new_sub_path(cr);
    cairo_arc(cr, x, y, r, 0, 2 * kPi);
}

// The unit circle is stretched by the matrix while the path is built, and the matrix is restored
// before anyone strokes it, so the outline keeps an even width. Both radii must be non-zero,
// because cairo rejects a scale of zero and puts the context in an error state.
void ellipse(cairo_t* cr, double x, double y, double rx, double ry) {
    cairo_save(cr);
    cairo_translate(cr, x, y);
    cairo_scale(cr, rx, ry);
    cairo_new_sub_path(cr);
    cairo_arc(cr, 0, 0, 1, 0, 2 * kPi);
    cairo_restore(cr);
}

void stroke(cairo_t* cr, engine::Color c, double width) {
    setColor(cr, c);
    cairo_set_line_width(cr, width);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    cairo_stroke(cr);
}

void roundedRect(cairo_t* cr, double x, double y, double w, double h, double r) {
    // Caps the radius at half the shorter side so opposite corners can't overlap: a box 10 high
    // asked for radius 8 gets 5.
    r = std::min({r, w / 2, h / 2});
    cairo_new_sub_path(cr);
    cairo_arc(cr, x + w - r, y + r, r, -kPi / 2, 0);
    cairo_arc(cr, x + w - r, y + h - r, r, 0, kPi / 2);
    cairo_arc(cr, x + r, y + h - r, r, kPi / 2, kPi);
    cairo_arc(cr, x + r, y + r, r, kPi, 3 * kPi / 2);
    cairo_close_path(cr);
}

void starPath(cairo_t* cr, double cx, double cy, double outer, double inner) {
    cairo_new_sub_path(cr);
    for (int i = 0; i < 10; ++i) {
        // Points are 36 degrees apart, alternating outer and inner radius. As y grows downwards,
        // -kPi / 2 is straight up.
        const double a = -kPi / 2 + i * kPi / 5;
        const double r = (i % 2 == 0) ? outer : inner;
        const double x = cx + r * std::cos(a);
        const double y = cy + r * std::sin(a);
        if (i == 0) {
            cairo_move_to(cr, x, y);
        } else {
            cairo_line_to(cr, x, y);
        }
    }
    cairo_close_path(cr);
}

void textureToSurface(const engine::Texture& texture, cairo_surface_t* surface) {
    // Pending drawing must reach the pixel memory before it is touched directly; the mark_dirty at
    // the end tells cairo that the memory changed behind its back.
    cairo_surface_flush(surface);
    const int w = std::min(texture.width(), cairo_image_surface_get_width(surface));
    const int h = std::min(texture.height(), cairo_image_surface_get_height(surface));
    const int stride = cairo_image_surface_get_stride(surface);
    unsigned char* data = cairo_image_surface_get_data(surface);
    const int bpp = texture.bytesPerPixel();
    const std::uint8_t* src = texture.pixels().data();
    for (int y = 0; y < h; ++y) {
        // Surface row 0 is the texture's last row. If the sizes differ, only the overlap at the
        // top left is copied.
        const std::uint8_t* in = src + static_cast<std::size_t>(texture.height() - 1 - y) *
                                           static_cast<std::size_t>(texture.width()) *
                                           static_cast<std::size_t>(bpp);
        auto* out = reinterpret_cast<std::uint32_t*>(data + y * stride);
        for (int x = 0; x < w; ++x, in += bpp) {
            const std::uint32_t a = bpp == 4 ? in[3] : 255u;
            // Adding 127 rounds to nearest: 200 at alpha 128 is stored as 100.
            const std::uint32_t r = (in[0] * a + 127u) / 255u;
            const std::uint32_t g = (in[1] * a + 127u) / 255u;
            const std::uint32_t b = (in[2] * a + 127u) / 255u;
            out[x] = (a << 24) | (r << 16) | (g << 8) | b;
        }
    }
    cairo_surface_mark_dirty(surface);
}

void surfaceToTexture(cairo_surface_t* surface, engine::Texture& texture) {
    cairo_surface_flush(surface);
    const int w = std::min(texture.width(), cairo_image_surface_get_width(surface));
    const int h = std::min(texture.height(), cairo_image_surface_get_height(surface));
    const int stride = cairo_image_surface_get_stride(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    const int bpp = texture.bytesPerPixel();
    std::uint8_t* dst = texture.pixels().data();
    for (int y = 0; y < h; ++y) {
        std::uint8_t* out = dst + static_cast<std::size_t>(texture.height() - 1 - y) *
                                      static_cast<std::size_t>(texture.width()) *
                                      static_cast<std::size_t>(bpp);
        const auto* in = reinterpret_cast<const std::uint32_t*>(data + y * stride);
        for (int x = 0; x < w; ++x, out += bpp) {
            const std::uint32_t p = in[x];
            const std::uint32_t a = p >> 24;
            if (a == 255u) {
                // Opaque (photographs are): nothing to divide.
                out[0] = static_cast<std::uint8_t>(p >> 16);
                out[1] = static_cast<std::uint8_t>(p >> 8);
                out[2] = static_cast<std::uint8_t>(p);
                if (bpp == 4) {
                    out[3] = 255;
                }
                continue;
            }
            auto unpremultiply = [a](std::uint32_t c) {
                // Fully transparent pixels become black rather than dividing by zero, and the cap
                // keeps a colour larger than its alpha within a byte. Rounding can lose a step:
                // 100 at alpha 128 comes back as 199, not 200.
                return static_cast<std::uint8_t>(a == 0 ? 0
                                                        : std::min(255u, (c * 255u + a / 2) / a));
            };
            out[0] = unpremultiply((p >> 16) & 0xFFu);
            out[1] = unpremultiply((p >> 8) & 0xFFu);
            out[2] = unpremultiply(p & 0xFFu);
            if (bpp == 4) {
                out[3] = static_cast<std::uint8_t>(a);
            }
        }
    }
}

}  // namespace platform::detail
