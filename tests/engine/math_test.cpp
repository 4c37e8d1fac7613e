/*
 * Pins down the math helpers: interpolation of numbers, colours, angles, rotations and vectors,
 * tolerant comparison, look rotations and Euler conversion. Most tests run a table of inputs
 * through one function and compare with values worked out by hand. Rotations are judged by the
 * angle between them or by where they send an axis, because q and -q, or different Euler triples,
 * can stand for the same turn. Exact comparison is kept for results that must come back without
 * rounding, such as the ends of an interpolation and the fixed answers for degenerate input.
 */
#include "engine/math.h"

#include <array>
#include <cmath>
#include <initializer_list>
#include <limits>
#include <utility>

#include <gtest/gtest.h>

namespace engine {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Angle of the turn from a to b, in degrees; q and -q count as equal. Worked
// in double with atan2, since acos of a float dot product cannot resolve
// turns below about 0.04 degrees.
float degreesBetween(const Quat& a, const Quat& b) {
    // The conjugate of a unit quaternion is its inverse, so d is the turn that leads from a to b.
    const glm::dquat d =
        glm::conjugate(glm::dquat(glm::normalize(a))) * glm::dquat(glm::normalize(b));
    const double sine = glm::length(glm::dvec3(d.x, d.y, d.z));
    // The vector part has length sin(angle/2) and w is cos(angle/2), hence the doubling. For a
    // quarter turn both are about 0.7071, atan2 gives 45 degrees and the result is 90.
    return static_cast<float>(glm::degrees(2.0 * std::atan2(sine, std::fabs(d.w))));
}

float degreesBetween(const Vec3& a, const Vec3& b) {
    // The cross product's length and the dot product both carry the factor |a||b|, which cancels
    // in atan2, so the inputs need not be normalised. The result lies between 0 and 180 degrees.
    return glm::degrees(std::atan2(glm::length(glm::cross(a, b)), glm::dot(a, b)));
}

// Signed difference of two angles in degrees, in (-180, 180].
float angleDifference(float a, float b) {
    // fmod keeps the sign of b - a and leaves less than a full turn, so one correction is enough.
    // From 350 to 10 the difference is -340, which becomes 20; exactly -180 becomes 180.
    float d = std::fmod(b - a, 360.0f);
    if (d <= -180.0f) {
        d += 360.0f;
    }
    if (d > 180.0f) {
        d -= 360.0f;
    }
    return d;
}

void expectVecNear(const Vec3& actual, const Vec3& expected, float tolerance = 1e-5f) {
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
}

// The ends chosen so that a + (b - a) * 1 rounds away from b in float: only an
// explicit return of b makes f >= 1 exact.
TEST(Lerp, ClampsFractionAndHitsEndsExactly) {
    const float a = 100.1f;
    const float b = 0.7f;
    // Stops the test if these ends no longer show the rounding, because the row for f = 1 would
    // then pass even without the explicit return.
    ASSERT_NE(a + (b - a) * 1.0f, b);
    struct Case {
        float f;
        float expected;
    };
    // The results must run from a to b and stop there: -1 counts as 0, 2 counts as 1, and a NaN
    // fraction gives a instead of spreading into the result.
    const std::array<Case, 6> cases{{
        {-1.0f, a},
        {0.0f, a},
        {1.0f, b},
        {2.0f, b},
        {kNaN, a},
        {0.5f, (a + b) / 2.0f},
    }};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "f = " << c.f);
        EXPECT_FLOAT_EQ(lerp(a, b, c.f), c.expected);
        const Vec3 va{a, -a, 1.0f};
        const Vec3 vb{b, -b, 3.0f};
        const Vec3 v = lerp(va, vb, c.f);
        // EXPECT_FLOAT_EQ above allows a few units of rounding, so exactness at the ends is
        // checked here on vectors. The second condition is written as a negation so that NaN,
        // which fails any ordering comparison, is tested against the start as well.
        if (c.f >= 1.0f) {
            EXPECT_EQ(v, vb);
        } else if (!(c.f > 0.0f)) {
            EXPECT_EQ(v, va);
        }
    }

    const Color from{0.01f, 0.02f, 0.04f, 0.0f};
    const Color to{0.05f, 0.10f, 0.17f, 1.0f};
    EXPECT_EQ(lerp(from, to, 1.0f), to);
    EXPECT_EQ(lerp(from, to, 7.0f), to);
    EXPECT_EQ(lerp(from, to, -7.0f), from);
    EXPECT_EQ(lerp(from, to, 0.5f), (Color{0.03f, 0.06f, 0.105f, 0.5f}));
}

TEST(Lerp, UnclampedExtrapolates) {
    EXPECT_FLOAT_EQ(lerpUnclamped(0.0f, 10.0f, 1.5f), 15.0f);
    EXPECT_FLOAT_EQ(lerpUnclamped(0.0f, 10.0f, -0.5f), -5.0f);
    EXPECT_EQ(lerpUnclamped(Vec3{0.0f}, Vec3{2.0f, 4.0f, -2.0f}, 2.0f), Vec3(4.0f, 8.0f, -4.0f));
    const Color c =
        lerpUnclamped(Color{0.0f, 0.0f, 0.0f, 0.0f}, Color{0.5f, 0.25f, 0.0f, 1.0f}, 2.0f);
    // Channels are not limited to 1: alpha runs from 0 to 1 and reads 2 at f = 2.
    EXPECT_EQ(c, (Color{1.0f, 0.5f, 0.0f, 2.0f}));
}

TEST(Lerp, InverseLerpAndMoveTowards) {
    // (3 - 2) / (6 - 2) is 0.25, and with the ends swapped (3 - 6) / (2 - 6) is 0.75, so a may be
    // the larger end. Values outside the range clamp to 0 or 1.
    EXPECT_FLOAT_EQ(inverseLerp(2.0f, 6.0f, 3.0f), 0.25f);
    EXPECT_FLOAT_EQ(inverseLerp(6.0f, 2.0f, 3.0f), 0.75f);
    EXPECT_EQ(inverseLerp(2.0f, 6.0f, 10.0f), 1.0f);
    EXPECT_EQ(inverseLerp(2.0f, 6.0f, -10.0f), 0.0f);
    // Equal ends would divide zero by zero; the agreed answer is 0.
    EXPECT_EQ(inverseLerp(3.0f, 3.0f, 3.0f), 0.0f);

    // The last argument is the largest step and stays positive in both directions; the sign of the
    // move comes from the target. A step longer than the 0.6 left in the third check lands exactly
    // on the target.
    EXPECT_FLOAT_EQ(moveTowards(0.0f, 10.0f, 3.0f), 3.0f);
    EXPECT_FLOAT_EQ(moveTowards(0.0f, -10.0f, 3.0f), -3.0f);
    EXPECT_EQ(moveTowards(0.1f, 0.7f, 5.0f), 0.7f);
}

TEST(LerpAngle, TakesTheShortWayRound) {
    struct Case {
        float a;
        float b;
        float f;
        float expected;
    };
    // The result starts at a and is not wrapped into one turn. From 350 to 10 the short way is
    // +20, so halfway reads 360 and the end 370; from -170 to 170 it is -20, giving -190. A half
    // turn goes upwards from either side, so 180 to 0 ends at 360. The fraction is clamped, so 3
    // acts as 1.
    const std::array<Case, 9> cases{{
        {350.0f, 10.0f, 0.5f, 360.0f},
        {350.0f, 10.0f, 1.0f, 370.0f},
        {10.0f, 350.0f, 0.5f, 0.0f},
        {0.0f, 180.0f, 0.5f, 90.0f},
        {0.0f, 180.0f, 1.0f, 180.0f},
        {180.0f, 0.0f, 1.0f, 360.0f},
        {-170.0f, 170.0f, 1.0f, -190.0f},
        {0.0f, 720.0f + 90.0f, 1.0f, 90.0f},
        {20.0f, 40.0f, 3.0f, 40.0f},
    }};
    for (const Case& c : cases) {
        EXPECT_FLOAT_EQ(lerpAngle(c.a, c.b, c.f), c.expected)
            << c.a << " -> " << c.b << " at " << c.f;
    }
}

TEST(RotationLerp, TakesTheShortWayAndStaysNormalised) {
    const Quat identity{1.0f, 0.0f, 0.0f, 0.0f};
    const Quat yaw90 = eulerToQuat({0.0f, 90.0f, 0.0f});
    // The same rotation as yaw90 but on the far side of the sphere from
    // identity; blending towards it naively turns 135 degrees the other way.
    const Quat yaw90Negated = -yaw90;

    for (const Quat& target : {yaw90, yaw90Negated}) {
        const Quat half = lerpRotation(identity, target, 0.5f);
        EXPECT_NEAR(glm::length(half), 1.0f, 1e-6f);
        // Halfway through a quarter turn is 45 degrees, which splits forward equally between x and
        // z.
        expectVecNear(half * kWorldForward, {std::sqrt(0.5f), 0.0f, std::sqrt(0.5f)});

        const Quat quarter = slerpRotation(identity, target, 0.25f);
        EXPECT_NEAR(glm::length(quarter), 1.0f, 1e-6f);
        // A constant-speed turn covers 0.25 * 90 = 22.5 degrees. Blending the components and
        // normalising would give about 21.6, so this check tells the two methods apart. The 67.5
        // left to the target shows that the turn heads the right way.
        EXPECT_NEAR(degreesBetween(identity, quarter), 22.5f, 1e-3f);
        EXPECT_NEAR(degreesBetween(quarter, yaw90), 67.5f, 1e-3f);

        EXPECT_NEAR(degreesBetween(lerpRotation(identity, target, 2.0f), yaw90), 0.0f, 1e-3f);
        EXPECT_NEAR(degreesBetween(lerpRotation(identity, target, -1.0f), identity), 0.0f, 1e-3f);
        EXPECT_NEAR(degreesBetween(slerpRotation(identity, target, 2.0f), yaw90), 0.0f, 1e-3f);
    }

    // Unnormalised inputs still give a unit result.
    const Quat scaled = lerpRotation(identity * 3.0f, yaw90 * 0.5f, 0.3f);
    EXPECT_NEAR(glm::length(scaled), 1.0f, 1e-6f);
}

TEST(SlerpVector, TurnsByFractionOfAngleAndLerpsLength) {
    // The vectors are about 5.7 degrees apart with lengths of about 30.15 and 30, so a step of
    // 1/30 turns by roughly 0.19 degrees. Such small angles are why degreesBetween avoids acos.
    const Vec3 a{3.0f, 0.0f, 30.0f};
    const Vec3 b{0.0f, 0.0f, 30.0f};
    const float f = 1.0f / 30.0f;
    const float angle = degreesBetween(a, b);
    const Vec3 v = slerpVector(a, b, f);
    // The angles to both ends must add up to the whole angle, which places v between a and b and
    // not on the far side of a.
    EXPECT_NEAR(degreesBetween(a, v), angle * f, 1e-4f);
    EXPECT_NEAR(degreesBetween(v, b), angle * (1.0f - f), 1e-4f);
    EXPECT_NEAR(glm::length(v), lerp(glm::length(a), glm::length(b), f), 1e-4f);
    // The turn stays in the plane of a and b.
    EXPECT_NEAR(v.y, 0.0f, 1e-6f);

    EXPECT_EQ(slerpVector(a, b, 1.0f), b);
    EXPECT_EQ(slerpVector(a, b, 5.0f), b);
    EXPECT_EQ(slerpVector(a, b, -1.0f), a);
}

TEST(SlerpVector, DegenerateDirectionsGiveNoNaN) {
    struct Case {
        const char* name;
        Vec3 a;
        Vec3 b;
        float f;
        Vec3 expected;
    };
    // A zero vector has no direction, so the other end supplies it while the length is still
    // interpolated: from 0 to 4 at 0.25 is 1, from 4 to 0 is 3. Parallel vectors have no turning
    // axis, and just the length changes, from 1 and 5 to 3.
    const std::array<Case, 5> cases{{
        {"zero start", Vec3{0.0f}, Vec3{0.0f, 4.0f, 0.0f}, 0.25f, Vec3{0.0f, 1.0f, 0.0f}},
        {"zero end", Vec3{4.0f, 0.0f, 0.0f}, Vec3{0.0f}, 0.25f, Vec3{3.0f, 0.0f, 0.0f}},
        {"both zero", Vec3{0.0f}, Vec3{0.0f}, 0.5f, Vec3{0.0f}},
        {"parallel", Vec3{0.0f, 0.0f, 1.0f}, Vec3{0.0f, 0.0f, 5.0f}, 0.5f, Vec3{0.0f, 0.0f, 3.0f}},
        {"same", Vec3{1.0f, 2.0f, 3.0f}, Vec3{1.0f, 2.0f, 3.0f}, 0.5f, Vec3{1.0f, 2.0f, 3.0f}},
    }};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expectVecNear(slerpVector(c.a, c.b, c.f), c.expected);
    }

    // Opposite directions: halfway is a quarter turn about some perpendicular
    // axis, with the length halfway between.
    for (const Vec3& dir : {kWorldRight, kWorldUp, glm::normalize(Vec3{1.0f, 1.0f, 1.0f})}) {
        SCOPED_TRACE(testing::Message() << dir.x << ", " << dir.y << ", " << dir.z);
        const Vec3 half = slerpVector(dir * 2.0f, dir * -4.0f, 0.5f);
        EXPECT_NEAR(glm::dot(half, dir), 0.0f, 1e-5f);
        EXPECT_NEAR(glm::length(half), 3.0f, 1e-5f);
        // A fraction just under 1 still takes the turning path and not the exact return of b, so
        // this shows that the half turn really ends at the opposite direction.
        expectVecNear(slerpVector(dir * 2.0f, dir * -4.0f, 0.999999f), dir * -4.0f, 1e-3f);
    }
}

TEST(Approximately, FloatsRelativeWithTinyFloor) {
    struct Case {
        float a;
        float b;
        bool expected;
    };
    // The tolerance grows with the values: a gap of 0.5 at 1e6 is 5e-7 of the value and passes, a
    // gap of 2 is 2e-6 and fails. Near zero the floor takes over, so 7 denormal steps still pass.
    const std::array<Case, 9> cases{{
        {0.0f, 0.0f, true},
        {0.0f, -0.0f, true},
        // The floor is 8 denormal steps, far below 1e-40.
        {0.0f, 1e-40f, false},
        {0.0f, std::numeric_limits<float>::denorm_min() * 7, true},
        {1.0f, 1.0f + 1e-7f, true},
        {1.0f, 1.00001f, false},
        {1e6f, 1e6f + 0.5f, true},
        {1e6f, 1e6f + 2.0f, false},
        {-1.0f, 1.0f, false},
    }};
    for (const Case& c : cases) {
        // Both orders are tried, because the answer must not depend on which argument comes first.
        EXPECT_EQ(approximately(c.a, c.b), c.expected) << c.a << " vs " << c.b;
        EXPECT_EQ(approximately(c.b, c.a), c.expected) << c.b << " vs " << c.a;
    }
}

TEST(Approximately, PositionsWithinAboutOneHundredThousandth) {
    const Vec3 origin{10.0f, 20.0f, 30.0f};
    EXPECT_TRUE(approximately(origin, origin));
    // Floats between 16 and 32 are about 1.9e-6 apart, so these two offsets are really stored as
    // about 9.5e-6 and 1.14e-5, one on either side of the limit.
    EXPECT_TRUE(approximately(origin, origin + Vec3{0.0f, 9e-6f, 0.0f}));
    EXPECT_FALSE(approximately(origin, origin + Vec3{0.0f, 0.0f, 1.1e-5f}));
    EXPECT_TRUE(approximately(Vec2{1.0f, 1.0f}, Vec2{1.0f, 1.0f + 5e-6f}));
    EXPECT_FALSE(approximately(Vec2{1.0f, 1.0f}, Vec2{1.0f + 2e-5f, 1.0f}));
}

TEST(LookRotation, ForwardLandsOnTargetWithUpright) {
    // Targets need not be unit length. The last one is very short but still has a direction, so it
    // must not be treated like the zero vector.
    const std::array<Vec3, 6> targets{{
        {0.0f, 0.0f, 1.0f},
        {0.0f, 0.0f, -1.0f},
        {1.0f, 0.0f, 0.0f},
        {3.0f, 4.0f, -5.0f},
        {-0.2f, -1.0f, 0.1f},
        {0.0f, 0.0f, 0.001f},
    }};
    for (const Vec3& target : targets) {
        SCOPED_TRACE(testing::Message() << target.x << ", " << target.y << ", " << target.z);
        const Quat q = lookRotation(target);
        EXPECT_NEAR(glm::length(q), 1.0f, 1e-6f);
        expectVecNear(q * kWorldForward, glm::normalize(target));
        // No roll: right stays horizontal and up stays on the upper side.
        EXPECT_NEAR((q * kWorldRight).y, 0.0f, 1e-5f);
        EXPECT_GT((q * kWorldUp).y, 0.0f);
    }

    // A sideways up hint rolls the view.
    const Quat rolled = lookRotation(kWorldForward, kWorldRight);
    expectVecNear(rolled * kWorldUp, kWorldRight);
    expectVecNear(rolled * kWorldForward, kWorldForward);
}

TEST(LookRotation, DegenerateInputsHaveFixedAnswers) {
    // Neither zero nor NaN gives a direction, and both yield exactly the identity; the constructor
    // takes w first.
    EXPECT_EQ(lookRotation(Vec3{0.0f}), Quat(1.0f, 0.0f, 0.0f, 0.0f));
    EXPECT_EQ(lookRotation(Vec3{kNaN}), Quat(1.0f, 0.0f, 0.0f, 0.0f));

    // Straight up or down with the default up: pure pitch, yaw 0.
    EXPECT_NEAR(degreesBetween(lookRotation(kWorldUp), eulerToQuat({-90.0f, 0.0f, 0.0f})), 0.0f,
                1e-3f);
    EXPECT_NEAR(degreesBetween(lookRotation(-kWorldUp), eulerToQuat({90.0f, 0.0f, 0.0f})), 0.0f,
                1e-3f);

    // Zero up and forward parallel to a non-vertical up still give a rotation
    // that looks along forward.
    for (const auto& [forward, up] :
         {std::pair{kWorldRight, Vec3{0.0f}}, std::pair{kWorldRight, kWorldRight * 2.0f},
          std::pair{kWorldForward, -kWorldForward}}) {
        const Quat q = lookRotation(forward, up);
        EXPECT_NEAR(glm::length(q), 1.0f, 1e-6f);
        expectVecNear(q * kWorldForward, forward);
    }
}

TEST(Euler, ConventionPinsAxesSenseAndOrder) {
    struct Case {
        const char* name;
        Vec3 euler;
        Vec3 input;
        Vec3 expected;
    };
    // Roll is applied first, then pitch, then yaw. In the row for pitch before yaw, pitch sends
    // forward straight down and yaw about the vertical leaves it there; the other way round, yaw
    // would send forward to the right and pitch about that axis would leave it at right.
    const std::array<Case, 6> cases{{
        {"yaw turns forward right", {0.0f, 90.0f, 0.0f}, kWorldForward, kWorldRight},
        {"pitch turns forward down", {90.0f, 0.0f, 0.0f}, kWorldForward, -kWorldUp},
        {"roll turns right up", {0.0f, 0.0f, 90.0f}, kWorldRight, kWorldUp},
        // These three give a different answer in any other order.
        {"pitch before yaw", {90.0f, 90.0f, 0.0f}, kWorldForward, -kWorldUp},
        {"roll before yaw", {0.0f, 90.0f, 90.0f}, kWorldRight, kWorldUp},
        {"roll before pitch", {90.0f, 0.0f, 90.0f}, kWorldRight, kWorldForward},
    }};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expectVecNear(eulerToQuat(c.euler) * c.input, c.expected);
    }
}

TEST(Euler, RoundTripsOverGrid) {
    // Pitch stops at 89 degrees on both sides, because at 90 yaw and roll merge and could not be
    // compared one by one. Yaw covers two full turns, so inputs outside 0 to 360 are included.
    const std::array<float, 11> pitches{-89.0f, -75.0f, -45.0f, -30.0f, -1.0f, 0.0f,
                                        0.5f,   30.0f,  60.0f,  80.0f,  89.0f};
    for (float pitch : pitches) {
        for (float yaw = -180.0f; yaw <= 540.0f; yaw += 45.0f) {
            for (float roll = -90.0f; roll < 360.0f; roll += 67.5f) {
                SCOPED_TRACE(testing::Message() << pitch << ", " << yaw << ", " << roll);
                const Vec3 back = quatToEuler(eulerToQuat({pitch, yaw, roll}));
                for (int i = 0; i < 3; ++i) {
                    // Angles come back in [0, 360), so -30 returns as 330. The checks below
                    // therefore compare differences modulo a full turn and not the raw numbers.
                    EXPECT_GE(back[i], 0.0f);
                    EXPECT_LT(back[i], 360.0f);
                }
                EXPECT_NEAR(angleDifference(back.x, pitch), 0.0f, 1e-3f);
                EXPECT_NEAR(angleDifference(back.y, yaw), 0.0f, 1e-3f);
                EXPECT_NEAR(angleDifference(back.z, roll), 0.0f, 1e-3f);
            }
        }
    }
}

TEST(Euler, GimbalLockPutsTheTurnInYaw) {
    // Near the lock yaw and roll are each ill-defined; the rotation must still
    // come back intact, and at the lock roll reads 0.
    struct Case {
        float pitch;
        bool locked;
    };
    const std::array<Case, 5> cases{{
        {90.0f, true},
        {-90.0f, true},
        {89.99f, false},
        {-89.9995f, false},
        {89.9f, false},
    }};
    for (const Case& c : cases) {
        for (float yaw : {0.0f, 30.0f, 200.0f}) {
            for (float roll : {0.0f, 45.0f, -120.0f}) {
                SCOPED_TRACE(testing::Message() << c.pitch << ", " << yaw << ", " << roll);
                const Quat q = eulerToQuat({c.pitch, yaw, roll});
                const Vec3 back = quatToEuler(q);
                if (c.locked) {
                    EXPECT_EQ(back.z, 0.0f);
                }
                // Yaw and roll are not compared on their own, because at the lock only their
                // combination is fixed. At pitch 90 it is yaw minus roll: yaw 30 with roll 45
                // comes back as yaw 345, roll 0. At -90 it is the sum, 75.
                EXPECT_NEAR(angleDifference(back.x, c.pitch), 0.0f, 1e-3f);
                EXPECT_NEAR(degreesBetween(eulerToQuat(back), q), 0.0f, 1e-3f);
            }
        }
    }

    // Built through a matrix, a straight-down view carries rounding noise and
    // must still read as locked.
    for (float yaw : {0.0f, 40.0f, 290.0f}) {
        SCOPED_TRACE(yaw);
        const float radians = glm::radians(yaw);
        // Looking straight down, the top of the view points along the heading, so this horizontal
        // up hint is the one input that carries the yaw.
        const Quat q = lookRotation(-kWorldUp, Vec3{std::sin(radians), 0.0f, std::cos(radians)});
        const Vec3 back = quatToEuler(q);
        EXPECT_EQ(back.z, 0.0f);
        EXPECT_NEAR(back.x, 90.0f, 1e-3f);
        EXPECT_NEAR(angleDifference(back.y, yaw), 0.0f, 1e-3f);
    }
}

TEST(Euler, ArbitraryRotationsSurviveTheRoundTrip) {
    // quatToEuler must accept any rotation, not just ones built from angles.
    const std::array<Quat, 4> rotations{{
        glm::angleAxis(1.0f, glm::normalize(Vec3{1.0f, 2.0f, 3.0f})),
        glm::angleAxis(-2.5f, glm::normalize(Vec3{-1.0f, 0.0f, 0.2f})),
        lookRotation({0.3f, -0.8f, -0.5f}),
        Quat{2.0f, 0.0f, 0.0f, 0.0f},
    }};
    for (const Quat& q : rotations) {
        // Compared as rotations, since one rotation can have several Euler triples. The last input
        // has length 2 and must read as the identity; degreesBetween normalises both sides before
        // comparing.
        EXPECT_NEAR(degreesBetween(eulerToQuat(quatToEuler(q)), q), 0.0f, 1e-3f);
    }
}

}  // namespace
}  // namespace engine
