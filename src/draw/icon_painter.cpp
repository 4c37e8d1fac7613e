/*
 * Draws named icons and panels as vector art and keeps the finished pixels for reuse. A table
 * leads from each name to a function that draws in a 100 by 100 space, which paintArt fits to the
 * wanted box. paint() looks for an image with the same name, pixel size and tint, completes one if
 * needed and copies it to the pen; boxes too large to keep are drawn straight to the pen.
 * prepare() fills the same cache ahead of time, a band of rows per call. A clock that advances at
 * each lookup decides which image is evicted first.
 */
#include "draw/icon_painter.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

#include "draw/draw_util.h"
#include "draw/office_painter.h"
#include "engine/log.h"
#include "engine/name_hash.h"

namespace draw {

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

// fillPreserve keeps the path for the stroke, which then uses it up. The line is centred on the
// edge, so half of it lies outside: a circle of radius 44 with a line of 5 reaches 46.5 units from
// its centre.
void fillStroke(Painter& pen, Color fill, Color line, double width) {
    setColor(pen, fill);
    pen.fillPreserve();
    setColor(pen, line);
    pen.setLineWidth(width);
    pen.stroke();
}

void circle(Painter& pen, double x, double y, double r) {
    pen.newSubPath();
    pen.arc(x, y, r, 0, 2 * kPi);
}

// Strokes anything already in the path as well, so callers paint their own path first. Width,
// round cap and colour stay set on the pen; the sad frown takes its round ends from the brows
// drawn before it.
void line(Painter& pen, double x0, double y0, double x1, double y1, double width, Color c) {
    pen.moveTo(x0, y0);
    pen.lineTo(x1, y1);
    pen.setLineWidth(width);
    pen.setLineCap(LineCap::Round);
    setColor(pen, c);
    pen.stroke();
}

// ---- the emotion faces: one colour and one expression each, so they read
// apart by colour alone and by shape alone.
void emotionFace(Painter& pen, int emotion) {
    // Indexed by emotion without a check, so callers must pass 0 to 3. The order has to match the
    // cases of the switch, where 3 falls to the default.
    static constexpr std::array<Color, 4> kFace = {
        Color{0.45f, 0.65f, 0.95f, 1.0f},  // sad: blue
        Color{1.00f, 0.82f, 0.20f, 1.0f},  // joy: yellow
        Color{0.70f, 0.55f, 0.95f, 1.0f},  // scared: lilac
        Color{0.95f, 0.35f, 0.25f, 1.0f},  // anger: red
    };
    circle(pen, 50, 50, 44);
    fillStroke(pen, kFace[static_cast<std::size_t>(emotion)], kInk, 5);
    switch (emotion) {
        case 0:  // sad: raised inner brows, frown, a tear
            line(pen, 24, 36, 40, 30, 5, kInk);
            line(pen, 60, 30, 76, 36, 5, kInk);
            circle(pen, 34, 46, 5);
            circle(pen, 66, 46, 5);
            setColor(pen, kInk);
            pen.fill();
            // With y growing downwards this arc passes over the top of its circle, at (50, 64),
            // and its ends hang lower.
            pen.arc(50, 82, 18, 1.15 * kPi, 1.85 * kPi);
            pen.setLineWidth(6);
            pen.stroke();
            pen.moveTo(68, 54);
            pen.curveTo(62, 66, 66, 72, 70, 72);
            pen.curveTo(76, 72, 76, 64, 68, 54);
            setColor(pen, Color{0.55f, 0.85f, 1.0f, 1.0f});
            pen.fill();
            break;
        case 1:  // joy: closed happy eyes, big open smile
            pen.setLineWidth(6);
            setColor(pen, kInk);
            pen.arc(34, 46, 8, kPi, 2 * kPi);
            pen.stroke();
            pen.arc(66, 46, 8, kPi, 2 * kPi);
            pen.stroke();
            pen.moveTo(24, 58);
            pen.curveTo(30, 90, 70, 90, 76, 58);
            pen.closePath();
            fillStroke(pen, Color{0.55f, 0.10f, 0.15f, 1.0f}, kInk, 4);
            break;
        case 2:  // scared: high brows, wide eyes, open O mouth
            line(pen, 24, 26, 40, 22, 5, kInk);
            line(pen, 60, 22, 76, 26, 5, kInk);
            circle(pen, 34, 42, 10);
            fillStroke(pen, kWhite, kInk, 3);
            circle(pen, 66, 42, 10);
            fillStroke(pen, kWhite, kInk, 3);
            circle(pen, 34, 43, 4);
            circle(pen, 66, 43, 4);
            setColor(pen, kInk);
            pen.fill();
            pen.save();
            pen.translate(50, 72);
            pen.scale(1.0, 1.35);
            circle(pen, 0, 0, 9);
            // The path already holds the stretch, so the mouth stays an oval reaching 9 units
            // sideways and about 12 up and down.
            pen.restore();
            setColor(pen, kInk);
            pen.fill();
            break;
        default:  // anger: V brows, gritted teeth
            line(pen, 22, 28, 42, 40, 6, kInk);
            line(pen, 58, 40, 78, 28, 6, kInk);
            circle(pen, 35, 48, 5);
            circle(pen, 65, 48, 5);
            setColor(pen, kInk);
            pen.fill();
            roundedRect(pen, 28, 64, 44, 16, 4);
            fillStroke(pen, kWhite, kInk, 4);
            // Puts dividers at x = 39, 50 and 61, which cut the 44-unit mouth into four teeth,
            // each 11 wide.
            for (double x = 39; x < 70; x += 11) {
                line(pen, x, 64, x, 80, 2.5, kInk);
            }
            line(pen, 28, 72, 72, 72, 2.5, kInk);
            break;
    }
}

void genderSymbol(Painter& pen, bool male, bool crossed) {
    const Color c = male ? kBlue : kPink;
    const double cx = male ? 42 : 50;
    const double cy = male ? 58 : 40;
    circle(pen, cx, cy, 22);
    pen.setLineWidth(10);
    setColor(pen, c);
    pen.stroke();
    if (male) {
        // The shaft starts on the ring: 22 units along the diagonal from (42, 58) is about (57.6,
        // 42.4).
        line(pen, 58, 42, 84, 16, 10, c);
        line(pen, 64, 14, 86, 14, 10, c);
        line(pen, 86, 14, 86, 36, 10, c);
    } else {
        line(pen, 50, 62, 50, 92, 10, c);
        line(pen, 36, 78, 64, 78, 10, c);
    }
    if (crossed) {
        circle(pen, 50, 50, 44);
        pen.setLineWidth(8);
        setColor(pen, kRed);
        pen.stroke();
        line(pen, 20, 80, 80, 20, 8, kRed);
    }
}

void ageBadge(Painter& pen, int comparison) {
    roundedRect(pen, 6, 6, 88, 88, 22);
    fillStroke(pen, Color{0.98f, 0.95f, 0.86f, 1.0f}, kInk, 5);
    pen.setLineWidth(12);
    pen.setLineCap(LineCap::Round);
    pen.setLineJoin(LineJoin::Round);
    setColor(pen, kInk);
    if (comparison == 2) {
        line(pen, 28, 38, 72, 38, 12, kInk);
        line(pen, 28, 62, 72, 62, 12, kInk);
        return;
    }
    // For 0 the open side is at x = 30 and the tip at 72, which reads as >; 1 swaps the sides and
    // gives <.
    const double tip = comparison == 0 ? 72 : 28;
    const double open = comparison == 0 ? 30 : 70;
    pen.moveTo(open, 24);
    pen.lineTo(tip, 50);
    pen.lineTo(open, 76);
    pen.stroke();
}

void lock(Painter& pen) {
    // The shackle goes first so that the body, which begins at y = 46, covers the ends of its legs
    // at y = 50. The left leg needs its own moveTo because the arc began on that side.
    pen.arc(50, 42, 20, kPi, 2 * kPi);
    pen.lineTo(70, 50);
    pen.moveTo(30, 50);
    pen.lineTo(30, 42);
    pen.setLineWidth(10);
    setColor(pen, Color{0.55f, 0.55f, 0.60f, 1.0f});
    pen.stroke();
    roundedRect(pen, 18, 46, 64, 46, 10);
    fillStroke(pen, kGold, kInk, 4);
    circle(pen, 50, 64, 6);
    setColor(pen, kInk);
    pen.fill();
    line(pen, 50, 66, 50, 80, 5, kInk);
}

void button(Painter& pen, bool locked) {
    const Color face = locked ? Color{0.55f, 0.55f, 0.60f, 1.0f} : Color{0.99f, 0.62f, 0.20f, 1.0f};
    // This slab ends at y = 96 and the face drawn over it at 88, so 8 darker units show below as
    // the button's edge.
    roundedRect(pen, 4, 10, 92, 86, 18);
    setColor(pen, detail::shade(face, 0.65f));
    pen.fill();
    roundedRect(pen, 4, 4, 92, 84, 18);
    fillStroke(pen, face, kInk, 3);
    roundedRect(pen, 14, 10, 72, 22, 10);
    setColor(pen, kWhite, 0.35f);
    pen.fill();
    if (locked) {
        // The hatching stays on the face.
        pen.save();
        roundedRect(pen, 4, 4, 92, 84, 18);
        pen.clip();
        // Strokes lean 60 units to the right, so they must start left of the face to cover its
        // upper left corner: the one from x = -44 ends at x = 16. The clip cuts off the overhang.
        for (double x = -80; x < 100; x += 18) {
            line(pen, x, 96, x + 60, 4, 3, Color{0.4f, 0.4f, 0.45f, 0.5f});
        }
        pen.restore();
    }
}

void clipboard(Painter& pen) {
    roundedRect(pen, 6, 8, 88, 90, 6);
    fillStroke(pen, Color{0.62f, 0.42f, 0.25f, 1.0f}, kInk, 2);
    pen.rectangle(12, 14, 76, 80);
    setColor(pen, Color{0.99f, 0.98f, 0.94f, 1.0f});
    pen.fill();
    for (double y = 70; y < 92; y += 7) {
        line(pen, 18, y, 82, y, 0.8, Color{0.6f, 0.75f, 0.9f, 1.0f});
    }
    roundedRect(pen, 32, 2, 36, 12, 3);
    fillStroke(pen, Color{0.75f, 0.75f, 0.80f, 1.0f}, kInk, 1.5);
}

void bubble(Painter& pen) {
    roundedRect(pen, 4, 4, 92, 74, 20);
    pen.moveTo(30, 76);
    pen.lineTo(22, 96);
    pen.lineTo(48, 76);
    fillStroke(pen, kWhite, kInk, 3);
}

void hand(Painter& pen) {
    // A pointing hand, finger up: the tutorial's swipe demonstrator.
    const Color skin{1.0f, 0.87f, 0.74f, 1.0f};
    // Painted back to front: the palm covers the finger's base and the thumb covers the palm's
    // left edge.
    roundedRect(pen, 40, 6, 18, 50, 9);
    fillStroke(pen, skin, kInk, 3);
    roundedRect(pen, 26, 40, 56, 52, 16);
    fillStroke(pen, skin, kInk, 3);
    for (double x : {54.0, 66.0}) {
        line(pen, x, 44, x, 56, 2.5, detail::shade(skin, 0.7f));
    }
    roundedRect(pen, 14, 48, 18, 30, 9);
    fillStroke(pen, skin, kInk, 3);
}

void checkOrCross(Painter& pen, bool check) {
    circle(pen, 50, 50, 44);
    fillStroke(pen, check ? kGreen : kRed, kInk, 4);
    pen.setLineJoin(LineJoin::Round);
    if (check) {
        pen.moveTo(28, 52);
        pen.lineTo(44, 68);
        pen.lineTo(74, 34);
        pen.setLineWidth(11);
        pen.setLineCap(LineCap::Round);
        setColor(pen, kWhite);
        pen.stroke();
    } else {
        line(pen, 32, 32, 68, 68, 11, kWhite);
        line(pen, 68, 32, 32, 68, 11, kWhite);
    }
}

void roundIcon(Painter& pen, Color face) {
    circle(pen, 50, 50, 44);
    fillStroke(pen, face, kInk, 4);
}

void musicNote(Painter& pen, bool on) {
    roundIcon(pen, on ? Color{0.35f, 0.75f, 0.95f, 1.0f} : Color{0.6f, 0.6f, 0.65f, 1.0f});
    setColor(pen, kWhite);
    circle(pen, 36, 68, 9);
    circle(pen, 64, 62, 9);
    pen.fill();
    line(pen, 44, 68, 44, 28, 5, kWhite);
    line(pen, 72, 62, 72, 22, 5, kWhite);
    line(pen, 44, 28, 72, 22, 7, kWhite);
    if (!on) {
        line(pen, 20, 80, 80, 20, 8, kRed);
    }
}

void arrow(Painter& pen, bool left) {
    pen.save();
    if (left) {
        // Maps x to 100 - x, so the tip at 70 lands at 30 and one drawing serves both directions.
        pen.translate(100, 0);
        pen.scale(-1, 1);
    }
    pen.moveTo(30, 50);
    pen.lineTo(66, 50);
    pen.moveTo(52, 32);
    pen.lineTo(70, 50);
    pen.lineTo(52, 68);
    pen.setLineWidth(10);
    pen.setLineCap(LineCap::Round);
    pen.setLineJoin(LineJoin::Round);
    setColor(pen, kWhite);
    pen.stroke();
    pen.restore();
}

void play(Painter& pen) {
    roundIcon(pen, kGreen);
    pen.moveTo(40, 28);
    pen.lineTo(72, 50);
    pen.lineTo(40, 72);
    pen.closePath();
    setColor(pen, kWhite);
    pen.fill();
}

void retry(Painter& pen) {
    roundIcon(pen, kBlue);
    // Covers 306 degrees and leaves a gap at the top. The arrowhead sits over the starting end,
    // near (63, 34), and is filled in the white still set here.
    pen.arc(50, 52, 22, -0.3 * kPi, 1.4 * kPi);
    pen.setLineWidth(9);
    setColor(pen, kWhite);
    pen.stroke();
    pen.moveTo(62, 22);
    pen.lineTo(76, 36);
    pen.lineTo(58, 40);
    pen.closePath();
    pen.fill();
}

void home(Painter& pen) {
    roundIcon(pen, Color{0.99f, 0.62f, 0.20f, 1.0f});
    pen.moveTo(50, 22);
    pen.lineTo(78, 48);
    pen.lineTo(70, 48);
    pen.lineTo(70, 76);
    pen.lineTo(30, 76);
    pen.lineTo(30, 48);
    pen.lineTo(22, 48);
    pen.closePath();
    setColor(pen, kWhite);
    pen.fill();
}

void settings(Painter& pen) {
    roundIcon(pen, Color{0.5f, 0.5f, 0.58f, 1.0f});
    starPath(pen, 50, 50, 30, 22);
    setColor(pen, kWhite);
    pen.fill();
    // Uses the same grey as the face, so it looks like a hole; change both colours together.
    circle(pen, 50, 50, 10);
    setColor(pen, Color{0.5f, 0.5f, 0.58f, 1.0f});
    pen.fill();
}

void photoFrame(Painter& pen) {
    pen.rectangle(3, 3, 94, 94);
    pen.rectangle(12, 12, 76, 76);
    // Under the even-odd rule the inner rectangle counts twice and stays empty, so only the 9-unit
    // border is filled and whatever lies beneath shows through the middle.
    pen.setFillRule(FillRule::EvenOdd);
    setColor(pen, kWhite);
    pen.fill();
    pen.setFillRule(FillRule::Winding);
    pen.rectangle(3, 3, 94, 94);
    pen.setLineWidth(2);
    setColor(pen, Color{0.7f, 0.7f, 0.7f, 1.0f});
    pen.stroke();
}

using Art = void (*)(Painter&);

struct Entry {
    std::string_view name;
    Art art;
    bool stretch;  // drawn to the rectangle's shape rather than kept square
};

// Lookup takes the first match, so a repeated name would hide the later row. The lambdas capture
// nothing, which lets them turn into plain function pointers. Row order is also the order names()
// reports.
constexpr Entry kEntries[] = {
    {"icon_emotion_sad", [](Painter& pen) { emotionFace(pen, 0); }, false},
    {"icon_emotion_joy", [](Painter& pen) { emotionFace(pen, 1); }, false},
    {"icon_emotion_scared", [](Painter& pen) { emotionFace(pen, 2); }, false},
    {"icon_emotion_anger", [](Painter& pen) { emotionFace(pen, 3); }, false},
    {"icon_gender_male", [](Painter& pen) { genderSymbol(pen, true, false); }, false},
    {"icon_gender_female", [](Painter& pen) { genderSymbol(pen, false, false); }, false},
    {"icon_gender_no_male", [](Painter& pen) { genderSymbol(pen, true, true); }, false},
    {"icon_gender_no_female", [](Painter& pen) { genderSymbol(pen, false, true); }, false},
    {"icon_age_more_than", [](Painter& pen) { ageBadge(pen, 0); }, false},
    {"icon_age_less_than", [](Painter& pen) { ageBadge(pen, 1); }, false},
    {"icon_age_equals", [](Painter& pen) { ageBadge(pen, 2); }, false},
    {"icon_star",
     [](Painter& pen) {
         // Centred below the middle because a five-pointed star reaches further up than down: its
         // top is at y = 8 and its lowest points are near 91, which leaves similar margins.
         starPath(pen, 50, 54, 46, 20);
         fillStroke(pen, kGold, detail::shade(kGold, 0.6f), 4);
     },
     false},
    {"icon_star_empty",
     [](Painter& pen) {
         starPath(pen, 50, 54, 46, 20);
         fillStroke(pen, Color{0.3f, 0.3f, 0.35f, 0.6f}, Color{0.8f, 0.8f, 0.85f, 1.0f}, 4);
     },
     false},
    {"icon_lock", lock, false},
    {"icon_check", [](Painter& pen) { checkOrCross(pen, true); }, false},
    {"icon_cross", [](Painter& pen) { checkOrCross(pen, false); }, false},
    {"icon_music_on", [](Painter& pen) { musicNote(pen, true); }, false},
    {"icon_music_off", [](Painter& pen) { musicNote(pen, false); }, false},
    {"icon_back",
     [](Painter& pen) {
         roundIcon(pen, kBlue);
         arrow(pen, true);
     },
     false},
    {"icon_next",
     [](Painter& pen) {
         roundIcon(pen, kGreen);
         arrow(pen, false);
     },
     false},
    {"icon_play", play, false},
    {"icon_retry", retry, false},
    {"icon_home", home, false},
    {"icon_settings", settings, false},
    {"ui_hand", hand, false},
    {"ui_button", [](Painter& pen) { button(pen, false); }, true},
    {"ui_button_locked", [](Painter& pen) { button(pen, true); }, true},
    {"ui_panel",
     [](Painter& pen) {
         roundedRect(pen, 2, 2, 96, 96, 10);
         fillStroke(pen, Color{0.99f, 0.96f, 0.90f, 1.0f}, kInk, 2);
     },
     true},
    {"ui_clipboard", clipboard, true},
    {"ui_bubble", bubble, true},
    {"ui_circle",
     [](Painter& pen) {
         circle(pen, 50, 50, 48);
         setColor(pen, kWhite);
         pen.fill();
     },
     false},
    {"ui_photo_frame", photoFrame, true},
    {"ui_office_wall", officeWall, true},
    {"ui_office_poster", officePoster, false},
    {"ui_office_clock", officeClock, false},
    {"ui_office_desk", officeDesk, true},
    {"ui_office_hand_left", [](Painter& pen) { officeHand(pen, true); }, false},
    {"ui_office_hand_right", [](Painter& pen) { officeHand(pen, false); }, false},
    {"ui_stamp_yes", [](Painter& pen) { officeStamp(pen, true); }, false},
    {"ui_stamp_no", [](Painter& pen) { officeStamp(pen, false); }, false},
};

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
void paintArt(Painter& pen, const Entry* e, double w, double h) {
    pen.save();
    if (e == nullptr) {
        pen.rectangle(0, 0, w, h);
        setColor(pen, Color{1.0f, 0.0f, 1.0f, 0.5f});
        pen.fill();
        for (double x = -h; x < w; x += 16) {
            line(pen, x, h, x + h, 0, 3, Color{0.1f, 0.1f, 0.1f, 0.6f});
        }
    } else if (e->stretch) {
        // Scale so that the art's 100 units span the shorter side, and stretch
        // the longer one: corners keep the shorter side's radius.
        pen.scale(w / 100.0, h / 100.0);
        e->art(pen);
    } else {
        // The shorter side sets the scale and the spare length is split evenly: a 200 by 100 box
        // gives s = 1 and a shift of 50 to the right.
        const double s = std::min(w, h) / 100.0;
        pen.translate((w - 100.0 * s) / 2, (h - 100.0 * s) / 2);
        pen.scale(s, s);
        e->art(pen);
    }
    pen.restore();
}

// White would change nothing and is skipped. The tint's alpha plays no part here or in sameTint,
// so tints that differ only in alpha share one image.
void applyTint(Image* s, Color tint) {
    if (tint.r >= 1.0f && tint.g >= 1.0f && tint.b >= 1.0f) {
        return;
    }
    s->tint(tint.r, tint.g, tint.b);
}

bool sameTint(Color a, Color b) {
    // Compares in 256 steps per channel, so tiny float differences don't breed duplicate images:
    // 0.501 and 0.502 both become 128.
    auto q = [](float v) { return static_cast<int>(std::lround(engine::clamp01(v) * 255.0f)); };
    return q(a.r) == q(b.r) && q(a.g) == q(b.g) && q(a.b) == q(b.b);
}

}  // namespace

// One image and the key it is found by: name, pixel size and tint. Until rows reaches h the lower
// part is blank and the tint is not yet applied, so a partial image must be finished before it is
// shown.
struct IconPainter::Cached {
    std::uint32_t hash = 0;
    std::string name;
    int w = 0;
    int h = 0;
    Color tint;
    std::uint64_t used = 0;
    std::unique_ptr<Image> surface;
    int rows = 0;  // painted from the top; h once the picture is whole

    // Charges four bytes a pixel for the full picture, even while few rows are painted.
    std::size_t bytes() const {
        return static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4;
    }
};

namespace {
// Pictures larger than this (more than a full portrait screen) are painted
// each time.
constexpr std::size_t kMaxCachedBytes = 1080u * 1920u * 4u;
// Above this size a picture was once painted directly, untinted; it keeps
// that look now that it is cached.
constexpr int kUntintedPixels = 600 * 600;
}  // namespace

// Defined here, below Cached, because destroying the cache needs that type to be complete.
IconPainter::IconPainter() = default;
IconPainter::~IconPainter() = default;

bool IconPainter::knows(std::string_view name) {
    return findEntry(name) != nullptr;
}

std::span<const std::string_view> IconPainter::names() {
    // Built on the first call and kept, so the returned span stays valid.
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

// Returns a matching entry, finished or not, and marks it as the latest used. The clock advances
// on a miss too, and add() stamps the new entry with that value, which makes it the newest.
IconPainter::Cached* IconPainter::find(std::string_view name, int w, int h, Color tint) {
    const std::uint32_t hash = engine::nameHash(name);
    ++m_clock;
    for (const auto& c : m_cache) {
        if (c->hash == hash && c->w == w && c->h == h && sameTint(c->tint, tint) &&
            c->name == name) {
            c->used = m_clock;
            return c.get();
        }
    }
    return nullptr;
}

// Makes an entry with no rows painted. It does not look for a duplicate, so call find() first.
// Entries live on the heap, so evicting others leaves the returned reference valid, but a later
// add() may evict this one.
IconPainter::Cached& IconPainter::add(Painter& maker, std::string_view name, int w, int h,
                                      Color tint) {
    const std::size_t want = static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4;
    // Drops the least recently used entries until the new picture fits. The empty check ends the
    // loop even if that picture alone exceeds the limit.
    while (!m_cache.empty() && cachedBytes() + want > kCacheBytes) {
        auto oldest =
            std::min_element(m_cache.begin(), m_cache.end(),
                             [](const auto& a, const auto& b) { return a->used < b->used; });
        dropImage((*oldest)->surface);  // the frame being recorded may still draw it
        m_cache.erase(oldest);
    }
    auto entry = std::make_unique<Cached>();
    entry->used = m_clock;
    entry->hash = engine::nameHash(name);
    entry->name = std::string(name);
    entry->w = w;
    entry->h = h;
    entry->tint = tint;
    entry->surface = maker.createImage(w, h);
    m_cache.push_back(std::move(entry));
    return *m_cache.back();
}

// The art clipped to a band of whole rows paints the same pixels there as the
// whole art does, so a picture painted a band at a time ends as one painted at once.
void IconPainter::paintRows(Cached& c, int rows) {
    // Callers may ask for too many rows. A finished entry returns below and so isn't tinted a
    // second time.
    rows = std::min(rows, c.h - c.rows);
    if (rows <= 0) {
        return;
    }
    Painter& art = c.surface->painter();
    if (c.rows == 0 && rows == c.h) {
        paintArt(art, findEntry(c.name), c.w, c.h);
    } else {
        // The art runs in full for each band and the clip keeps it off the finished rows, where
        // soft edges and half-transparent colours would otherwise be painted twice and grow
        // denser.
        art.save();
        art.rectangle(0, c.rows, c.w, rows);
        art.clip();
        paintArt(art, findEntry(c.name), c.w, c.h);
        art.restore();
    }
    c.rows += rows;
    // The tint covers the whole image, so it waits for the last band; applied per band it would
    // tint the upper rows repeatedly.
    if (c.rows == c.h) {
        applyTint(c.surface.get(), c.tint);
    }
}

Image* IconPainter::cached(Painter& pen, std::string_view name, int w, int h, Color tint) {
    Cached* c = find(name, w, h, tint);
    if (c == nullptr) {
        c = &add(pen, name, w, h, tint);
    }
    // What preparing left unpainted is needed now.
    m_paintedWhenShown += static_cast<std::size_t>(c->h - c->rows) * static_cast<std::size_t>(w);
    paintRows(*c, c->h);
    return c->surface.get();
}

// Rounds the box to whole pixels and picks the tint to cache under. iw and ih are set even when it
// returns false, and paint() relies on that; key is then left as it was.
bool IconPainter::cachedSize(double w, double h, Color tint, int& iw, int& ih, Color& key) {
    iw = static_cast<int>(std::lround(w));
    ih = static_cast<int>(std::lround(h));
    // The sign test comes first, as a negative size cast to size_t would turn huge. Exactly 1080
    // by 1920 still passes.
    if (iw <= 0 || ih <= 0 ||
        static_cast<std::size_t>(iw) * static_cast<std::size_t>(ih) * 4 > kMaxCachedBytes) {
        return false;
    }
    // The product fits an int because the test above caps it at 2,073,600. A 600 by 600 picture
    // keeps its tint; 601 by 600 goes under white, so its tints share one image.
    key = iw * ih > kUntintedPixels ? Color{1, 1, 1, 1} : tint;
    return true;
}

// Paints as much of a picture as budget, a number of pixels, allows and takes the cost off it.
// True means nothing is left to prepare; false asks for another call.
bool IconPainter::prepare(Painter& maker, std::string_view name, double w, double h, Color tint,
                          std::size_t& budget) {
    int iw = 0;
    int ih = 0;
    Color key;
    if (!knows(name) || !cachedSize(w, h, tint, iw, ih, key)) {
        return true;  // painted directly when shown, or nothing to paint
    }
    Cached* c = find(name, iw, ih, key);
    if (c != nullptr && c->rows == c->h) {
        return true;
    }
    // Checked before add(), so a spent budget neither allocates nor evicts.
    if (budget == 0) {
        return false;
    }
    if (c == nullptr) {
        c = &add(maker, name, iw, ih, key);
    }
    // At least one row, so a picture wider than the budget still gets on. With 1000 pixels and a
    // width of 300 this gives 3 rows and leaves 100; the next call paints one row and ends at 0.
    const std::size_t rows = std::max<std::size_t>(1, budget / static_cast<std::size_t>(iw));
    const int painted =
        std::min(c->h - c->rows, static_cast<int>(std::min<std::size_t>(rows, INT32_MAX)));
    paintRows(*c, painted);
    const std::size_t spent = static_cast<std::size_t>(painted) * static_cast<std::size_t>(iw);
    // The forced single row may cost more than is left, and the unsigned subtraction would then
    // wrap round.
    budget = spent >= budget ? 0 : budget - spent;
    return c->rows == c->h;
}

// Returns whether the name is known, not whether anything was drawn: an empty box or zero alpha
// gives the same answer.
bool IconPainter::paint(Painter& pen, std::string_view name, double x, double y, double w, double h,
                        Color tint, float alpha) {
    const bool known = knows(name);
    // One report per name, or a picture painted each frame would flood the log.
    if (!known && std::find(m_warned.begin(), m_warned.end(), name) == m_warned.end()) {
        m_warned.emplace_back(name);
        engine::Log::configError("IconPainter: no picture named '" + std::string(name) +
                                 "'; drawing a placeholder");
    }
    int iw = 0;
    int ih = 0;
    Color key;
    const bool cacheable = cachedSize(w, h, tint, iw, ih, key);
    if (iw <= 0 || ih <= 0 || alpha <= 0.0f) {
        return known;
    }
    // Very large pictures (full-screen panels) are painted directly: caching
    // them would cost more memory than the vector art costs time.
    if (!cacheable) {
        pen.save();
        pen.translate(x, y);
        // Shapes in the art overlap, so alpha is applied to the finished group; fading them one by
        // one would let lower layers show through. The tint isn't used on this route.
        pen.pushGroup();
        paintArt(pen, findEntry(name), w, h);
        pen.popGroup(alpha);
        pen.restore();
        return known;
    }
    Image* s = cached(pen, name, iw, ih, key);
    // Under a turn (the clipboard in the hands) a filtered copy costs several
    // times a plain one per pixel, over pictures that fill half the screen;
    // the pictures' own soft edges keep the plain copy from looking jagged.
    const Matrix m = pen.getTransform();
    // Moving and scaling leave both cross terms at zero; a tilt sets them.
    const bool turned = m.xy != 0.0 || m.yx != 0.0;
    pen.drawImageAt(*s, std::round(x), std::round(y),
                    {.filter = turned ? Filter::Fast : Filter::Good, .alpha = alpha});
    return known;
}

// Draws through paint() into an image the size of the texture, so the cache and the placeholder
// for unknown names work here as well, then copies the pixels out.
bool IconPainter::paintToTexture(Painter& maker, std::string_view name, engine::Texture& out) {
    std::unique_ptr<Image> s = maker.createImage(out.width(), out.height());
    Painter& pen = s->painter();
    const bool known = paint(pen, name, 0, 0, out.width(), out.height(), Color{1, 1, 1, 1}, 1.0f);
    s->download(out);
    return known;
}

}  // namespace draw
