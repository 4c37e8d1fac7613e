// The cairo painter's text measures against cairo's own.
#include "platform/cairo_painter.h"

#include <cstdint>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace platform
