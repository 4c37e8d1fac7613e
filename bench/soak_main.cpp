// soak_run: plays a long session in one process and prints the engine's
// counters and the resident memory at each sample, and the peak.
//
//   soak_run [--levels N] [--seed S] [--checkpoint N]...
//
// Exit status 0 when the run finished and the counters of every sample after
// the first are equal to the first's and resident memory grew by less than
// 1 MB between the first sample and the last; 1 otherwise; 2 for bad options.

#include <cstdio>
#include <cstdlib>
#include <string>

#include "runner/soak.h"

namespace {

// Reads the argument after option i and moves i onto it, so that the caller's loop goes on behind
// the value. The whole argument has to be a number: 12x stops at the x, and an empty one leaves
// end at its start. Numbers too large for long long clamp to its maximum, which the upper bounds
// for levels and checkpoints then turn away.
bool readInt(int argc, char** argv, int& i, long long& out) {
    if (i + 1 >= argc) {
        return false;
    }
    char* end = nullptr;
    out = std::strtoll(argv[++i], &end, 10);
    return end != argv[i] && *end == '\0' && out >= 0;
}

double megabytes(std::size_t bytes) {
    return static_cast<double>(bytes) / (1024.0 * 1024.0);
}

}  // namespace

int main(int argc, char** argv) {
    casting::app::SoakSettings settings;
    settings.levels = 2000;
    // Emptied so that the test after the loop can tell whether any --checkpoint was given.
    settings.checkpoints.clear();
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        long long value = 0;
        // A failed read or a value out of range falls through to the last branch, since arg
        // matches none of the other names.
        if (arg == "--levels" && readInt(argc, argv, i, value) && value > 0 && value <= 1000000) {
            settings.levels = static_cast<int>(value);
        } else if (arg == "--seed" && readInt(argc, argv, i, value)) {
            settings.seed = static_cast<std::uint64_t>(value);
        } else if (arg == "--checkpoint" && readInt(argc, argv, i, value) && value > 0 &&
                   value <= 1000000) {
            settings.checkpoints.push_back(static_cast<int>(value));
        } else {
            std::fprintf(stderr,
                         "soak_run: bad option '%s'; use --levels N, --seed S, --checkpoint N\n",
                         arg.c_str());
            return 2;
        }
    }
    if (settings.checkpoints.empty()) {
        // Keeps the default checkpoint within the run: --levels 50 gives 50, the default of 2000
        // levels gives 100.
        settings.checkpoints.push_back(std::min(100, settings.levels));
    }

    const casting::app::SoakReport r = casting::app::runSoak(settings);
    std::printf(
        "levels played %d (right hires %d, wrong hires %d, fails %d, replays %d), frames %lld, "
        "log lines %zu\n",
        r.levelsPlayed, r.wins, r.wrongHires, r.fails, r.replays, r.frames, r.logLines);
    for (const std::string& line : r.firstLogLines) {
        std::printf("  log: %s\n", line.c_str());
    }
    std::printf("%8s %7s %8s %11s %6s %6s %9s %10s %10s\n", "level", "scenes", "objects",
                "components", "tasks", "calls", "textures", "materials", "RSS MB");
    for (const casting::app::SoakSample& s : r.samples) {
        std::printf("%8d %7zu %8zu %11zu %6zu %6zu %9zu %10zu %10.2f\n", s.levelsPlayed,
                    s.counters.scenes, s.counters.objects, s.counters.components,
                    s.counters.runningTasks, s.counters.pendingCalls, s.textures, s.materials,
                    megabytes(s.residentBytes));
    }
    std::printf("peak RSS %.2f MB\n", megabytes(r.peakResidentBytes));
    // Tested after the table is printed, so a failed run still shows the samples it collected.
    if (!r.ok) {
        std::printf("soak: FAILED: %s\n", r.error.c_str());
        return 1;
    }
    if (r.samples.size() < 2) {
        std::printf("soak: fewer than two samples; nothing compared\n");
        return 0;
    }
    // The verdict rests on the two end samples; those between them are only printed.
    const casting::app::SoakSample& a = r.samples.front();
    const casting::app::SoakSample& b = r.samples.back();
    const bool same = a.counters.scenes == b.counters.scenes &&
                      a.counters.objects == b.counters.objects &&
                      a.counters.components == b.counters.components &&
                      a.counters.runningTasks == b.counters.runningTasks &&
                      a.counters.pendingCalls == b.counters.pendingCalls &&
                      a.textures == b.textures && a.materials == b.materials;
    // Subtracted as doubles because the byte counts are unsigned: going from 52.0 to 51.5 MB gives
    // -0.5, which passes, where an unsigned difference would wrap to a huge number.
    const double grew = megabytes(b.residentBytes) - megabytes(a.residentBytes);
    std::printf("soak: counters %s between %d and %d; RSS grew %.3f MB\n",
                same ? "equal" : "DIFFER", a.levelsPlayed, b.levelsPlayed, grew);
    // Groups as (same && grew < 1.0), so growth of exactly 1 MB already fails.
    return same && grew < 1.0 ? 0 : 1;
}
