#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/engine.h"

namespace casting::app {

// A long session of play in one process, to show that nothing accumulates:
// one GameSession plays level after level and samples the engine's counters
// and the resident memory at chosen points.
struct SoakSettings {
    std::uint64_t seed = 1;
    int levels = 100;
    // Levels played before a sample is taken (1-based, ascending); the last
    // level is always sampled.
    std::vector<int> checkpoints = {10, 100};
    int catalogueLevels = 30;
    int maxCandidates = 20;
    std::string dataDir = {};  // empty: the shipped data
    // A level that makes no progress for this long (game time) ends the run.
    float stuckSeconds = 120.0f;
};

struct SoakSample {
    int levelsPlayed = 0;
    engine::EngineCounters counters;
    std::size_t textures = 0;
    std::size_t materials = 0;
    std::size_t residentBytes = 0;
};

struct SoakReport {
    bool ok = false;
    std::string error;  // why the run stopped early
    std::vector<SoakSample> samples;
    int levelsPlayed = 0;
    int wins = 0;        // the right actor hired
    int wrongHires = 0;  // someone else hired: the score window all the same
    int fails = 0;       // every actor sent away
    int replays = 0;     // a level started again: after a fail, or by choice after a win
    std::size_t logLines = 0;
    std::vector<std::string> firstLogLines;  // the first few distinct ones
    std::size_t peakResidentBytes = 0;       // of the whole process so far
    long long frames = 0;

    const SoakSample* sampleAt(int levelsPlayed) const;
};

// The generated catalogue: `count` levels of 1 .. maxCandidates candidates,
// with every kind of clipboard rule, custom orders and tutorials. The first
// level has the most candidates and rules, so that the scene's pools (stage
// slots, rule icons) reach their size in the first level played.
std::string soakCatalogueJson(int count, int maxCandidates, std::uint64_t seed);

SoakReport runSoak(const SoakSettings& settings);

// Resident memory of this process now, and its peak, in bytes (0 when the
// system does not say).
std::size_t residentBytes();
std::size_t peakResidentBytes();

}  // namespace casting::app
