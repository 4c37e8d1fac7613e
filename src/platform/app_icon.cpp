#include "platform/app_icon.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include <SDL.h>

#include "engine/log.h"
#include "platform/cairo_util.h"
#include "platform/character_painter.h"

namespace platform {
namespace {

using detail::roundedRect;
using detail::setColor;
using detail::starPath;
using engine::Color;

constexpr double kPi = 3.14159265358979323846;

// Drawn on a 100 × 100 canvas scaled to `size` pixels.
void paintIcon(cairo_t* cr, int size) {
    const double scale = size / 100.0;
    cairo_scale(cr, scale, scale);
    // The tile: the menu's night purple, lighter at the top, with a thin
    // bright rim so that it reads on dark and light panels alike.
    roundedRect(cr, 4, 4, 92, 92, 20);
    cairo_pattern_t* tile = cairo_pattern_create_linear(0, 4, 0, 96);
    cairo_pattern_add_color_stop_rgb(tile, 0.0, 0.42, 0.24, 0.62);
    cairo_pattern_add_color_stop_rgb(tile, 1.0, 0.13, 0.09, 0.24);
    cairo_set_source(cr, tile);
    cairo_fill_preserve(cr);
    cairo_pattern_destroy(tile);
    cairo_save(cr);
    cairo_clip_preserve(cr);

    // The spotlight: a warm cone from above and its pool on the stage.
    cairo_move_to(cr, 42, 0);
    cairo_line_to(cr, 58, 0);
    cairo_line_to(cr, 82, 100);
    cairo_line_to(cr, 18, 100);
    cairo_close_path(cr);
    cairo_pattern_t* cone = cairo_pattern_create_linear(0, 0, 0, 100);
    cairo_pattern_add_color_stop_rgba(cone, 0.0, 1.0, 0.95, 0.80, 0.40);
    cairo_pattern_add_color_stop_rgba(cone, 1.0, 1.0, 0.85, 0.55, 0.04);
    cairo_set_source(cr, cone);
    cairo_fill(cr);
    cairo_pattern_destroy(cone);

    cairo_save(cr);
    cairo_translate(cr, 50, 90);
    cairo_scale(cr, 1.0, 0.28);
    cairo_arc(cr, 0, 0, 34, 0, 2 * kPi);
    cairo_restore(cr);
    setColor(cr, Color{1.0f, 0.80f, 0.45f, 1.0f}, 0.35f);
    cairo_fill(cr);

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
    cairo_save(cr);
    cairo_identity_matrix(cr);
    painter.paint(cr, look, 15 * scale, 20 * scale, 70 * scale, 140 * scale, 0.0);
    cairo_restore(cr);
    cairo_restore(cr);

    // The tile's rim, over the figure.
    roundedRect(cr, 5, 5, 90, 90, 19);
    cairo_set_line_width(cr, 2.0);
    setColor(cr, Color{1.0f, 1.0f, 1.0f, 1.0f}, 0.16f);
    cairo_stroke(cr);

    // The perfect hire's star, top right, with a soft shadow and a shine.
    starPath(cr, 76, 26, 17, 7.5);
    setColor(cr, Color{0.0f, 0.0f, 0.0f, 1.0f}, 0.30f);
    cairo_save(cr);
    cairo_translate(cr, 1.2, 2.0);
    cairo_fill(cr);
    cairo_restore(cr);
    starPath(cr, 75, 24, 17, 7.5);
    cairo_pattern_t* gold = cairo_pattern_create_linear(0, 8, 0, 40);
    cairo_pattern_add_color_stop_rgb(gold, 0.0, 1.0, 0.87, 0.35);
    cairo_pattern_add_color_stop_rgb(gold, 1.0, 0.98, 0.58, 0.13);
    cairo_set_source(cr, gold);
    cairo_fill_preserve(cr);
    cairo_pattern_destroy(gold);
    cairo_set_line_width(cr, 1.6);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    setColor(cr, Color{0.62f, 0.33f, 0.06f, 1.0f});
    cairo_stroke(cr);
    cairo_move_to(cr, 70, 18);
    cairo_line_to(cr, 74, 13);
    cairo_set_line_width(cr, 2.2);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    setColor(cr, Color{1.0f, 1.0f, 0.9f, 1.0f}, 0.8f);
    cairo_stroke(cr);
}

std::unique_ptr<cairo_surface_t, detail::SurfaceDeleter> render(int size) {
    std::unique_ptr<cairo_surface_t, detail::SurfaceDeleter> surface(
        cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size, size));
    std::unique_ptr<cairo_t, detail::ContextDeleter> cr(cairo_create(surface.get()));
    paintIcon(cr.get(), size);
    cairo_surface_flush(surface.get());
    return surface;
}

}  // namespace

std::vector<std::uint8_t> appIconPixels(int size) {
    auto surface = render(size);
    const unsigned char* data = cairo_image_surface_get_data(surface.get());
    const int stride = cairo_image_surface_get_stride(surface.get());
    std::vector<std::uint8_t> out(static_cast<std::size_t>(size) * size * 4);
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            std::uint32_t argb;
            std::memcpy(&argb, data + y * stride + x * 4, 4);
            const std::uint32_t a = argb >> 24;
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
    auto surface = render(size);
    if (cairo_surface_write_to_png(surface.get(), path.c_str()) != CAIRO_STATUS_SUCCESS) {
        engine::Log::write("app icon: " + path + ": cannot be written");
        return false;
    }
    return true;
}

}  // namespace platform
