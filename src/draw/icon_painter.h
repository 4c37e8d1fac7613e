#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/math.h"
#include "engine/texture.h"

namespace draw {
class Painter;
class Image;
}  // namespace draw

namespace draw {

// Vector art for the pictures the scenes name instead of giving pixels: the
// level catalogue's icons ("icon_emotion_*", "icon_gender_no_*", "icon_age_*"),
// gender symbols, stars, locks, buttons, the clipboard, the tutorial hand and
// the bubbles. Each picture is rendered once per size and tint and then reused,
// so a steady frame only composites cached surfaces.
class IconPainter {
  public:
    IconPainter();
    ~IconPainter();
    IconPainter(const IconPainter&) = delete;
    IconPainter& operator=(const IconPainter&) = delete;

    static bool knows(std::string_view name);
    static std::span<const std::string_view> names();

    // Paints the picture into the rectangle (painter units, y down), its colours
    // multiplied by tint and its alpha by alpha. An unknown name paints a
    // hatched placeholder, logged once per name, and returns false.
    bool paint(Painter& pen, std::string_view name, double x, double y, double w, double h,
               engine::Color tint, float alpha);

    // The picture alone on a transparent texture of the texture's size;
    // `maker` makes the picture (any painter of the backend).
    bool paintToTexture(Painter& maker, std::string_view name, engine::Texture& out);

    // Sizes change during scale transitions, so the cache is bounded by the
    // memory of its pictures and forgets the ones used longest ago. It holds
    // one screen's worth of large pictures at 1080 x 1920 (the office's wall,
    // desk, hands and clipboard together), so that none of them is repainted
    // every frame.
    static constexpr std::size_t kCacheBytes = 24u << 20;

    // Paints ahead, into the cache, the picture that paint() with this size
    // and tint would show, a band of rows at a time: at most `budget` pixels
    // (taken off it) but at least one row. True once it is whole, or when
    // paint() would not cache it.
    bool prepare(Painter& maker, std::string_view name, double w, double h, engine::Color tint,
                 std::size_t& budget);

    std::size_t cachedCount() const { return m_cache.size(); }
    // Art pixels painted by paint() because nothing had prepared them.
    std::size_t pixelsPaintedWhenShown() const { return m_paintedWhenShown; }
    std::size_t cachedBytes() const;

  private:
    struct Cached;
    Image* cached(Painter& pen, std::string_view name, int w, int h, engine::Color tint);
    Cached* find(std::string_view name, int w, int h, engine::Color tint);
    Cached& add(Painter& maker, std::string_view name, int w, int h, engine::Color tint);
    void paintRows(Cached& c, int rows);
    // The pixel size and the tint a picture is cached with; false when it is
    // not cached (too large, or empty).
    static bool cachedSize(double w, double h, engine::Color tint, int& iw, int& ih,
                           engine::Color& key);

    std::vector<std::unique_ptr<Cached>> m_cache;
    std::vector<std::string> m_warned;
    std::uint64_t m_clock = 0;
    std::size_t m_paintedWhenShown = 0;
};

}  // namespace draw
