#include "support/malloc_counter.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>

#include <execinfo.h>
#include <unistd.h>

// glibc's own allocator under its internal names: a replacement of malloc in
// the executable forwards to them (glibc documents this kind of replacement).
extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* p, std::size_t size);
void* __libc_memalign(std::size_t align, std::size_t size);
void __libc_free(void* p);
}

namespace {
// Initial-exec TLS in the executable: reading it never allocates, which a
// malloc replacement needs.
thread_local bool t_counting = false;
thread_local std::size_t t_count = 0;
thread_local std::size_t t_bytes = 0;

bool t_tracing = false;

// With tracing on, every counted allocation writes its call stack to stderr
// (addresses: resolve them with addr2line) to find where a frame that should
// not allocate does. Counting is off meanwhile: backtrace() allocates on its
// first call.
void trace() {
    t_counting = false;
    void* frames[32];
    const int n = backtrace(frames, 32);
    const char mark[] = "-- allocation\n";
    [[maybe_unused]] const auto w = write(2, mark, sizeof mark - 1);
    backtrace_symbols_fd(frames, n, 2);
    t_counting = true;
}

inline void count(std::size_t size) {
    if (t_counting) {
        ++t_count;
        t_bytes += size;
        if (t_tracing) {
            trace();
        }
    }
}
}  // namespace

extern "C" {

void* malloc(std::size_t size) {
    count(size);
    return __libc_malloc(size);
}

void* calloc(std::size_t n, std::size_t size) {
    count(n * size);
    return __libc_calloc(n, size);
}

void* realloc(void* p, std::size_t size) {
    count(size);
    return __libc_realloc(p, size);
}

void free(void* p) {
    __libc_free(p);
}

void* memalign(std::size_t align, std::size_t size) {
    count(size);
    return __libc_memalign(align, size);
}

void* aligned_alloc(std::size_t align, std::size_t size) {
    count(size);
    return __libc_memalign(align, size);
}

int posix_memalign(void** out, std::size_t align, std::size_t size) {
    if (align < sizeof(void*) || (align & (align - 1)) != 0) {
        return EINVAL;
    }
    count(size);
    void* p = __libc_memalign(align, size);
    if (p == nullptr) {
        return ENOMEM;
    }
    *out = p;
    return 0;
}

void* valloc(std::size_t size) {
    count(size);
    return __libc_memalign(4096, size);
}

}  // extern "C"

namespace bench {

void MallocCounter::setTracing(bool on) {
    t_tracing = on;
}

void MallocCounter::start() {
    t_count = 0;
    t_bytes = 0;
    t_counting = true;
}

std::size_t MallocCounter::stop() {
    t_counting = false;
    return t_count;
}

std::size_t MallocCounter::bytes() {
    return t_bytes;
}

}  // namespace bench
