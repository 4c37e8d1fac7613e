#pragma once

#include "draw/painter.h"

namespace draw {

// The casting office's pictures, in the icon painter's 100 x 100 art box, lit
// from the top left like every other picture of the game.
void officeWall(Painter& pen);                // stretched over the wall above the desk
void officePoster(Painter& pen);              // a framed show poster for the wall
void officeClock(Painter& pen);               // a round wall clock
void officeDesk(Painter& pen);                // stretched to the desk's rectangle
void officeHand(Painter& pen, bool left);     // a hand gripping the card's side edge
void officeStamp(Painter& pen, bool accept);  // the YES / NO overlay on the card

}  // namespace draw
