/*
 * Renders the icon with the game's own drawing code into a cairo image, then hands it out as raw
 * pixels, as the window's icon or as a PNG file. The window needs cairo's premultiplied pixels
 * converted to straight alpha; the PNG path leaves that to cairo.
 */
#include "platform/app_icon.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include <SDL.h>

#include "draw/app_icon.h"
#include "engine/log.h"
#include "platform/cairo_painter.h"

namespace platform {
namespace {

std::unique_ptr<CairoImage> render(int size) {
    auto image = std::make_unique<CairoImage>(size, size, false);
    draw::paintAppIcon(image->painter(), size);
    return image;
}

}  // namespace

// surface() flushes cairo's drawing before the bytes are read, and rows are stepped by cairo's
// stride, which need not equal the width times 4.
std::vector<std::uint8_t> appIconPixels(int size) {
    auto image = render(size);
    cairo_surface_t* surface = image->surface();
    const unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    std::vector<std::uint8_t> out(static_cast<std::size_t>(size) * size * 4);
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            std::uint32_t argb;
            // Cairo stores a pixel as one 32-bit word in the machine's byte order, so channels are
            // taken by shifting, not by byte position.
            std::memcpy(&argb, data + y * stride + x * 4, 4);
            const std::uint32_t a = argb >> 24;
            // Divides by alpha, rounding to nearest: 64 stored at alpha 128 gives (16320 + 64) /
            // 128 = 128. Alpha 0 gives 0 and avoids the division.
            auto channel = [&](int shift) -> std::uint8_t {
                const std::uint32_t c = (argb >> shift) & 0xffu;
                // Cairo keeps premultiplied alpha; the window wants it straight.
                return static_cast<std::uint8_t>(a == 0 ? 0
                                                        : std::min(255u, (c * 255 + a / 2) / a));
            };
            std::uint8_t* p = &out[(static_cast<std::size_t>(y) * size + x) * 4];
            p[0] = channel(16);
            p[1] = channel(8);
            p[2] = channel(0);
            p[3] = static_cast<std::uint8_t>(a);
        }
    }
    return out;
}

void setWindowIcon(SDL_Window* window) {
    // Large enough for a task bar at twice the usual scale.
    constexpr int kSize = 128;
    // The SDL surface only points at these bytes, so the vector must outlive it.
    std::vector<std::uint8_t> pixels = appIconPixels(kSize);
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(pixels.data(), kSize, kSize, 32,
                                                              kSize * 4, SDL_PIXELFORMAT_RGBA32);
    if (surface == nullptr) {
        engine::Log::write(std::string("app icon: no surface for the window icon: ") +
                           SDL_GetError());
        return;
    }
    SDL_SetWindowIcon(window, surface);
    SDL_FreeSurface(surface);
}

bool writeAppIconPng(const std::string& path, int size) {
    auto image = render(size);
    if (cairo_surface_write_to_png(image->surface(), path.c_str()) != CAIRO_STATUS_SUCCESS) {
        engine::Log::write("app icon: " + path + ": cannot be written");
        return false;
    }
    return true;
}

}  // namespace platform
