#include <benchmark/benchmark.h>

#include "support/alloc_counter.h"
#include "support/game_scene.h"

namespace casting::test {
namespace {

using engine::test::AllocCounter;

GameSceneOptions candidates(int count) {
    LevelSpec l;
    l.actorNumber = count;
    l.clipboard = {genderRule(Gender::male), ageRule(Comparation::MoreThan, 30)};
    l.acting = {ActingType::joy, ActingType::sad};
    GameSceneOptions o;
    o.levels = {l, l};
    return o;
}

GameSceneOptions twentyCandidates() {
    return candidates(20);
}

// StartLevel alone at 5, 20 and 50 candidates: rules, the candidates with
// their photograph textures, the clipboard display and the first
// photograph's dressing. The frame that takes the photograph is run outside
// the timing. per_candidate is the time divided by the candidates.
void BM_StartLevel(benchmark::State& state) {
    GameScene g(candidates(static_cast<int>(state.range(0))));
    GameManager::SetLevel(0);
    for (auto _ : state) {
        g.gm->StartLevel();
        state.PauseTiming();
        g.engine.step();
        state.ResumeTiming();
    }
    state.counters["candidates"] = static_cast<double>(g.gm->actors.size());
    state.counters["per_candidate"] = benchmark::Counter(
        static_cast<double>(g.gm->actors.size()),
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_StartLevel)->Arg(5)->Arg(20)->Arg(50)->Unit(benchmark::kMicrosecond);

// The frame that photographs a candidate of a look never shot before: the
// candidate on show gets new appearance indices each time, then TakePhoto
// dresses the photo stage and the frame renders and copies it (headless).
void BM_PhotographNewLook(benchmark::State& state) {
    GameScene g(twentyCandidates());
    g.startLevel(0);
    g.engine.stepFrames(5);
    int n = 0;
    for (auto _ : state) {
        Actor& a = *g.gm->actors[static_cast<std::size_t>(GameManager::currentActor)];
        ++n;
        a.skinColor = n % kSkinColors;
        a.hairColor = (n / kSkinColors) % kHairColors;
        a.eyeColor = (n / 3) % kEyeColors;
        a.hairStyle = n % kHairStyles;
        a.gender = (n & 1) != 0 ? Gender::male : Gender::female;
        g.gm->startTask(g.gm->TakePhoto());
        g.engine.step();
    }
}
BENCHMARK(BM_PhotographNewLook)->Unit(benchmark::kMicrosecond);

// The same frames without a photograph, for the difference.
void BM_ClipboardIdleFrame(benchmark::State& state) {
    GameScene g(twentyCandidates());
    g.startLevel(0);
    g.engine.stepFrames(5);
    for (auto _ : state) {
        g.engine.step();
    }
}
BENCHMARK(BM_ClipboardIdleFrame)->Unit(benchmark::kMicrosecond);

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
