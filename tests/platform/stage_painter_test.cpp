#include "draw/stage_painter.h"

#include <memory>

#include <gtest/gtest.h>

#include "engine/camera.h"
#include "engine/engine.h"
#include "engine/render.h"
#include "engine/scene.h"
#include "engine/scene_object.h"
#include "platform/cairo_painter.h"
#include "platform/cairo_renderer.h"
#include "platform/pixels.h"
#include "support/alloc_counter.h"

namespace platform {
namespace {

// The painters drawn here are the game's (draw), on cairo.
using namespace draw;

using engine::Color;
using engine::Vec3;

constexpr Color kDark{0.1f, 0.1f, 0.1f, 1.0f};
constexpr int kWidth = 270;
constexpr int kHeight = 480;

// A camera before the backdrop, as the casting stage sets them up.
class Scenery : public ::testing::Test {
  protected:
    void SetUp() override {
        auto& screen = engine.addService<engine::Screen>();
        screen.width = kWidth;
        screen.height = kHeight;
        auto& rs = engine.addService<engine::RenderSystem>(engine);
        auto backend = std::make_unique<CairoRenderer>(engine);
        renderer = backend.get();
        rs.setBackend(std::move(backend));
        engine::Scene& scene = engine.createScene("stage");
        engine::SceneObject& cam = scene.createObject("Camera");
        cam.setPosition({0.0f, 1.6f, -6.0f});
        camera = &cam.addComponent<engine::Camera>();
        camera->isMain = true;
        camera->fieldOfView = 50.0f;
        camera->backgroundColor = kDark;
        engine::SceneObject& backdrop = scene.createObject("Backdrop");
        backdrop.setPosition({0.0f, 1.5f, 4.0f});
        auto& r = backdrop.addComponent<engine::Renderer>();
        r.shape = engine::MeshShape::Quad;
        r.size = {6.6f, 10.4f, 0.0f};
        r.sharedMaterial = std::make_shared<engine::Material>(
            std::string(StagePainter::kBackdrop), std::string(StagePainter::kStageShader));
    }
    std::size_t artDraws() { return renderer->stage().artDraws(); }

    engine::Engine engine;
    CairoRenderer* renderer = nullptr;
    engine::Camera* camera = nullptr;
};

TEST_F(Scenery, AStillCameraCopiesTheArtItPaintedOnceWithoutAllocating) {
    engine.stepFrames(3);
    EXPECT_EQ(artDraws(), 1u);
    const engine::Texture& screen = *renderer->screenPixels();
    EXPECT_LT(test::pixelsNear(screen, kDark, 0, 0, kWidth, kHeight, 0.02f),
              static_cast<std::size_t>(kWidth * kHeight / 20))
        << "the backdrop covers the view";
    engine::test::AllocCounter::start();
    engine.stepFrames(5);
    EXPECT_EQ(engine::test::AllocCounter::stop(), 0u);
    EXPECT_EQ(artDraws(), 1u);
}

TEST_F(Scenery, AMovingCameraStretchesTheArtAndARestingOneRedrawsItOnce) {
    engine.stepFrames(3);
    ASSERT_EQ(artDraws(), 1u);
    // The camera comes closer each frame: every frame another size.
    for (int i = 0; i < 10; ++i) {
        camera->object().setPosition({0.0f, 1.6f, -6.0f + 0.05f * static_cast<float>(i + 1)});
        engine.step();
    }
    EXPECT_EQ(artDraws(), 1u) << "no new art while the size keeps changing";
    engine.stepFrames(10);
    EXPECT_EQ(artDraws(), 2u) << "the art again once, at the size that holds";
    // Back where it started: that art is still at hand.
    camera->object().setPosition({0.0f, 1.6f, -6.0f});
    engine.stepFrames(10);
    EXPECT_EQ(artDraws(), 2u);
}

TEST_F(Scenery, AnUnknownLayerPaintsNothing) {
    EXPECT_FALSE(StagePainter::isLayer("Curtain"));
    for (engine::Renderer* r : engine::Renderer::all(engine)) {
        r->sharedMaterial->setName("Curtain");
    }
    engine.stepFrames(2);
    EXPECT_EQ(artDraws(), 0u);
    EXPECT_EQ(test::pixelsNear(*renderer->screenPixels(), kDark, 0, 0, kWidth, kHeight, 0.02f),
              static_cast<std::size_t>(kWidth * kHeight));
}

}  // namespace
}  // namespace platform
