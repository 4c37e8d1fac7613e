#include "platform/cairo_util.h"

#include <algorithm>
#include <cmath>

namespace platform::detail {

void textureToSurface(const engine::Texture& texture, cairo_surface_t* surface) {
    cairo_surface_flush(surface);
    const int w = std::min(texture.width(), cairo_image_surface_get_width(surface));
    const int h = std::min(texture.height(), cairo_image_surface_get_height(surface));
    const int stride = cairo_image_surface_get_stride(surface);
    unsigned char* data = cairo_image_surface_get_data(surface);
    const int bpp = texture.bytesPerPixel();
    const std::uint8_t* src = texture.pixels().data();
    for (int y = 0; y < h; ++y) {
        const std::uint8_t* in = src + static_cast<std::size_t>(texture.height() - 1 - y) *
                                           static_cast<std::size_t>(texture.width()) *
                                           static_cast<std::size_t>(bpp);
        auto* out = reinterpret_cast<std::uint32_t*>(data + y * stride);
        for (int x = 0; x < w; ++x, in += bpp) {
            const std::uint32_t a = bpp == 4 ? in[3] : 255u;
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
