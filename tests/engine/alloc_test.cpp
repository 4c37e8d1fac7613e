#include <gtest/gtest.h>

#include "engine/engine.h"
#include "engine/rich_text.h"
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

// The shapes of task a game uses every frame: waits on a condition, and short
// tasks started and ended. Once the frame pool and the scheduler's lists have
// grown, neither touches the heap.
TEST(SteadyFrame, ConditionWaitsAndStartedTasksAllocateNothing) {
    struct Host : Component {};
    Engine engine;
    Host& host = engine.createScene("s").createObject("h").addComponent<Host>();
    int tick = 0;
    auto waiter = [](const int& now) -> Task {
        for (;;) {
            const int next = now + 2;
            co_await WaitUntil{[&now, next] { return now >= next; }};
        }
    };
    auto shortLived = [](int step) -> Task {
        co_await NextFrame{};
        co_await WaitSeconds{0.001f * static_cast<float>(step)};
    };
    host.startTask(waiter(tick));
    auto frame = [&] {
        ++tick;
        host.startTask(shortLived(tick % 3));
        engine.step();
    };
    for (int i = 0; i < 10; ++i) {
        frame();
    }
    AllocCounter::start();
    for (int i = 0; i < 100; ++i) {
        frame();
    }
    EXPECT_EQ(AllocCounter::stop(), 0u);
    EXPECT_GE(engine.counters().runningTasks, 2u);
}

// A label set again to a text it showed a moment ago (a prompt flipping
// between two texts, a window's labels set each time it opens) is not parsed
// again.
TEST(SteadyFrame, LabelsSetToTheirLastTwoTextsDoNotParseAgain) {
    RichTextContent label;
    std::vector<std::string> texts;
    for (int i = 0; i < 20; ++i) {
        texts.push_back(i % 2 == 0 ? "<b>Swipe right</b><br>to accept the candidate"
                                   : "<size=80%>Swipe left</size> to send them away");
    }
    label.setText(texts[0]);
    label.setText(texts[1]);
    AllocCounter::start();
    for (std::string& t : texts) {
        label.setText(std::move(t));
    }
    EXPECT_EQ(AllocCounter::stop(), 0u);
    EXPECT_EQ(label.plainText(), "Swipe left to send them away");
}

// The swipe overlay's word goes from nothing to "NO!" to "YES!" and back,
// three texts where a label keeps the runs of two: once each has been shown a
// few times (its buffers grow to the longest text they take), a change of
// text reuses the runs' storage instead of allocating anew.
TEST(SteadyFrame, LabelsCyclingThroughThreeTextsReuseTheirRuns) {
    RichTextContent label;
    const std::string texts[] = {"", "<b>SWIPE LEFT TO REJECT</b>",
                                 "SWIPE RIGHT<br>TO ACCEPT THE CANDIDATE"};
    for (int round = 0; round < 3; ++round) {
        for (const std::string& t : texts) {
            label.setText(t);
        }
    }
    AllocCounter::start();
    for (int round = 0; round < 10; ++round) {
        for (const std::string& t : texts) {
            label.setText(t);
        }
    }
    EXPECT_EQ(AllocCounter::stop(), 0u);
    EXPECT_EQ(label.plainText(), "SWIPE RIGHT\nTO ACCEPT THE CANDIDATE");
}

// Float tweens started, stepped and ended every frame: once the record list
// has grown, nothing touches the heap.
TEST(SteadyFrame, TweensStartedAndEndedEveryFrameAllocateNothing) {
    struct Host : Component {};
    Engine engine;
    Host& host = engine.createScene("s").createObject("h").addComponent<Host>();
    auto frame = [&](int i) {
        host.startTween({.to = 1.0f, .duration = static_cast<float>(i % 4) / 60.0f});
        engine.step();
    };
    for (int i = 0; i < 10; ++i) {
        frame(i);
    }
    AllocCounter::start();
    for (int i = 0; i < 100; ++i) {
        frame(i);
    }
    EXPECT_EQ(AllocCounter::stop(), 0u);
    EXPECT_GE(engine.tasks().tweens().runningCount(), 1u);
}

}  // namespace
}  // namespace engine::test
