// The cairo painter against cairo's own calls: its text measures, and the
// pictures it lays on at whole pixels without cairo.
#include "platform/cairo_painter.h"

#include <cstdint>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <string_view>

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
        cairo_surface_t* a = ours.surface();
        cairo_surface_t* b = theirs.surface();
        const std::size_t bytes =
            static_cast<std::size_t>(cairo_image_surface_get_stride(a)) * ours.height();
        EXPECT_EQ(
            std::memcmp(cairo_image_surface_get_data(a), cairo_image_surface_get_data(b), bytes),
            0);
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
        cairo_surface_t* a = ours.surface();
        cairo_surface_t* b = theirs.surface();
        const std::size_t bytes =
            static_cast<std::size_t>(cairo_image_surface_get_stride(a)) * ours.height();
        if (std::memcmp(cairo_image_surface_get_data(a), cairo_image_surface_get_data(b), bytes) !=
            0) {
            ++differing;
            ADD_FAILURE() << "clip " << x << ", " << y << ", " << w << " x " << h << ", alpha "
                          << alpha;
        }
    }
    EXPECT_EQ(differing, 0);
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

}  // namespace
}  // namespace platform
