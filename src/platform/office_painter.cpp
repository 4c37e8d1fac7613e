#include "platform/office_painter.h"

#include <cmath>

#include "platform/cairo_util.h"

namespace platform {

namespace {

using detail::roundedRect;
using detail::setColor;
using engine::Color;

constexpr double kPi = 3.14159265358979323846;
constexpr Color kInk{0.13f, 0.12f, 0.16f, 1.0f};
constexpr Color kSkin{1.0f, 0.80f, 0.66f, 1.0f};
constexpr Color kSleeve{0.27f, 0.45f, 0.85f, 1.0f};
constexpr Color kCuff{0.96f, 0.96f, 0.98f, 1.0f};
constexpr Color kWood{0.78f, 0.52f, 0.32f, 1.0f};

void fillOutlined(cairo_t* cr, Color fill, double width) {
    setColor(cr, fill);
    cairo_fill_preserve(cr);
    setColor(cr, kInk);
    cairo_set_line_width(cr, width);
    cairo_stroke(cr);
}

// A soft shadow: the path filled a few times, larger and fainter each time.
void softShadow(cairo_t* cr, double x, double y, double w, double h, double r) {
    for (int i = 3; i >= 1; --i) {
        const double grow = i * 1.5;
        roundedRect(cr, x - grow + 2, y - grow + 3, w + 2 * grow, h + 2 * grow, r + grow);
        cairo_set_source_rgba(cr, 0, 0, 0, 0.07);
        cairo_fill(cr);
    }
}

}  // namespace

void officeDesk(cairo_t* cr) {
    // The wall behind, then the desk top in perspective: its far edge narrower
    // than the screen, its near edge past both sides.
    cairo_pattern_t* top = cairo_pattern_create_linear(0, 8, 0, 100);
    cairo_pattern_add_color_stop_rgb(top, 0, kWood.r * 0.8, kWood.g * 0.8, kWood.b * 0.8);
    cairo_pattern_add_color_stop_rgb(top, 1, kWood.r * 1.12, kWood.g * 1.12, kWood.b * 1.12);
    cairo_move_to(cr, 8, 10);
    cairo_line_to(cr, 92, 10);
    cairo_line_to(cr, 112, 100);
    cairo_line_to(cr, -12, 100);
    cairo_close_path(cr);
    cairo_set_source(cr, top);
    cairo_fill(cr);
    cairo_pattern_destroy(top);
    // The planks' seams run towards the far edge.
    for (int i = 1; i < 5; ++i) {
        const double far = 8 + 84.0 * i / 5;
        const double near = -12 + 124.0 * i / 5;
        cairo_move_to(cr, far, 10);
        cairo_line_to(cr, near, 100);
    }
    cairo_set_source_rgba(cr, 0.35, 0.2, 0.1, 0.35);
    cairo_set_line_width(cr, 0.35);
    cairo_stroke(cr);
    // The far edge's bright rim, where the light from the top left catches it.
    cairo_move_to(cr, 8, 10);
    cairo_line_to(cr, 92, 10);
    cairo_set_source_rgba(cr, 1, 0.92, 0.8, 0.8);
    cairo_set_line_width(cr, 1.2);
    cairo_stroke(cr);
    // Papers and a pencil to the left, a mug's shadow to the right.
    cairo_save(cr);
    cairo_translate(cr, 14, 24);
    cairo_rotate(cr, -0.12);
    softShadow(cr, 0, 0, 18, 14, 1);
    roundedRect(cr, 0, 0, 18, 14, 1);
    fillOutlined(cr, Color{0.99f, 0.98f, 0.94f, 1.0f}, 0.4);
    for (double y = 4; y < 12; y += 2.5) {
        cairo_move_to(cr, 3, y);
        cairo_line_to(cr, 15, y);
    }
    cairo_set_source_rgba(cr, 0.55, 0.7, 0.9, 1);
    cairo_set_line_width(cr, 0.4);
    cairo_stroke(cr);
    cairo_restore(cr);
    cairo_save(cr);
    cairo_translate(cr, 70, 30);
    cairo_rotate(cr, 0.5);
    roundedRect(cr, 0, 0, 22, 2.2, 1);
    fillOutlined(cr, Color{1.0f, 0.8f, 0.2f, 1.0f}, 0.3);
    cairo_restore(cr);
    cairo_save(cr);
    cairo_translate(cr, 84, 18);
    cairo_scale(cr, 1.0, 1.4);
    cairo_arc(cr, 0, 0, 6, 0, 2 * kPi);
    cairo_set_source_rgba(cr, 0, 0, 0, 0.15);
    cairo_fill(cr);
    cairo_arc(cr, -1, -1.5, 5, 0, 2 * kPi);
    fillOutlined(cr, Color{0.93f, 0.33f, 0.38f, 1.0f}, 0.5);
    cairo_arc(cr, -1, -1.5, 3.6, 0, 2 * kPi);
    setColor(cr, Color{0.42f, 0.26f, 0.16f, 1.0f});
    cairo_fill(cr);
    cairo_restore(cr);
    // The near edge's soft shade, so the desk reads as coming towards the player.
    cairo_pattern_t* shade = cairo_pattern_create_linear(0, 70, 0, 100);
    cairo_pattern_add_color_stop_rgba(shade, 0, 0, 0, 0, 0);
    cairo_pattern_add_color_stop_rgba(shade, 1, 0, 0, 0, 0.25);
    cairo_rectangle(cr, -12, 70, 124, 30);
    cairo_set_source(cr, shade);
    cairo_fill(cr);
    cairo_pattern_destroy(shade);
}

void officeHand(cairo_t* cr, bool left) {
    // Drawn as the right hand; the left one is its mirror image. The card's
    // side edge runs down the middle of the box (x = 50).
    cairo_save(cr);
    if (left) {
        cairo_translate(cr, 100, 0);
        cairo_scale(cr, -1, 1);
    }
    // The sleeve comes up from below the screen, with its cuff at the wrist.
    cairo_move_to(cr, 46, 100);
    cairo_curve_to(cr, 46, 84, 50, 74, 56, 66);
    cairo_line_to(cr, 90, 70);
    cairo_curve_to(cr, 94, 80, 96, 92, 98, 100);
    cairo_close_path(cr);
    fillOutlined(cr, kSleeve, 2);
    cairo_move_to(cr, 60, 78);
    cairo_curve_to(cr, 64, 88, 66, 94, 66, 100);
    cairo_set_source_rgba(cr, 0, 0, 0, 0.18);
    cairo_set_line_width(cr, 2);
    cairo_stroke(cr);
    roundedRect(cr, 54, 60, 38, 12, 5);
    fillOutlined(cr, kCuff, 2);
    // The palm and fingers behind the card, outside its edge.
    roundedRect(cr, 50, 26, 34, 38, 14);
    fillOutlined(cr, kSkin, 2);
    for (double y : {34.0, 42.0, 50.0}) {
        cairo_move_to(cr, 70, y);
        cairo_line_to(cr, 82, y);
    }
    cairo_set_source_rgba(cr, 0.55, 0.3, 0.25, 0.55);
    cairo_set_line_width(cr, 1.5);
    cairo_stroke(cr);
    // The fingertips curl round onto the card's face.
    for (double y : {29.0, 38.0, 47.0}) {
        roundedRect(cr, 42, y, 14, 8, 4);
        fillOutlined(cr, kSkin, 1.6);
    }
    // The thumb presses the card's face from below.
    cairo_save(cr);
    cairo_translate(cr, 48, 60);
    cairo_rotate(cr, -0.5);
    roundedRect(cr, -20, -6, 26, 12, 6);
    fillOutlined(cr, kSkin, 2);
    roundedRect(cr, -18, -3.5, 7, 7, 3);
    cairo_set_source_rgba(cr, 1, 0.93, 0.88, 0.9);
    cairo_fill(cr);
    cairo_restore(cr);
    // Light from the top left: a soft highlight on the back of the hand.
    cairo_arc(cr, 60, 34, 6, 0, 2 * kPi);
    cairo_set_source_rgba(cr, 1, 1, 1, 0.25);
    cairo_fill(cr);
    cairo_restore(cr);
}

void officeStamp(cairo_t* cr, bool accept) {
    const Color face = accept ? Color{0.25f, 0.78f, 0.36f, 1.0f} : Color{0.93f, 0.27f, 0.27f, 1.0f};
    cairo_arc(cr, 52, 54, 44, 0, 2 * kPi);
    cairo_set_source_rgba(cr, 0, 0, 0, 0.18);
    cairo_fill(cr);
    cairo_arc(cr, 50, 50, 44, 0, 2 * kPi);
    fillOutlined(cr, face, 3);
    cairo_arc(cr, 50, 50, 36, 0, 2 * kPi);
    cairo_set_source_rgba(cr, 1, 1, 1, 0.6);
    cairo_set_line_width(cr, 2.5);
    cairo_stroke(cr);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    cairo_set_source_rgba(cr, 1, 1, 1, 1);
    cairo_set_line_width(cr, 10);
    if (accept) {
        cairo_move_to(cr, 31, 52);
        cairo_line_to(cr, 45, 66);
        cairo_line_to(cr, 70, 36);
    } else {
        cairo_move_to(cr, 34, 34);
        cairo_line_to(cr, 66, 66);
        cairo_move_to(cr, 66, 34);
        cairo_line_to(cr, 34, 66);
    }
    cairo_stroke(cr);
    // The top-left light's sheen.
    cairo_arc(cr, 36, 32, 10, 0, 2 * kPi);
    cairo_set_source_rgba(cr, 1, 1, 1, 0.18);
    cairo_fill(cr);
}

void officeWall(cairo_t* cr) {
    // Deep teal paper, so that the light labels over it still read; the lamp
    // at the top left throws a warm pool down the wall.
    cairo_pattern_t* paper = cairo_pattern_create_linear(0, 0, 0, 100);
    cairo_pattern_add_color_stop_rgb(paper, 0, 0.13, 0.25, 0.34);
    cairo_pattern_add_color_stop_rgb(paper, 1, 0.19, 0.36, 0.45);
    cairo_rectangle(cr, 0, 0, 100, 100);
    cairo_set_source(cr, paper);
    cairo_fill(cr);
    cairo_pattern_destroy(paper);
    for (double x = 2; x < 100; x += 7) {
        cairo_rectangle(cr, x, 0, 2.5, 74);
    }
    cairo_set_source_rgba(cr, 1, 1, 1, 0.045);
    cairo_fill(cr);
    cairo_pattern_t* pool = cairo_pattern_create_radial(16, 4, 0, 16, 4, 80);
    cairo_pattern_add_color_stop_rgba(pool, 0, 1.0, 0.88, 0.62, 0.30);
    cairo_pattern_add_color_stop_rgba(pool, 0.5, 1.0, 0.85, 0.60, 0.10);
    cairo_pattern_add_color_stop_rgba(pool, 1, 1.0, 0.85, 0.60, 0.0);
    cairo_rectangle(cr, 0, 0, 100, 100);
    cairo_set_source(cr, pool);
    cairo_fill(cr);
    cairo_pattern_destroy(pool);
    // Wood panelling below a rail, down to the desk.
    const Color panel{0.56f, 0.34f, 0.22f, 1.0f};
    cairo_rectangle(cr, 0, 76, 100, 24);
    setColor(cr, panel);
    cairo_fill(cr);
    for (double x = 3; x < 100; x += 24) {
        roundedRect(cr, x, 80, 19, 18, 1.2);
        setColor(cr, detail::shade(panel, 0.86f));
        cairo_fill_preserve(cr);
        cairo_set_source_rgba(cr, 1, 0.9, 0.75, 0.22);
        cairo_set_line_width(cr, 0.35);
        cairo_stroke(cr);
    }
    // The rail, lit on its top edge, with its shadow on the panels below.
    cairo_rectangle(cr, 0, 76, 100, 2.2);
    cairo_set_source_rgba(cr, 0, 0, 0, 0.22);
    cairo_fill(cr);
    cairo_rectangle(cr, 0, 73.5, 100, 2.8);
    setColor(cr, Color{0.70f, 0.45f, 0.28f, 1.0f});
    cairo_fill(cr);
    cairo_rectangle(cr, 0, 73.5, 100, 0.7);
    cairo_set_source_rgba(cr, 1, 0.92, 0.78, 0.55);
    cairo_fill(cr);
}

void officePoster(cairo_t* cr) {
    // A framed show poster: a star under spotlights over a film strip.
    softShadow(cr, 18, 5, 64, 90, 3);
    roundedRect(cr, 18, 5, 64, 90, 3);
    fillOutlined(cr, Color{0.98f, 0.76f, 0.25f, 1.0f}, 1.5);
    cairo_pattern_t* sky = cairo_pattern_create_linear(0, 10, 0, 90);
    cairo_pattern_add_color_stop_rgb(sky, 0, 0.93, 0.30, 0.36);
    cairo_pattern_add_color_stop_rgb(sky, 1, 0.55, 0.16, 0.42);
    cairo_rectangle(cr, 23, 10, 54, 80);
    cairo_set_source(cr, sky);
    cairo_fill(cr);
    cairo_pattern_destroy(sky);
    cairo_save(cr);
    cairo_rectangle(cr, 23, 10, 54, 80);
    cairo_clip(cr);
    for (const double x : {30.0, 70.0}) {
        cairo_move_to(cr, x, 10);
        cairo_line_to(cr, 50 - 10, 62);
        cairo_line_to(cr, 50 + 10, 62);
        cairo_close_path(cr);
        cairo_set_source_rgba(cr, 1, 0.95, 0.75, 0.18);
        cairo_fill(cr);
    }
    cairo_restore(cr);
    detail::starPath(cr, 50, 45, 17, 7.5);
    fillOutlined(cr, Color{1.0f, 0.86f, 0.22f, 1.0f}, 1.2);
    detail::starPath(cr, 47.5, 41.5, 6, 2.6);
    cairo_set_source_rgba(cr, 1, 1, 1, 0.45);
    cairo_fill(cr);
    roundedRect(cr, 23, 72, 54, 12, 0.5);
    setColor(cr, kInk);
    cairo_fill(cr);
    for (double x = 25; x < 76; x += 6) {
        roundedRect(cr, x, 73.5, 3, 2.2, 0.6);
        roundedRect(cr, x, 80.3, 3, 2.2, 0.6);
    }
    cairo_set_source_rgba(cr, 1, 1, 1, 0.85);
    cairo_fill(cr);
    // The glass catches the lamp at its top left.
    cairo_move_to(cr, 23, 10);
    cairo_line_to(cr, 45, 10);
    cairo_line_to(cr, 23, 40);
    cairo_close_path(cr);
    cairo_set_source_rgba(cr, 1, 1, 1, 0.12);
    cairo_fill(cr);
}

void officeClock(cairo_t* cr) {
    cairo_arc(cr, 53, 54, 44, 0, 2 * kPi);
    cairo_set_source_rgba(cr, 0, 0, 0, 0.22);
    cairo_fill(cr);
    cairo_arc(cr, 50, 50, 44, 0, 2 * kPi);
    fillOutlined(cr, Color{0.93f, 0.33f, 0.38f, 1.0f}, 2);
    cairo_arc(cr, 50, 50, 36, 0, 2 * kPi);
    fillOutlined(cr, Color{0.99f, 0.97f, 0.92f, 1.0f}, 1.5);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    for (int i = 0; i < 12; ++i) {
        const double a = i * kPi / 6;
        const double inner = i % 3 == 0 ? 26 : 29;
        cairo_move_to(cr, 50 + inner * std::sin(a), 50 - inner * std::cos(a));
        cairo_line_to(cr, 50 + 32 * std::sin(a), 50 - 32 * std::cos(a));
    }
    setColor(cr, kInk);
    cairo_set_line_width(cr, 2.5);
    cairo_stroke(cr);
    // Ten past ten: the hands open like a smile.
    cairo_move_to(cr, 50, 50);
    cairo_line_to(cr, 50 + 17 * std::sin(-kPi / 3), 50 - 17 * std::cos(-kPi / 3));
    cairo_set_line_width(cr, 4.5);
    cairo_stroke(cr);
    cairo_move_to(cr, 50, 50);
    cairo_line_to(cr, 50 + 26 * std::sin(kPi / 3), 50 - 26 * std::cos(kPi / 3));
    cairo_set_line_width(cr, 3);
    cairo_stroke(cr);
    cairo_arc(cr, 50, 50, 3.5, 0, 2 * kPi);
    fillOutlined(cr, Color{0.93f, 0.33f, 0.38f, 1.0f}, 1);
    cairo_arc(cr, 36, 32, 12, 0, 2 * kPi);
    cairo_set_source_rgba(cr, 1, 1, 1, 0.2);
    cairo_fill(cr);
}

}  // namespace platform
