/*
 * Runs particle systems inside a real engine and checks their particles after bursts, steps and
 * changes of settings. Tests build an effect through the fixture, emit by hand or by rate, advance
 * the engine by whole frames and read the live particles back. Expected values follow from frame
 * counts at a fixed step. Random start values are checked against their ranges, and against a
 * second engine with the same seed.
 */
#include "engine/particles.h"

#include <gtest/gtest.h>

#include "engine/engine.h"
#include "engine/log.h"

namespace engine {
namespace {

// The length of one engine step that the expected numbers below are built on.
constexpr float kDt = 1.0f / 60.0f;

class Effect : public ::testing::Test {
  protected:
    // The object is moved before the component is added, so an effect that plays on awake already
    // finds its emitter in place.
    ParticleSystem& make(ParticleSystem::Settings s, Vec3 at = Vec3(0.0f)) {
        SceneObject& o = engine.createScene("s").createObject("fx");
        o.setPosition(at);
        return o.addComponent<ParticleSystem>(s);
    }
    // gtest builds a new fixture for each test, so the generator starts from this seed every time
    // and the random lifetimes do not vary between runs.
    Engine engine{Engine::Settings{.seed = 7}};
};

TEST_F(Effect, EmitDrawsStartValuesWithinTheSettings) {
    ParticleSystem& ps = make({.startLifetime = {1.0f, 2.0f},
                               .startSpeed = {3.0f, 4.0f},
                               .startSize = {0.1f, 0.2f},
                               .startColor = {Color{1, 0, 0, 1}, Color{0, 0, 1, 1}},
                               .maxParticles = 30},
                              Vec3(1, 2, 3));
    // Counts of zero or less add nothing. They must not draw random numbers either, or the twin
    // below, which skips these calls, would get a different burst.
    ps.emit(0);
    ps.emit(-4);
    EXPECT_EQ(ps.particleCount(), 0u);
    ps.emit(20);
    ps.emit(20);  // capped at maxParticles
    ASSERT_EQ(ps.particleCount(), 30u);
    for (const Particle& p : ps.particles()) {
        EXPECT_GE(p.startLifetime, 1.0f);
        EXPECT_LE(p.startLifetime, 2.0f);
        EXPECT_EQ(p.remainingLifetime, p.startLifetime);
        EXPECT_GE(glm::length(p.velocity), 3.0f - 1e-4f);
        EXPECT_LE(glm::length(p.velocity), 4.0f + 1e-4f);
        EXPECT_GE(p.size, 0.1f);
        EXPECT_LE(p.size, 0.2f);
        // One random fraction blends whole colours. Between pure red and pure blue the two
        // channels then add up to 1, which separate draws per channel would not keep.
        EXPECT_NEAR(p.color.r + p.color.b, 1.0f, 1e-5f);
        EXPECT_TRUE(approximately(p.position, Vec3(1, 2, 3)));  // world space, radius 0
    }
    // The draws come from the engine's generator: the same seed, the same burst.
    Engine again(Engine::Settings{.seed = 7});
    ParticleSystem& twin =
        again.createScene("s").createObject("fx").addComponent<ParticleSystem>(ps.settings);
    twin.object().setPosition({1, 2, 3});
    // One burst of 30 has to match 20 followed by a capped 20, so particles take their draws one
    // after another, however the calls are split.
    twin.emit(30);
    for (std::size_t i = 0; i < 30; ++i) {
        EXPECT_EQ(twin.particles()[i].velocity, ps.particles()[i].velocity);
        EXPECT_EQ(twin.particles()[i].startLifetime, ps.particles()[i].startLifetime);
    }
}

TEST_F(Effect, LifetimesExpireAndTheCountDrops) {
    ParticleSystem& ps = make({.startLifetime = {0.5f, 1.5f}, .playOnAwake = false});
    ps.emit(100);
    std::size_t last = ps.particleCount();
    int frames = 0;
    // The frame limit ends the loop if particles fail to expire; the checks after it then report
    // the failure.
    while (ps.particleCount() > 0 && frames < 200) {
        engine.step();
        ++frames;
        EXPECT_LE(ps.particleCount(), last);
        last = ps.particleCount();
        for (const Particle& p : ps.particles()) {
            ASSERT_GT(p.remainingLifetime, 0.0f);
            EXPECT_NEAR(p.remainingLifetime, p.startLifetime - static_cast<float>(frames) * kDt,
                        1e-4f);
        }
        // 29 frames are about 0.483 s, still short of the smallest lifetime of 0.5 s.
        if (frames == 29) {
            EXPECT_EQ(ps.particleCount(), 100u);  // nobody is younger than 0.5 s
        }
    }
    EXPECT_EQ(ps.particleCount(), 0u);
    // The longest possible lifetime, 1.5 s, is 90 frames, with one more allowed for rounding in
    // the countdown. The lower bound needs one of the 100 particles to live longer than 79 frames,
    // about 1.32 s.
    EXPECT_GE(frames, 80);
    EXPECT_LE(frames, 91);
    EXPECT_FALSE(ps.isPlaying());
}

TEST_F(Effect, ParticlesWrittenBackKeepTheirOrderAndZeroLifetimesDie) {
    ParticleSystem& ps = make({.startLifetime = 5.0f, .startSpeed = 1.0f, .playOnAwake = false});
    ps.emit(10);
    std::vector<Particle> all;
    ps.getParticles(all);
    ASSERT_EQ(all.size(), 10u);
    for (std::size_t i = 0; i < all.size(); ++i) {
        all[i].position = Vec3(static_cast<float>(i), 0, 0);
        if (i % 2 == 0) {
            all[i].remainingLifetime = 0.0f;
        }
    }
    ps.setParticles(all);
    EXPECT_EQ(ps.particleCount(), 10u);  // they die at the next step
    engine.step();
    ASSERT_EQ(ps.particleCount(), 5u);
    for (std::size_t k = 0; k < 5; ++k) {
        // The even entries were given zero lifetime, so survivor k is entry 2k + 1 of the written
        // list: 0 comes from 1, 1 from 3. Removal must close the gaps without reordering.
        const Particle& written = all[2 * k + 1];
        const Particle& now = ps.particles()[k];
        EXPECT_TRUE(approximately(now.position, written.position + written.velocity * kDt));
        EXPECT_NEAR(now.remainingLifetime, 5.0f - kDt, 1e-5f);
    }

    // A span smaller than the live count takes what fits.
    Particle two[2];
    EXPECT_EQ(ps.getParticles(two), 2u);
    EXPECT_EQ(two[1].position, ps.particles()[1].position);

    LogCapture log;
    // The limit is read when particles are written, so lowering it after creation takes effect. Of
    // the 10 entries 3 are kept, and the loss is logged.
    ps.settings.maxParticles = 3;
    ps.setParticles(all);
    EXPECT_EQ(ps.particleCount(), 3u);
    EXPECT_TRUE(log.contains("more than maxParticles"));
}

TEST_F(Effect, ParticlesFallAndStayInWorldSpace) {
    ParticleSystem& ps = make({.startLifetime = 10.0f,
                               .startSpeed = 0.0f,
                               .gravityModifier = 1.0f,
                               .playOnAwake = false});
    ps.emit(1);
    ps.object().setPosition({50, 0, 0});  // moving the emitter leaves live particles behind
    engine.stepFrames(60);
    const Particle& p = ps.particles()[0];
    EXPECT_NEAR(p.velocity.y, -ParticleSystem::kGravity, 1e-3f);
    // Each step updates the velocity first and then moves by the new velocity, so the distance is
    // g * dt * dt * (1 + 2 + ... + 60), with 1830 as the sum. That is about 0.508 g, not the 0.5 g
    // of continuous motion.
    EXPECT_NEAR(p.position.y, -ParticleSystem::kGravity * kDt * kDt * (60.0f * 61.0f / 2.0f),
                1e-3f);
    EXPECT_EQ(p.position.x, 0.0f);
}

TEST_F(Effect, TimedEmissionPlayOnAwakeAndStop) {
    ParticleSystem& ps =
        make({.startLifetime = 10.0f, .emissionRate = 30.0f, .duration = 1.0f, .looping = false});
    EXPECT_TRUE(ps.isEmitting());  // played on awake
    engine.stepFrames(120);
    // 30 per second for a duration of 1 s gives 30, although two seconds were stepped. The 10 s
    // lifetime keeps expiry out of the count.
    EXPECT_EQ(ps.particleCount(), 30u);
    EXPECT_FALSE(ps.isEmitting());

    // Showing the effect again restarts it from nothing.
    ps.object().setActive(false);
    ps.object().setActive(true);
    EXPECT_EQ(ps.particleCount(), 0u);
    engine.stepFrames(10);
    // 10 frames at 30 per second are 10 / 60 * 30 = 5 particles.
    EXPECT_EQ(ps.particleCount(), 5u);

    ps.stop();
    engine.stepFrames(10);
    EXPECT_EQ(ps.particleCount(), 5u);  // no new ones, the live ones go on
    EXPECT_TRUE(ps.isPlaying());
    // Passing true ends the live particles as well as the emission, so the system stops playing at
    // once and not when the last one expires.
    ps.stop(true);
    EXPECT_FALSE(ps.isPlaying());

    ParticleSystem& idle = make({.emissionRate = 30.0f, .playOnAwake = false});
    engine.stepFrames(10);
    EXPECT_EQ(idle.particleCount(), 0u);
    idle.play();
    engine.stepFrames(10);
    EXPECT_EQ(idle.particleCount(), 5u);
}

}  // namespace
}  // namespace engine
