#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/math.h"

namespace engine {

struct GradientColorKey {
    Color color{1.0f, 1.0f, 1.0f, 1.0f};  // alpha is ignored: alpha has keys of its own
    float time = 0.0f;                    // 0..1 along the gradient
};

struct GradientAlphaKey {
    float alpha = 1.0f;
    float time = 0.0f;
};

enum class GradientMode : std::uint8_t {
    // Linear between the two keys around t.
    Blend,
    // No blending: each key's value holds from the previous key's time up to
    // and including its own, so t picks the first key at or after it.
    Fixed,
};

// A colour ramp over 0..1 with separate colour and alpha keys. Before the first
// key the first key's value holds, after the last key the last one's. Without
// any key the ramp is opaque white.
class Gradient {
  public:
    Gradient() = default;
    Gradient(std::vector<GradientColorKey> colorKeys, std::vector<GradientAlphaKey> alphaKeys,
             GradientMode mode = GradientMode::Blend);

    // Keys are sorted by time (keys of equal time keep their order); times
    // outside 0..1 are clamped and a time that is not a number is logged and
    // read as 0.
    void setKeys(std::vector<GradientColorKey> colorKeys, std::vector<GradientAlphaKey> alphaKeys);
    // Replace one key in place without allocating; an index out of range is
    // logged and ignored.
    void setColorKey(std::size_t index, GradientColorKey key);
    void setAlphaKey(std::size_t index, GradientAlphaKey key);

    const std::vector<GradientColorKey>& colorKeys() const { return m_colorKeys; }
    const std::vector<GradientAlphaKey>& alphaKeys() const { return m_alphaKeys; }
    GradientMode mode() const { return m_mode; }
    void setMode(GradientMode mode) { m_mode = mode; }

    // t is clamped to 0..1; NaN reads as 0.
    Color evaluate(float t) const;

    friend bool operator==(const Gradient& a, const Gradient& b);

  private:
    void sanitise();

    std::vector<GradientColorKey> m_colorKeys;
    std::vector<GradientAlphaKey> m_alphaKeys;
    GradientMode m_mode = GradientMode::Blend;
};

}  // namespace engine
