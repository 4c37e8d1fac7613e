#pragma once

#include <cairo.h>

namespace platform {

// The casting office's pictures, in the icon painter's 100 x 100 art box, lit
// from the top left like every other picture of the game.
void officeWall(cairo_t* cr);                // stretched over the wall above the desk
void officePoster(cairo_t* cr);              // a framed show poster for the wall
void officeClock(cairo_t* cr);               // a round wall clock
void officeDesk(cairo_t* cr);                // stretched to the desk's rectangle
void officeHand(cairo_t* cr, bool left);     // a hand gripping the card's side edge
void officeStamp(cairo_t* cr, bool accept);  // the YES / NO overlay on the card

}  // namespace platform
