/*
 * Evaluates a colour ramp from two key lists, one for colour and one for alpha, that are looked up
 * independently. The constructor and the key setters clean the times and then sort by them, and
 * evaluate() relies on that order without checking it. The template sample() serves both lists,
 * with a small getter picking the value out of the key.
 */
#include "engine/gradient.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "engine/log.h"

namespace engine {
namespace {

float sanitiseTime(float time, const char* kind, std::size_t index) {
    // NaN has to go before sorting: it compares false with everything, so it would stop the
    // insertion early and leave the list out of order.
    if (std::isnan(time)) {
        Log::write("Gradient: " + std::string(kind) + " key " + std::to_string(index) +
                   " has a time that is not a number; using 0");
        return 0.0f;
    }
    return clamp01(time);
}

// Insertion sort: stable, and allocation-free unlike std::stable_sort.
template <class Key>
void sortByTime(std::vector<Key>& keys) {
    for (std::size_t i = 1; i < keys.size(); ++i) {
        Key k = keys[i];
        std::size_t j = i;
        // The strict comparison keeps keys of equal time in order. Two keys at 0.5 in mid-ramp
        // thus make a hard step: t = 0.5 takes the first, and anything just above blends away from
        // the second.
        while (j > 0 && keys[j - 1].time > k.time) {
            keys[j] = keys[j - 1];
            --j;
        }
        keys[j] = k;
    }
}

float lerpValue(float a, float b, float f) {
    return lerp(a, b, f);
}
Color lerpValue(const Color& a, const Color& b, float f) {
    return lerp(a, b, f);
}

// Finds the pair of keys around t and the blend between them. `get` maps a
// key to the value that is interpolated.
template <class Key, class Value, class Get>
Value sample(const std::vector<Key>& keys, float t, GradientMode mode, Get get) {
    // Needs a non-empty, sorted list. Together with the next check it leaves t strictly between
    // the first and last times, so the search cannot run off the end.
    if (t <= keys.front().time) {
        return get(keys.front());
    }
    if (t >= keys.back().time) {
        return get(keys.back());
    }
    std::size_t hi = 1;
    while (keys[hi].time < t) {
        ++hi;
    }
    const Key& a = keys[hi - 1];
    const Key& b = keys[hi];
    // Here a.time < t <= b.time. With Fixed keys at 0, 0.5 and 1, t = 0.3 gives the value at 0.5.
    if (mode == GradientMode::Fixed) {
        return get(b);
    }
    const float span = b.time - a.time;
    // Keys at 0.2 and 0.6 with t = 0.3 give f = 0.1 / 0.4 = 0.25.
    const float f = span > 0.0f ? (t - a.time) / span : 1.0f;
    return lerpValue(get(a), get(b), f);
}

}  // namespace

Gradient::Gradient(std::vector<GradientColorKey> colorKeys, std::vector<GradientAlphaKey> alphaKeys,
                   GradientMode mode)
    : m_mode(mode) {
    setKeys(std::move(colorKeys), std::move(alphaKeys));
}

void Gradient::setKeys(std::vector<GradientColorKey> colorKeys,
                       std::vector<GradientAlphaKey> alphaKeys) {
    m_colorKeys = std::move(colorKeys);
    m_alphaKeys = std::move(alphaKeys);
    sanitise();
}

void Gradient::sanitise() {
    for (std::size_t i = 0; i < m_colorKeys.size(); ++i) {
        m_colorKeys[i].time = sanitiseTime(m_colorKeys[i].time, "colour", i);
    }
    for (std::size_t i = 0; i < m_alphaKeys.size(); ++i) {
        m_alphaKeys[i].time = sanitiseTime(m_alphaKeys[i].time, "alpha", i);
    }
    sortByTime(m_colorKeys);
    sortByTime(m_alphaKeys);
}

void Gradient::setColorKey(std::size_t index, GradientColorKey key) {
    if (index >= m_colorKeys.size()) {
        Log::write("Gradient: colour key " + std::to_string(index) + " does not exist (" +
                   std::to_string(m_colorKeys.size()) + " keys); ignored");
        return;
    }
    key.time = sanitiseTime(key.time, "colour", index);
    m_colorKeys[index] = key;
    // A new time can move the key, so the index may name another key afterwards: with times 0, 0.5
    // and 1, giving key 0 the time 0.7 puts it at index 1.
    sortByTime(m_colorKeys);
}

void Gradient::setAlphaKey(std::size_t index, GradientAlphaKey key) {
    if (index >= m_alphaKeys.size()) {
        Log::write("Gradient: alpha key " + std::to_string(index) + " does not exist (" +
                   std::to_string(m_alphaKeys.size()) + " keys); ignored");
        return;
    }
    key.time = sanitiseTime(key.time, "alpha", index);
    m_alphaKeys[index] = key;
    sortByTime(m_alphaKeys);
}

Color Gradient::evaluate(float t) const {
    t = clamp01(t);
    Color c{1.0f, 1.0f, 1.0f, 1.0f};
    if (!m_colorKeys.empty()) {
        c = sample<GradientColorKey, Color>(m_colorKeys, t, m_mode,
                                            [](const GradientColorKey& k) { return k.color; });
    }
    // Drops the alpha that came with the colour key; without alpha keys the result stays opaque.
    c.a = 1.0f;
    if (!m_alphaKeys.empty()) {
        c.a = sample<GradientAlphaKey, float>(m_alphaKeys, t, m_mode,
                                              [](const GradientAlphaKey& k) { return k.alpha; });
    }
    return c;
}

bool operator==(const Gradient& a, const Gradient& b) {
    auto sameColor = [](const GradientColorKey& x, const GradientColorKey& y) {
        return x.color == y.color && x.time == y.time;
    };
    auto sameAlpha = [](const GradientAlphaKey& x, const GradientAlphaKey& y) {
        return x.alpha == y.alpha && x.time == y.time;
    };
    // Lists of different length compare unequal, since std::equal gets both ends. Times and alphas
    // must match exactly, with no tolerance.
    return a.m_mode == b.m_mode &&
           std::equal(a.m_colorKeys.begin(), a.m_colorKeys.end(), b.m_colorKeys.begin(),
                      b.m_colorKeys.end(), sameColor) &&
           std::equal(a.m_alphaKeys.begin(), a.m_alphaKeys.end(), b.m_alphaKeys.begin(),
                      b.m_alphaKeys.end(), sameAlpha);
}

}  // namespace engine
