#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "engine/engine.h"
#include "engine/texture.h"

namespace engine {

// The size of the output in pixels. Screen coordinates have their origin at
// the bottom-left corner with y growing upwards; the desktop front end
// converts window coordinates to this.
class Screen : public EngineService {
  public:
    int width = 1080;
    int height = 1920;
};

// What a camera does to its target before it draws.
enum class CameraClear : std::uint8_t {
    SolidColor,  // fill with backgroundColor
    Nothing,     // draw over what is there (overlay cameras)
};

struct Ray {
    Vec3 origin{0.0f};
    Vec3 direction{0.0f, 0.0f, 1.0f};  // unit length
};

// A camera on a scene object: it looks along the object's forward axis (+Z).
// It renders into targetTexture when one is set, otherwise to the screen.
class Camera : public Component {
  public:
    float fieldOfView = 60.0f;  // vertical, degrees
    bool orthographic = false;
    float orthographicSize = 5.0f;  // half the view height in world units
    float nearClip = 0.3f;
    float farClip = 1000.0f;
    int depth = 0;  // cameras render in increasing depth
    bool isMain = false;
    Color backgroundColor{0.19f, 0.30f, 0.47f, 1.0f};
    std::shared_ptr<RenderTexture> targetTexture;
    CameraClear clearFlags = CameraClear::SolidColor;
    // The layers this camera sees: a renderer is drawn when its layerMask
    // shares a bit with this (see layerBit in engine/render.h).
    std::uint32_t cullingMask = 0xFFFFFFFFu;
    // The world rotation a turn under way ends at, set by whoever turns the
    // camera: the renderer prepares what it will show there while it turns.
    std::optional<Quat> heading;

    // The first live camera marked main, else the first live camera; nullptr
    // when there is none.
    static Camera* main(Engine& engine);
    // Live cameras in the order they went live.
    static const std::vector<Camera*>& all(Engine& engine);

    // The pixel size of what this camera renders to.
    Vec2 pixelSize() const;
    float aspect() const;
    // x, y in pixels from the bottom-left; z is the distance in front of the
    // camera along its forward axis.
    Vec3 screenToWorldPoint(Vec3 screen) const;
    Vec3 worldToScreenPoint(Vec3 world) const;
    // The same for the camera turned to a world `rotation` where it stands.
    Vec3 worldToScreenPoint(Vec3 world, Quat rotation) const;
    Ray screenPointToRay(Vec2 screen) const;
    Mat4 viewMatrix() const;
    // Maps camera space (+Z forward) to clip space with depth in [-1, 1].
    Mat4 projectionMatrix() const;

    void onEnable() override;
    void onDisable() override;
};

}  // namespace engine
