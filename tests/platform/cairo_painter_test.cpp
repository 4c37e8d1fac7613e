// The cairo painter against cairo's own calls: its text measures, and the
// pictures it lays on at whole pixels without cairo.
#include "platform/cairo_painter.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "engine/texture.h"

namespace platform {
namespace {

// Measured from the glyphs the painter keeps, a text has cairo's extents in
// every font and transform, the first time and from the kept glyphs after.
TEST(CairoPainterText, ExtentsAreCairosOwn) {
    struct Case {
        draw::Font font;
        draw::Matrix matrix;
        std::string_view text;
    };
    const Case cases[] = {
        {{"DejaVu Sans", 24, true, false}, {}, "YES!"},
        {{"DejaVu Sans", 13, false, false}, draw::Matrix::scaling(2.5, 2.5), "Level 12"},
        {{"DejaVu Sans", 40, false, true}, draw::Matrix::rotation(-0.2), "¡Contrátalo! ñ"},
        {{"DejaVu Sans", 18, false, false}, {}, " "},
        {{"DejaVu Sans", 18, false, false}, {}, ""},
    };
    CairoImage screen(64, 64, false);
    draw::Painter& p = screen.painter();
    auto* cr = static_cast<CairoPainter&>(p).context();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        p.setTransform(c.matrix);
        p.setFont(c.font);
        const std::string text(c.text);
        cairo_text_extents_t want;
        cairo_text_extents(cr, text.c_str(), &want);
        for (int again = 0; again < 2; ++again) {
            const draw::TextExtents e = p.textExtents(c.text);
            EXPECT_DOUBLE_EQ(e.xBearing, want.x_bearing);
            EXPECT_DOUBLE_EQ(e.yBearing, want.y_bearing);
            EXPECT_DOUBLE_EQ(e.width, want.width);
            EXPECT_DOUBLE_EQ(e.height, want.height);
            EXPECT_DOUBLE_EQ(e.xAdvance, want.x_advance);
        }
    }
}

// A text that is not UTF-8 measures as nothing and leaves the painter
// drawing: cairo's own measure puts its context in an error for good, and
// every later drawing of the screen would be lost.
TEST(CairoPainterText, TextThatIsNotUtf8MeasuresAsNothing) {
    CairoImage screen(8, 8, false);
    draw::Painter& p = screen.painter();
    p.setFont(draw::Font{"DejaVu Sans", 12, false, false});
    const draw::TextExtents e = p.textExtents("ab\xff\xfe");
    EXPECT_EQ(e.width, 0.0);
    EXPECT_EQ(e.xAdvance, 0.0);
    EXPECT_EQ(cairo_status(static_cast<CairoPainter&>(p).context()), CAIRO_STATUS_SUCCESS);
    p.setColor(1, 0, 0, 1);
    p.paint();
    cairo_surface_t* s = screen.surface();
    const auto* px = reinterpret_cast<const std::uint32_t*>(cairo_image_surface_get_data(s));
    EXPECT_EQ(px[0], 0xFFFF0000u);
}

// Whether two images of the same size hold the same bytes.
bool sameBytes(const CairoImage& a, const CairoImage& b) {
    cairo_surface_t* sa = a.surface();
    cairo_surface_t* sb = b.surface();
    cairo_surface_flush(sa);
    cairo_surface_flush(sb);
    const std::size_t bytes =
        static_cast<std::size_t>(cairo_image_surface_get_stride(sa)) * a.height();
    return std::memcmp(cairo_image_surface_get_data(sa), cairo_image_surface_get_data(sb), bytes) ==
           0;
}

// A picture with every alpha, to see the blending.
void speckle(CairoImage& image) {
    draw::Painter& p = image.painter();
    for (int y = 0; y < image.height(); y += 3) {
        for (int x = 0; x < image.width(); x += 4) {
            p.rectangle(x, y, 2 + x % 3, 1 + y % 2);
            p.setColor((x % 13) / 13.0, (y % 11) / 11.0, 0.5, ((x + y) % 9) / 8.0);
            p.fill();
        }
    }
}

// Every way a picture is laid on, by the painter and by cairo's own calls
// on a second screen: the same bytes, whether the painter took its pixman
// way (whole pixels, clips of whole-pixel rectangles) or cairo's.
TEST(CairoPainterImages, PicturesLaidOnAreCairosPixels) {
    struct Case {
        const char* name;
        bool opaquePicture;
        // Sets the painter up (clip, transform); the same calls go to cairo.
        std::function<void(draw::Painter&)> setUp;
        draw::Matrix at;
        double alpha;
    };
    auto clipTo = [](double x, double y, double w, double h) {
        return [=](draw::Painter& p) {
            p.rectangle(x, y, w, h);
            p.clip();
        };
    };
    auto none = [](draw::Painter&) {};
    const Case cases[] = {
        {"unclipped", false, none, draw::Matrix::translation(30, 20), 1.0},
        {"half off the screen", false, none, draw::Matrix::translation(-25, 70), 1.0},
        {"clipped to a rectangle", false, clipTo(40, 30, 50, 40), draw::Matrix::translation(30, 20),
         1.0},
        {"within two clips", false,
         [&](draw::Painter& p) {
             clipTo(10, 10, 90, 90)(p);
             clipTo(50, 0, 100, 60)(p);
         },
         draw::Matrix::translation(30, 20), 1.0},
        {"faded", false, clipTo(40, 30, 50, 40), draw::Matrix::translation(30, 20), 0.5},
        {"faded a little", false, none, draw::Matrix::translation(30, 20), 0.12},
        {"almost gone", false, none, draw::Matrix::translation(30, 20), 0.003},
        {"almost whole", false, none, draw::Matrix::translation(30, 20), 0.998},
        {"opaque, faded", true, none, draw::Matrix::translation(30, 20), 0.77},
        {"moved by the transform to whole pixels", false,
         [](draw::Painter& p) { p.translate(0.5, 10.25); }, draw::Matrix::translation(29.5, 9.75),
         1.0},
        {"between pixels", false, none, draw::Matrix::translation(30.5, 20), 1.0},
        {"scaled", false, none, draw::Matrix{2, 0, 0, 2, 5, 5}, 1.0},
        {"clipped between pixels", false, clipTo(40.5, 30.2, 50.3, 40.61),
         draw::Matrix::translation(30, 20), 1.0},
        {"clipped between pixels at every edge of the picture", false,
         clipTo(29.7, 19.9, 70.6, 50.2), draw::Matrix::translation(30, 20), 1.0},
        {"clipped within one pixel", false, clipTo(50.2, 40.1, 0.5, 0.7),
         draw::Matrix::translation(30, 20), 1.0},
        {"clipped between pixels twice", false,
         [&](draw::Painter& p) {
             clipTo(35.3, 25.9, 60, 60)(p);
             clipTo(20.25, 30.5, 40.125, 60)(p);
         },
         draw::Matrix::translation(30, 20), 1.0},
        {"clipped by a scaled rectangle", false,
         [&](draw::Painter& p) {
             p.save();
             p.scale(1.7, 2.3);
             clipTo(23.1, 11.7, 31.3, 17.9)(p);
             p.restore();
         },
         draw::Matrix::translation(30, 20), 1.0},
        {"clipped between pixels, faded", false, clipTo(40.5, 30.2, 50.3, 40.6),
         draw::Matrix::translation(30, 20), 0.4},
        {"clipped between pixels at the picture's edges, faded a little", false,
         clipTo(29.7, 19.9, 70.6, 50.2), draw::Matrix::translation(30, 20), 0.12},
        {"opaque, clipped within one pixel, faded", true, clipTo(50.2, 40.1, 0.5, 0.7),
         draw::Matrix::translation(30, 20), 0.9},
        {"opaque, clipped between pixels", true, clipTo(40.5, 30.2, 50.3, 40.6),
         draw::Matrix::translation(30, 20), 1.0},
        {"clipped by a circle", false,
         [](draw::Painter& p) {
             p.arc(60, 60, 35, 0, 6.283185307179586);
             p.clip();
         },
         draw::Matrix::translation(30, 20), 0.6},
        {"clipped by a turned rectangle", false,
         [](draw::Painter& p) {
             p.save();
             p.rotate(0.3);
             p.rectangle(40, 10, 60, 60);
             p.restore();
             p.clip();
         },
         draw::Matrix::translation(30, 20), 1.0},
        {"clipped then restored", false,
         [&](draw::Painter& p) {
             p.save();
             clipTo(0, 0, 10, 10)(p);
             p.restore();
         },
         draw::Matrix::translation(30, 20), 1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CairoImage picture(70, 50, c.opaquePicture);
        speckle(picture);
        CairoImage ours(120, 120, false);
        CairoImage theirs(120, 120, false);
        speckle(ours);
        speckle(theirs);
        draw::Painter& p = ours.painter();
        p.save();
        c.setUp(p);
        p.drawImage(picture, c.at, {.alpha = c.alpha});
        p.restore();
        // cairo's own: the same calls through a painter that has never seen
        // the case, then the paint by hand.
        draw::Painter& q = theirs.painter();
        q.save();
        c.setUp(q);
        cairo_t* cr = static_cast<CairoPainter&>(q).context();
        cairo_save(cr);
        const cairo_matrix_t m{c.at.xx, c.at.yx, c.at.xy, c.at.yy, c.at.x0, c.at.y0};
        cairo_transform(cr, &m);
        cairo_set_source_surface(cr, picture.surface(), 0, 0);
        cairo_paint_with_alpha(cr, c.alpha);
        cairo_restore(cr);
        q.restore();
        EXPECT_TRUE(sameBytes(ours, theirs));
    }
}

// The same over many clips between pixels and alphas, drawn by chance
// (a fixed seed): the coverage of edges and corners, and its product with
// the alpha, are cairo's to the byte.
TEST(CairoPainterImages, ClipsBetweenPixelsAreCairosPixels) {
    std::mt19937 random(17);
    std::uniform_real_distribution<double> at(0.0, 1.0);
    CairoImage picture(40, 30, false);
    speckle(picture);
    int differing = 0;
    for (int i = 0; i < 300; ++i) {
        const double x = 5 + 40 * at(random), y = 5 + 40 * at(random);
        const double w = 50 * at(random), h = 50 * at(random);
        const double alpha = i % 3 == 0 ? 1.0 : at(random);
        CairoImage ours(80, 80, false);
        CairoImage theirs(80, 80, false);
        speckle(ours);
        speckle(theirs);
        draw::Painter& p = ours.painter();
        p.rectangle(x, y, w, h);
        p.clip();
        p.drawImageAt(picture, 20, 15, {.alpha = alpha});
        cairo_t* cr = static_cast<CairoPainter&>(theirs.painter()).context();
        cairo_rectangle(cr, x, y, w, h);
        cairo_clip(cr);
        cairo_set_source_surface(cr, picture.surface(), 20, 15);
        cairo_paint_with_alpha(cr, alpha);
        if (!sameBytes(ours, theirs)) {
            ++differing;
            ADD_FAILURE() << "clip " << x << ", " << y << ", " << w << " x " << h << ", alpha "
                          << alpha;
        }
    }
    EXPECT_EQ(differing, 0);
}

// Rectangles filled with see-through colours, the painter's pixman way, to
// the byte of cairo's own fill: on and between pixels, under clips of
// rectangles on and between pixels, off the screen, scaled, with every
// alpha (a fixed seed). Opaque colours and other clips stay with cairo and
// must come out the same too.
TEST(CairoPainterImages, RectanglesFilledAreCairosPixels) {
    std::mt19937 random(23);
    std::uniform_real_distribution<double> at(0.0, 1.0);
    auto coordinate = [&](double span) {
        // A third on whole pixels, a third on halves, a third anywhere.
        const double v = -10 + span * at(random);
        switch (random() % 3) {
            case 0:
                return std::round(v);
            case 1:
                return std::round(v * 2) / 2;
            default:
                return v;
        }
    };
    int differing = 0;
    for (int i = 0; i < 400; ++i) {
        const double x = coordinate(80), y = coordinate(80);
        const double w = coordinate(70) - 10, h = coordinate(70) - 10;  // some negative
        const double cx = coordinate(80), cy = coordinate(80);
        const double cw = coordinate(70), ch = coordinate(70);
        const int clips = static_cast<int>(random() % 4);  // 3: a circle
        const double scale = i % 5 == 0 ? 0.5 + 2 * at(random) : 1.0;
        const double r = at(random), g = at(random), b = at(random);
        const double alpha = i % 7 == 0 ? 1.0 : i % 11 == 0 ? 0.0 : at(random);
        CairoImage ours(80, 80, false);
        CairoImage theirs(80, 80, false);
        speckle(ours);
        speckle(theirs);
        draw::Painter& p = ours.painter();
        cairo_t* cr = static_cast<CairoPainter&>(theirs.painter()).context();
        if (clips == 3) {
            p.arc(cx, cy, std::fabs(cw), 0, 6.283185307179586);
            p.clip();
            cairo_arc(cr, cx, cy, std::fabs(cw), 0, 6.283185307179586);
            cairo_clip(cr);
        }
        for (int c = 0; c < clips && clips < 3; ++c) {
            p.rectangle(cx + 7 * c, cy - 5 * c, cw, ch);
            p.clip();
            cairo_rectangle(cr, cx + 7 * c, cy - 5 * c, cw, ch);
            cairo_clip(cr);
        }
        p.scale(scale, scale);
        p.rectangle(x, y, w, h);
        p.setColor(r, g, b, alpha);
        p.fill();
        cairo_scale(cr, scale, scale);
        cairo_rectangle(cr, x, y, w, h);
        cairo_set_source_rgba(cr, r, g, b, alpha);
        cairo_fill(cr);
        if (!sameBytes(ours, theirs)) {
            ++differing;
            ADD_FAILURE() << "rectangle " << x << ", " << y << ", " << w << " x " << h << " scaled "
                          << scale << ", " << clips << " clips " << cx << ", " << cy << ", " << cw
                          << " x " << ch << ", alpha " << alpha;
        }
        // The path is used up either way.
        p.setColor(1, 0, 0, 1);
        p.fill();
        EXPECT_TRUE(sameBytes(ours, theirs));
    }
    EXPECT_EQ(differing, 0);
}

// A picture copied with a fade's veil over it in one pass: the bytes of
// cairo's copy and then its fill of the colour, in every colour and alpha,
// clipped to whole pixels or not (cairo's way then), and over a picture
// with see-through pixels.
TEST(CairoPainterImages, APictureCopiedUnderAVeilIsCairosCopyAndFill) {
    struct Case {
        const char* name;
        double r, g, b, a;
        bool clipped, clipBetweenPixels;
    };
    const Case cases[] = {
        {"black, a third", 0, 0, 0, 0.33, false, false},
        {"white, nearly gone", 1, 1, 1, 0.004, false, false},
        {"a colour, nearly whole", 0.2, 0.6, 0.9, 0.997, false, false},
        {"black, clipped", 0, 0, 0, 0.7, true, false},
        {"a colour, clipped between pixels", 0.9, 0.3, 0.1, 0.45, true, true},
        {"clear", 0.5, 0.5, 0.5, 0.0, false, false},
        {"opaque", 0.1, 0.2, 0.3, 1.0, false, false},
    };
    // 37 wide: rows of the wide copy end in single pixels.
    CairoImage picture(37, 30, false);
    speckle(picture);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CairoImage ours(37, 30, false);
        CairoImage theirs(37, 30, false);
        speckle(ours);
        speckle(theirs);
        draw::Painter& p = ours.painter();
        cairo_t* cr = static_cast<CairoPainter&>(theirs.painter()).context();
        if (c.clipped) {
            const double d = c.clipBetweenPixels ? 0.4 : 0.0;
            p.rectangle(3 + d, 5, 27 + d, 20);
            p.clip();
            cairo_rectangle(cr, 3 + d, 5, 27 + d, 20);
            cairo_clip(cr);
        }
        p.drawImageVeiled(picture, c.r, c.g, c.b, c.a);
        cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
        cairo_set_source_surface(cr, picture.surface(), 0, 0);
        cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
        cairo_paint(cr);
        cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
        cairo_rectangle(cr, 0, 0, 37, 30);
        cairo_set_source_rgba(cr, c.r, c.g, c.b, c.a);
        cairo_fill(cr);
        EXPECT_TRUE(sameBytes(ours, theirs));
    }
}

// Convex polygons (paper in the air, turned and narrowed) filled the quick
// way, against cairo's fill of the same path on a second screen: within a
// row of samples' share of a pixel (255 / 15 levels) where the painter
// rasterises them itself (a clip of one
// rectangle on whole pixels), the same bytes where cairo fills (a clip
// between pixels, a group), and the path used up either way.
TEST(CairoPainterImages, ConvexFillsAreCairosWithinARowOfSamples) {
    std::mt19937 random(31);
    std::uniform_real_distribution<double> at(0.0, 1.0);
    enum Case { Unclipped, ClipOnPixels, ClipBetweenPixels, InAGroup, Scaled, Cases };
    int largest = 0;
    for (int i = 0; i < 300; ++i) {
        const Case c = static_cast<Case>(i % Cases);
        // A rounded strip's outline: corners of a few steps each.
        const double cx = 10 + 60 * at(random), cy = 10 + 60 * at(random);
        const double w = 2 + 30 * at(random), h = 2 + 20 * at(random);
        const double turn = 6.283185307179586 * at(random);
        const double round = std::min(w, h) * 0.3;
        std::vector<double> xy;
        for (int k = 0; k < 16; ++k) {
            const double a = -1.5707963267948966 + 1.5707963267948966 * (k / 4 + (k % 4) / 3.0);
            const double ox = (k / 4 == 0 || k / 4 == 1 ? 1 : -1) * (w / 2 - round);
            const double oy = (k / 4 == 1 || k / 4 == 2 ? 1 : -1) * (h / 2 - round);
            const double lx = ox + round * std::cos(a), ly = oy + round * std::sin(a);
            xy.push_back(cx + lx * std::cos(turn) - ly * std::sin(turn));
            xy.push_back(cy + lx * std::sin(turn) + ly * std::cos(turn));
        }
        const double r = at(random), g = at(random), b = at(random);
        const double alpha = i % 3 == 0 ? 1.0 : at(random);
        CairoImage ours(80, 80, false);
        CairoImage theirs(80, 80, false);
        speckle(ours);
        speckle(theirs);
        draw::Painter& p = ours.painter();
        cairo_t* cr = static_cast<CairoPainter&>(theirs.painter()).context();
        if (c == ClipOnPixels || c == ClipBetweenPixels) {
            const double shift = c == ClipOnPixels ? 0.0 : 0.4;
            p.rectangle(20 + shift, 15, 40, 50);
            p.clip();
            cairo_rectangle(cr, 20 + shift, 15, 40, 50);
            cairo_clip(cr);
        }
        if (c == Scaled) {
            p.scale(1.25, 0.8);
            cairo_scale(cr, 1.25, 0.8);
        }
        if (c == InAGroup) {
            p.pushGroup();
            cairo_push_group(cr);
        }
        p.moveTo(1, 1);  // a path left over is dropped
        p.setColor(r, g, b, alpha);
        ASSERT_TRUE(p.fillConvex(xy));
        cairo_set_source_rgba(cr, r, g, b, alpha);
        cairo_move_to(cr, xy[0], xy[1]);
        for (std::size_t k = 2; k < xy.size(); k += 2) {
            cairo_line_to(cr, xy[k], xy[k + 1]);
        }
        cairo_close_path(cr);
        cairo_fill(cr);
        if (c == InAGroup) {
            p.popGroup(1.0);
            cairo_pop_group_to_source(cr);
            cairo_paint(cr);
        }
        p.setColor(1, 0, 0, 1);
        p.fill();  // nothing: the path was used up
        cairo_surface_t* sa = ours.surface();
        cairo_surface_t* sb = theirs.surface();
        const int stride = cairo_image_surface_get_stride(sa);
        const unsigned char* pa = cairo_image_surface_get_data(sa);
        const unsigned char* pb = cairo_image_surface_get_data(sb);
        int most = 0;
        for (int k = 0; k < stride * ours.height(); ++k) {
            most = std::max(most, std::abs(pa[k] - pb[k]));
        }
        if (c == ClipBetweenPixels || c == InAGroup) {
            EXPECT_EQ(most, 0) << "polygon " << i << " filled by cairo";
        } else {
            EXPECT_LE(most, 17) << "polygon " << i << " at " << cx << ", " << cy << " " << w
                                << " x " << h;
            largest = std::max(largest, most);
        }
    }
    EXPECT_GT(largest, 0);  // the quick way did rasterise some
}

// Pictures scaled upright or moved between pixels, sampled nearest or
// bilinear, padded or not, by the painter (its pixman way under a clip of
// whole pixels, cairo's when unclipped) and by cairo's own pattern, through
// transforms of the painter and of the picture, flipped, with every alpha
// (a fixed seed): the same bytes.
TEST(CairoPainterImages, ScaledPicturesAreCairosPixels) {
    std::mt19937 random(29);
    std::uniform_real_distribution<double> at(0.0, 1.0);
    CairoImage picture(37, 23, false);
    speckle(picture);
    const draw::Filter filters[] = {draw::Filter::Nearest, draw::Filter::Fast,
                                    draw::Filter::Bilinear};
    int differing = 0;
    for (int i = 0; i < 600; ++i) {
        const draw::Filter filter = filters[i % 3];
        const draw::Extend extend = i % 4 == 3 ? draw::Extend::Pad : draw::Extend::None;
        // Scales near 1 and far from it, some flipped, some exactly 1 (a
        // move between pixels).
        auto scale = [&] {
            const double v = i % 10 == 0 ? 1.0 : 0.2 + 2.5 * at(random);
            return i % 13 == 0 ? -v : v;
        };
        const double sx = scale();
        const double sy = i % 2 == 0 ? sx : scale();
        const double tx = -20 + 90 * at(random), ty = -20 + 90 * at(random);
        const double outer = i % 3 == 0 ? 0.5 + 1.5 * at(random) : 1.0;
        const double ox = i % 5 == 0 ? 10 * at(random) : 0.0;
        const bool clipped = i % 4 != 0;
        const int cx = static_cast<int>(random() % 40), cy = static_cast<int>(random() % 40);
        const int cw = static_cast<int>(random() % 60), ch = static_cast<int>(random() % 60);
        const double alpha = i % 3 == 0 ? 1.0 : at(random);
        const draw::Matrix placed{sx, 0, 0, sy, tx, ty};
        const draw::ImageStyle style{filter, extend, alpha};
        CairoImage ours(90, 90, false);
        CairoImage theirs(90, 90, false);
        speckle(ours);
        speckle(theirs);
        draw::Painter& p = ours.painter();
        if (clipped) {
            p.rectangle(cx, cy, cw, ch);
            p.clip();
        }
        p.translate(ox, 0);
        p.scale(outer, outer);
        p.drawImage(picture, placed, style);
        cairo_t* cr = static_cast<CairoPainter&>(theirs.painter()).context();
        if (clipped) {
            cairo_rectangle(cr, cx, cy, cw, ch);
            cairo_clip(cr);
        }
        cairo_translate(cr, ox, 0);
        cairo_scale(cr, outer, outer);
        cairo_pattern_t* pattern = cairo_pattern_create_for_surface(picture.surface());
        draw::Matrix toPicture;
        ASSERT_TRUE(placed.invert(toPicture));
        const cairo_matrix_t m{toPicture.xx, toPicture.yx, toPicture.xy,
                               toPicture.yy, toPicture.x0, toPicture.y0};
        cairo_pattern_set_matrix(pattern, &m);
        cairo_pattern_set_filter(pattern, filter == draw::Filter::Nearest ? CAIRO_FILTER_NEAREST
                                          : filter == draw::Filter::Fast  ? CAIRO_FILTER_FAST
                                                                          : CAIRO_FILTER_BILINEAR);
        if (extend == draw::Extend::Pad) {
            cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
        }
        cairo_set_source(cr, pattern);
        cairo_pattern_destroy(pattern);
        cairo_paint_with_alpha(cr, alpha);
        if (!sameBytes(ours, theirs)) {
            ++differing;
            ADD_FAILURE() << "case " << i << ": scale " << sx << " x " << sy << " at " << tx << ", "
                          << ty << " under " << outer << " moved " << ox << ", filter "
                          << static_cast<int>(filter) << ", pad " << (extend == draw::Extend::Pad)
                          << ", clip " << clipped << ", alpha " << alpha;
        }
    }
    EXPECT_EQ(differing, 0);
}

// Texts in colours by the painter (its pixman way under clips of whole
// pixels) and by cairo's own show_text: the same bytes, in fonts and sizes
// the game uses, moved between pixels and to halves, scaled, turned, see-
// through, clipped through the middle of a glyph, overlapping glyphs, a
// text drawn again from its kept glyphs.
TEST(CairoPainterText, TextsAreCairosPixels) {
    struct Case {
        const char* name;
        draw::Font font;
        const char* text;
        draw::Matrix matrix;
        double x, y;
        double alpha;
        int clip[4];  // x, y, w, h; w 0: none
    };
    const Case cases[] = {
        {"plain", {"DejaVu Sans", 18, false, false}, "Level 12", {}, 10, 40, 1.0, {0, 0, 0, 0}},
        {"bold, between pixels",
         {"DejaVu Sans", 22, true, false},
         "YES!",
         {},
         10.37,
         40.81,
         1.0,
         {0, 0, 0, 0}},
        {"on halves",
         {"DejaVu Sans", 15, false, false},
         "Hire them",
         {},
         10.5,
         40.5,
         1.0,
         {0, 0, 0, 0}},
        {"see-through",
         {"DejaVu Sans", 20, false, true},
         "¡Contrátalo! ñ",
         {},
         4,
         50,
         0.45,
         {0, 0, 0, 0}},
        {"scaled",
         {"DejaVu Sans", 9, true, false},
         "Score 1,250",
         draw::Matrix::scaling(2.5, 2.5),
         3.2,
         20.1,
         1.0,
         {0, 0, 0, 0}},
        {"moved and scaled",
         {"DejaVu Sans", 11, false, false},
         "casting",
         draw::Matrix{1.7, 0, 0, 1.7, 12.25, 3.5},
         2,
         20,
         0.8,
         {0, 0, 0, 0}},
        {"turned",
         {"DejaVu Sans", 26, true, false},
         "NO",
         draw::Matrix::rotation(-0.3),
         20,
         70,
         1.0,
         {0, 0, 0, 0}},
        {"clipped through glyphs",
         {"DejaVu Sans", 24, false, false},
         "Wavy",
         {},
         8,
         50,
         0.9,
         {15, 30, 40, 14}},
        {"overlapping glyphs",
         {"DejaVu Sans", 30, true, true},
         "fffjWAVAW",
         {},
         1,
         60,
         0.7,
         {0, 0, 0, 0}},
        {"off the picture",
         {"DejaVu Sans", 30, false, false},
         "Edge",
         {},
         90,
         10,
         1.0,
         {0, 0, 0, 0}},
        {"clear", {"DejaVu Sans", 18, false, false}, "gone", {}, 10, 40, 0.0, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CairoImage ours(120, 90, false);
        CairoImage theirs(120, 90, false);
        speckle(ours);
        speckle(theirs);
        draw::Painter& p = ours.painter();
        cairo_t* cr = static_cast<CairoPainter&>(theirs.painter()).context();
        if (c.clip[2] > 0) {
            p.rectangle(c.clip[0], c.clip[1], c.clip[2], c.clip[3]);
            p.clip();
            cairo_rectangle(cr, c.clip[0], c.clip[1], c.clip[2], c.clip[3]);
            cairo_clip(cr);
        }
        p.setTransform(c.matrix);
        p.setFont(c.font);
        p.setColor(0.9, 0.2, 0.35, c.alpha);
        const cairo_matrix_t m{c.matrix.xx, c.matrix.yx, c.matrix.xy,
                               c.matrix.yy, c.matrix.x0, c.matrix.y0};
        cairo_set_matrix(cr, &m);
        cairo_select_font_face(cr, c.font.family,
                               c.font.italic ? CAIRO_FONT_SLANT_ITALIC : CAIRO_FONT_SLANT_NORMAL,
                               c.font.bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
        cairo_set_font_size(cr, c.font.size);
        cairo_set_source_rgba(cr, 0.9, 0.2, 0.35, c.alpha);
        // Twice: the second time from the glyphs kept.
        for (int again = 0; again < 2; ++again) {
            p.fillText(c.text, c.x, c.y + 12 * again);
            cairo_move_to(cr, c.x, c.y + 12 * again);
            cairo_show_text(cr, c.text);
        }
        EXPECT_TRUE(sameBytes(ours, theirs));
    }
}

// A picture trimmed in place to a part of it holds exactly that part, and
// draws afterwards as a new picture of that size would; a small one (on
// malloc's heap) is left to be copied.
TEST(CairoPainterImages, AKeptPartIsThePartCutOut) {
    struct Case {
        const char* name;
        int width, height;
        bool opaque;
        int x, y, w, h;
        bool inPlace;
    };
    const Case cases[] = {
        {"columns in the middle, transparent", 301, 200, false, 37, 0, 150, 200, true},
        {"columns in the middle, opaque", 301, 200, true, 37, 0, 150, 200, true},
        {"the lower rows", 300, 220, true, 0, 90, 300, 130, true},
        {"a middle part", 300, 220, false, 13, 41, 201, 77, true},
        {"one pixel", 300, 120, false, 123, 7, 1, 1, true},
        {"past the right edge", 300, 120, false, 250, 0, 51, 120, false},
        {"past the bottom", 300, 120, false, 0, 100, 300, 21, false},
        {"a small picture", 40, 30, false, 5, 5, 20, 20, false},
    };
    auto paintSome = [](draw::Painter& p, int w, int h) {
        draw::Gradient g = draw::Gradient::linear(0, 0, w, h);
        g.addStop(0, 0.9, 0.2, 0.1, 0.6);
        g.addStop(1, 0.1, 0.5, 0.9, 1.0);
        p.setGradient(g);
        p.arc(w * 0.45, h * 0.5, h * 0.45, 0, 6.283);
        p.fill();
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CairoImage image(c.width, c.height, c.opaque);
        paintSome(image.painter(), c.width, c.height);
        engine::Texture before(c.width, c.height, engine::TextureFormat::RGBA32, 1, false);
        image.download(before);
        const std::uint64_t version = image.version();
        ASSERT_EQ(image.keepPart(c.x, c.y, c.w, c.h), c.inPlace);
        if (!c.inPlace) {
            EXPECT_EQ(image.width(), c.width);
            EXPECT_EQ(image.height(), c.height);
            EXPECT_EQ(image.version(), version);
            continue;
        }
        EXPECT_GT(image.version(), version) << "the damage painter must see new pixels";
        ASSERT_EQ(image.width(), c.w);
        ASSERT_EQ(image.height(), c.h);
        engine::Texture after(c.w, c.h, engine::TextureFormat::RGBA32, 1, false);
        image.download(after);
        // The same pixels, byte for byte (textures hold their rows from the
        // bottom).
        for (int y = 0; y < c.h; ++y) {
            const auto row = static_cast<std::size_t>(y);
            const auto from = static_cast<std::size_t>(c.height - c.y - c.h + y);
            ASSERT_EQ(
                std::memcmp(after.pixels().data() + row * static_cast<std::size_t>(c.w) * 4,
                            before.pixels().data() + (from * static_cast<std::size_t>(c.width) +
                                                      static_cast<std::size_t>(c.x)) *
                                                         4,
                            static_cast<std::size_t>(c.w) * 4),
                0)
                << "row " << y;
        }
        // Drawn on and drawn from afterwards like a picture made at that size.
        CairoImage fresh(c.w, c.h, c.opaque);
        fresh.upload(after);
        for (CairoImage* target : {&image, &fresh}) {
            paintSome(target->painter(), c.w, c.h);
        }
        CairoImage shownKept(c.w, c.h, false);
        CairoImage shownFresh(c.w, c.h, false);
        shownKept.painter().drawImageAt(image, 0, 0);
        shownFresh.painter().drawImageAt(fresh, 0, 0);
        engine::Texture a(c.w, c.h, engine::TextureFormat::RGBA32, 1, false);
        engine::Texture b(c.w, c.h, engine::TextureFormat::RGBA32, 1, false);
        shownKept.download(a);
        shownFresh.download(b);
        EXPECT_EQ(a.pixels(), b.pixels());
    }
}

// A picture drawn scaled (which gives it a sampling view of its pixels),
// then trimmed in place, is drawn scaled from its new pixels and size, as a
// picture made at that size is.
TEST(CairoPainterImages, APictureTrimmedAfterBeingScaledIsScaledFromItsNewPixels) {
    const int w = 300, h = 240;  // large enough to be trimmed in place
    CairoImage kept(w, h, false);
    speckle(kept);
    CairoImage screen(120, 120, false);
    draw::Painter& s = screen.painter();
    s.rectangle(0, 0, 100, 100);
    s.clip();
    const draw::ImageStyle bilinear{draw::Filter::Bilinear, draw::Extend::None, 1.0};
    s.drawImage(kept, draw::Matrix{0.3, 0, 0, 0.3, 1.5, 2.25}, bilinear);
    ASSERT_TRUE(kept.keepPart(40, 30, 70, 50));
    engine::Texture part(70, 50, engine::TextureFormat::RGBA32, 1, false);
    kept.download(part);
    CairoImage fresh(70, 50, false);
    fresh.upload(part);
    CairoImage a(120, 120, false);
    CairoImage b(120, 120, false);
    for (auto [from, to] : {std::pair{&kept, &a}, std::pair{&fresh, &b}}) {
        draw::Painter& p = to->painter();
        p.rectangle(0, 0, 110, 110);
        p.clip();
        p.drawImage(*from, draw::Matrix{1.37, 0, 0, 1.37, 3.25, 4.5}, bilinear);
    }
    engine::Texture ta(120, 120, engine::TextureFormat::RGBA32, 1, false);
    engine::Texture tb(120, 120, engine::TextureFormat::RGBA32, 1, false);
    a.download(ta);
    b.download(tb);
    EXPECT_EQ(ta.pixels(), tb.pixels());
}

}  // namespace
}  // namespace platform
