/*
 * Runs the per-frame look, particle and trail updates under an allocation counter and expects it
 * to stay at zero. One test applies only property blocks to two renderers, the other steps a whole
 * engine with two cameras. Both do their first-time work before the counter starts, so buffers
 * that grow on first use are not charged to the repeated frames.
 */
#include <cmath>

#include <gtest/gtest.h>

#include "engine/camera.h"
#include "engine/particles.h"
#include "engine/render.h"
#include "engine/trail.h"
#include "support/alloc_counter.h"

namespace engine::test {
namespace {

// The character appearance update: one reused block per renderer group,
// refilled and applied every frame.
void applyLook(PropertyBlock& block, Renderer& body, Renderer& hair, int frame) {
    static constexpr PropertyId skin = propertyId("_SkinColor");
    static constexpr PropertyId offsetsA = propertyId("_Offsets_A");
    static constexpr PropertyId offsetsB = propertyId("_Offsets_B");
    static constexpr PropertyId drunk = propertyId("_Drunk");
    // Cycles through 0, 0.2, 0.4, 0.6 and 0.8, so neighbouring frames write different values;
    // frame 7 gives 2 * 0.2 = 0.4.
    const float f = static_cast<float>(frame % 5) * 0.2f;
    block.clear();
    block.setColor(skin, Color{f, 0.5f, 0.5f, 1});
    block.setColor("_IrisColor", Color{0.1f, 0.2f, f, 1});  // hashed by name, still no allocation
    block.setVector(offsetsA, Vec4(f, 0, 0, 0));
    block.setVector(offsetsB, Vec4(1, f, 0, 0));
    block.setFloat(drunk, 0.0f);
    body.setPropertyBlock(block);
    // Without this the hair would also get the body's skin and offsets. Reusing the block is
    // possible because the body holds its own copy by now.
    block.clear();
    block.setColor(kMainColorProperty, Color{f, f, f, 1});
    hair.setPropertyBlock(block);
}

TEST(RenderAllocations, ReusedPropertyBlocksDoNotAllocate) {
    Engine engine;
    Scene& scene = engine.createScene("s");
    Renderer& body = scene.createObject("body").addComponent<Renderer>();
    Renderer& hair = scene.createObject("hair").addComponent<Renderer>();
    PropertyBlock block;
    applyLook(block, body, hair, 0);  // the block and the renderers see every name once

    AllocCounter::start();
    for (int i = 1; i < 100; ++i) {
        applyLook(block, body, hair, i);
    }
    EXPECT_EQ(AllocCounter::stop(), 0u);
    EXPECT_TRUE(body.propertyBlock().has("_Offsets_B"));
}

TEST(RenderAllocations, SteadyRenderedFramesDoNotAllocate) {
    Engine engine;
    engine.addService<Screen>().width = 96;
    engine.findService<Screen>()->height = 160;
    engine.addService<RenderSystem>(engine, std::make_unique<HeadlessRenderer>());
    Scene& scene = engine.createScene("s");

    scene.createObject("main").addComponent<Camera>().object().setPosition({0, 1, -5});
    SceneObject& photoCam = scene.createObject("photo");
    photoCam.setPosition({0, 1, -3});
    photoCam.addComponent<Camera>().targetTexture =
        std::make_shared<RenderTexture>(128, 128, TextureFormat::RGB24);

    auto mat = std::make_shared<Material>("Character");
    Renderer& body = scene.createObject("body").addComponent<Renderer>();
    Renderer& hair = scene.createObject("hair").addComponent<Renderer>();
    body.sharedMaterial = mat;
    hair.sharedMaterial = mat;
    hair.object().setPosition({0, 1.8f, 0});

    ParticleSystem& ps = scene.createObject("fx").addComponent<ParticleSystem>(
        ParticleSystem::Settings{.startLifetime = 0.5f, .startSize = 0.1f, .emissionRate = 120.0f});
    SceneObject& finger = scene.createObject("finger");
    TrailRenderer& trail = finger.addComponent<TrailRenderer>();
    trail.time = 0.25f;
    Gradient swipe({{Color{1, 0, 0, 1}, 0.0f}, {Color{0, 1, 0, 1}, 1.0f}}, {});

    PropertyBlock block;
    auto frame = [&](int i) {
        applyLook(block, body, hair, i);
        finger.setPosition({std::sin(static_cast<float>(i) * 0.3f), 0, 0});
        trail.setStartColor(swipe.evaluate(static_cast<float>(i % 10) / 10.0f));
        engine.step();
    };
    // Warm up past every lifetime, so that the pools have reached their size.
    for (int i = 0; i < 120; ++i) {
        // At 1/60 s a step, 120 frames are 2 s, well past the 0.5 s particle lifetime and the 0.25
        // s trail time.
        frame(i);
    }
    AllocCounter::start();
    // Numbering goes on from the warm-up, so the finger carries on its swing without a jump.
    for (int i = 120; i < 240; ++i) {
        frame(i);
    }
    EXPECT_EQ(AllocCounter::stop(), 0u);
    // A scene with no particles or trail would pass the allocation check for nothing.
    EXPECT_GT(ps.particleCount(), 0u);
    EXPECT_GT(trail.pointCount(), 1u);
    // Still 2 after 240 steps: the counters describe the last step, not the whole run.
    EXPECT_EQ(engine.findService<RenderSystem>()->counters().camerasRendered, 2u);
}

}  // namespace
}  // namespace engine::test
