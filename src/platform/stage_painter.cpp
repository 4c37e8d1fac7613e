#include "platform/stage_painter.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/cairo_util.h"

namespace platform {

using detail::setColor;
using engine::Color;
using engine::Vec2;

namespace {

constexpr double kPi = 3.14159265358979323846;

// The backdrop hangs at the back of the stage; the boards in front of it are
// painted on it as the eye sees them, which is exact for a camera that only
// turns: a floor point at depth d lands where the ray through it meets the
// backdrop. These are the stage's measures the scene builds around, in the
// backdrop's own units.
constexpr double kFloorLine = -1.5;       // where the boards meet the backdrop
constexpr double kEyeAboveFloor = 1.6;    // the casting camera's height
constexpr double kBackdropDistance = 10;  // from the camera to the backdrop
constexpr double kActorDistance = 8;      // where the actor stands
constexpr double kLipDistance = 5;        // the front edge of the boards

double floorY(double distance) {
    return kFloorLine + kEyeAboveFloor - kEyeAboveFloor * kBackdropDistance / distance;
}
double floorX(double x, double distance) {
    return x * kBackdropDistance / distance;
}

// One light for the whole theatre: a warm spot from above the stage.
constexpr Color kVelvet{0.86f, 0.16f, 0.24f, 1.0f};
constexpr Color kVelvetDeep{0.48f, 0.05f, 0.14f, 1.0f};
constexpr Color kGold{0.98f, 0.78f, 0.30f, 1.0f};
constexpr Color kGoldDeep{0.74f, 0.48f, 0.14f, 1.0f};
constexpr Color kWood{0.86f, 0.56f, 0.32f, 1.0f};
constexpr Color kWoodNear{0.64f, 0.36f, 0.20f, 1.0f};
constexpr Color kSpot{1.0f, 0.96f, 0.78f, 1.0f};

void stop(cairo_pattern_t* p, double at, Color c, double alpha = 1.0) {
    cairo_pattern_add_color_stop_rgba(p, at, c.r, c.g, c.b, c.a * alpha);
}

void fillWith(cairo_t* cr, cairo_pattern_t* p) {
    cairo_set_source(cr, p);
    cairo_fill(cr);
    cairo_pattern_destroy(p);
}

// Velvet folds across [x0, x1]: light crests and deep troughs, lit from the
// middle of the stage so the inner folds shine brighter.
cairo_pattern_t* folds(double x0, double x1, double foldWidth, Color light, Color deep) {
    cairo_pattern_t* p = cairo_pattern_create_linear(x0, 0, x1, 0);
    const int n = std::max(1, static_cast<int>(std::round((x1 - x0) / foldWidth)));
    for (int i = 0; i <= n; ++i) {
        const double t = static_cast<double>(i) / n;
        stop(p, t, deep);
        if (i < n) {
            stop(p, t + 0.5 / n, light);
        }
    }
    return p;
}

// Soft shadow: the path filled a few times, each a little further out and
// fainter. Fills only: wide strokes of long curves cost far more.
void softShadow(cairo_t* cr, void (*path)(cairo_t*), double dx, double dy, double spread,
                double alpha) {
    for (int i = 3; i >= 1; --i) {
        cairo_save(cr);
        cairo_translate(cr, dx * i, dy * i);
        path(cr);
        cairo_set_source_rgba(cr, 0.05, 0.0, 0.08, alpha / 3);
        cairo_fill(cr);
        cairo_restore(cr);
    }
    (void)spread;
}

void leftDrapePath(cairo_t* cr) {
    cairo_new_path(cr);
    cairo_move_to(cr, -3.3, 5.2);
    cairo_line_to(cr, -1.55, 5.2);
    cairo_curve_to(cr, -1.65, 3.4, -2.2, 1.7, -2.4, 0.9);
    cairo_curve_to(cr, -2.55, 0.1, -2.15, -1.6, -2.0, -2.95);
    cairo_line_to(cr, -3.3, -2.95);
    cairo_close_path(cr);
}

void valancePath(cairo_t* cr) {
    cairo_new_path(cr);
    cairo_move_to(cr, -3.3, 5.2);
    cairo_line_to(cr, 3.3, 5.2);
    cairo_line_to(cr, 3.3, 4.45);
    const int scallops = 9;
    const double w = 6.6 / scallops;
    for (int i = 0; i < scallops; ++i) {
        const double right = 3.3 - i * w;
        cairo_curve_to(cr, right - 0.1 * w, 4.0, right - 0.9 * w, 4.0, right - w, 4.45);
    }
    cairo_close_path(cr);
}

void paintDrape(cairo_t* cr) {
    softShadow(cr, leftDrapePath, 0.09, -0.05, 0.08, 0.45);
    leftDrapePath(cr);
    fillWith(cr, folds(-3.3, -1.55, 0.36, kVelvet, kVelvetDeep));
    // The light falls on the inner edge.
    leftDrapePath(cr);
    cairo_pattern_t* rim = cairo_pattern_create_linear(-2.6, 0, -1.55, 0);
    stop(rim, 0, kSpot, 0.0);
    stop(rim, 1, kSpot, 0.22);
    fillWith(cr, rim);
    // The tie-back, a gold rope with a tassel.
    cairo_save(cr);
    cairo_translate(cr, -2.42, 0.9);
    cairo_scale(cr, 0.5, 0.13);
    cairo_new_path(cr);
    cairo_arc(cr, 0, 0, 1, 0, 2 * kPi);
    cairo_restore(cr);
    cairo_pattern_t* rope = cairo_pattern_create_linear(0, 1.03, 0, 0.77);
    stop(rope, 0, kGold);
    stop(rope, 1, kGoldDeep);
    fillWith(cr, rope);
    cairo_new_path(cr);
    cairo_move_to(cr, -2.05, 0.85);
    cairo_curve_to(cr, -2.0, 0.6, -1.95, 0.5, -1.98, 0.35);
    cairo_set_line_width(cr, 0.05);
    setColor(cr, kGoldDeep);
    cairo_stroke(cr);
    cairo_new_path(cr);
    cairo_move_to(cr, -2.08, 0.38);
    cairo_line_to(cr, -1.88, 0.38);
    cairo_line_to(cr, -1.92, 0.12);
    cairo_line_to(cr, -2.04, 0.12);
    cairo_close_path(cr);
    setColor(cr, kGold);
    cairo_fill(cr);
}

void paintBackdrop(cairo_t* cr, Vec2 size) {
    const double hw = size.x / 2.0;
    const double hh = size.y / 2.0;
    // The dark of the house behind everything.
    cairo_rectangle(cr, -hw, -hh, size.x, size.y);
    cairo_pattern_t* wall = cairo_pattern_create_linear(0, hh, 0, kFloorLine);
    stop(wall, 0, Color{0.12f, 0.07f, 0.22f, 1});
    stop(wall, 1, Color{0.30f, 0.11f, 0.30f, 1});
    fillWith(cr, wall);

    // The back curtain, its hem a gentle wave on the boards.
    cairo_new_path(cr);
    cairo_move_to(cr, -2.6, 4.6);
    cairo_line_to(cr, 2.6, 4.6);
    cairo_line_to(cr, 2.6, kFloorLine);
    for (int i = 0; i < 8; ++i) {
        const double x = 2.6 - (i + 1) * 0.65;
        cairo_curve_to(cr, x + 0.45, kFloorLine + 0.06, x + 0.2, kFloorLine + 0.06, x, kFloorLine);
    }
    cairo_close_path(cr);
    fillWith(cr,
             folds(-2.6, 2.6, 0.42, Color{0.66f, 0.13f, 0.26f, 1}, Color{0.36f, 0.05f, 0.16f, 1}));

    // The boards, from the back curtain to the front edge.
    const double lip = floorY(kLipDistance);
    cairo_new_path(cr);
    cairo_move_to(cr, -hw, kFloorLine);
    cairo_line_to(cr, hw, kFloorLine);
    cairo_line_to(cr, hw, lip);
    cairo_line_to(cr, -hw, lip);
    cairo_close_path(cr);
    cairo_pattern_t* boards = cairo_pattern_create_linear(0, kFloorLine, 0, lip);
    stop(boards, 0, detail::shade(kWood, 0.75f));
    stop(boards, 1, kWoodNear);
    fillWith(cr, boards);
    cairo_set_line_width(cr, 0.018);
    cairo_set_source_rgba(cr, 0.30, 0.14, 0.08, 0.45);
    for (double x = -6.0; x <= 6.01; x += 0.45) {
        cairo_move_to(cr, floorX(x, kBackdropDistance), kFloorLine);
        cairo_line_to(cr, floorX(x, kLipDistance), lip);
    }
    cairo_stroke(cr);
    // Board ends, staggered from plank to plank.
    for (int row = 0; row < 4; ++row) {
        const double d0 = kBackdropDistance - row * 1.25;
        const double d1 = d0 - 1.25;
        for (int plank = -13; plank < 13; ++plank) {
            if ((plank + row) % 3 != 0) {
                continue;
            }
            const double x = plank * 0.45;
            const double d = ((plank + 13 + row) % 2 == 0) ? d0 - 0.4 : d1 + 0.4;
            cairo_move_to(cr, floorX(x, d), floorY(d));
            cairo_line_to(cr, floorX(x + 0.45, d), floorY(d));
        }
    }
    cairo_stroke(cr);

    // The spot: a beam from the flies and its pool where the actor stands.
    const double pool = floorY(kActorDistance);
    cairo_new_path(cr);
    cairo_move_to(cr, -0.35, hh);
    cairo_line_to(cr, 0.35, hh);
    cairo_line_to(cr, 1.25, pool);
    cairo_line_to(cr, -1.25, pool);
    cairo_close_path(cr);
    cairo_pattern_t* beam = cairo_pattern_create_linear(0, hh, 0, pool);
    stop(beam, 0, kSpot, 0.02);
    stop(beam, 1, kSpot, 0.20);
    fillWith(cr, beam);
    cairo_save(cr);
    cairo_translate(cr, 0, pool);
    cairo_scale(cr, 1.35, 0.30);
    cairo_new_path(cr);
    cairo_arc(cr, 0, 0, 1, 0, 2 * kPi);
    cairo_pattern_t* glow = cairo_pattern_create_radial(0, 0, 0, 0, 0, 1);
    stop(glow, 0, kSpot, 0.75);
    stop(glow, 0.6, kSpot, 0.35);
    stop(glow, 1, kSpot, 0.0);
    fillWith(cr, glow);
    cairo_restore(cr);

    // The front of the stage, its gold edge and the footlights.
    cairo_rectangle(cr, -hw, -hh, size.x, lip + hh);
    cairo_pattern_t* front = cairo_pattern_create_linear(0, lip, 0, -hh);
    stop(front, 0, Color{0.36f, 0.12f, 0.18f, 1});
    stop(front, 1, Color{0.14f, 0.04f, 0.10f, 1});
    fillWith(cr, front);
    cairo_rectangle(cr, -hw, lip - 0.07, size.x, 0.07);
    setColor(cr, kGold);
    cairo_fill(cr);
    for (double x = -2.8; x <= 2.81; x += 0.7) {
        cairo_new_path(cr);
        cairo_arc(cr, x, lip - 0.22, 0.22, 0, 2 * kPi);
        cairo_pattern_t* bulb = cairo_pattern_create_radial(x, lip - 0.22, 0, x, lip - 0.22, 0.22);
        stop(bulb, 0, kSpot, 0.95);
        stop(bulb, 0.35, kGold, 0.6);
        stop(bulb, 1, kGold, 0.0);
        fillWith(cr, bulb);
    }

    // The side drapes and the valance frame the stage, nearer than the light.
    paintDrape(cr);
    cairo_save(cr);
    cairo_scale(cr, -1, 1);
    paintDrape(cr);
    cairo_restore(cr);
    softShadow(cr, valancePath, 0.0, -0.08, 0.08, 0.5);
    valancePath(cr);
    cairo_pattern_t* valance = cairo_pattern_create_linear(0, 5.2, 0, 4.0);
    stop(valance, 0, kVelvetDeep);
    stop(valance, 1, kVelvet);
    fillWith(cr, valance);
    valancePath(cr);
    cairo_set_line_width(cr, 0.07);
    setColor(cr, kGold);
    cairo_stroke(cr);

    // The house lights are down: the edges fall into shadow.
    cairo_rectangle(cr, -hw, -hh, size.x, size.y);
    cairo_pattern_t* dark = cairo_pattern_create_radial(0, 0.4, 1.8, 0, 0.4, 5.6);
    cairo_pattern_add_color_stop_rgba(dark, 0, 0.05, 0, 0.08, 0.0);
    cairo_pattern_add_color_stop_rgba(dark, 1, 0.05, 0, 0.08, 0.5);
    fillWith(cr, dark);
}

// The casting table seen from the stage, measured from the quad's top
// edge: above its top only the props stand, so the director and the client
// show from the chest up behind it. Its front reaches far down, below the
// view's foot even while the camera still looks down at the office.
constexpr double kTableTop = -0.38;
constexpr double kTableFoot = -3.2;

void tablePath(cairo_t* cr) {
    cairo_new_path(cr);
    detail::roundedRect(cr, -1.95, kTableFoot, 3.9, kTableTop - kTableFoot, 0.14);
}

void paintPlaque(cairo_t* cr, double cx, double cy, const char* label) {
    cairo_new_path(cr);
    detail::roundedRect(cr, cx - 0.42, cy - 0.12, 0.84, 0.24, 0.08);
    setColor(cr, Color{0.0f, 0.0f, 0.0f, 0.25f});
    cairo_save(cr);
    cairo_translate(cr, 0.02, -0.03);
    cairo_fill_preserve(cr);
    cairo_restore(cr);
    cairo_new_path(cr);
    detail::roundedRect(cr, cx - 0.42, cy - 0.12, 0.84, 0.24, 0.08);
    cairo_pattern_t* gold = cairo_pattern_create_linear(0, cy + 0.12, 0, cy - 0.12);
    stop(gold, 0, kGold);
    stop(gold, 1, kGoldDeep);
    fillWith(cr, gold);
    cairo_save(cr);
    cairo_translate(cr, cx, cy);
    cairo_scale(cr, 1, -1);  // text reads upright
    cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
    cairo_set_font_size(cr, 0.15);
    cairo_text_extents_t ext;
    cairo_text_extents(cr, label, &ext);
    cairo_move_to(cr, -ext.width / 2 - ext.x_bearing, -ext.height / 2 - ext.y_bearing);
    cairo_set_source_rgba(cr, 0.30, 0.16, 0.04, 1);
    cairo_show_text(cr, label);
    cairo_restore(cr);
}

void paintMug(cairo_t* cr, double x, double top) {
    cairo_save(cr);
    cairo_translate(cr, x, top);
    cairo_save(cr);
    cairo_scale(cr, 1.0, 0.3);
    cairo_new_path(cr);
    cairo_arc(cr, 0.03, 0.0, 0.17, 0, 2 * kPi);
    cairo_restore(cr);
    cairo_set_source_rgba(cr, 0.05, 0.0, 0.08, 0.3);
    cairo_fill(cr);
    cairo_new_path(cr);
    detail::roundedRect(cr, -0.11, 0.0, 0.22, 0.26, 0.05);
    cairo_pattern_t* body = cairo_pattern_create_linear(-0.11, 0, 0.11, 0);
    stop(body, 0, Color{0.30f, 0.72f, 0.95f, 1});
    stop(body, 1, Color{0.14f, 0.44f, 0.78f, 1});
    fillWith(cr, body);
    cairo_new_path(cr);
    cairo_arc(cr, 0.13, 0.13, 0.06, -kPi / 2, kPi / 2);
    cairo_set_line_width(cr, 0.035);
    cairo_set_source_rgba(cr, 0.14, 0.44, 0.78, 1);
    cairo_stroke(cr);
    cairo_restore(cr);
}

void paintScripts(cairo_t* cr, double x, double top) {
    for (int i = 0; i < 3; ++i) {
        cairo_save(cr);
        cairo_translate(cr, x + 0.03 * i, top + 0.035 * i);
        cairo_new_path(cr);
        detail::roundedRect(cr, -0.3, 0, 0.6, 0.05, 0.015);
        setColor(cr, i == 2 ? Color{1.0f, 0.98f, 0.92f, 1} : Color{0.90f, 0.86f, 0.78f, 1});
        cairo_fill(cr);
        cairo_restore(cr);
    }
}

void paintJudgesTable(cairo_t* cr, Vec2 size) {
    cairo_translate(cr, 0, size.y / 2.0);
    softShadow(cr, tablePath, 0.0, -0.06, 0.06, 0.5);
    // Front panel.
    tablePath(cr);
    cairo_pattern_t* panel = cairo_pattern_create_linear(0, kTableTop, 0, kTableTop - 1.7);
    stop(panel, 0, Color{0.16f, 0.52f, 0.62f, 1});
    stop(panel, 1, Color{0.07f, 0.26f, 0.36f, 1});
    fillWith(cr, panel);
    cairo_new_path(cr);
    cairo_rectangle(cr, -1.95, kTableTop - 0.24, 3.9, 0.04);
    setColor(cr, kGold);
    cairo_fill(cr);
    // The top, seen a little from above, lit from the stage.
    cairo_new_path(cr);
    detail::roundedRect(cr, -2.0, kTableTop - 0.16, 4.0, 0.22, 0.09);
    cairo_pattern_t* top = cairo_pattern_create_linear(0, kTableTop + 0.06, 0, kTableTop - 0.16);
    stop(top, 0, detail::shade(kWood, 1.12f));
    stop(top, 1, kWoodNear);
    fillWith(cr, top);
    cairo_new_path(cr);
    detail::starPath(cr, 0, kTableTop - 0.42, 0.13, 0.06);
    setColor(cr, kGold);
    cairo_fill(cr);
    paintPlaque(cr, -0.78, kTableTop - 0.42, "DIRECTOR");
    paintPlaque(cr, 0.78, kTableTop - 0.42, "CLIENT");
    paintMug(cr, -1.2, kTableTop + 0.02);
    paintScripts(cr, 1.12, kTableTop + 0.03);
}

}  // namespace

// A layer's art at the sizes it was last seen still: the camera rests in two
// poses (looking down at the office, then at the stage), and keeping both
// means a level after the first draws no art at all.
struct StagePainter::Picture {
    std::unique_ptr<cairo_surface_t, detail::SurfaceDeleter> surface;
    int width = 0;
    int height = 0;
    Vec2 size;         // the quad's, in its own units, the art is drawn for
    int rowsDone = 0;  // from the top; the art is whole at `height`
    std::uint64_t lastUse = 0;

    bool whole() const { return surface && rowsDone >= height; }
    bool fits(int w, int h) const {
        return surface && std::abs(width - w) <= 1 && std::abs(height - h) <= 1;
    }
};

struct StagePainter::Cached {
    std::string layer;
    std::array<Picture, 2> pictures;
    // The size asked for last and how many paints in a row asked for it.
    int askedWidth = 0;
    int askedHeight = 0;
    int steadyPaints = 0;
    std::uint64_t lastFrame = UINT64_MAX - 1;
    // The same for the size seen squarely.
    int facingWidth = 0;
    int facingHeight = 0;
    int steadyFacing = 0;
};

namespace {

// Stretching is for a camera seen moving; after a gap, draw what holds.
constexpr int kSteadyBeforeRedraw = 3;

// A camera that looks at the quad from its edge, or a huge projection from a
// camera inside it: nothing worth the memory.
constexpr int kLargest = 8192;

// The thinnest band worth its setup, unless the art is nearly done.
constexpr int kFewestRows = 32;

bool drawable(int w, int h) {
    return w >= 1 && h >= 1 && w <= kLargest && h <= kLargest;
}

void pixelSize(Vec2 topLeft, Vec2 topRight, Vec2 bottomLeft, int& width, int& height) {
    const Vec2 across = topRight - topLeft;
    const Vec2 down = bottomLeft - topLeft;
    width = static_cast<int>(std::ceil(std::hypot(across.x, across.y)));
    height = static_cast<int>(std::ceil(std::hypot(down.x, down.y)));
}

// Whether the picture, placed upright around the quad's centre, reaches into
// the rectangle.
bool overlaps(Vec2 topLeft, Vec2 topRight, Vec2 bottomLeft, int width, int height, double x0,
              double y0, double x1, double y1) {
    const Vec2 centre = topLeft + ((topRight - topLeft) + (bottomLeft - topLeft)) * 0.5f;
    const double halfW = width / 2.0 + 1.0;
    const double halfH = height / 2.0 + 1.0;
    return centre.x + halfW > x0 && centre.x - halfW < x1 && centre.y + halfH > y0 &&
           centre.y - halfH < y1;
}

}  // namespace

StagePainter::StagePainter() = default;
StagePainter::~StagePainter() = default;

std::size_t StagePainter::cachedBytes() const {
    std::size_t total = 0;
    for (const auto& c : m_cache) {
        for (const Picture& p : c->pictures) {
            if (p.surface) {
                total += static_cast<std::size_t>(p.width) * static_cast<std::size_t>(p.height) * 4;
            }
        }
    }
    return total;
}

bool StagePainter::isLayer(std::string_view layer) {
    return layer == kBackdrop || layer == kJudgesTable;
}

bool StagePainter::coversView(std::string_view layer, Vec2 topLeft, Vec2 topRight, Vec2 bottomLeft,
                              Vec2 view) {
    int width = 0;
    int height = 0;
    pixelSize(topLeft, topRight, bottomLeft, width, height);
    if (layer != kBackdrop || !drawable(width, height)) {
        return false;
    }
    // The copy lands on whole pixels: a pixel short on any side is a gap.
    const Vec2 centre = topLeft + ((topRight - topLeft) + (bottomLeft - topLeft)) * 0.5f;
    const double left = std::round(centre.x - width / 2.0);
    const double top = std::round(centre.y - height / 2.0);
    return left <= -1.0 && top <= -1.0 && left + width >= view.x + 1.0 &&
           top + height >= view.y + 1.0;
}

StagePainter::Cached* StagePainter::slotFor(std::string_view layer) {
    for (auto& c : m_cache) {
        if (c->layer == layer) {
            return c.get();
        }
    }
    Cached* slot = m_cache.emplace_back(std::make_unique<Cached>()).get();
    slot->layer = std::string(layer);
    return slot;
}

void StagePainter::plan(Cached& slot, int width, int height, Vec2 size, const Picture* shown) {
    if (!drawable(width, height)) {
        return;
    }
    Picture* target = nullptr;
    for (Picture& p : slot.pictures) {
        if (p.fits(width, height)) {
            return;  // whole, or on its way
        }
        if (&p == shown) {
            continue;
        }
        // Unfinished art goes first, then the one used longest ago.
        if (target == nullptr || (!p.whole() && target->whole()) ||
            (p.whole() == target->whole() && p.lastUse < target->lastUse)) {
            target = &p;
        }
    }
    if (target == nullptr) {
        return;
    }
    // The backdrop covers everything behind it: opaque pixels copy without
    // blending.
    const cairo_format_t format =
        slot.layer == kBackdrop ? CAIRO_FORMAT_RGB24 : CAIRO_FORMAT_ARGB32;
    target->surface.reset(cairo_image_surface_create(format, width, height));
    target->width = width;
    target->height = height;
    target->size = size;
    target->rowsDone = 0;
}

void StagePainter::work(Cached& slot, std::uint64_t frame, Picture* finish) {
    if (frame != m_budgetFrame) {
        m_budgetFrame = frame;
        m_budget = kBandPixels;
    }
    for (Picture& p : slot.pictures) {
        if (!p.surface || p.whole() || (finish != nullptr && &p != finish)) {
            continue;
        }
        const auto rowPixels = static_cast<std::size_t>(p.width);
        int rows = p.height - p.rowsDone;
        if (finish == nullptr) {
            // Whole bands only: each costs the art's setup again.
            const auto share = static_cast<int>(m_budget / rowPixels);
            if (share < std::min(rows, kFewestRows)) {
                return;
            }
            rows = std::min(rows, share);
        }
        m_budget -= std::min(m_budget, rowPixels * static_cast<std::size_t>(rows));
        cairo_t* art = cairo_create(p.surface.get());
        cairo_rectangle(art, 0, p.rowsDone, p.width, rows);
        cairo_clip(art);
        cairo_set_operator(art, CAIRO_OPERATOR_CLEAR);
        cairo_paint(art);
        cairo_set_operator(art, CAIRO_OPERATOR_OVER);
        cairo_translate(art, p.width / 2.0, p.height / 2.0);
        cairo_scale(art, p.width / static_cast<double>(p.size.x),
                    -p.height / static_cast<double>(p.size.y));
        if (slot.layer == kBackdrop) {
            paintBackdrop(art, p.size);
        } else {
            paintJudgesTable(art, p.size);
        }
        cairo_destroy(art);
        p.rowsDone += rows;
        if (p.whole()) {
            cairo_surface_flush(p.surface.get());
            ++m_artDraws;
        }
    }
}

void StagePainter::planAhead(Cached& slot, int width, int height, Vec2 size, Vec2 facing,
                             bool inView) {
    const Picture* current = nullptr;
    for (const Picture& p : slot.pictures) {
        if (p.surface && !p.whole()) {
            return;  // one piece of art at a time
        }
        if (p.fits(width, height)) {
            current = &p;
        }
    }
    if ((current != nullptr || !inView) && facing.x > 0 && facing.y > 0) {
        plan(slot, static_cast<int>(std::ceil(facing.x)), static_cast<int>(std::ceil(facing.y)),
             size, current);
    }
}

void StagePainter::prepare(std::string_view layer, Vec2 size, Vec2 topLeft, Vec2 topRight,
                           Vec2 bottomLeft, Vec2 facing, Vec2 view, std::uint64_t frame) {
    if (!isLayer(layer) || size.x <= 0 || size.y <= 0) {
        return;
    }
    Cached& slot = *slotFor(layer);
    int width = 0;
    int height = 0;
    pixelSize(topLeft, topRight, bottomLeft, width, height);
    const bool inView =
        overlaps(topLeft, topRight, bottomLeft, width, height, 0, 0, view.x, view.y);
    if (inView) {
        plan(slot, width, height, size, nullptr);
    }
    planAhead(slot, width, height, size, facing, inView);
    work(slot, frame, nullptr);
}

void StagePainter::paint(cairo_t* cr, std::string_view layer, Vec2 size, Vec2 topLeft,
                         Vec2 topRight, Vec2 bottomLeft, Vec2 facing, std::uint64_t frame) {
    if (!isLayer(layer) || size.x <= 0 || size.y <= 0) {
        return;
    }
    int width = 0;
    int height = 0;
    pixelSize(topLeft, topRight, bottomLeft, width, height);
    if (!drawable(width, height)) {
        return;
    }
    Cached* slot = slotFor(layer);
    const bool afterGap = frame != slot->lastFrame + 1;
    slot->lastFrame = frame;
    if (afterGap) {
        slot->askedWidth = width;
        slot->askedHeight = height;
        slot->steadyPaints = kSteadyBeforeRedraw;
    } else if (width == slot->askedWidth && height == slot->askedHeight) {
        ++slot->steadyPaints;
    } else {
        slot->askedWidth = width;
        slot->askedHeight = height;
        slot->steadyPaints = 0;
    }
    const int facingWidth = static_cast<int>(std::ceil(facing.x));
    const int facingHeight = static_cast<int>(std::ceil(facing.y));
    if (facingWidth == slot->facingWidth && facingHeight == slot->facingHeight) {
        ++slot->steadyFacing;
    } else {
        slot->facingWidth = facingWidth;
        slot->facingHeight = facingHeight;
        slot->steadyFacing = 0;
    }
    ++m_paints;
    const Vec2 across = topRight - topLeft;
    const Vec2 down = bottomLeft - topLeft;
    const Vec2 centre = topLeft + (across + down) * 0.5f;
    // Wholly outside the view (the judges' table while the camera looks down
    // at the office): nothing to copy and no art to draw for this size.
    double clipX0 = 0, clipY0 = 0, clipX1 = 0, clipY1 = 0;
    cairo_clip_extents(cr, &clipX0, &clipY0, &clipX1, &clipY1);
    if (!overlaps(topLeft, topRight, bottomLeft, width, height, clipX0, clipY0, clipX1, clipY1)) {
        if (slot->steadyFacing >= kSteadyBeforeRedraw) {
            planAhead(*slot, width, height, size, facing, false);
        }
        work(*slot, frame, nullptr);
        return;
    }
    Picture* picture = nullptr;
    Picture* nearest = nullptr;
    for (Picture& p : slot->pictures) {
        if (!p.whole()) {
            continue;
        }
        if (p.fits(width, height)) {
            picture = &p;
        }
        // The nearest in size stretches least, and the choice depends on
        // nothing but the sizes.
        const auto misfit = [width, height](const Picture& q) {
            return std::abs(q.width - width) + std::abs(q.height - height);
        };
        if (nearest == nullptr || misfit(p) < misfit(*nearest)) {
            nearest = &p;
        }
    }
    // While the camera moves the nearest art is stretched; once the size
    // holds, the art is drawn at it, so the still picture copies pixel for
    // pixel. It stands in while the new art is drawn band by band, except
    // after a gap: what shows then must not depend on the frames not drawn.
    if (picture == nullptr && (nearest == nullptr || slot->steadyPaints >= kSteadyBeforeRedraw)) {
        plan(*slot, width, height, size, nearest);
        if (nearest == nullptr || afterGap) {
            for (Picture& p : slot->pictures) {
                if (p.fits(width, height)) {
                    work(*slot, frame, &p);
                    picture = &p;
                }
            }
        }
    }
    if (picture == nullptr) {
        picture = nearest;
    }
    if (picture == nullptr) {
        return;
    }
    picture->lastUse = m_paints;
    // Upright around the quad's centre: a camera that only tilts a little
    // bends the quad's sides by a few pixels, which nobody sees, and an
    // upright picture copies to whole pixels, many times faster than sampling.
    const auto w = static_cast<float>(picture->width);
    const auto h = static_cast<float>(picture->height);
    cairo_save(cr);
    if (std::fabs(static_cast<float>(width) - w) <= 1.0f &&
        std::fabs(static_cast<float>(height) - h) <= 1.0f) {
        cairo_set_source_surface(cr, picture->surface.get(), std::round(centre.x - w / 2),
                                 std::round(centre.y - h / 2));
        cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
    } else {
        // Only while the camera moves: speed over smoothness for a few frames.
        cairo_matrix_t toPicture;
        cairo_matrix_init_scale(&toPicture, w / static_cast<float>(width),
                                h / static_cast<float>(height));
        cairo_matrix_translate(&toPicture, -(centre.x - static_cast<float>(width) / 2),
                               -(centre.y - static_cast<float>(height) / 2));
        cairo_set_source_surface(cr, picture->surface.get(), 0, 0);
        cairo_pattern_set_matrix(cairo_get_source(cr), &toPicture);
        cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_FAST);
    }
    cairo_paint(cr);
    cairo_restore(cr);
    // The frame's share of new art: the size in view once it holds, else the
    // one the camera will have when it faces the quad.
    if (slot->steadyFacing >= kSteadyBeforeRedraw && slot->steadyPaints >= kSteadyBeforeRedraw) {
        planAhead(*slot, width, height, size, facing, true);
    }
    work(*slot, frame, nullptr);
}

}  // namespace platform
