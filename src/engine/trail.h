#pragma once

#include <span>
#include <vector>

#include "engine/gradient.h"
#include "engine/render.h"

namespace engine {

struct TrailPoint {
    Vec3 position{0.0f};  // world space
    float age = 0.0f;     // scaled seconds since the point was laid
};

// Leaves a trail of world-space points behind its object while emitting.
// Once a frame (after animation) the points age by the scaled frame time,
// points older than `time` drop off, and while emitting a new point is laid
// where the object is when it has moved at least minVertexDistance from the
// newest one. Along the trail, 0 is the newest point and 1 a point about to
// expire: the width runs from startWidth to endWidth and the colour follows
// colorGradient. Hiding the trail's object clears it, so it never reappears
// with a stale streak from where it was.
class TrailRenderer : public Renderer {
  public:
    static constexpr int kDefaultRenderQueue = 3000;
    TrailRenderer();

    bool emitting = true;
    float time = 5.0f;
    float startWidth = 1.0f;
    float endWidth = 0.0f;
    float minVertexDistance = 0.1f;
    // Starts as opaque white; setStartColor and setEndColor edit its first
    // and last keys in place.
    Gradient colorGradient;

    Color startColor() const { return colorGradient.evaluate(0.0f); }
    void setStartColor(Color c);
    Color endColor() const { return colorGradient.evaluate(1.0f); }
    void setEndColor(Color c);

    // f in 0..1 along the trail (see the class comment).
    float widthAt(float f) const { return lerp(startWidth, endWidth, f); }
    Color colorAt(float f) const { return colorGradient.evaluate(f); }
    // Position of a point along the trail.
    float fraction(const TrailPoint& p) const { return time > 0.0f ? clamp01(p.age / time) : 1.0f; }

    // Oldest first.
    std::span<const TrailPoint> points() const { return m_points; }
    std::size_t pointCount() const { return m_points.size(); }
    void clear() { m_points.clear(); }

    Bounds worldBounds() const override;

    void lateUpdate() override;
    void onDisable() override;

  private:
    static constexpr std::size_t kReservedPoints = 64;
    std::vector<TrailPoint> m_points;
};

}  // namespace engine
