/*
 * Checks the small scene components: a particle pull, a ground shadow, render queue sorters and
 * labels that face the camera. Most of it is about timing, as a test sets up objects, steps the
 * engine by frames or by whole seconds and then looks at positions, lifetimes or the log.
 * ParticleMovement::Emit runs as a task that emits, waits 1 s and then pulls its particles to the
 * target, so the tests look at it before, at and after that wait.
 */
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "crowd/scene_effects.h"
#include "engine/camera.h"
#include "engine/engine.h"
#include "engine/log.h"
#include "engine/particles.h"

namespace casting {
namespace {

using engine::Particle;
using engine::Vec3;

class Effects : public ::testing::Test {
  protected:
    engine::Engine engine;
    engine::Scene& scene = engine.createScene("s");
    engine::SceneObject& target = scene.createObject("target");

    // A still system (no speed, no gravity, no emission of its own) with a
    // pull towards `target`.
    ParticleMovement& puller(float lifetime, float timeToTarget) {
        engine::SceneObject& o = scene.createObject("burst");
        engine::ParticleSystem::Settings s;
        s.startLifetime = lifetime;
        s.startSpeed = 0.0f;
        s.playOnAwake = false;
        s.looping = false;
        // The movement looks for the system on its own object, so both components must sit on the
        // same one.
        o.addComponent<engine::ParticleSystem>(s);
        auto& m = o.addComponent<ParticleMovement>();
        m.target = &target;
        m.timeToTarget = timeToTarget;
        return m;
    }
    static engine::ParticleSystem& system(ParticleMovement& m) {
        return *m.object().getComponent<engine::ParticleSystem>();
    }
    // getParticles fills a separate list, so the edited positions reach the system only through
    // setParticles. Particles beyond the given positions stay where they are.
    static void place(ParticleMovement& m, const std::vector<Vec3>& at) {
        std::vector<Particle> ps;
        system(m).getParticles(ps);
        for (std::size_t i = 0; i < ps.size() && i < at.size(); ++i) {
            ps[i].position = at[i];
        }
        system(m).setParticles(ps);
    }
};

TEST_F(Effects, ParticlesDieWithinTheKillBoundsOnXAndYOnly) {
    engine.step();
    // A pull so slow that positions do not move in float precision.
    ParticleMovement& m = puller(100.0f, 1.0e9f);
    // startTask runs Emit up to its first wait, so the three particles exist before any further
    // step and can be placed.
    auto h = m.startTask(m.Emit(3));
    ASSERT_EQ(system(m).particleCount(), 3u);
    // The first and third have x at 0.2 and -0.2 with y inside the bound, and they die although z
    // is 5 and -3. The second has y at exactly 0.2 and lives, so the x bound includes its edge and
    // the upper y bound doesn't.
    place(m, {{0.2f, 0.1f, 5.0f}, {0.1f, 0.2f, 0.0f}, {-0.2f, -0.19f, -3.0f}});
    engine.stepFrames(61);  // past the 1 s wait: pulled once or twice
    std::vector<Particle> ps;
    system(m).getParticles(ps);
    // The killed ones leave at the next simulation step.
    ASSERT_EQ(ps.size(), 1u);
    EXPECT_EQ(ps[0].position, Vec3(0.1f, 0.2f, 0.0f)) << "exactly 0.2 on y survives";
    EXPECT_TRUE(h.running());
}

TEST_F(Effects, BurstThatDiesBeforeThePullEndsAtOnce) {
    engine.step();
    // The particles live 0.5 s, half the wait. After 59 frames the task is still waiting; after 61
    // it finds no particles and ends instead of pulling for 3 s.
    ParticleMovement& m = puller(0.5f, 3.0f);
    auto h = m.startTask(m.Emit(5));
    engine.stepFrames(59);
    EXPECT_TRUE(h.running()) << "still inside the 1 s wait";
    engine.stepFrames(2);
    EXPECT_FALSE(h.running());
}

TEST_F(Effects, EveryParticleIsOnTheTargetWhenTheTimeToTargetIsReached) {
    target.setPosition({1, 2, 3});
    ParticleMovement& m = puller(100.0f, 3.0f);
    engine.step(1.0f);
    auto h = m.startTask(m.Emit(2));
    // Both start 30 units from the target on one axis, far outside the 0.2 kill bounds, so a kill
    // before arrival would show up as a zero lifetime.
    place(m, {{31, 2, 3}, {1, -28, 9}});
    engine.step(1.0f);  // the 1 s wait ends; the pull accumulates 1 s per pull
    float accumulated = 0.0f;
    // The limit of 10 stops the loop if the particles never land.
    while (h.running() && accumulated < 10.0f) {
        std::vector<Particle> ps;
        system(m).getParticles(ps);
        ASSERT_FALSE(ps.empty());
        bool allOnTarget = true;
        for (const Particle& p : ps) {
            allOnTarget = allOnTarget && p.position == target.position();
            if (p.position != target.position()) {
                EXPECT_GT(p.remainingLifetime, 0.0f) << "no early kill at 30 units";
            }
        }
        if (allOnTarget) {
            for (const Particle& p : ps) {
                EXPECT_EQ(p.remainingLifetime, 0.0f);
            }
            break;
        }
        engine.step(1.0f);
        accumulated += 1.0f;
    }
    // Landed particles have no lifetime left but still have to be dropped by the system, and the
    // task has to notice that none remain. Two steps leave room for both.
    engine.step(1.0f);
    engine.step(1.0f);
    EXPECT_EQ(system(m).particleCount(), 0u);
    EXPECT_FALSE(h.running());
}

TEST_F(Effects, ParticleMovementWithoutSystemOrTargetLogs) {
    engine::LogCapture log;
    auto& bare = scene.createObject("bare").addComponent<ParticleMovement>();
    // Without a system, Emit ends before its first wait, so the returned handle is already not
    // running.
    EXPECT_FALSE(bare.startTask(bare.Emit(3)).running());
    EXPECT_TRUE(log.contains("no particle system"));

    ParticleMovement& m = puller(100.0f, 3.0f);
    m.target = nullptr;
    auto h = m.startTask(m.Emit(3));
    // 62 frames go just past the 1 s wait.
    engine.stepFrames(62);
    EXPECT_FALSE(h.running());
    EXPECT_TRUE(log.contains("no target"));
}

TEST_F(Effects, ShadowStaysOnTheGroundUnderItsPoint) {
    engine::SceneObject& body = scene.createObject("body");
    auto& shadow = scene.createObject("shadow").addComponent<BlobShadowFollower>();
    shadow.object().setPosition({9, 9, 9});
    engine.step();
    EXPECT_EQ(shadow.object().position(), Vec3(9, 9, 9)) << "nothing to follow";
    shadow.m_follow = &body;
    // The points lie above and below the ground: (3, 7, -2) puts the shadow at (3, 0, -2), and
    // (-1, -4, 6) at (-1, 0, 6).
    for (const Vec3 at : {Vec3(3, 7, -2), Vec3(-1, -4, 6)}) {
        body.setPosition(at);
        engine.step();
        EXPECT_EQ(shadow.object().position(), Vec3(at.x, 0, at.z));
    }
}

TEST_F(Effects, SortersSetQueuesOnceAndTheLastOneWins) {
    auto shared = std::make_shared<engine::Material>("shared");
    auto other = std::make_shared<engine::Material>("other");
    engine::SceneObject& holder = scene.createObject("sorters");
    // Loading holds the sorters back until finishLoading, so their groups can be filled after
    // addComponent. The shared material is listed with 3100 and with 2900 and ends at 2900, and
    // the null entries are skipped.
    scene.beginLoading();
    auto& first = holder.addComponent<RenderQueueSorter>();
    first.queueGroups = {{3100, {shared, nullptr}}, {2500, {other}}};
    auto& second = holder.addComponent<RenderQueueSorter>();
    second.queueGroups = {{2900, {nullptr, shared}}};
    scene.finishLoading();
    EXPECT_EQ(shared->renderQueue(), 2900);
    EXPECT_EQ(other->renderQueue(), 2500);
    engine.step();
    EXPECT_EQ(holder.getComponent<RenderQueueSorter>(), nullptr) << "removed after creation";

    // The flag is static and outlives this test, so it is set back to false below; otherwise later
    // sorters in the same process would start with it set.
    RenderQueueSorter::queuesSet = true;
    holder.addComponent<RenderQueueSorter>().queueGroups = {{1000, {shared}}};
    RenderQueueSorter::queuesSet = false;
    EXPECT_EQ(shared->renderQueue(), 2900);
}

TEST_F(Effects, LabelsFaceTheMainCamera) {
    engine::SceneObject& label = scene.createObject("label");
    label.setPosition({1, 2, 0});
    label.addComponent<LookAtCam>();
    {
        engine::LogCapture log;
        engine.step();
        engine.step();
        // Two steps without a camera must leave one message, not one per frame.
        EXPECT_EQ(std::count_if(log.lines().begin(), log.lines().end(),
                                [](const std::string& l) {
                                    return l.find("no main camera") != std::string::npos;
                                }),
                  1);
    }
    engine::SceneObject& cam = scene.createObject("camera");
    cam.addComponent<engine::Camera>().isMain = true;
    // From the label at (1, 2, 0) the expected directions are (0, 0, -1) and then (1, 0, 0). The
    // second position makes the label turn again after it already faced the camera.
    for (const Vec3 at : {Vec3(1, 2, -10), Vec3(6, 2, 0)}) {
        cam.setPosition(at);
        engine.step();
        const Vec3 toCam = glm::normalize(at - label.position());
        EXPECT_TRUE(engine::approximately(label.forward(), toCam));
    }
}

}  // namespace
}  // namespace casting
