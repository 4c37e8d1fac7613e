/*
 * Scales the canvas by the smaller of the two axis ratios, then splits the leftover pixels to
 * place it.
 */
#include "engine/letterbox.h"

#include <algorithm>
#include <cmath>

namespace engine {

Letterbox fitLetterbox(int drawableWidth, int drawableHeight, Vec2 canvas, float pixelsPerPoint) {
    Letterbox box;
    box.pixelsPerPoint = pixelsPerPoint > 0.0f ? pixelsPerPoint : 1.0f;
    // The negated comparisons also catch a NaN canvas size.
    if (drawableWidth <= 0 || drawableHeight <= 0 || !(canvas.x > 0.0f) || !(canvas.y > 0.0f)) {
        return box;
    }
    // A 1000x500 drawable and a 100x100 canvas give min(10, 5) = 5, so a 500x500 box at x = 250, y
    // = 0.
    const double scale = std::min(drawableWidth / static_cast<double>(canvas.x),
                                  drawableHeight / static_cast<double>(canvas.y));
    box.width = std::max(1, static_cast<int>(std::lround(canvas.x * scale)));
    box.height = std::max(1, static_cast<int>(std::lround(canvas.y * scale)));
    box.x = (drawableWidth - box.width) / 2;
    box.y = (drawableHeight - box.height) / 2;
    return box;
}

}  // namespace engine
