/*
 * Keeps a per-engine list of the enabled cameras and converts between pixels, world points, rays
 * and matrices. Cameras join and leave the list through their enable and disable hooks, and the
 * lookup of the main camera walks it. The point conversions start from the pixel size of the
 * render target and share one half-height rule, while the object's position and rotation place the
 * result in the world.
 */
#include "engine/camera.h"

#include <algorithm>
#include <cmath>

namespace engine {
namespace {

class CameraRegistry : public EngineService {
  public:
    // Room for a scene's cameras from the start: a camera switched on for
    // the first time mid-play (the photo stage's) should not grow the list then.
    CameraRegistry() { cameras.reserve(16); }
    std::vector<Camera*> cameras;
};

CameraRegistry& registry(Engine& engine) {
    if (auto* r = engine.findService<CameraRegistry>()) {
        return *r;
    }
    return engine.addService<CameraRegistry>();
}

}  // namespace

void Camera::onEnable() {
    registry(engine()).cameras.push_back(this);
}

void Camera::onDisable() {
    std::erase(registry(engine()).cameras, this);
}

// Hands out the registry's own list, so enabling or disabling a camera while looping over it
// changes the list under the loop.
const std::vector<Camera*>& Camera::all(Engine& engine) {
    return registry(engine).cameras;
}

Camera* Camera::main(Engine& engine) {
    const auto& list = all(engine);
    for (Camera* c : list) {
        if (c->isMain) {
            return c;
        }
    }
    return list.empty() ? nullptr : list.front();
}

Vec2 Camera::pixelSize() const {
    if (targetTexture) {
        return Vec2(static_cast<float>(targetTexture->width()),
                    static_cast<float>(targetTexture->height()));
    }
    if (const auto* s = engine().findService<Screen>()) {
        return Vec2(static_cast<float>(s->width), static_cast<float>(s->height));
    }
    const Screen defaults;
    return Vec2(static_cast<float>(defaults.width), static_cast<float>(defaults.height));
}

float Camera::aspect() const {
    const Vec2 size = pixelSize();
    return size.y > 0.0f ? size.x / size.y : 1.0f;
}

namespace {
// Half the view height at a distance: with a 60 degree field of view and depth 10 it is 10 *
// tan(30°), about 5.77; an orthographic view ignores depth.
float halfHeightAt(const Camera& c, float depth) {
    if (c.orthographic) {
        return c.orthographicSize;
    }
    return depth * std::tan(glm::radians(c.fieldOfView) * 0.5f);
}
}  // namespace

Vec3 Camera::screenToWorldPoint(Vec3 screen) const {
    const Vec2 size = pixelSize();
    const float nx = size.x > 0.0f ? screen.x / size.x * 2.0f - 1.0f : 0.0f;
    const float ny = size.y > 0.0f ? screen.y / size.y * 2.0f - 1.0f : 0.0f;
    const float halfH = halfHeightAt(*this, screen.z);
    const Vec3 local(nx * halfH * aspect(), ny * halfH, screen.z);
    return object().position() + object().rotation() * local;
}

Vec3 Camera::worldToScreenPoint(Vec3 world) const {
    return worldToScreenPoint(world, object().rotation());
}

Vec3 Camera::worldToScreenPoint(Vec3 world, Quat rotation) const {
    const Vec3 local = glm::inverse(rotation) * (world - object().position());
    const Vec2 size = pixelSize();
    const float halfH = halfHeightAt(*this, local.z);
    // A perspective point level with the camera (local.z of 0) has no projection; the centre is
    // returned instead of dividing by zero.
    if (halfH == 0.0f) {
        return Vec3(size * 0.5f, local.z);
    }
    const float nx = local.x / (halfH * aspect());
    const float ny = local.y / halfH;
    return Vec3((nx + 1.0f) * 0.5f * size.x, (ny + 1.0f) * 0.5f * size.y, local.z);
}

Ray Camera::screenPointToRay(Vec2 screen) const {
    if (orthographic) {
        const Vec3 origin = screenToWorldPoint(Vec3(screen, nearClip));
        return Ray{origin, glm::normalize(object().forward())};
    }
    // Depth 1 is arbitrary, as a greater one gives the same direction, but 0 would leave a zero
    // vector to normalize.
    const Vec3 onePlane = screenToWorldPoint(Vec3(screen, 1.0f));
    const Vec3 origin = object().position();
    return Ray{origin, glm::normalize(onePlane - origin)};
}

Mat4 Camera::viewMatrix() const {
    // World to camera space, keeping +Z forward.
    return glm::mat4_cast(glm::inverse(object().rotation())) *
           glm::translate(Mat4(1.0f), -object().position());
}

Mat4 Camera::projectionMatrix() const {
    const float a = aspect();
    Mat4 m(0.0f);
    if (orthographic) {
        const float h = orthographicSize;
        m[0][0] = 1.0f / (h * a);
        m[1][1] = 1.0f / h;
        m[2][2] = 2.0f / (farClip - nearClip);
        m[3][2] = -(farClip + nearClip) / (farClip - nearClip);
        m[3][3] = 1.0f;
        return m;
    }
    const float t = std::tan(glm::radians(fieldOfView) * 0.5f);
    m[0][0] = 1.0f / (t * a);
    m[1][1] = 1.0f / t;
    m[2][2] = (farClip + nearClip) / (farClip - nearClip);
    // Copies z into w, so the divide by w shrinks distant things. At z = nearClip the depth comes
    // out as -nearClip / nearClip = -1, at farClip as 1.
    m[2][3] = 1.0f;
    m[3][2] = -2.0f * farClip * nearClip / (farClip - nearClip);
    return m;
}

}  // namespace engine
