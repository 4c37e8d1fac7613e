// The desktop front end's work on the shipped scene: real frames of a seeded
// perfect-bot run, clipboard photographs of new looks, and the windowed cold
// start. Allocations are counted at malloc (cairo, pixman and fontconfig
// included), on the main thread only.
//
// The frame runs are one long iteration each; their counters are the figures:
//   p50_ms p95_ms p99_ms max_ms   engine frame time on the main thread's
//                                 processor clock, boot excluded
//   wall_p99_ms wall_max_ms       the same by the wall clock (a loaded machine
//                                 preempts the run and shows there)
//   allocs/frame                  mean malloc calls a frame
//   allocating_%                  share of frames that called malloc at all
//   rss1_MB rssHalf_MB rssEnd_MB  resident memory after the first, the middle and
//                                 the last level
//   peak1_MB peakLater_MB         the most resident at any moment of the first
//                                 level, and of all the levels after it
//   icons_MB figures_MB stage_MB  what the renderer's caches hold at the end
// Run one benchmark a process (--benchmark_filter) for honest memory figures.
// CASTING_BENCH_LEVELS sets the levels of a run (30 by default);
// CASTING_BENCH_SLOW_DIR writes every frame slower than 3 ms (or
// CASTING_BENCH_SLOW_MS) there as a PNG; CASTING_BENCH_MEMORY prints where
// the resident memory is after each level; CASTING_BENCH_LIST_FRAMES=N,N...
// prints what those frames draw (the screen inspector's list).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>

#include "characters/character_property_block.h"
#include "engine/camera.h"
#include "engine/engine.h"
#include "engine/random.h"
#include "engine/render.h"
#include "engine/store.h"
#include "gameplay/game_manager.h"
#include "platform/cairo_painter.h"
#include "platform/cairo_renderer.h"
#include "platform/music_synth.h"
#include "platform/sdl_audio.h"
#include "platform/sdl_platform.h"
#include "platform_demo/demo_scene.h"
#include "runner/game_runner.h"
#include "runner/transcript.h"
#include "scenes/game_assets.h"
#include "shipped_frames.h"
#include "support/malloc_counter.h"

namespace platform {
namespace {

using bench::MallocCounter;

void reportRun(benchmark::State& state, const bench::ShippedRun& run) {
    if (!run.ok) {
        state.SkipWithError(run.error.c_str());
        return;
    }
    double total = 0.0;
    for (double ms : run.frameMs) {
        total += ms;
    }
    state.SetIterationTime(total / 1000.0);
    std::size_t allocs = 0;
    std::size_t allocating = 0;
    for (std::size_t a : run.frameAllocs) {
        allocs += a;
        allocating += a > 0 ? 1 : 0;
    }
    const auto frames = static_cast<double>(run.frameMs.size());
    // CASTING_BENCH_FRAME_LOG=FILE: one line a frame (number, ms, mallocs,
    // share of the screen redrawn, the last game event, the frames since it and
    // when the frame began on the monotonic clock, for perf script --time)
    // to find the frames a figure comes from.
    if (const char* path = std::getenv("CASTING_BENCH_FRAME_LOG")) {
        if (std::FILE* out = std::fopen(path, "w")) {
            for (std::size_t i = 0; i < run.frameMs.size(); ++i) {
                std::fprintf(out, "%zu %.3f %zu %.3f %s %u %.6f\n", i + 1, run.frameMs[i],
                             run.frameAllocs[i], run.frameDamage[i], run.frameEvent[i],
                             run.framesSinceEvent[i], run.frameStart[i]);
            }
            std::fclose(out);
        }
    }
    state.counters["frames"] = frames;
    state.counters["p50_ms"] = bench::percentile(run.frameMs, 0.50);
    state.counters["p95_ms"] = bench::percentile(run.frameMs, 0.95);
    state.counters["p99_ms"] = bench::percentile(run.frameMs, 0.99);
    state.counters["max_ms"] = bench::percentile(run.frameMs, 1.0);
    state.counters["wall_p99_ms"] = bench::percentile(run.wallMs, 0.99);
    state.counters["wall_max_ms"] = bench::percentile(run.wallMs, 1.0);
    state.counters["allocs/frame"] = static_cast<double>(allocs) / frames;
    state.counters["allocating_%"] = 100.0 * static_cast<double>(allocating) / frames;
    state.counters["icons_MB"] = static_cast<double>(run.iconBytes) / 1e6;
    state.counters["figures_MB"] = static_cast<double>(run.figureBytes) / 1e6;
    state.counters["stage_MB"] = static_cast<double>(run.stageBytes) / 1e6;
    if (!run.residentAfterLevel.empty()) {
        state.counters["rss1_MB"] = static_cast<double>(run.residentAfterLevel.front()) / 1e6;
        state.counters["rssEnd_MB"] = static_cast<double>(run.residentAfterLevel.back()) / 1e6;
        const std::size_t n = run.residentAfterLevel.size();
        state.counters["rssHalf_MB"] = static_cast<double>(run.residentAfterLevel[n / 2]) / 1e6;
    }
    if (!run.peakInLevel.empty()) {
        state.counters["peak1_MB"] = static_cast<double>(run.peakInLevel.front()) / 1e6;
        const auto later =
            run.peakInLevel.size() > 1 ? run.peakInLevel.begin() + 1 : run.peakInLevel.begin();
        state.counters["peakLater_MB"] =
            static_cast<double>(*std::max_element(later, run.peakInLevel.end())) / 1e6;
    }
}

// Frame numbers, comma-separated, from the environment variable.
std::vector<std::size_t> frameList(const char* variable) {
    std::vector<std::size_t> frames;
    const char* list = std::getenv(variable);
    for (const char* at = list; at != nullptr;) {
        char* end = nullptr;
        const unsigned long frame = std::strtoul(at, &end, 10);
        if (end == at) {
            break;
        }
        frames.push_back(frame);
        at = *end == ',' ? end + 1 : nullptr;
    }
    return frames;
}

// Every frame of a whole perfect-bot run of the catalogue on the shipped
// scene, at the screen size given.
void BM_ShippedFrames(benchmark::State& state) {
    for (auto _ : state) {
        bench::ShippedRunSettings s;
        s.width = static_cast<int>(state.range(0));
        s.height = static_cast<int>(state.range(1));
        s.levels = bench::benchLevels(30);
        if (const char* dir = std::getenv("CASTING_BENCH_SLOW_DIR")) {
            s.slowFramesDir = dir;
        }
        if (const char* ms = std::getenv("CASTING_BENCH_SLOW_MS")) {
            s.slowMs = std::atof(ms);
        }
        // CASTING_BENCH_WHOLE=1 draws every frame whole, to compare.
        if (const char* whole = std::getenv("CASTING_BENCH_WHOLE")) {
            s.damageRedraw = std::atoi(whole) == 0;
        }
        s.memoryReport = std::getenv("CASTING_BENCH_MEMORY") != nullptr;
        s.tracedFrames = frameList("CASTING_BENCH_TRACE_FRAMES");
        // CASTING_BENCH_LIST_FRAMES=N,N...: what those frames draw, to stderr.
        s.listedFrames = frameList("CASTING_BENCH_LIST_FRAMES");
        reportRun(state, bench::runShipped(s));
    }
}
BENCHMARK(BM_ShippedFrames)
    ->Args({1080, 1920})
    ->Args({540, 960})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// The clipboard photograph of the shipped photo stage, each time of a look
// not seen before (every candidate is one): dress the stage's character,
// render the photo camera into its 128 x 128 target and copy the picture.
void BM_PhotographNewLook(benchmark::State& state) {
    const casting::app::AssetsLoad load =
        casting::app::loadGameAssets(casting::app::defaultDataDir());
    casting::app::GameSession::Settings settings;
    settings.seed = 1;
    settings.assets = load.value;
    casting::app::GameSession session(std::move(settings));
    engine::Engine& e = session.engine();
    installCairoRenderer(e, 540, 960);
    if (!session.boot()) {
        state.SkipWithError("no boot");
        return;
    }
    casting::GameManager& gm = *casting::GameManager::instance;
    engine::SceneObject* holder = gm.client.get();
    if (holder == nullptr || holder->parent() == nullptr) {
        state.SkipWithError("no photo stage");
        return;
    }
    holder->parent()->setActive(true);  // its camera is listed while it is shown
    engine::Camera* camera = nullptr;
    for (engine::Camera* c : engine::Camera::all(e)) {
        if (c->targetTexture && c->targetTexture == gm.photoTexture) {
            camera = c;
        }
    }
    if (camera == nullptr) {
        state.SkipWithError("no photo camera");
        return;
    }
    engine::RenderSystem& rs = *e.findService<engine::RenderSystem>();
    engine::Texture photo(128, 128, engine::TextureFormat::RGB24, 1, false);
    engine::Random random(7);
    std::size_t allocs = 0;
    std::size_t photos = 0;
    for (auto _ : state) {
        const int gender = random.rangeInt(0, 2);
        for (engine::SceneObject* c : holder->children()) {
            c->setActive(false);
        }
        engine::SceneObject* model = holder->child(static_cast<std::size_t>(gender));
        auto* look = model->getComponent<casting::Character_PropertyBlock>();
        model->setActive(true);
        look->m_skinColor = random.rangeInt(0, 8);
        look->m_noseStyle = random.rangeInt(0, 4);
        look->m_eyeColor = random.rangeInt(0, 10);
        look->m_eyeShape = random.rangeInt(0, 5);
        look->m_hairColor = random.rangeInt(0, 14);
        look->m_hairStyle = random.rangeInt(0, 3);
        look->m_eyebrowType = random.rangeInt(0, 5);
        look->UpdatePropertyBlocks();
        MallocCounter::start();
        rs.render(*camera);
        benchmark::DoNotOptimize(engine::copyTexture(*gm.photoTexture, photo));
        allocs += MallocCounter::stop();
        ++photos;
    }
    state.counters["allocs/photo"] =
        benchmark::Counter(static_cast<double>(allocs) / static_cast<double>(photos));
}
BENCHMARK(BM_PhotographNewLook)->Unit(benchmark::kMicrosecond);

// The windowed game from nothing to its first presented frame, as `casting
// play` starts: the data, the music, the session with SDL audio, the boot,
// the window (offscreen driver, hidden) and the first frame drawn and shown.
// The save store is in memory so that the disk is not timed.
void BM_WindowedColdStart(benchmark::State& state) {
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        const casting::app::AssetsLoad load =
            casting::app::loadGameAssets(casting::app::defaultDataDir());
        auto assets = std::make_shared<casting::app::GameAssets>(*load.value);
        auto audio = std::make_unique<SdlAudioBackend>();
        // As runWindowedPlay gives the music.
        assets->music = std::make_shared<engine::AudioClip>(
            MusicSynth::kMusicLoopName, static_cast<float>(MusicSynth::kLoopSeconds));
        audio->synthesiseInBackground(*assets->music, MusicSynth::kSampleRate, 1,
                                      &MusicSynth::renderMusicLoop);
        casting::app::Transcript transcript(nullptr);
        casting::app::GameSession::Settings settings;
        settings.seed = 1;
        settings.assets = std::move(assets);
        settings.audio = std::move(audio);
        settings.store = std::make_unique<engine::MemoryStore>();
        settings.transcript = &transcript;
        casting::app::GameSession session(std::move(settings));
        if (!session.boot()) {
            state.SkipWithError("no boot");
            return;
        }
        WindowSettings window;
        window.hidden = true;
        window.vsync = false;
        SdlPlatform platform(session.engine(), window);
        if (!platform.open()) {
            state.SkipWithError("no window");
            return;
        }
        platform.pollEvents();
        session.engine().step();
        platform.present();
        // Closing the window and SDL is not part of the start.
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
}
BENCHMARK(BM_WindowedColdStart)->Unit(benchmark::kMillisecond)->Iterations(10)->UseManualTime();

// The music loop alone, as the cold start pays for it.
void BM_MusicLoop(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(MusicSynth::musicLoop());
    }
}
BENCHMARK(BM_MusicLoop)->Unit(benchmark::kMillisecond);

// The synthetic demo frame: five characters acting, a photographed character,
// some thirty graphics with rich-text labels. Every cache is warm, so it is
// the floor of a frame's cost, not a real frame.
void BM_DemoFrame(benchmark::State& state) {
    engine::Engine engine;
    installCairoRenderer(engine, static_cast<int>(state.range(0)),
                         static_cast<int>(state.range(1)));
    auto demo = buildDemoScene(engine);
    engine.stepFrames(10);
    std::size_t allocs = 0;
    std::size_t frames = 0;
    for (auto _ : state) {
        MallocCounter::start();
        engine.step();
        allocs += MallocCounter::stop();
        ++frames;
    }
    state.counters["allocs/frame"] =
        benchmark::Counter(static_cast<double>(allocs) / static_cast<double>(frames));
}
BENCHMARK(BM_DemoFrame)->Args({1080, 1920})->Args({540, 960})->Unit(benchmark::kMillisecond);

// The stage's backdrop (opaque) and table stretched over a 1080 x 1920 screen
// as while the camera moves, through the painter (0) or by cairo itself (1).
void BM_StretchedPicture(benchmark::State& state) {
    const bool opaque = state.range(0) != 0;
    const bool byCairo = state.range(1) != 0;
    CairoImage screen(1080, 1920, false);
    CairoImage picture(1222, opaque ? 2512 : 950, opaque);
    {
        cairo_t* cr = cairo_create(picture.surface());
        cairo_pattern_t* g = cairo_pattern_create_linear(0, 0, 1222, 900);
        cairo_pattern_add_color_stop_rgba(g, 0, 0.8, 0.2, 0.3, 1);
        cairo_pattern_add_color_stop_rgba(g, 1, 0.1, 0.5, 0.6, 1);
        cairo_set_source(cr, g);
        cairo_rectangle(cr, 0, opaque ? 0 : 120, 1222, 2512);
        cairo_fill(cr);
        cairo_pattern_destroy(g);
        cairo_destroy(cr);
    }
    const double sx = 1.037, sy = 1.041;
    const double y = opaque ? -80.3 : 902.6;
    cairo_t* cr = cairo_create(screen.surface());
    CairoPainter pen(cr);
    for (auto _ : state) {
        if (byCairo) {
            cairo_save(cr);
            cairo_translate(cr, -93.7, y);
            cairo_scale(cr, sx, sy);
            cairo_pattern_t* p = cairo_pattern_create_for_surface(picture.surface());
            cairo_pattern_set_filter(p, CAIRO_FILTER_FAST);
            cairo_set_source(cr, p);
            cairo_paint(cr);
            cairo_pattern_destroy(p);
            cairo_restore(cr);
        } else {
            pen.drawImage(picture, draw::Matrix{sx, 0, 0, sy, -93.7, y},
                          {.filter = draw::Filter::Fast});
        }
    }
    cairo_destroy(cr);
}
BENCHMARK(BM_StretchedPicture)
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->ArgNames({"opaque", "cairo"})
    ->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace platform
