#include <gtest/gtest.h>

#include "engine/engine.h"
#include "engine/log.h"
#include "probe.h"

// Coroutine lambdas here take what they use as parameters (they must not
// capture), under the same names as the locals they are given.
#pragma GCC diagnostic ignored "-Wshadow"

namespace engine {
namespace {

using test::Counted;
using test::Runner;
using Trace = std::vector<std::string>;

class Tasks : public ::testing::Test {
  public:  // task bodies take the fixture as a parameter: coroutine lambdas do not capture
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
    auto body = [](Tasks& t) -> Task {
        Counted c;
        for (int i = 0; i < 3; ++i) {
            t.mark("step");
            co_await NextFrame{};
        }
        t.mark("end");
    };
    TaskHandle h = runner.startTask(body(*this));
    EXPECT_EQ(trace, (Trace{"step@0"}));
    EXPECT_TRUE(h.running());
    engine.stepFrames(3);
    EXPECT_EQ(trace, (Trace{"step@0", "step@1", "step@2", "end@3"}));
    EXPECT_FALSE(h.running());
    EXPECT_EQ(engine.counters().runningTasks, 0u);
}

TEST_F(Tasks, WaitsOnSecondsConditionsEndOfFrameAndOtherTasks) {
    bool flag = false;
    auto child = [](Tasks& t) -> Task {
        t.mark("child");
        co_await WaitSeconds{0.1f};  // 6 frames of 1/60
        t.mark("child-done");
    };
    auto body = [](Tasks& t, const bool& flag, auto child) -> Task {
        co_await WaitSeconds{0.05f};
        t.mark("seconds");
        co_await WaitUntil{[&] { return flag; }};
        t.mark("condition");
        co_await WaitUntil{[] { return true; }};  // already true: no frame passes
        t.mark("no-wait");
        co_await EndOfFrame{};
        t.mark("eof");
        co_await child(t);
        t.mark("after-child");
    };
    runner.startTask(body(*this, flag, child));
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
    auto body = [](Trace& trace) -> Task {
        co_await EndOfFrame{};
        trace.push_back("eof");
    };
    runner.startTask(body(trace));
    engine.step();
    EXPECT_EQ(trace, (Trace{"late", "eof"}));

    trace.clear();
    engine.clock().setTimeScale(0.5f);
    auto wait = [](Tasks& t) -> Task {
        co_await WaitSeconds{1.0f / 60.0f};
        t.mark("woke");
    };
    runner.startTask(wait(*this));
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
            auto body = [](Runner& runner, TaskHandle& self, Trace& trace) -> Task {
                Counted c;
                co_await NextFrame{};
                runner.stopTask(self);
                trace.push_back("after-self-stop");
                co_await NextFrame{};
                trace.push_back("never");
            };
            self = runner.startTask(body(runner, self, trace));
            engine.stepFrames(3);
            EXPECT_EQ(trace, (Trace{"after-self-stop"}));
        },
        // A task stopping all tasks of its own component in its first step.
        [&] {
            runner.startTask(loopForever());
            auto body = [](Runner& runner, Trace& trace) -> Task {
                Counted c;
                runner.stopAllTasks();
                co_await NextFrame{};
                trace.push_back("never");
            };
            runner.startTask(body(runner, trace));
            EXPECT_EQ(runner.runningTaskCount(), 0u);
            engine.step();
        },
        // A task of one component stopping all tasks of another, among them its
        // own parent (which awaits it) and the task that started it.
        [&] {
            auto inner = [](Runner& runner, Runner& otherRunner, Trace& trace) -> Task {
                Counted c;
                co_await NextFrame{};
                otherRunner.stopAllTasks();
                runner.stopAllTasks();
                co_await NextFrame{};
                trace.push_back("never");
            };
            auto outer = [](Runner& runner, Runner& otherRunner, Trace& trace, auto inner) -> Task {
                Counted c;
                co_await otherRunner.startTask(inner(runner, otherRunner, trace));
                trace.push_back("never");
            };
            otherRunner.startTask(loopForever());
            runner.startTask(outer(runner, otherRunner, trace, inner));
            engine.stepFrames(3);
        },
        // A task started from inside another's step, which stops its starter
        // during its own first step.
        [&] {
            TaskHandle starter;
            auto child = [](Runner& runner, const TaskHandle& starter, Trace& trace) -> Task {
                Counted c;
                runner.stopTask(starter);
                co_await NextFrame{};
                trace.push_back("child-continues");
            };
            auto parent = [](Runner& runner, Runner& otherRunner, const TaskHandle& starter,
                             Trace& trace, auto child) -> Task {
                Counted c;
                co_await NextFrame{};
                otherRunner.startTask(child(runner, starter, trace));
                trace.push_back("parent-after-start");
                co_await NextFrame{};
                trace.push_back("never");
            };
            starter = runner.startTask(parent(runner, otherRunner, starter, trace, child));
            engine.stepFrames(3);
            EXPECT_EQ(trace, (Trace{"parent-after-start", "child-continues"}));
        },
        // The component destroyed (at once) while one of its tasks runs.
        [&] {
            SceneObject& doomed = scene.createObject("doomed");
            Runner& r = doomed.addComponent<Runner>();
            r.startTask(loopForever());
            auto body = [](SceneObject& doomed, Trace& trace) -> Task {
                Counted c;
                co_await NextFrame{};
                doomed.scene().destroyImmediate(doomed);
                trace.push_back("after-destroy");
                co_await NextFrame{};
                trace.push_back("never");
            };
            r.startTask(body(doomed, trace));
            engine.stepFrames(3);
            EXPECT_EQ(trace, (Trace{"after-destroy"}));
        },
        // A task deactivating its own object.
        [&] {
            auto body = [](SceneObject& other, Trace& trace) -> Task {
                Counted c;
                other.setActive(false);
                trace.push_back("after-deactivate");
                co_await NextFrame{};
                trace.push_back("never");
            };
            otherRunner.startTask(body(other, trace));
            engine.stepFrames(2);
            other.setActive(true);
            EXPECT_EQ(trace, (Trace{"after-deactivate"}));
        },
        // A waiting condition that stops the task it belongs to.
        [&] {
            auto body = [](Runner& runner, Trace& trace) -> Task {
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
            runner.startTask(body(runner, trace));
            engine.stepFrames(2);
            EXPECT_EQ(trace, (Trace{}));
        },
        // The same, when the condition is tested in a later frame's task phase.
        [&] {
            int tests = 0;
            auto body = [](Runner& runner, int& tests, Trace& trace) -> Task {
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
            runner.startTask(body(runner, tests, trace));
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

// A wait made before it is awaited belongs to the task's frame: stopping the
// task first releases what its predicate holds (the count would stay at 1 if
// the wait had put its predicate anywhere else).
TEST_F(Tasks, WaitNamedBeforeAStopReleasesItsPredicate) {
    auto body = []() -> Task {
        Counted probe;
        auto never = [probe] { return false; };
        WaitUntil wait{never};
        co_await NextFrame{};
        co_await wait;
    };
    TaskHandle h = runner.startTask(body());
    EXPECT_EQ(Counted::live, 2);
    runner.stopTask(h);
    EXPECT_EQ(Counted::live, 0);
}

// Every awaitable may be awaited again: a wait tests its predicate afresh, a
// handle waits for the same task, and a task already started is refused
// cleanly (the failure is logged and ends the task, as any task failure).
TEST_F(Tasks, AwaitingTheSameAwaitableTwice) {
    int n = 0;
    auto waits = [](int& n, Tasks& t) -> Task {
        auto reached = [&n] { return n >= 2; };
        WaitUntil wait{reached};
        co_await wait;
        t.mark("first");
        n = 0;
        co_await wait;
        t.mark("second");
        auto soon = [](Tasks& t) -> Task {
            co_await NextFrame{};
            t.mark("child");
        };
        TaskHandle child = t.runner.startTask(soon(t));
        co_await child;
        co_await child;  // already ended: no frame passes
        t.mark("handle-twice");
        Task once = soon(t);
        co_await std::move(once);
        co_await std::move(once);  // NOLINT(bugprone-use-after-move): the misuse under test
        t.mark("never");
    };
    LogCapture log;
    TaskHandle h = runner.startTask(waits(n, *this));
    for (int i = 0; i < 6; ++i) {
        ++n;
        engine.step();
    }
    EXPECT_FALSE(h.running());
    EXPECT_EQ(trace, (Trace{"first@2", "second@4", "child@5", "handle-twice@5", "child@6"}));
    EXPECT_TRUE(log.contains("unsupported operation"));
}

// A predicate passed as a temporary is copied into the task's record when the
// task suspends; it keeps its captured values over many frames.
TEST_F(Tasks, TemporaryPredicateKeepsItsCapturesAcrossFrames) {
    int counter = 0;
    auto body = [](int& counter, Tasks& t) -> Task {
        const int target = 5;
        int* seen = &counter;
        co_await WaitUntil{[seen, target] { return *seen >= target; }};
        t.mark("reached");
    };
    runner.startTask(body(counter, *this));
    for (int i = 0; i < 8; ++i) {
        ++counter;
        engine.step();
    }
    EXPECT_EQ(trace, (Trace{"reached@5"}));
}

// Frames of ended and stopped tasks go back to the pool and are handed out
// again: a steady game starts tasks without the heap.
TEST_F(Tasks, FramesOfEndedAndStoppedTasksAreReused) {
    auto forever = []() -> Task {
        Counted c;
        for (;;) {
            co_await NextFrame{};
        }
    };
    auto quick = []() -> Task { co_await NextFrame{}; };
    const TaskFrameStats before = taskFrameStats();
    TaskHandle h = runner.startTask(forever());
    runner.startTask(quick());
    EXPECT_EQ(taskFrameStats().live, before.live + 2);
    engine.step();
    runner.stopTask(h);
    EXPECT_EQ(Counted::live, 0);
    EXPECT_EQ(taskFrameStats().live, before.live);
    const std::size_t heap = taskFrameStats().heapAllocations;
    for (int i = 0; i < 10; ++i) {
        runner.startTask(quick());
        h = runner.startTask(forever());
        engine.step();
        runner.stopTask(h);
    }
    EXPECT_EQ(taskFrameStats().heapAllocations, heap);
    EXPECT_EQ(taskFrameStats().live, before.live);
}

TEST_F(Tasks, StoppedChildReleasesTheTaskWaitingOnIt) {
    TaskHandle child;
    auto childBody = []() -> Task {
        for (;;) {
            co_await NextFrame{};
        }
    };
    auto parent = [](Tasks& t, TaskHandle& child, auto childBody) -> Task {
        child = t.runner.startTask(childBody());
        co_await child;
        t.mark("parent-resumed");
    };
    runner.startTask(parent(*this, child, childBody));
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
