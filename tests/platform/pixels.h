#pragma once

#include <cmath>
#include <cstddef>

#include "engine/texture.h"

namespace platform::test {

// How many pixels of two same-sized textures differ by more than a small
// tolerance on any channel: the share of the picture a person sees change.
inline std::size_t differingPixels(const engine::Texture& a, const engine::Texture& b,
                                   float tolerance = 0.08f) {
    std::size_t n = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const engine::Color p = a.getPixel(x, y);
            const engine::Color q = b.getPixel(x, y);
            if (std::fabs(p.r - q.r) > tolerance || std::fabs(p.g - q.g) > tolerance ||
                std::fabs(p.b - q.b) > tolerance || std::fabs(p.a - q.a) > tolerance) {
                ++n;
            }
        }
    }
    return n;
}

// Pixels of the rectangle (texture coordinates, y up) close to a colour.
inline std::size_t pixelsNear(const engine::Texture& t, engine::Color c, int x0, int y0, int x1,
                              int y1, float tolerance = 0.12f) {
    std::size_t n = 0;
    for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x) {
            const engine::Color p = t.getPixel(x, y);
            if (std::fabs(p.r - c.r) <= tolerance && std::fabs(p.g - c.g) <= tolerance &&
                std::fabs(p.b - c.b) <= tolerance) {
                ++n;
            }
        }
    }
    return n;
}

}  // namespace platform::test
