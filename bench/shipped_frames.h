#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace bench {

// One seeded perfect-bot run of the shipped scene (the one `casting` builds
// from data/) drawn by the cairo renderer at the given screen size: the time
// and the C allocations of every engine frame after boot, and the resident
// memory after each level.
struct ShippedRun {
    bool ok = false;
    std::string error;
    // The main thread's processor time of each frame: what the frame costs
    // one core, without the time other processes took the core away.
    std::vector<double> frameMs;
    std::vector<double> wallMs;  // the same frames by the clock on the wall
    // When each frame began on the monotonic clock (seconds), to match a
    // profiler's samples to frames (perf record -k CLOCK_MONOTONIC).
    std::vector<double> frameStart;
    std::vector<std::size_t> frameAllocs;
    std::vector<double> frameDamage;  // the share of the screen each frame redrew (0..1)
    // Where in the game each frame is: the last game event before it (as the
    // transcript names them, "boot" before the first) and the frames since.
    std::vector<const char*> frameEvent;
    std::vector<std::uint32_t> framesSinceEvent;
    std::vector<std::size_t> residentAfterLevel;  // bytes, one entry per level played
    // The most resident memory at any moment of each level (the kernel's high
    // water mark, reset when the run starts): between two level ends a cache
    // may fill and let go again, which the figure after the level misses.
    std::vector<std::size_t> peakInLevel;
    // What the renderer's caches hold at the end: pictures, figures, stage art.
    std::size_t iconBytes = 0;
    std::size_t figureBytes = 0;
    std::size_t stageBytes = 0;
};

struct ShippedRunSettings {
    int width = 1080;
    int height = 1920;
    int levels = 30;
    std::uint64_t seed = 1;
    // When not empty, every frame slower than slowMs is written there as a PNG
    // named by its frame number and time, to see what the slow ones draw.
    std::string slowFramesDir;
    double slowMs = 3.0;
    // Off: every frame drawn whole, as before damage redraw.
    bool damageRedraw = true;
    // Frames (numbered from 1, as in the PNG names) whose every C allocation
    // writes its call stack to stderr, to see what a one-off frame builds.
    std::vector<std::size_t> tracedFrames;
    // Frames whose drawing (the screen inspector's list: kind, box, alpha,
    // name, path) is written to stderr, to see what a slow frame draws.
    std::vector<std::size_t> listedFrames;
    // Prints, after each level, where the resident memory is.
    bool memoryReport = false;
};

ShippedRun runShipped(const ShippedRunSettings& settings);

// The value below which the share q (0..1) of the values lies.
double percentile(std::vector<double> values, double q);

// The processor time of the calling thread so far.
double threadCpuMs();

// Levels to play: CASTING_BENCH_LEVELS, else `fallback`.
int benchLevels(int fallback);

}  // namespace bench
