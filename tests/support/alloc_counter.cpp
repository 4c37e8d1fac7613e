#include "support/alloc_counter.h"

#include <atomic>
#include <cstdlib>
#include <new>

#include <execinfo.h>
#include <unistd.h>

namespace {
std::atomic<bool> g_counting{false};
std::atomic<std::size_t> g_count{0};

// With CASTING_ALLOC_TRACE set, every counted allocation writes its call
// stack to stderr (addresses; resolve them with addr2line), to find where a
// frame that should not allocate does.
bool tracing() {
    static const bool on = std::getenv("CASTING_ALLOC_TRACE") != nullptr;
    return on;
}

void count() {
    if (g_counting.load(std::memory_order_relaxed)) {
        g_count.fetch_add(1, std::memory_order_relaxed);
        if (tracing()) {
            g_counting.store(false);  // backtrace() may allocate on its first call
            void* frames[24];
            const int n = backtrace(frames, 24);
            const char mark[] = "-- allocation\n";
            [[maybe_unused]] const auto w = write(2, mark, sizeof mark - 1);
            backtrace_symbols_fd(frames, n, 2);
            g_counting.store(true);
        }
    }
}

void* allocate(std::size_t size) {
    count();
    if (void* p = std::malloc(size == 0 ? 1 : size)) {
        return p;
    }
    throw std::bad_alloc();
}

void* allocateAligned(std::size_t size, std::align_val_t align) {
    count();
    const auto a = static_cast<std::size_t>(align);
    // aligned_alloc wants a size that is a multiple of the alignment.
    const std::size_t rounded = size == 0 ? a : (size + a - 1) / a * a;
    if (void* p = std::aligned_alloc(a, rounded)) {
        return p;
    }
    throw std::bad_alloc();
}

void* allocateNoThrow(std::size_t size) noexcept {
    count();
    return std::malloc(size == 0 ? 1 : size);
}
}  // namespace

// Every replaceable form, so that no allocation escapes the count and the
// sanitizers never see a new and a delete from different allocators.
void* operator new(std::size_t size) {
    return allocate(size);
}
void* operator new[](std::size_t size) {
    return allocate(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return allocateNoThrow(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return allocateNoThrow(size);
}
void* operator new(std::size_t size, std::align_val_t a) {
    return allocateAligned(size, a);
}
void* operator new[](std::size_t size, std::align_val_t a) {
    return allocateAligned(size, a);
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
    std::free(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
    std::free(p);
}
void operator delete(void* p, std::align_val_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::align_val_t) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t, std::align_val_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept {
    std::free(p);
}

namespace engine::test {

void AllocCounter::start() {
    g_count.store(0);
    g_counting.store(true);
}

std::size_t AllocCounter::stop() {
    g_counting.store(false);
    return g_count.load();
}

}  // namespace engine::test
