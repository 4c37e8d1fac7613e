#include "draw/stage_painter.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "draw/draw_util.h"

namespace draw {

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

void stop(Gradient& p, double at, Color c, double alpha = 1.0) {
    p.addStop(at, c.r, c.g, c.b, c.a * alpha);
}

void fillWith(Painter& pen, const Gradient& p) {
    pen.setGradient(p);
    pen.fill();
}

// Velvet folds across [x0, x1]: light crests and deep troughs, lit from the
// middle of the stage so the inner folds shine brighter.
Gradient folds(double x0, double x1, double foldWidth, Color light, Color deep) {
    Gradient p = Gradient::linear(x0, 0, x1, 0);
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
void softShadow(Painter& pen, void (*path)(Painter&), double dx, double dy, double spread,
                double alpha) {
    for (int i = 3; i >= 1; --i) {
        pen.save();
        pen.translate(dx * i, dy * i);
        path(pen);
        pen.setColor(0.05, 0.0, 0.08, alpha / 3);
        pen.fill();
        pen.restore();
    }
    (void)spread;
}

void leftDrapePath(Painter& pen) {
    pen.newPath();
    pen.moveTo(-3.3, 5.2);
    pen.lineTo(-1.55, 5.2);
    pen.curveTo(-1.65, 3.4, -2.2, 1.7, -2.4, 0.9);
    pen.curveTo(-2.55, 0.1, -2.15, -1.6, -2.0, -2.95);
    pen.lineTo(-3.3, -2.95);
    pen.closePath();
}

void valancePath(Painter& pen) {
    pen.newPath();
    pen.moveTo(-3.3, 5.2);
    pen.lineTo(3.3, 5.2);
    pen.lineTo(3.3, 4.45);
    const int scallops = 9;
    const double w = 6.6 / scallops;
    for (int i = 0; i < scallops; ++i) {
        const double right = 3.3 - i * w;
        pen.curveTo(right - 0.1 * w, 4.0, right - 0.9 * w, 4.0, right - w, 4.45);
    }
    pen.closePath();
}

void paintDrape(Painter& pen) {
    softShadow(pen, leftDrapePath, 0.09, -0.05, 0.08, 0.45);
    leftDrapePath(pen);
    fillWith(pen, folds(-3.3, -1.55, 0.36, kVelvet, kVelvetDeep));
    // The light falls on the inner edge.
    leftDrapePath(pen);
    Gradient rim = Gradient::linear(-2.6, 0, -1.55, 0);
    stop(rim, 0, kSpot, 0.0);
    stop(rim, 1, kSpot, 0.22);
    fillWith(pen, rim);
    // The tie-back, a gold rope with a tassel.
    pen.save();
    pen.translate(-2.42, 0.9);
    pen.scale(0.5, 0.13);
    pen.newPath();
    pen.arc(0, 0, 1, 0, 2 * kPi);
    pen.restore();
    Gradient rope = Gradient::linear(0, 1.03, 0, 0.77);
    stop(rope, 0, kGold);
    stop(rope, 1, kGoldDeep);
    fillWith(pen, rope);
    pen.newPath();
    pen.moveTo(-2.05, 0.85);
    pen.curveTo(-2.0, 0.6, -1.95, 0.5, -1.98, 0.35);
    pen.setLineWidth(0.05);
    setColor(pen, kGoldDeep);
    pen.stroke();
    pen.newPath();
    pen.moveTo(-2.08, 0.38);
    pen.lineTo(-1.88, 0.38);
    pen.lineTo(-1.92, 0.12);
    pen.lineTo(-2.04, 0.12);
    pen.closePath();
    setColor(pen, kGold);
    pen.fill();
}

void paintBackdrop(Painter& pen, Vec2 size) {
    const double hw = size.x / 2.0;
    const double hh = size.y / 2.0;
    // The dark of the house behind everything.
    pen.rectangle(-hw, -hh, size.x, size.y);
    Gradient wall = Gradient::linear(0, hh, 0, kFloorLine);
    stop(wall, 0, Color{0.12f, 0.07f, 0.22f, 1});
    stop(wall, 1, Color{0.30f, 0.11f, 0.30f, 1});
    fillWith(pen, wall);

    // The back curtain, its hem a gentle wave on the boards.
    pen.newPath();
    pen.moveTo(-2.6, 4.6);
    pen.lineTo(2.6, 4.6);
    pen.lineTo(2.6, kFloorLine);
    for (int i = 0; i < 8; ++i) {
        const double x = 2.6 - (i + 1) * 0.65;
        pen.curveTo(x + 0.45, kFloorLine + 0.06, x + 0.2, kFloorLine + 0.06, x, kFloorLine);
    }
    pen.closePath();
    fillWith(pen,
             folds(-2.6, 2.6, 0.42, Color{0.66f, 0.13f, 0.26f, 1}, Color{0.36f, 0.05f, 0.16f, 1}));

    // The boards, from the back curtain to the front edge.
    const double lip = floorY(kLipDistance);
    pen.newPath();
    pen.moveTo(-hw, kFloorLine);
    pen.lineTo(hw, kFloorLine);
    pen.lineTo(hw, lip);
    pen.lineTo(-hw, lip);
    pen.closePath();
    Gradient boards = Gradient::linear(0, kFloorLine, 0, lip);
    stop(boards, 0, detail::shade(kWood, 0.75f));
    stop(boards, 1, kWoodNear);
    fillWith(pen, boards);
    pen.setLineWidth(0.018);
    pen.setColor(0.30, 0.14, 0.08, 0.45);
    for (double x = -6.0; x <= 6.01; x += 0.45) {
        pen.moveTo(floorX(x, kBackdropDistance), kFloorLine);
        pen.lineTo(floorX(x, kLipDistance), lip);
    }
    pen.stroke();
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
            pen.moveTo(floorX(x, d), floorY(d));
            pen.lineTo(floorX(x + 0.45, d), floorY(d));
        }
    }
    pen.stroke();

    // The spot: a beam from the flies and its pool where the actor stands.
    const double pool = floorY(kActorDistance);
    pen.newPath();
    pen.moveTo(-0.35, hh);
    pen.lineTo(0.35, hh);
    pen.lineTo(1.25, pool);
    pen.lineTo(-1.25, pool);
    pen.closePath();
    Gradient beam = Gradient::linear(0, hh, 0, pool);
    stop(beam, 0, kSpot, 0.02);
    stop(beam, 1, kSpot, 0.20);
    fillWith(pen, beam);
    pen.save();
    pen.translate(0, pool);
    pen.scale(1.35, 0.30);
    pen.newPath();
    pen.arc(0, 0, 1, 0, 2 * kPi);
    Gradient glow = Gradient::radial(0, 0, 0, 0, 0, 1);
    stop(glow, 0, kSpot, 0.75);
    stop(glow, 0.6, kSpot, 0.35);
    stop(glow, 1, kSpot, 0.0);
    fillWith(pen, glow);
    pen.restore();

    // The front of the stage, its gold edge and the footlights.
    pen.rectangle(-hw, -hh, size.x, lip + hh);
    Gradient front = Gradient::linear(0, lip, 0, -hh);
    stop(front, 0, Color{0.36f, 0.12f, 0.18f, 1});
    stop(front, 1, Color{0.14f, 0.04f, 0.10f, 1});
    fillWith(pen, front);
    pen.rectangle(-hw, lip - 0.07, size.x, 0.07);
    setColor(pen, kGold);
    pen.fill();
    for (double x = -2.8; x <= 2.81; x += 0.7) {
        pen.newPath();
        pen.arc(x, lip - 0.22, 0.22, 0, 2 * kPi);
        Gradient bulb = Gradient::radial(x, lip - 0.22, 0, x, lip - 0.22, 0.22);
        stop(bulb, 0, kSpot, 0.95);
        stop(bulb, 0.35, kGold, 0.6);
        stop(bulb, 1, kGold, 0.0);
        fillWith(pen, bulb);
    }

    // The side drapes and the valance frame the stage, nearer than the light.
    paintDrape(pen);
    pen.save();
    pen.scale(-1, 1);
    paintDrape(pen);
    pen.restore();
    softShadow(pen, valancePath, 0.0, -0.08, 0.08, 0.5);
    valancePath(pen);
    Gradient valance = Gradient::linear(0, 5.2, 0, 4.0);
    stop(valance, 0, kVelvetDeep);
    stop(valance, 1, kVelvet);
    fillWith(pen, valance);
    valancePath(pen);
    pen.setLineWidth(0.07);
    setColor(pen, kGold);
    pen.stroke();

    // The house lights are down: the edges fall into shadow.
    pen.rectangle(-hw, -hh, size.x, size.y);
    Gradient dark = Gradient::radial(0, 0.4, 1.8, 0, 0.4, 5.6);
    dark.addStop(0, 0.05, 0, 0.08, 0.0);
    dark.addStop(1, 0.05, 0, 0.08, 0.5);
    fillWith(pen, dark);
}

// The casting table seen from the stage, measured from the quad's top
// edge: above its top only the props stand, so the director and the client
// show from the chest up behind it. Its front reaches far down, below the
// view's foot even while the camera still looks down at the office.
constexpr double kTableTop = -0.38;
constexpr double kTableFoot = -3.2;

// The front panel, inside its rounded corners and below the top's edge, is
// opaque from edge to edge.
constexpr double kTableCorner = 0.14;
constexpr double kTableHalfWidth = 1.95;

void tablePath(Painter& pen) {
    pen.newPath();
    detail::roundedRect(pen, -kTableHalfWidth, kTableFoot, 2 * kTableHalfWidth,
                        kTableTop - kTableFoot, kTableCorner);
}

void paintPlaque(Painter& pen, double cx, double cy, const char* label) {
    pen.newPath();
    detail::roundedRect(pen, cx - 0.42, cy - 0.12, 0.84, 0.24, 0.08);
    setColor(pen, Color{0.0f, 0.0f, 0.0f, 0.25f});
    pen.save();
    pen.translate(0.02, -0.03);
    pen.fillPreserve();
    pen.restore();
    pen.newPath();
    detail::roundedRect(pen, cx - 0.42, cy - 0.12, 0.84, 0.24, 0.08);
    Gradient gold = Gradient::linear(0, cy + 0.12, 0, cy - 0.12);
    stop(gold, 0, kGold);
    stop(gold, 1, kGoldDeep);
    fillWith(pen, gold);
    pen.save();
    pen.translate(cx, cy);
    pen.scale(1, -1);  // text reads upright
    pen.setFont(Font{.family = "sans-serif", .size = 0.15, .bold = true});
    const TextExtents ext = pen.textExtents(label);
    pen.setColor(0.30, 0.16, 0.04, 1);
    pen.fillText(label, -ext.width / 2 - ext.xBearing, -ext.height / 2 - ext.yBearing);
    pen.restore();
}

void paintMug(Painter& pen, double x, double top) {
    pen.save();
    pen.translate(x, top);
    pen.save();
    pen.scale(1.0, 0.3);
    pen.newPath();
    pen.arc(0.03, 0.0, 0.17, 0, 2 * kPi);
    pen.restore();
    pen.setColor(0.05, 0.0, 0.08, 0.3);
    pen.fill();
    pen.newPath();
    detail::roundedRect(pen, -0.11, 0.0, 0.22, 0.26, 0.05);
    Gradient body = Gradient::linear(-0.11, 0, 0.11, 0);
    stop(body, 0, Color{0.30f, 0.72f, 0.95f, 1});
    stop(body, 1, Color{0.14f, 0.44f, 0.78f, 1});
    fillWith(pen, body);
    pen.newPath();
    pen.arc(0.13, 0.13, 0.06, -kPi / 2, kPi / 2);
    pen.setLineWidth(0.035);
    pen.setColor(0.14, 0.44, 0.78, 1);
    pen.stroke();
    pen.restore();
}

void paintScripts(Painter& pen, double x, double top) {
    for (int i = 0; i < 3; ++i) {
        pen.save();
        pen.translate(x + 0.03 * i, top + 0.035 * i);
        pen.newPath();
        detail::roundedRect(pen, -0.3, 0, 0.6, 0.05, 0.015);
        setColor(pen, i == 2 ? Color{1.0f, 0.98f, 0.92f, 1} : Color{0.90f, 0.86f, 0.78f, 1});
        pen.fill();
        pen.restore();
    }
}

void paintJudgesTable(Painter& pen, Vec2 size) {
    pen.translate(0, size.y / 2.0);
    softShadow(pen, tablePath, 0.0, -0.06, 0.06, 0.5);
    // Front panel.
    tablePath(pen);
    Gradient panel = Gradient::linear(0, kTableTop, 0, kTableTop - 1.7);
    stop(panel, 0, Color{0.16f, 0.52f, 0.62f, 1});
    stop(panel, 1, Color{0.07f, 0.26f, 0.36f, 1});
    fillWith(pen, panel);
    pen.newPath();
    pen.rectangle(-1.95, kTableTop - 0.24, 3.9, 0.04);
    setColor(pen, kGold);
    pen.fill();
    // The top, seen a little from above, lit from the stage.
    pen.newPath();
    detail::roundedRect(pen, -2.0, kTableTop - 0.16, 4.0, 0.22, 0.09);
    Gradient top = Gradient::linear(0, kTableTop + 0.06, 0, kTableTop - 0.16);
    stop(top, 0, detail::shade(kWood, 1.12f));
    stop(top, 1, kWoodNear);
    fillWith(pen, top);
    pen.newPath();
    detail::starPath(pen, 0, kTableTop - 0.42, 0.13, 0.06);
    setColor(pen, kGold);
    pen.fill();
    paintPlaque(pen, -0.78, kTableTop - 0.42, "DIRECTOR");
    paintPlaque(pen, 0.78, kTableTop - 0.42, "CLIENT");
    paintMug(pen, -1.2, kTableTop + 0.02);
    paintScripts(pen, 1.12, kTableTop + 0.03);
}

}  // namespace

// A layer's art at the sizes it was last seen still: the camera rests in two
// poses (looking down at the office, then at the stage), and keeping both
// means a level after the first draws no art at all.
//
// A picture holds only the columns and rows of the art that its pose shows
// (the quad is wider than a portrait view, and at the stage's first pose
// its upper part is above the view): `left` and `columns` of `width`, `top`
// and `rows` of `height`.
struct StagePainter::Picture {
    std::unique_ptr<Image> surface;
    int width = 0;
    int height = 0;
    int left = 0;
    int columns = 0;
    int top = 0;
    int rows = 0;
    Vec2 size;         // the quad's, in its own units, the art is drawn for
    int rowsDone = 0;  // from the top; the art is whole at `height`
    std::uint64_t lastUse = 0;
    bool ahead = false;  // for a pose not seen yet (every column)
    // Columns [trimFirst, trimLast) and rows [trimTop, trimBottom) of the art
    // to keep, decided in frame `trimFrame` (UINT64_MAX: none) while that
    // frame drew the picture: the picture is trimmed in place in a later
    // frame, once nothing recorded draws it any more.
    int trimFirst = 0;
    int trimLast = 0;
    int trimTop = 0;
    int trimBottom = 0;
    std::uint64_t trimFrame = UINT64_MAX;

    bool whole() const { return surface && rowsDone >= height; }
    bool fits(int w, int h) const {
        return surface && std::abs(width - w) <= 1 && std::abs(height - h) <= 1;
    }
    // Where paint() puts column 0 of the art and how wide a column lands,
    // for a quad of `quadWidth` pixels around `centreX`: a fitting picture
    // is copied to whole pixels, another one stretched.
    double origin(int quadWidth, int quadHeight, float centreX, double& scale) const {
        if (fits(quadWidth, quadHeight)) {
            scale = 1.0;
            return std::round(centreX - static_cast<float>(width) / 2);
        }
        scale = static_cast<double>(quadWidth) / width;
        return centreX - static_cast<float>(quadWidth) / 2;
    }
    // The same for row 0 and how tall a row lands.
    double originY(int quadWidth, int quadHeight, float centreY, double& scale) const {
        if (fits(quadWidth, quadHeight)) {
            scale = 1.0;
            return std::round(centreY - static_cast<float>(height) / 2);
        }
        scale = static_cast<double>(quadHeight) / height;
        return centreY - static_cast<float>(quadHeight) / 2;
    }
    // Whether the columns and rows it holds fill the view where paint() puts them.
    bool coversView(int quadWidth, int quadHeight, Vec2 centre, Vec2 view) const;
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
    bool trimPending = false;  // a picture waits for its trim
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

// Columns kept beyond the view's edges: a camera shake moves the quads across
// by up to 2 % of their width (the judges' table, nearest), and art missing
// columns is drawn again at once.
int spareColumns(int width) {
    return std::max(2, width / 25);
}
// Rows kept beyond the view's top and bottom: while a camera move away from
// a pose is stood in for by that pose's picture, it shows more of the art
// (the zoom onto the stage brings a tenth of the backdrop's height into view
// before the next pose's picture takes over), and art missing rows is
// drawn again at once.
int spareRows(int height) {
    return std::max(2, height / 8);
}
// For plan(): art of a pose not seen yet keeps every column.
constexpr float kAllColumns = NAN;

// The columns [first, last) of art `width` wide, drawn from `origin` with
// columns `scale` pixels wide, that land in a view `viewX` wide; first ==
// last when none does.
void columnsInView(int width, double origin, double scale, float viewX, int& first, int& last) {
    first = std::clamp(static_cast<int>(std::floor(-origin / scale)), 0, width);
    last = std::clamp(static_cast<int>(std::ceil((viewX - origin) / scale)), first, width);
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

bool StagePainter::Picture::coversView(int quadWidth, int quadHeight, Vec2 centre,
                                       Vec2 view) const {
    double scale = 1.0;
    const double at = origin(quadWidth, quadHeight, centre.x, scale);
    int first = 0;
    int last = 0;
    columnsInView(width, at, scale, view.x, first, last);
    if (first == last) {
        return true;
    }
    const double atY = originY(quadWidth, quadHeight, centre.y, scale);
    int firstRow = 0;
    int lastRow = 0;
    columnsInView(height, atY, scale, view.y, firstRow, lastRow);
    return left <= first && left + columns >= last &&
           (firstRow == lastRow || (top <= firstRow && top + rows >= lastRow));
}

StagePainter::StagePainter() = default;
StagePainter::~StagePainter() = default;

std::size_t StagePainter::cachedBytes() const {
    std::size_t total = 0;
    for (const auto& c : m_cache) {
        for (const Picture& p : c->pictures) {
            if (p.surface) {
                total += static_cast<std::size_t>(p.columns) * static_cast<std::size_t>(p.rows) * 4;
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

bool StagePainter::opaqueRows(std::string_view layer, Vec2 size, Vec2 topLeft, Vec2 topRight,
                              Vec2 bottomLeft, Vec2 view, int& top, int& bottom) {
    int width = 0;
    int height = 0;
    pixelSize(topLeft, topRight, bottomLeft, width, height);
    if (!isLayer(layer) || !drawable(width, height) || !(size.x > 0) || !(size.y > 0)) {
        return false;
    }
    // The opaque part of the picture in the quad's units, from its top-left.
    double x0 = 0, y0 = 0, x1 = size.x, y1 = size.y;
    if (layer == kJudgesTable) {
        x0 = size.x / 2.0 - (kTableHalfWidth - kTableCorner);
        x1 = size.x - x0;
        y0 = -kTableTop + kTableCorner;
        y1 = std::min(static_cast<double>(size.y), -kTableFoot - kTableCorner);
    }
    // Upright around the centre, as paint() places it whether copied or
    // stretched; two pixels in from where its edges may land.
    constexpr double kInset = 2.0;
    const Vec2 centre = topLeft + ((topRight - topLeft) + (bottomLeft - topLeft)) * 0.5f;
    const double left = centre.x - width / 2.0;
    const double up = centre.y - height / 2.0;
    const double perX = width / static_cast<double>(size.x);
    const double perY = height / static_cast<double>(size.y);
    if (left + x0 * perX + kInset > 0.0 || left + x1 * perX - kInset < view.x) {
        return false;
    }
    top = std::max(0, static_cast<int>(std::ceil(up + y0 * perY + kInset)));
    bottom =
        std::min(static_cast<int>(view.y), static_cast<int>(std::floor(up + y1 * perY - kInset)));
    return bottom > top;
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

void StagePainter::plan(Painter& maker, Cached& slot, int width, int height, Vec2 size,
                        const Picture* shown, Vec2 centre, Vec2 view) {
    const float centreX = centre.x;
    const float viewX = view.x;
    if (!drawable(width, height)) {
        return;
    }
    // The columns this pose shows, copied to whole pixels; all of them when
    // it shows none (art drawn ahead for a pose not seen yet).
    int first = 0;
    int last = width;
    if (!std::isnan(centreX)) {
        columnsInView(width, std::round(centreX - static_cast<float>(width) / 2), 1.0, viewX, first,
                      last);
    }
    if (first == last) {
        first = 0;
        last = width;
    }
    first = std::max(0, first - spareColumns(width));
    last = std::min(width, last + spareColumns(width));
    Picture* target = nullptr;
    for (Picture& p : slot.pictures) {
        // Art ahead takes any columns of that size: a guess would be no better.
        if (p.fits(width, height) &&
            (std::isnan(centreX) || (p.left <= first && p.left + p.columns >= last &&
                                     p.coversView(width, height, centre, view)))) {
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
    dropImage(target->surface);  // the frame being recorded may still draw it
    target->surface = maker.createImage(last - first, height, slot.layer == kBackdrop);
    target->width = width;
    target->height = height;
    target->left = first;
    target->columns = last - first;
    target->top = 0;
    target->rows = height;
    target->size = size;
    target->rowsDone = 0;
    target->ahead = std::isnan(centreX);
}

void StagePainter::work(Cached& slot, std::uint64_t frame, Picture* finish) {
    if (finish == nullptr && m_holdBands) {
        return;
    }
    if (frame != m_budgetFrame) {
        m_budgetFrame = frame;
        m_budget = kBandPixels;
    }
    for (Picture& p : slot.pictures) {
        if (!p.surface || p.whole() || (finish != nullptr && &p != finish)) {
            continue;
        }
        if (finish == nullptr && p.ahead && frame == m_aheadHeld) {
            continue;
        }
        const auto rowPixels = static_cast<std::size_t>(p.columns);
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
        Painter& art = p.surface->painter();
        art.save();
        art.rectangle(0, p.rowsDone, p.columns, rows);
        art.clip();
        art.setOperator(Operator::Clear);
        art.paint();
        art.setOperator(Operator::Over);
        art.translate(p.width / 2.0 - p.left, p.height / 2.0);
        art.scale(p.width / static_cast<double>(p.size.x),
                  -p.height / static_cast<double>(p.size.y));
        if (slot.layer == kBackdrop) {
            paintBackdrop(art, p.size);
        } else {
            paintJudgesTable(art, p.size);
        }
        art.restore();
        p.rowsDone += rows;
        if (p.whole()) {
            ++m_artDraws;
        }
    }
}

void StagePainter::trimToView(Cached& slot, Picture& p, Vec2 centre, Vec2 view,
                              std::uint64_t frame) {
    int first = 0;
    int last = 0;
    columnsInView(p.width, std::round(centre.x - static_cast<float>(p.width) / 2), 1.0, view.x,
                  first, last);
    first = std::max(0, first - spareColumns(p.width));
    last = std::min(p.width, last + spareColumns(p.width));
    int top = 0;
    int bottom = 0;
    columnsInView(p.height, std::round(centre.y - static_cast<float>(p.height) / 2), 1.0, view.y,
                  top, bottom);
    top = std::max(0, top - spareRows(p.height));
    bottom = std::min(p.height, bottom + spareRows(p.height));
    // A trim is worth it for a good share of the picture only; columns and
    // rows it lacks are not its to trim.
    const long long kept = static_cast<long long>(last - first) * (bottom - top);
    const long long held = static_cast<long long>(p.columns) * p.rows;
    if (first >= last || top >= bottom || first < p.left || last > p.left + p.columns ||
        top < p.top || bottom > p.top + p.rows || (held - kept) * 8 < held) {
        return;
    }
    p.trimFirst = first;
    p.trimLast = last;
    p.trimTop = top;
    p.trimBottom = bottom;
    p.trimFrame = frame;
    slot.trimPending = true;
}

void StagePainter::applyTrims(Painter& maker, Cached& slot, std::uint64_t frame) {
    if (!slot.trimPending) {
        return;
    }
    slot.trimPending = false;
    for (Picture& p : slot.pictures) {
        if (p.trimFrame == UINT64_MAX) {
            continue;
        }
        if (p.trimFrame == frame) {
            slot.trimPending = true;  // this frame may still draw it as it is
            continue;
        }
        const int first = p.trimFirst;
        const int last = p.trimLast;
        const int top = p.trimTop;
        const int bottom = p.trimBottom;
        p.trimFrame = UINT64_MAX;
        // The art may have been replaced since, or trimmed otherwise.
        if (!p.whole() || first < p.left || last > p.left + p.columns || first >= last ||
            top < p.top || bottom > p.top + p.rows || top >= bottom) {
            continue;
        }
        if (!p.surface->keepPart(first - p.left, top - p.top, last - first, bottom - top)) {
            std::unique_ptr<Image> kept =
                maker.createImage(last - first, bottom - top, slot.layer == kBackdrop);
            Painter& copy = kept->painter();
            copy.save();
            copy.setOperator(Operator::Source);
            copy.drawImageAt(*p.surface, p.left - first, p.top - top, {.filter = Filter::Nearest});
            copy.restore();
            dropImage(p.surface);
            p.surface = std::move(kept);
        }
        p.left = first;
        p.columns = last - first;
        p.top = top;
        p.rows = bottom - top;
    }
}

void StagePainter::planAhead(Painter& maker, Cached& slot, int width, int height, Vec2 size,
                             Vec2 facing, bool inView, float viewX) {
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
        // Where the quad will be across is not known: all its columns.
        plan(maker, slot, static_cast<int>(std::ceil(facing.x)),
             static_cast<int>(std::ceil(facing.y)), size, current, Vec2(kAllColumns, kAllColumns),
             Vec2(viewX, 0.0f));
    }
}

void StagePainter::prepare(Painter& maker, std::string_view layer, Vec2 size, Vec2 topLeft,
                           Vec2 topRight, Vec2 bottomLeft, Vec2 facing, Vec2 view,
                           std::uint64_t frame) {
    if (!isLayer(layer) || size.x <= 0 || size.y <= 0) {
        return;
    }
    Cached& slot = *slotFor(layer);
    applyTrims(maker, slot, frame);
    int width = 0;
    int height = 0;
    pixelSize(topLeft, topRight, bottomLeft, width, height);
    const bool inView =
        overlaps(topLeft, topRight, bottomLeft, width, height, 0, 0, view.x, view.y);
    const Vec2 centre = topLeft + ((topRight - topLeft) + (bottomLeft - topLeft)) * 0.5f;
    if (inView) {
        plan(maker, slot, width, height, size, nullptr, centre, view);
    }
    planAhead(maker, slot, width, height, size, facing, inView, view.x);
    work(slot, frame, nullptr);
}

void StagePainter::paint(Painter& pen, std::string_view layer, Vec2 size, Vec2 topLeft,
                         Vec2 topRight, Vec2 bottomLeft, Vec2 facing, Vec2 view,
                         std::uint64_t frame, std::span<const std::array<int, 2>> shownRows) {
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
    applyTrims(pen, *slot, frame);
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
    if (!overlaps(topLeft, topRight, bottomLeft, width, height, 0, 0, view.x, view.y)) {
        if (slot->steadyFacing >= kSteadyBeforeRedraw) {
            planAhead(pen, *slot, width, height, size, facing, false, view.x);
        }
        work(*slot, frame, nullptr);
        return;
    }
    Picture* picture = nullptr;
    Picture* nearest = nullptr;
    for (Picture& p : slot->pictures) {
        // Art of another pose may lack columns this one shows.
        if (!p.whole() || !p.coversView(width, height, centre, view)) {
            continue;
        }
        if (p.fits(width, height)) {
            picture = &p;
        }
        // The nearest in size stretches least, and the choice depends on
        // nothing but the sizes and the columns kept.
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
        plan(pen, *slot, width, height, size, nearest, centre, view);
        if (nearest == nullptr || afterGap) {
            for (Picture& p : slot->pictures) {
                if (p.fits(width, height) && p.coversView(width, height, centre, view)) {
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
    const auto h = static_cast<float>(picture->height);
    double scale = 1.0;
    const double origin = picture->origin(width, height, centre.x, scale);
    const double left = origin + picture->left * scale;
    if (picture->fits(width, height)) {
        if (!shownRows.empty()) {
            pen.save();
            pen.newPath();
            for (const auto& [top, bottom] : shownRows) {
                pen.rectangle(0, top, view.x, bottom - top);
            }
            pen.clip();
        }
        pen.drawImageAt(*picture->surface, left, std::round(centre.y - h / 2) + picture->top,
                        {.filter = Filter::Nearest});
        if (!shownRows.empty()) {
            pen.restore();
        }
    } else {
        // Only while the camera moves: speed over smoothness for a few frames.
        const double rowScale = height / h;
        const Matrix toScreen{
            scale,    0,    0,
            rowScale, left, centre.y - static_cast<float>(height) / 2 + picture->top * rowScale};
        if (shownRows.empty()) {
            pen.drawImage(*picture->surface, toScreen, {.filter = Filter::Fast});
        }
        // A plain stretch samples each pixel as it would unclipped: one copy
        // per band of rows left shown, each under a clip of one rectangle.
        for (const auto& [top, bottom] : shownRows) {
            if (bottom <= top) {
                continue;
            }
            pen.save();
            pen.newPath();
            pen.rectangle(0, top, view.x, bottom - top);
            pen.clip();
            pen.drawImage(*picture->surface, toScreen, {.filter = Filter::Fast});
            pen.restore();
        }
    }
    if (picture->fits(width, height) && slot->steadyPaints >= kSteadyBeforeRedraw) {
        trimToView(*slot, *picture, centre, view, frame);
    }
    // The frame's share of new art: the size in view once it holds, else the
    // one the camera will have when it faces the quad.
    if (slot->steadyFacing >= kSteadyBeforeRedraw && slot->steadyPaints >= kSteadyBeforeRedraw) {
        planAhead(pen, *slot, width, height, size, facing, true, view.x);
    }
    work(*slot, frame, nullptr);
}

}  // namespace draw
