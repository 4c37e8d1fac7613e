#pragma once

namespace draw {

class Painter;

// The game's icon, drawn with the same painters as the game: a candidate in
// the spotlight on the menu's night-purple, with the gold star of a perfect
// hire, filling a `size` x `size` picture from the painter's origin.
void paintAppIcon(Painter& pen, int size);

}  // namespace draw
