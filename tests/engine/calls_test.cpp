/*
 * Checks that component methods can be called by a string name, either at once or on a later
 * frame. Caller registers its methods under such names, and each one that runs appends its name
 * and the current frame number to a list. The expected lists therefore prove order, count and
 * timing in one comparison. Scheduled calls run while the engine steps, so nothing delayed shows
 * up until a test steps it.
 */
#include <gtest/gtest.h>

#include "engine/engine.h"
#include "engine/log.h"
#include "probe.h"

namespace engine {
namespace {

// A component with operations of each shape the scene bindings use.
class Caller : public Component {
  public:
    std::vector<std::string> calls;

    void Hide() { note("Hide"); }
    void SetLevel(int level) { note("SetLevel " + std::to_string(level)); }
    void Toggle(bool on) { note(on ? "Toggle on" : "Toggle off"); }
    void Again() {
        note("Again");
        invoke("Hide", 0.0f);  // scheduled from a call: runs next frame
    }
    // A coroutine: the part before co_await runs inside the call itself, the rest on the next
    // frame, giving start@0 and end@1.
    Task Shake() {
        note("Shake start");
        co_await NextFrame{};
        note("Shake end");
    }

  protected:
    // Names given here are the only ones callOperation, invoke and sendMessage can find on this
    // component; one left out is reported as unknown.
    void registerOperations() override {
        addOperation("Hide", &Caller::Hide);
        addOperation("SetLevel", &Caller::SetLevel);
        addOperation("Toggle", &Caller::Toggle);
        addOperation("Again", &Caller::Again);
        addOperation("Shake", &Caller::Shake);
    }

  private:
    // Stamps the entry with the frame, so "Hide@3" means Hide ran during the third step.
    void note(const std::string& s) {
        calls.push_back(s + "@" + std::to_string(engine().clock().frameCount()));
    }
};

class NamedCalls : public ::testing::Test {
  protected:
    Engine engine;  // 1/60 s frames
    Scene& scene = engine.createScene("main");
    SceneObject& obj = scene.createObject("obj");
    Caller& caller = obj.addComponent<Caller>();
    using Calls = std::vector<std::string>;
};

TEST_F(NamedCalls, OperationsByNameWithArguments) {
    EXPECT_TRUE(caller.callOperation("SetLevel", 4));
    EXPECT_TRUE(caller.callOperation("Toggle", true));
    EXPECT_TRUE(caller.callOperation("Hide"));
    EXPECT_TRUE(obj.sendMessage("Shake"));
    EXPECT_EQ(caller.runningTaskCount(), 1u);
    LogCapture log;
    EXPECT_FALSE(caller.callOperation("Missing"));
    EXPECT_TRUE(log.contains("Missing"));
    engine.step();
    EXPECT_EQ(caller.calls,
              (Calls{"SetLevel 4@0", "Toggle on@0", "Hide@0", "Shake start@0", "Shake end@1"}));
}

TEST_F(NamedCalls, DelayedCallRunsOnceWhenDue) {
    caller.invoke("Hide", 0.05f);  // three frames
    EXPECT_TRUE(caller.isInvoking("Hide"));
    EXPECT_FALSE(caller.isInvoking("Toggle"));
    // Two frames more than needed, to show that the call does not repeat.
    engine.stepFrames(5);
    EXPECT_EQ(caller.calls, (Calls{"Hide@3"}));
    EXPECT_FALSE(caller.isInvoking());
}

TEST_F(NamedCalls, RepeatedCallKeepsItsIntervalAndCancels) {
    // Due times advance from the schedule, not from the frame that ran the call: 0, 0.05 and 0.10
    // s fall on frames 1, 3 and 6. Counting from the actual run would give 1, 4 and 7.
    caller.invokeRepeating("Hide", 0.0f, 0.05f);
    engine.stepFrames(7);
    EXPECT_EQ(caller.calls, (Calls{"Hide@1", "Hide@3", "Hide@6"}));
    caller.cancelInvoke("Hide");
    EXPECT_FALSE(caller.isInvoking("Hide"));
    engine.stepFrames(5);
    EXPECT_EQ(caller.calls.size(), 3u);
}

TEST_F(NamedCalls, CallScheduledByACallWaitsForTheNextFrame) {
    caller.invoke("Again", 0.0f);
    engine.step();
    engine.step();
    EXPECT_EQ(caller.calls, (Calls{"Again@1", "Hide@2"}));
}

TEST_F(NamedCalls, PendingCallsSurviveDeactivationAndEndWithTheComponent) {
    // One frame is about 0.0167 s, short of 0.02, so the call runs on frame 2, although the object
    // is inactive by then.
    caller.invoke("Hide", 0.02f);
    obj.setActive(false);
    engine.stepFrames(2);
    EXPECT_EQ(caller.calls, (Calls{"Hide@2"}));

    caller.invokeRepeating("Hide", 0.0f, 0.02f);
    caller.invoke("Toggle", 1.0f);
    EXPECT_EQ(engine.counters().pendingCalls, 2u);
    // Destroys at once, so both pending calls must be gone before the next step. The references
    // obj and caller dangle from here on; use only the engine.
    scene.destroyImmediate(obj);
    EXPECT_EQ(engine.counters().pendingCalls, 0u);
    engine.stepFrames(3);  // nothing may call into the destroyed component
}

TEST_F(NamedCalls, UnknownNameIsRefusedWithTheUsualLine) {
    LogCapture log;
    // The name is checked when scheduling, not when due, so nothing is left pending.
    caller.invoke("NoSuchOperation", 0.0f);
    EXPECT_TRUE(log.contains("Trying to Invoke method: NoSuchOperation couldn't be called."));
    EXPECT_FALSE(caller.isInvoking());
}

TEST_F(NamedCalls, ClonesGetTheirOwnOperations) {
    SceneObject& copy = scene.clone(obj);
    Caller* c = copy.getComponent<Caller>();
    ASSERT_NE(c, nullptr);
    // The copy's operations must be bound to the copy; bound to the original, this entry would
    // land in caller.calls.
    c->callOperation("Hide");
    EXPECT_EQ(c->calls, (Calls{"Hide@0"}));
    EXPECT_TRUE(caller.calls.empty());
}

}  // namespace
}  // namespace engine
