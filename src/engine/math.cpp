#include "engine/math.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace engine {
namespace {

// Below this, directions count as parallel: lerp is then exact to about
// 1e-12 and the cross product too noisy to give an axis.
constexpr float kParallelSine = 1e-6f;

// quatToEuler treats pitch within about 1e-4 degrees of +-90 as gimbal lock and
// reports roll 0 there. Rounding a float quaternion built at exactly +-90 leaves
// about 1e-7 here, so such input always locks; snapping costs at most about as
// much rotation as this value in radians.
constexpr double kGimbalLock = 1e-6;

float wrapDegrees(double degrees) {
    auto wrapped = static_cast<float>(std::fmod(degrees, 360.0));
    if (wrapped < 0.0f) {
        wrapped += 360.0f;
    }
    // A tiny negative angle plus 360 rounds up to 360.
    return wrapped >= 360.0f ? 0.0f : wrapped;
}

// Any unit vector perpendicular to the unit vector v.
Vec3 perpendicular(const Vec3& v) {
    const Vec3 other = std::fabs(v.x) < 0.9f ? kWorldRight : kWorldUp;
    return glm::normalize(glm::cross(v, other));
}

}  // namespace

float lerp(float a, float b, float f) {
    f = clamp01(f);
    return f >= 1.0f ? b : a + (b - a) * f;
}

Vec3 lerp(const Vec3& a, const Vec3& b, float f) {
    f = clamp01(f);
    return f >= 1.0f ? b : a + (b - a) * f;
}

Color lerp(const Color& a, const Color& b, float f) {
    f = clamp01(f);
    return f >= 1.0f ? b : lerpUnclamped(a, b, f);
}

float lerpUnclamped(float a, float b, float f) {
    return a + (b - a) * f;
}

Vec3 lerpUnclamped(const Vec3& a, const Vec3& b, float f) {
    return a + (b - a) * f;
}

Color lerpUnclamped(const Color& a, const Color& b, float f) {
    return {lerpUnclamped(a.r, b.r, f), lerpUnclamped(a.g, b.g, f), lerpUnclamped(a.b, b.b, f),
            lerpUnclamped(a.a, b.a, f)};
}

float inverseLerp(float a, float b, float v) {
    if (a == b) {
        return 0.0f;
    }
    return clamp01((v - a) / (b - a));
}

float moveTowards(float current, float target, float maxDelta) {
    if (std::fabs(target - current) <= maxDelta) {
        return target;
    }
    return current + std::copysign(maxDelta, target - current);
}

float lerpAngle(float a, float b, float f) {
    float delta = std::fmod(b - a, 360.0f);
    if (delta < 0.0f) {
        delta += 360.0f;
    }
    if (delta > 180.0f) {
        delta -= 360.0f;
    }
    return a + delta * clamp01(f);
}

Quat lerpRotation(const Quat& a, const Quat& b, float f) {
    f = clamp01(f);
    // q and -q are the same rotation; blending towards the one on a's side of
    // the sphere takes the short way.
    const Quat target = glm::dot(a, b) < 0.0f ? -b : b;
    return glm::normalize(a * (1.0f - f) + target * f);
}

Quat slerpRotation(const Quat& a, const Quat& b, float f) {
    // glm's slerp already negates b when that is shorter, and falls back to
    // lerp for nearly equal rotations.
    return glm::normalize(glm::slerp(a, b, clamp01(f)));
}

Vec3 slerpVector(const Vec3& a, const Vec3& b, float f) {
    f = clamp01(f);
    if (f <= 0.0f) {
        return a;
    }
    if (f >= 1.0f) {
        return b;
    }
    const float lengthA = glm::length(a);
    const float lengthB = glm::length(b);
    if (lengthA <= 0.0f || lengthB <= 0.0f) {
        // One direction is undefined; scaling the other one is all there is.
        return lerp(a, b, f);
    }
    const Vec3 dirA = a / lengthA;
    const Vec3 dirB = b / lengthB;
    const float cosine = glm::dot(dirA, dirB);
    const Vec3 axisScaled = glm::cross(dirA, dirB);
    const float sine = glm::length(axisScaled);
    Vec3 axis;
    float angle;
    if (sine < kParallelSine) {
        if (cosine > 0.0f) {
            return lerp(a, b, f);
        }
        axis = perpendicular(dirA);
        angle = std::numbers::pi_v<float>;
    } else {
        axis = axisScaled / sine;
        // atan2 keeps small and near-straight angles accurate where acos does
        // not.
        angle = std::atan2(sine, cosine);
    }
    const float turned = angle * f;
    const Vec3 direction = dirA * std::cos(turned) + glm::cross(axis, dirA) * std::sin(turned);
    return direction * lerpUnclamped(lengthA, lengthB, f);
}

bool approximately(float a, float b) {
    return std::fabs(b - a) < std::max(0.000001f * std::max(std::fabs(a), std::fabs(b)),
                                       std::numeric_limits<float>::denorm_min() * 8);
}

bool approximately(const Vec2& a, const Vec2& b) {
    const Vec2 d = b - a;
    return glm::dot(d, d) < 9.99999944e-11f;
}

bool approximately(const Vec3& a, const Vec3& b) {
    const Vec3 d = b - a;
    return glm::dot(d, d) < 9.99999944e-11f;
}

Quat lookRotation(const Vec3& forward, const Vec3& up) {
    const float length = glm::length(forward);
    if (!(length > 0.0f)) {
        return Quat{1.0f, 0.0f, 0.0f, 0.0f};
    }
    const Vec3 f = forward / length;
    Vec3 right = glm::cross(up, f);
    float rightLength = glm::length(right);
    if (rightLength < kParallelSine * glm::length(up) || !(rightLength > 0.0f)) {
        // The up a camera has after pitching straight along f with yaw 0; if
        // f lies along X, world up is perpendicular to it.
        Vec3 hint = glm::cross(f, kWorldRight);
        if (glm::length(hint) < kParallelSine) {
            hint = kWorldUp;
        }
        right = glm::cross(hint, f);
        rightLength = glm::length(right);
    }
    right /= rightLength;
    const Vec3 trueUp = glm::cross(f, right);
    // Columns are the images of +X, +Y and +Z.
    return glm::normalize(glm::quat_cast(glm::mat3{right, trueUp, f}));
}

Quat eulerToQuat(const Vec3& degrees) {
    const Vec3 radians = glm::radians(degrees);
    const Quat qx = glm::angleAxis(radians.x, kWorldRight);
    const Quat qy = glm::angleAxis(radians.y, kWorldUp);
    const Quat qz = glm::angleAxis(radians.z, kWorldForward);
    return qy * qx * qz;
}

Vec3 quatToEuler(const Quat& rotation) {
    const Quat q = glm::normalize(rotation);
    const double w = q.w;
    const double x = q.x;
    const double y = q.y;
    const double z = q.z;
    // Multiplying out qY * qX * qZ in half angles (p, h, r for pitch, yaw,
    // roll) gives
    //   (w + x) + i (y - z) = (cos p + sin p) e^(i (h - r))
    //   (w - x) + i (y + z) = (cos p - sin p) e^(i (h + r)),
    // so pitch comes from the two magnitudes and yaw +- roll from the two
    // angles. Reading yaw + roll and yaw - roll separately, rather than yaw and
    // roll from matrix entries, keeps the rotation accurate right up to gimbal
    // lock, where only one of the two is defined.
    const double plus = std::hypot(w + x, y - z);
    const double minus = std::hypot(w - x, y + z);
    const double halfPitch = std::atan2(plus - minus, plus + minus);
    const double yawMinusRoll = std::atan2(y - z, w + x);
    const double yawPlusRoll = std::atan2(y + z, w - x);
    double halfYaw;
    double halfRoll = 0.0;
    if (minus < kGimbalLock) {
        halfYaw = yawMinusRoll;
    } else if (plus < kGimbalLock) {
        halfYaw = yawPlusRoll;
    } else {
        halfYaw = (yawPlusRoll + yawMinusRoll) / 2.0;
        halfRoll = (yawPlusRoll - yawMinusRoll) / 2.0;
    }
    constexpr double kToDegrees = 360.0 / std::numbers::pi;  // Doubles a half angle.
    return {wrapDegrees(halfPitch * kToDegrees), wrapDegrees(halfYaw * kToDegrees),
            wrapDegrees(halfRoll * kToDegrees)};
}

}  // namespace engine
