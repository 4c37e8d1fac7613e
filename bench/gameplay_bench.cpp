#include <benchmark/benchmark.h>

#include "game/game_scene.h"
#include "support/alloc_counter.h"

namespace casting::test {
namespace {

using engine::test::AllocCounter;

GameSceneOptions twentyCandidates() {
    LevelSpec l;
    l.actorNumber = 20;
    l.clipboard = {genderRule(Gender::male), ageRule(Comparation::MoreThan, 30)};
    l.acting = {ActingType::joy, ActingType::sad};
    GameSceneOptions o;
    o.levels = {l, l};
    return o;
}

// StartLevel alone: rules, 20 candidates with their photograph textures, the
// clipboard display and the first photograph's dressing. The frame that takes
// the photograph is run outside the timing.
void BM_StartLevel(benchmark::State& state) {
    GameScene g(twentyCandidates());
    GameManager::SetLevel(0);
    for (auto _ : state) {
        g.gm->StartLevel();
        state.PauseTiming();
        g.engine.step();
        state.ResumeTiming();
    }
    state.counters["candidates"] = static_cast<double>(g.gm->actors.size());
}
BENCHMARK(BM_StartLevel)->Unit(benchmark::kMicrosecond);

// One whole engine frame of the casting phase with an actor on stage acting
// (SCR_Acting applies its appearance every frame), the director, the camera
// and the headless photo and main cameras live.
void BM_CastingFrame(benchmark::State& state) {
    GameScene g(twentyCandidates());
    g.startLevel(0);
    g.decideClipboard([](const Actor&) { return true; });
    g.runCastingIntro();
    g.engine.stepFrames(120);  // past the bubbles and transitions
    if (g.slotAnimator(0).currentStateInfo(0).isName("Enter")) {
        state.SkipWithError("the first actor is not acting");
        return;
    }
    std::size_t allocs = 0;
    for (auto _ : state) {
        AllocCounter::start();
        g.engine.step();
        allocs += AllocCounter::stop();
    }
    state.counters["allocs/frame"] =
        benchmark::Counter(static_cast<double>(allocs), benchmark::Counter::kAvgIterations);
    if (allocs != 0) {
        state.SkipWithError("a steady casting frame allocated");
    }
}
BENCHMARK(BM_CastingFrame)->Unit(benchmark::kMicrosecond);

// UpdatePropertyBlocks() alone, as SCR_Acting calls it twice a frame.
void BM_UpdatePropertyBlocks(benchmark::State& state) {
    GameScene g(twentyCandidates());
    auto& look = *g.client->child(0)->getComponent<Character_PropertyBlock>();
    look.UpdatePropertyBlocks();
    std::size_t allocs = 0;
    for (auto _ : state) {
        AllocCounter::start();
        look.UpdatePropertyBlocks();
        allocs += AllocCounter::stop();
        benchmark::DoNotOptimize(look.m_renderer_body->propertyBlock());
    }
    state.counters["allocs/call"] =
        benchmark::Counter(static_cast<double>(allocs), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_UpdatePropertyBlocks)->Unit(benchmark::kNanosecond);

}  // namespace
}  // namespace casting::test
