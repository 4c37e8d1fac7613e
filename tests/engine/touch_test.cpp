/*
 * Drives the touch pipeline through whole engine frames and checks what handlers receive. Raw
 * touches go in through TouchInjector or TouchInput::queue, wait there, and become start, held and
 * end events during engine.step(). Handlers turn them into text lines that begin with the frame
 * number, so comparing a journal checks order, timing and content at once. The later tests add
 * what an event carries or can work out: the over-UI flag, world points and the picked object. The
 * last ones check that injected swipes spread over the right number of frames.
 */
#include "engine/touch.h"

#include <cmath>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/camera.h"
#include "engine/engine.h"
#include "engine/log.h"
#include "engine/pick.h"

namespace engine {
namespace {

using Journal = std::vector<std::string>;

// The switch has no default, so a compiler can warn when a new phase is added without a name. The
// "?" is reached by a value outside the named phases.
const char* phaseName(TouchPhase p) {
    switch (p) {
        case TouchPhase::Start:
            return "start";
        case TouchPhase::Held:
            return "held";
        case TouchPhase::End:
            return "end";
    }
    return "?";
}

// "<frame>:<phase> f<finger> (x,y) d(dx,dy)", whole pixels.
std::string describe(const Engine& engine, const TouchEvent& e) {
    char buf[128];
    // The casts match %llu and %g whatever integer and float types the engine uses. %g prints a
    // whole float without decimals, so 100.0f becomes "100" and the expected strings stay short.
    std::snprintf(buf, sizeof buf, "%llu:%s f%d (%g,%g) d(%g,%g)",
                  static_cast<unsigned long long>(engine.clock().frameCount()), phaseName(e.phase),
                  e.fingerId, static_cast<double>(e.position.x), static_cast<double>(e.position.y),
                  static_cast<double>(e.delta.x), static_cast<double>(e.delta.y));
    return buf;
}

// Subscribes itself to all three events and records what it gets.
class Recorder : public Component {
  public:
    // The journal is held by plain pointer and not owned, so it must outlive this component.
    Recorder(Journal* journal, std::string tag = {}) : m_journal(journal), m_tag(std::move(tag)) {}

    // Needs engine(), so it is called after the component has been added to an object, not from
    // the constructor. It keeps no subscription handles: handlers bound to a component are dropped
    // when that component is destroyed.
    void listen() {
        TouchInput& in = TouchInput::of(engine());
        in.touchStart.subscribe(*this, &Recorder::onStart);
        in.touchHeld.subscribe(*this, &Recorder::onHeld);
        in.touchEnd.subscribe(*this, &Recorder::onEnd);
    }

    std::vector<TouchEvent> events;
    std::function<void(const TouchEvent&)> also;  // runs after recording

    void onStart(const TouchEvent& e) { record(e); }
    void onHeld(const TouchEvent& e) { record(e); }
    void onEnd(const TouchEvent& e) { record(e); }

  private:
    // The event is stored before `also` runs, so a callback that looks at events.size() already
    // counts the event it was called for. The journal line uses the event's own phase, not the
    // method it arrived through.
    void record(const TouchEvent& e) {
        events.push_back(e);
        m_journal->push_back(m_tag + describe(engine(), e));
        if (also) {
            also(e);
        }
    }
    Journal* m_journal;
    std::string m_tag;
};

// Member order matters here. Scene, input and injector are built from the engine, so they follow
// it, and members are destroyed in reverse, which lets recorders still reach the journal while the
// engine goes down.
class Touch : public ::testing::Test {
  protected:
    Touch() { engine.addService<Screen>(); }  // 1080 x 1920

    Journal journal;  // outlives the engine
    Engine engine;
    Scene& scene = engine.createScene("main");
    TouchInput& input = TouchInput::of(engine);
    TouchInjector inject{engine};

    // The scene owns the recorder and the caller gets a reference. Handlers run in the order they
    // subscribed, so the order of addRecorder calls is the order of lines within one event.
    Recorder& addRecorder(const std::string& tag = {}) {
        auto& r = scene.createObject("rec" + tag).addComponent<Recorder>(&journal, tag);
        r.listen();
        return r;
    }
};

// ---- event stream -------------------------------------------------------------

TEST_F(Touch, DragDeliversStartHeldEveryFrameAndEndWithPositionsAndDeltas) {
    Recorder& rec = addRecorder();
    // Queued before any frame has run, so the start is delivered in frame 1 but stamped with time
    // 0.
    inject.press({100, 200});
    engine.step();
    EXPECT_TRUE(input.touching());
    engine.step();  // finger still, held anyway
    // The two moves give one held event with the last position and the whole way since the
    // previous event: (160,220) - (100,200) = (60,20).
    inject.move({150, 210});
    inject.move({160, 220});  // merged into one held event
    engine.step();
    // Taken before the release is queued. A raw touch is stamped with the clock as it stands when
    // queued, so the end delivered in frame 4 still carries the time of frame 3.
    const double heldAt = engine.clock().unscaledTime();
    inject.release({170, 230});
    engine.step();
    engine.step();  // nothing after the end
    EXPECT_FALSE(input.touching());

    EXPECT_EQ(journal, (Journal{"1:start f0 (100,200) d(0,0)", "2:held f0 (100,200) d(0,0)",
                                "3:held f0 (160,220) d(60,20)", "4:end f0 (170,230) d(10,10)"}));
    // An assert rather than an expect, because the checks below index into the events.
    ASSERT_EQ(rec.events.size(), 4u);
    for (const TouchEvent& e : rec.events) {
        EXPECT_EQ(e.startPosition, Vec2(100, 200));
        EXPECT_DOUBLE_EQ(e.startTime, 0.0) << "pressed before the first frame";
        EXPECT_FALSE(e.overUi);
        EXPECT_FALSE(e.pickedObject);
    }
    // Held events carry the frame's time; the end carries the release stamp.
    EXPECT_EQ(rec.events[2].time, heldAt);
    EXPECT_EQ(rec.events[3].time, heldAt) << "released between frames 3 and 4";
}

// Plays tables of raw touches against a fresh engine per case. Each inner list is queued as one
// batch and followed by one step, so its index plus one is the frame number seen in the journal.
TEST(TouchStream, RawSequencesBecomeEventsOneFingerAtATime) {
    struct Op {
        RawTouch::Kind kind;
        int finger;
        Vec2 pos;
    };
    using K = RawTouch::Kind;
    struct Case {
        const char* name;
        // An empty inner list is a frame without input, in which a finger that is down still
        // yields a held event.
        std::vector<std::vector<Op>> frames;
        Journal expected;
        // Text the log must contain, or nullptr when the case does not look at the log.
        const char* logged;
    };
    const float nan = std::nanf("");
    // Finger 3 owns the touch in the second case, so finger 4's press, move and lift leave no
    // trace and finger 3 is held at (1,1) until its own lift. In the lift-and-press case frame 2
    // yields an end and then a start, and held resumes in frame 3. A second press of a finger
    // already down is logged and leaves the first start as it was.
    const std::vector<Case> cases = {
        {"press and release in one frame",
         {{{K::Down, 0, {1, 1}}, {K::Move, 0, {5, 1}}, {K::Up, 0, {9, 1}}}},
         {"1:start f0 (1,1) d(0,0)", "1:end f0 (9,1) d(8,0)"},
         nullptr},
        {"a second finger is ignored while the first is down",
         {{{K::Down, 3, {1, 1}}},
          {{K::Down, 4, {50, 50}}, {K::Move, 4, {60, 60}}},
          {{K::Up, 4, {70, 70}}, {K::Up, 3, {2, 2}}}},
         {"1:start f3 (1,1) d(0,0)", "2:held f3 (1,1) d(0,0)", "3:end f3 (2,2) d(1,1)"},
         nullptr},
        {"moves and lifts of a finger that is not down are ignored",
         {{{K::Move, 0, {1, 1}}, {K::Up, 0, {1, 1}}}},
         {},
         nullptr},
        {"lift and press again in one frame: no held between",
         {{{K::Down, 0, {1, 1}}}, {{K::Up, 0, {2, 2}}, {K::Down, 0, {8, 8}}}, {}},
         {"1:start f0 (1,1) d(0,0)", "2:end f0 (2,2) d(1,1)", "2:start f0 (8,8) d(0,0)",
          "3:held f0 (8,8) d(0,0)"},
         nullptr},
        {"pressing a finger that is already down",
         {{{K::Down, 0, {1, 1}}, {K::Down, 0, {5, 5}}}},
         {"1:start f0 (1,1) d(0,0)"},
         "finger 0 pressed while already down"},
        {"a non-finite position", {{{K::Down, 0, {nan, 1}}}}, {}, "non-finite position"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Journal got;
        // Created before the engine, so it also catches what is logged while raw touches are
        // queued.
        LogCapture log;
        Engine e;
        TouchInput& in = TouchInput::of(e);
        auto record = [&](const TouchEvent& ev) { got.push_back(describe(e, ev)); };
        // The returned handles must stay in variables: a function handler is removed as soon as
        // its subscription object is destroyed.
        auto s1 = in.touchStart.subscribe(record);
        auto s2 = in.touchHeld.subscribe(record);
        auto s3 = in.touchEnd.subscribe(record);
        for (const auto& frame : c.frames) {
            for (const Op& op : frame) {
                in.queue(RawTouch{.kind = op.kind, .finger = op.finger, .position = op.pos});
            }
            e.step();
        }
        EXPECT_EQ(got, c.expected);
        if (c.logged != nullptr) {
            EXPECT_TRUE(log.contains(c.logged));
        }
    }
}

TEST_F(Touch, DisabledInputDeliversNothingAndForgetsTheTouchInProgress) {
    addRecorder();
    input.setEnabled(false);
    inject.press({10, 10});
    inject.swipe({0, 0}, {100, 0}, 3);
    // Five steps outlast the three-frame swipe, which needs four, so nothing of it is left to
    // arrive after input is enabled. They also bring the frame count to 5, which is why the next
    // start is in frame 6.
    engine.stepFrames(5);
    EXPECT_TRUE(journal.empty());

    input.setEnabled(true);
    inject.press({10, 10});
    engine.step();
    inject.move({20, 10});
    input.setEnabled(false);  // drops the move and forgets the touch
    EXPECT_FALSE(input.touching());
    engine.step();
    input.setEnabled(true);
    // The finger was forgotten, so its move and lift match no touch in progress and are ignored,
    // although the injector never lifted it before.
    inject.move({30, 10});
    inject.release({40, 10});  // the forgotten finger's lift: no end
    engine.stepFrames(2);
    inject.press({50, 10});
    engine.step();
    // The frames add up as 5 disabled, 1 for the start, 1 disabled again and 2 for the ignored
    // lift, so the new press lands in frame 10.
    EXPECT_EQ(journal, (Journal{"6:start f0 (10,10) d(0,0)", "10:start f0 (50,10) d(0,0)"}));
}

TEST_F(Touch, DisablingDuringDeliveryFinishesThatEventOnlyAndDropsLaterInput) {
    Recorder& a = addRecorder("a:");
    addRecorder("b:");
    // Runs inside a's handler, before b has had its turn. The event being delivered still reaches
    // b, while the release queued for the same frame is thrown away.
    a.also = [this](const TouchEvent&) { input.setEnabled(false); };
    inject.press({1, 1});
    inject.release({2, 2});
    engine.stepFrames(2);
    EXPECT_EQ(journal, (Journal{"a:1:start f0 (1,1) d(0,0)", "b:1:start f0 (1,1) d(0,0)"}));
    EXPECT_FALSE(input.enabled());
}

// ---- subscription -------------------------------------------------------------

TEST_F(Touch, SubscriptionIsByIdentityAndDeliversOnce) {
    Recorder& a = addRecorder("a:");
    Recorder& b = addRecorder("b:");
    // A component handler is identified by the pair of object and method. Adding the same pair
    // again returns false and changes nothing.
    EXPECT_FALSE(input.touchStart.subscribe(a, &Recorder::onStart)) << "already subscribed";
    EXPECT_TRUE(input.touchStart.subscribe(a, &Recorder::onEnd))
        << "another method is another handler";
    EXPECT_TRUE(input.touchEnd.unsubscribe(b, &Recorder::onEnd));
    EXPECT_FALSE(input.touchEnd.unsubscribe(b, &Recorder::onEnd)) << "harmless the second time";
    // This pair was never subscribed to touchEnd, so there is nothing to remove.
    EXPECT_FALSE(input.touchEnd.unsubscribe(b, &Recorder::onStart));
    EXPECT_TRUE(input.touchEnd.subscribed(a, &Recorder::onEnd));
    EXPECT_FALSE(input.touchEnd.subscribed(b, &Recorder::onEnd));

    inject.press({1, 1});
    inject.release({1, 1});
    engine.step();
    // a hears the start twice, the second time after b, because its onEnd was added to touchStart
    // last. That line still says "start" since the phase comes from the event. b has no end line
    // because it left touchEnd.
    EXPECT_EQ(journal, (Journal{"a:1:start f0 (1,1) d(0,0)", "b:1:start f0 (1,1) d(0,0)",
                                "a:1:start f0 (1,1) d(0,0)", "a:1:end f0 (1,1) d(0,0)"}));
}

TEST_F(Touch, FunctionHandlersLiveAsLongAsTheirSubscription) {
    int calls = 0;
    // Plain functions have no identity to compare, so subscribing this one several times gives
    // several independent handlers.
    auto count = [&](const TouchEvent&) { ++calls; };
    TouchSubscription kept = input.touchStart.subscribe(count);
    TouchSubscription moved;
    {
        TouchSubscription scoped = input.touchStart.subscribe(count);
        // Moving hands the subscription over. When `scoped` goes out of scope it no longer holds
        // anything, so the handler stays; two handlers are left, `kept` and `moved`.
        moved = std::move(scoped);
        (void)input.touchStart.subscribe(count);  // dropped at once
    }
    EXPECT_TRUE(moved.active());
    EXPECT_EQ(input.touchStart.handlerCount(), 2u);
    inject.press({1, 1});
    engine.step();
    EXPECT_EQ(calls, 2);

    // The second reset finds nothing to remove and must not disturb the handler that `kept` still
    // holds.
    moved.reset();
    moved.reset();
    EXPECT_FALSE(moved.active());
    EXPECT_EQ(input.touchStart.handlerCount(), 1u);
    // An empty function is refused with an inactive subscription instead of being stored and
    // called later.
    EXPECT_FALSE(input.touchStart.subscribe(TouchSignal::Function{}).active());
}

TEST(TouchSubscriptionLifetime, OutlivingTheEngineIsHarmless) {
    // Declared outside the engine's block on purpose: the subscription outlives the signal it
    // points into, must then report itself inactive, and must not reach into the dead engine on
    // reset.
    TouchSubscription sub;
    {
        Engine engine;
        sub = TouchInput::of(engine).touchEnd.subscribe([](const TouchEvent&) {});
        EXPECT_TRUE(sub.active());
    }
    EXPECT_FALSE(sub.active());
    sub.reset();
}

TEST_F(Touch, HandlersMayChangeSubscriptionsDuringDelivery) {
    Recorder& a = addRecorder("a:");
    Recorder& b = addRecorder("b:");
    // Built without listen(), so c hears nothing until a subscribes it, and then touchStart alone.
    Recorder& c = scene.createObject("c").addComponent<Recorder>(&journal, "c:");
    // On the first start a removes b, removes and re-adds itself and adds c:
    // b gets nothing more, a and c get the next event and not this one's rest.
    a.also = [&](const TouchEvent& e) {
        // Limits the changes to the first start. The current event is already recorded, so the
        // size is 1 on that call and larger on later ones.
        if (e.phase != TouchPhase::Start || a.events.size() > 1) {
            return;
        }
        input.touchStart.unsubscribe(b, &Recorder::onStart);
        input.touchStart.unsubscribe(a, &Recorder::onStart);
        input.touchStart.subscribe(a, &Recorder::onStart);
        input.touchStart.subscribe(c, &Recorder::onStart);
    };
    inject.press({1, 1});
    inject.release({1, 1});
    inject.press({2, 2});
    engine.step();
    // b was taken off touchStart but not touchEnd, so it still records the end. The second start
    // goes to a and then c, the order in which they were added during the first.
    EXPECT_EQ(journal, (Journal{"a:1:start f0 (1,1) d(0,0)", "a:1:end f0 (1,1) d(0,0)",
                                "b:1:end f0 (1,1) d(0,0)", "a:1:start f0 (2,2) d(0,0)",
                                "c:1:start f0 (2,2) d(0,0)"}));
    EXPECT_EQ(input.touchStart.handlerCount(), 2u);
}

TEST_F(Touch, DestroyedSubscribersAreDroppedNeverCalled) {
    Recorder& a = addRecorder("a:");
    Recorder& b = addRecorder("b:");
    Recorder& c = addRecorder("c:");
    // b is destroyed while the start is being delivered and before its turn, so delivery has to
    // notice that and pass over it.
    a.also = [&](const TouchEvent&) { scene.destroyImmediate(b.object()); };
    scene.destroyImmediate(c);
    // Destroying c already took it out of the count, without an event having to pass first.
    EXPECT_EQ(input.touchStart.handlerCount(), 2u);

    inject.press({1, 1});
    engine.step();
    EXPECT_EQ(journal, (Journal{"a:1:start f0 (1,1) d(0,0)"}));
    EXPECT_EQ(input.touchStart.handlerCount(), 1u);

    LogCapture log;
    Recorder& d = addRecorder("d:");
    scene.destroyImmediate(d);
    EXPECT_FALSE(input.touchEnd.subscribe(d, &Recorder::onEnd));
    EXPECT_TRUE(log.contains("target is destroyed"));
}

// ---- over UI, world points, picking --------------------------------------------

TEST_F(Touch, OverUiFlagComesFromTheHookAtEachEventPosition) {
    Recorder& rec = addRecorder();
    EXPECT_FALSE(input.isOverUi({0, 0})) << "no hook: nothing is over UI";
    // Screen y grows upwards from the bottom edge, so y below 100 is a strip at the bottom.
    input.setOverUiTest([](Vec2 p) { return p.y < 100.0f; });  // a bottom toolbar
    inject.press({10, 50});
    engine.step();
    inject.move({10, 500});
    engine.step();
    inject.release({10, 90});
    engine.step();
    ASSERT_EQ(rec.events.size(), 3u);
    // The flag is worked out afresh at y = 50, 500 and 90. It is not remembered from where the
    // touch began.
    EXPECT_TRUE(rec.events[0].overUi);
    EXPECT_FALSE(rec.events[1].overUi);
    EXPECT_TRUE(rec.events[2].overUi);

    input.setOverUiTest(nullptr);
    EXPECT_FALSE(input.isOverUi({10, 50}));
}

TEST_F(Touch, WorldPointGoesThroughTheMainCameraAtTheGivenDepth) {
    Recorder& rec = addRecorder();
    inject.press({540, 960});
    engine.step();
    ASSERT_EQ(rec.events.size(), 1u);
    {
        LogCapture log;
        // Without a camera the screen position is returned unchanged with the depth as z. The
        // second call gives the same answer but adds no log line.
        EXPECT_EQ(rec.events[0].worldPoint(5.0f), Vec3(540, 960, 5)) << "no camera";
        EXPECT_EQ(rec.events[0].worldPoint(5.0f), Vec3(540, 960, 5));
        EXPECT_EQ(log.lines().size(), 1u) << "the fallback is logged once";
    }

    // The stored event gives a different answer once a camera exists, because worldPoint looks up
    // the main camera when it is called, not when the event was made.
    SceneObject& camObj = scene.createObject("cam");
    camObj.setPosition({2, 1, -10});
    Camera& cam = camObj.addComponent<Camera>();
    // The centre of the screen lies on the camera's axis; the right edge at
    // depth 10 lies tan(30 deg) * 10 * aspect to the right of it.
    EXPECT_TRUE(approximately(rec.events[0].worldPoint(10.0f), Vec3(2, 1, 0)));
    inject.release({1080, 960});
    engine.step();
    const Vec3 edge = rec.events[1].worldPoint(10.0f);
    // The aspect is 0.5625, so the offset is 0.5774 * 10 * 0.5625 = 3.248 and the edge lies at x =
    // 5.248.
    EXPECT_NEAR(edge.x, 2.0f + std::tan(glm::radians(30.0f)) * 10.0f * (1080.0f / 1920.0f), 1e-4f);
    EXPECT_EQ(edge, cam.screenToWorldPoint({1080, 960, 10}));
}

// Adds a camera at z = -10 that looks along +Z. The ray through the screen centre then runs down
// the z axis, so a surface at depth z is hit at distance z + 10.
class Picking : public Touch {
  protected:
    Picking() {
        SceneObject& camObj = scene.createObject("cam");
        camObj.setPosition({0, 0, -10});
        camera = &camObj.addComponent<Camera>();
    }

    SceneObject& shapeAt(const std::string& name, Vec3 pos, PickShape shape) {
        SceneObject& o = scene.createObject(name);
        o.setPosition(pos);
        o.addComponent<PickShape>(shape);
        return o;
    }
    std::string picked(Vec2 screen) {
        // The result is an empty Ref when nothing is hit, hence the test before name().
        Ref<SceneObject> o = pickObject(engine, *camera, screen);
        return o ? o->name() : "none";
    }

    Camera* camera = nullptr;
    const Vec2 centre{540, 960};
};

TEST_F(Picking, TheNearestLiveShapeUnderThePointWins) {
    // The sphere's front is at z = 9, distance 19, well behind the box around the origin. Both lie
    // on the centre ray, so distance alone decides.
    SceneObject& far = shapeAt("far", {0, 0, 10}, PickShape(PickShape::Sphere{.radius = 1.0f}));
    SceneObject& near = shapeAt("near", {0, 0, 0}, PickShape(PickShape::Box{}));
    EXPECT_EQ(picked(centre), "near");
    EXPECT_EQ(picked({0, 0}), "none") << "the corner ray misses both";

    near.setActive(false);
    EXPECT_EQ(picked(centre), "far");
    // Same place and radius as `far`, so both are hit at distance 19.
    SceneObject& twin = shapeAt("twin", {0, 0, 10}, PickShape(PickShape::Sphere{.radius = 1.0f}));
    EXPECT_EQ(picked(centre), "far") << "on a tie the shape that went live first wins";
    scene.destroyImmediate(twin);
    // Turning off the shape alone is enough to make an active object unpickable.
    far.getComponent<PickShape>()->setEnabled(false);
    EXPECT_EQ(picked(centre), "none");
    near.setActive(true);
    scene.destroyImmediate(near);
    EXPECT_EQ(picked(centre), "none");

    // Touch events carry the pick.
    far.getComponent<PickShape>()->setEnabled(true);
    Recorder& rec = addRecorder();
    inject.press(centre);
    // Start and end fall in the same frame, yet each carries the pick at its own position: the
    // sphere at the centre, nothing at the corner.
    inject.release({0, 0});
    engine.step();
    ASSERT_EQ(rec.events.size(), 2u);
    EXPECT_EQ(rec.events[0].pickedObject, &far);
    EXPECT_FALSE(rec.events[1].pickedObject);
}

TEST_F(Picking, ShapesFollowTheObjectsPoseAndScale) {
    struct Case {
        const char* name;
        PickShape shape;
        Vec3 position;
        Vec3 euler;
        Vec3 scale;
        // Empty means that the ray must not hit.
        std::optional<float> distance;  // from the camera at z = -10, along +Z
    };
    using S = PickShape::Sphere;
    using B = PickShape::Box;
    // Offset case: the centre moves to z = -2 and the radius grows to 2, so the front is at z =
    // -4, distance 6. Wide sphere: the ray passes at 1.5 / 2 = 0.75 of its half width, where the
    // half depth is 0.2 * sqrt(1 - 0.5625) = 0.132, giving 9.868. A ray that starts inside a box
    // reports no hit, and neither do shapes with a zero or negative size.
    const std::vector<Case> cases = {
        {"sphere", PickShape(S{.radius = 1}), {0, 0, 0}, {}, {1, 1, 1}, 9.0f},
        {"sphere scaled along the ray", PickShape(S{.radius = 1}), {0, 0, 0}, {}, {1, 1, 3}, 7.0f},
        {"centre offset scales too",
         PickShape(S{.radius = 1, .center = {0, 0, -1}}),
         {0, 0, 0},
         {},
         {2, 2, 2},
         6.0f},
        {"sphere beside the ray", PickShape(S{.radius = 1}), {1.5f, 0, 0}, {}, {1, 1, 1}, {}},
        {"wide thin sphere reaches the ray",
         PickShape(S{.radius = 1}),
         {1.5f, 0, 0},
         {},
         {2, 0.2f, 0.2f},
         10.0f - 0.2f * std::sqrt(1.0f - 0.75f * 0.75f)},
        {"box", PickShape(B{.halfExtents = {1, 1, 1}}), {0, 0, 0}, {}, {1, 1, 1}, 9.0f},
        {"box turned 45 degrees meets the ray with an edge",
         PickShape(B{.halfExtents = {1, 1, 1}}),
         {0, 0, 0},
         {0, 45, 0},
         {1, 1, 1},
         10.0f - std::sqrt(2.0f)},
        {"shape behind the camera", PickShape(S{.radius = 1}), {0, 0, -20}, {}, {1, 1, 1}, {}},
        {"camera inside the shape",
         PickShape(B{.halfExtents = {5, 5, 5}}),
         {0, 0, -10},
         {},
         {1, 1, 1},
         {}},
        {"zero scale", PickShape(S{.radius = 1}), {0, 0, 0}, {}, {1, 0, 1}, {}},
        {"negative radius", PickShape(S{.radius = -1}), {0, 0, 0}, {}, {1, 1, 1}, {}},
        {"zero half extent", PickShape(B{.halfExtents = {1, 0, 1}}), {0, 0, 0}, {}, {1, 1, 1}, {}},
    };
    const Ray ray = camera->screenPointToRay(centre);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SceneObject& o = shapeAt(c.name, c.position, c.shape);
        // Pose and scale are set after the shape has gone live, so the raycast must use the
        // object's current transform.
        o.setEulerAngles(c.euler);
        o.setLocalScale(c.scale);
        const auto hit = o.getComponent<PickShape>()->raycast(ray);
        ASSERT_EQ(hit.has_value(), c.distance.has_value());
        if (hit) {
            EXPECT_NEAR(*hit, *c.distance, 1e-4f);
            // The same hit must come out of the scene-wide pick, with the object and the world
            // point on the axis at z = distance - 10.
            const auto viaPick = pickRay(engine, ray, 1000.0f);
            ASSERT_TRUE(viaPick);
            EXPECT_EQ(viaPick->object, &o);
            EXPECT_TRUE(approximately(viaPick->point, Vec3(0, 0, -10.0f + *hit)));
        }
        // Removed so that it cannot stand in the way of the next case's pick.
        scene.destroyImmediate(o);
    }
}

TEST_F(Picking, FarClipLimitsThePickAndBadSizesAreLogged) {
    LogCapture log;
    // The size is reported as soon as the shape is added, with the object's name. The shape stays
    // in front of the camera but lets the later pick pass through to "beyond".
    shapeAt("bad", {0, 0, 0}, PickShape(PickShape::Sphere{.radius = 0}));
    EXPECT_TRUE(log.contains("PickShape on 'bad'"));
    shapeAt("beyond", {0, 0, 50}, PickShape(PickShape::Sphere{}));
    // The sphere's centre is 60 from the camera, past a far clip of 40 and within one of 100.
    camera->farClip = 40.0f;
    EXPECT_EQ(picked(centre), "none");
    camera->farClip = 100.0f;
    EXPECT_EQ(picked(centre), "beyond");
}

// ---- injector -----------------------------------------------------------------

TEST(TouchInjectorSwipe, PlaysACompleteDragOverNFrames) {
    Journal journal;
    // A swipe over N frames takes N + 1 steps: the start, N - 1 held events and the end. With one
    // frame there is no held event.
    for (int frames : {1, 2, 5}) {
        SCOPED_TRACE(frames);
        journal.clear();
        Engine e;
        TouchInjector inj(e);
        std::vector<TouchEvent> got;
        auto record = [&](const TouchEvent& ev) {
            got.push_back(ev);
            journal.push_back(describe(e, ev));
        };
        auto s1 = TouchInput::of(e).touchStart.subscribe(record);
        auto s2 = TouchInput::of(e).touchHeld.subscribe(record);
        auto s3 = TouchInput::of(e).touchEnd.subscribe(record);

        inj.swipe({100, 500}, {600, 400}, frames);
        EXPECT_TRUE(inj.busy());
        e.stepFrames(frames + 1);
        EXPECT_FALSE(inj.busy());
        // Two further steps would show any event that came after the end.
        e.stepFrames(2);

        ASSERT_EQ(got.size(), static_cast<std::size_t>(frames + 1));
        EXPECT_EQ(got.front().phase, TouchPhase::Start);
        EXPECT_EQ(got.back().phase, TouchPhase::End);
        EXPECT_EQ(got.back().position, Vec2(600, 400));
        // The way is split evenly: over 5 frames each event after the start moves by (100,-20).
        const Vec2 step = Vec2(500, -100) / static_cast<float>(frames);
        for (std::size_t i = 1; i < got.size(); ++i) {
            EXPECT_EQ(got[i].phase, i + 1 < got.size() ? TouchPhase::Held : TouchPhase::End);
            EXPECT_TRUE(approximately(got[i].delta, step)) << journal[i];
            EXPECT_EQ(got[i].startPosition, Vec2(100, 500));
        }
    }
}

TEST_F(Touch, SwipesQueueBehindEachOtherAndMayBeAskedForInsideAFrame) {
    addRecorder();
    inject.swipe({0, 0}, {10, 0}, 2);
    inject.swipe({0, 0}, {0, 20}, 1);
    engine.stepFrames(3);
    // A handler asks for the next swipe when one ends: it starts next frame.
    auto again = input.touchEnd.subscribe([&](const TouchEvent& ev) {
        // Matches the end of the second swipe. Without this test the third swipe, which ends at
        // (5,6), would ask for another one.
        if (ev.position == Vec2(0, 20)) {
            inject.swipe({5, 5}, {5, 6}, 1);
        }
    });
    engine.stepFrames(4);
    // The first swipe fills frames 1 to 3 and the second waits for it, taking 4 and 5. The one
    // requested during frame 5 starts in frame 6.
    EXPECT_EQ(journal, (Journal{"1:start f0 (0,0) d(0,0)", "2:held f0 (5,0) d(5,0)",
                                "3:end f0 (10,0) d(5,0)", "4:start f0 (0,0) d(0,0)",
                                "5:end f0 (0,20) d(0,20)", "6:start f0 (5,5) d(0,0)",
                                "7:end f0 (5,6) d(0,1)"}));

    LogCapture log;
    inject.swipe({0, 0}, {1, 1}, 0);
    EXPECT_TRUE(log.contains("frames must be at least 1"));
}

}  // namespace
}  // namespace engine
