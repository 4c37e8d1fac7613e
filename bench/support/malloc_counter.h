#pragma once

#include <cstddef>

namespace bench {

// Counts the C allocator's calls (malloc, calloc, realloc, the aligned forms)
// on the thread that started counting. Linking malloc_counter.cpp into an
// executable puts its allocator in front of glibc's for the whole process,
// shared libraries included, so cairo, pixman and fontconfig are counted as
// well as operator new (which allocates through malloc). Other threads (the
// audio callback) are left out: they are not the frame's work.
struct MallocCounter {
    static void start();
    static std::size_t stop();  // allocations since start()
    // Bytes asked for since start(), without stopping.
    static std::size_t bytes();
    // Writes the call stack of every counted allocation to stderr.
    static void setTracing(bool on);
};

}  // namespace bench
