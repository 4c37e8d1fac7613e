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

}  // namespace
}  // namespace engine::test
