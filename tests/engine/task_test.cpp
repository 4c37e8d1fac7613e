#include <gtest/gtest.h>

#include "engine/engine.h"
#include "engine/log.h"
#include "probe.h"

namespace engine {
namespace {

using test::Counted;
using test::Runner;
using Trace = std::vector<std::string>;

class Tasks : public ::testing::Test {
  protected:
    void SetUp() override { Counted::live = 0; }
    void TearDown() override { EXPECT_EQ(Counted::live, 0) << "a coroutine frame leaked"; }

    Trace trace;    // outlives the engine, whose teardown ends tasks that write it
    Engine engine;  // fixed step 1/60
    Scene& scene = engine.createScene("main");
    SceneObject& obj = scene.createObject("obj");
    Runner& runner = obj.addComponent<Runner>();

    std::uint64_t frame() const { return engine.clock().frameCount(); }
    void mark(const std::string& s) { trace.push_back(s + "@" + std::to_string(frame())); }
};

TEST_F(Tasks, FirstStepRunsInsideStartThenOneStepPerFrame) {
    auto body = [this]() -> Task {
        Counted c;
        for (int i = 0; i < 3; ++i) {
            mark("step");
            co_await NextFrame{};
        }
        mark("end");
    };
    TaskHandle h = runner.startTask(body());
    EXPECT_EQ(trace, (Trace{"step@0"}));
    EXPECT_TRUE(h.running());
    engine.stepFrames(3);
    EXPECT_EQ(trace, (Trace{"step@0", "step@1", "step@2", "end@3"}));
    EXPECT_FALSE(h.running());
    EXPECT_EQ(engine.counters().runningTasks, 0u);
}

TEST_F(Tasks, WaitsOnSecondsConditionsEndOfFrameAndOtherTasks) {
    bool flag = false;
    auto child = [this]() -> Task {
        mark("child");
        co_await WaitSeconds{0.1f};  // 6 frames of 1/60
        mark("child-done");
    };
    auto body = [&, this]() -> Task {
        co_await WaitSeconds{0.05f};
        mark("seconds");
        co_await WaitUntil{[&] { return flag; }};
        mark("condition");
        co_await WaitUntil{[] { return true; }};  // already true: no frame passes
        mark("no-wait");
        co_await EndOfFrame{};
        mark("eof");
        co_await child();
        mark("after-child");
    };
    runner.startTask(body());
    engine.stepFrames(4);
    EXPECT_EQ(trace, (Trace{"seconds@3"}));
    flag = true;
    engine.step();
    EXPECT_EQ(trace, (Trace{"seconds@3", "condition@5", "no-wait@5", "eof@5", "child@5"}));
    engine.stepFrames(6);
    EXPECT_EQ(trace.back(), "after-child@11");
    EXPECT_EQ(trace[trace.size() - 2], "child-done@11");
}

TEST_F(Tasks, EndOfFrameRunsAfterLateUpdateAndTimeScaleStretchesWaits) {
    struct Late : Component {
        Trace* t;
        explicit Late(Trace* trace) : t(trace) {}
        void lateUpdate() override { t->push_back("late"); }
    };
    obj.addComponent<Late>(&trace);
    auto body = [this]() -> Task {
        co_await EndOfFrame{};
        trace.push_back("eof");
    };
    runner.startTask(body());
    engine.step();
    EXPECT_EQ(trace, (Trace{"late", "eof"}));

    trace.clear();
    engine.clock().setTimeScale(0.5f);
    auto wait = [this]() -> Task {
        co_await WaitSeconds{1.0f / 60.0f};
        mark("woke");
    };
    runner.startTask(wait());
    engine.stepFrames(2);
    EXPECT_EQ(trace, (Trace{"late", "woke@3", "late"}));
}

TEST_F(Tasks, RestartingAStartedTaskIsRefused) {
    auto body = []() -> Task { co_return; };
    Task t = body();
    runner.startTask(std::move(t));
    EXPECT_THROW(runner.startTask(std::move(t)),
                 UnsupportedOperation);  // NOLINT(bugprone-use-after-move)
    try {
        runner.startTask(Task{});
    } catch (const UnsupportedOperation& e) {
        EXPECT_NE(std::string(e.what()).find("unsupported operation"), std::string::npos);
    }
}

TEST_F(Tasks, InactiveObjectRefusesTasksAndDeactivationStopsThem) {
    auto forever = []() -> Task {
        Counted c;
        for (;;) {
            co_await NextFrame{};
        }
    };
    TaskHandle h = runner.startTask(forever());
    EXPECT_EQ(Counted::live, 1);
    obj.setActive(false);
    EXPECT_FALSE(h.running());
    EXPECT_EQ(Counted::live, 0);

    LogCapture log;
    EXPECT_FALSE(runner.startTask(forever()).running());
    EXPECT_TRUE(log.contains("inactive"));
    EXPECT_EQ(Counted::live, 0);

    // Disabling the component alone keeps its tasks.
    obj.setActive(true);
    h = runner.startTask(forever());
    runner.setEnabled(false);
    engine.step();
    EXPECT_TRUE(h.running());
    runner.stopAllTasks();
}

// Every way a task can be stopped while frames are on the call stack. Each
// case ends with no task running and every coroutine frame released (checked
// by the fixture); the sanitizer build proves no frame was destroyed while
// executing.
TEST_F(Tasks, StoppingFromAnywhereIsSafe) {
    SceneObject& other = scene.createObject("other");
    Runner& otherRunner = other.addComponent<Runner>();

    TaskHandle self;
    auto loopForever = []() -> Task {
        Counted c;
        for (;;) {
            co_await NextFrame{};
        }
    };

    const std::vector<std::function<void()>> cases = {
        // A task stopping itself, then suspending.
        [&] {
            auto body = [&]() -> Task {
                Counted c;
                co_await NextFrame{};
                runner.stopTask(self);
                trace.push_back("after-self-stop");
                co_await NextFrame{};
                trace.push_back("never");
            };
            self = runner.startTask(body());
            engine.stepFrames(3);
            EXPECT_EQ(trace, (Trace{"after-self-stop"}));
        },
        // A task stopping all tasks of its own component in its first step.
        [&] {
            runner.startTask(loopForever());
            auto body = [&]() -> Task {
                Counted c;
                runner.stopAllTasks();
                co_await NextFrame{};
                trace.push_back("never");
            };
            runner.startTask(body());
            EXPECT_EQ(runner.runningTaskCount(), 0u);
            engine.step();
        },
        // A task of one component stopping all tasks of another, among them its
        // own parent (which awaits it) and the task that started it.
        [&] {
            auto inner = [&]() -> Task {
                Counted c;
                co_await NextFrame{};
                otherRunner.stopAllTasks();
                runner.stopAllTasks();
                co_await NextFrame{};
                trace.push_back("never");
            };
            auto outer = [&]() -> Task {
                Counted c;
                co_await otherRunner.startTask(inner());
                trace.push_back("never");
            };
            otherRunner.startTask(loopForever());
            runner.startTask(outer());
            engine.stepFrames(3);
        },
        // A task started from inside another's step, which stops its starter
        // during its own first step.
        [&] {
            TaskHandle starter;
            auto child = [&]() -> Task {
                Counted c;
                runner.stopTask(starter);
                co_await NextFrame{};
                trace.push_back("child-continues");
            };
            auto parent = [&]() -> Task {
                Counted c;
                co_await NextFrame{};
                otherRunner.startTask(child());
                trace.push_back("parent-after-start");
                co_await NextFrame{};
                trace.push_back("never");
            };
            starter = runner.startTask(parent());
            engine.stepFrames(3);
            EXPECT_EQ(trace, (Trace{"parent-after-start", "child-continues"}));
        },
        // The component destroyed (at once) while one of its tasks runs.
        [&] {
            SceneObject& doomed = scene.createObject("doomed");
            Runner& r = doomed.addComponent<Runner>();
            r.startTask(loopForever());
            auto body = [&]() -> Task {
                Counted c;
                co_await NextFrame{};
                r.scene().destroyImmediate(doomed);
                trace.push_back("after-destroy");
                co_await NextFrame{};
                trace.push_back("never");
            };
            r.startTask(body());
            engine.stepFrames(3);
            EXPECT_EQ(trace, (Trace{"after-destroy"}));
        },
        // A task deactivating its own object.
        [&] {
            auto body = [&]() -> Task {
                Counted c;
                other.setActive(false);
                trace.push_back("after-deactivate");
                co_await NextFrame{};
                trace.push_back("never");
            };
            otherRunner.startTask(body());
            engine.stepFrames(2);
            other.setActive(true);
            EXPECT_EQ(trace, (Trace{"after-deactivate"}));
        },
        // A waiting condition that stops the task it belongs to.
        [&] {
            auto body = [&]() -> Task {
                Counted c;
                co_await WaitUntil{[&] {
                    runner.stopAllTasks();
                    return true;
                }};
                trace.push_back("first-test-is-immediate");
                co_await WaitUntil{[&] {
                    runner.stopAllTasks();
                    return true;
                }};
                trace.push_back("never");
            };
            runner.startTask(body());
            engine.stepFrames(2);
            EXPECT_EQ(trace, (Trace{}));
        },
        // The same, when the condition is tested in a later frame's task phase.
        [&] {
            int tests = 0;
            auto body = [&]() -> Task {
                Counted c;
                co_await WaitUntil{[&] {
                    if (++tests < 3) {
                        return false;
                    }
                    runner.stopAllTasks();
                    return true;
                }};
                trace.push_back("never");
            };
            runner.startTask(body());
            engine.stepFrames(4);
            EXPECT_EQ(tests, 3);
        },
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE("case " + std::to_string(i));
        trace.clear();
        Counted::live = 0;
        cases[i]();
        EXPECT_EQ(engine.counters().runningTasks, 0u);
        EXPECT_EQ(Counted::live, 0);
        for (const auto& t : trace) {
            EXPECT_NE(t, "never");
        }
    }
}

// A predicate that owns something (here a shared_ptr) is released exactly
// once, and only after the wait; the sanitizer build checks the count.
TEST_F(Tasks, OwningPredicateIsReleasedOnce) {
    auto counter = std::make_shared<int>(0);
    auto body = [](std::shared_ptr<int> c) -> Task {
        auto reached = [c] { return *c >= 3; };
        co_await WaitUntil{reached};
    };
    TaskHandle h = runner.startTask(body(counter));
    for (int i = 0; i < 5; ++i) {
        ++*counter;
        engine.step();
    }
    EXPECT_FALSE(h.running());
    EXPECT_EQ(counter.use_count(), 1);
}

TEST_F(Tasks, StoppedChildReleasesTheTaskWaitingOnIt) {
    TaskHandle child;
    auto childBody = []() -> Task {
        for (;;) {
            co_await NextFrame{};
        }
    };
    auto parent = [&, this]() -> Task {
        child = runner.startTask(childBody());
        co_await child;
        mark("parent-resumed");
    };
    runner.startTask(parent());
    engine.step();
    runner.stopTask(child);
    EXPECT_EQ(trace, (Trace{"parent-resumed@1"}));
}

TEST_F(Tasks, ExceptionInATaskEndsItAndIsLogged) {
    LogCapture log;
    auto body = []() -> Task {
        co_await NextFrame{};
        throw std::runtime_error("boom");
    };
    TaskHandle h = runner.startTask(body());
    engine.step();
    EXPECT_FALSE(h.running());
    EXPECT_TRUE(log.contains("boom"));
}

}  // namespace
}  // namespace engine
