#pragma once

#include <cstdint>
#include <optional>

#include "engine/camera.h"
#include "engine/component.h"
#include "engine/math.h"
#include "engine/ref.h"

namespace engine {

class Engine;
class SceneObject;

// A shape that makes its object pickable by rays (touches through a camera).
// The shape lives in the object's local frame: the centre is an offset in
// local units and the size is scaled by the object's world transform, so a
// non-uniformly scaled sphere picks as an ellipsoid and a rotated box as an
// oriented box. Only live shapes (enabled, on an active object, not destroyed)
// can be hit.
class PickShape : public Component {
  public:
    enum class Kind : std::uint8_t { Sphere, Box };

    Kind kind = Kind::Sphere;
    float radius = 0.5f;     // for spheres
    Vec3 halfExtents{0.5f};  // for boxes
    Vec3 center{0.0f};

    struct Sphere {
        float radius = 0.5f;
        Vec3 center{0.0f};
    };
    struct Box {
        Vec3 halfExtents{0.5f};
        Vec3 center{0.0f};
    };

    PickShape() = default;
    explicit PickShape(Sphere s) : kind(Kind::Sphere), radius(s.radius), center(s.center) {}
    explicit PickShape(Box b) : kind(Kind::Box), halfExtents(b.halfExtents), center(b.center) {}

    // World distance along the ray (direction of unit length) to where it
    // enters the shape, if it does. A ray that starts inside the shape does not
    // hit it, so a shape around the camera never swallows every touch. A
    // degenerate shape (zero or non-finite size, zero scale) is never hit.
    std::optional<float> raycast(const Ray& ray) const;
    // Whether the size fields can be hit at all; false for negative, zero or
    // non-finite sizes.
    bool hasValidSize() const;

    void onEnable() override;
    void onDisable() override;
};

struct PickHit {
    Ref<SceneObject> object;
    Ref<PickShape> shape;
    float distance = 0.0f;
    Vec3 point{0.0f};
};

// The nearest live shape that the ray enters within maxDistance; on equal
// distances the shape that went live first wins.
std::optional<PickHit> pickRay(Engine& engine, const Ray& ray, float maxDistance);

// The object of the nearest live shape under a screen point (pixels from the
// bottom-left) seen through the camera, up to its far clip; empty when none.
Ref<SceneObject> pickObject(Engine& engine, const Camera& camera, Vec2 screen);

}  // namespace engine
