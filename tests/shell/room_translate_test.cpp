#include "shell/room_translate.h"

#include <cmath>

#include <gtest/gtest.h>

#include "engine/camera.h"
#include "engine/engine.h"
#include "engine/render.h"
#include "engine/touch.h"

namespace casting {
namespace {

using engine::Vec2;
using engine::Vec3;

// A 1000 x 1000 screen seen by an orthographic camera 2 units high either
// side: a touch at pixel x sits at world x = 0.004 px - 2, and the right
// screen edge at 2. The backdrop's sprite is 4 units wide, so the limit is
// 0.5 * 4 + 2 * 2 = 6.
class RoomTranslateTest : public ::testing::Test {
  protected:
    RoomTranslateTest() {
        auto& screen = engine.addService<engine::Screen>();
        screen.width = 1000;
        screen.height = 1000;
        auto& cam = scene.createObject("Main Camera").addComponent<engine::Camera>();
        cam.isMain = true;
        cam.orthographic = true;
        cam.orthographicSize = 2.0f;

        scene.beginLoading();
        room.setLocalPosition(RoomTranslate::kRestPosition);
        auto& backdrop = scene.createObject("backdrop", &room);
        backdrop.addComponent<engine::SpriteRenderer>().sprite =
            std::make_shared<engine::Sprite>(engine::Sprite{.rect = {0, 0, 400, 100}});
        panning = &room.addComponent<RoomTranslate>();
        scene.finishLoading();
        engine::TouchInput::of(engine).setOverUiTest([](Vec2 p) { return p.y > 900.0f; });
        engine.step();
    }

    static float pixelFor(float worldX) { return (worldX + 2.0f) / 0.004f; }
    float x() const { return room.localPosition().x; }

    // Drags the finger from one world x to another over `frames` frames and
    // lifts it; returns the backdrop's x at each held event.
    void drag(float fromX, float toX, int frames, float y = 500.0f) {
        touch.swipe({pixelFor(fromX), y}, {pixelFor(toX), y}, frames);
        engine.stepUntil([&] { return !touch.busy(); });
        engine.step();  // delivers the last queued event
    }

    engine::Engine engine;
    engine::Scene& scene = engine.createScene("s");
    engine::SceneObject& room = scene.createObject("room");
    RoomTranslate* panning = nullptr;
    engine::TouchInjector touch{engine};
};

TEST_F(RoomTranslateTest, LimitComesFromTheSpriteAndTheScreenEdge) {
    EXPECT_FLOAT_EQ(panning->limit, 6.0f);
}

TEST_F(RoomTranslateTest, FollowsTheFingerOppositeAndStopsAtTheLimit) {
    touch.press({pixelFor(1.0f), 500});
    engine.step();
    touch.move({pixelFor(0.0f), 500});
    engine.step();
    EXPECT_NEAR(x(), 1.0f, 1e-4f) << "one unit left of the finger moves one unit right";
    EXPECT_EQ(room.localPosition().y, 0.0f);
    EXPECT_EQ(room.localPosition().z, 30.0f);
    for (float f : {-6.0f, -9.0f, -20.0f}) {
        touch.move({pixelFor(f), 500});
        engine.step();
        EXPECT_EQ(x(), 6.0f) << "finger at " << f;
    }
    touch.move({pixelFor(9.0f), 500});
    engine.step();
    EXPECT_EQ(x(), -6.0f);
}

TEST_F(RoomTranslateTest, ASecondDragContinuesFromWhereTheBackdropIs) {
    touch.press({pixelFor(0.0f), 500});
    engine.step();
    touch.move({pixelFor(-2.0f), 500});
    engine.step();
    ASSERT_NEAR(x(), 2.0f, 1e-4f);
    touch.release({pixelFor(-2.0f), 500});
    engine.step();
    // A new touch far from the first one: the backdrop keeps its place.
    const float before = x();
    touch.press({pixelFor(1.5f), 500});
    engine.step();
    engine.step();  // the first held event, finger still
    EXPECT_NEAR(x(), before, 0.1f) << "no jump to the finger";
    touch.move({pixelFor(1.0f), 500});
    engine.step();
    EXPECT_NEAR(x(), before + 0.5f, 0.1f);
}

TEST_F(RoomTranslateTest, GlidesBackByAThirtiethOfTheAngleAStepAndStopsAtTheCentre) {
    drag(1.0f, -2.0f, 6);
    ASSERT_TRUE(panning->isInvoking("MoveToCenter"));
    // Each glide call closes speed x frame time = 1/30 of the remaining angle
    // (calls come every 0.02 s, so some frames have none).
    std::vector<Vec3> steps{room.localPosition()};
    for (int i = 0; i < 60; ++i) {
        engine.step();
        if (room.localPosition() != steps.back()) {
            steps.push_back(room.localPosition());
        }
    }
    ASSERT_GT(steps.size(), 40u);
    for (std::size_t i = 1; i < 5; ++i) {
        const float before = std::atan2(steps[i - 1].x, steps[i - 1].z);
        const float after = std::atan2(steps[i].x, steps[i].z);
        EXPECT_NEAR(after / before, 29.0f / 30.0f, 1e-4f) << "step " << i;
        EXPECT_EQ(steps[i].y, 0.0f);
    }
    EXPECT_TRUE(engine.stepUntil([&] { return !panning->isInvoking("MoveToCenter"); }, 200000))
        << "the glide ends at x = " << x();
    EXPECT_EQ(room.localPosition(), RoomTranslate::kRestPosition);
}

TEST_F(RoomTranslateTest, TouchesThatStartOverUiMoveNothing) {
    drag(1.0f, -2.0f, 6, 950.0f);
    EXPECT_EQ(room.localPosition(), RoomTranslate::kRestPosition);
    EXPECT_FALSE(panning->isInvoking("MoveToCenter"));
    // Started on a button, then dragged onto the backdrop: still nothing.
    touch.press({pixelFor(1.0f), 950});
    engine.step();
    touch.move({pixelFor(-2.0f), 500});
    engine.step();
    touch.release({pixelFor(-2.0f), 500});
    engine.step();
    EXPECT_EQ(room.localPosition(), RoomTranslate::kRestPosition);
    EXPECT_FALSE(panning->isInvoking("MoveToCenter"));
}

TEST_F(RoomTranslateTest, DisablingMidGlideStopsItAtTheRestPosition) {
    drag(1.0f, -2.0f, 6);
    engine.stepFrames(5);
    ASSERT_GT(x(), 1.0f);
    panning->setEnabled(false);
    EXPECT_FALSE(panning->isInvoking());
    EXPECT_EQ(room.position(), RoomTranslate::kRestPosition);
    touch.press({pixelFor(0.0f), 500});
    engine.step();
    touch.move({pixelFor(-2.0f), 500});
    engine.step();
    EXPECT_EQ(room.position(), RoomTranslate::kRestPosition) << "no longer subscribed";
}

}  // namespace
}  // namespace casting
