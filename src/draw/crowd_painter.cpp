/*
 * Draws a character's clothed body and headwear as layered vector shapes in one fixed coordinate
 * space, with the figure centred on x 50 and y growing downwards. garmentShape turns a garment
 * name into a shape, and the two paint functions then pick drawing code by that shape.
 * paintDressedBody fixes the layering by scanning the outfit repeatedly, from skin through shoes,
 * bottoms, tops, dress, outerwear and accessories to the arms. paintHeadwear is a separate call
 * for glasses and hats; neither call draws the head itself. The helpers share no state beyond the
 * painter's current path and settings, so a path has to be built just before the helper that fills
 * or strokes it.
 */
#include "draw/crowd_painter.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <string>

#include "draw/draw_util.h"

namespace draw {

using detail::circle;
using detail::ellipse;
using detail::mix;
using detail::setColor;
using detail::shade;
using detail::stroke;
using engine::Color;

namespace {

constexpr Color kWhite{1.0f, 1.0f, 1.0f, 1.0f};
constexpr Color kMetal{0.86f, 0.80f, 0.55f, 1.0f};
constexpr Color kSole{0.97f, 0.96f, 0.93f, 1.0f};
constexpr Color kLens{0.10f, 0.12f, 0.20f, 1.0f};

// One row of the lookup table that garmentShape searches.
struct Named {
    const char* name;
    GarmentShape shape;
};
// Names must be in lower case, because garmentShape lowers its input before comparing and would
// never match a capital here. A shape without a row cannot be reached by name.
constexpr Named kShapes[] = {
    {"tee", GarmentShape::Tee},
    {"blouse", GarmentShape::Blouse},
    {"shirt", GarmentShape::Shirt},
    {"polo", GarmentShape::Polo},
    {"tank", GarmentShape::Tank},
    {"band_tee", GarmentShape::BandTee},
    {"sweater", GarmentShape::Sweater},
    {"hoodie", GarmentShape::Hoodie},
    {"dress_short", GarmentShape::DressShort},
    {"dress_long", GarmentShape::DressLong},
    {"jacket", GarmentShape::Jacket},
    {"cardigan", GarmentShape::Cardigan},
    {"blazer", GarmentShape::Blazer},
    {"bomber", GarmentShape::Bomber},
    {"leather_jacket", GarmentShape::LeatherJacket},
    {"studded_vest", GarmentShape::StuddedVest},
    {"coat", GarmentShape::Coat},
    {"jeans", GarmentShape::Jeans},
    {"chinos", GarmentShape::Chinos},
    {"ripped_jeans", GarmentShape::RippedJeans},
    {"skirt", GarmentShape::Skirt},
    {"shorts", GarmentShape::Shorts},
    {"sneakers", GarmentShape::Sneakers},
    {"heels", GarmentShape::Heels},
    {"boots", GarmentShape::Boots},
    {"combat_boots", GarmentShape::CombatBoots},
    {"necklace", GarmentShape::Necklace},
    {"chain", GarmentShape::Chain},
    {"spiked_collar", GarmentShape::SpikedCollar},
    {"chain_belt", GarmentShape::ChainBelt},
    {"bag", GarmentShape::Bag},
    {"watch", GarmentShape::Watch},
    {"glasses", GarmentShape::Glasses},
    {"sunglasses", GarmentShape::Sunglasses},
    {"beret", GarmentShape::Beret},
    {"sunhat", GarmentShape::Sunhat},
    {"cap", GarmentShape::Cap},
    {"beanie", GarmentShape::Beanie},
};

// Relies on the declaration order of GarmentShape: everything from Tee to DressLong counts as a
// top. A new top has to be declared inside that range. Dresses are included, so callers that want
// only shirts and the like must exclude them.
bool isTop(GarmentShape s) {
    return s >= GarmentShape::Tee && s <= GarmentShape::DressLong;
}
// Another range over the enum order, from Jacket to Coat. The sleeveless StuddedVest counts as
// outerwear too, which is why the sleeve logic in paintDressedBody tests for it separately.
bool isOuter(GarmentShape s) {
    return s >= GarmentShape::Jacket && s <= GarmentShape::Coat;
}
// Enum range from Jeans to Shorts, so reordering the enum changes which garments are drawn by
// drawBottom.
bool isBottom(GarmentShape s) {
    return s >= GarmentShape::Jeans && s <= GarmentShape::Shorts;
}
// Enum range from Sneakers to CombatBoots; drawShoe draws whatever it has no case for as sneakers,
// so this test is what keeps other garments out of it.
bool isShoe(GarmentShape s) {
    return s >= GarmentShape::Sneakers && s <= GarmentShape::CombatBoots;
}

// Derives the outline from the fill, so an outline follows the garment's colour without a second
// colour being stored.
Color edgeOf(Color c) {
    return shade(c, 0.55f);
}

// Fills the current path lit from the upper left: the colour, a soft shade
// over its right part, a gloss over its left, then a darker outline.
void cloth(Painter& pen, Color c, double x0, double x1) {
    // The flat colour goes down first because the gradient laid over it is partly transparent. The
    // preserving fills and clip keep the path alive until the final stroke.
    setColor(pen, c);
    pen.fillPreserve();
    pen.save();
    pen.clipPreserve();
    // The gradient runs only along x, from x0 to x1, so callers pass roughly the left and right
    // extent of the shape. Between 0.35 and 0.62 both tints have zero alpha and the base colour
    // shows unchanged. With x0 30 and x1 70, the gloss fades out by x 44 and the shade starts at
    // about x 54.8.
    Gradient g = Gradient::linear(x0, 0, x1, 0);
    const Color lit = shade(c, 1.18f);
    const Color dark = shade(c, 0.78f);
    g.addStop(0.0, lit.r, lit.g, lit.b, 0.55);
    g.addStop(0.35, lit.r, lit.g, lit.b, 0.0);
    g.addStop(0.62, dark.r, dark.g, dark.b, 0.0);
    g.addStop(1.0, dark.r, dark.g, dark.b, 0.75);
    pen.setGradient(g);
    pen.fillPreserve();
    pen.restore();  // the clip goes, the path stays for the outline
    stroke(pen, edgeOf(c), 1.6);
}

// The flat counterpart of cloth, for skin and small details: no gradient, and the caller chooses
// the outline. It too expects the path to be built already, and fills before stroking so that the
// outline lies on top of the fill.
void plain(Painter& pen, Color fill, Color outline, double width) {
    setColor(pen, fill);
    pen.fillPreserve();
    stroke(pen, outline, width);
}

// ---- the body under the clothes ----------------------------------------------

struct Frame {
    double shoulderL, shoulderR;  // x at y 112
    double waistL, waistR;        // x at y 150
    double hipL, hipR;            // x at y 164
};

// The builds differ in shoulders and waist but share the hips: the male shoulders span 24 to 76,
// the others 29 to 71, and both have hips from 30 to 70. Values follow the field order of Frame,
// since the initialisation is positional.
Frame frameOf(const CharacterLook& look) {
    return look.male ? Frame{24, 76, 31, 69, 30, 70} : Frame{29, 71, 35, 65, 30, 70};
}

// Only builds the closed outline; the caller paints it. Bare skin and most tops share it,
// differing in how far down it goes and how far the bottom corners spread. A flare of 2 with a
// right waist of 69 puts the right hem corner at x 71.
void torsoPath(Painter& pen, const Frame& f, double bottom, double flare) {
    pen.moveTo(f.shoulderL + 6, 111);
    pen.lineTo(f.shoulderR - 6, 111);
    pen.curveTo(f.shoulderR, 111, f.shoulderR + 1, 116, f.shoulderR, 124);
    pen.curveTo(f.waistR + 1, 140, f.waistR, 146, f.waistR + flare, bottom);
    pen.lineTo(f.waistL - flare, bottom);
    pen.curveTo(f.waistL, 146, f.waistL - 1, 140, f.shoulderL, 124);
    pen.curveTo(f.shoulderL - 1, 116, f.shoulderL, 111, f.shoulderL + 6, 111);
    pen.closePath();
}

// Paints legs, torso and neck in that order so that later parts hide the joins: the torso reaches
// y 160 over leg tops that start at 156, and the neck reaches 114 over a torso that starts at 111.
// Clothes are painted over all of it, so whatever they leave open shows skin.
void drawSkin(Painter& pen, const CharacterLook& look, const Frame& f) {
    const Color edge = shade(look.skin, 0.7f);
    // Legs from the hips to the ankles.
    for (int side = 0; side < 2; ++side) {
        // The outer edge sits one unit inside the hip, and the inner edges at 49 and 51 leave a
        // narrow slit between the legs.
        const double outer = side == 0 ? f.hipL + 1 : f.hipR - 1;
        const double inner = side == 0 ? 49 : 51;
        pen.moveTo(outer, 156);
        pen.lineTo(inner, 156);
        pen.lineTo(side == 0 ? 45 : 55, 192);
        pen.lineTo(side == 0 ? 36 : 64, 192);
        pen.closePath();
        plain(pen, look.skin, edge, 1.2);
    }
    torsoPath(pen, f, 160, 0);
    plain(pen, look.skin, edge, 1.2);
    pen.rectangle(43, 92, 14, 22);
    plain(pen, look.skin, edge, 1.2);
}

// ---- garments ------------------------------------------------------------------

void drawShoe(Painter& pen, GarmentShape s, Color c) {
    // Draws the pair in one pass. dir is -1 for the shoe at x 40 and 1 for the one at x 60, so
    // offsets multiplied by dir are mirrored and the toes point outwards.
    for (int side = 0; side < 2; ++side) {
        const double cx = side == 0 ? 40 : 60;
        const double dir = side == 0 ? -1 : 1;
        switch (s) {
            case GarmentShape::Heels:
                pen.moveTo(cx - 6, 188);
                pen.curveTo(cx - 6, 186, cx + 6, 186, cx + 6, 190);
                pen.lineTo(cx + dir * 11, 196);
                pen.lineTo(cx - dir * 5, 196);
                pen.closePath();
                cloth(pen, c, cx - 8, cx + 10);
                // The heel itself is a short thick stroke on the inner side, opposite the toe,
                // reaching three units below the sole.
                pen.moveTo(cx - dir * 5, 195);
                pen.lineTo(cx - dir * 5, 199);
                stroke(pen, edgeOf(c), 2.2);
                break;
            case GarmentShape::Boots:
            case GarmentShape::CombatBoots: {
                // Combat boots have the higher shaft. The laces below start from this value, so
                // they move with it.
                const double top = s == GarmentShape::Boots ? 176 : 172;
                pen.moveTo(cx - 7, top);
                pen.lineTo(cx + 7, top);
                pen.lineTo(cx + 7, 190);
                pen.curveTo(cx + dir * 14, 190, cx + dir * 14, 198, cx + dir * 10, 198);
                pen.lineTo(cx - dir * 8, 198);
                pen.lineTo(cx - 7, 190);
                pen.closePath();
                cloth(pen, c, cx - 8, cx + 12);
                pen.moveTo(cx - dir * 8, 197);
                pen.lineTo(cx + dir * 10, 197);
                stroke(pen, shade(c, 0.4f), 2.5);
                if (s == GarmentShape::CombatBoots) {
                    // With top at 172 the laces start at y 176, 180, 184 and 188. They are
                    // collected in one path and stroked together after the loop.
                    for (double y = top + 4; y < 190; y += 4) {
                        pen.moveTo(cx - 3, y);
                        pen.lineTo(cx + 3, y + 2);
                    }
                    stroke(pen, kSole, 1.0);
                }
                break;
            }
            default:  // sneakers
                pen.moveTo(cx - 7, 189);
                pen.curveTo(cx - 7, 185, cx + 7, 185, cx + 7, 189);
                pen.curveTo(cx + dir * 14, 190, cx + dir * 14, 196, cx + dir * 11, 196);
                pen.lineTo(cx - dir * 8, 196);
                pen.closePath();
                cloth(pen, c, cx - 9, cx + 12);
                // A rectangle needs its left edge, which is the heel end on one shoe and the toe
                // end on the other, hence the minimum. For x 40 the candidates are 48 and 28,
                // giving a sole from 28 to 48; for x 60 they are 52 and 72, giving 52 to 72.
                pen.rectangle(std::min(cx - dir * 8, cx + dir * 12), 195, 20, 3);
                plain(pen, kSole, shade(kSole, 0.7f), 0.8);
                pen.moveTo(cx - 3, 188);
                pen.lineTo(cx + 3, 188);
                stroke(pen, kSole, 1.2);
                break;
        }
    }
}

// Builds both trouser legs as one closed path: down the right side, up to the crotch at (50, 166),
// then down and up the left. A bottom beyond y 180 selects tapered long legs with hems at 33 to 48
// and 52 to 67; a smaller one selects shorts with wider openings. The bottom should stay below the
// hip curve, which ends at y 168.
void legsPath(Painter& pen, const Frame& f, double bottom) {
    const double kneeOpen = bottom > 180 ? 0 : 2;
    pen.moveTo(f.waistL, 150);
    pen.lineTo(f.waistR, 150);
    pen.curveTo(f.hipR + 1, 156, f.hipR, 162, f.hipR - 1 + kneeOpen, 168);
    pen.lineTo(bottom > 180 ? 67 : f.hipR - 1 + kneeOpen, bottom);
    pen.lineTo(bottom > 180 ? 52 : 51, bottom);
    pen.lineTo(50, 166);
    pen.lineTo(bottom > 180 ? 48 : 49, bottom);
    pen.lineTo(bottom > 180 ? 33 : f.hipL + 1 - kneeOpen, bottom);
    pen.lineTo(f.hipL + 1 - kneeOpen, 168);
    pen.curveTo(f.hipL, 162, f.hipL - 1, 156, f.waistL, 150);
    pen.closePath();
}

// look is needed only for the skin colour seen through ripped jeans. Shapes other than skirt and
// shorts are drawn as long trousers, with chinos and ripped jeans handled as variations inside
// that branch.
void drawBottom(Painter& pen, const CharacterLook& look, const Frame& f, GarmentShape s, Color c) {
    switch (s) {
        case GarmentShape::Skirt:
            pen.moveTo(f.waistL, 149);
            pen.lineTo(f.waistR, 149);
            pen.curveTo(f.waistR + 6, 160, f.hipR + 4, 170, f.hipR + 6, 176);
            pen.curveTo(60, 179, 40, 179, f.hipL - 6, 176);
            pen.curveTo(f.hipL - 4, 170, f.waistL - 6, 160, f.waistL, 149);
            pen.closePath();
            cloth(pen, c, f.hipL - 6, f.hipR + 6);
            // Pleats fan out from the middle: the offset from x 50 grows by 0.35 of itself, so the
            // line from x 40 ends at 36.5, the one from 60 ends at 63.5, and the middle one stays
            // vertical.
            for (double x : {40.0, 50.0, 60.0}) {
                pen.moveTo(x, 156);
                pen.lineTo(x + (x - 50) * 0.35, 176);
            }
            stroke(pen, shade(c, 0.8f), 1.2);
            break;
        case GarmentShape::Shorts:
            legsPath(pen, f, 174);
            cloth(pen, c, f.hipL, f.hipR);
            pen.moveTo(50, 152);
            pen.lineTo(50, 164);
            stroke(pen, edgeOf(c), 1.2);
            break;
        default: {  // trousers
            legsPath(pen, f, 190);
            cloth(pen, c, f.hipL, f.hipR);
            // The waistband goes on after the cloth, since the trouser fill would otherwise cover
            // it.
            pen.rectangle(f.waistL, 149, f.waistR - f.waistL, 5);
            setColor(pen, shade(c, 0.82f));
            pen.fill();
            // Chinos get a quiet seam in a darker tone of the cloth, while jeans mix in the metal
            // colour for contrasting stitching. The same colour serves the pockets.
            const Color seam = s == GarmentShape::Chinos ? shade(c, 0.8f) : mix(c, kMetal, 0.5f);
            pen.moveTo(40, 160);
            pen.lineTo(41, 189);
            pen.moveTo(60, 160);
            pen.lineTo(59, 189);
            stroke(pen, seam, 0.9);
            if (s != GarmentShape::Chinos) {
                // Front pockets.
                pen.moveTo(f.waistL + 2, 155);
                pen.curveTo(38, 156, 39, 158, 40, 154);
                pen.moveTo(f.waistR - 2, 155);
                pen.curveTo(62, 156, 61, 158, 60, 154);
                stroke(pen, seam, 0.9);
            }
            if (s == GarmentShape::RippedJeans) {
                // Tears are patches of skin colour painted over the finished trousers rather than
                // holes cut in them, so they must come after the cloth. Their x positions follow
                // the centre of the legs.
                for (double x : {40.0, 60.0}) {
                    ellipse(pen, x, 176, 4, 1.8);
                    plain(pen, look.skin, kWhite, 1.0);
                }
            }
            break;
        }
    }
}

// Draws bodice and skirt as one outline, so a dress covers any top or bottom beneath it from the
// neckline to the hem. The two lengths differ only in hem height, and the curves near the bottom
// are placed relative to it. It has no sleeves; any on the arms come from another garment.
void drawDress(Painter& pen, const Frame& f, GarmentShape s, Color c) {
    const double hem = s == GarmentShape::DressLong ? 190 : 176;
    pen.moveTo(f.shoulderL + 9, 111);
    pen.lineTo(43, 116);
    pen.curveTo(46, 121, 54, 121, 57, 116);
    pen.lineTo(f.shoulderR - 9, 111);
    pen.curveTo(f.shoulderR - 2, 116, f.shoulderR, 120, f.shoulderR - 1, 126);
    pen.curveTo(f.waistR, 140, f.waistR, 146, f.waistR, 150);
    pen.curveTo(f.hipR + 10, 165, f.hipR + 12, hem - 8, f.hipR + 13, hem);
    pen.curveTo(65, hem + 3, 35, hem + 3, f.hipL - 13, hem);
    pen.curveTo(f.hipL - 12, hem - 8, f.hipL - 10, 165, f.waistL, 150);
    pen.curveTo(f.waistL, 146, f.waistL, 140, f.shoulderL + 1, 126);
    pen.curveTo(f.shoulderL, 120, f.shoulderL + 2, 116, f.shoulderL + 9, 111);
    pen.closePath();
    cloth(pen, c, f.hipL - 13, f.hipR + 13);
    // A waist sash and a frill at the hem.
    pen.moveTo(f.waistL, 150);
    pen.lineTo(f.waistR, 150);
    stroke(pen, shade(c, 0.7f), 3.0);
    // With hips at 30 and 70 this gives eight ticks, from x 21 to x 77, which stay within the
    // hem's span of 17 to 83.
    for (double x = f.hipL - 9; x < f.hipR + 9; x += 8) {
        pen.moveTo(x, hem - 4);
        pen.lineTo(x + 2, hem);
    }
    stroke(pen, shade(c, 1.2f), 1.0);
}

// Builds a top from the back forwards: hood, torso, neckline, then trim and prints. Sleeves are
// not drawn here; paintDressedBody works out their length and drawArm paints them. Dresses have
// their own function and should not be passed in.
void drawTop(Painter& pen, const CharacterLook& look, const Frame& f, GarmentShape s, Color c) {
    const bool knit = s == GarmentShape::Sweater || s == GarmentShape::Hoodie;
    const double hem = knit ? 162 : 158;
    // A tank has its own outline with narrow straps and open armholes, already including the
    // neckline, so it returns before the shared torso and collar steps.
    if (s == GarmentShape::Tank) {
        pen.moveTo(38, 111);
        pen.lineTo(42, 111);
        pen.curveTo(44, 124, 56, 124, 58, 111);
        pen.lineTo(62, 111);
        pen.curveTo(64, 118, f.waistR + 3, 124, f.waistR + 1, 132);
        pen.curveTo(f.waistR, 145, f.waistR, 150, f.waistR + 1, hem);
        pen.lineTo(f.waistL - 1, hem);
        pen.curveTo(f.waistL, 150, f.waistL, 145, f.waistL - 1, 132);
        pen.curveTo(f.waistL - 3, 124, 36, 118, 38, 111);
        pen.closePath();
        cloth(pen, c, f.waistL, f.waistR);
        return;
    }
    if (s == GarmentShape::Hoodie) {
        // The hood, lying around the neck behind the collar.
        pen.moveTo(32, 114);
        pen.curveTo(34, 104, 66, 104, 68, 114);
        pen.lineTo(32, 114);
        pen.closePath();
        cloth(pen, shade(c, 0.9f), 32, 68);
    }
    // Painted after the hood so that the body of the garment covers the hood's lower edge.
    // Knitwear hangs lower and straighter, with a hem at 162 and a flare of 1 against 158 and 2.
    torsoPath(pen, f, hem, knit ? 1 : 2);
    cloth(pen, c, f.shoulderL, f.shoulderR);
    // The neckline: a crew neck shows skin; collars sit on top.
    switch (s) {
        case GarmentShape::Shirt:
        case GarmentShape::Polo:
        case GarmentShape::Blouse:
            // The open collar is a skin-coloured triangle laid on the cloth; the two collar flaps
            // then cover its slanted edges.
            pen.moveTo(43, 111);
            pen.lineTo(50, 122);
            pen.lineTo(57, 111);
            pen.closePath();
            plain(pen, look.skin, shade(look.skin, 0.7f), 1.0);
            for (int side = 0; side < 2; ++side) {
                const double d = side == 0 ? -1 : 1;
                pen.moveTo(50 + d * 7, 110);
                pen.lineTo(50 + d * 13, 113);
                pen.lineTo(50 + d * 3, 121);
                pen.closePath();
                plain(pen, shade(c, 1.12f), edgeOf(c), 1.1);
            }
            // Button rows depend on the garment: a polo has a short placket with buttons at y 125
            // and 130, while shirts and blouses get three, at 128, 137 and 146.
            for (double y = s == GarmentShape::Polo ? 125 : 128;
                 y < (s == GarmentShape::Polo ? 132 : 150); y += s == GarmentShape::Polo ? 5 : 9) {
                circle(pen, 50, y, 1.2);
                setColor(pen, shade(c, 0.6f));
                pen.fill();
            }
            break;
        default:
            pen.moveTo(42, 111);
            pen.curveTo(44, 118, 56, 118, 58, 111);
            pen.closePath();
            plain(pen, look.skin, shade(look.skin, 0.7f), 1.0);
            // The same curve is laid out again, this time left open, so that the thick neckband
            // follows the neckline only. Stroking the closed shape would also draw a bar across
            // the throat.
            pen.moveTo(42, 111);
            pen.curveTo(44, 118, 56, 118, 58, 111);
            stroke(pen, shade(c, 0.75f), 2.2);
            break;
    }
    // The ribbed band fills the last four units above the hem, so it depends on the hem chosen at
    // the top of the function.
    if (knit) {
        pen.rectangle(f.waistL, hem - 4, f.waistR - f.waistL, 4);
        setColor(pen, shade(c, 0.8f));
        pen.fill();
    }
    if (s == GarmentShape::Hoodie) {
        pen.moveTo(38, 148);
        pen.lineTo(62, 148);
        pen.lineTo(58, 156);
        pen.lineTo(42, 156);
        pen.closePath();
        stroke(pen, edgeOf(c), 1.1);
        pen.moveTo(46, 116);
        pen.lineTo(45, 128);
        pen.moveTo(54, 116);
        pen.lineTo(55, 128);
        stroke(pen, kWhite, 1.2);
    }
    if (s == GarmentShape::BandTee) {
        // The band's lightning bolt.
        pen.moveTo(53, 124);
        pen.lineTo(45, 136);
        pen.lineTo(50, 136);
        pen.lineTo(47, 146);
        pen.lineTo(56, 132);
        pen.lineTo(51, 132);
        pen.closePath();
        plain(pen, Color{1.0f, 0.85f, 0.2f, 1.0f}, shade(c, 0.5f), 0.8);
    }
}

// Draws outerwear as two mirrored front panels with an opening between them, so the top painted
// earlier stays visible. It must therefore run after the tops. Sleeves are left to drawArm.
void drawOuter(Painter& pen, const Frame& f, GarmentShape s, Color c) {
    const double hem = s == GarmentShape::Coat       ? 184
                       : s == GarmentShape::Cardigan ? 168
                       : s == GarmentShape::Bomber   ? 156
                                                     : 162;
    // Half the width of the opening, measured from x 50. A value of 5 leaves 45 to 55 open, a
    // bomber leaves 48 to 52, and a coat is almost closed at 49 to 51.
    const double gap = s == GarmentShape::Coat ? 1 : s == GarmentShape::Bomber ? 2 : 5;
    for (int side = 0; side < 2; ++side) {
        const double d = side == 0 ? -1 : 1;
        // Shoulder and waist lie one and two units outside the body frame, so the panel covers the
        // edge of the garment underneath.
        const double sh = side == 0 ? f.shoulderL - 1 : f.shoulderR + 1;
        const double wa = side == 0 ? f.waistL - 2 : f.waistR + 2;
        const double flare = s == GarmentShape::Coat ? 8 : 1;
        pen.moveTo(50 + d * 8, 110);
        pen.lineTo(sh - d * 6, 110);
        pen.curveTo(sh, 110, sh + d * 1, 116, sh, 124);
        pen.curveTo(wa + d * 1, 140, wa, 148, wa + d * flare, hem);
        pen.lineTo(50 + d * gap, hem);
        pen.lineTo(50 + d * gap, 134);
        pen.closePath();
        // Shading runs per panel, so both fronts have their own lit left part and dark right part,
        // and the opening stays readable.
        cloth(pen, c, side == 0 ? f.shoulderL : 50, side == 0 ? 50 : f.shoulderR);
        if (s == GarmentShape::Blazer || s == GarmentShape::Jacket ||
            s == GarmentShape::LeatherJacket || s == GarmentShape::Coat) {
            // Lapels.
            pen.moveTo(50 + d * 8, 110);
            pen.lineTo(50 + d * 16, 114);
            pen.lineTo(50 + d * 12, 122);
            // The lapel ends exactly where the panel's straight front edge begins, at y 134 and
            // the same gap, so the two have to be changed together.
            pen.lineTo(50 + d * gap, 134);
            pen.closePath();
            plain(pen, shade(c, 0.85f), edgeOf(c), 1.1);
        }
        if (s == GarmentShape::StuddedVest) {
            for (double y = 120; y < hem; y += 8) {
                circle(pen, 50 + d * (gap + 4), y, 1.2);
                setColor(pen, Color{0.85f, 0.86f, 0.9f, 1.0f});
                pen.fill();
            }
        }
    }
    if (s == GarmentShape::Bomber) {
        // Drawn once after both panels, because the band runs across the opening as well.
        pen.rectangle(f.waistL - 2, hem - 4, f.waistR - f.waistL + 4, 4);
        setColor(pen, shade(c, 0.7f));
        pen.fill();
    }
    if (s == GarmentShape::LeatherJacket) {
        pen.moveTo(36, 124);
        pen.lineTo(44, 140);
        stroke(pen, Color{0.8f, 0.8f, 0.85f, 1.0f}, 1.2);
    }
    if (s == GarmentShape::Cardigan || s == GarmentShape::Coat) {
        // Buttons sit three units in from the front edge of the left panel. The limit keeps them
        // off the hem: a cardigan with its hem at 168 gets three, at 140, 150 and 160, and a coat
        // with its hem at 184 gets five, down to 180.
        for (double y = 140; y < hem - 2; y += 10) {
            circle(pen, 50 - gap - 3, y, 1.4);
            setColor(pen, shade(c, 0.55f));
            pen.fill();
        }
    }
    if (s == GarmentShape::Coat) {
        // A patch on the worn coat.
        pen.rectangle(60, 160, 8, 8);
        plain(pen, shade(c, 1.25f), edgeOf(c), 0.9);
    }
}

// Called for the whole outfit, so shapes without a case here are simply ignored. The watch is
// painted with the arm, and glasses and hats by paintHeadwear.
void drawAccessory(Painter& pen, const Frame& f, GarmentShape s, Color c) {
    switch (s) {
        case GarmentShape::Necklace:
            pen.moveTo(42, 112);
            pen.curveTo(44, 124, 56, 124, 58, 112);
            // The chain is metal whatever the garment's colour; that colour goes to the pendant
            // only.
            stroke(pen, kMetal, 1.1);
            circle(pen, 50, 122, 2.6);
            plain(pen, c, edgeOf(c), 0.8);
            break;
        case GarmentShape::Chain:
            pen.moveTo(41, 112);
            pen.curveTo(43, 128, 57, 128, 59, 112);
            stroke(pen, mix(kMetal, c, 0.3f), 2.2);
            break;
        case GarmentShape::SpikedCollar:
            pen.rectangle(42, 104, 16, 5);
            plain(pen, c, edgeOf(c), 0.8);
            // Four spikes, at x 44, 48, 52 and 56, with their bases on the top edge of the collar
            // at y 104.
            for (double x = 44; x < 58; x += 4) {
                pen.moveTo(x - 1.2, 104);
                pen.lineTo(x, 100);
                pen.lineTo(x + 1.2, 104);
                pen.closePath();
                setColor(pen, Color{0.88f, 0.88f, 0.92f, 1.0f});
                pen.fill();
            }
            break;
        case GarmentShape::ChainBelt:
            // Links are 4.4 wide but spaced 4 apart, so neighbours overlap slightly and read as a
            // chain. The loop is bounded by the waist, so the number of links follows the build.
            for (double x = f.waistL + 2; x < f.waistR; x += 4) {
                ellipse(pen, x, 152, 2.2, 1.4);
            }
            stroke(pen, mix(kMetal, c, 0.3f), 0.9);
            break;
        case GarmentShape::Bag:
            // The strap runs from the left shoulder across the chest to the right hip and is
            // painted first, so the bag covers its lower end.
            pen.moveTo(f.shoulderL + 8, 112);
            pen.lineTo(f.hipR + 8, 152);
            stroke(pen, shade(c, 0.7f), 2.0);
            pen.newSubPath();
            detail::roundedRect(pen, f.hipR + 1, 150, 16, 14, 3);
            cloth(pen, c, f.hipR + 1, f.hipR + 17);
            pen.moveTo(f.hipR + 1, 155);
            pen.lineTo(f.hipR + 17, 155);
            stroke(pen, edgeOf(c), 1.0);
            break;
        default:
            break;
    }
}

// Draws an arm as thick strokes along shoulder, elbow and hand, in the order skin, sleeve, watch,
// fist. The sleeve value uses the scale of the path helper below, and zero means a bare arm, in
// which case c is not used. watchColor matters only when watch is true.
void drawArm(Painter& pen, const CharacterLook& look, const ArmLine& a, double sleeve, Color c,
             bool watch, Color watchColor, double fist) {
    // The scale counts segments, not true length, so 0.55 ends just past the middle of the upper
    // arm and 1.9 ends at nine tenths of the forearm. For a shoulder at y 120 and an elbow at y
    // 140, 0.55 cuts the arm at y 131.
    auto path = [&](double upTo) {
        // The arm as a polyline cut at `upTo` of its length (0..2: 1 is the elbow).
        pen.moveTo(a.shoulderX, a.shoulderY);
        if (upTo <= 1.0) {
            pen.lineTo(a.shoulderX + (a.elbowX - a.shoulderX) * upTo,
                       a.shoulderY + (a.elbowY - a.shoulderY) * upTo);
            return;
        }
        pen.lineTo(a.elbowX, a.elbowY);
        const double t = upTo - 1.0;
        pen.lineTo(a.elbowX + (a.handX - a.elbowX) * t, a.elbowY + (a.handY - a.elbowY) * t);
    };
    const Color skinEdge = shade(look.skin, 0.65f);
    path(2.0);
    // The outline comes from stroking the same line twice, wide and dark, then narrower in the
    // fill colour. Widths 11.5 and 9 leave a rim of 1.25 on both sides, and the sleeve's 13.5 and
    // 11 leave the same.
    stroke(pen, skinEdge, 11.5);
    path(2.0);
    stroke(pen, look.skin, 9.0);
    if (sleeve > 0.0) {
        path(sleeve);
        stroke(pen, edgeOf(c), 13.5);
        path(sleeve);
        stroke(pen, c, 11.0);
        // The lit side of the sleeve.
        pen.save();
        // Shifts the highlight up and to the left, matching the light in cloth. The save and
        // restore around it keep the offset from reaching the watch and fist.
        pen.translate(-1.6, -1.2);
        path(sleeve);
        stroke(pen, shade(c, 1.15f), 3.0);
        pen.restore();
    }
    if (watch) {
        // The watch sits at 78 percent of the forearm. A long sleeve reaches further than that, so
        // the watch has to be painted after the sleeve to remain visible.
        const double wx = a.elbowX + (a.handX - a.elbowX) * 0.78;
        const double wy = a.elbowY + (a.handY - a.elbowY) * 0.78;
        circle(pen, wx, wy, 3.4);
        plain(pen, watchColor, edgeOf(watchColor), 1.0);
        circle(pen, wx, wy, 1.8);
        setColor(pen, kWhite);
        pen.fill();
    }
    // Comes last so that the fist covers the end of the arm stroke.
    circle(pen, a.handX, a.handY, fist);
    plain(pen, look.skin, skinEdge, 1.4);
}

}  // namespace

// Matches without regard to letter case by lowering a copy of the name and scanning the table for
// an exact match. Unknown names, including an empty one, give GarmentShape::None.
GarmentShape garmentShape(std::string_view name) {
    std::string lower(name);
    for (char& ch : lower) {
        // The cast to unsigned char is required: tolower has undefined behaviour for negative
        // values other than EOF, which a plain char can hold for non-ASCII bytes.
        ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    }
    for (const Named& n : kShapes) {
        if (lower == n.name) {
            return n.shape;
        }
    }
    return GarmentShape::None;
}

// Paints the whole body below the head. Separate passes over the outfit make the layering
// independent of item order; within one pass, later items cover earlier ones. The same frame goes
// to all parts that need body proportions. The arms come last and so lie over clothes and
// accessories alike.
void paintDressedBody(Painter& pen, const CharacterLook& look, const ArmLine& left,
                      const ArmLine& right, double fist) {
    const Frame f = frameOf(look);
    const Outfit& o = look.outfit;
    drawSkin(pen, look, f);
    // Layer by layer, whatever order the renderers came in.
    for (std::size_t i = 0; i < o.count; ++i) {
        if (isShoe(o.items[i].shape)) {
            drawShoe(pen, o.items[i].shape, o.items[i].color);
        }
    }
    for (std::size_t i = 0; i < o.count; ++i) {
        if (isBottom(o.items[i].shape)) {
            drawBottom(pen, look, f, o.items[i].shape, o.items[i].color);
        }
    }
    // Dresses are held back until the other tops are painted, so a dress always covers them. Only
    // one is drawn: if the outfit holds several, the last one wins. The pointer refers into the
    // outfit and copies nothing.
    const Garment* dress = nullptr;
    for (std::size_t i = 0; i < o.count; ++i) {
        const GarmentShape s = o.items[i].shape;
        if (s == GarmentShape::DressShort || s == GarmentShape::DressLong) {
            dress = &o.items[i];
        } else if (isTop(s)) {
            drawTop(pen, look, f, s, o.items[i].color);
        }
    }
    if (dress != nullptr) {
        drawDress(pen, f, dress->shape, dress->color);
    }
    // Sleeves: the outermost garment with sleeves decides their length.
    double sleeve = 0.0;
    Color sleeveColor = look.skin;
    for (std::size_t i = 0; i < o.count; ++i) {
        const GarmentShape s = o.items[i].shape;
        // A later top may replace a short sleeve, but once a long one is found the test against
        // 1.9 stops further changes. Sweater then tee keeps the sweater's sleeve, and tee then
        // sweater ends with it as well. Tanks and dresses contribute none.
        if (isTop(s) && s != GarmentShape::Tank && s != GarmentShape::DressShort &&
            s != GarmentShape::DressLong && sleeve < 1.9) {
            const bool longSleeve =
                s == GarmentShape::Sweater || s == GarmentShape::Hoodie || s == GarmentShape::Shirt;
            sleeve = longSleeve ? 1.9 : 0.55;
            sleeveColor = o.items[i].color;
        }
    }
    for (std::size_t i = 0; i < o.count; ++i) {
        const GarmentShape s = o.items[i].shape;
        if (isOuter(s)) {
            drawOuter(pen, f, s, o.items[i].color);
            // Outerwear overrides whatever the tops chose, and with several pieces the last one
            // decides. A vest leaves the values alone, so the sleeves of the top below it stay
            // visible.
            if (s != GarmentShape::StuddedVest) {
                sleeve = 1.92;
                sleeveColor = o.items[i].color;
            }
        }
    }
    for (std::size_t i = 0; i < o.count; ++i) {
        drawAccessory(pen, f, o.items[i].shape, o.items[i].color);
    }
    const Garment* watch = o.find(GarmentShape::Watch);
    const Color watchColor = watch != nullptr ? watch->color : kMetal;
    // The watch goes on the left arm only; the right arm is passed false. When there is no watch
    // the metal fallback colour is never painted.
    drawArm(pen, look, left, sleeve, sleeveColor, watch != nullptr, watchColor, fist);
    drawArm(pen, look, right, sleeve, sleeveColor, false, watchColor, fist);
}

// Paints glasses and hats in outfit order, so where two overlap the later item lies on top. Other
// garments are skipped. The positions are fixed and do not depend on the build.
void paintHeadwear(Painter& pen, const CharacterLook& look) {
    const Outfit& o = look.outfit;
    for (std::size_t i = 0; i < o.count; ++i) {
        const Color c = o.items[i].color;
        switch (o.items[i].shape) {
            case GarmentShape::Glasses:
            case GarmentShape::Sunglasses: {
                const bool dark = o.items[i].shape == GarmentShape::Sunglasses;
                for (double x : {38.0, 62.0}) {
                    pen.newSubPath();
                    detail::roundedRect(pen, x - 9, 55, 18, 14, 5);
                    if (dark) {
                        // Sunglasses nearly hide what is behind the lens, while ordinary glasses
                        // only lay a faint white tint over it.
                        setColor(pen, kLens, 0.92f);
                        pen.fillPreserve();
                    } else {
                        setColor(pen, kWhite, 0.25f);
                        pen.fillPreserve();
                    }
                    stroke(pen, dark ? shade(c, 0.6f) : c, 2.2);
                    pen.moveTo(x - 5, 58);
                    pen.lineTo(x - 1, 58);
                    stroke(pen, kWhite, dark ? 1.6 : 1.0);
                }
                // Bridge and both side arms are three separate pieces in one path, stroked
                // together. Their ends meet the lens edges, which lie at 29 to 47 and 53 to 71, so
                // moving the lenses means moving these too.
                pen.moveTo(47, 60);
                pen.curveTo(49, 58, 51, 58, 53, 60);
                pen.moveTo(29, 59);
                pen.lineTo(22, 60);
                pen.moveTo(71, 59);
                pen.lineTo(78, 60);
                stroke(pen, dark ? shade(c, 0.6f) : c, 2.0);
                break;
            }
            case GarmentShape::Beret:
                ellipse(pen, 46, 30, 30, 10);
                cloth(pen, c, 16, 76);
                pen.moveTo(46, 20);
                pen.lineTo(47, 15);
                stroke(pen, edgeOf(c), 2.5);
                break;
            case GarmentShape::Sunhat:
                // The brim is painted before the crown, so the crown hides the brim's upper middle
                // part. The ribbon follows last, in a fixed colour that does not depend on the
                // hat's.
                ellipse(pen, 50, 38, 44, 9);
                cloth(pen, c, 6, 94);
                pen.moveTo(28, 38);
                pen.curveTo(28, 10, 72, 10, 72, 38);
                pen.closePath();
                cloth(pen, c, 28, 72);
                pen.moveTo(28.5, 33);
                pen.lineTo(71.5, 33);
                stroke(pen, Color{0.95f, 0.35f, 0.45f, 1.0f}, 4.0);
                break;
            case GarmentShape::Cap:
                pen.moveTo(20, 42);
                pen.curveTo(18, 8, 82, 8, 80, 42);
                pen.closePath();
                cloth(pen, c, 20, 80);
                // The peak is centred at x 58 rather than 50 and painted over the dome, which
                // makes the cap point to the right.
                ellipse(pen, 58, 42, 28, 5);
                cloth(pen, shade(c, 0.85f), 30, 86);
                circle(pen, 50, 15, 2.2);
                setColor(pen, shade(c, 0.7f));
                pen.fill();
                break;
            case GarmentShape::Beanie:
                pen.moveTo(19, 44);
                pen.curveTo(16, 6, 84, 6, 81, 44);
                pen.closePath();
                cloth(pen, c, 19, 81);
                // The folded cuff is painted over the open bottom of the dome, then the ribs over
                // the cuff, so this order matters. newSubPath starts the rounded rectangle without
                // a line from an earlier point.
                pen.newSubPath();
                detail::roundedRect(pen, 17, 36, 66, 10, 4);
                cloth(pen, shade(c, 0.85f), 17, 83);
                for (double x = 24; x < 80; x += 6) {
                    pen.moveTo(x, 38);
                    pen.lineTo(x, 44);
                }
                stroke(pen, shade(c, 0.7f), 1.0);
                circle(pen, 50, 10, 6);
                cloth(pen, shade(c, 1.15f), 44, 56);
                break;
            default:
                break;
        }
    }
}

}  // namespace draw
