/*
 * Backend-independent half of the drawing interface: affine matrix arithmetic, gradient building,
 * a veiled copy composed from the painter's virtual calls, and deferred freeing of images. Dropped
 * images and the hold objects meet in one file-level counter and list, which have no locking.
 */
#include "draw/painter.h"

#include <cassert>
#include <cmath>
#include <vector>

namespace draw {

Matrix Matrix::rotation(double radians) {
    const double c = std::cos(radians);
    const double s = std::sin(radians);
    return Matrix{c, s, -s, c, 0, 0};
}

// Order matters: scaling by 2 and then translating by 3 takes x = 1 to 5, while the swapped
// arguments give 8.
Matrix Matrix::multiply(const Matrix& a, const Matrix& b) {
    return Matrix{a.xx * b.xx + a.yx * b.xy,        a.xx * b.yx + a.yx * b.yy,
                  a.xy * b.xx + a.yy * b.xy,        a.xy * b.yx + a.yy * b.yy,
                  a.x0 * b.xx + a.y0 * b.xy + b.x0, a.x0 * b.yx + a.y0 * b.yy + b.y0};
}

bool Matrix::invert(Matrix& out) const {
    const double det = xx * yy - yx * xy;
    if (det == 0.0 || !std::isfinite(det)) {
        return false;
    }
    const double id = 1.0 / det;
    // The right side is complete before the assignment, so `out` may be this same matrix. Scale 2
    // with x0 = 6 inverts to scale 0.5 with x0 = -3.
    out = Matrix{
        yy * id, -yx * id, -xy * id, xx * id, (xy * y0 - yy * x0) * id, (yx * x0 - xx * y0) * id};
    return true;
}

Gradient Gradient::linear(double x0, double y0, double x1, double y1) {
    Gradient g;
    g.kind = Kind::Linear;
    g.x0 = x0;
    g.y0 = y0;
    g.x1 = x1;
    g.y1 = y1;
    return g;
}

Gradient Gradient::radial(double x0, double y0, double r0, double x1, double y1, double r1) {
    Gradient g;
    g.kind = Kind::Radial;
    g.x0 = x0;
    g.y0 = y0;
    g.r0 = r0;
    g.x1 = x1;
    g.y1 = y1;
    g.r1 = r1;
    return g;
}

void Gradient::addStop(double offset, double r, double g, double b, double a) {
    assert(stopCount < kMaxStops && "a gradient holds at most kMaxStops stops");
    if (stopCount >= kMaxStops) {
        return;
    }
    stops[stopCount++] = Stop{offset, r, g, b, a};
}

void Painter::drawImageVeiled(Image& picture, double r, double g, double b, double a) {
    save();
    identityMatrix();
    setOperator(Operator::Source);
    drawImageAt(picture, 0, 0, {.filter = Filter::Nearest});
    setOperator(Operator::Over);
    // save() does not cover the path, so a caller's pending path would be filled too; it is lost
    // here.
    newPath();
    rectangle(0, 0, picture.width(), picture.height());
    setColor(r, g, b, a);
    fill();
    restore();
}

namespace {
// Painters are single-threaded, and so is the keeping of their images.
int g_holds = 0;
std::vector<std::unique_ptr<Image>>& kept() {
    static std::vector<std::unique_ptr<Image>> images;
    return images;
}
}  // namespace

void dropImage(std::unique_ptr<Image>& image) {
    if (!image) {
        return;
    }
    if (g_holds > 0) {
        kept().push_back(std::move(image));
    }
    // After the move above this pointer is already null, so only an unheld image is freed here.
    image.reset();
}

ImageHold::ImageHold() {
    ++g_holds;
}

ImageHold::~ImageHold() {
    // Holds may overlap: with two alive, the first to end leaves the count at 1 and frees nothing.
    if (--g_holds == 0) {
        kept().clear();
    }
}

}  // namespace draw
