#pragma once

#include <coroutine>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "engine/tween.h"

namespace engine {

class Component;
class TaskScheduler;
struct TaskRecord;
class Task;

namespace detail {

// True for a closure with state whose call operator is the coroutine: a
// capturing lambda (or a stateful function object). Stateless lambdas read
// nothing of their closure and are fine.
template <class Self, class... Args>
constexpr bool isCapturingClosure() {
    using S = std::remove_cvref_t<Self>;
    if constexpr (!std::is_class_v<S>) {
        return false;
    } else if constexpr (!requires { sizeof(S); }) {
        return false;  // an incomplete parameter type: not a closure
    } else {
        return !std::is_empty_v<S> && std::is_invocable_r_v<Task, Self&, Args&...>;
    }
}

void* allocateFrame(std::size_t size);
void releaseFrame(void* frame, std::size_t size) noexcept;

}  // namespace detail

// Coroutine frames of this thread: live ones, and blocks kept for reuse.
struct TaskFrameStats {
    std::size_t live = 0;
    std::size_t cached = 0;
    std::size_t cachedBytes = 0;
    std::size_t heapAllocations = 0;  // frames that had to come from the heap
};
TaskFrameStats taskFrameStats();

// Thrown when a task is started a second time, or after it has ended: a task
// cannot be rewound.
class UnsupportedOperation : public std::logic_error {
  public:
    explicit UnsupportedOperation(const std::string& what)
        : std::logic_error("unsupported operation: " + what) {}
};

// A stepped task: a coroutine that a component's runner resumes once per frame
// (or after a wait) until it returns. Creating a Task runs nothing; the first
// step runs inside Component::startTask. The Task owns its coroutine frame
// until it is started, then the scheduler does.
//
// Inside a task body:
//   co_await NextFrame{};            resumes in the next frame's task phase
//   co_await WaitSeconds{1.25f};     resumes once that much scaled game time has
//                                    passed (never in the same frame)
//   co_await WaitUntil{predicate};   tested at once, then once per frame
//   co_await EndOfFrame{};           resumes after rendering of this frame
//   co_await std::move(otherTask);   starts it on the same component, resumes
//                                    when it ends (at once if it ends at once)
//   co_await handle;                 resumes when that started task ends or is
//                                    stopped
class [[nodiscard]] Task {
  public:
    struct promise_type {
        TaskRecord* record = nullptr;

        promise_type() = default;
        // Every coroutine with parameters comes through here (a member
        // coroutine's object first), which lets the type refuse the one shape
        // that cannot be used safely: a lambda with captures. Its captures
        // live in the closure object, not in the frame, so a closure that is
        // a temporary (`startTask([this] () -> Task {...}())`) is gone before
        // the second step reads them. Pass what the body needs as parameters:
        // they are copied into the frame.
        template <class Self, class... Args>
        explicit promise_type(Self&, Args&...) noexcept {
            static_assert(!detail::isCapturingClosure<Self, Args...>(),
                          "a coroutine lambda must not capture: its captures die with the closure, "
                          "which is usually a temporary; pass them as parameters instead");
        }

        // Frames come from a per-thread free list (see task.cpp), so that a
        // game that starts tasks every frame does not touch the heap.
        static void* operator new(std::size_t size) { return detail::allocateFrame(size); }
        static void operator delete(void* frame, std::size_t size) noexcept {
            detail::releaseFrame(frame, size);
        }

        Task get_return_object() {
            return Task(std::coroutine_handle<promise_type>::from_promise(*this));
        }
        std::suspend_always initial_suspend() noexcept { return {}; }
        std::suspend_always final_suspend() noexcept { return {}; }
        void return_void() noexcept {}
        void unhandled_exception() noexcept;
    };
    using Handle = std::coroutine_handle<promise_type>;

    Task() = default;
    Task(Task&& other) noexcept : m_handle(std::exchange(other.m_handle, {})) {}
    Task& operator=(Task&& other) noexcept {
        if (this != &other) {
            destroy();
            m_handle = std::exchange(other.m_handle, {});
        }
        return *this;
    }
    Task(const Task&) = delete;
    Task& operator=(const Task&) = delete;
    ~Task() { destroy(); }

    // False for a default-constructed task and for one that has been started.
    bool valid() const { return static_cast<bool>(m_handle); }

    // A task is an awaitable inside another task: see the class comment.
    auto operator co_await() && noexcept;

  private:
    friend class TaskScheduler;
    explicit Task(Handle h) : m_handle(h) {}
    Handle release() { return std::exchange(m_handle, {}); }
    void destroy() {
        if (m_handle) {
            m_handle.destroy();
            m_handle = {};
        }
    }

    Handle m_handle;
};

// Identifies a started task. Copyable; reads as not running once the task has
// ended or been stopped. A handle must not outlive the engine that ran it.
class TaskHandle {
  public:
    TaskHandle() = default;
    bool running() const;
    explicit operator bool() const { return running(); }
    friend bool operator==(const TaskHandle&, const TaskHandle&) = default;

  private:
    friend class TaskScheduler;
    friend struct TaskAwaitHandle;
    TaskHandle(TaskRecord* r, std::uint32_t gen) : m_record(r), m_generation(gen) {}
    TaskRecord* m_record = nullptr;
    std::uint32_t m_generation = 0;
};

enum class TaskWait : std::uint8_t { None, NextFrame, Seconds, Condition, EndOfFrame, Task };

// The predicate of a WaitUntil, held without allocating: a small trivially
// copyable predicate is copied in, a named one is pointed at (it lives in the
// waiting task's frame, which outlives the wait).
class WaitCondition {
  public:
    static constexpr std::size_t kInlineSize = 64;

    template <class F>
    static constexpr bool fitsInline = std::is_trivially_copyable_v<F> && sizeof(F) <= kInlineSize
                                       && alignof(F) <= alignof(std::max_align_t);

    template <class F>
    void holdCopy(const F& predicate) noexcept {
        static_assert(fitsInline<F>);
        m_target = ::new (static_cast<void*>(m_storage)) F(predicate);
        m_test = &call<F>;
    }
    template <class F>
    void holdReference(F& predicate) noexcept {
        m_target = const_cast<void*>(static_cast<const void*>(std::addressof(predicate)));
        m_test = &call<F>;
    }
    void reset() noexcept {
        m_target = nullptr;
        m_test = nullptr;
    }
    explicit operator bool() const noexcept { return m_test != nullptr; }
    bool operator()() const { return m_test(m_target); }

  private:
    template <class F>
    static bool call(void* target) {
        return static_cast<bool>((*static_cast<F*>(target))());
    }

    bool (*m_test)(void*) = nullptr;
    void* m_target = nullptr;
    alignas(std::max_align_t) unsigned char m_storage[kInlineSize];
};

// Bookkeeping for one started task. Records are pooled by the scheduler and
// never freed while it lives, which is what lets handles check a generation
// instead of holding a pointer that could dangle.
struct TaskRecord {
    Task::Handle coroutine;
    Component* owner = nullptr;
    TaskScheduler* scheduler = nullptr;
    std::uint32_t generation = 0;
    bool active = false;     // started and not yet finished
    bool executing = false;  // inside a resume right now: its frame must not be destroyed
    bool stopRequested = false;
    TaskWait wait = TaskWait::None;
    std::uint64_t resumeFrame = 0;
    double wakeTime = 0.0;
    TaskRecord* awaited = nullptr;
    std::uint32_t awaitedGeneration = 0;
    // Last: it is large, and only condition waits touch it, so every other
    // resumption reads one cache line of the record.
    WaitCondition condition;
};

// Runs every started task of one engine. Tasks are resumed in the order they
// were started; the list is walked by index and re-read after each step,
// because a step may start or stop other tasks. Finished records are compacted
// away only at fixed points, so that walking never skips or repeats a task.
class TaskScheduler {
  public:
    struct Time {
        std::uint64_t frame = 0;
        double time = 0.0;
        float deltaTime = 0.0f;  // scaled seconds since the previous frame
    };

    TaskScheduler() = default;
    TaskScheduler(const TaskScheduler&) = delete;
    TaskScheduler& operator=(const TaskScheduler&) = delete;
    ~TaskScheduler();

    void setTime(Time t) { m_time = t; }
    const Time& time() const { return m_time; }

    // Runs the first step at once. Throws UnsupportedOperation for a task that
    // is not valid (already started, or moved from).
    TaskHandle start(Component* owner, Task task);
    void stop(TaskHandle handle);
    void stopAll(Component* owner);
    std::size_t runningCount() const { return m_activeCount; }
    std::size_t runningCount(const Component* owner) const;

    // Plain float tweens, stepped at the start of each frame's task phase
    // (so that a task reads this frame's values) and stopped with their
    // owner's tasks.
    TweenList& tweens() { return m_tweens; }
    const TweenList& tweens() const { return m_tweens; }

    // The two resumption points of a frame.
    void resumeFrameTasks();
    void resumeEndOfFrameTasks();
    // Drops finished records from the run list; called at the end of a frame.
    void compact();

    // Used by the awaitables; inline, as every step of every task ends here.
    void suspendOn(TaskRecord& r, TaskWait wait) {
        if (wait == TaskWait::Task) {
            ++m_taskWaits;
        } else if (wait == TaskWait::EndOfFrame) {
            ++m_endOfFrameWaits;
        }
        r.wait = wait;
        // End-of-frame waits taken before this frame's end-of-frame phase
        // resume in it; every other wait resumes in a later frame.
        r.resumeFrame =
            (wait == TaskWait::EndOfFrame && !m_inEndOfFrame) ? m_time.frame : m_time.frame + 1;
    }
    bool inEndOfFramePhase() const { return m_inEndOfFrame; }

  private:
    TaskRecord* allocate();
    void resume(TaskRecord& r);
    void finish(TaskRecord& r);
    void clearWait(TaskRecord& r);
    void wakeWaitersOf(TaskRecord& finished, std::uint32_t generation);
    void resumePhase(bool endOfFrame);

    std::vector<std::unique_ptr<TaskRecord>> m_pool;
    std::vector<TaskRecord*> m_free;
    std::vector<TaskRecord*> m_run;  // in start order; may hold finished records until compact()
    std::size_t m_activeCount = 0;
    std::size_t m_taskWaits = 0;  // suspended tasks that await another task
    // Suspended tasks that wait for the end of the frame: without any, that
    // phase does not walk the run list at all.
    std::size_t m_endOfFrameWaits = 0;
    Time m_time;
    bool m_inEndOfFrame = false;
    TweenList m_tweens;
};

inline bool TaskHandle::running() const {
    return m_record != nullptr && m_record->generation == m_generation && m_record->active;
}

// ---- awaitables ---------------------------------------------------------------

struct NextFrame {
    bool await_ready() const noexcept { return false; }
    void await_suspend(Task::Handle h) const noexcept {
        h.promise().record->scheduler->suspendOn(*h.promise().record, TaskWait::NextFrame);
    }
    void await_resume() const noexcept {}
};

// Reads the current frame's scaled delta time without suspending, for task
// bodies that have no component or object at hand to reach the clock:
//   const float dt = co_await FrameDelta{};
struct FrameDelta {
    float value = 0.0f;
    bool await_ready() const noexcept { return false; }
    bool await_suspend(Task::Handle h) noexcept {
        value = h.promise().record->scheduler->time().deltaTime;
        return false;
    }
    float await_resume() const noexcept { return value; }
};

struct EndOfFrame {
    bool await_ready() const noexcept { return false; }
    void await_suspend(Task::Handle h) const noexcept {
        h.promise().record->scheduler->suspendOn(*h.promise().record, TaskWait::EndOfFrame);
    }
    void await_resume() const noexcept {}
};

struct WaitSeconds {
    float seconds = 0.0f;
    bool await_ready() const noexcept { return false; }
    void await_suspend(Task::Handle h) const noexcept {
        TaskRecord& r = *h.promise().record;
        r.wakeTime = r.scheduler->time().time + static_cast<double>(seconds);
        r.scheduler->suspendOn(r, TaskWait::Seconds);
    }
    void await_resume() const noexcept {}
};

// The condition is tested in await_suspend rather than await_ready so that a
// task stopped by its own condition suspends there and is ended, instead of
// running on.
//
// g++ 12 mishandles temporaries with destructors inside a co_await
// expression (it destroys them twice, or operates on a copy), so this awaiter
// is always trivially destructible and never needs its own address to stay
// put: a named predicate is held by reference (it lives in the task's frame),
// a temporary one by value and copied into the task's record when the task
// suspends. A temporary must therefore be small and trivially copyable (a
// lambda capturing references, pointers or numbers); one that owns something,
// such as a lambda capturing a shared_ptr by value, is refused at compile
// time and must be named first:
//   auto ready = [op] { return op->isReady(); };
//   co_await WaitUntil{ready};
// The same awaiter may be awaited again; each await tests it afresh.
template <class F>
class WaitUntil {
  public:
    static_assert(std::is_lvalue_reference_v<F> ||
                      WaitCondition::fitsInline<std::remove_cvref_t<F>>,
                  "a WaitUntil predicate passed as a temporary must be small and own nothing "
                  "(capture references, pointers or numbers); name it first");

    template <class G>
    explicit WaitUntil(G&& predicate) : m_predicate(std::forward<G>(predicate)) {}

    bool await_ready() const noexcept { return false; }
    bool await_suspend(Task::Handle h) {
        TaskRecord& r = *h.promise().record;
        if (m_predicate() && !r.stopRequested) {
            return false;
        }
        if constexpr (std::is_lvalue_reference_v<F>) {
            r.condition.holdReference(m_predicate);
        } else {
            r.condition.holdCopy(m_predicate);
        }
        r.scheduler->suspendOn(r, TaskWait::Condition);
        return true;
    }
    void await_resume() const noexcept {}

  private:
    F m_predicate;
};

// A named predicate is held by reference, a temporary by value.
template <class G>
WaitUntil(G&&) -> WaitUntil<G>;

struct TaskAwaitHandle {
    TaskHandle target;
    bool await_ready() const noexcept { return false; }
    bool await_suspend(Task::Handle h) const noexcept {
        TaskRecord& r = *h.promise().record;
        if (!target.running() && !r.stopRequested) {
            return false;
        }
        r.awaited = target.m_record;
        r.awaitedGeneration = target.m_generation;
        r.scheduler->suspendOn(r, TaskWait::Task);
        return true;
    }
    void await_resume() const noexcept {}
};

inline TaskAwaitHandle operator co_await(TaskHandle handle) noexcept {
    return {handle};
}

// Awaiting a Task starts it on the awaiting task's component first.
struct TaskAwaitStart {
    Task task;
    TaskHandle started;
    bool await_ready() const noexcept { return false; }
    bool await_suspend(Task::Handle h) {
        TaskRecord& r = *h.promise().record;
        started = r.scheduler->start(r.owner, std::move(task));
        // Ended in its first step: go straight on (unless this task was stopped meanwhile).
        return TaskAwaitHandle{started}.await_suspend(h);
    }
    void await_resume() const noexcept {}
};

inline auto Task::operator co_await() && noexcept {
    return TaskAwaitStart{std::move(*this), {}};
}

}  // namespace engine
