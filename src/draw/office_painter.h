#pragma once

#include "draw/painter.h"

namespace draw {

// The casting office's pictures, in the icon painter's 100 x 100 art box, lit
// from the top left like every other picture of the game.
void officeDesk(Painter& pen);                // stretched to the desk's rectangle
void officeHand(Painter& pen, bool left);     // a hand gripping the card's side edge
void officeStamp(Painter& pen, bool accept);  // the YES / NO overlay on the card

}  // namespace draw
