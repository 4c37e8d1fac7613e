/*
 * Plays a seeded session of the game with a perfect bot and records what each engine step costs in
 * processor time, wall time, C allocations and redrawn screen area. runShipped builds the session,
 * hands the renderer to the engine, then alternates one engine step with one bot tick until the
 * bot has no more to do. An observer on the game manager labels frames with the latest game event,
 * and a change of level closes a memory sample. The kernel's high-water mark belongs to the whole
 * process, so runs in one process have to follow one another.
 */
#include "shipped_frames.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include <malloc.h>
#include <nlohmann/json.hpp>

#include "cli/options.h"
#include "draw/character_painter.h"
#include "draw/icon_painter.h"
#include "draw/renderer.h"
#include "draw/stage_painter.h"
#include "engine/render.h"
#include "engine/store.h"
#include "gameplay/game_manager.h"
#include "platform/cairo_renderer.h"
#include "runner/game_runner.h"
#include "runner/soak.h"
#include "runner/transcript.h"
#include "scenes/game_assets.h"
#include "support/malloc_counter.h"

namespace bench {

namespace {

// Where the resident memory is, by kind of mapping (/proc/self/smaps): the
// malloc heap, anonymous maps (large pictures take their own), and files
// (code and fonts).
struct Resident {
    std::size_t heapKb = 0;
    std::size_t anonKb = 0;
    std::size_t fileKb = 0;
};

// Each mapping's header line picks the field that the attribute lines below it add to, until the
// next header picks another. If the file cannot be opened, the loop body never runs and the three
// sums stay 0.
Resident residentByKind() {
    Resident r;
    std::ifstream smaps("/proc/self/smaps");
    std::string line;
    std::size_t* kind = nullptr;
    while (std::getline(smaps, line)) {
        if (line.empty()) {
            continue;
        }
        const bool header =
            (line[0] >= '0' && line[0] <= '9') || (line[0] >= 'a' && line[0] <= 'f');
        if (header && line.find(':') != std::string::npos && line.find(' ') < line.find(':')) {
            // address perms offset dev inode [path]
            std::size_t fields = 0;
            std::size_t at = 0;
            // Each pass jumps over one field and the blanks after it, so five passes lead from the
            // address to the path. A mapping without a path runs off the end of the line, which
            // leaves npos and so an empty path.
            while (fields < 5 && at != std::string::npos) {
                at = line.find_first_not_of(' ', line.find(' ', at));
                ++fields;
            }
            const std::string path = at == std::string::npos ? "" : line.substr(at);
            kind = path == "[heap]"                   ? &r.heapKb
                   : (path.empty() || path[0] == '[') ? &r.anonKb
                                                      : &r.fileKb;
        } else if (kind != nullptr && line.rfind("Rss:", 0) == 0) {
            *kind += std::strtoul(line.c_str() + 4, nullptr, 10);
        }
    }
    return r;
}

// The kernel's high-water mark of resident memory (VmHWM), in bytes.
std::size_t peakResident() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0) {
            return std::strtoul(line.c_str() + 6, nullptr, 10) * 1024;
        }
    }
    return 0;
}

// Starts the high-water mark over from what is resident now, so that a run
// after another one in the same process reports its own peak.
void resetPeakResident() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

// A vector's reserved memory touched before the run, so that the run's own
// figures do not show as memory the game took while it played.
template <typename T>
void reserveTouched(std::vector<T>& v, std::size_t n) {
    // resize writes to each new element, which makes the kernel back the pages; clear drops the
    // elements but keeps the capacity, so the next n push_backs do not allocate.
    v.resize(n);
    v.clear();
}

// The peak is a parameter because the caller has already started the high-water mark over when it
// prints.
void printMemory(int level, std::size_t peak, platform::CairoRenderer& renderer) {
    const Resident r = residentByKind();
    const struct mallinfo2 mi = mallinfo2();
    auto mb = [](std::size_t bytes) { return static_cast<double>(bytes) / 1e6; };
    std::fprintf(stderr,
                 "memory level %d: rss %.1f MB, peak %.1f (heap %.1f, anon %.1f, files %.1f); "
                 "malloc: arena %.1f in use %.1f free %.1f mmapped %.1f (%zu); icons %.1f "
                 "figures %.1f (their parts %.1f) stage %.1f\n",
                 level, mb(casting::app::residentBytes()), mb(peak), r.heapKb / 1e3, r.anonKb / 1e3,
                 r.fileKb / 1e3, mb(mi.arena), mb(mi.uordblks), mb(mi.fordblks), mb(mi.hblkhd),
                 mi.hblks, mb(renderer.icons().cachedBytes()),
                 mb(renderer.characters().cachedBytes()),
                 mb(renderer.characters().cachedPartBytes()), mb(renderer.stage().cachedBytes()));
}

void printDrawn(std::size_t frame, double ms, const draw::Renderer& renderer) {
    // Indexed by the numeric value of a drawn item's kind, so the names must stay in the order of
    // that enumeration.
    static const char* const kKinds[] = {"picture",   "photo", "panel",    "text",
                                         "character", "trail", "particles"};
    std::fprintf(stderr, "frame %zu (%.2f ms) draws %zu:\n", frame, ms, renderer.drawn().size());
    for (const draw::Renderer::Drawn& d : renderer.drawn()) {
        std::fprintf(stderr, "  %-9s %5.0f %5.0f %5.0f x %-5.0f a %.3f %s %s%s%s\n",
                     kKinds[static_cast<int>(d.kind)], d.x, d.y, d.w, d.h, d.alpha, d.name.c_str(),
                     d.path.c_str(), d.target.empty() ? "" : " -> ", d.target.c_str());
    }
}

}  // namespace

// Interpolates linearly between the two sorted values around position q * (n - 1). For 10, 20, 30,
// 40 and q 0.5 the position is 1.5, so the result is 20 + 10 * 0.5 = 25. The vector is a copy, so
// sorting leaves the caller's frame order alone. An empty one gives 0.
double percentile(std::vector<double> values, double q) {
    if (values.empty()) {
        return 0.0;
    }
    std::sort(values.begin(), values.end());
    const double at = q * static_cast<double>(values.size() - 1);
    const auto lo = static_cast<std::size_t>(std::floor(at));
    const std::size_t hi = std::min(lo + 1, values.size() - 1);
    return values[lo] + (values[hi] - values[lo]) * (at - static_cast<double>(lo));
}

double threadCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

int benchLevels(int fallback) {
    if (const char* v = std::getenv("CASTING_BENCH_LEVELS")) {
        // atoi gives 0 for text that does not start with a number, so such a value ends in the
        // fallback, as 0 and negative ones do.
        const int n = std::atoi(v);
        if (n > 0) {
            return n;
        }
    }
    return fallback;
}

// Each early return leaves ok false and puts the reason in error. When only the bot's finish
// fails, the figures measured until then stay in the result.
ShippedRun runShipped(const ShippedRunSettings& s) {
    using casting::app::GameSession;
    ShippedRun run;
    const casting::app::AssetsLoad load =
        casting::app::loadGameAssets(casting::app::defaultDataDir());
    if (!load) {
        run.error = load.error;
        return run;
    }
    casting::app::Transcript transcript(nullptr);
    GameSession::Settings settings;
    settings.seed = s.seed;
    settings.assets = load.value;
    settings.store = std::make_unique<engine::MemoryStore>();
    GameSession session(std::move(settings));
    engine::Engine& e = session.engine();
    if (auto* screen = e.findService<engine::Screen>()) {
        screen->width = s.width;
        screen->height = s.height;
    }
    platform::CairoRenderer::Settings drawing;
    drawing.damageRedraw = s.damageRedraw;
    auto backend = std::make_unique<platform::CairoRenderer>(e, drawing);
    // Ownership goes to the render system below, so this plain pointer is how the loop still
    // reaches the renderer; it must not outlive the session.
    platform::CairoRenderer* renderer = backend.get();
    e.findService<engine::RenderSystem>()->setBackend(std::move(backend));
    if (!session.boot()) {
        run.error = "the game did not boot";
        return run;
    }
    casting::app::Options options;
    options.bot = casting::app::Bot::Perfect;
    options.levelsToPlay = s.levels;
    casting::app::Autoplay autoplay(options, s.seed, session, transcript);
    autoplay.begin();
    // Events name the stretch of play a frame belongs to; the names are kept
    // as the literals the game passes, so nothing is allocated per frame.
    const char* lastEvent = "boot";
    std::uint32_t eventFrame = 0;
    if (casting::GameManager* gm = casting::GameManager::instance.get()) {
        // The capture moves the earlier observer into inner before the new one is assigned, so
        // events still reach it.
        gm->observer = [&lastEvent, &eventFrame, &run, inner = std::move(gm->observer)](
                           const std::string& event, const nlohmann::json& fields) {
            static const char* const kNames[] = {"level_start", "clipboard_decision",
                                                 "casting_start", "casting_decision", "level_end"};
            for (const char* name : kNames) {
                if (event == name) {
                    // Stores the table's literal, not event.c_str(), because the pointers in
                    // frameEvent outlive the event string.
                    lastEvent = name;
                    // During a step the frame's time is not pushed yet, so the size is that
                    // frame's zero-based index. An event raised with 120 times stored gives 120,
                    // and that same frame then gets 121 - 1 - 120 = 0 frames since the event.
                    eventFrame = static_cast<std::uint32_t>(run.frameMs.size());
                }
            }
            if (inner) {
                inner(event, fields);
            }
        };
    }
    if (!s.slowFramesDir.empty()) {
        std::filesystem::create_directories(s.slowFramesDir);
    }
    int level = casting::GameManager::Level();
    // A level of the perfect bot is about 920 frames.
    const std::size_t frames = static_cast<std::size_t>(s.levels) * 1200;
    reserveTouched(run.frameMs, frames);
    reserveTouched(run.wallMs, frames);
    reserveTouched(run.frameAllocs, frames);
    reserveTouched(run.frameDamage, frames);
    reserveTouched(run.frameEvent, frames);
    reserveTouched(run.framesSinceEvent, frames);
    // Loading and boot are over, so the first level's peak starts from what they left resident.
    resetPeakResident();
    bool more = true;
    while (more) {
        const auto t0 = std::chrono::steady_clock::now();
        const double c0 = threadCpuMs();
        const bool traced = std::find(s.tracedFrames.begin(), s.tracedFrames.end(),
                                      run.frameMs.size() + 1) != s.tracedFrames.end();
        const bool listed = std::find(s.listedFrames.begin(), s.listedFrames.end(),
                                      run.frameMs.size() + 1) != s.listedFrames.end();
        if (listed) {
            renderer->renderer().setInspecting(true);
        }
        // Tracing is set before counting starts because an allocation is traced only while it is
        // counted. Stopping the counter and reading the processor time before printDrawn keeps the
        // printing out of both figures; the wall time of a listed frame includes it.
        MallocCounter::setTracing(traced);
        MallocCounter::start();
        e.step();
        MallocCounter::setTracing(false);
        const std::size_t allocs = MallocCounter::stop();
        const double ms = threadCpuMs() - c0;
        if (listed) {
            printDrawn(run.frameMs.size() + 1, ms, renderer->renderer());
            renderer->renderer().setInspecting(false);
        }
        const auto t1 = std::chrono::steady_clock::now();
        run.wallMs.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
        run.frameStart.push_back(std::chrono::duration<double>(t0.time_since_epoch()).count());
        run.frameMs.push_back(ms);
        run.frameAllocs.push_back(allocs);
        double share = 0;
        for (const draw::PixelRect& r : renderer->renderer().damageRects()) {
            // A 540 x 960 rectangle on a 1080 x 1920 screen adds 518400 / 2073600 = 0.25; the cast
            // keeps the division from being done in integers.
            share += static_cast<double>(r.w) * r.h / (s.width * s.height);
        }
        run.frameDamage.push_back(share);
        run.frameEvent.push_back(lastEvent);
        run.framesSinceEvent.push_back(static_cast<std::uint32_t>(run.frameMs.size()) - 1 -
                                       eventFrame);
        // The size after the push counts frames from 1, so the number in a file name can go
        // straight into tracedFrames or listedFrames. The picture is written after the frame's
        // figures are taken and does not add to them.
        if (!s.slowFramesDir.empty() && ms > s.slowMs) {
            char name[96];
            std::snprintf(name, sizeof name, "/frame%06zu_%.1fms_%zua_%.0fpct_%zur.png",
                          run.frameMs.size(), ms, allocs, share * 100,
                          renderer->renderer().damageRects().size());
            renderer->writeScreenPng(s.slowFramesDir + name);
        }
        more = autoplay.tick();
        // The test of more gives the last level its sample when the run ends without a change of
        // level. The peak is read before the mark starts over, so each entry covers its own
        // stretch alone.
        if (casting::GameManager::Level() != level || !more) {
            level = casting::GameManager::Level();
            run.residentAfterLevel.push_back(casting::app::residentBytes());
            run.peakInLevel.push_back(peakResident());
            resetPeakResident();
            if (s.memoryReport) {
                printMemory(static_cast<int>(run.residentAfterLevel.size()), run.peakInLevel.back(),
                            *renderer);
            }
        }
    }
    run.iconBytes = renderer->icons().cachedBytes();
    run.figureBytes = renderer->characters().cachedBytes();
    run.stageBytes = renderer->stage().cachedBytes();
    if (autoplay.finish() != 0) {
        run.error = "the bot's run did not finish cleanly";
        return run;
    }
    run.ok = true;
    return run;
}

}  // namespace bench
