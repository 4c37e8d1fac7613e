#include <algorithm>
#include <vector>

#include <benchmark/benchmark.h>

#include "support/alloc_counter.h"
#include "support/frame_scene.h"

namespace engine::test {
namespace {

// One frame with 1,000 per-frame components and 1,000 suspended tasks.
void BM_SteadyFrame(benchmark::State& state) {
    FrameScene scene(static_cast<int>(state.range(0)), static_cast<int>(state.range(0)));
    std::size_t allocs = 0;
    for (auto _ : state) {
        AllocCounter::start();
        scene.engine().step();
        allocs += AllocCounter::stop();
    }
    state.counters["allocs/frame"] =
        benchmark::Counter(static_cast<double>(allocs), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_SteadyFrame)->Arg(1000)->Unit(benchmark::kMicrosecond);

struct Host : Component {};

Task shortTask() {
    co_await NextFrame{};
}

// Starting a task (its first step included) and finishing it in the next
// frame, in batches of 100 per frame; the figure is per task.
void BM_TaskStartAndFinish(benchmark::State& state) {
    Engine engine;
    Host& host = engine.createScene("s").createObject("h").addComponent<Host>();
    for (auto _ : state) {
        for (int i = 0; i < 100; ++i) {
            host.startTask(shortTask());
        }
        engine.step();
    }
    state.SetItemsProcessed(state.iterations() * 100);
}
BENCHMARK(BM_TaskStartAndFinish);

// ---- a float tween step: engine task against a hand-written loop ----------------

// The easing both sides use: quadratic in and out.
float easeInOutQuad(float t) {
    return t < 0.5f ? 2.0f * t * t : 1.0f - (-2.0f * t + 2.0f) * (-2.0f * t + 2.0f) * 0.5f;
}

Task floatTween(float& out, float from, float to, float duration) {
    float t = 0.0f;
    for (;;) {
        t += co_await FrameDelta{};
        const float f = std::min(t / duration, 1.0f);
        out = from + (to - from) * easeInOutQuad(f);
        co_await NextFrame{};
    }
}

// 1,000 float tweens as engine tasks, one step each per frame; the figure is
// per tween step (the whole frame of an engine that has nothing else to do).
void BM_FloatTweenTask(benchmark::State& state) {
    constexpr int kTweens = 1000;
    Engine engine;
    Host& host = engine.createScene("s").createObject("h").addComponent<Host>();
    std::vector<float> values(kTweens, 0.0f);
    for (int i = 0; i < kTweens; ++i) {
        host.startTask(
            floatTween(values[static_cast<std::size_t>(i)], 0.0f, static_cast<float>(i), 1e6f));
    }
    for (auto _ : state) {
        engine.step();
        benchmark::DoNotOptimize(values.data());
    }
    state.SetItemsProcessed(state.iterations() * kTweens);
}
BENCHMARK(BM_FloatTweenTask);

// The reference: the same tweens as plain records stepped by a loop, the way
// a header-only tween library steps them (no tween library is packaged for
// this system, so the loop is written out).
void BM_FloatTweenReferenceLoop(benchmark::State& state) {
    constexpr int kTweens = 1000;
    struct Tween {
        float* out;
        float from, to, duration, t;
    };
    std::vector<float> values(kTweens, 0.0f);
    std::vector<Tween> tweens;
    for (int i = 0; i < kTweens; ++i) {
        tweens.push_back(
            {&values[static_cast<std::size_t>(i)], 0.0f, static_cast<float>(i), 1e6f, 0.0f});
    }
    const float dt = 1.0f / 60.0f;
    for (auto _ : state) {
        for (Tween& w : tweens) {
            w.t += dt;
            const float f = std::min(w.t / w.duration, 1.0f);
            *w.out = w.from + (w.to - w.from) * easeInOutQuad(f);
        }
        benchmark::DoNotOptimize(values.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kTweens);
}
BENCHMARK(BM_FloatTweenReferenceLoop);

}  // namespace
}  // namespace engine::test
