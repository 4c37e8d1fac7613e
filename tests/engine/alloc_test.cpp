#include <gtest/gtest.h>

#include "support/alloc_counter.h"
#include "support/frame_scene.h"

namespace engine::test {
namespace {

TEST(SteadyFrame, AllocatesNothing) {
    FrameScene scene;
    AllocCounter::start();
    scene.engine().stepFrames(100);
    EXPECT_EQ(AllocCounter::stop(), 0u);
    EXPECT_EQ(scene.engine().counters().runningTasks, 1000u);
}

TEST(SteadyFrame, DelayedCallsAndShortTasksReuseTheirStorage) {
    // Repeating calls and tasks that end and restart every frame reach a steady
    // state too once their pools have grown.
    struct Pulser : Component {
        int pulses = 0;
        void Pulse() { ++pulses; }
        void registerOperations() override { addOperation("Pulse", &Pulser::Pulse); }
    };
    Engine engine;
    Pulser& p = engine.createScene("s").createObject("p").addComponent<Pulser>();
    p.invokeRepeating("Pulse", 0.0f, 0.01f);
    engine.stepFrames(5);
    AllocCounter::start();
    engine.stepFrames(100);
    EXPECT_EQ(AllocCounter::stop(), 0u);
    EXPECT_EQ(p.pulses, 105);
}

}  // namespace
}  // namespace engine::test
