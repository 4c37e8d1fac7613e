/*
 * Drives scene loading, activation and unloading by build index, with engine.step() as the clock
 * that moves asynchronous operations forward. The scenes carry probes that write their callbacks
 * into one shared journal, so a test can check which objects woke and in what order. The central
 * distinction is between a scene that has been built and one that has been activated: an operation
 * may hold a finished scene back, and the tests pin down what is visible and what is refused in
 * that state. Others cover unloading, replacement by a synchronous load, and misuse.
 */
#include "engine/scene_loader.h"

#include <gtest/gtest.h>

#include "engine/log.h"
#include "probe.h"

namespace engine {
namespace {

using test::Probe;
using Journal = std::vector<std::string>;

// Build list: 0 "Splash" with one object, 1 "Level" with a parent, a child and
// an inactive object, all carrying probes.
class SceneLoading : public ::testing::Test {
  protected:
    // The members are initialised before this body runs, so scenes is usable here. The lambdas are
    // only registered now and run when a scene is loaded. "hidden" is switched off before it gets
    // its probe, so activation should wake it but not enable it.
    SceneLoading() {
        scenes.addToBuildList(
            "Splash", [this](Scene& s) { s.createObject("logo").addComponent<Probe>(&journal); });
        scenes.addToBuildList("Level", [this](Scene& s) {
            SceneObject& root = s.createObject("root");
            root.addComponent<Probe>(&journal);
            s.createObject("child", &root).addComponent<Probe>(&journal);
            SceneObject& hidden = s.createObject("hidden");
            hidden.setActive(false);
            hidden.addComponent<Probe>(&journal);
        });
    }

    Journal journal;  // outlives the engine, whose teardown still reports
    Engine engine;
    // Bound to the service created inside engine, so it must stay below engine: members are
    // initialised in the order of declaration.
    SceneManager& scenes = engine.addService<SceneManager>(engine);
};

TEST_F(SceneLoading, WithheldActivationBuildsTheSceneButWakesNothingUntilAllowed) {
    AsyncOperationHandle op = scenes.loadSceneAsync(1);
    op->setAllowSceneActivation(false);
    EXPECT_EQ(op->progress(), 0.0f);

    struct Seen {
        float progress;
        bool ready;
        bool done;
        bool sceneExists;
    };
    // Progress rises by 0.3 a frame and stops at 0.9 while activation is withheld. From the third
    // frame the scene can be found by its index and the operation is ready, yet not done; the two
    // extra frames show that waiting changes nothing.
    const std::vector<Seen> expected = {
        {0.3f, false, false, false}, {0.6f, false, false, false}, {0.9f, true, false, true},
        {0.9f, true, false, true},   {0.9f, true, false, true},
    };
    for (std::size_t frame = 0; frame < expected.size(); ++frame) {
        engine.step();
        SCOPED_TRACE("frame " + std::to_string(frame + 1));
        EXPECT_FLOAT_EQ(op->progress(), expected[frame].progress);
        EXPECT_EQ(op->isReady(), expected[frame].ready);
        EXPECT_EQ(op->isDone(), expected[frame].done);
        EXPECT_EQ(engine.sceneByBuildIndex(1) != nullptr, expected[frame].sceneExists);
    }
    Scene* level = engine.sceneByBuildIndex(1);
    ASSERT_NE(level, nullptr);
    EXPECT_EQ(level->name(), "Level");
    EXPECT_EQ(level->objectCount(), 3u);
    EXPECT_TRUE(journal.empty()) << "no callback may run before activation";

    // Permission given, one more step is enough to take the operation from 0.9 to 1 and wake the
    // scene.
    op->setAllowSceneActivation(true);
    engine.step();
    EXPECT_TRUE(op->isDone());
    EXPECT_FALSE(op->failed());
    EXPECT_EQ(op->progress(), 1.0f);
    // All objects awake before the first is enabled, parents ahead of children. The inactive
    // object awakes too but has no enable entry.
    EXPECT_EQ(journal, (Journal{"root.awake", "child.awake", "hidden.awake", "root.enable",
                                "child.enable"}));

    journal.clear();
    engine.step();
    // Start is left to the frame after activation, and within that frame each phase runs over all
    // active objects before the next phase begins.
    EXPECT_EQ(journal, (Journal{"root.start", "child.start", "root.update", "child.update",
                                "root.late", "child.late"}));
}

TEST_F(SceneLoading, AllowedActivationFinishesInTheFrameThatBuildsTheScene) {
    AsyncOperationHandle op = scenes.loadSceneAsync(1);
    std::vector<float> progress;
    engine.stepUntil(
        [&] {
            // stepUntil also asks the predicate before its first step, so entry 0 is the state
            // before any frame. Three frames then give 0.3, 0.6 and 1, four entries in all; the
            // stop at 0.9 does not appear when activation is allowed.
            progress.push_back(op->progress());
            return op->isDone();
        },
        10);
    EXPECT_EQ(progress.size(), 4u);
    EXPECT_FLOAT_EQ(progress[1], 0.3f);
    EXPECT_FLOAT_EQ(progress[2], 0.6f);
    EXPECT_EQ(progress.back(), 1.0f);
    EXPECT_EQ(journal.front(), "root.awake");
}

TEST_F(SceneLoading, RequestDuringAFrameAdvancesAtThatFramesEnd) {
    struct Requester : Component {
        SceneManager* scenes = nullptr;
        AsyncOperationHandle op;
        void update() override {
            // Asks once only; without the check every update would request another load.
            if (!op) {
                op = scenes->loadSceneAsync(1);
            }
        }
    };
    auto& r = engine.createScene("main").createObject("r").addComponent<Requester>();
    // Must be set before the step, since update() follows this pointer.
    r.scenes = &scenes;
    engine.step();
    ASSERT_TRUE(r.op);
    // One step has already counted, so operations advance after the update phase of the same
    // frame.
    EXPECT_FLOAT_EQ(r.op->progress(), 0.3f);
}

// The boot pattern of a splash scene: a loader that survives, loads the next
// scene with activation withheld, lets it in, makes it active and unloads the
// splash with everything in it.
TEST_F(SceneLoading, BootFromSplashUnloadsItWhileThePersistentLoaderSurvives) {
    struct Loader : Component {
        SceneManager* scenes = nullptr;
        bool finished = false;
        void start() override { startTask(boot()); }
        Task boot() {
            // Comes before the unload below, which would otherwise destroy this component and its
            // running task together with the splash.
            object().markPersistent();
            AsyncOperationHandle op = scenes->loadSceneAsync(1);
            op->setAllowSceneActivation(false);
            co_await NextFrame{};
            // A raw pointer: g++ 12 destroys a by-value shared_ptr capture of a
            // co_await temporary twice.
            const AsyncOperation* pending = op.get();
            co_await WaitUntil{[pending] { return pending->isReady(); }};
            op->setAllowSceneActivation(true);
            // Activation happens in a step, and setActiveScene refuses a scene that is not
            // activated yet, so the task has to let a frame pass here.
            co_await NextFrame{};
            scenes->setActiveScene(1);
            scenes->unloadSceneAsync(0);
            finished = true;
        }
    };
    Scene* splash = scenes.loadScene(0);
    ASSERT_NE(splash, nullptr);
    Loader& loader = splash->createObject("loader").addComponent<Loader>();
    loader.scenes = &scenes;
    // These references become empty when their targets are destroyed, so they can be tested after
    // the unload, where a plain pointer would dangle.
    Ref<SceneObject> logo = splash->find("logo");
    Ref<Probe> logoProbe = logo->getComponent<Probe>();
    Ref<Loader> loaderRef = &loader;

    // The unload happens at the end of the frame in which the task finishes.
    ASSERT_TRUE(engine.stepUntil([&] { return loader.finished; }, 20));

    EXPECT_FALSE(logo);
    EXPECT_FALSE(logoProbe);
    EXPECT_EQ(engine.sceneByBuildIndex(0), nullptr);
    ASSERT_NE(engine.activeScene(), nullptr);
    EXPECT_EQ(engine.activeScene()->name(), "Level");
    ASSERT_TRUE(loaderRef);
    // Marking the object persistent moved it to the engine's persistent scene, which is how it
    // outlived the scene that created it.
    EXPECT_EQ(&loaderRef->scene(), &engine.persistentScene());
    EXPECT_NE(std::find(journal.begin(), journal.end(), "logo.destroy"), journal.end());
    EXPECT_NE(std::find(journal.begin(), journal.end(), "root.start"), journal.end());
}

TEST_F(SceneLoading, AsyncUnloadReportsProgressAndRemovesEveryObjectAtFrameEnd) {
    scenes.loadScene(1);
    Ref<SceneObject> child = engine.find("child");
    const std::size_t objectsBefore = engine.counters().objects;
    AsyncOperationHandle op = scenes.unloadSceneAsync(1);
    EXPECT_EQ(op->progress(), 0.0f);
    EXPECT_FALSE(op->isDone());
    // The request alone destroys nothing; the object is still there until the step below ends.
    EXPECT_TRUE(child);

    engine.step();
    EXPECT_TRUE(op->isDone());
    EXPECT_FALSE(op->failed());
    EXPECT_EQ(op->progress(), 1.0f);
    EXPECT_FALSE(child);
    // Root, child and the inactive object all count, hence three.
    EXPECT_EQ(engine.counters().objects, objectsBefore - 3);
    EXPECT_EQ(engine.sceneByBuildIndex(1), nullptr);
}

TEST_F(SceneLoading, SingleLoadReplacesEveryScenePendingLoadsIncluded) {
    scenes.loadScene(0);
    Scene& extra = engine.createScene("extra");
    SceneObject& keeper = extra.createObject("keeper");
    keeper.markPersistent();
    Ref<SceneObject> logo = engine.find("logo");

    AsyncOperationHandle withheld = scenes.loadSceneAsync(1);
    withheld->setAllowSceneActivation(false);
    // Brings the operation to the point where its scene is built but has woken nothing, the state
    // the single load has to clean up.
    engine.stepUntil([&] { return withheld->isReady(); }, 10);

    LogCapture log;
    // Uses the same build index as the withheld scene, so the lookups and the journal must tell
    // the new copy from the discarded one.
    Scene* level = scenes.loadScene(1);
    ASSERT_NE(level, nullptr);
    EXPECT_FALSE(logo);
    EXPECT_EQ(engine.activeScene(), level);
    EXPECT_FALSE(level->loading());
    EXPECT_EQ(engine.scenes().size(), 2u) << "the new scene and the persistent one";
    EXPECT_NE(engine.find("keeper"), nullptr);
    // An operation whose scene is dropped still finishes, marked as failed, so code waiting for
    // isDone() is not left hanging.
    EXPECT_TRUE(withheld->isDone());
    EXPECT_TRUE(withheld->failed());
    EXPECT_TRUE(log.contains("unloaded before it was activated"));

    // A stale operation must not touch the new scene later.
    withheld->setAllowSceneActivation(true);
    engine.stepFrames(2);
    // The single entry comes from the synchronous load; the withheld copy never woke, even after
    // permission was given late.
    EXPECT_EQ(std::count(journal.begin(), journal.end(), "root.awake"), 1);
}

TEST_F(SceneLoading, MisuseIsLoggedAndAnsweredWithAFailedOperation) {
    scenes.loadScene(0);
    struct Case {
        const char* what;
        // Stored as a function so that the call happens inside the loop, after that case's
        // LogCapture has been set up.
        std::function<AsyncOperationHandle()> run;
        const char* fragment;
    };
    const std::vector<Case> cases = {
        {"load past the list", [&] { return scenes.loadSceneAsync(2); }, "build index 2"},
        {"load negative", [&] { return scenes.loadSceneAsync(-1); }, "build index -1"},
        {"unload not loaded", [&] { return scenes.unloadSceneAsync(1); }, "no scene"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LogCapture log;
        AsyncOperationHandle op = c.run();
        // The failure is reported at once, without a step.
        EXPECT_TRUE(op->isDone());
        EXPECT_TRUE(op->failed());
        EXPECT_TRUE(log.contains(c.fragment));
    }

    LogCapture log;
    EXPECT_EQ(scenes.loadScene(5), nullptr);
    EXPECT_NE(engine.find("logo"), nullptr) << "a refused single load unloads nothing";
    EXPECT_FALSE(scenes.setActiveScene(1));
    EXPECT_TRUE(log.contains("build index 5"));
    EXPECT_TRUE(log.contains("cannot make build index 1 active"));
    // Three frames are what a full load takes, so a refused request that had been queued after all
    // would show up by now.
    engine.stepFrames(3);
    EXPECT_EQ(engine.sceneByBuildIndex(1), nullptr);
}

TEST_F(SceneLoading, WithheldSceneCannotBecomeActive) {
    scenes.loadScene(0);
    AsyncOperationHandle op = scenes.loadSceneAsync(1);
    op->setAllowSceneActivation(false);
    engine.stepUntil([&] { return op->isReady(); }, 10);
    LogCapture log;
    EXPECT_FALSE(scenes.setActiveScene(1));
    EXPECT_TRUE(log.contains("not been activated"));
    // The refusal leaves the former active scene in place.
    EXPECT_EQ(engine.activeScene()->name(), "Splash");
}

}  // namespace
}  // namespace engine
