#include <chrono>
#include <cstdlib>
#include <memory>

#include <benchmark/benchmark.h>

#include "engine/engine.h"
#include "engine/render.h"
#include "platform/cairo_renderer.h"
#include "platform/demo_scene.h"
#include "platform/sdl_platform.h"
#include "support/alloc_counter.h"

namespace platform {
namespace {

// One frame of the demo: five characters acting (each re-applying its look),
// a photographed character, a UI of some thirty graphics with rich-text
// labels and a 3D label, at the screen size given. The whole engine frame is
// timed, the renderer being nearly all of it. Run with
// --benchmark_repetitions=9 --benchmark_report_aggregates_only for medians.
void BM_DemoFrame(benchmark::State& state) {
    engine::Engine engine;
    installCairoRenderer(engine, static_cast<int>(state.range(0)),
                         static_cast<int>(state.range(1)));
    auto demo = buildDemoScene(engine);
    engine.stepFrames(10);
    std::size_t allocs = 0;
    std::size_t frames = 0;
    for (auto _ : state) {
        engine::test::AllocCounter::start();
        engine.step();
        allocs += engine::test::AllocCounter::stop();
        ++frames;
    }
    state.counters["allocs/frame"] =
        benchmark::Counter(static_cast<double>(allocs) / static_cast<double>(frames));
}
BENCHMARK(BM_DemoFrame)->Args({1080, 1920})->Args({540, 960})->Unit(benchmark::kMillisecond);

// The clipboard photograph: the photo camera renders 128 x 128 and the
// picture is copied into the candidate's texture.
void BM_Photograph(benchmark::State& state) {
    engine::Engine engine;
    installCairoRenderer(engine, 540, 960);
    auto demo = buildDemoScene(engine);
    engine.stepFrames(3);
    engine::RenderSystem& rs = *engine.findService<engine::RenderSystem>();
    engine::Texture photo(128, 128, engine::TextureFormat::RGB24, 1, false);
    for (auto _ : state) {
        rs.render(*demo->photoCamera);
        benchmark::DoNotOptimize(engine::copyTexture(*demo->photoTexture, photo));
    }
}
BENCHMARK(BM_Photograph)->Unit(benchmark::kMicrosecond);

// From nothing to the first presented frame of the windowed build: SDL
// video (offscreen driver), the demo scene, one engine frame, presentation.
void BM_ColdStartToFirstFrame(benchmark::State& state) {
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    for (auto _ : state) {
        engine::Engine engine;
        WindowSettings settings;
        settings.hidden = true;
        settings.vsync = false;
        SdlPlatform window(engine, settings);
        if (!window.open()) {
            state.SkipWithError("no window");
            return;
        }
        auto demo = buildDemoScene(engine);
        window.pollEvents();
        engine.step();
        window.present();
    }
}
BENCHMARK(BM_ColdStartToFirstFrame)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace
}  // namespace platform
