#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>

#include <malloc.h>

#include <benchmark/benchmark.h>

#include "cli/options.h"
#include "engine/store.h"
#include "gameplay/game_manager.h"
#include "runner/game_runner.h"
#include "runner/transcript.h"
#include "scenes/game_assets.h"
#include "support/malloc_counter.h"

namespace casting::app {
namespace {

// The run `casting play --headless --seed 7 --bot perfect --levels-to-play 30`
// makes: the shipped data, a fixed step of 1/60, the progress store on disk
// (a file in the build folder) or in memory.
template <class Frame>
bool playCatalogue(const std::shared_ptr<const GameAssets>& assets, const Options& options,
                   const std::filesystem::path& save, bool onDisk, Transcript& transcript,
                   double& gameSeconds, Frame&& frame) {
    std::filesystem::remove(save);
    GameSession::Settings settings;
    settings.seed = 7;
    settings.assets = assets;
    settings.transcript = &transcript;
    if (onDisk) {
        engine::SqliteStore::Settings store;
        store.path = save;
        settings.store = std::make_unique<engine::SqliteStore>(store);
    }
    GameSession session(std::move(settings));
    if (!session.boot()) {
        return false;
    }
    Autoplay player(options, 7, session, transcript);
    player.begin();
    do {
        frame(session.engine());
    } while (player.tick());
    gameSeconds += session.engine().clock().time();
    return player.finish() == 0;
}

struct Setup {
    AssetsLoad load = loadGameAssets(defaultDataDir());
    ParseResult parsed = parseOptions(
        {"play", "--headless", "--seed", "7", "--bot", "perfect", "--levels-to-play", "30"});
    std::filesystem::path save = std::filesystem::current_path() / "headless_bench_progress.db";
    bool ok(benchmark::State& state) const {
        if (!load) {
            state.SkipWithError(load.error.c_str());
        } else if (!parsed) {
            state.SkipWithError(parsed.error.c_str());
        }
        return load && parsed;
    }
};

// The whole run, boot included, without a transcript (as the command runs
// without --transcript), with the store on disk (arg 1) or in memory (arg 0).
// x_realtime is game time over wall time, x_cpu_time over CPU time.
void BM_HeadlessCatalogueRun(benchmark::State& state) {
    const Setup setup;
    if (!setup.ok(state)) {
        return;
    }
    double gameSeconds = 0.0;
    const std::clock_t cpuStart = std::clock();
    for (auto _ : state) {
        Transcript transcript(nullptr);
        if (!playCatalogue(setup.load.value, setup.parsed.options, setup.save, state.range(0) != 0,
                           transcript, gameSeconds, [](engine::Engine& e) { e.step(); })) {
            state.SkipWithError("the run did not end well");
            return;
        }
    }
    const double cpuSeconds =
        static_cast<double>(std::clock() - cpuStart) / static_cast<double>(CLOCKS_PER_SEC);
    std::filesystem::remove(setup.save);
    state.counters["x_realtime"] = benchmark::Counter(gameSeconds, benchmark::Counter::kIsRate);
    // On a shared machine the wall time of the disk run is mostly other
    // processes' syncs; game time over this process's CPU time is steadier.
    state.counters["x_cpu_time"] = gameSeconds / cpuSeconds;
}
BENCHMARK(BM_HeadlessCatalogueRun)
    ->Arg(1)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5)
    ->UseRealTime();

// Bytes the C allocator has handed out and not had back, mapped blocks
// included.
double heapInUse() {
    const struct mallinfo2 m = mallinfo2();
    return static_cast<double>(m.uordblks + m.hblkhd);
}

// The same run (store in memory) with a transcript, counting the frames that
// call malloc. Steady frames are those in which nothing happened to the game:
// no transcript event, no task, object or component more or less. With
// CASTING_ALLOC_TRACE set, every counted allocation writes its call stack
// and a line after each allocating frame says whether it was steady, to tell
// the traced allocations apart. The heap's peak is taken after every frame:
// in the first level (which builds what every level reuses) and in all later
// ones, which should not need more.
void BM_HeadlessFrameAllocations(benchmark::State& state) {
    const Setup setup;
    if (!setup.ok(state)) {
        return;
    }
    const bool marking = std::getenv("CASTING_ALLOC_TRACE") != nullptr;
    double gameSeconds = 0.0;
    double frames = 0.0;
    double allocating = 0.0;
    double steady = 0.0;
    double steadyAllocating = 0.0;
    double firstLevelPeak = 0.0;
    double laterPeak = 0.0;
    for (auto _ : state) {
        std::FILE* events = std::fopen((setup.save.string() + ".jsonl").c_str(), "w");
        Transcript transcript(events);
        std::int32_t firstLevel = -1;
        const bool ok = playCatalogue(
            setup.load.value, setup.parsed.options, setup.save, false, transcript, gameSeconds,
            [&](engine::Engine& e) {
                const long written = std::ftell(events);
                const engine::EngineCounters was = e.counters();
                bench::MallocCounter::setTracing(marking);
                bench::MallocCounter::start();
                e.step();
                const bool allocated = bench::MallocCounter::stop() != 0;
                const engine::EngineCounters now = e.counters();
                frames += 1.0;
                allocating += allocated ? 1.0 : 0.0;
                const bool quiet = std::ftell(events) == written &&
                                   now.runningTasks == was.runningTasks &&
                                   now.objects == was.objects && now.components == was.components;
                steady += quiet ? 1.0 : 0.0;
                steadyAllocating += quiet && allocated ? 1.0 : 0.0;
                if (marking && allocated) {
                    std::fprintf(stderr, "-- frame %s\n", quiet ? "steady" : "event");
                }
                const std::int32_t level = GameManager::Level();
                if (firstLevel < 0) {
                    firstLevel = level;
                }
                double& peak = level == firstLevel ? firstLevelPeak : laterPeak;
                peak = std::max(peak, heapInUse());
            });
        std::fclose(events);
        if (!ok) {
            state.SkipWithError("the run did not end well");
            return;
        }
    }
    std::filesystem::remove(setup.save.string() + ".jsonl");
    state.counters["frames"] = benchmark::Counter(frames, benchmark::Counter::kAvgIterations);
    state.counters["allocating_%"] = 100.0 * allocating / frames;
    state.counters["steady_frames"] =
        benchmark::Counter(steady, benchmark::Counter::kAvgIterations);
    state.counters["steady_allocating"] =
        benchmark::Counter(steadyAllocating, benchmark::Counter::kAvgIterations);
    state.counters["heap_peak_level1_kB"] = firstLevelPeak / 1024.0;
    state.counters["heap_peak_later_kB"] = laterPeak / 1024.0;
}
BENCHMARK(BM_HeadlessFrameAllocations)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
}  // namespace casting::app
