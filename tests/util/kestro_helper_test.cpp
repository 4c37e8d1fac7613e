/*
 * Checks the helper's tweens one frame at a time, and its vector, colour, number, text and
 * hierarchy functions by plain calls. The fixture keeps the node being moved apart from the host
 * that runs the tasks, so a test can destroy or reparent the node while its task goes on.
 * startTask() takes a tween's first step at once, so frame counts taken afterwards are one lower
 * than the number of steps. The number culture is shared by all callers and has to be put back
 * after a change.
 */
#include "util/kestro_helper.h"

#include <climits>

#include <gtest/gtest.h>

#include "engine/engine.h"

namespace casting {
namespace {

using engine::Color;
using engine::Vec3;
using K = kestroHelper;

// Has no behaviour of its own; a component is needed to start and stop tasks on.
struct Host : engine::Component {};

class Tweens : public ::testing::Test {
  protected:
    engine::Engine engine;  // 1/60 s frames
    engine::Scene& scene = engine.createScene("s");
    engine::SceneObject& node = scene.createObject("node");
    Host& host = scene.createObject("host").addComponent<Host>();

    // Steps until the task ends; returns the frames it took after the start.
    int runToEnd(engine::TaskHandle h, int limit = 1000) {
        int frames = 0;
        // The limit keeps a task that never ends from hanging the test.
        while (h.running() && frames < limit) {
            engine.step();
            ++frames;
        }
        return frames;
    }
};

TEST_F(Tweens, MoveLandsExactlyWhenTimeIsUpAndEndsOneFrameLater) {
    engine.step();  // a real frame time for the first step
    const Vec3 goal{6, 0, 0};
    auto h = host.startTask(K::MoveToPosition(&node, goal, 0.1f));
    EXPECT_GT(node.position().x, 0.0f) << "moves in the starting frame";
    int frames = 0;
    // Comparing floats exactly works because the tween puts the node on the goal itself when time
    // is up, not on a blend close to it.
    while (node.position() != goal) {
        engine.step();
        ++frames;
    }
    // t reaches 6 frames of 1/60 in the fifth frame after the start.
    EXPECT_EQ(frames, 5);
    EXPECT_TRUE(h.running());
    engine.step();
    EXPECT_FALSE(h.running());
}

// A move to where the node already is ends within startTask(), while a move of zero duration
// arrives there but needs one more frame to end. 3.000001 is inside the margin yet a different
// float from 3, so the position check shows that the node was really put on the goal.
TEST_F(Tweens, MoveEdgeCases) {
    engine.step();
    node.setPosition({1, 2, 3});
    // Already there (within 0.00001): snaps and ends in the first step.
    auto h = host.startTask(K::MoveToPosition(&node, {1, 2, 3.000001f}, 1.0f));
    EXPECT_FALSE(h.running());
    EXPECT_EQ(node.position(), Vec3(1, 2, 3.000001f));
    // Zero duration: arrives in the first step, ends on the next frame.
    h = host.startTask(K::MoveToLocalPosition(&node, {0, 0, 0}, 0.0f));
    EXPECT_EQ(node.localPosition(), Vec3(0, 0, 0));
    EXPECT_TRUE(h.running());
    engine.step();
    EXPECT_FALSE(h.running());
    // A destroyed node ends the task without touching anything.
    h = host.startTask(K::MoveToPosition(&node, {9, 9, 9}, 1.0f));
    // The fixture's `node` must not be used after this; only the handle is looked at.
    scene.destroyImmediate(node);
    engine.step();
    EXPECT_FALSE(h.running());
}

TEST_F(Tweens, YRotationTakesTheShortWayAndEndsOnTheAngle) {
    engine.step();
    node.setLocalEulerAngles({10, 350, 0});
    auto h = host.startTask(K::LerpYRotation(&node, 10, 0.1f));
    std::vector<float> ys{node.localEulerAngles().y};
    runToEnd(h);
    const float y = node.localEulerAngles().y;
    // The same angle may be read back as 10, 370 or -350; adding 360 and taking the remainder
    // turns each into 10.
    EXPECT_NEAR(std::fmod(y + 360.0f, 360.0f), 10.0f, 1e-3f);
    EXPECT_NEAR(node.localEulerAngles().x, 10.0f, 1e-3f) << "x is left as it is";
    EXPECT_GT(ys[0], 350.0f) << "turns forward through 0, not back through 180";
}

TEST_F(Tweens, PathVisitsEachReferenceExactlyAndEndsOnTheLast) {
    engine.step();
    std::vector<K::NodeRef> refs;
    for (int i = 0; i < 4; ++i) {
        auto& r = scene.createObject("ref" + std::to_string(i));
        r.setPosition({static_cast<float>(i) * 10, 0, 0});
        r.setLocalEulerAngles({0, static_cast<float>(i) * 30, 0});
        refs.push_back(&r);
    }
    std::vector<float> xs;
    // Notes the node's x once a frame. Its pointers have no defaults and must be set before the
    // next engine step. The tween's first step runs inside startTask(), outside any frame, and so
    // is not noted.
    struct Recorder : engine::Component {
        std::vector<float>* xs;
        engine::SceneObject* n;
        void lateUpdate() override { xs->push_back(n->position().x); }
    };
    auto& rec = scene.createObject("rec").addComponent<Recorder>();
    rec.xs = &xs;
    rec.n = &node;
    auto h = host.startTask(K::IETransition(&node, refs, 0, 3, 0.05f));
    runToEnd(h);
    EXPECT_EQ(node.position(), Vec3(30, 0, 0));
    EXPECT_NEAR(node.eulerAngles().y, 90.0f, 1e-3f);
    // Each intermediate reference is reached exactly (snapped; the next
    // segment's first step starts from it in the same frame). A segment of
    // three frames' time takes three steps, the snap sharing a frame with the
    // next segment's first step: 9 frames after the starting step.
    EXPECT_EQ(std::count(xs.begin(), xs.end(), 10.0f), 1);
    EXPECT_EQ(std::count(xs.begin(), xs.end(), 20.0f), 1);
    // Steps 1 to 3, 4 to 6 and 7 to 9 make the three segments and a tenth only ends the task. The
    // first ran inside startTask(), which leaves 9 frames.
    EXPECT_EQ(xs.size(), 9u);

    // _from == _to: nothing moves.
    node.setPosition({-5, 0, 0});
    // The node is not even put on reference 2, which stands at x 20.
    h = host.startTask(K::IETransition(&node, refs, 2, 2, 0.05f));
    EXPECT_FALSE(h.running());
    EXPECT_EQ(node.position(), Vec3(-5, 0, 0));
    // No references: ends at once.
    h = host.startTask(K::IETransition(&node, {}, 0, 3, 0.05f));
    EXPECT_FALSE(h.running());
}

TEST_F(Tweens, PivotTransitionWithZeroTimeLeavesTheNodeUnparentedAndUnmoved) {
    engine.step();
    auto& pivot = scene.createObject("pivot");
    auto& target = scene.createObject("target");
    target.setPosition({0, 5, 0});
    node.setPosition({1, 0, 0});
    auto h = host.startTask(K::IETransition(&node, &target, &pivot, 0.0f));
    EXPECT_FALSE(h.running());
    EXPECT_EQ(node.parent(), nullptr);
    EXPECT_EQ(node.position(), Vec3(1, 0, 0));

    // Gives the pivot a quarter turn to undo; at identity there would be no swing to see.
    pivot.setLocalEulerAngles({0, 90, 0});
    h = host.startTask(K::IETransition(&node, &target, &pivot, 1.0f));
    EXPECT_EQ(node.parent(), &pivot);
    runToEnd(h);
    EXPECT_EQ(node.parent(), nullptr);
    EXPECT_LT(glm::length(node.position() - target.position()), 0.5f)
        << "glides close to the target";
    EXPECT_LT(std::fabs(pivot.eulerAngles().y), 5.0f) << "the pivot swung back towards identity";
}

// Stopped during the swing (its owner left the screen), the transition lets
// go of the node where it stands, so that destroying the pivot's owner does
// not destroy the node.
TEST_F(Tweens, PivotTransitionStoppedDuringTheSwingLetsGoOfTheNode) {
    engine.step();
    auto& owner = scene.createObject("owner");
    // As a child of the owner, the pivot is destroyed along with it, and so would be anything
    // still hanging below the pivot.
    auto& pivot = scene.createObject("pivot", &owner);
    auto& target = scene.createObject("target");
    pivot.setLocalEulerAngles({0, 90, 0});
    node.setPosition({1, 0, 0});
    auto h = host.startTask(K::IETransition(&node, &target, &pivot, 2.0f));
    // Half a second of the two, so the node still hangs on the pivot; the ASSERT ends the test if
    // it does not.
    engine.stepFrames(30);
    ASSERT_EQ(node.parent(), &pivot);
    const Vec3 where = node.position();
    host.stopTask(h);
    EXPECT_EQ(node.parent(), nullptr);
    // Compares world positions, because the local position changes its meaning when the parent
    // goes.
    EXPECT_LT(glm::length(node.position() - where), 1e-5f);
    // Turns false once its object is destroyed, so the node's survival can be tested without
    // touching the node.
    engine::Ref<engine::SceneObject> kept(&node);
    scene.destroyImmediate(owner);
    EXPECT_TRUE(kept);
}

TEST_F(Tweens, FadeColorReportsEachStepAndEndsOnTheGoal) {
    engine.step();
    // 0.05 s is three frames of 1/60, so the callback runs three times and the first report is a
    // third of the way. The frame that ends the task reports nothing.
    std::vector<Color> seen;
    auto h = host.startTask(K::FadeColor(Color{0, 0, 0, 0}, Color{1, 1, 1, 1}, 0.05f,
                                         [&](Color c) { seen.push_back(c); }));
    runToEnd(h);
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_NEAR(seen[0].r, 1.0f / 3.0f, 1e-5f);
    EXPECT_EQ(seen.back(), (Color{1, 1, 1, 1}));

    // Not an engine type: it shows that the fade over a Ref works with a class that offers a life
    // token, a colour getter and a setter.
    struct Label {
        Color c{1, 0, 0, 1};
        std::shared_ptr<char> token = std::make_shared<char>(0);
        const std::shared_ptr<char>& lifeToken() const { return token; }
        Color color() const { return c; }
        void setColor(Color v) { c = v; }
    } label;
    h = host.startTask(K::FadeColor(engine::Ref<Label>(&label), Color{0, 0, 1, 0}, 0.0f));
    EXPECT_EQ(label.c, (Color{0, 0, 1, 0}));
}

TEST(KestroHelper, VectorAndColourHelpers) {
    EXPECT_EQ(K::SetXYZ({9, 9, 9}, 1, 2, 3), Vec3(1, 2, 3));
    EXPECT_EQ(K::AddXY({1, 2, 3}, 0, 0), Vec3(1, 2, 3));
    EXPECT_EQ(K::SetXZ({1, 2, 3}, 7, 8), Vec3(7, 2, 8));
    EXPECT_EQ(K::SetAlpha({0.1f, 0.2f, 0.3f, 1}, 5), (Color{0.1f, 0.2f, 0.3f, 5}));
    EXPECT_TRUE(K::AlmostEqual({0, 0, 0, 0}, {0, 0, 0, 1}, 0.0f)) << "alpha is ignored";
    // 0.5, 0.75 and 0.25 are exact in binary, so the difference equals the margin with no rounding
    // to blur the result.
    EXPECT_TRUE(K::AlmostEqual({0.5f, 0, 0, 1}, {0.75f, 0, 0, 1}, 0.25f))
        << "the margin is inclusive";
    // Any comparison with NaN is false, so the helper has to ask whether the difference is within
    // the margin, not whether it is outside.
    EXPECT_FALSE(K::AlmostEqual({NAN, 0, 0, 1}, {0, 0, 0, 1}, 1.0f));
}

TEST(KestroHelper, NumberFormats) {
    // 999 and 1000 stand on either side of the first separator. INT_MIN has no positive
    // counterpart in 32 bits, so its digits cannot be had by negating it as an int.
    const std::pair<std::int32_t, const char*> cases[] = {
        {0, "0"},
        {7, "7"},
        {999, "999"},
        {1000, "1,000"},
        {-50, "-50"},
        {-1000, "-1,000"},
        {1234567, "1,234,567"},
        {INT_MAX, "2,147,483,647"},
        {INT_MIN, "-2,147,483,648"},
    };
    for (const auto& [v, text] : cases) {
        EXPECT_EQ(K::NumberToString(v), text);
    }
    EXPECT_EQ(K::NumberAsMoney(-50), "$-50");
    EXPECT_EQ(K::NumberAsMoney(1500), "$1,500");
    K::SetCulture({.groupSeparator = ".", .negativeSign = "-"});
    EXPECT_EQ(K::NumberToString(1234567), "1.234.567");
    // Puts the default culture back; otherwise later tests in this process would format with dots.
    K::SetCulture({});
}

TEST(KestroHelper, ReplaceAllNeverRescansWhatItPutIn) {
    EXPECT_EQ(replaceAll("a#b#", "#", "<br>"), "a<br>b<br>");
    // Searching again from the start of the inserted text would find a new "*" each time and never
    // finish.
    EXPECT_EQ(replaceAll("**", "*", "**"), "****");
    EXPECT_EQ(replaceAll("abc", "", "x"), "abc");
    EXPECT_EQ(replaceAll("", "#", "x"), "");
}

TEST(KestroHelper, ActivateInHierarchyWakesOnlyTheParent) {
    engine::Engine e;
    auto& s = e.createScene("s");
    auto& grand = s.createObject("grand");
    auto& parent = s.createObject("parent", &grand);
    auto& obj = s.createObject("obj", &parent);
    parent.setActive(false);
    obj.setActive(false);
    K::ActivateInHierarchy(obj);
    EXPECT_TRUE(parent.activeSelf());
    EXPECT_TRUE(obj.activeInHierarchy());

    // `obj` keeps its own active flag from the first half, so once the parent is awake only the
    // grandparent can hide it.
    grand.setActive(false);
    parent.setActive(false);
    K::ActivateInHierarchy(obj);
    EXPECT_TRUE(parent.activeSelf());
    EXPECT_FALSE(obj.activeInHierarchy()) << "an inactive grandparent keeps it hidden";
}

}  // namespace
}  // namespace casting
