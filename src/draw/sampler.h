#pragma once

namespace draw {

class Painter;

// One picture of everything the game's painters draw: every named picture,
// a figure for each emotion of either gender, both stage layers, rich and
// plain text, and the app icon, on a kSamplerWidth x kSamplerHeight canvas.
// Fixed, so that two painters (or two builds) can be compared on it.
inline constexpr int kSamplerWidth = 960;
inline constexpr int kSamplerHeight = 1330;
void paintSampler(Painter& pen);

}  // namespace draw
