/*
 * Paints a character's body, clothes and headwear as vector shapes in a fixed space roughly 100
 * wide and 200 high, centred on x = 50, with y growing downwards. paintDressedBody goes over the
 * outfit once per layer, from skin and shoes out to coats, accessories and arms, so the order of
 * the items doesn't decide what covers what between layers. paintHeadwear is a separate call for
 * what sits on the head. The draw helpers expect an empty current path and end by filling or
 * stroking theirs, which empties it again; a path left over by the caller would be painted with
 * the first shape. Scaling and placing the figure is up to the caller's matrix.
 */
#include "platform/crowd_painter.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <string>

#include "platform/cairo_util.h"

namespace platform {

using detail::circle;
using detail::ellipse;
using detail::mix;
using detail::setColor;
using detail::shade;
using detail::stroke;
using engine::Color;

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr Color kWhite{1.0f, 1.0f, 1.0f, 1.0f};
constexpr Color kMetal{0.86f, 0.80f, 0.55f, 1.0f};
constexpr Color kSole{0.97f, 0.96f, 0.93f, 1.0f};
constexpr Color kLens{0.10f, 0.12f, 0.20f, 1.0f};

struct Named {
    const char* name;
    GarmentShape shape;
};
// Searched from the top by garmentShape, which lower-cases the name it is given, so an entry
// containing a capital letter would never match.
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

// The four tests below compare enumerator order, so each group must stay contiguous in
// GarmentShape and keep its first and last member. A new kind of top belongs between Tee and
// DressLong. Dresses count as tops here, and paintDressedBody sorts them out itself.
bool isTop(GarmentShape s) {
    return s >= GarmentShape::Tee && s <= GarmentShape::DressLong;
}
bool isOuter(GarmentShape s) {
    return s >= GarmentShape::Jacket && s <= GarmentShape::Coat;
}
bool isBottom(GarmentShape s) {
    return s >= GarmentShape::Jeans && s <= GarmentShape::Shorts;
}
bool isShoe(GarmentShape s) {
    return s >= GarmentShape::Sneakers && s <= GarmentShape::CombatBoots;
}

// The outline colour that goes with a fill: the same hue at 55 percent brightness, so outlines
// follow the garment's colour instead of being black.
Color edgeOf(Color c) {
    return shade(c, 0.55f);
}

// Fills the current path lit from the upper left: the colour, a soft shade
// over its right part, a gloss over its left, then a darker outline.
void cloth(cairo_t* cr, Color c, double x0, double x1) {
    // The path is copied because the gradient fill below consumes it, and cairo_restore doesn't
    // bring it back: the path isn't part of the saved state. The outline has to wait until the
    // clip is gone, or the outer half of its width would be cut off.
    cairo_path_t* path = cairo_copy_path(cr);
    setColor(cr, c);
    cairo_fill_preserve(cr);
    cairo_save(cr);
    cairo_clip_preserve(cr);
    // The gradient runs only sideways, from x0 to x1; parts of the shape beyond either end take
    // the end colour. For trousers from 30 to 70 the gloss has faded out at x = 44 and the shade
    // begins at about 55, leaving the plain colour between them.
    cairo_pattern_t* g = cairo_pattern_create_linear(x0, 0, x1, 0);
    const Color lit = shade(c, 1.18f);
    const Color dark = shade(c, 0.78f);
    cairo_pattern_add_color_stop_rgba(g, 0.0, lit.r, lit.g, lit.b, 0.55);
    cairo_pattern_add_color_stop_rgba(g, 0.35, lit.r, lit.g, lit.b, 0.0);
    cairo_pattern_add_color_stop_rgba(g, 0.62, dark.r, dark.g, dark.b, 0.0);
    cairo_pattern_add_color_stop_rgba(g, 1.0, dark.r, dark.g, dark.b, 0.75);
    cairo_set_source(cr, g);
    cairo_fill(cr);
    // Drops only this function's reference; the context holds its own for as long as the pattern
    // is its source.
    cairo_pattern_destroy(g);
    cairo_restore(cr);
    cairo_new_path(cr);
    cairo_append_path(cr, path);
    cairo_path_destroy(path);
    stroke(cr, edgeOf(c), 1.6);
}

// The flat counterpart of cloth() for skin and small details: no gradient, and the outline colour
// is chosen by the caller. The stroke lies half inside the fill, so wide outlines eat into small
// shapes.
void plain(cairo_t* cr, Color fill, Color outline, double width) {
    setColor(cr, fill);
    cairo_fill_preserve(cr);
    stroke(cr, outline, width);
}

// ---- the body under the clothes ----------------------------------------------

struct Frame {
    double shoulderL, shoulderR;  // x at y 112
    double waistL, waistR;        // x at y 150
    double hipL, hipR;            // x at y 164
};

// Both builds are symmetric about x = 50 (24 + 76 and 29 + 71 both give 100), which the garments
// rely on when they mirror a part as 50 + d * offset. The hips are the same for both, so only
// shoulders and waist change the fit.
Frame frameOf(const CharacterLook& look) {
    return look.male ? Frame{24, 76, 31, 69, 30, 70} : Frame{29, 71, 35, 65, 30, 70};
}

// Traces the torso clockwise from the left of the neck and leaves it unpainted, so skin and tops
// can share one outline. The flare moves the bottom edge outwards on both sides: a waist of 31 to
// 69 with flare 2 ends at 29 to 71. The bottom should lie below y = 146, where the side curves
// have their last control points.
void torsoPath(cairo_t* cr, const Frame& f, double bottom, double flare) {
    cairo_move_to(cr, f.shoulderL + 6, 111);
    cairo_line_to(cr, f.shoulderR - 6, 111);
    cairo_curve_to(cr, f.shoulderR, 111, f.shoulderR + 1, 116, f.shoulderR, 124);
    cairo_curve_to(cr, f.waistR + 1, 140, f.waistR, 146, f.waistR + flare, bottom);
    cairo_line_to(cr, f.waistL - flare, bottom);
    cairo_curve_to(cr, f.waistL, 146, f.waistL - 1, 140, f.shoulderL, 124);
    cairo_curve_to(cr, f.shoulderL - 1, 116, f.shoulderL, 111, f.shoulderL + 6, 111);
    cairo_close_path(cr);
}

void drawSkin(cairo_t* cr, const CharacterLook& look, const Frame& f) {
    const Color edge = shade(look.skin, 0.7f);
    // Legs from the hips to the ankles.
    for (int side = 0; side < 2; ++side) {
        // Side 0 is the leg at the smaller x. Its top runs from 31 to 49 and its ankle from 36 to
        // 45; side 1 mirrors those numbers about 50.
        const double outer = side == 0 ? f.hipL + 1 : f.hipR - 1;
        const double inner = side == 0 ? 49 : 51;
        cairo_move_to(cr, outer, 156);
        cairo_line_to(cr, inner, 156);
        cairo_line_to(cr, side == 0 ? 45 : 55, 192);
        cairo_line_to(cr, side == 0 ? 36 : 64, 192);
        cairo_close_path(cr);
        plain(cr, look.skin, edge, 1.2);
    }
    // The torso reaches down to 160 while the legs start at 156, so it hides their top edges. The
    // neck goes on last and overlaps the torso by a few units, which leaves no gap between them.
    torsoPath(cr, f, 160, 0);
    plain(cr, look.skin, edge, 1.2);
    cairo_rectangle(cr, 43, 92, 14, 22);
    plain(cr, look.skin, edge, 1.2);
}

// ---- garments ------------------------------------------------------------------

void drawShoe(cairo_t* cr, GarmentShape s, Color c) {
    for (int side = 0; side < 2; ++side) {
        const double cx = side == 0 ? 40 : 60;
        // Points away from the body, so toes are at cx + dir and heels at cx - dir: with heels on,
        // the left toe tip is at 29 and its heel at 45.
        const double dir = side == 0 ? -1 : 1;
        switch (s) {
            case GarmentShape::Heels:
                cairo_move_to(cr, cx - 6, 188);
                cairo_curve_to(cr, cx - 6, 186, cx + 6, 186, cx + 6, 190);
                cairo_line_to(cr, cx + dir * 11, 196);
                cairo_line_to(cr, cx - dir * 5, 196);
                cairo_close_path(cr);
                cloth(cr, c, cx - 8, cx + 10);
                // The thin heel is a separate short line, added after the shoe body so that it
                // isn't filled along with it.
                cairo_move_to(cr, cx - dir * 5, 195);
                cairo_line_to(cr, cx - dir * 5, 199);
                stroke(cr, edgeOf(c), 2.2);
                break;
            case GarmentShape::Boots:
            case GarmentShape::CombatBoots: {
                // Combat boots reach 4 units higher. Long trousers are painted later and down to
                // 190, so they hide either shaft; the difference shows with skirts, shorts or bare
                // legs.
                const double top = s == GarmentShape::Boots ? 176 : 172;
                cairo_move_to(cr, cx - 7, top);
                cairo_line_to(cr, cx + 7, top);
                cairo_line_to(cr, cx + 7, 190);
                cairo_curve_to(cr, cx + dir * 14, 190, cx + dir * 14, 198, cx + dir * 10, 198);
                cairo_line_to(cr, cx - dir * 8, 198);
                cairo_line_to(cr, cx - 7, 190);
                cairo_close_path(cr);
                cloth(cr, c, cx - 8, cx + 12);
                cairo_move_to(cr, cx - dir * 8, 197);
                cairo_line_to(cr, cx + dir * 10, 197);
                stroke(cr, shade(c, 0.4f), 2.5);
                if (s == GarmentShape::CombatBoots) {
                    // Four slanted laces, at 176, 180, 184 and 188, gathered into one path and
                    // stroked together.
                    for (double y = top + 4; y < 190; y += 4) {
                        cairo_move_to(cr, cx - 3, y);
                        cairo_line_to(cr, cx + 3, y + 2);
                    }
                    stroke(cr, kSole, 1.0);
                }
                break;
            }
            default:  // sneakers
                cairo_move_to(cr, cx - 7, 189);
                cairo_curve_to(cr, cx - 7, 185, cx + 7, 185, cx + 7, 189);
                cairo_curve_to(cr, cx + dir * 14, 190, cx + dir * 14, 196, cx + dir * 11, 196);
                cairo_line_to(cr, cx - dir * 8, 196);
                cairo_close_path(cr);
                cloth(cr, c, cx - 9, cx + 12);
                // A rectangle starts at its left edge, which is the toe on the left foot and the
                // heel on the right: the soles run from 28 to 48 and from 52 to 72.
                cairo_rectangle(cr, std::min(cx - dir * 8, cx + dir * 12), 195, 20, 3);
                plain(cr, kSole, shade(kSole, 0.7f), 0.8);
                cairo_move_to(cr, cx - 3, 188);
                cairo_line_to(cr, cx + 3, 188);
                stroke(cr, kSole, 1.2);
                break;
        }
    }
}

// One outline for both leg lengths, switched at a bottom of 180. Long legs taper to fixed hems, 33
// to 48 and 52 to 67, which line up with the shoes. Short ones stay wide instead: kneeOpen pushes
// the outer edge out by 2, so shorts end at 29 to 49 and 51 to 71. The legs meet at (50, 166), so
// the bottom has to be lower than that.
void legsPath(cairo_t* cr, const Frame& f, double bottom) {
    const double kneeOpen = bottom > 180 ? 0 : 2;
    cairo_move_to(cr, f.waistL, 150);
    cairo_line_to(cr, f.waistR, 150);
    cairo_curve_to(cr, f.hipR + 1, 156, f.hipR, 162, f.hipR - 1 + kneeOpen, 168);
    cairo_line_to(cr, bottom > 180 ? 67 : f.hipR - 1 + kneeOpen, bottom);
    cairo_line_to(cr, bottom > 180 ? 52 : 51, bottom);
    cairo_line_to(cr, 50, 166);
    cairo_line_to(cr, bottom > 180 ? 48 : 49, bottom);
    cairo_line_to(cr, bottom > 180 ? 33 : f.hipL + 1 - kneeOpen, bottom);
    cairo_line_to(cr, f.hipL + 1 - kneeOpen, 168);
    cairo_curve_to(cr, f.hipL, 162, f.hipL - 1, 156, f.waistL, 150);
    cairo_close_path(cr);
}

void drawBottom(cairo_t* cr, const CharacterLook& look, const Frame& f, GarmentShape s, Color c) {
    switch (s) {
        case GarmentShape::Skirt:
            cairo_move_to(cr, f.waistL, 149);
            cairo_line_to(cr, f.waistR, 149);
            cairo_curve_to(cr, f.waistR + 6, 160, f.hipR + 4, 170, f.hipR + 6, 176);
            cairo_curve_to(cr, 60, 179, 40, 179, f.hipL - 6, 176);
            cairo_curve_to(cr, f.hipL - 4, 170, f.waistL - 6, 160, f.waistL, 149);
            cairo_close_path(cr);
            cloth(cr, c, f.hipL - 6, f.hipR + 6);
            // Pleats fan out from the middle: the one starting at x = 40 ends at 36.5, the one at
            // 60 ends at 63.5, and the middle one stays vertical.
            for (double x : {40.0, 50.0, 60.0}) {
                cairo_move_to(cr, x, 156);
                cairo_line_to(cr, x + (x - 50) * 0.35, 176);
            }
            stroke(cr, shade(c, 0.8f), 1.2);
            break;
        case GarmentShape::Shorts:
            legsPath(cr, f, 174);
            cloth(cr, c, f.hipL, f.hipR);
            cairo_move_to(cr, 50, 152);
            cairo_line_to(cr, 50, 164);
            stroke(cr, edgeOf(c), 1.2);
            break;
        default: {  // trousers
            legsPath(cr, f, 190);
            cloth(cr, c, f.hipL, f.hipR);
            // The waistband goes over the finished cloth, covering the outline along the top edge.
            cairo_rectangle(cr, f.waistL, 149, f.waistR - f.waistL, 5);
            setColor(cr, shade(c, 0.82f));
            cairo_fill(cr);
            // Chinos get seams in a darker tone of their own colour; the other trousers get
            // stitching halfway between the cloth and the metal tone.
            const Color seam = s == GarmentShape::Chinos ? shade(c, 0.8f) : mix(c, kMetal, 0.5f);
            cairo_move_to(cr, 40, 160);
            cairo_line_to(cr, 41, 189);
            cairo_move_to(cr, 60, 160);
            cairo_line_to(cr, 59, 189);
            stroke(cr, seam, 0.9);
            if (s != GarmentShape::Chinos) {
                // Front pockets.
                cairo_move_to(cr, f.waistL + 2, 155);
                cairo_curve_to(cr, 38, 156, 39, 158, 40, 154);
                cairo_move_to(cr, f.waistR - 2, 155);
                cairo_curve_to(cr, 62, 156, 61, 158, 60, 154);
                stroke(cr, seam, 0.9);
            }
            if (s == GarmentShape::RippedJeans) {
                // The rips are patches of skin colour with a white, frayed rim, not holes. They
                // come after the seams so that the seams don't run across the bare knee.
                for (double x : {40.0, 60.0}) {
                    ellipse(cr, x, 176, 4, 1.8);
                    plain(cr, look.skin, kWhite, 1.0);
                }
            }
            break;
        }
    }
}

// A dress is one outline from shoulder to hem, with its own neckline cut low enough to show the
// skin painted earlier. Only the hem depends on the length: the skirt widens to 17 to 83 either
// way, so the short one flares more steeply.
void drawDress(cairo_t* cr, const Frame& f, GarmentShape s, Color c) {
    const double hem = s == GarmentShape::DressLong ? 190 : 176;
    cairo_move_to(cr, f.shoulderL + 9, 111);
    cairo_line_to(cr, 43, 116);
    cairo_curve_to(cr, 46, 121, 54, 121, 57, 116);
    cairo_line_to(cr, f.shoulderR - 9, 111);
    cairo_curve_to(cr, f.shoulderR - 2, 116, f.shoulderR, 120, f.shoulderR - 1, 126);
    cairo_curve_to(cr, f.waistR, 140, f.waistR, 146, f.waistR, 150);
    cairo_curve_to(cr, f.hipR + 10, 165, f.hipR + 12, hem - 8, f.hipR + 13, hem);
    cairo_curve_to(cr, 65, hem + 3, 35, hem + 3, f.hipL - 13, hem);
    cairo_curve_to(cr, f.hipL - 12, hem - 8, f.hipL - 10, 165, f.waistL, 150);
    cairo_curve_to(cr, f.waistL, 146, f.waistL, 140, f.shoulderL + 1, 126);
    cairo_curve_to(cr, f.shoulderL, 120, f.shoulderL + 2, 116, f.shoulderL + 9, 111);
    cairo_close_path(cr);
    cloth(cr, c, f.hipL - 13, f.hipR + 13);
    // A waist sash and a frill at the hem.
    cairo_move_to(cr, f.waistL, 150);
    cairo_line_to(cr, f.waistR, 150);
    stroke(cr, shade(c, 0.7f), 3.0);
    // Eight short ticks, from x = 21 to 77 in steps of 8, all leaning the same way.
    for (double x = f.hipL - 9; x < f.hipR + 9; x += 8) {
        cairo_move_to(cr, x, hem - 4);
        cairo_line_to(cr, x + 2, hem);
    }
    stroke(cr, shade(c, 1.2f), 1.0);
}

void drawTop(cairo_t* cr, const CharacterLook& look, const Frame& f, GarmentShape s, Color c) {
    const bool knit = s == GarmentShape::Sweater || s == GarmentShape::Hoodie;
    // Knitwear hangs 4 units lower than the other tops, which makes room for the ribbed band added
    // further down.
    const double hem = knit ? 162 : 158;
    // A tank top needs narrow straps and deep armholes, which torsoPath can't give, so it has its
    // own outline and returns before the shared neckline is drawn. The shoulders stay bare because
    // drawSkin has already painted them.
    if (s == GarmentShape::Tank) {
        cairo_move_to(cr, 38, 111);
        cairo_line_to(cr, 42, 111);
        cairo_curve_to(cr, 44, 124, 56, 124, 58, 111);
        cairo_line_to(cr, 62, 111);
        cairo_curve_to(cr, 64, 118, f.waistR + 3, 124, f.waistR + 1, 132);
        cairo_curve_to(cr, f.waistR, 145, f.waistR, 150, f.waistR + 1, hem);
        cairo_line_to(cr, f.waistL - 1, hem);
        cairo_curve_to(cr, f.waistL, 150, f.waistL, 145, f.waistL - 1, 132);
        cairo_curve_to(cr, f.waistL - 3, 124, 36, 118, 38, 111);
        cairo_close_path(cr);
        cloth(cr, c, f.waistL, f.waistR);
        return;
    }
    if (s == GarmentShape::Hoodie) {
        // The hood, lying around the neck behind the collar.
        cairo_move_to(cr, 32, 114);
        cairo_curve_to(cr, 34, 104, 66, 104, 68, 114);
        cairo_line_to(cr, 32, 114);
        cairo_close_path(cr);
        cloth(cr, shade(c, 0.9f), 32, 68);
    }
    // Everything but the tank shares the body's outline. Knitwear flares less, so it sits closer
    // to the waist.
    torsoPath(cr, f, hem, knit ? 1 : 2);
    cloth(cr, c, f.shoulderL, f.shoulderR);
    // The neckline: a crew neck shows skin; collars sit on top.
    switch (s) {
        case GarmentShape::Shirt:
        case GarmentShape::Polo:
        case GarmentShape::Blouse:
            cairo_move_to(cr, 43, 111);
            cairo_line_to(cr, 50, 122);
            cairo_line_to(cr, 57, 111);
            cairo_close_path(cr);
            plain(cr, look.skin, shade(look.skin, 0.7f), 1.0);
            // The two collar flaps are mirror images about x = 50 and overlap the edges of the
            // open V, so they have to follow the skin patch.
            for (int side = 0; side < 2; ++side) {
                const double d = side == 0 ? -1 : 1;
                cairo_move_to(cr, 50 + d * 7, 110);
                cairo_line_to(cr, 50 + d * 13, 113);
                cairo_line_to(cr, 50 + d * 3, 121);
                cairo_close_path(cr);
                plain(cr, shade(c, 1.12f), edgeOf(c), 1.1);
            }
            // A polo gets two buttons, at 125 and 130; shirts and blouses get three, at 128, 137
            // and 146.
            for (double y = s == GarmentShape::Polo ? 125 : 128;
                 y < (s == GarmentShape::Polo ? 132 : 150); y += s == GarmentShape::Polo ? 5 : 9) {
                circle(cr, 50, y, 1.2);
                setColor(cr, shade(c, 0.6f));
                cairo_fill(cr);
            }
            break;
        default:
            cairo_move_to(cr, 42, 111);
            cairo_curve_to(cr, 44, 118, 56, 118, 58, 111);
            cairo_close_path(cr);
            plain(cr, look.skin, shade(look.skin, 0.7f), 1.0);
            // The same curve is traced again because plain() used up the first one. This time it
            // stays open, so the ribbing follows the neck without a line across the top.
            cairo_move_to(cr, 42, 111);
            cairo_curve_to(cr, 44, 118, 56, 118, 58, 111);
            stroke(cr, shade(c, 0.75f), 2.2);
            break;
    }
    if (knit) {
        cairo_rectangle(cr, f.waistL, hem - 4, f.waistR - f.waistL, 4);
        setColor(cr, shade(c, 0.8f));
        cairo_fill(cr);
    }
    // The pouch and the drawstrings are only lines on top of the finished cloth, so they have to
    // follow the torso.
    if (s == GarmentShape::Hoodie) {
        cairo_move_to(cr, 38, 148);
        cairo_line_to(cr, 62, 148);
        cairo_line_to(cr, 58, 156);
        cairo_line_to(cr, 42, 156);
        cairo_close_path(cr);
        stroke(cr, edgeOf(c), 1.1);
        cairo_move_to(cr, 46, 116);
        cairo_line_to(cr, 45, 128);
        cairo_move_to(cr, 54, 116);
        cairo_line_to(cr, 55, 128);
        stroke(cr, kWhite, 1.2);
    }
    if (s == GarmentShape::BandTee) {
        // The band's lightning bolt.
        cairo_move_to(cr, 53, 124);
        cairo_line_to(cr, 45, 136);
        cairo_line_to(cr, 50, 136);
        cairo_line_to(cr, 47, 146);
        cairo_line_to(cr, 56, 132);
        cairo_line_to(cr, 51, 132);
        cairo_close_path(cr);
        plain(cr, Color{1.0f, 0.85f, 0.2f, 1.0f}, shade(c, 0.5f), 0.8);
    }
}

// Draws two separate front panels so that the top underneath shows between them, then adds the
// details that belong to one kind of garment. The hem chosen here also places the cuffs, studs and
// buttons, so changing a length moves them or changes how many fit.
void drawOuter(cairo_t* cr, const Frame& f, GarmentShape s, Color c) {
    const double hem = s == GarmentShape::Coat       ? 184
                       : s == GarmentShape::Cardigan ? 168
                       : s == GarmentShape::Bomber   ? 156
                                                     : 162;
    // Half the width of the front opening below y = 134: 5 leaves 45 to 55 open, while a coat is
    // almost closed with 49 to 51. Above that height the edge slants outwards to 8 units from the
    // middle at the neck.
    const double gap = s == GarmentShape::Coat ? 1 : s == GarmentShape::Bomber ? 2 : 5;
    for (int side = 0; side < 2; ++side) {
        const double d = side == 0 ? -1 : 1;
        // Shoulders sit 1 unit and the waist 2 units outside the body, so the garment covers the
        // sides of whatever top is beneath it.
        const double sh = side == 0 ? f.shoulderL - 1 : f.shoulderR + 1;
        const double wa = side == 0 ? f.waistL - 2 : f.waistR + 2;
        const double flare = s == GarmentShape::Coat ? 8 : 1;
        cairo_move_to(cr, 50 + d * 8, 110);
        cairo_line_to(cr, sh - d * 6, 110);
        cairo_curve_to(cr, sh, 110, sh + d * 1, 116, sh, 124);
        cairo_curve_to(cr, wa + d * 1, 140, wa, 148, wa + d * flare, hem);
        cairo_line_to(cr, 50 + d * gap, hem);
        cairo_line_to(cr, 50 + d * gap, 134);
        cairo_close_path(cr);
        // Each panel has its own gradient from its left edge to its right, so both have a lit side
        // and a shaded one.
        cloth(cr, c, side == 0 ? f.shoulderL : 50, side == 0 ? 50 : f.shoulderR);
        if (s == GarmentShape::Blazer || s == GarmentShape::Jacket ||
            s == GarmentShape::LeatherJacket || s == GarmentShape::Coat) {
            // Lapels.
            cairo_move_to(cr, 50 + d * 8, 110);
            // The lapel folds back along the panel's slanted front edge and ends where the
            // straight opening begins, at y = 134.
            cairo_line_to(cr, 50 + d * 16, 114);
            cairo_line_to(cr, 50 + d * 12, 122);
            cairo_line_to(cr, 50 + d * gap, 134);
            cairo_close_path(cr);
            plain(cr, shade(c, 0.85f), edgeOf(c), 1.1);
        }
        if (s == GarmentShape::StuddedVest) {
            // Six studs a side with this hem, from y = 120 to 160, placed 4 units in from the
            // front edge.
            for (double y = 120; y < hem; y += 8) {
                circle(cr, 50 + d * (gap + 4), y, 1.2);
                setColor(cr, Color{0.85f, 0.86f, 0.9f, 1.0f});
                cairo_fill(cr);
            }
        }
    }
    if (s == GarmentShape::Bomber) {
        // The waistband runs across both panels and the gap between them, so it has to wait until
        // the loop is done.
        cairo_rectangle(cr, f.waistL - 2, hem - 4, f.waistR - f.waistL + 4, 4);
        setColor(cr, shade(c, 0.7f));
        cairo_fill(cr);
    }
    if (s == GarmentShape::LeatherJacket) {
        cairo_move_to(cr, 36, 124);
        cairo_line_to(cr, 44, 140);
        stroke(cr, Color{0.8f, 0.8f, 0.85f, 1.0f}, 1.2);
    }
    if (s == GarmentShape::Cardigan || s == GarmentShape::Coat) {
        // Buttons go on the left panel only, 3 units in from its front edge. The hem decides how
        // many fit: three on a cardigan (140 to 160) and five on a coat (140 to 180).
        for (double y = 140; y < hem - 2; y += 10) {
            circle(cr, 50 - gap - 3, y, 1.4);
            setColor(cr, shade(c, 0.55f));
            cairo_fill(cr);
        }
    }
    if (s == GarmentShape::Coat) {
        // A patch on the worn coat.
        cairo_rectangle(cr, 60, 160, 8, 8);
        plain(cr, shade(c, 1.25f), edgeOf(c), 0.9);
    }
}

// Shapes without a case here are ignored, which is why paintDressedBody can pass in every item
// unfiltered. A watch is drawn along with the arm instead, and glasses and hats by paintHeadwear.
void drawAccessory(cairo_t* cr, const Frame& f, GarmentShape s, Color c) {
    switch (s) {
        case GarmentShape::Necklace:
            cairo_move_to(cr, 42, 112);
            cairo_curve_to(cr, 44, 124, 56, 124, 58, 112);
            stroke(cr, kMetal, 1.1);
            // The necklace curve is lowest at y = 121 in the middle, so a pendant centred at 122
            // hangs right on it.
            circle(cr, 50, 122, 2.6);
            plain(cr, c, edgeOf(c), 0.8);
            break;
        case GarmentShape::Chain:
            cairo_move_to(cr, 41, 112);
            cairo_curve_to(cr, 43, 128, 57, 128, 59, 112);
            stroke(cr, mix(kMetal, c, 0.3f), 2.2);
            break;
        case GarmentShape::SpikedCollar:
            cairo_rectangle(cr, 42, 104, 16, 5);
            plain(cr, c, edgeOf(c), 0.8);
            // Four spikes, at x = 44, 48, 52 and 56, each standing on the collar's top edge.
            for (double x = 44; x < 58; x += 4) {
                cairo_move_to(cr, x - 1.2, 104);
                cairo_line_to(cr, x, 100);
                cairo_line_to(cr, x + 1.2, 104);
                cairo_close_path(cr);
                setColor(cr, Color{0.88f, 0.88f, 0.92f, 1.0f});
                cairo_fill(cr);
            }
            break;
        case GarmentShape::ChainBelt:
            // The links are spaced by the waist, so a wider body gets more of them: nine for a
            // waist of 31 to 69, seven for 35 to 65.
            for (double x = f.waistL + 2; x < f.waistR; x += 4) {
                ellipse(cr, x, 152, 2.2, 1.4);
            }
            stroke(cr, mix(kMetal, c, 0.3f), 0.9);
            break;
        case GarmentShape::Bag:
            cairo_move_to(cr, f.shoulderL + 8, 112);
            // The strap crosses the chest from the left shoulder to the right hip. The bag is
            // painted afterwards and hides the strap's end.
            cairo_line_to(cr, f.hipR + 8, 152);
            stroke(cr, shade(c, 0.7f), 2.0);
            cairo_new_sub_path(cr);
            detail::roundedRect(cr, f.hipR + 1, 150, 16, 14, 3);
            cloth(cr, c, f.hipR + 1, f.hipR + 17);
            cairo_move_to(cr, f.hipR + 1, 155);
            cairo_line_to(cr, f.hipR + 17, 155);
            stroke(cr, edgeOf(c), 1.0);
            break;
        default:
            break;
    }
}

// Draws one arm as thick lines with round ends along shoulder, elbow and hand. The sleeve is a
// length on the same scale as the path below: 0 is a bare arm, 0.55 ends a little past the middle
// of the upper arm, and 1.9 ends at nine tenths of the forearm.
void drawArm(cairo_t* cr, const CharacterLook& look, const ArmLine& a, double sleeve, Color c,
             bool watch, Color watchColor, double fist) {
    auto path = [&](double upTo) {
        // The arm as a polyline cut at `upTo` of its length (0..2: 1 is the elbow).
        cairo_move_to(cr, a.shoulderX, a.shoulderY);
        if (upTo <= 1.0) {
            cairo_line_to(cr, a.shoulderX + (a.elbowX - a.shoulderX) * upTo,
                          a.shoulderY + (a.elbowY - a.shoulderY) * upTo);
            return;
        }
        cairo_line_to(cr, a.elbowX, a.elbowY);
        const double t = upTo - 1.0;
        cairo_line_to(cr, a.elbowX + (a.handX - a.elbowX) * t, a.elbowY + (a.handY - a.elbowY) * t);
    };
    const Color skinEdge = shade(look.skin, 0.65f);
    // The outline comes from stroking the same line twice, first dark and wide, then lighter and
    // narrower, which leaves 1.25 units showing on each side. The sleeve repeats this with wider
    // strokes so that it covers the skin's outline too.
    path(2.0);
    stroke(cr, skinEdge, 11.5);
    path(2.0);
    stroke(cr, look.skin, 9.0);
    if (sleeve > 0.0) {
        path(sleeve);
        stroke(cr, edgeOf(c), 13.5);
        path(sleeve);
        stroke(cr, c, 11.0);
        // The lit side of the sleeve.
        cairo_save(cr);
        // Shifts the same line up and to the left to get a highlight. The save and restore around
        // it keep the shift from moving the watch and the hand.
        cairo_translate(cr, -1.6, -1.2);
        path(sleeve);
        stroke(cr, shade(c, 1.15f), 3.0);
        cairo_restore(cr);
    }
    if (watch) {
        // The watch sits at 78 percent of the forearm, so a long sleeve passes beneath it; being
        // painted after the sleeve, it still shows.
        const double wx = a.elbowX + (a.handX - a.elbowX) * 0.78;
        const double wy = a.elbowY + (a.handY - a.elbowY) * 0.78;
        circle(cr, wx, wy, 3.4);
        plain(cr, watchColor, edgeOf(watchColor), 1.0);
        circle(cr, wx, wy, 1.8);
        setColor(cr, kWhite);
        cairo_fill(cr);
    }
    // The fist comes last and covers the rounded end of the arm.
    circle(cr, a.handX, a.handY, fist);
    plain(cr, look.skin, skinEdge, 1.4);
}

}  // namespace

// Case is ignored, but otherwise the whole name has to match: "Band_Tee" gives BandTee, "band tee"
// gives None. The cast to unsigned char is needed because std::tolower is undefined for negative
// values, which a plain char can hold.
GarmentShape garmentShape(std::string_view name) {
    std::string lower(name);
    for (char& ch : lower) {
        ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    }
    for (const Named& n : kShapes) {
        if (lower == n.name) {
            return n.shape;
        }
    }
    return GarmentShape::None;
}

// Goes through the outfit again for each layer and finishes with the arms, which therefore lie
// over the torso and everything worn on it. Items of the same layer are painted in list order, so
// a later one covers an earlier one.
void paintDressedBody(cairo_t* cr, const CharacterLook& look, const ArmLine& left,
                      const ArmLine& right, double fist) {
    const Frame f = frameOf(look);
    const Outfit& o = look.outfit;
    drawSkin(cr, look, f);
    // Layer by layer, whatever order the renderers came in.
    for (std::size_t i = 0; i < o.count; ++i) {
        if (isShoe(o.items[i].shape)) {
            drawShoe(cr, o.items[i].shape, o.items[i].color);
        }
    }
    // Bottoms follow shoes so that trouser legs fall over boot shafts.
    for (std::size_t i = 0; i < o.count; ++i) {
        if (isBottom(o.items[i].shape)) {
            drawBottom(cr, look, f, o.items[i].shape, o.items[i].color);
        }
    }
    // A dress is held back until the other tops are done, so it covers them whatever the order.
    // With several dresses in the list only the last one is drawn.
    const Garment* dress = nullptr;
    for (std::size_t i = 0; i < o.count; ++i) {
        const GarmentShape s = o.items[i].shape;
        if (s == GarmentShape::DressShort || s == GarmentShape::DressLong) {
            dress = &o.items[i];
        } else if (isTop(s)) {
            drawTop(cr, look, f, s, o.items[i].color);
        }
    }
    if (dress != nullptr) {
        drawDress(cr, f, dress->shape, dress->color);
    }
    // Sleeves: the outermost garment with sleeves decides their length.
    double sleeve = 0.0;
    Color sleeveColor = look.skin;
    for (std::size_t i = 0; i < o.count; ++i) {
        const GarmentShape s = o.items[i].shape;
        // A later top replaces the sleeve until a long one is found, and then that one stays: a
        // tee before or after a sweater leaves the sweater's sleeve and colour. Tanks and dresses
        // add no sleeve, so on their own they leave the arms bare.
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
            drawOuter(cr, f, s, o.items[i].color);
            // A vest has no sleeves and leaves the choice made by the tops. Other outerwear
            // overrides it, and as this loop runs after theirs, even a long shirt sleeve gives way
            // to the coat.
            if (s != GarmentShape::StuddedVest) {
                sleeve = 1.92;
                sleeveColor = o.items[i].color;
            }
        }
    }
    for (std::size_t i = 0; i < o.count; ++i) {
        drawAccessory(cr, f, o.items[i].shape, o.items[i].color);
    }
    const Garment* watch = o.find(GarmentShape::Watch);
    const Color watchColor = watch != nullptr ? watch->color : kMetal;
    // The watch goes on the left arm only; the metal tone is just a filler colour when there is
    // none.
    drawArm(cr, look, left, sleeve, sleeveColor, watch != nullptr, watchColor, fist);
    drawArm(cr, look, right, sleeve, sleeveColor, false, watchColor, fist);
}

// Paints glasses and hats in list order, so a hat listed after glasses lies over them where they
// meet. paintDressedBody leaves these shapes out, so the caller has to call this too, after
// painting whatever should lie beneath them.
void paintHeadwear(cairo_t* cr, const CharacterLook& look) {
    const Outfit& o = look.outfit;
    for (std::size_t i = 0; i < o.count; ++i) {
        const Color c = o.items[i].color;
        switch (o.items[i].shape) {
            case GarmentShape::Glasses:
            case GarmentShape::Sunglasses: {
                const bool dark = o.items[i].shape == GarmentShape::Sunglasses;
                // The lenses span 29 to 47 and 53 to 71. The bridge and side pieces drawn after
                // the loop start at exactly those edges, so moving a lens means moving them too.
                for (double x : {38.0, 62.0}) {
                    cairo_new_sub_path(cr);
                    detail::roundedRect(cr, x - 9, 55, 18, 14, 5);
                    // Sunglasses nearly hide the eyes at 92 percent opacity; clear lenses only lay
                    // a thin white film over them.
                    if (dark) {
                        setColor(cr, kLens, 0.92f);
                        cairo_fill_preserve(cr);
                    } else {
                        setColor(cr, kWhite, 0.25f);
                        cairo_fill_preserve(cr);
                    }
                    stroke(cr, dark ? shade(c, 0.6f) : c, 2.2);
                    cairo_move_to(cr, x - 5, 58);
                    cairo_line_to(cr, x - 1, 58);
                    stroke(cr, kWhite, dark ? 1.6 : 1.0);
                }
                cairo_move_to(cr, 47, 60);
                cairo_curve_to(cr, 49, 58, 51, 58, 53, 60);
                cairo_move_to(cr, 29, 59);
                cairo_line_to(cr, 22, 60);
                cairo_move_to(cr, 71, 59);
                cairo_line_to(cr, 78, 60);
                stroke(cr, dark ? shade(c, 0.6f) : c, 2.0);
                break;
            }
            case GarmentShape::Beret:
                // Centred at 46 rather than 50, so the beret sits off to one side.
                ellipse(cr, 46, 30, 30, 10);
                cloth(cr, c, 16, 76);
                cairo_move_to(cr, 46, 20);
                cairo_line_to(cr, 47, 15);
                stroke(cr, edgeOf(c), 2.5);
                break;
            case GarmentShape::Sunhat:
                // The brim goes first so that the crown covers its middle, and the ribbon comes
                // last to lie across the crown.
                ellipse(cr, 50, 38, 44, 9);
                cloth(cr, c, 6, 94);
                cairo_move_to(cr, 28, 38);
                cairo_curve_to(cr, 28, 10, 72, 10, 72, 38);
                cairo_close_path(cr);
                cloth(cr, c, 28, 72);
                cairo_move_to(cr, 28.5, 33);
                cairo_line_to(cr, 71.5, 33);
                stroke(cr, Color{0.95f, 0.35f, 0.45f, 1.0f}, 4.0);
                break;
            case GarmentShape::Cap:
                cairo_move_to(cr, 20, 42);
                cairo_curve_to(cr, 18, 8, 82, 8, 80, 42);
                cairo_close_path(cr);
                cloth(cr, c, 20, 80);
                // The peak is centred at 58 and reaches from 30 to 86, beyond the crown's right
                // edge at 80, so the cap seems to point to the right.
                ellipse(cr, 58, 42, 28, 5);
                cloth(cr, shade(c, 0.85f), 30, 86);
                circle(cr, 50, 15, 2.2);
                setColor(cr, shade(c, 0.7f));
                cairo_fill(cr);
                break;
            case GarmentShape::Beanie:
                cairo_move_to(cr, 19, 44);
                cairo_curve_to(cr, 16, 6, 84, 6, 81, 44);
                cairo_close_path(cr);
                cloth(cr, c, 19, 81);
                // The folded edge is 2 units wider than the crown on each side and hides its lower
                // end.
                cairo_new_sub_path(cr);
                detail::roundedRect(cr, 17, 36, 66, 10, 4);
                cloth(cr, shade(c, 0.85f), 17, 83);
                // Ten ribs, from x = 24 to 78, kept within the height of the fold.
                for (double x = 24; x < 80; x += 6) {
                    cairo_move_to(cr, x, 38);
                    cairo_line_to(cr, x, 44);
                }
                stroke(cr, shade(c, 0.7f), 1.0);
                circle(cr, 50, 10, 6);
                cloth(cr, shade(c, 1.15f), 44, 56);
                break;
            default:
                break;
        }
    }
}

}  // namespace platform
