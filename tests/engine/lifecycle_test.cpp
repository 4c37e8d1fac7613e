/*
 * Checks when the engine calls component hooks as objects are created, switched on and off,
 * destroyed or moved between scenes, and how it copes with hooks and services that throw. Probe
 * components write entries such as "a.awake" into a journal owned by the test. A test acts on the
 * scene, steps the engine by whole frames and compares the complete journal, so a missing, extra
 * or misplaced call fails it. The journal is often cleared between phases so that each comparison
 * covers only the latest action.
 */
#include <stdexcept>

#include <gtest/gtest.h>

#include "engine/engine.h"
#include "engine/log.h"
#include "probe.h"

namespace engine {
namespace {

using test::Probe;
using Journal = std::vector<std::string>;

class Lifecycle : public ::testing::Test {
  protected:
    Journal journal;  // outlives the engine, whose teardown still reports
    Engine engine;
    Scene& scene = engine.createScene("main");
};

TEST_F(Lifecycle, HooksRunInDocumentedOrder) {
    SceneObject& a = scene.createObject("a");
    Probe& p = a.addComponent<Probe>(&journal);
    // Both hooks run inside addComponent, before any frame; start waits for the first step.
    EXPECT_EQ(journal, (Journal{"a.awake", "a.enable"}));
    journal.clear();

    engine.step();
    engine.step();
    EXPECT_EQ(journal, (Journal{"a.start", "a.update", "a.late", "a.update", "a.late"}));
    journal.clear();

    scene.destroy(a);
    EXPECT_TRUE(p.isActiveAndEnabled()) << "a deferred destroy waits for the end of the frame";
    engine.step();
    // The doomed object still gets its update and late update in this frame; disable and destroy
    // follow at the end.
    EXPECT_EQ(journal, (Journal{"a.update", "a.late", "a.disable", "a.destroy"}));
}

TEST_F(Lifecycle, ComponentOnInactiveObjectIsCreatedButNotEnabled) {
    SceneObject& parent = scene.createObject("parent");
    SceneObject& child = scene.createObject("child", &parent);
    parent.setActive(false);
    Probe& p = child.addComponent<Probe>(&journal);
    engine.step();
    EXPECT_EQ(journal, (Journal{"child.awake"}));
    EXPECT_FALSE(p.isActiveAndEnabled());

    journal.clear();
    parent.setActive(true);
    // Enabling happens inside setActive, while start is left to the next frame, as it is for a
    // newly added component.
    EXPECT_EQ(journal, (Journal{"child.enable"}));
    engine.step();
    EXPECT_EQ(journal, (Journal{"child.enable", "child.start", "child.update", "child.late"}));
}

TEST_F(Lifecycle, DeactivatingParentDisablesWholeSubtreePreOrder) {
    SceneObject& root = scene.createObject("root");
    SceneObject& a = scene.createObject("a", &root);
    SceneObject& a1 = scene.createObject("a1", &a);
    SceneObject& b = scene.createObject("b", &root);
    for (SceneObject* o : {&root, &a, &a1, &b}) {
        o->addComponent<Probe>(&journal);
    }
    b.setActive(false);  // already inactive: must not be disabled twice
    // Lets the active probes start, so the journal compared below holds nothing but the effects of
    // setActive.
    engine.step();
    journal.clear();

    root.setActive(false);
    EXPECT_EQ(journal, (Journal{"root.disable", "a.disable", "a1.disable"}));
    EXPECT_FALSE(a1.activeInHierarchy());
    // Deactivating an ancestor leaves an object's own flag alone. That is why a1 comes back with
    // root below, while b, whose own flag was cleared, stays off.
    EXPECT_TRUE(a1.activeSelf());

    journal.clear();
    root.setActive(true);
    EXPECT_EQ(journal, (Journal{"root.enable", "a.enable", "a1.enable"}));
    EXPECT_FALSE(b.activeInHierarchy());
}

TEST_F(Lifecycle, DisabledComponentNeverStartsOrUpdates) {
    SceneObject& a = scene.createObject("a");
    Probe& p = a.addComponent<Probe>(&journal);
    // Disabled before its first frame, so start must not run in the three frames that follow.
    p.setEnabled(false);
    engine.stepFrames(3);
    EXPECT_EQ(journal, (Journal{"a.awake", "a.enable", "a.disable"}));
    p.setEnabled(true);
    engine.step();
    // Exactly 1 shows that the disabled frames were not made up for later.
    EXPECT_EQ(p.updates, 1);
}

TEST_F(Lifecycle, LoadingSceneAwakesEverythingBeforeEnablingAnything) {
    Scene& loaded = engine.createScene("loaded");
    loaded.beginLoading();
    SceneObject& a = loaded.createObject("a");
    a.addComponent<Probe>(&journal);
    SceneObject& b = loaded.createObject("b", &a);
    b.addComponent<Probe>(&journal);
    SceneObject& hidden = loaded.createObject("hidden");
    hidden.setActive(false);
    hidden.addComponent<Probe>(&journal);
    // Between beginLoading and finishLoading no hook runs, not even awake.
    EXPECT_TRUE(journal.empty());
    loaded.finishLoading();
    // Two passes: awake for every component, the one on the inactive object included, then enable
    // for the active ones only. A hook that runs on enable can therefore rely on all others being
    // awake.
    EXPECT_EQ(journal, (Journal{"a.awake", "b.awake", "hidden.awake", "a.enable", "b.enable"}));
}

TEST_F(Lifecycle, ComponentAddedDuringUpdateStartsNextFrame) {
    struct Spawner : Component {
        Journal* j;
        explicit Spawner(Journal* journal) : j(journal) {}
        void update() override {
            // Without this check a new child would be spawned in every frame.
            if (object().childCount() == 0) {
                scene().createObject("spawned", &object()).addComponent<Probe>(j);
            }
        }
    };
    scene.createObject("s").addComponent<Spawner>(&journal);
    engine.step();
    // The new component is awake and enabled at once, but it doesn't even get the late update of
    // the frame it was created in.
    EXPECT_EQ(journal, (Journal{"spawned.awake", "spawned.enable"}));
    engine.step();
    EXPECT_EQ(journal, (Journal{"spawned.awake", "spawned.enable", "spawned.start",
                                "spawned.update", "spawned.late"}));
}

TEST_F(Lifecycle, ImmediateDestroyMakesRefsEmptyAndCallbacksRunOnce) {
    SceneObject& a = scene.createObject("a");
    SceneObject& child = scene.createObject("child", &a);
    // The probe sits on the child while the parent is destroyed, so the journal shows that
    // destruction reaches down the tree.
    Probe& p = child.addComponent<Probe>(&journal);
    Ref<SceneObject> refA(&a);
    Ref<Probe> refP(&p);
    journal.clear();

    scene.destroyImmediate(a);
    EXPECT_FALSE(refA);
    EXPECT_FALSE(refP);
    EXPECT_EQ(refP.get(), nullptr);
    EXPECT_EQ(journal, (Journal{"child.disable", "child.destroy"}));
    EXPECT_EQ(scene.find("child"), nullptr);
    scene.destroyImmediate(a);  // a second destroy of the same object is harmless
    engine.step();
    // Still the two entries from the first destroy: neither the repeated call nor the frame adds
    // any.
    EXPECT_EQ(journal.size(), 2u);
    EXPECT_EQ(engine.counters().objects, 0u);
    EXPECT_EQ(engine.counters().components, 0u);
}

TEST_F(Lifecycle, DestroyingDuringUpdateOfAnotherComponentIsSafe) {
    struct Killer : Component {
        Ref<SceneObject> victim;
        void update() override {
            // The Ref turns empty once the victim is gone, so the second and third frames do
            // nothing here.
            if (victim) {
                scene().destroyImmediate(*victim);
            }
        }
    };
    SceneObject& k = scene.createObject("killer");
    SceneObject& v = scene.createObject("victim");
    Probe& p = v.addComponent<Probe>(&journal);
    // Added after the probe, which makes the killer second in update order even though its object
    // was created first.
    k.addComponent<Killer>().victim = &v;
    Ref<Probe> ref(&p);
    engine.stepFrames(3);
    EXPECT_FALSE(ref);
    // The victim went live first, so it updates once before the killer's update
    // destroys it; it never reaches its lateUpdate.
    EXPECT_EQ(journal, (Journal{"victim.awake", "victim.enable", "victim.start", "victim.update",
                                "victim.disable", "victim.destroy"}));
}

TEST_F(Lifecycle, PersistentObjectsSurviveUnload) {
    Scene& level = engine.createScene("level", 1);
    SceneObject& keeper = level.createObject("keeper");
    scene.createObject("child", &keeper);  // parented across scenes: moves with keeper
    SceneObject& goner = level.createObject("goner");
    Ref<SceneObject> keeperRef(&keeper), gonerRef(&goner);
    keeper.markPersistent();
    // From here on level and goner must not be used; the Refs tell which objects survived.
    engine.unloadScene(level);
    EXPECT_TRUE(keeperRef);
    EXPECT_FALSE(gonerRef);
    // The child was created in another scene, yet it is still found and still hangs under keeper.
    EXPECT_EQ(engine.find("child"), keeper.child(0));
    EXPECT_EQ(engine.sceneByBuildIndex(1), nullptr);
}

TEST_F(Lifecycle, EngineTeardownDestroysEverythingWithCallbacks) {
    Journal j;
    {
        Engine e;
        // No frame is stepped, so the journal has no start entry, but teardown still calls disable
        // and destroy.
        e.createScene("s").createObject("x").addComponent<Probe>(&j);
    }
    EXPECT_EQ(j, (Journal{"x.awake", "x.enable", "x.disable", "x.destroy"}));
}

// One component whose hook throws must not stop the frame, nor the engine:
// the failure is logged with the class, the hook and the object, the other
// components run in the same frame, and later frames run as usual.
TEST_F(Lifecycle, ExceptionFromAHookIsLoggedAndTheFrameGoesOn) {
    // Throws from the single hook whose name it was given; the others do nothing. Later is an
    // ordinary method, registered by name so that invoke can reach it.
    struct Thrower : Component {
        std::string hook;
        explicit Thrower(std::string h) : hook(std::move(h)) {}
        void fail(const char* name) const {
            if (hook == name) {
                throw std::runtime_error(std::string("broken ") + name);
            }
        }
        void awake() override { fail("awake"); }
        void onEnable() override { fail("onEnable"); }
        void start() override { fail("start"); }
        void update() override { fail("update"); }
        void lateUpdate() override { fail("lateUpdate"); }
        void onDisable() override { fail("onDisable"); }
        void onDestroy() override { fail("onDestroy"); }
        void Later() { fail("Later"); }
        void registerOperations() override { addOperation("Later", &Thrower::Later); }
    };
    for (const char* hook : {"awake", "onEnable", "start", "update", "lateUpdate", "onDisable",
                             "onDestroy", "Later"}) {
        SCOPED_TRACE(hook);
        LogCapture log;
        SceneObject& o = scene.createObject("faulty");
        Thrower* t = nullptr;
        // addComponent has to return the component even when awake or onEnable threw, because t is
        // used right after.
        EXPECT_NO_THROW(t = &o.addComponent<Thrower>(hook));
        Probe& after = scene.createObject("after").addComponent<Probe>();
        t->invoke("Later", 0.0f);
        EXPECT_NO_THROW(engine.stepFrames(2));
        // Switching the object off and then destroying it triggers onDisable and onDestroy, so
        // each hook in the list gets its turn to throw.
        EXPECT_NO_THROW(o.setActive(false));
        EXPECT_NO_THROW(scene.destroyImmediate(o));
        engine.step();
        EXPECT_FALSE(engine.inFrame());
        // Two frames from stepFrames(2) and one from the step above make 3.
        EXPECT_EQ(after.updates, 3) << "the other component kept running";
        // For "update" the expected text is "Thrower update on object 'faulty': broken update";
        // for "Later" the middle part reads "call 'Later'".
        const std::string where = std::string(hook) == "Later" ? "call 'Later'" : hook;
        EXPECT_TRUE(log.contains("Exception in")) << hook;
        EXPECT_TRUE(log.contains("Thrower " + where + " on object 'faulty': broken " + hook));
        scene.destroyImmediate(after.object());
    }
}

// A service passes on what a callback of the game threw (a touch handler, an
// animation-state behaviour); the engine logs it and is not left inside the frame.
TEST_F(Lifecycle, ExceptionFromAServiceLeavesTheEngineSteppable) {
    struct Faulty : EngineService {
        void onAnimate() override { throw std::runtime_error("bad animation"); }
    };
    engine.addService<Faulty>();
    Probe& p = scene.createObject("p").addComponent<Probe>();
    LogCapture log;
    EXPECT_NO_THROW(engine.stepFrames(3));
    // The service throws in each of the three frames, and components are still updated in all of
    // them.
    EXPECT_EQ(p.updates, 3);
    EXPECT_TRUE(log.contains("Faulty onAnimate: bad animation"));
}

// Services are found by their exact type, whichever order they were added
// in; a base or a derived type of a service is a different service.
TEST_F(Lifecycle, ServicesAreFoundByExactType) {
    struct First : EngineService {};
    struct Second : EngineService {};
    struct SecondMore : Second {};
    EXPECT_EQ(engine.findService<Second>(), nullptr);
    Second& second = engine.addService<Second>();
    First& first = engine.addService<First>();
    EXPECT_EQ(engine.findService<First>(), &first);
    EXPECT_EQ(engine.findService<Second>(), &second);
    // Const in the requested type is ignored, so this finds the same service.
    EXPECT_EQ(engine.findService<const Second>(), &second);
    // A registered base doesn't answer for a derived type that was never added.
    EXPECT_EQ(engine.findService<SecondMore>(), nullptr);
    SecondMore& more = engine.addService<SecondMore>();
    EXPECT_EQ(engine.findService<SecondMore>(), &more);
    // Adding the derived service must not take over lookups of its base.
    EXPECT_EQ(engine.findService<Second>(), &second);
}

}  // namespace
}  // namespace engine
