#include "engine/task.h"

#include <algorithm>
#include <string>

#if defined(__SANITIZE_ADDRESS__)
#define CASTING_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define CASTING_ASAN 1
#endif
#endif
#ifndef CASTING_ASAN
#define CASTING_ASAN 0
#endif
#if CASTING_ASAN
#include <sanitizer/asan_interface.h>
#endif

#include "engine/component.h"
#include "engine/log.h"
#include "engine/scene_object.h"

namespace engine {

// ---- coroutine frames ----------------------------------------------------------

namespace {

// Freed frames are kept in size classes of 64 bytes, linked through their
// first bytes, up to a byte budget; larger frames and anything over the
// budget go back to the heap. Everything runs on one thread per engine, so
// the lists are per thread and need no lock.
class FramePool {
  public:
    static constexpr std::size_t kGranule = 64;
    static constexpr std::size_t kClasses = 64;  // frames up to 4 KiB are pooled
    static constexpr std::size_t kBudgetBytes = 1u << 20;

    ~FramePool() {
        for (std::size_t c = 0; c < kClasses; ++c) {
            while (m_free[c] != nullptr) {
                Block* b = unpoison(m_free[c], classBytes(c));
                m_free[c] = b->next;
                ::operator delete(static_cast<void*>(b));
            }
        }
    }

    void* allocate(std::size_t size) {
        ++m_stats.live;
        const std::size_t c = sizeClass(size);
        if (c < kClasses && m_free[c] != nullptr) {
            Block* b = unpoison(m_free[c], classBytes(c));
            m_free[c] = b->next;
            --m_stats.cached;
            m_stats.cachedBytes -= classBytes(c);
            return b;
        }
        ++m_stats.heapAllocations;
        return ::operator new(c < kClasses ? classBytes(c) : size);
    }

    void release(void* frame, std::size_t size) noexcept {
        --m_stats.live;
        const std::size_t c = sizeClass(size);
        if (c >= kClasses || m_stats.cachedBytes + classBytes(c) > kBudgetBytes) {
            ::operator delete(frame);
            return;
        }
        Block* b = static_cast<Block*>(frame);
        b->next = m_free[c];
        poison(b, classBytes(c));
        m_free[c] = b;
        ++m_stats.cached;
        m_stats.cachedBytes += classBytes(c);
    }

    const TaskFrameStats& stats() const { return m_stats; }

  private:
    struct Block {
        Block* next;
    };

    static std::size_t sizeClass(std::size_t size) { return size == 0 ? 0 : (size - 1) / kGranule; }
    static std::size_t classBytes(std::size_t c) { return (c + 1) * kGranule; }

    // Under AddressSanitizer a cached block stays poisoned, so that a frame
    // used after its task ended is still reported.
    static void poison([[maybe_unused]] Block* b, [[maybe_unused]] std::size_t bytes) {
#if CASTING_ASAN
        ASAN_POISON_MEMORY_REGION(b, bytes);
#endif
    }
    static Block* unpoison(Block* b, [[maybe_unused]] std::size_t bytes) {
#if CASTING_ASAN
        ASAN_UNPOISON_MEMORY_REGION(b, bytes);
#endif
        return b;
    }

    Block* m_free[kClasses] = {};
    TaskFrameStats m_stats;
};

// The pool of this thread, or null once the thread's exit has destroyed it
// (a frame released after that goes straight back to the heap).
thread_local bool t_poolGone = false;

struct PoolHolder {
    FramePool pool;
    ~PoolHolder() { t_poolGone = true; }
};

FramePool* framePool() {
    if (t_poolGone) {
        return nullptr;
    }
    thread_local PoolHolder holder;
    return &holder.pool;
}

}  // namespace

namespace detail {

void* allocateFrame(std::size_t size) {
    FramePool* pool = framePool();
    return pool != nullptr ? pool->allocate(size) : ::operator new(size);
}

void releaseFrame(void* frame, std::size_t size) noexcept {
    if (FramePool* pool = framePool()) {
        pool->release(frame, size);
    } else {
        ::operator delete(frame);
    }
}

}  // namespace detail

TaskFrameStats taskFrameStats() {
    const FramePool* pool = framePool();
    return pool != nullptr ? pool->stats() : TaskFrameStats{};
}

// ---- tasks ---------------------------------------------------------------------

void Task::promise_type::unhandled_exception() noexcept {
    // A failing task ends; the frame goes on, as with any other component error.
    try {
        throw;
    } catch (const std::exception& e) {
        Log::write(std::string("task failed: ") + e.what());
    } catch (...) {
        Log::write("task failed: unknown exception");
    }
}

TaskScheduler::~TaskScheduler() {
    for (auto& r : m_pool) {
        if (r->coroutine) {
            r->coroutine.destroy();
            r->coroutine = {};
        }
    }
}

TaskRecord* TaskScheduler::allocate() {
    if (!m_free.empty()) {
        TaskRecord* r = m_free.back();
        m_free.pop_back();
        return r;
    }
    m_pool.push_back(std::make_unique<TaskRecord>());
    m_pool.back()->scheduler = this;
    return m_pool.back().get();
}

TaskHandle TaskScheduler::start(Component* owner, Task task) {
    if (!task.valid()) {
        throw UnsupportedOperation("a task can be started only once; this one was already started");
    }
    if (owner != nullptr && !owner->canRunTasks()) {
        Log::write("Task couldn't be started because the object '" + owner->object().name() +
                   "' is inactive or destroyed");
        return {};
    }
    TaskRecord* r = allocate();
    r->coroutine = task.release();
    r->coroutine.promise().record = r;
    r->owner = owner;
    r->active = true;
    r->stopRequested = false;
    r->wait = TaskWait::None;
    r->condition.reset();
    r->awaited = nullptr;
    m_run.push_back(r);
    ++m_activeCount;
    const TaskHandle handle(r, r->generation);
    resume(*r);
    return handle;
}

void TaskScheduler::stop(TaskHandle handle) {
    if (!handle.running()) {
        return;
    }
    TaskRecord& r = *handle.m_record;
    if (r.executing) {
        // Its frame is on the call stack: it ends when it next suspends.
        r.stopRequested = true;
        return;
    }
    finish(r);
}

void TaskScheduler::stopAll(Component* owner) {
    m_tweens.stopAll(owner);
    // finish() may wake waiters that start new tasks: walk by index.
    for (std::size_t i = 0; i < m_run.size(); ++i) {
        TaskRecord* r = m_run[i];
        if (r->active && r->owner == owner) {
            stop(TaskHandle(r, r->generation));
        }
    }
}

std::size_t TaskScheduler::runningCount(const Component* owner) const {
    return static_cast<std::size_t>(std::count_if(m_run.begin(), m_run.end(), [&](TaskRecord* r) {
        return r->active && !r->stopRequested && r->owner == owner;
    }));
}

void TaskScheduler::clearWait(TaskRecord& r) {
    if (r.wait == TaskWait::Task) {
        --m_taskWaits;
    } else if (r.wait == TaskWait::EndOfFrame) {
        --m_endOfFrameWaits;
    }
    r.wait = TaskWait::None;
}

void TaskScheduler::resume(TaskRecord& r) {
    if (r.wait == TaskWait::Condition) {
        r.condition.reset();
    }
    clearWait(r);
    r.awaited = nullptr;
    r.executing = true;
    r.coroutine.resume();
    r.executing = false;
    if (r.coroutine.done() || r.stopRequested) {
        finish(r);
    }
}

void TaskScheduler::finish(TaskRecord& r) {
    const std::uint32_t generation = r.generation;
    r.active = false;
    r.stopRequested = false;
    clearWait(r);
    ++r.generation;
    --m_activeCount;
    // Destroying the frame runs its locals' destructors, which may call back
    // into the scheduler; the record is already inactive by then.
    Task::Handle h = std::exchange(r.coroutine, {});
    r.condition.reset();
    r.owner = nullptr;
    h.destroy();
    wakeWaitersOf(r, generation);
}

void TaskScheduler::wakeWaitersOf(TaskRecord& finished, std::uint32_t generation) {
    if (m_taskWaits == 0) {
        return;  // the common case: nobody awaits a task, skip the scan
    }
    for (std::size_t i = 0; i < m_run.size(); ++i) {
        TaskRecord* w = m_run[i];
        if (w->active && !w->executing && w->wait == TaskWait::Task && w->awaited == &finished &&
            w->awaitedGeneration == generation) {
            resume(*w);
        }
    }
}

void TaskScheduler::resumePhase(bool endOfFrame) {
    if (endOfFrame && m_endOfFrameWaits == 0) {
        return;
    }
    m_inEndOfFrame = endOfFrame;
    for (std::size_t i = 0; i < m_run.size(); ++i) {
        TaskRecord& r = *m_run[i];
        if (!r.active || r.executing || r.resumeFrame > m_time.frame) {
            continue;
        }
        bool due = false;
        switch (r.wait) {
            case TaskWait::NextFrame:
                due = !endOfFrame;
                break;
            case TaskWait::Seconds:
                due = !endOfFrame && m_time.time >= r.wakeTime;
                break;
            case TaskWait::Condition:
                if (!endOfFrame && r.condition) {
                    // The condition may stop this very task: its frame, which
                    // may hold the predicate, must not be destroyed while it runs.
                    r.executing = true;
                    due = r.condition();
                    r.executing = false;
                    if (r.stopRequested) {
                        finish(r);
                        continue;
                    }
                }
                break;
            case TaskWait::EndOfFrame:
                due = endOfFrame;
                break;
            case TaskWait::None:
            case TaskWait::Task:
                break;
        }
        if (due && r.active) {
            resume(r);
        }
    }
    m_inEndOfFrame = false;
}

void TaskScheduler::resumeFrameTasks() {
    m_tweens.step(m_time.deltaTime);
    resumePhase(false);
}

void TaskScheduler::resumeEndOfFrameTasks() {
    resumePhase(true);
}

void TaskScheduler::compact() {
    if (m_run.size() == m_activeCount) {
        return;  // nothing ended since the last compaction
    }
    // Hand-written instead of std::stable_partition, which may allocate a
    // buffer: steady frames must not touch the heap.
    std::size_t kept = 0;
    for (TaskRecord* r : m_run) {
        if (r->active) {
            m_run[kept++] = r;
        } else {
            m_free.push_back(r);
        }
    }
    m_run.resize(kept);
}

}  // namespace engine
