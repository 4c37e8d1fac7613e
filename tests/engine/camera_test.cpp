/*
 * Checks a perspective camera's conversions between pixels and world points in both directions,
 * and that the main camera lookup follows activation.
 */
#include <gtest/gtest.h>

#include "engine/camera.h"

namespace engine {
namespace {

TEST(Camera, ScreenAndWorldPointsRoundTripThroughThePerspective) {
    Engine engine;
    engine.addService<Screen>();  // 1080 x 1920
    SceneObject& o = engine.createScene("s").createObject("cam");
    o.setPosition({0, 1, -10});
    Camera& cam = o.addComponent<Camera>();
    EXPECT_EQ(Camera::main(engine), &cam);

    // The third component is the distance in front of the camera: from z = -10, depth 10 reaches z
    // = 0.
    const Vec3 centre = cam.screenToWorldPoint({540, 960, 10});
    EXPECT_NEAR(glm::length(centre - Vec3(0, 1, 0)), 0.0f, 1e-4f);
    // The right edge at depth 10 lies tan(30 deg) * 10 * aspect to the right.
    const Vec3 edge = cam.screenToWorldPoint({1080, 960, 10});
    // With these numbers, 0.57735 * 10 * 0.5625 is about 3.248.
    EXPECT_NEAR(edge.x, std::tan(glm::radians(30.0f)) * 10.0f * (1080.0f / 1920.0f), 1e-4f);
    const Vec3 back = cam.worldToScreenPoint(edge);
    EXPECT_NEAR(back.x, 1080.0f, 1e-2f);
    EXPECT_NEAR(back.y, 960.0f, 1e-2f);
    EXPECT_NEAR(back.z, 10.0f, 1e-4f);

    const Ray ray = cam.screenPointToRay({540, 960});
    EXPECT_NEAR(ray.direction.z, 1.0f, 1e-5f);

    o.setActive(false);
    EXPECT_EQ(Camera::main(engine), nullptr);
}

}  // namespace
}  // namespace engine
