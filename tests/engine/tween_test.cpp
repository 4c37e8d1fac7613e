/*
 * Checks the easing curves as plain functions, then tweens as the engine runs them. A component
 * starts a tween and keeps a handle, engine.step() advances the value once per frame, and
 * tweenValue reads it back or returns the caller's fallback when the handle no longer fits. Tweens
 * belong to the component that started them and stop with its work. The last test fixes their
 * place in the frame, ahead of the tasks.
 */
#include <cmath>

#include <gtest/gtest.h>

#include "engine/engine.h"
#include "engine/log.h"

namespace engine {
namespace {

TEST(Ease, EveryCurveStartsAtZeroEndsAtOneAndNeverGoesBack) {
    for (Ease e : {Ease::Linear, Ease::InQuad, Ease::OutQuad, Ease::InOutQuad, Ease::InCubic,
                   Ease::OutCubic, Ease::InOutCubic}) {
        SCOPED_TRACE(static_cast<int>(e));
        EXPECT_FLOAT_EQ(ease(e, 0.0f), 0.0f);
        EXPECT_FLOAT_EQ(ease(e, 1.0f), 1.0f);
        float last = 0.0f;
        for (int i = 1; i <= 100; ++i) {
            // A hundred even samples, each compared with the one before, catch a curve that
            // overshoots or dips.
            const float v = ease(e, static_cast<float>(i) / 100.0f);
            EXPECT_GE(v, last);
            last = v;
        }
    }
    // The in-and-out curves are symmetric about the middle.
    EXPECT_FLOAT_EQ(ease(Ease::InOutQuad, 0.25f), 0.125f);
    // Mirrors the value at 0.25: 1 - 0.125 = 0.875.
    EXPECT_FLOAT_EQ(ease(Ease::InOutQuad, 0.75f), 0.875f);
    EXPECT_FLOAT_EQ(ease(Ease::InOutCubic, 0.5f), 0.5f);
}

// Tweens and tasks are started through a component, and an empty one is enough for that.
struct Host : Component {};

class Tweens : public ::testing::Test {
  protected:
    Engine engine;  // fixed step 1/60
    Scene& scene = engine.createScene("main");
    SceneObject& obj = scene.createObject("obj");
    Host& host = obj.addComponent<Host>();
};

TEST_F(Tweens, StepsOncePerFrameAndLandsExactlyOnTheEnd) {
    // 4 frames of 1/60 s; the value before the first frame is `from`.
    const TweenHandle h = host.startTween({.from = 2.0f, .to = 6.0f, .duration = 4.0f / 60.0f});
    // The fallback of -1 lies outside the tween's range, so reading 2 proves that the handle was
    // accepted.
    EXPECT_FLOAT_EQ(host.tweenValue(h, -1.0f), 2.0f);
    // The way of 4 spread over 4 frames is 1 per frame.
    for (float want : {3.0f, 4.0f, 5.0f}) {
        engine.step();
        EXPECT_NEAR(host.tweenValue(h, -1.0f), want, 1e-5f);
        EXPECT_TRUE(engine.tasks().tweens().running(h));
    }
    engine.step();
    // Compared exactly, unlike the steps before: the last frame must give `to` itself, not a sum
    // with rounding error.
    EXPECT_EQ(host.tweenValue(h, -1.0f), 6.0f);
    EXPECT_FALSE(engine.tasks().tweens().running(h));
    engine.stepFrames(3);
    EXPECT_EQ(host.tweenValue(h, -1.0f), 6.0f) << "an ended tween keeps its last value";
}

TEST_F(Tweens, ZeroOrNegativeDurationArrivesInTheFirstStep) {
    const TweenHandle zero = host.startTween({.from = 0.0f, .to = 1.0f, .duration = 0.0f});
    const TweenHandle negative = host.startTween({.from = 0.0f, .to = 1.0f, .duration = -1.0f});
    engine.step();
    EXPECT_EQ(host.tweenValue(zero, -1.0f), 1.0f);
    EXPECT_EQ(host.tweenValue(negative, -1.0f), 1.0f);
    // Nothing is running any more, yet both handles could still be read above.
    EXPECT_EQ(engine.tasks().tweens().runningCount(), 0u);
}

TEST_F(Tweens, EndWithTheirOwnersWorkAndStaleHandlesReadTheFallback) {
    const TweenHandle h = host.startTween({.duration = 10.0f});
    engine.step();
    obj.setActive(false);  // stops the owner's tasks, and so its tweens
    EXPECT_FALSE(engine.tasks().tweens().running(h));

    LogCapture log;
    // An inactive owner gets the default handle back, and the refusal is logged.
    EXPECT_EQ(host.startTween({.duration = 10.0f}), TweenHandle{});
    EXPECT_TRUE(log.contains("inactive"));

    obj.setActive(true);
    // The slot of the stopped tween is reused: its old handle no longer reads.
    const TweenHandle again = host.startTween({.from = 5.0f, .to = 5.0f, .duration = 10.0f});
    EXPECT_EQ(again.slot, h.slot);
    // The slot number is the same for both handles, so something else in the handle must tell them
    // apart. Otherwise the old one would read 5 here.
    EXPECT_EQ(host.tweenValue(h, -1.0f), -1.0f);
    EXPECT_EQ(host.tweenValue(again, -1.0f), 5.0f);
    EXPECT_EQ(host.tweenValue(TweenHandle{}, -1.0f), -1.0f);

    // Destroying the owner ends them too.
    scene.destroy(host);
    engine.step();
    EXPECT_FALSE(engine.tasks().tweens().running(again));
    EXPECT_EQ(engine.tasks().tweens().runningCount(), 0u);
}

TEST_F(Tweens, ATaskReadsTheValueOfItsOwnFrame) {
    // Tweens step before tasks resume: a task sees this frame's value.
    const TweenHandle h = host.startTween({.from = 0.0f, .to = 60.0f, .duration = 1.0f});
    std::vector<float> seen;
    // The lambda captures nothing and takes what it needs as parameters. Those live in the
    // coroutine's frame, while captures would die with the lambda object. `out` is a reference, so
    // `seen` must outlive the task.
    auto reader = [](Host& owner, TweenHandle tween, std::vector<float>& out) -> Task {
        for (int i = 0; i < 3; ++i) {
            co_await NextFrame{};
            out.push_back(owner.tweenValue(tween, -1.0f));
        }
    };
    host.startTask(reader(host, h, seen));
    engine.stepFrames(3);
    ASSERT_EQ(seen.size(), 3u);
    for (std::size_t i = 0; i < seen.size(); ++i) {
        // The tween gains 1 per frame, so the task sees 1, 2, 3. If tasks resumed first it would
        // see 0, 1, 2.
        EXPECT_NEAR(seen[i], static_cast<float>(i + 1), 1e-4f);
    }
}

}  // namespace
}  // namespace engine
