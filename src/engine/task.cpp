#include "engine/task.h"

#include <algorithm>
#include <string>

#include "engine/component.h"
#include "engine/log.h"
#include "engine/scene_object.h"

namespace engine {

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
    r->condition = nullptr;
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

void TaskScheduler::suspendOn(TaskRecord& r, TaskWait wait) {
    if (wait == TaskWait::Task) {
        ++m_taskWaits;
    }
    r.wait = wait;
    // End-of-frame waits taken before this frame's end-of-frame phase resume
    // in it; every other wait resumes in a later frame.
    r.resumeFrame =
        (wait == TaskWait::EndOfFrame && !m_inEndOfFrame) ? m_time.frame : m_time.frame + 1;
}

void TaskScheduler::clearWait(TaskRecord& r) {
    if (r.wait == TaskWait::Task) {
        --m_taskWaits;
    }
    r.wait = TaskWait::None;
}

void TaskScheduler::resume(TaskRecord& r) {
    clearWait(r);
    r.condition = nullptr;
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
    r.condition = nullptr;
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
                    // The condition may stop this very task: its std::function
                    // must not be destroyed while it runs.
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
    resumePhase(false);
}

void TaskScheduler::resumeEndOfFrameTasks() {
    resumePhase(true);
}

void TaskScheduler::compact() {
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
