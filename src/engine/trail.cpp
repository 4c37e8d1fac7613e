#include "engine/trail.h"

#include <algorithm>

#include "engine/scene_object.h"

namespace engine {

TrailRenderer::TrailRenderer() : Renderer(RendererKind::Trail, kDefaultRenderQueue) {
    // Two keys from the start, so that colour changes never reallocate them.
    colorGradient.setKeys({{Color{1, 1, 1, 1}, 0.0f}, {Color{1, 1, 1, 1}, 1.0f}},
                          {{1.0f, 0.0f}, {1.0f, 1.0f}});
    // A swipe's trail at 60 frames a second holds a few dozen points: room
    // for them at once, so that the first swipes do not grow the list.
    m_points.reserve(kReservedPoints);
}

void TrailRenderer::setStartColor(Color c) {
    if (colorGradient.colorKeys().empty() || colorGradient.alphaKeys().empty()) {
        const Color end = endColor();
        colorGradient.setKeys({{c, 0.0f}, {end, 1.0f}}, {{c.a, 0.0f}, {end.a, 1.0f}});
        return;
    }
    colorGradient.setColorKey(0, {c, colorGradient.colorKeys().front().time});
    colorGradient.setAlphaKey(0, {c.a, colorGradient.alphaKeys().front().time});
}

void TrailRenderer::setEndColor(Color c) {
    if (colorGradient.colorKeys().empty() || colorGradient.alphaKeys().empty()) {
        const Color start = startColor();
        colorGradient.setKeys({{start, 0.0f}, {c, 1.0f}}, {{start.a, 0.0f}, {c.a, 1.0f}});
        return;
    }
    const std::size_t lastColor = colorGradient.colorKeys().size() - 1;
    const std::size_t lastAlpha = colorGradient.alphaKeys().size() - 1;
    colorGradient.setColorKey(lastColor, {c, colorGradient.colorKeys().back().time});
    colorGradient.setAlphaKey(lastAlpha, {c.a, colorGradient.alphaKeys().back().time});
}

Bounds TrailRenderer::worldBounds() const {
    if (m_points.empty()) {
        return Bounds{object().position(), Vec3(0.0f)};
    }
    Bounds b{m_points.front().position, Vec3(0.0f)};
    for (const TrailPoint& p : m_points) {
        b.encapsulate(p.position);
    }
    b.size += Vec3(std::max(startWidth, endWidth));
    return b;
}

void TrailRenderer::lateUpdate() {
    const float dt = engine().clock().deltaTime();
    for (TrailPoint& p : m_points) {
        p.age += dt;
    }
    // Oldest first, so the expired points are a prefix.
    auto firstAlive = std::find_if(m_points.begin(), m_points.end(),
                                   [this](const TrailPoint& p) { return p.age < time; });
    m_points.erase(m_points.begin(), firstAlive);

    if (!emitting) {
        return;
    }
    const Vec3 here = object().position();
    if (m_points.empty() ||
        glm::length(here - m_points.back().position) >= std::max(minVertexDistance, 0.0f)) {
        m_points.push_back(TrailPoint{here, 0.0f});
    }
}

void TrailRenderer::onDisable() {
    Renderer::onDisable();
    clear();
}

}  // namespace engine
