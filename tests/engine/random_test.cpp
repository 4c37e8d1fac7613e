/*
 * Checks the random generator in three ways: exact outputs for a fixed seed, hard limits on the
 * integer and float ranges, and rough statistics on how evenly the results fall. The integer range
 * excludes its upper end, while the float range includes both and accepts them in either order.
 * Seeds are fixed throughout, so even the statistical tests give the same result on each run. A
 * change to the algorithm means that the pinned numbers and the searched seeds have to be worked
 * out again.
 */
#include "engine/random.h"

#include <array>
#include <climits>
#include <cmath>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

namespace engine {
namespace {

// Pinned outputs: any change to the bit generator, the seeding or the range
// mappings changes saved runs and replays, so it must show up here.
TEST(Random, GoldenSequenceForFixedSeed) {
    // The groups below share this one generator, so their order matters: one draw more or less in
    // any call shifts the values that follow it.
    Random random(12345);
    const std::array<std::uint32_t, 6> raw{0x942315b9u, 0x95c6e5e9u, 0x0118d02eu,
                                           0xd9d0f2d0u, 0x83b8e6abu, 0x187bb978u};
    for (std::uint32_t expected : raw) {
        EXPECT_EQ(random.nextU32(), expected);
    }
    const std::array<int, 8> ints{-44, -49, -7, -17, 48, 30, 32, 1};
    for (int expected : ints) {
        EXPECT_EQ(random.rangeInt(-50, 50), expected);
    }
    // Nine significant digits are enough to identify a float, so these can be compared exactly.
    const std::array<float, 4> floats{-0.151275173f, 6.88240528f, -0.0129986256f, -2.46866989f};
    for (float expected : floats) {
        EXPECT_EQ(random.rangeFloat(-2.5f, 7.25f), expected);
    }
    const std::array<float, 4> values{0.946820259f, 0.144820929f, 0.427253842f, 0.087628901f};
    for (float expected : values) {
        EXPECT_EQ(random.value(), expected);
    }
    // A span of 2^31 + 1 redraws about half the time, so these pin the
    // rejection step too.
    const std::array<int, 6> wide{-168767466,  -964107217,  -2026939741,
                                  -2059223766, -1492883237, -1460366611};
    for (int expected : wide) {
        EXPECT_EQ(random.rangeInt(INT_MIN, 1), expected);
    }
}

TEST(Random, SeedAndStateReproduceTheRun) {
    Random first(7);
    Random second(8);
    EXPECT_NE(first.nextU32(), second.nextU32());

    // Both generators have already drawn once, so equal output here shows that seeding restarts
    // the sequence and does not merely adjust the current state.
    second.seed(7);
    first.seed(7);
    EXPECT_EQ(first.nextU32(), second.nextU32());

    // Taken after a draw, so the state is a point in the middle of a run. Restoring it must
    // override the seed 999 completely.
    const std::uint64_t checkpoint = first.state();
    std::vector<int> run;
    for (int i = 0; i < 16; ++i) {
        run.push_back(first.rangeInt(0, 1000));
    }
    Random resumed(999);
    resumed.setState(checkpoint);
    for (int expected : run) {
        EXPECT_EQ(resumed.rangeInt(0, 1000), expected);
    }
    // Equal end states show that both runs used the same number of raw draws, including redraws,
    // and would go on in step.
    EXPECT_EQ(resumed.state(), first.state());
}

struct IntRangeCase {
    int a;
    int b;
};

TEST(Random, RangeIntStaysInHalfOpenRange) {
    // The edge rows are ranges that hold one value, where b - 1 equals a, and ranges such as
    // INT_MIN to INT_MAX, whose width of 2^32 - 1 does not fit in an int.
    const std::array<IntRangeCase, 8> cases{{
        {0, 1},
        {-10, -5},
        {-3, 4},
        {INT_MAX - 1, INT_MAX},
        {INT_MIN, INT_MIN + 1},
        {INT_MIN, 0},
        {0, INT_MAX},
        {INT_MIN, INT_MAX},
    }};
    for (const IntRangeCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "rangeInt(" << c.a << ", " << c.b << ")");
        // A new generator for each row keeps a failure reproducible on its own, whatever rows are
        // added before it.
        Random random(42);
        for (int i = 0; i < 2000; ++i) {
            const int v = random.rangeInt(c.a, c.b);
            ASSERT_GE(v, c.a);
            ASSERT_LT(v, c.b);
        }
    }
}

TEST(Random, RangeIntReturnsAWhenEmpty) {
    // Reversed ends count as empty, just like equal ones: they are not swapped, and a comes back
    // even when it is INT_MAX.
    const std::array<IntRangeCase, 5> cases{{
        {5, 5},
        {5, 3},
        {-1, -7},
        {INT_MAX, INT_MIN},
        {INT_MIN, INT_MIN},
    }};
    Random random(42);
    for (const IntRangeCase& c : cases) {
        EXPECT_EQ(random.rangeInt(c.a, c.b), c.a) << c.a << ", " << c.b;
    }
}

TEST(Random, FullIntRangeReachesBothSigns) {
    Random random(3);
    int negative = 0;
    for (int i = 0; i < 1000; ++i) {
        negative += random.rangeInt(INT_MIN, INT_MAX) < 0 ? 1 : 0;
    }
    // About 500 of 1000 draws should be negative, with a standard deviation near 16, so these
    // limits leave about six deviations on either side.
    EXPECT_GT(negative, 400);
    EXPECT_LT(negative, 600);
}

TEST(Random, RangeIntIsRoughlyUniform) {
    constexpr int kBuckets = 10;
    constexpr int kDraws = 100000;
    std::array<int, kBuckets> counts{};
    Random random(2024);
    for (int i = 0; i < kDraws; ++i) {
        ++counts[static_cast<std::size_t>(random.rangeInt(0, kBuckets))];
    }
    const double expected = static_cast<double>(kDraws) / kBuckets;
    double chiSquare = 0.0;
    for (int count : counts) {
        chiSquare += (count - expected) * (count - expected) / expected;
    }
    // 9 degrees of freedom: 27.9 is the 0.1% tail.
    EXPECT_LT(chiSquare, 27.9);
}

TEST(Random, WideRangeHasNoModuloBias) {
    // A span of 3 * 2^30: reducing a 32-bit draw with % would put half of all
    // results in the lowest third.
    const int low = INT_MIN;       // -2^31
    const int high = 1 << 30;      // -2^31 + 3 * 2^30
    const int firstThird = -high;  // -2^31 + 2^30
    Random random(11);
    int inFirstThird = 0;
    constexpr int kDraws = 30000;
    for (int i = 0; i < kDraws; ++i) {
        inFirstThird += random.rangeInt(low, high) < firstThird ? 1 : 0;
    }
    // The 2^32 raw values are four blocks of 2^30. With % the fourth would fold onto the first
    // third and raise its share to 2/4. An even mapping gives 1/3 with a standard deviation of
    // about 0.003, so 0.02 separates the two clearly.
    EXPECT_NEAR(static_cast<double>(inFirstThird) / kDraws, 1.0 / 3.0, 0.02);
}

struct FloatRangeCase {
    float a;
    float b;
};

TEST(Random, RangeFloatStaysBetweenEnds) {
    const float max = std::numeric_limits<float>::max();
    // The last two rows are wider than the largest float, so b - a would overflow to infinity. The
    // row with nextafter has no float between its ends, so rounding must not step outside them.
    const std::array<FloatRangeCase, 7> cases{{
        {0.0f, 1.0f},
        {-3.0f, -1.0f},
        {5.0f, -5.0f},
        {1.0f, std::nextafter(1.0f, 2.0f)},
        {1e-30f, 1e30f},
        {-max, max},
        {max, -max},
    }};
    for (const FloatRangeCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "rangeFloat(" << c.a << ", " << c.b << ")");
        const float lo = std::fmin(c.a, c.b);
        const float hi = std::fmax(c.a, c.b);
        Random random(42);
        for (int i = 0; i < 2000; ++i) {
            const float v = random.rangeFloat(c.a, c.b);
            ASSERT_GE(v, lo);
            ASSERT_LE(v, hi);
        }
    }
}

TEST(Random, RangeFloatOfEqualEndsIsThatValue) {
    Random random(42);
    for (float v : {0.0f, -2.5f, 1e30f}) {
        EXPECT_EQ(random.rangeFloat(v, v), v);
    }
}

TEST(Random, RangeFloatReachesBothEndsExactly) {
    // Each end is one draw in 2^24 + 1; these seeds were found by searching
    // seeds from 0 for a first draw at that end.
    constexpr std::uint64_t kSeedDrawingLowest = 15306123;
    constexpr std::uint64_t kSeedDrawingHighest = 6226153;
    // The lowest draw gives a and the highest gives b, even in the last row, where a is the larger
    // number. The mapping runs from a to b and not from the smaller end to the larger.
    const std::array<FloatRangeCase, 3> cases{{{0.0f, 1.0f}, {0.1f, 0.7f}, {7.25f, -2.5f}}};
    for (const FloatRangeCase& c : cases) {
        Random lowest(kSeedDrawingLowest);
        EXPECT_EQ(lowest.rangeFloat(c.a, c.b), c.a);
        Random highest(kSeedDrawingHighest);
        EXPECT_EQ(highest.rangeFloat(c.a, c.b), c.b);
    }

    // Between adjacent floats both ends come up at once.
    const float next = std::nextafter(1.0f, 2.0f);
    // No float lies between the ends, so each draw has to round to one of them, and 100 draws are
    // ample to see both.
    Random random(5);
    bool sawLow = false;
    bool sawHigh = false;
    for (int i = 0; i < 100; ++i) {
        const float v = random.rangeFloat(1.0f, next);
        sawLow = sawLow || v == 1.0f;
        sawHigh = sawHigh || v == next;
    }
    EXPECT_TRUE(sawLow);
    EXPECT_TRUE(sawHigh);
}

}  // namespace
}  // namespace engine
