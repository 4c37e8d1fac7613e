#include <cmath>
#include <cstdint>
#include <cstring>

#include <gtest/gtest.h>

#include "platform/cairo_painter.h"

namespace {

// A picture of every kind of pixel: opaque, clear and partly covered, in
// premultiplied bytes, no two neighbours alike.
void fillPicture(cairo_surface_t* s) {
    cairo_surface_flush(s);
    unsigned char* data = cairo_image_surface_get_data(s);
    const int w = cairo_image_surface_get_width(s);
    const int h = cairo_image_surface_get_height(s);
    const int stride = cairo_image_surface_get_stride(s);
    std::uint32_t seed = 12345;
    for (int y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(data + y * stride);
        for (int x = 0; x < w; ++x) {
            seed = seed * 1664525u + 1013904223u;
            const std::uint32_t kind = (seed >> 28) % 4;
            const std::uint32_t a = kind == 0 ? 0 : kind == 1 ? (seed >> 8) & 0xff : 255;
            auto c = [&](int shift) { return ((seed >> shift) & 0xff) * a / 255; };
            row[x] = a << 24 | c(2) << 16 | c(10) << 8 | c(18);
        }
    }
    cairo_surface_mark_dirty(s);
}

void fillBackdrop(cairo_t* cr) {
    cairo_set_source_rgba(cr, 0.2, 0.5, 0.7, 0.9);
    cairo_paint(cr);
}

}  // namespace

// A turned picture copied plain takes the screen pixels cairo's own nearest
// sampling gives it, laid over as cairo lays it. Cairo rounds its transform
// to 16.16 about the middle of what it draws (the copy starts each row
// exact), so a centre within a hair of a picture pixel's edge may fall to
// the other side: a few pixels in a thousand take their neighbour.
TEST(CairoPainter, TurnedPlainCopyMatchesCairo) {
    constexpr int kW = 240, kH = 220;
    platform::CairoImage picture(97, 83, false);
    fillPicture(picture.surface());
    struct Case {
        double radians, x, y, alpha;
        int clip[4];
        bool round = false;  // a clip cairo keeps as a mask
        bool group = false;  // drawn into a group, laid on after
    };
    const Case cases[] = {
        {0.2, 40.0, 30.0, 1.0, {0, 0, kW, kH}},
        {-0.35, 61.3, 20.7, 1.0, {0, 0, kW, kH}},
        {1.1, 80.5, 10.25, 1.0, {10, 12, 150, 160}},
        {3.0, 170.0, 150.0, 1.0, {0, 0, kW, kH}},
        {-0.05, 20.1, 50.9, 0.83, {0, 0, kW, kH}},
        {0.6, 190.0, 170.0, 0.4, {0, 0, kW, kH}},
        {0.01, 33.3, 44.4, 1.0, {20, 20, 60, 60}},
        {0.3, 50.0, 40.0, 0.7, {0, 0, kW, kH}, true},
        {0.4, 30.0, 30.0, 1.0, {5, 7, 70, 50}},
        {0.25, 90.0, 60.0, 0.9, {30, 20, 150, 140}, false, true},
    };
    for (const Case& c : cases) {
        platform::CairoImage ours(kW, kH, false);
        platform::CairoImage theirs(kW, kH, false);
        cairo_t* a = cairo_create(ours.surface());
        platform::CairoPainter pen(a);
        cairo_t* b = cairo_create(theirs.surface());
        fillBackdrop(a);
        fillBackdrop(b);
        // Ours through the painter, which keeps track of its clip and groups.
        pen.rectangle(c.clip[0], c.clip[1], c.clip[2], c.clip[3]);
        pen.clip();
        cairo_rectangle(b, c.clip[0], c.clip[1], c.clip[2], c.clip[3]);
        cairo_clip(b);
        if (c.round) {
            pen.arc(60, 50, 35, 0, 2 * M_PI);
            pen.clip();
            cairo_arc(b, 60, 50, 35, 0, 2 * M_PI);
            cairo_clip(b);
        }
        if (c.group) {
            pen.pushGroup();
            cairo_push_group(b);
        }
        pen.translate(c.x, c.y);
        pen.rotate(c.radians);
        cairo_translate(b, c.x, c.y);
        cairo_rotate(b, c.radians);
        pen.drawImage(picture, draw::Matrix{1, 0, 0, 1, -5.5, -3.25},
                      {.filter = draw::Filter::Fast, .alpha = c.alpha});
        cairo_pattern_t* p = cairo_pattern_create_for_surface(picture.surface());
        cairo_matrix_t m;
        cairo_matrix_init_translate(&m, 5.5, 3.25);
        cairo_pattern_set_matrix(p, &m);
        cairo_pattern_set_filter(p, CAIRO_FILTER_FAST);
        cairo_set_source(b, p);
        cairo_paint_with_alpha(b, c.alpha);
        cairo_pattern_destroy(p);
        if (c.group) {
            pen.popGroup(1.0);
            cairo_pop_group_to_source(b);
            cairo_identity_matrix(b);
            cairo_paint(b);
        }
        cairo_destroy(b);
        cairo_destroy(a);
        cairo_surface_t* sa = ours.surface();
        cairo_surface_t* sb = theirs.surface();
        platform::CairoImage backdrop(kW, kH, false);
        cairo_t* d = cairo_create(backdrop.surface());
        fillBackdrop(d);
        cairo_destroy(d);
        cairo_surface_t* sd = backdrop.surface();
        int differ = 0, covered = 0;
        for (int y = 0; y < kH; ++y) {
            const auto* ra = reinterpret_cast<const std::uint32_t*>(
                cairo_image_surface_get_data(sa) + y * cairo_image_surface_get_stride(sa));
            const auto* rb = reinterpret_cast<const std::uint32_t*>(
                cairo_image_surface_get_data(sb) + y * cairo_image_surface_get_stride(sb));
            const auto* rd = reinterpret_cast<const std::uint32_t*>(
                cairo_image_surface_get_data(sd) + y * cairo_image_surface_get_stride(sd));
            for (int x = 0; x < kW; ++x) {
                differ += ra[x] != rb[x] ? 1 : 0;
                covered += rb[x] != rd[x] ? 1 : 0;
            }
        }
        EXPECT_GT(covered, 200) << "turned by " << c.radians;
        EXPECT_LE(differ * 200, covered) << "turned by " << c.radians;
    }
}

namespace {

// The picture stretched by cairo itself (no clip), onto the backdrop.
void stretchWithCairo(cairo_surface_t* screen, cairo_surface_t* picture, double sx, double sy,
                      double x, double y) {
    cairo_t* cr = cairo_create(screen);
    fillBackdrop(cr);
    cairo_translate(cr, x, y);
    cairo_scale(cr, sx, sy);
    cairo_pattern_t* p = cairo_pattern_create_for_surface(picture);
    cairo_pattern_set_filter(p, CAIRO_FILTER_FAST);
    cairo_set_source(cr, p);
    cairo_paint(cr);
    cairo_pattern_destroy(p);
    cairo_destroy(cr);
}

const std::uint32_t* rowOf(cairo_surface_t* s, int y) {
    cairo_surface_flush(s);
    return reinterpret_cast<const std::uint32_t*>(cairo_image_surface_get_data(s) +
                                                  y * cairo_image_surface_get_stride(s));
}

}  // namespace

// An upright picture stretched plain takes cairo's own nearest samples, laid
// over as cairo lays them, and a clip only cuts it: the pixels inside are the
// ones drawn without it (cairo rounds its transform about the middle of what
// it draws, so a centre within a hair of an edge may take its neighbour: a
// few in a thousand, never whole rows).
TEST(CairoPainter, StretchedPlainCopyMatchesCairoAndIgnoresTheClip) {
    constexpr int kW = 260, kH = 240;
    struct Case {
        double sx, sy, x, y;
        bool opaque;
        int clip[4];  // x, y, width, height
    };
    const Case cases[] = {
        {1.37, 1.21, 10.3, 5.1, false, {0, 0, kW, kH}},
        {1.37, 1.21, 10.3, 5.1, false, {13, 41, 90, 77}},
        {0.83, 0.91, -20.45, 30.64, false, {0, 0, kW, kH}},
        {2.53, 2.47, -100.27, -60.71, true, {0, 0, kW, kH}},
        {1.021, 1.017, 3.55, 7.45, true, {0, 30, kW, 40}},
        {1.53, 0.77, 200.1, 180.3, false, {0, 0, kW, kH}},  // partly off the screen
    };
    for (const Case& c : cases) {
        platform::CairoImage picture(97, 83, c.opaque);
        fillPicture(picture.surface());
        platform::CairoImage ours(kW, kH, false);
        platform::CairoImage theirs(kW, kH, false);
        cairo_t* a = cairo_create(ours.surface());
        fillBackdrop(a);
        {
            platform::CairoPainter pen(a);
            pen.rectangle(c.clip[0], c.clip[1], c.clip[2], c.clip[3]);
            pen.clip();
            pen.translate(c.x, c.y);
            pen.scale(c.sx, c.sy);
            pen.drawImage(picture, draw::Matrix{}, {.filter = draw::Filter::Fast});
        }
        cairo_destroy(a);
        stretchWithCairo(theirs.surface(), picture.surface(), c.sx, c.sy, c.x, c.y);
        platform::CairoImage backdrop(kW, kH, false);
        cairo_t* d = cairo_create(backdrop.surface());
        fillBackdrop(d);
        cairo_destroy(d);
        int differ = 0, covered = 0, outside = 0;
        for (int y = 0; y < kH; ++y) {
            const std::uint32_t* ra = rowOf(ours.surface(), y);
            const std::uint32_t* rb = rowOf(theirs.surface(), y);
            const std::uint32_t* rd = rowOf(backdrop.surface(), y);
            for (int x = 0; x < kW; ++x) {
                const bool inClip = x >= c.clip[0] && x < c.clip[0] + c.clip[2] && y >= c.clip[1] &&
                                    y < c.clip[1] + c.clip[3];
                if (!inClip) {
                    outside += ra[x] != rd[x] ? 1 : 0;
                    continue;
                }
                differ += ra[x] != rb[x] ? 1 : 0;
                covered += rb[x] != rd[x] ? 1 : 0;
            }
        }
        EXPECT_EQ(outside, 0) << "scaled by " << c.sx << " x " << c.sy;
        EXPECT_GT(covered, 500) << "scaled by " << c.sx << " x " << c.sy;
        EXPECT_LE(differ * 200, covered) << "scaled by " << c.sx << " x " << c.sy;
    }
}

// Each screen pixel of an upright stretch takes the picture's pixel under
// its centre, whatever the scale: up, a little down (eight screen pixels
// from nine picture pixels), well down (from up to sixteen) and below a half
// (from more), with the picture's last columns on the screen. Pixels wholly
// opaque or clear, so that the picture's pixel shows as it is or not at all.
TEST(CairoPainter, StretchedPlainCopyTakesThePixelUnderEachCentre) {
    constexpr int kW = 300, kH = 90;
    constexpr int kPw = 211, kPh = 61;
    struct Case {
        double sx, sy, x, y;
        bool opaque;
    };
    const Case cases[] = {
        {1.1937, 1.0829, -30.317, 1.713, true},  {1.1937, 1.0829, -30.317, 1.713, false},
        {0.9713, 1.0117, 2.331, 1.107, true},    {0.9329, 0.9917, 5.613, 2.219, false},
        {0.6131, 0.5819, 11.217, 9.913, false},  {0.3717, 0.4411, 0.6193, 3.117, false},
        {1.4131, 1.3017, 40.457, -10.213, true},
    };
    for (const Case& c : cases) {
        platform::CairoImage picture(kPw, kPh, c.opaque);
        {
            cairo_surface_t* s = picture.surface();
            cairo_surface_flush(s);
            std::uint32_t seed = 777;
            for (int y = 0; y < kPh; ++y) {
                auto* row = reinterpret_cast<std::uint32_t*>(cairo_image_surface_get_data(s) +
                                                             y * cairo_image_surface_get_stride(s));
                for (int x = 0; x < kPw; ++x) {
                    seed = seed * 1664525u + 1013904223u;
                    const bool clear = !c.opaque && (seed >> 29) == 0;
                    row[x] = clear ? 0u : 0xff000000u | (seed >> 8);
                }
            }
            cairo_surface_mark_dirty(s);
        }
        platform::CairoImage screen(kW, kH, false);
        cairo_t* cr = cairo_create(screen.surface());
        fillBackdrop(cr);
        {
            platform::CairoPainter pen(cr);
            pen.translate(c.x, c.y);
            pen.scale(c.sx, c.sy);
            pen.drawImage(picture, draw::Matrix{}, {.filter = draw::Filter::Fast});
        }
        cairo_destroy(cr);
        platform::CairoImage backdrop(kW, kH, false);
        cairo_t* d = cairo_create(backdrop.surface());
        fillBackdrop(d);
        cairo_destroy(d);
        int differ = 0, covered = 0;
        for (int y = 0; y < kH; ++y) {
            const int py = static_cast<int>(std::ceil((y + 0.5 - c.y) / c.sy)) - 1;
            const std::uint32_t* out = rowOf(screen.surface(), y);
            const std::uint32_t* under = rowOf(backdrop.surface(), y);
            for (int x = 0; x < kW; ++x) {
                const int px = static_cast<int>(std::ceil((x + 0.5 - c.x) / c.sx)) - 1;
                std::uint32_t want = under[x];
                if (px >= 0 && px < kPw && py >= 0 && py < kPh) {
                    const std::uint32_t p = rowOf(picture.surface(), py)[px];
                    want = p == 0 ? want : p | 0xff000000u;
                    ++covered;
                }
                differ += out[x] != want ? 1 : 0;
            }
        }
        EXPECT_GT(covered, 2000) << "scaled by " << c.sx << " x " << c.sy;
        EXPECT_LE(differ * 1000, covered) << "scaled by " << c.sx << " x " << c.sy;
    }
}
