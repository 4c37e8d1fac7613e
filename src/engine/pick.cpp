/*
 * Finds the nearest shape hit by a ray. Shapes add themselves to a per-engine registry when
 * enabled and leave it when disabled, and pickRay() walks that list, asking each shape for its
 * entry distance. A shape answers by moving the ray into its object's local frame, where the test
 * is a plain sphere or axis-aligned box around the origin. pickObject() builds the ray from a
 * screen point and keeps only the object.
 */
#include "engine/pick.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include <glm/gtc/matrix_inverse.hpp>

#include "engine/engine.h"
#include "engine/log.h"
#include "engine/scene_object.h"

namespace engine {
namespace {

class PickRegistry : public EngineService {
  public:
    std::vector<PickShape*> shapes;
};

PickRegistry& registry(Engine& engine) {
    if (auto* r = engine.findService<PickRegistry>()) {
        return *r;
    }
    return engine.addService<PickRegistry>();
}

bool finite(Vec3 v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// Entry distance of the ray o + t d (d not necessarily unit) into the sphere
// |p - c| <= r; none when it starts inside or the sphere lies behind.
std::optional<float> enterSphere(Vec3 o, Vec3 d, float r) {
    // Solves a t^2 + 2 b t + c = 0 for the smaller root. With o = (0, 0, -5), d = (0, 0, 1) and r
    // = 1, b is -5 and c is 24, so disc is 1 and t is 4.
    const float a = glm::dot(d, d);
    const float b = glm::dot(o, d);
    const float c = glm::dot(o, o) - r * r;
    if (c <= 0.0f || a <= 0.0f) {
        return std::nullopt;
    }
    const float disc = b * b - a * c;
    if (disc < 0.0f) {
        return std::nullopt;
    }
    const float t = (-b - std::sqrt(disc)) / a;
    if (t < 0.0f) {
        return std::nullopt;
    }
    return t;
}

// Slab test against the box |p_i| <= h_i, with the same conventions.
std::optional<float> enterBox(Vec3 o, Vec3 d, Vec3 h) {
    bool inside = true;
    float tEnter = 0.0f;
    float tExit = INFINITY;
    for (int i = 0; i < 3; ++i) {
        if (std::abs(o[i]) >= h[i]) {
            inside = false;
        }
        // A ray parallel to this pair of faces never crosses them, so it either misses outright or
        // the axis sets no limit; dividing would give infinities or NaN.
        if (d[i] == 0.0f) {
            if (std::abs(o[i]) > h[i]) {
                return std::nullopt;
            }
            continue;
        }
        float t1 = (-h[i] - o[i]) / d[i];
        float t2 = (h[i] - o[i]) / d[i];
        if (t1 > t2) {
            std::swap(t1, t2);
        }
        // The ray is in the box only while it is within all three slabs, so the latest entry and
        // earliest exit count. As tEnter starts at 0, a box behind the ray has a negative exit and
        // is rejected.
        tEnter = std::max(tEnter, t1);
        tExit = std::min(tExit, t2);
        if (tEnter > tExit) {
            return std::nullopt;
        }
    }
    if (inside) {
        return std::nullopt;
    }
    return tEnter;
}

}  // namespace

bool PickShape::hasValidSize() const {
    if (kind == Kind::Sphere) {
        return std::isfinite(radius) && radius > 0.0f;
    }
    return finite(halfExtents) && halfExtents.x > 0.0f && halfExtents.y > 0.0f &&
           halfExtents.z > 0.0f;
}

std::optional<float> PickShape::raycast(const Ray& ray) const {
    if (!hasValidSize() || !finite(center)) {
        return std::nullopt;
    }
    const Mat4 toWorld = object().localToWorld();
    // A zero determinant means a flattened object, whose matrix has no inverse.
    const float det = glm::determinant(glm::mat3(toWorld));
    if (!std::isfinite(det) || det == 0.0f) {
        return std::nullopt;
    }
    // The local transform is affine, so o + t d maps to o' + t d' with the same
    // t: distances found in the local frame are world distances along the ray.
    const Mat4 toLocal = glm::affineInverse(toWorld);
    // The w of 1 applies the translation to the origin, and the w of 0 leaves it out of the
    // direction, which must not be normalised here or t would stop matching the world ray.
    const Vec3 o = Vec3(toLocal * Vec4(ray.origin, 1.0f)) - center;
    const Vec3 d = Vec3(toLocal * Vec4(ray.direction, 0.0f));
    if (!finite(o) || !finite(d)) {
        return std::nullopt;
    }
    return kind == Kind::Sphere ? enterSphere(o, d, radius) : enterBox(o, d, halfExtents);
}

void PickShape::onEnable() {
    if (!hasValidSize()) {
        Log::write("PickShape on '" + object().name() +
                   "': size must be positive and finite; it cannot be picked");
    }
    // Registered even with a bad size, since raycast() checks again on every call and a size
    // corrected later works. Appending keeps the order that settles ties.
    registry(engine()).shapes.push_back(this);
}

void PickShape::onDisable() {
    std::erase(registry(engine()).shapes, this);
}

std::optional<PickHit> pickRay(Engine& engine, const Ray& ray, float maxDistance) {
    const auto* reg = engine.findService<PickRegistry>();
    if (reg == nullptr) {
        return std::nullopt;
    }
    PickShape* best = nullptr;
    float bestDistance = maxDistance;
    for (PickShape* s : reg->shapes) {
        // The first hit may lie exactly at maxDistance; later ones must be strictly nearer, so of
        // two shapes at 4.0 the earlier stays.
        if (const auto t = s->raycast(ray);
            t && *t <= bestDistance && (best == nullptr || *t < bestDistance)) {
            best = s;
            bestDistance = *t;
        }
    }
    if (best == nullptr) {
        return std::nullopt;
    }
    return PickHit{Ref<SceneObject>(&best->object()), Ref<PickShape>(best), bestDistance,
                   ray.origin + ray.direction * bestDistance};
}

Ref<SceneObject> pickObject(Engine& engine, const Camera& camera, Vec2 screen) {
    const auto hit = pickRay(engine, camera.screenPointToRay(screen), camera.farClip);
    return hit ? hit->object : Ref<SceneObject>();
}

}  // namespace engine
