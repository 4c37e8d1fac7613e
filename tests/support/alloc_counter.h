#pragma once

#include <cstddef>

namespace engine::test {

// Counts calls of the global operator new while counting is on. Link
// alloc_counter.cpp into an executable to replace the global allocator there.
struct AllocCounter {
    static void start();
    static std::size_t stop();  // allocations since start()
};

}  // namespace engine::test
