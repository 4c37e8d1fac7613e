/*
 * Measures the time and allocations of one engine step while a crowd of animators plays one loaded
 * controller. Warm-up and timed loop go through the same step lambda, so the frame count and the
 * trigger rhythm run on from one into the other.
 */
#include <filesystem>
#include <vector>

#include <benchmark/benchmark.h>

#include "engine/animator.h"
#include "support/alloc_counter.h"

namespace engine::test {
namespace {

struct Tick : AnimatorBehaviour {
    int updates = 0;
    void onStateUpdate(Animator&, const AnimatorStateInfo&) override { ++updates; }
};

struct Walker : Component {
    int steps = 0;
    void Step() { ++steps; }
    void registerOperations() override { addOperation("Step", &Walker::Step); }
};

// 200 state machines of four states with a behaviour each, a curve pair on
// one, an event on another, exit-time and trigger transitions with fades. The
// figure is one frame of the engine, nearly all of it animation.
void BM_AnimatorFrame(benchmark::State& state) {
    Engine engine;
    AnimationSystem::of(engine).behaviours().add<Tick>("Tick");
    // Built from __FILE__: two steps up from bench/animator_bench.cpp, then down into tests.
    // Moving this source to another depth breaks the lookup.
    auto file = std::filesystem::path(__FILE__).parent_path().parent_path() / "tests" / "data" /
                "animation" / "crowd.json";
    AnimationControllerLoad load = AnimationController::loadFile(file);
    if (!load) {
        state.SkipWithError(load.error.c_str());
        return;
    }
    Scene& scene = engine.createScene("crowd");
    std::vector<Animator*> animators;
    const int count = static_cast<int>(state.range(0));
    for (int i = 0; i < count; ++i) {
        SceneObject& o = scene.createObject("Guest");
        scene.createObject("Body", &o);
        o.addComponent<Walker>();
        animators.push_back(&o.addComponent<Animator>(load.value));
        // Staggers the crowd: with 200 animators the offsets run 0, 0.005 and so on up to 0.995,
        // so they do not all start at one point.
        animators.back()->play("Stand", 0, static_cast<float>(i) / static_cast<float>(count));
    }
    const std::uint32_t next = nameHash("Next");
    int frame = 0;
    auto step = [&] {
        if (++frame % 30 == 0) {
            for (Animator* a : animators) {
                a->setTrigger(next);
            }
        }
        engine.step();
    };
    // Triggers fire at frames 30, 60, 90 and 120 before timing begins, so the next one falls on
    // the 30th timed frame.
    for (int i = 0; i < 120; ++i) {
        step();
    }
    std::size_t allocs = 0;
    for (auto _ : state) {
        AllocCounter::start();
        step();
        allocs += AllocCounter::stop();
    }
    state.counters["allocs/frame"] =
        benchmark::Counter(static_cast<double>(allocs), benchmark::Counter::kAvgIterations);
    state.counters["animators"] = static_cast<double>(count);
}
BENCHMARK(BM_AnimatorFrame)->Arg(200)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace engine::test
