#include "engine/random.h"

#include <algorithm>

namespace engine {
namespace {

// PCG32 (XSH-RR) constants; the increment fixes the stream so the state stays
// a single word.
constexpr std::uint64_t kMultiplier = 6364136223846793005ULL;
constexpr std::uint64_t kIncrement = 1442695040888963407ULL;

// 2^24 steps: a float carries 24 significant bits, so finer steps would round
// together anyway.
constexpr std::uint32_t kFloatSteps = 1u << 24;

std::uint64_t splitmix64(std::uint64_t x) {
    x += 0x9E3779B97F4A7C15ULL;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ULL;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBULL;
    return x ^ (x >> 31);
}

std::uint32_t rotateRight(std::uint32_t value, unsigned amount) {
    return (value >> amount) | (value << ((32u - amount) & 31u));
}

}  // namespace

void Random::seed(std::uint64_t seed) {
    m_state = splitmix64(seed);
}

std::uint32_t Random::nextU32() {
    const std::uint64_t old = m_state;
    m_state = old * kMultiplier + kIncrement;
    const auto xorshifted = static_cast<std::uint32_t>(((old >> 18u) ^ old) >> 27u);
    const auto rotation = static_cast<unsigned>(old >> 59u);
    return rotateRight(xorshifted, rotation);
}

std::uint32_t Random::below(std::uint32_t bound) {
    std::uint64_t product = std::uint64_t{nextU32()} * bound;
    auto low = static_cast<std::uint32_t>(product);
    if (low < bound) {
        // Only products whose low word falls under 2^32 mod bound would make
        // some results more likely than others; redraw those.
        const std::uint32_t threshold = (0u - bound) % bound;
        while (low < threshold) {
            product = std::uint64_t{nextU32()} * bound;
            low = static_cast<std::uint32_t>(product);
        }
    }
    return static_cast<std::uint32_t>(product >> 32u);
}

int Random::rangeInt(int a, int b) {
    if (b <= a) {
        return a;
    }
    // The span is computed in 64 bits because b - a overflows int for wide
    // ranges; it is at most 2^32 - 1, so it fits the 32-bit bound.
    const auto span = static_cast<std::uint32_t>(std::int64_t{b} - std::int64_t{a});
    return static_cast<int>(std::int64_t{a} + std::int64_t{below(span)});
}

float Random::rangeFloat(float a, float b) {
    const std::uint32_t k = below(kFloatSteps + 1u);
    if (k == kFloatSteps) {
        // Exact by construction, not by trusting a + (b - a) to round back.
        return b;
    }
    // Double keeps b - a finite for any finite floats, and its rounding stays
    // far below one float step, so the float result is the nearest one.
    const double t = static_cast<double>(k) / static_cast<double>(kFloatSteps);
    const double wide = static_cast<double>(a) + (static_cast<double>(b) - a) * t;
    return std::clamp(static_cast<float>(wide), std::min(a, b), std::max(a, b));
}

}  // namespace engine
