#pragma once

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

namespace engine {

// Coordinate and rotation convention, used by every function below:
//
// Y is up, X is right and +Z is forward: a left-handed frame, as in the game
// engines this one imitates. Quaternion arithmetic is glm's own; only the
// reading of the axes is left-handed. A positive angle turns clockwise when
// looking along the axis from its positive end towards the origin, which with
// glm's formulas means:
//   - +90 about Y turns +Z (forward) into +X (right): yaw to the right, as seen
//     from above;
//   - +90 about X turns +Z into -Y: a positive pitch looks down;
//   - +90 about Z turns +X into +Y: a positive roll lifts the right side.
// Euler angles are in degrees, (x, y, z) = (pitch, yaw, roll), applied around
// the parent's axes Z first, then X, then Y: q = qY * qX * qZ. So a yaw is
// always about the world's vertical, whatever the pitch and roll.
// quatToEuler returns each angle in [0, 360). It inverts eulerToQuat for pitch
// in (-90, 90); at pitch +-90 yaw and roll turn about the same axis, so roll
// is reported as 0 and the whole turn as yaw.

using Vec2 = glm::vec2;
using Vec3 = glm::vec3;
using Vec4 = glm::vec4;
using Quat = glm::quat;

// A colour, kept apart from Vec4 so it cannot be passed as a position.
// Components are in 0..1; the default is opaque black.
struct Color {
    float r = 0.0f;
    float g = 0.0f;
    float b = 0.0f;
    float a = 1.0f;

    friend bool operator==(const Color&, const Color&) = default;
};

inline constexpr Vec3 kWorldUp{0.0f, 1.0f, 0.0f};
inline constexpr Vec3 kWorldRight{1.0f, 0.0f, 0.0f};
inline constexpr Vec3 kWorldForward{0.0f, 0.0f, 1.0f};

// NaN clamps to 0, so a bad fraction gives the start value rather than NaN.
inline float clamp01(float f) {
    return f > 0.0f ? (f < 1.0f ? f : 1.0f) : 0.0f;
}

// The fraction is clamped to [0, 1]; 0 gives exactly a and 1 exactly b (the
// sum a + (b - a) need not round back to b).
float lerp(float a, float b, float f);
Vec3 lerp(const Vec3& a, const Vec3& b, float f);
Color lerp(const Color& a, const Color& b, float f);

float lerpUnclamped(float a, float b, float f);
Vec3 lerpUnclamped(const Vec3& a, const Vec3& b, float f);
Color lerpUnclamped(const Color& a, const Color& b, float f);

// Where v lies from a (0) to b (1), clamped; 0 when a == b.
float inverseLerp(float a, float b, float v);

// Steps from current towards target by at most maxDelta, landing exactly on
// target.
float moveTowards(float current, float target, float maxDelta);

// Interpolates angles in degrees the short way round: the turn from a to b is
// taken in (-180, 180], so 350 -> 10 passes through 360. The result is not
// wrapped: at f = 1 it is a plus that turn, which is b modulo 360.
float lerpAngle(float a, float b, float f);

// Normalised linear interpolation of rotations the short way round, f clamped.
// Cheaper than slerpRotation, but does not turn at a constant rate.
Quat lerpRotation(const Quat& a, const Quat& b, float f);

// Spherical interpolation of rotations the short way round, f clamped: turns
// through fraction f of the angle between them.
Quat slerpRotation(const Quat& a, const Quat& b, float f);

// Treats a and b as positions from the origin: the direction turns from a's
// towards b's by fraction f (clamped) of the angle between them, and the
// length is the linear interpolation of the two lengths. A zero input or
// parallel directions fall back to lerp; opposite directions turn about an
// arbitrary perpendicular axis.
Vec3 slerpVector(const Vec3& a, const Vec3& b, float f);

// The engine's float comparison: relative to the larger magnitude (1e-6), with
// a tiny absolute floor (8 denormal steps) so that exact zeros compare equal.
bool approximately(float a, float b);

// Positions compare with an absolute tolerance: closer than about 1e-5 units.
bool approximately(const Vec2& a, const Vec2& b);
bool approximately(const Vec3& a, const Vec3& b);

// The rotation that turns +Z onto forward and keeps +Y as close to up as
// possible. A zero forward gives identity. When forward is parallel to up (or
// up is zero), the result is the pure pitch that looks straight along forward,
// as if up were the world's +Z or -Z, so looking straight up or down keeps yaw
// 0.
Quat lookRotation(const Vec3& forward, const Vec3& up = kWorldUp);

// Degrees, in the convention at the top of this file.
Quat eulerToQuat(const Vec3& degrees);
Vec3 quatToEuler(const Quat& rotation);

}  // namespace engine
