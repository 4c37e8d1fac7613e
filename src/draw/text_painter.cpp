/*
 * Turns labels into measured lines of words and draws them. paint and paintPlain find the owner's
 * cached Layout, compare its stored inputs with the call's, refill them and call build if
 * something differs, then pass the result to draw. paintPlain first turns its string into runs, so
 * both share build and draw. build reads runs, scale and wrap from the Layout, so these must be
 * set before it is called, and its pieces refer back to runs by index. The style's colour, alpha
 * and alignment matter in draw alone and never cause a new layout.
 */
#include "draw/text_painter.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "draw/draw_util.h"
#include "draw/painter.h"

namespace draw {

using engine::TextAlign;
using engine::TextRun;

namespace {
constexpr const char* kFontFamily = "DejaVu Sans";
constexpr double kLineSpacing = 1.2;

// The font never goes below one pixel, though build still derives line heights from the unclamped
// size.
Font fontOf(const TextRun& run, double pixels) {
    return Font{.family = kFontFamily,
                .size = std::max(pixels, 1.0),
                .bold = run.bold,
                .italic = run.italic};
}

void selectFont(Painter& pen, const TextRun& run, double pixels) {
    pen.setFont(fontOf(run, pixels));
}

// Weighted brightness, with alpha ignored: pure green gives 0.59 and counts as light, pure red
// gives 0.3 and does not.
bool isLight(engine::Color c) {
    return 0.3f * c.r + 0.59f * c.g + 0.11f * c.b > 0.55f;
}
}  // namespace

struct TextPainter::Layout {
    struct Piece {
        // Index into Layout::runs, so runs must not change without a new build.
        std::size_t run = 0;
        std::string text;
        Font font;     // the font it was measured in
        double x = 0;  // from the line's start
        double width = 0;
        int line = 0;
    };
    struct Line {
        double width = 0;
        double height = 0;
        double ascent = 0;
    };

    // Weak, so a cached layout does not keep its label alive; once expired, the slot can be taken
    // over.
    std::weak_ptr<char> owner;
    const engine::Trackable* key = nullptr;
    std::vector<TextRun> runs;  // what the layout was made from
    std::string plain;          // for plain labels
    // Negative while the layout holds rich-text runs, which keeps paint and paintPlain from
    // reusing each other's result for the same owner.
    float plainSize = -1.0f;
    // The wrap width last built for: 0 with wrapping off, -1 when nothing has been built for this
    // owner.
    double width = -1;
    float scale = 0.0f;
    bool wrap = true;
    // In line order, which draw relies on to walk them once.
    std::vector<Piece> pieces;
    std::vector<Line> lines;
    double totalHeight = 0;
};

TextPainter::TextPainter() = default;
// Defaulted here because destroying the unique_ptrs needs the complete Layout, which the header
// only declares.
TextPainter::~TextPainter() = default;

TextPainter::Layout& TextPainter::layoutFor(const engine::Trackable& owner) {
    Layout* free = nullptr;
    for (auto& l : m_layouts) {
        // The address alone is not enough: a new label may sit where a destroyed one was, so the
        // life token must match too.
        if (l->key == &owner && !l->owner.expired() && l->owner.lock() == owner.lifeToken()) {
            return *l;
        }
        // The search goes on after finding an expired slot, since the owner's own layout may come
        // later in the list.
        if (free == nullptr && l->owner.expired()) {
            free = l.get();
        }
    }
    if (free == nullptr) {
        m_layouts.push_back(std::make_unique<Layout>());
        free = m_layouts.back().get();
    }
    free->owner = owner.lifeToken();
    free->key = &owner;
    free->runs.clear();
    free->plain.clear();
    free->plainSize = -1.0f;
    // No real width lies within 0.5 of -1, so the next comparison fails and forces a build, even
    // for empty runs.
    free->width = -1;
    return *free;
}

void TextPainter::build(Painter& pen, Layout& layout, double width) {
    layout.pieces.clear();
    layout.lines.clear();
    // There is always a current line, so lines.back() is valid; empty text yields one line of zero
    // height.
    layout.lines.push_back({});
    double penX = 0;
    TextExtents ext;
    FontMetrics fext;
    auto lineFor = [&](const TextRun& run) {
        Layout::Line& line = layout.lines.back();
        const double px = run.size * layout.scale;
        line.height = std::max(line.height, px * kLineSpacing);
        line.ascent = std::max(line.ascent, px);
    };
    for (std::size_t i = 0; i < layout.runs.size(); ++i) {
        const TextRun& run = layout.runs[i];
        if (run.lineBreak) {
            // A break gives its own line a height, so a blank line between two breaks still takes
            // up space.
            lineFor(run);
            layout.lines.push_back({});
            penX = 0;
            continue;
        }
        const double px = run.size * layout.scale;
        selectFont(pen, run, px);
        fext = pen.fontMetrics();
        // Words keep their trailing space, so measuring a piece measures the
        // gap after it too; a wrapped line drops the gap from its width.
        std::size_t start = 0;
        while (start < run.text.size()) {
            std::size_t end = run.text.find(' ', start);
            end = end == std::string::npos ? run.text.size() : end + 1;
            Layout::Piece piece;
            piece.run = i;
            piece.text = run.text.substr(start, end - start);
            ext = pen.textExtents(piece.text.c_str());
            piece.width = ext.xAdvance;
            piece.font = fontOf(run, px);
            // The test on penX keeps an overlong word from leaving an empty line before it. The
            // half unit absorbs rounding: in a box 100 wide with penX at 60, a piece of 40.4 stays
            // and one of 41 wraps.
            if (layout.wrap && penX > 0 && penX + piece.width > width + 0.5) {
                layout.lines.push_back({});
                penX = 0;
            }
            piece.x = penX;
            piece.line = static_cast<int>(layout.lines.size()) - 1;
            penX += piece.width;
            Layout::Line& line = layout.lines.back();
            line.width = penX;
            line.height = std::max(line.height, px * kLineSpacing);
            line.ascent = std::max(line.ascent, fext.ascent);
            layout.pieces.push_back(std::move(piece));
            start = end;
        }
    }
    // Trailing spaces do not count for alignment.
    for (const Layout::Piece& p : layout.pieces) {
        if (!p.text.empty() && p.text.back() == ' ') {
            Layout::Line& line = layout.lines[static_cast<std::size_t>(p.line)];
            // Picks the piece that ends its line: with pieces spanning 0 to 30 and 30 to 50, only
            // the second reaches the width of 50. The space is measured again in that piece's
            // font, since the pen still holds the last one used.
            if (p.x + p.width >= line.width - 1e-6) {
                const TextRun& run = layout.runs[p.run];
                selectFont(pen, run, run.size * layout.scale);
                ext = pen.textExtents(" ");
                line.width = std::max(0.0, line.width - ext.xAdvance);
            }
        }
    }
    layout.totalHeight = 0;
    for (const Layout::Line& l : layout.lines) {
        layout.totalHeight += l.height;
    }
}

void TextPainter::draw(Painter& pen, const Layout& layout, const Style& style, double x, double y,
                       double w, double h) {
    int col = 1;
    int row = 1;
    switch (style.alignment) {
        case TextAlign::TopLeft:
            col = 0;
            row = 0;
            break;
        case TextAlign::Top:
            col = 1;
            row = 0;
            break;
        case TextAlign::TopRight:
            col = 2;
            row = 0;
            break;
        case TextAlign::Left:
            col = 0;
            row = 1;
            break;
        case TextAlign::Center:
            col = 1;
            row = 1;
            break;
        case TextAlign::Right:
            col = 2;
            row = 1;
            break;
        case TextAlign::BottomLeft:
            col = 0;
            row = 2;
            break;
        case TextAlign::Bottom:
            col = 1;
            row = 2;
            break;
        case TextAlign::BottomRight:
            col = 2;
            row = 2;
            break;
    }
    // Row and col count halves of the spare room. With 120 to spare, 0, 1 and 2 shift by 0, 60 and
    // 120; text taller than the box gives a negative shift, so centred text overflows equally at
    // both ends.
    const double top = y + (h - layout.totalHeight) * 0.5 * row;
    double lineTop = top;
    std::size_t piece = 0;
    for (std::size_t li = 0; li < layout.lines.size(); ++li) {
        const Layout::Line& line = layout.lines[li];
        const double left = x + (w - line.width) * 0.5 * col;
        // One baseline per line keeps runs of different sizes level. A height of 24 and an ascent
        // of 20 put it at 2 + 18.4 = 20.4 below the line's top.
        const double baseline = lineTop + (line.height - line.ascent) * 0.5 + line.ascent * 0.92;
        // The index carries over between lines; a line without pieces draws nothing but still
        // advances lineTop.
        for (; piece < layout.pieces.size() && layout.pieces[piece].line == static_cast<int>(li);
             ++piece) {
            const Layout::Piece& p = layout.pieces[piece];
            const TextRun& run = layout.runs[p.run];
            const double px = run.size * layout.scale;
            const engine::Color c = run.colorTagged ? run.color : style.color;
            pen.setFont(p.font);
            if (isLight(c)) {
                // A soft shadow keeps light text readable on any background.
                pen.setColor(0, 0, 0, 0.45 * c.a * style.alpha);
                // Drawn before the text so that it lies beneath, with an offset that scales with
                // the font: 1 right and 1.2 down at 20 pixels.
                pen.fillText(p.text, left + p.x + px * 0.05, baseline + px * 0.06);
            }
            detail::setColor(pen, c, style.alpha);
            pen.fillText(p.text, left + p.x, baseline);
        }
        lineTop += line.height;
    }
}

TextPainter::Extent TextPainter::extentOf(const Layout& layout) {
    Extent e;
    for (const Layout::Line& l : layout.lines) {
        e.width = std::max(e.width, l.width);
    }
    e.height = layout.totalHeight;
    e.lines = static_cast<int>(layout.lines.size());
    return e;
}

TextPainter::Extent TextPainter::measure(Painter& pen, std::span<const TextRun> runs, float scale,
                                         double width, bool wrap) {
    // A temporary layout, so measuring leaves the cache untouched.
    Layout layout;
    layout.runs.assign(runs.begin(), runs.end());
    layout.scale = scale;
    layout.wrap = wrap;
    layout.width = wrap ? width : 0.0;
    build(pen, layout, width);
    return extentOf(layout);
}

TextPainter::Extent TextPainter::paint(Painter& pen, const engine::Trackable& owner,
                                       std::span<const TextRun> runs, const Style& style, double x,
                                       double y, double w, double h) {
    Layout& layout = layoutFor(owner);
    // With wrapping off the box width does not affect the layout, so a constant 0 stops resizes
    // from triggering a build.
    const double width = style.wrap ? w : 0.0;
    // The width is compared with that of the last build, not the last frame, so slow drift still
    // adds up to a rebuild: built at 100, it is reused at 100.4 and redone at 100.6.
    const bool same = layout.plainSize < 0.0f && layout.scale == style.scale &&
                      layout.wrap == style.wrap && std::fabs(layout.width - width) < 0.5 &&
                      std::equal(runs.begin(), runs.end(), layout.runs.begin(), layout.runs.end());
    if (!same) {
        layout.runs.assign(runs.begin(), runs.end());
        layout.plain.clear();
        layout.plainSize = -1.0f;
        layout.scale = style.scale;
        layout.wrap = style.wrap;
        layout.width = width;
        build(pen, layout, w);
    }
    draw(pen, layout, style, x, y, w, h);
    return extentOf(layout);
}

TextPainter::Extent TextPainter::paintPlain(Painter& pen, const engine::Trackable& owner,
                                            const std::string& text, float size, const Style& style,
                                            double x, double y, double w, double h) {
    Layout& layout = layoutFor(owner);
    const double width = style.wrap ? w : 0.0;
    const bool same = layout.plainSize == size && layout.plain == text &&
                      layout.scale == style.scale && layout.wrap == style.wrap &&
                      std::fabs(layout.width - width) < 0.5;
    if (!same) {
        layout.runs.clear();
        // A '\n' still breaks the line; nothing else is interpreted.
        std::size_t start = 0;
        while (start <= text.size()) {
            // Without a further newline, find returns npos and min turns it into the text's end.
            // "a\n" becomes a run, a break and an empty run, hence two lines, the second of zero
            // height.
            const std::size_t end = std::min(text.find('\n', start), text.size());
            TextRun run;
            run.text = text.substr(start, end - start);
            run.size = size;
            layout.runs.push_back(run);
            if (end == text.size()) {
                break;
            }
            TextRun br;
            br.lineBreak = true;
            br.size = size;
            layout.runs.push_back(br);
            start = end + 1;
        }
        layout.plain = text;
        layout.plainSize = size;
        layout.scale = style.scale;
        layout.wrap = style.wrap;
        layout.width = width;
        build(pen, layout, w);
    }
    draw(pen, layout, style, x, y, w, h);
    return extentOf(layout);
}

}  // namespace draw
