#pragma once

#include "engine/math.h"

namespace engine {

// Where a canvas of fixed aspect sits in a drawable surface: as large as
// fits, centred, the rest left as bars. In drawable pixels, y from the top.
struct Letterbox {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    // Drawable pixels per point of the window system: a high-DPI screen's
    // scale, a browser's device pixel ratio.
    float pixelsPerPoint = 1.0f;
};

// An empty box (no width) when the drawable or the canvas has no area; a
// scale of zero or less counts as 1.
Letterbox fitLetterbox(int drawableWidth, int drawableHeight, Vec2 canvas, float pixelsPerPoint);

}  // namespace engine
