/*
 * Paints the game's pictures with cairo. A table pairs each name with a function that draws in a
 * square of 100 x 100 units, and paintArt scales that square to the wanted box. IconPainter::paint
 * normally asks cached for a surface at the rounded pixel size, painted and tinted on a miss, and
 * copies it to the caller's context; a picture too large for the cache goes through a temporary
 * group instead. An unknown name gives a striped placeholder and one logged error. Calls share the
 * cache, its use counter and the list of names already warned about.
 */
#include "platform/icon_painter.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

#include "engine/log.h"
#include "engine/name_hash.h"
#include "platform/cairo_util.h"
#include "platform/office_painter.h"

namespace platform {

using detail::roundedRect;
using detail::setColor;
using detail::starPath;
using engine::Color;

namespace {

constexpr double kPi = 3.14159265358979323846;

constexpr Color kInk{0.16f, 0.13f, 0.20f, 1.0f};
constexpr Color kWhite{1.0f, 1.0f, 1.0f, 1.0f};
constexpr Color kGold{1.0f, 0.78f, 0.15f, 1.0f};
constexpr Color kRed{0.90f, 0.22f, 0.22f, 1.0f};
constexpr Color kGreen{0.25f, 0.75f, 0.35f, 1.0f};
constexpr Color kBlue{0.25f, 0.52f, 0.92f, 1.0f};
constexpr Color kPink{0.93f, 0.38f, 0.65f, 1.0f};

// The preserving fill keeps the path for the outline and the stroke then consumes it, so the next
// shape starts from an empty path. Half of the line's width lies inside the shape and covers the
// edge of the fill.
void fillStroke(cairo_t* cr, Color fill, Color line, double width) {
    setColor(cr, fill);
    cairo_fill_preserve(cr);
    setColor(cr, line);
    cairo_set_line_width(cr, width);
    cairo_stroke(cr);
}

// Adds to the path without painting. The new sub-path stops cairo_arc from drawing a straight line
// from the current point, so two eyes can be gathered and filled in one go.
void circle(cairo_t* cr, double x, double y, double r) {
    cairo_new_sub_path(cr);
    cairo_arc(cr, x, y, r, 0, 2 * kPi);
}

// Strokes whatever is on the path, so callers must finish their own shape first. The round cap and
// the width stay set on the context, and later strokes in the same picture inherit them.
void line(cairo_t* cr, double x0, double y0, double x1, double y1, double width, Color c) {
    cairo_move_to(cr, x0, y0);
    cairo_line_to(cr, x1, y1);
    cairo_set_line_width(cr, width);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    setColor(cr, c);
    cairo_stroke(cr);
}

// ---- the emotion faces: one colour and one expression each, so they read
// apart by colour alone and by shape alone.
void emotionFace(cairo_t* cr, int emotion) {
    // Indexed by the emotion without a check, so the number must be 0 to 3, as in the four table
    // entries.
    static constexpr std::array<Color, 4> kFace = {
        Color{0.45f, 0.65f, 0.95f, 1.0f},  // sad: blue
        Color{1.00f, 0.82f, 0.20f, 1.0f},  // joy: yellow
        Color{0.70f, 0.55f, 0.95f, 1.0f},  // scared: lilac
        Color{0.95f, 0.35f, 0.25f, 1.0f},  // anger: red
    };
    circle(cr, 50, 50, 44);
    fillStroke(cr, kFace[static_cast<std::size_t>(emotion)], kInk, 5);
    switch (emotion) {
        case 0:  // sad: raised inner brows, frown, a tear
            line(cr, 24, 36, 40, 30, 5, kInk);
            line(cr, 60, 30, 76, 36, 5, kInk);
            circle(cr, 34, 46, 5);
            circle(cr, 66, 46, 5);
            setColor(cr, kInk);
            cairo_fill(cr);
            // y grows downwards, so angles between pi and 2 pi are the upper half of a circle.
            // This arc runs from about (34, 74) over (50, 64) to (66, 74), which turns the mouth
            // down.
            cairo_arc(cr, 50, 82, 18, 1.15 * kPi, 1.85 * kPi);
            cairo_set_line_width(cr, 6);
            cairo_stroke(cr);
            cairo_move_to(cr, 68, 54);
            // The two curves share their ends, (68, 54) and (70, 72), so the drop is closed
            // without a closing line.
            cairo_curve_to(cr, 62, 66, 66, 72, 70, 72);
            cairo_curve_to(cr, 76, 72, 76, 64, 68, 54);
            setColor(cr, Color{0.55f, 0.85f, 1.0f, 1.0f});
            cairo_fill(cr);
            break;
        case 1:  // joy: closed happy eyes, big open smile
            cairo_set_line_width(cr, 6);
            setColor(cr, kInk);
            // Each eye is stroked before the next arc is added; otherwise cairo would join the two
            // arcs with a line across the face.
            cairo_arc(cr, 34, 46, 8, kPi, 2 * kPi);
            cairo_stroke(cr);
            cairo_arc(cr, 66, 46, 8, kPi, 2 * kPi);
            cairo_stroke(cr);
            cairo_move_to(cr, 24, 58);
            // The curve sags to y = 82 at its middle, and closing the path adds the straight upper
            // edge of the mouth.
            cairo_curve_to(cr, 30, 90, 70, 90, 76, 58);
            cairo_close_path(cr);
            fillStroke(cr, Color{0.55f, 0.10f, 0.15f, 1.0f}, kInk, 4);
            break;
        case 2:  // scared: high brows, wide eyes, open O mouth
            line(cr, 24, 26, 40, 22, 5, kInk);
            line(cr, 60, 22, 76, 26, 5, kInk);
            circle(cr, 34, 42, 10);
            fillStroke(cr, kWhite, kInk, 3);
            circle(cr, 66, 42, 10);
            fillStroke(cr, kWhite, kInk, 3);
            circle(cr, 34, 43, 4);
            circle(cr, 66, 43, 4);
            setColor(cr, kInk);
            cairo_fill(cr);
            // The path is fixed in device space as it is built, so the scale can be undone before
            // the fill and the mouth stays an ellipse, 9 units to each side and 12.15 up and down.
            cairo_save(cr);
            cairo_translate(cr, 50, 72);
            cairo_scale(cr, 1.0, 1.35);
            circle(cr, 0, 0, 9);
            cairo_restore(cr);
            setColor(cr, kInk);
            cairo_fill(cr);
            break;
        default:  // anger: V brows, gritted teeth
            line(cr, 22, 28, 42, 40, 6, kInk);
            line(cr, 58, 40, 78, 28, 6, kInk);
            circle(cr, 35, 48, 5);
            circle(cr, 65, 48, 5);
            setColor(cr, kInk);
            cairo_fill(cr);
            roundedRect(cr, 28, 64, 44, 16, 4);
            fillStroke(cr, kWhite, kInk, 4);
            // Draws at x = 39, 50 and 61, cutting the 44-unit mouth into four columns of 11; the
            // next step, 72, is its right edge and ends the loop.
            for (double x = 39; x < 70; x += 11) {
                line(cr, x, 64, x, 80, 2.5, kInk);
            }
            line(cr, 28, 72, 72, 72, 2.5, kInk);
            break;
    }
}

// The ring sits off centre to leave room for the rest of the sign: low and left for the arrow, or
// high for the cross below it. The strokes start at the ring's edge, for example at 40 + 22 = 62
// for the female stem.
void genderSymbol(cairo_t* cr, bool male, bool crossed) {
    const Color c = male ? kBlue : kPink;
    const double cx = male ? 42 : 50;
    const double cy = male ? 58 : 40;
    circle(cr, cx, cy, 22);
    cairo_set_line_width(cr, 10);
    setColor(cr, c);
    cairo_stroke(cr);
    if (male) {
        line(cr, 58, 42, 84, 16, 10, c);
        line(cr, 64, 14, 86, 14, 10, c);
        line(cr, 86, 14, 86, 36, 10, c);
    } else {
        line(cr, 50, 62, 50, 92, 10, c);
        line(cr, 36, 78, 64, 78, 10, c);
    }
    // The red ring and bar come last so that they lie over the symbol.
    if (crossed) {
        circle(cr, 50, 50, 44);
        cairo_set_line_width(cr, 8);
        setColor(cr, kRed);
        cairo_stroke(cr);
        line(cr, 20, 80, 80, 20, 8, kRed);
    }
}

// Takes 0 for "more than" and 2 for "equals"; any other number draws "less than".
void ageBadge(cairo_t* cr, int comparison) {
    roundedRect(cr, 6, 6, 88, 88, 22);
    fillStroke(cr, Color{0.98f, 0.95f, 0.86f, 1.0f}, kInk, 5);
    cairo_set_line_width(cr, 12);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    setColor(cr, kInk);
    if (comparison == 2) {
        line(cr, 28, 38, 72, 38, 12, kInk);
        line(cr, 28, 62, 72, 62, 12, kInk);
        return;
    }
    // For 0 the open ends are at x = 30 and the tip at 72, which gives ">"; otherwise they are at
    // 70 and 28, which gives "<". The three points form one path, so the round join applies at the
    // tip.
    const double tip = comparison == 0 ? 72 : 28;
    const double open = comparison == 0 ? 30 : 70;
    cairo_move_to(cr, open, 24);
    cairo_line_to(cr, tip, 50);
    cairo_line_to(cr, open, 76);
    cairo_stroke(cr);
}

// Painted from back to front: the shackle's legs reach down to y = 50, and the body, which starts
// at 46, then covers their ends.
void lock(cairo_t* cr) {
    cairo_arc(cr, 50, 42, 20, kPi, 2 * kPi);
    cairo_line_to(cr, 70, 50);
    // A second sub-path for the left leg, since the arc began at its top, (30, 42), and ran on to
    // the right leg.
    cairo_move_to(cr, 30, 50);
    cairo_line_to(cr, 30, 42);
    cairo_set_line_width(cr, 10);
    setColor(cr, Color{0.55f, 0.55f, 0.60f, 1.0f});
    cairo_stroke(cr);
    roundedRect(cr, 18, 46, 64, 46, 10);
    fillStroke(cr, kGold, kInk, 4);
    circle(cr, 50, 64, 6);
    setColor(cr, kInk);
    cairo_fill(cr);
    line(cr, 50, 66, 50, 80, 5, kInk);
}

void button(cairo_t* cr, bool locked) {
    const Color face = locked ? Color{0.55f, 0.55f, 0.60f, 1.0f} : Color{0.99f, 0.62f, 0.20f, 1.0f};
    // The darker shape reaches down to y = 96 and the face drawn over it ends at 88, so a rim
    // shows below and makes the button look raised.
    roundedRect(cr, 4, 10, 92, 86, 18);
    setColor(cr, detail::shade(face, 0.65f));
    cairo_fill(cr);
    roundedRect(cr, 4, 4, 92, 84, 18);
    fillStroke(cr, face, kInk, 3);
    roundedRect(cr, 14, 10, 72, 22, 10);
    setColor(cr, kWhite, 0.35f);
    cairo_fill(cr);
    if (locked) {
        // The hatching stays on the face.
        cairo_save(cr);
        // The fill above consumed the outline, so the face's shape is built again for the clip.
        // The restore after the loop removes the clip.
        roundedRect(cr, 4, 4, 92, 84, 18);
        cairo_clip(cr);
        // Each line leans 60 units to the right on its way up, so the loop starts far left of the
        // face to reach its upper left corner as well.
        for (double x = -80; x < 100; x += 18) {
            line(cr, x, 96, x + 60, 4, 3, Color{0.4f, 0.4f, 0.45f, 0.5f});
        }
        cairo_restore(cr);
    }
}

void clipboard(cairo_t* cr) {
    roundedRect(cr, 6, 8, 88, 90, 6);
    fillStroke(cr, Color{0.62f, 0.42f, 0.25f, 1.0f}, kInk, 2);
    cairo_rectangle(cr, 12, 14, 76, 80);
    setColor(cr, Color{0.99f, 0.98f, 0.94f, 1.0f});
    cairo_fill(cr);
    // Ruled lines at y = 70, 77, 84 and 91, all within the paper, which ends at 94.
    for (double y = 70; y < 92; y += 7) {
        line(cr, 18, y, 82, y, 0.8, Color{0.6f, 0.75f, 0.9f, 1.0f});
    }
    roundedRect(cr, 32, 2, 36, 12, 3);
    fillStroke(cr, Color{0.75f, 0.75f, 0.80f, 1.0f}, kInk, 1.5);
}

void bubble(cairo_t* cr) {
    roundedRect(cr, 4, 4, 92, 74, 20);
    // The tail is a second, open sub-path in the same path: the fill closes it by itself, while
    // the stroke follows just its two slanted sides.
    cairo_move_to(cr, 30, 76);
    cairo_line_to(cr, 22, 96);
    cairo_line_to(cr, 48, 76);
    fillStroke(cr, kWhite, kInk, 3);
}

void hand(cairo_t* cr) {
    // A pointing hand, finger up: the tutorial's swipe demonstrator.
    const Color skin{1.0f, 0.87f, 0.74f, 1.0f};
    // The order hides the seams: the palm covers the finger's lower end, from y = 40 to 56, and
    // the thumb is laid over the palm's left edge.
    roundedRect(cr, 40, 6, 18, 50, 9);
    fillStroke(cr, skin, kInk, 3);
    roundedRect(cr, 26, 40, 56, 52, 16);
    fillStroke(cr, skin, kInk, 3);
    for (double x : {54.0, 66.0}) {
        line(cr, x, 44, x, 56, 2.5, detail::shade(skin, 0.7f));
    }
    roundedRect(cr, 14, 48, 18, 30, 9);
    fillStroke(cr, skin, kInk, 3);
}

void checkOrCross(cairo_t* cr, bool check) {
    circle(cr, 50, 50, 44);
    fillStroke(cr, check ? kGreen : kRed, kInk, 4);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    if (check) {
        // The tick is one path of three points, so the round join smooths its corner at (44, 68);
        // two separate lines would do that through their caps, as the cross does.
        cairo_move_to(cr, 28, 52);
        cairo_line_to(cr, 44, 68);
        cairo_line_to(cr, 74, 34);
        cairo_set_line_width(cr, 11);
        cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
        setColor(cr, kWhite);
        cairo_stroke(cr);
    } else {
        line(cr, 32, 32, 68, 68, 11, kWhite);
        line(cr, 68, 32, 32, 68, 11, kWhite);
    }
}

// The disc behind the round icons. It is opaque, so the white glyph has to be drawn after it.
void roundIcon(cairo_t* cr, Color face) {
    circle(cr, 50, 50, 44);
    fillStroke(cr, face, kInk, 4);
}

// The state shows twice, by the disc's colour and by the red bar, which is drawn last so that it
// crosses the note.
void musicNote(cairo_t* cr, bool on) {
    roundIcon(cr, on ? Color{0.35f, 0.75f, 0.95f, 1.0f} : Color{0.6f, 0.6f, 0.65f, 1.0f});
    setColor(cr, kWhite);
    circle(cr, 36, 68, 9);
    circle(cr, 64, 62, 9);
    cairo_fill(cr);
    line(cr, 44, 68, 44, 28, 5, kWhite);
    line(cr, 72, 62, 72, 22, 5, kWhite);
    line(cr, 44, 28, 72, 22, 7, kWhite);
    if (!on) {
        line(cr, 20, 80, 80, 20, 8, kRed);
    }
}

void arrow(cairo_t* cr, bool left) {
    cairo_save(cr);
    if (left) {
        // Turns x into 100 - x, so the tip at 70 lands on 30. Cairo applies the last transform to
        // the points first: the scale negates x and the translation then moves it back into the
        // square.
        cairo_translate(cr, 100, 0);
        cairo_scale(cr, -1, 1);
    }
    cairo_move_to(cr, 30, 50);
    cairo_line_to(cr, 66, 50);
    cairo_move_to(cr, 52, 32);
    cairo_line_to(cr, 70, 50);
    cairo_line_to(cr, 52, 68);
    cairo_set_line_width(cr, 10);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    setColor(cr, kWhite);
    cairo_stroke(cr);
    cairo_restore(cr);
}

void play(cairo_t* cr) {
    roundIcon(cr, kGreen);
    cairo_move_to(cr, 40, 28);
    cairo_line_to(cr, 72, 50);
    cairo_line_to(cr, 40, 72);
    cairo_close_path(cr);
    setColor(cr, kWhite);
    cairo_fill(cr);
}

void retry(cairo_t* cr) {
    roundIcon(cr, kBlue);
    // Sweeps 1.7 pi, or 306 degrees, clockwise on screen, leaving a gap at the top. It starts near
    // (63, 34), where the arrowhead is placed.
    cairo_arc(cr, 50, 52, 22, -0.3 * kPi, 1.4 * kPi);
    cairo_set_line_width(cr, 9);
    setColor(cr, kWhite);
    cairo_stroke(cr);
    cairo_move_to(cr, 62, 22);
    cairo_line_to(cr, 76, 36);
    cairo_line_to(cr, 58, 40);
    cairo_close_path(cr);
    // The stroke emptied the path but kept the white source, so this fills the arrowhead alone.
    cairo_fill(cr);
}

void home(cairo_t* cr) {
    roundIcon(cr, Color{0.99f, 0.62f, 0.20f, 1.0f});
    cairo_move_to(cr, 50, 22);
    cairo_line_to(cr, 78, 48);
    cairo_line_to(cr, 70, 48);
    cairo_line_to(cr, 70, 76);
    cairo_line_to(cr, 30, 76);
    cairo_line_to(cr, 30, 48);
    cairo_line_to(cr, 22, 48);
    cairo_close_path(cr);
    setColor(cr, kWhite);
    cairo_fill(cr);
}

void settings(cairo_t* cr) {
    roundIcon(cr, Color{0.5f, 0.5f, 0.58f, 1.0f});
    starPath(cr, 50, 50, 30, 22);
    setColor(cr, kWhite);
    cairo_fill(cr);
    // The same grey as the disc, so the circle reads as a hole through the white shape.
    circle(cr, 50, 50, 10);
    setColor(cr, Color{0.5f, 0.5f, 0.58f, 1.0f});
    cairo_fill(cr);
}

void photoFrame(cairo_t* cr) {
    cairo_rectangle(cr, 3, 3, 94, 94);
    cairo_rectangle(cr, 12, 12, 76, 76);
    // Points inside both rectangles are counted twice and so stay unpainted, leaving a transparent
    // window within a border 9 units wide. Under the winding rule the two rectangles, drawn in the
    // same direction, would fill the window too.
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
    setColor(cr, kWhite);
    cairo_fill(cr);
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
    cairo_rectangle(cr, 3, 3, 94, 94);
    cairo_set_line_width(cr, 2);
    setColor(cr, Color{0.7f, 0.7f, 0.7f, 1.0f});
    cairo_stroke(cr);
}

using Art = void (*)(cairo_t*);

struct Entry {
    std::string_view name;
    // A plain function pointer: the lambdas in the table capture nothing, so they convert to it
    // and the table can be constexpr.
    Art art;
    bool stretch;  // drawn to the rectangle's shape rather than kept square
};

// The one list of pictures: findEntry searches it and IconPainter::names reports it in this order.
// The names are string literals, so views of them stay valid for the whole run.
constexpr Entry kEntries[] = {
    {"icon_emotion_sad", [](cairo_t* cr) { emotionFace(cr, 0); }, false},
    {"icon_emotion_joy", [](cairo_t* cr) { emotionFace(cr, 1); }, false},
    {"icon_emotion_scared", [](cairo_t* cr) { emotionFace(cr, 2); }, false},
    {"icon_emotion_anger", [](cairo_t* cr) { emotionFace(cr, 3); }, false},
    {"icon_gender_male", [](cairo_t* cr) { genderSymbol(cr, true, false); }, false},
    {"icon_gender_female", [](cairo_t* cr) { genderSymbol(cr, false, false); }, false},
    {"icon_gender_no_male", [](cairo_t* cr) { genderSymbol(cr, true, true); }, false},
    {"icon_gender_no_female", [](cairo_t* cr) { genderSymbol(cr, false, true); }, false},
    {"icon_age_more_than", [](cairo_t* cr) { ageBadge(cr, 0); }, false},
    {"icon_age_less_than", [](cairo_t* cr) { ageBadge(cr, 1); }, false},
    {"icon_age_equals", [](cairo_t* cr) { ageBadge(cr, 2); }, false},
    {"icon_star",
     [](cairo_t* cr) {
         starPath(cr, 50, 54, 46, 20);
         fillStroke(cr, kGold, detail::shade(kGold, 0.6f), 4);
     },
     false},
    {"icon_star_empty",
     [](cairo_t* cr) {
         // The same outline as icon_star, so a filled star drawn in the same box covers an empty
         // one.
         starPath(cr, 50, 54, 46, 20);
         fillStroke(cr, Color{0.3f, 0.3f, 0.35f, 0.6f}, Color{0.8f, 0.8f, 0.85f, 1.0f}, 4);
     },
     false},
    {"icon_lock", lock, false},
    {"icon_check", [](cairo_t* cr) { checkOrCross(cr, true); }, false},
    {"icon_cross", [](cairo_t* cr) { checkOrCross(cr, false); }, false},
    {"icon_music_on", [](cairo_t* cr) { musicNote(cr, true); }, false},
    {"icon_music_off", [](cairo_t* cr) { musicNote(cr, false); }, false},
    {"icon_back",
     [](cairo_t* cr) {
         roundIcon(cr, kBlue);
         arrow(cr, true);
     },
     false},
    {"icon_next",
     [](cairo_t* cr) {
         roundIcon(cr, kGreen);
         arrow(cr, false);
     },
     false},
    {"icon_play", play, false},
    {"icon_retry", retry, false},
    {"icon_home", home, false},
    {"icon_settings", settings, false},
    {"ui_hand", hand, false},
    {"ui_button", [](cairo_t* cr) { button(cr, false); }, true},
    {"ui_button_locked", [](cairo_t* cr) { button(cr, true); }, true},
    {"ui_panel",
     [](cairo_t* cr) {
         roundedRect(cr, 2, 2, 96, 96, 10);
         fillStroke(cr, Color{0.99f, 0.96f, 0.90f, 1.0f}, kInk, 2);
     },
     true},
    {"ui_clipboard", clipboard, true},
    {"ui_bubble", bubble, true},
    {"ui_circle",
     [](cairo_t* cr) {
         circle(cr, 50, 50, 48);
         // White, so that a tint, which multiplies the pixels, becomes the circle's own colour.
         setColor(cr, kWhite);
         cairo_fill(cr);
     },
     false},
    {"ui_photo_frame", photoFrame, true},
    {"ui_office_wall", officeWall, true},
    {"ui_office_poster", officePoster, false},
    {"ui_office_clock", officeClock, false},
    {"ui_office_desk", officeDesk, true},
    {"ui_office_hand_left", [](cairo_t* cr) { officeHand(cr, true); }, false},
    {"ui_office_hand_right", [](cairo_t* cr) { officeHand(cr, false); }, false},
    {"ui_stamp_yes", [](cairo_t* cr) { officeStamp(cr, true); }, false},
    {"ui_stamp_no", [](cairo_t* cr) { officeStamp(cr, false); }, false},
};

// Matches the whole name exactly and returns null if there is none, which paintArt takes as the
// order to draw the placeholder. The pointer refers to the static table, so it never dangles.
const Entry* findEntry(std::string_view name) {
    for (const Entry& e : kEntries) {
        if (e.name == name) {
            return &e;
        }
    }
    return nullptr;
}

// Paints a picture into a w x h box: square pictures keep their shape,
// centred; panels stretch (their rounded corners stay round).
void paintArt(cairo_t* cr, const Entry* e, double w, double h) {
    // The art functions leave transforms, caps, joins and colours behind; the matching restore
    // gives the caller its context back as it was.
    cairo_save(cr);
    if (e == nullptr) {
        cairo_rectangle(cr, 0, 0, w, h);
        setColor(cr, Color{1.0f, 0.0f, 1.0f, 0.5f});
        cairo_fill(cr);
        // Each stripe rises to the right by the box's full height, so starting at -h lets the
        // stripes reach the upper left corner.
        for (double x = -h; x < w; x += 16) {
            line(cr, x, h, x + h, 0, 3, Color{0.1f, 0.1f, 0.1f, 0.6f});
        }
    } else if (e->stretch) {
        // Scale so that the art's 100 units span the shorter side, and stretch
        // the longer one: corners keep the shorter side's radius.
        cairo_scale(cr, w / 100.0, h / 100.0);
        e->art(cr);
    } else {
        // The shorter side sets the scale and the rest is split evenly: in a box of 200 x 100 the
        // scale is 1 and the picture starts at x = 50.
        const double s = std::min(w, h) / 100.0;
        cairo_translate(cr, (w - 100.0 * s) / 2, (h - 100.0 * s) / 2);
        cairo_scale(cr, s, s);
        e->art(cr);
    }
    cairo_restore(cr);
}

// Multiplies the finished pixels by the tint, so white areas take its colour and dark outlines
// stay dark. The tint's alpha is not used; paint applies its own alpha when it copies.
void applyTint(cairo_surface_t* s, Color tint) {
    if (tint.r >= 1.0f && tint.g >= 1.0f && tint.b >= 1.0f) {
        return;
    }
    // Cairo may still hold drawing back, so it must be flushed before the pixels are touched
    // directly, and told afterwards that they changed.
    cairo_surface_flush(s);
    unsigned char* data = cairo_image_surface_get_data(s);
    const int w = cairo_image_surface_get_width(s);
    const int h = cairo_image_surface_get_height(s);
    const int stride = cairo_image_surface_get_stride(s);
    // Factors in 256ths: 1.0 becomes 256, so a channel of 255 stays 255 after the shift by 8,
    // while 0.5 becomes 128 and turns 200 into 100.
    const auto r = static_cast<std::uint32_t>(engine::clamp01(tint.r) * 256.0f);
    const auto g = static_cast<std::uint32_t>(engine::clamp01(tint.g) * 256.0f);
    const auto b = static_cast<std::uint32_t>(engine::clamp01(tint.b) * 256.0f);
    for (int y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(data + y * stride);
        for (int x = 0; x < w; ++x) {
            const std::uint32_t p = row[x];
            const std::uint32_t pr = (((p >> 16) & 0xFFu) * r) >> 8;
            const std::uint32_t pg = (((p >> 8) & 0xFFu) * g) >> 8;
            const std::uint32_t pb = ((p & 0xFFu) * b) >> 8;
            // Alpha stays as it is. Colours in this format are premultiplied, and since no factor
            // exceeds 1, no channel can grow past its alpha.
            row[x] = (p & 0xFF000000u) | (pr << 16) | (pg << 8) | pb;
        }
    }
    cairo_surface_mark_dirty(s);
}

// Compares in steps of 1/255, so tiny differences during a colour fade do not each need a new
// picture: 0.500 and 0.501 both round to 128. Alpha is left out because applyTint ignores it.
bool sameTint(Color a, Color b) {
    auto q = [](float v) { return static_cast<int>(std::lround(engine::clamp01(v) * 255.0f)); };
    return q(a.r) == q(b.r) && q(a.g) == q(b.g) && q(a.b) == q(b.b);
}

}  // namespace

// One finished picture. Name, size and tint form its key, and the surface is released together
// with the entry.
struct IconPainter::Cached {
    std::uint32_t hash = 0;
    std::string name;
    int w = 0;
    int h = 0;
    Color tint;
    // The value of m_clock when the picture was last asked for; the smallest one is evicted first.
    std::uint64_t used = 0;
    std::unique_ptr<cairo_surface_t, detail::SurfaceDeleter> surface;

    std::size_t bytes() const {
        return static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4;
    }
};

namespace {
// Sizes change during scale transitions, so the cache is bounded by the
// memory of its pictures and forgets the ones used longest ago. It holds one
// screen's worth of large pictures at 1080 x 1920 (the office's desk, hands
// and clipboard together), so that none of them is repainted every frame.
constexpr std::size_t kCacheBytes = 24u << 20;
// Pictures larger than this (more than a full portrait screen) are painted
// each time.
constexpr std::size_t kMaxCachedBytes = 1080u * 1920u * 4u;
// Above this size a picture was once painted directly, untinted; it keeps
// that look now that it is cached.
constexpr int kUntintedPixels = 600 * 600;
}  // namespace

IconPainter::IconPainter() = default;
// Defined here, after Cached, because destroying the cache's entries needs the complete type.
IconPainter::~IconPainter() = default;

bool IconPainter::knows(std::string_view name) {
    return findEntry(name) != nullptr;
}

// The array is built once, on the first call, and lives until the program ends, so the span may be
// kept.
std::span<const std::string_view> IconPainter::names() {
    static const auto kNames = [] {
        std::array<std::string_view, std::size(kEntries)> n{};
        for (std::size_t i = 0; i < n.size(); ++i) {
            n[i] = kEntries[i].name;
        }
        return n;
    }();
    return kNames;
}

std::size_t IconPainter::cachedBytes() const {
    std::size_t total = 0;
    for (const auto& c : m_cache) {
        total += c->bytes();
    }
    return total;
}

// Returns the stored surface, or paints, tints and stores a new one. The cache keeps ownership,
// and a later call may evict the picture, so the pointer is for use at once.
cairo_surface_t* IconPainter::cached(std::string_view name, int w, int h, Color tint) {
    const std::uint32_t hash = engine::nameHash(name);
    ++m_clock;
    for (const auto& c : m_cache) {
        // The cheap comparisons come first; the name itself is compared last and settles the case
        // of two names with the same hash.
        if (c->hash == hash && c->w == w && c->h == h && sameTint(c->tint, tint) &&
            c->name == name) {
            c->used = m_clock;
            return c->surface.get();
        }
    }
    const std::size_t want = static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4;
    // Makes room before the new surface is created. paint passes on at most 8,294,400 bytes per
    // picture, and the limit is 25,165,824, so three pictures of the largest size fit together.
    while (!m_cache.empty() && cachedBytes() + want > kCacheBytes) {
        m_cache.erase(
            std::min_element(m_cache.begin(), m_cache.end(),
                             [](const auto& a, const auto& b) { return a->used < b->used; }));
    }
    auto entry = std::make_unique<Cached>();
    entry->used = m_clock;
    entry->hash = hash;
    entry->name = std::string(name);
    entry->w = w;
    entry->h = h;
    entry->tint = tint;
    entry->surface.reset(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h));
    cairo_t* cr = cairo_create(entry->surface.get());
    paintArt(cr, findEntry(name), w, h);
    cairo_destroy(cr);
    applyTint(entry->surface.get(), tint);
    m_cache.push_back(std::move(entry));
    return m_cache.back()->surface.get();
}

// Returns whether the name is in the table, even if nothing was drawn.
bool IconPainter::paint(cairo_t* cr, std::string_view name, double x, double y, double w, double h,
                        Color tint, float alpha) {
    const bool known = knows(name);
    // Remembers the names already reported, since a missing picture would otherwise log an error
    // on each frame that draws it.
    if (!known && std::find(m_warned.begin(), m_warned.end(), name) == m_warned.end()) {
        m_warned.emplace_back(name);
        engine::Log::configError("IconPainter: no picture named '" + std::string(name) +
                                 "'; drawing a placeholder");
    }
    const int iw = static_cast<int>(std::lround(w));
    const int ih = static_cast<int>(std::lround(h));
    // The size is checked after rounding, so a picture 0.4 pixels wide is skipped; cairo would
    // have no pixels to work on.
    if (iw <= 0 || ih <= 0 || alpha <= 0.0f) {
        return known;
    }
    // Very large pictures (full-screen panels) are painted directly: caching
    // them would cost more memory than the vector art costs time.
    if (static_cast<std::size_t>(iw) * static_cast<std::size_t>(ih) * 4 > kMaxCachedBytes) {
        cairo_save(cr);
        cairo_translate(cr, x, y);
        // The group collects the whole picture first, so alpha fades it as one image. Fading shape
        // by shape would let covered parts show through.
        cairo_push_group(cr);
        paintArt(cr, findEntry(name), w, h);
        cairo_pop_group_to_source(cr);
        cairo_paint_with_alpha(cr, alpha);
        cairo_restore(cr);
        return known;
    }
    const Color white{1, 1, 1, 1};
    // The size check above has already limited iw * ih to 2,073,600, so the product fits an int. A
    // picture of exactly 600 x 600 still takes the tint.
    cairo_surface_t* s = cached(name, iw, ih, iw * ih > kUntintedPixels ? white : tint);
    // Whole offsets keep the copy's pixels on the target's pixels when the context itself has no
    // turn, scale or fractional shift. The context holds its own reference to the surface from
    // here on.
    cairo_set_source_surface(cr, s, std::round(x), std::round(y));
    // Under a turn (the clipboard in the hands) a filtered copy costs several
    // times a plain one per pixel, over pictures that fill half the screen;
    // the pictures' own soft edges keep the plain copy from looking jagged.
    cairo_matrix_t m;
    cairo_get_matrix(cr, &m);
    if (m.xy != 0.0 || m.yx != 0.0) {
        cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_FAST);
    }
    cairo_paint_with_alpha(cr, alpha);
    return known;
}

// Fills the texture's full size, untinted, through the same path as paint, so the result may come
// from the cache and also stays there.
bool IconPainter::paintToTexture(std::string_view name, engine::Texture& out) {
    std::unique_ptr<cairo_surface_t, detail::SurfaceDeleter> s(
        cairo_image_surface_create(CAIRO_FORMAT_ARGB32, out.width(), out.height()));
    cairo_t* cr = cairo_create(s.get());
    const bool known = paint(cr, name, 0, 0, out.width(), out.height(), Color{1, 1, 1, 1}, 1.0f);
    // Drawing ends before the pixels are read out below.
    cairo_destroy(cr);
    detail::surfaceToTexture(s.get(), out);
    return known;
}

}  // namespace platform
