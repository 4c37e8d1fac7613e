#pragma once

#include "draw/character_painter.h"
#include "draw/outfit.h"

namespace draw {

// One arm of the figure, in the figure's 100 x 200 box (y down).
struct ArmLine {
    double shoulderX = 0, shoulderY = 0, elbowX = 0, elbowY = 0, handX = 0, handY = 0;
};

// The crowd's garments drawn in their own shapes over the figure, layered as
// they are worn: skin, shoes, bottoms, tops, what is worn over the tops, the
// accessories. The light comes from the upper left, as on the set: every
// garment is lit on that side and shaded on the other, outlined in a darker
// tone of its own colour.

// Legs, torso and arms of a dressed figure, in the figure's box; `fist` is
// the radius of the hands.
void paintDressedBody(Painter& pen, const CharacterLook& look, const ArmLine& left,
                      const ArmLine& right, double fist);
// Glasses and hats, in the head's frame (after the face and the hair).
void paintHeadwear(Painter& pen, const CharacterLook& look);

}  // namespace draw
