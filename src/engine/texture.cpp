/*
 * Keeps a texture's pixels as tightly packed rows of 8-bit channels and converts them to and from
 * float colours. Reads work whether or not the pixel memory has been taken, while the first write
 * inside the bounds takes it. Writing does not advance the update count; apply() does that
 * separately.
 */
#include "engine/texture.h"

#include <algorithm>
#include <atomic>
#include <cmath>

namespace engine {
namespace {
std::atomic<std::size_t> g_liveTextures{0};

// Rounds to nearest instead of truncating: 0.5 gives 127.5, stored as 128, and a byte read by
// getPixel() converts back to itself.
std::uint8_t toByte(float v) {
    return static_cast<std::uint8_t>(std::lround(clamp01(v) * 255.0f));
}
}  // namespace

// Negative sizes become 0, so byteCount() never multiplies a negative number turned into a huge
// unsigned one.
Texture::Texture(int width, int height, TextureFormat format, int mipmapCount, bool srgb)
    : m_width(std::max(width, 0)),
      m_height(std::max(height, 0)),
      m_format(format),
      m_mipmapCount(std::max(mipmapCount, 1)),
      m_srgb(srgb) {
    ++g_liveTextures;
}

Texture::~Texture() {
    --g_liveTextures;
}

std::size_t Texture::liveCount() {
    return g_liveTextures.load();
}

Color Texture::getPixel(int x, int y) const {
    if (x < 0 || y < 0 || x >= m_width || y >= m_height) {
        return Color{0, 0, 0, 0};
    }
    const std::size_t bpp = static_cast<std::size_t>(bytesPerPixel());
    if (m_pixels.empty()) {
        return Color{0, 0, 0, bpp == 4 ? 0.0f : 1.0f};  // never written: zero bytes
    }
    // Rows have no padding: in an RGB24 texture 4 wide, pixel (1, 2) starts at (2 * 4 + 1) * 3 =
    // 27.
    const std::size_t i = (static_cast<std::size_t>(y) * static_cast<std::size_t>(m_width) +
                           static_cast<std::size_t>(x)) *
                          bpp;
    const float a = bpp == 4 ? static_cast<float>(m_pixels[i + 3]) / 255.0f : 1.0f;
    return Color{static_cast<float>(m_pixels[i]) / 255.0f,
                 static_cast<float>(m_pixels[i + 1]) / 255.0f,
                 static_cast<float>(m_pixels[i + 2]) / 255.0f, a};
}

void Texture::setPixel(int x, int y, Color c) {
    if (x < 0 || y < 0 || x >= m_width || y >= m_height) {
        return;
    }
    const std::size_t bpp = static_cast<std::size_t>(bytesPerPixel());
    // Must come before the indexing below, as m_pixels may still be empty; coming after the bounds
    // check, a rejected write takes no memory.
    materialize();
    const std::size_t i = (static_cast<std::size_t>(y) * static_cast<std::size_t>(m_width) +
                           static_cast<std::size_t>(x)) *
                          bpp;
    m_pixels[i] = toByte(c.r);
    m_pixels[i + 1] = toByte(c.g);
    m_pixels[i + 2] = toByte(c.b);
    if (bpp == 4) {
        m_pixels[i + 3] = toByte(c.a);
    }
}

void Texture::fill(Color c) {
    for (int y = 0; y < m_height; ++y) {
        for (int x = 0; x < m_width; ++x) {
            setPixel(x, y, c);
        }
    }
}

}  // namespace engine
