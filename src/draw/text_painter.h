#pragma once

#include <memory>
#include <span>
#include <string>
#include <vector>

#include "engine/math.h"
#include "engine/rich_text.h"
#include "engine/ui.h"

namespace draw {
class Painter;
}  // namespace draw

namespace draw {

// Lays out and draws labels: rich-text runs with their sizes, colours, bold
// and italics, line breaks, and word wrapping at the rectangle's width. A
// layout is kept per label and redone only when its text, size or rectangle
// width changes, so a steady frame measures nothing.
class TextPainter {
  public:
    TextPainter();
    ~TextPainter();
    TextPainter(const TextPainter&) = delete;
    TextPainter& operator=(const TextPainter&) = delete;

    struct Style {
        engine::Color color{1.0f, 1.0f, 1.0f, 1.0f};  // for runs without a colour tag
        float alpha = 1.0f;
        engine::TextAlign alignment = engine::TextAlign::Center;
        float scale = 1.0f;  // pixels per label unit
        bool wrap = true;
    };

    // The laid-out text's size in painter units: its widest line (a word too
    // long for the box makes a line wider than the box) and its lines' height.
    struct Extent {
        double width = 0;
        double height = 0;
        int lines = 0;
    };

    // `owner` keys the cached layout and must stay alive while it is used
    // (a component); x, y, w, h is the box in painter units (y down).
    Extent paint(Painter& pen, const engine::Trackable& owner,
                 std::span<const engine::TextRun> runs, const Style& style, double x, double y,
                 double w, double h);
    // A plain label: the text as written, tags included.
    Extent paintPlain(Painter& pen, const engine::Trackable& owner, const std::string& text,
                      float size, const Style& style, double x, double y, double w, double h);
    // Lays the runs out as paint() would in a box `width` wide, drawing
    // nothing, in `pen`'s fonts: how tests learn whether a text fits its label.
    static Extent measure(Painter& pen, std::span<const engine::TextRun> runs, float scale,
                          double width, bool wrap = true);

    std::size_t layoutCount() const { return m_layouts.size(); }

  private:
    struct Layout;
    Layout& layoutFor(const engine::Trackable& owner);
    static void build(Painter& pen, Layout& layout, double width);
    static Extent extentOf(const Layout& layout);
    void draw(Painter& pen, const Layout& layout, const Style& style, double x, double y, double w,
              double h);

    std::vector<std::unique_ptr<Layout>> m_layouts;
};

}  // namespace draw
