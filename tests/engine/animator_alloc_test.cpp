/*
 * Measures the heap use of 200 Animators that share one controller. A warm-up of 120 steps lets
 * their storage grow, then 600 more run between the start and stop of the allocation counter, with
 * a trigger set on every thirtieth. Callback counts compared across that span show that the state
 * machines really moved.
 */
#include <filesystem>

#include <gtest/gtest.h>

#include "engine/animator.h"
#include "support/alloc_counter.h"

namespace engine::test {
namespace {

struct Tick : AnimatorBehaviour {
    static inline int enters = 0;
    int updates = 0;
    void onStateEnter(Animator&, const AnimatorStateInfo&) override { ++enters; }
    void onStateUpdate(Animator&, const AnimatorStateInfo&) override { ++updates; }
};

struct Walker : Component {
    int steps = 0;
    void Step() { ++steps; }
    void registerOperations() override { addOperation("Step", &Walker::Step); }
};

TEST(AnimatorSteadyFrame, AllocatesNothing) {
    Engine engine;
    AnimationSystem::of(engine).behaviours().add<Tick>("Tick");
    auto file = std::filesystem::path(__FILE__).parent_path().parent_path() / "data" / "animation" /
                "crowd.json";
    AnimationControllerLoad load = AnimationController::loadFile(file);
    ASSERT_TRUE(load) << load.error;
    Scene& scene = engine.createScene("crowd");
    std::vector<Animator*> animators;
    Walker* walker = nullptr;
    for (int i = 0; i < 200; ++i) {
        SceneObject& o = scene.createObject("Guest");
        scene.createObject("Body", &o);
        walker = &o.addComponent<Walker>();
        // Start times run from 0 to 0.995 of the state, so the crowd is not in phase.
        animators.push_back(&o.addComponent<Animator>(load.value));
        animators.back()->play("Stand", 0, static_cast<float>(i) / 200.0f);
    }
    const std::uint32_t next = nameHash("Next");
    auto run = [&](int frames) {
        for (int f = 1; f <= frames; ++f) {
            if (f % 30 == 0) {
                for (Animator* a : animators) {
                    a->setTrigger(next);
                }
            }
            engine.step();
        }
    };
    run(120);
    // The static count also holds the warm-up's entries, so the check below takes its growth: more
    // than 1600, over eight per animator.
    int enters = Tick::enters;
    int steps = walker->steps;
    AllocCounter::start();
    run(600);
    EXPECT_EQ(AllocCounter::stop(), 0u);
    // The frames counted went round the whole cycle: fades, events, triggers.
    EXPECT_GT(Tick::enters - enters, 200 * 8);
    EXPECT_GT(walker->steps, steps);
}

}  // namespace
}  // namespace engine::test
