#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/math.h"
#include "engine/ref.h"

namespace engine {

enum class TextureFormat : std::uint8_t { RGB24, RGBA32 };

// Pixels in memory, row 0 at the bottom (as texture coordinates run).
// Textures are shared assets: holders keep a std::shared_ptr, and components
// that merely point at one keep a Ref<Texture>.
//
// A new texture is all zero bytes, but its memory is only taken (and cleared)
// when its pixels are first written or handed out: a game that makes a
// texture for every candidate pays only for those it fills.
class Texture : public Trackable {
  public:
    Texture(int width, int height, TextureFormat format = TextureFormat::RGBA32,
            int mipmapCount = 1, bool srgb = true);
    Texture(const Texture&) = delete;
    Texture& operator=(const Texture&) = delete;
    virtual ~Texture();

    int width() const { return m_width; }
    int height() const { return m_height; }
    TextureFormat format() const { return m_format; }
    int mipmapCount() const { return m_mipmapCount; }
    bool srgb() const { return m_srgb; }
    int bytesPerPixel() const { return m_format == TextureFormat::RGB24 ? 3 : 4; }
    const std::string& name() const { return m_name; }
    void setName(std::string name) { m_name = std::move(name); }

    std::vector<std::uint8_t>& pixels() {
        materialize();
        return m_pixels;
    }
    const std::vector<std::uint8_t>& pixels() const {
        materialize();
        return m_pixels;
    }
    // Whether the pixel memory has been taken yet.
    bool hasPixelMemory() const { return !m_pixels.empty() || byteCount() == 0; }
    std::size_t byteCount() const {
        return static_cast<std::size_t>(m_width) * static_cast<std::size_t>(m_height) *
               static_cast<std::size_t>(bytesPerPixel());
    }
    // Out-of-range coordinates read as transparent black and write nothing.
    Color getPixel(int x, int y) const;
    void setPixel(int x, int y, Color c);
    void fill(Color c);
    // The bytes of `other`, which has the same size and format; its own are
    // not cleared first, as taking its memory through pixels() would.
    void assignPixels(const Texture& other) { m_pixels = other.pixels(); }
    // All zero bytes again, as when new; memory already taken is kept.
    void clearToZero() {
        if (!m_pixels.empty()) {
            std::fill(m_pixels.begin(), m_pixels.end(), std::uint8_t{0});
        }
    }

    // Marks the pixels as changed, so that a front end that keeps a GPU copy
    // uploads them again; updateCount() tells it whether it is behind.
    void apply() { ++m_updateCount; }
    std::uint64_t updateCount() const { return m_updateCount; }

    // Textures alive in the process, for leak checks.
    static std::size_t liveCount();

  private:
    void materialize() const {
        if (m_pixels.size() != byteCount()) {
            m_pixels.assign(byteCount(), 0);
        }
    }

    int m_width;
    int m_height;
    TextureFormat m_format;
    int m_mipmapCount;
    bool m_srgb;
    std::string m_name;
    mutable std::vector<std::uint8_t> m_pixels;  // empty until first used
    std::uint64_t m_updateCount = 0;
};

// A texture that cameras render into.
class RenderTexture : public Texture {
  public:
    RenderTexture(int width, int height, TextureFormat format = TextureFormat::RGBA32)
        : Texture(width, height, format, 1, false) {}
};

// A picture cut from a texture: a pixel rectangle and a pivot in 0..1 of it.
// The name lets a front end draw named pictures (icons) that have no pixels.
struct Sprite {
    // Every field has an initialiser, so designated initialisers may skip any.
    std::string name{};
    std::shared_ptr<Texture> texture{};
    Vec4 rect{0.0f};  // x, y, width, height in pixels
    Vec2 pivot{0.5f, 0.5f};
    float pixelsPerUnit = 100.0f;
};

}  // namespace engine
