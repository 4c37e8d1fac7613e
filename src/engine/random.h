#pragma once

#include <cstdint>

namespace engine {

// The engine's one seedable generator. Every result is computed here from a
// PCG32 bit stream with integer arithmetic and IEEE float rounding only, so a
// seed gives the same run on every standard library and platform; std
// distributions are avoided because their output is implementation-defined.
// The whole state is one 64-bit word, so a run can be checkpointed and resumed
// with state()/setState().
class Random {
  public:
    explicit Random(std::uint64_t seed = 0) { this->seed(seed); }

    // Nearby seeds (0, 1, 2...) give unrelated sequences: the seed is mixed
    // through splitmix64 before it becomes the state.
    void seed(std::uint64_t seed);

    std::uint64_t state() const { return m_state; }
    // Any 64-bit value is a valid state.
    void setState(std::uint64_t state) { m_state = state; }

    // The raw 32-bit output, for hashing or custom distributions.
    std::uint32_t nextU32();

    // Uniform in [a, b) without bias; a when b <= a. Works for the full int
    // range, e.g. rangeInt(INT_MIN, INT_MAX).
    int rangeInt(int a, int b);

    // Uniform over 2^24 + 1 evenly spaced points from a to b, both ends
    // included (a when the draw is lowest, exactly b when highest); b < a is
    // allowed. The result never leaves [min(a, b), max(a, b)]. Inputs must be
    // finite.
    float rangeFloat(float a, float b);

    // rangeFloat(0, 1): 0 and 1 are both possible.
    float value() { return rangeFloat(0.0f, 1.0f); }

  private:
    // Uniform in [0, bound) for bound >= 1 (Lemire's multiply-and-reject).
    std::uint32_t below(std::uint32_t bound);

    std::uint64_t m_state = 0;
};

}  // namespace engine
