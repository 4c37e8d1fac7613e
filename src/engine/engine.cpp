/*
 * Drives the frame loop and keeps the lists behind it: live components, starts, delayed calls,
 * services, scenes and things waiting to be destroyed. Much of this is held as raw pointers or
 * slot numbers that callbacks may change in mid-walk, so entries are nulled, flagged or appended
 * during a walk and removed after it. Components enter through componentWentLive() and leave
 * through componentWentDead() or componentDestroyed(). endOfFrameDestruction() then frees memory
 * and closes the gaps once the frame's walks are over.
 */
#include "engine/engine.h"

#include <algorithm>
#include <exception>

#include "engine/log.h"

namespace engine {

Engine::Engine(Settings settings) : m_settings(settings), m_random(settings.seed) {}

Engine::~Engine() {
    m_tearingDown = true;
    // Components get their onDisable/onDestroy while services and the task
    // scheduler still exist; they may unsubscribe or stop tasks there.
    for (auto& s : m_scenes) {
        s->destroyAll();
    }
    // Cleared by hand while the other members still exist. Left to implicit destruction, m_scenes
    // would go after m_calls and the component lists, which are declared below it.
    m_graveyard.clear();
    m_componentGraveyard.clear();
    m_scenes.clear();
}

// ---- frame ----

void Engine::step(float seconds) {
    // A nested step would compact lists and free graveyards while the outer frame's walks still
    // hold indexes and pointers into them.
    if (m_inFrame) {
        Log::write("Engine::step called from inside a frame; ignored");
        return;
    }
    // Cleared however the frame ends, so that a failure cannot leave the
    // engine believing it is still inside a frame and ignore every later step.
    struct FrameFlag {
        bool& flag;
        explicit FrameFlag(bool& f) : flag(f) { flag = true; }
        ~FrameFlag() { flag = false; }
    } inFrame(m_inFrame);
    m_clock.advance(seconds);
    m_tasks.setTime({m_clock.frameCount(), m_clock.time(), m_clock.deltaTime()});

    runServices(&EngineService::onInput, 0, "onInput");
    runStarts();
    runUpdates(m_updateList, false);
    m_tasks.resumeFrameTasks();
    runDelayedCalls();
    runServices(&EngineService::onAnimate, 1, "onAnimate");
    runUpdates(m_lateList, true);
    runServices(&EngineService::onRender, 2, "onRender");
    m_tasks.resumeEndOfFrameTasks();
    endOfFrameDestruction();
    runServices(&EngineService::onFrameEnd, 3, "onFrameEnd");
}

// The index picks both the service list and the idle bit, so it must match the order of the phase
// constants: index 2 gives bit 4, kRenderPhase. Idle services are erased after the loop, because
// erasing inside it would shift the entries still to be visited.
void Engine::runServices(void (EngineService::*phase)(), std::size_t index, const char* name) {
    const auto bit = static_cast<std::uint8_t>(1u << index);
    std::vector<EngineService*>& list = m_phaseServices[index];
    bool wentIdle = false;
    // Indexed: a service added during the phase takes part in it.
    for (std::size_t i = 0; i < list.size(); ++i) {
        EngineService& s = *list[i];
        // A service passes on what a component's callback threw (a touch
        // handler, an animation-state behaviour): log it and go on.
        try {
            (s.*phase)();
        } catch (const std::exception& e) {
            Log::write("Exception in service " + typeName(typeid(s)) + " " + name + ": " +
                       e.what());
        } catch (...) {
            Log::write("Exception in service " + typeName(typeid(s)) + " " + name +
                       ": unknown exception");
        }
        wentIdle = wentIdle || (s.m_idlePhases & bit) != 0;
    }
    if (wentIdle) {
        std::erase_if(list, [bit](const EngineService* s) { return (s->m_idlePhases & bit) != 0; });
    }
}

void Engine::runStarts() {
    // Components that go live during a start() are started in the same pass.
    for (std::size_t i = 0; i < m_startQueue.size(); ++i) {
        Component* c = m_startQueue[i];
        if (c == nullptr) {
            continue;
        }
        // Cleared even if the component is no longer live: it then leaves the queue unstarted, and
        // componentWentLive() can queue it again.
        c->m_startQueued = false;
        if (c->m_live && !c->m_started) {
            // Set before the hook, so a component that goes dead and live again inside its own
            // start() is not queued a second time.
            c->m_started = true;
            c->runHook(&Component::start, "start");
        }
    }
    m_startQueue.clear();
}

void Engine::runUpdates(std::vector<Component*>& list, bool late) {
    // Components added during the walk wait for the next frame.
    const std::size_t n = list.size();
    // The list can grow during the walk but does not shrink, so indexes below n stay valid. A
    // component in slot 2 of 5 that goes dead and live again leaves null in slot 2 and moves to
    // slot 5, beyond n, so it cannot be updated twice in one walk.
    for (std::size_t i = 0; i < n; ++i) {
        Component* c = list[i];
        if (c == nullptr || !c->m_live) {
            continue;
        }
        // A component that went live this frame without a start() yet (for
        // instance from another's update()) waits for its start.
        if (!c->m_started) {
            continue;
        }
        if (late) {
            c->runHook(&Component::lateUpdate, "lateUpdate");
        } else {
            c->runHook(&Component::update, "update");
        }
    }
}

// Closes the gaps in place and keeps the order. Slots must be rewritten along with the move, or
// componentWentDead() would null another component's entry: [A, null, B] becomes [A, B], and B's
// slot goes from 2 to 1.
void Engine::compactList(std::vector<Component*>& list, bool late) {
    std::size_t kept = 0;
    for (Component* c : list) {
        if (c != nullptr) {
            (late ? c->m_lateSlot : c->m_updateSlot) = kept;
            list[kept++] = c;
        }
    }
    list.resize(kept);
}

// SIZE_MAX means "not in the list", so a repeated call adds nothing twice. A component that has
// already started is not queued for start() again.
void Engine::componentWentLive(Component& c) {
    if (c.m_hasUpdate && c.m_updateSlot == SIZE_MAX) {
        c.m_updateSlot = m_updateList.size();
        m_updateList.push_back(&c);
    }
    if (c.m_hasLateUpdate && c.m_lateSlot == SIZE_MAX) {
        c.m_lateSlot = m_lateList.size();
        m_lateList.push_back(&c);
    }
    if (!c.m_started && !c.m_startQueued) {
        c.m_startQueued = true;
        m_startQueue.push_back(&c);
    }
}

void Engine::componentWentDead(Component& c) {
    if (c.m_updateSlot != SIZE_MAX) {
        m_updateList[c.m_updateSlot] = nullptr;
        c.m_updateSlot = SIZE_MAX;
    }
    if (c.m_lateSlot != SIZE_MAX) {
        m_lateList[c.m_lateSlot] = nullptr;
        c.m_lateSlot = SIZE_MAX;
    }
}

// Removes the raw pointers to the component from the update lists, the start queue and the pending
// calls before its memory is released. The start queue has no slot numbers, hence the search
// through all of it.
void Engine::componentDestroyed(Component& c) {
    componentWentDead(c);
    if (c.m_startQueued) {
        std::replace(m_startQueue.begin(), m_startQueue.end(), &c,
                     static_cast<Component*>(nullptr));
        c.m_startQueued = false;
    }
    m_tasks.stopAll(&c);
    cancelCalls(c, {}, true);
    countComponent(-1);
}

// ---- delayed calls ----

void Engine::schedule(Component& c, std::string_view name, float delay, float interval,
                      bool repeating) {
    if (!c.alive()) {
        return;
    }
    // A negative delay counts as zero. A call scheduled from update() with no delay still runs in
    // the same frame, as delayed calls come after updates.
    m_calls.push_back(DelayedCall{&c, std::string(name),
                                  m_clock.time() + static_cast<double>(std::max(delay, 0.0f)),
                                  interval, repeating, false});
    ++m_pendingCallCount;
}

// Entries are flagged, not erased, because an operation may cancel calls while runDelayedCalls()
// is walking them. Skipping flagged entries keeps the pending count from dropping twice for one
// call.
void Engine::cancelCalls(const Component& c, std::string_view name, bool all) {
    for (auto& call : m_calls) {
        if (!call.cancelled && call.owner == &c && (all || call.name == name)) {
            call.cancelled = true;
            --m_pendingCallCount;
        }
    }
}

bool Engine::hasCalls(const Component& c, std::string_view name, bool all) const {
    return std::any_of(m_calls.begin(), m_calls.end(), [&](const DelayedCall& call) {
        return !call.cancelled && call.owner == &c && (all || call.name == name);
    });
}

void Engine::runDelayedCalls() {
    const double now = m_clock.time();
    // Calls scheduled by a call wait for the next frame: walk the snapshot only.
    const std::size_t n = m_calls.size();
    for (std::size_t i = 0; i < n; ++i) {
        if (m_calls[i].cancelled || m_calls[i].due > now) {
            continue;
        }
        Component* owner = m_calls[i].owner;
        // The next time is set before the operation runs, so the operation can cancel its own
        // repetition. It counts from the old due time, not from now: with interval 0.5, due 2.0
        // and time 3.2 the call runs and moves to 2.5, then catches up one call a frame. An
        // interval of zero or less leaves the due time alone, so it runs every frame.
        if (m_calls[i].repeating) {
            // Never more than one call a frame, however far behind.
            m_calls[i].due += m_calls[i].interval > 0.0f ? m_calls[i].interval : 0.0;
        } else {
            // Used up before the lookup, so a name without an operation is dropped silently, and
            // hasCalls() asked from inside the operation no longer counts this call.
            m_calls[i].cancelled = true;
            --m_pendingCallCount;
        }
        // Look the operation up before calling: the call may schedule more
        // calls and reallocate m_calls under a reference into it.
        if (const Component::Operation* op = owner->findOperation(m_calls[i].name)) {
            try {
                op->fn(OperationArg{});
            } catch (const std::exception& e) {
                owner->reportFailure(("call '" + m_calls[i].name + "'").c_str(), e.what());
            } catch (...) {
                owner->reportFailure(("call '" + m_calls[i].name + "'").c_str(),
                                     "unknown exception");
            }
        }
    }
    std::size_t kept = 0;
    // Runs to the current size, not n, so that calls scheduled during the walk are kept.
    for (std::size_t i = 0; i < m_calls.size(); ++i) {
        if (!m_calls[i].cancelled) {
            if (kept != i) {
                m_calls[kept] = std::move(m_calls[i]);
            }
            ++kept;
        }
    }
    // The size can only shrink here, so the filler value is never inserted; resize() just needs
    // one to be given.
    m_calls.resize(kept, DelayedCall{nullptr, {}, 0.0, 0.0f, false, true});
}

// ---- destruction ----

void Engine::markForDestroy(SceneObject& o) {
    if (o.destroyed() || o.m_pendingDestroy) {
        return;
    }
    o.m_pendingDestroy = true;
    m_destroyObjects.emplace_back(&o);
}

void Engine::markForDestroy(Component& c) {
    if (c.destroyed()) {
        return;
    }
    // Unlike objects, components carry no pending flag and may be listed twice; the destruction
    // walk tests each reference for null first.
    m_destroyComponents.emplace_back(&c);
}

void Engine::endOfFrameDestruction() {
    // Destroy callbacks may mark more for destruction: walk by index.
    for (std::size_t i = 0; i < m_destroyComponents.size(); ++i) {
        if (Component* c = m_destroyComponents[i].get()) {
            c->scene().destroyImmediate(*c);
        }
    }
    for (std::size_t i = 0; i < m_destroyObjects.size(); ++i) {
        if (SceneObject* o = m_destroyObjects[i].get()) {
            o->scene().destroyImmediate(*o);
        }
    }
    m_destroyComponents.clear();
    m_destroyObjects.clear();
    m_componentGraveyard.clear();
    m_graveyard.clear();
    m_sceneGraveyard.clear();
    // Waits until the destroy callbacks have run, since they leave nulls in these lists, and no
    // walk over them is under way here.
    compactList(m_updateList, false);
    compactList(m_lateList, true);
    m_tasks.compact();
}

// ---- scenes ----

Scene& Engine::createScene(std::string name, int buildIndex) {
    m_scenes.push_back(std::unique_ptr<Scene>(new Scene(*this, std::move(name), buildIndex)));
    Scene& s = *m_scenes.back();
    if (m_activeScene == nullptr) {
        m_activeScene = &s;
    }
    return s;
}

void Engine::unloadScene(Scene& scene) {
    if (&scene == m_persistentScene) {
        Log::write("The persistent scene cannot be unloaded");
        return;
    }
    auto it = std::find_if(m_scenes.begin(), m_scenes.end(),
                           [&](const auto& s) { return s.get() == &scene; });
    if (it == m_scenes.end()) {
        return;
    }
    scene.destroyAll();
    // Kept until the end of the frame: a running task may still name it.
    m_sceneGraveyard.push_back(std::move(*it));
    m_scenes.erase(it);
    if (m_activeScene == &scene) {
        m_activeScene = nullptr;
        // Falls back to the earliest created scene other than the persistent one, or to none: with
        // A, persistent and B, unloading an active A activates B.
        for (const auto& s : m_scenes) {
            if (s.get() != m_persistentScene) {
                m_activeScene = s.get();
                break;
            }
        }
    }
    if (!m_inFrame) {
        m_sceneGraveyard.clear();
    }
}

// The persistent scene is skipped because it has index -1, which is also createScene()'s default.
// When several scenes share an index, the earliest created one is returned.
Scene* Engine::sceneByBuildIndex(int buildIndex) const {
    for (const auto& s : m_scenes) {
        if (s->buildIndex() == buildIndex && s.get() != m_persistentScene) {
            return s.get();
        }
    }
    return nullptr;
}

Scene& Engine::persistentScene() {
    if (m_persistentScene == nullptr) {
        // createScene() activates the new scene when none is active. Restoring the old pointer,
        // even null, leaves that place to the next ordinary scene.
        Scene* previousActive = m_activeScene;
        m_persistentScene = &createScene("DontDestroyOnLoad", -1);
        m_activeScene = previousActive;
    }
    return *m_persistentScene;
}

SceneObject* Engine::find(std::string_view name) const {
    for (const auto& s : m_scenes) {
        if (SceneObject* o = s->find(name)) {
            return o;
        }
    }
    return nullptr;
}

EngineCounters Engine::counters() const {
    // Cancelled calls can linger in m_calls until the next frame's walk, so the separate count is
    // reported instead of the list's size.
    return EngineCounters{m_scenes.size(), m_objectCount, m_componentCount, m_tasks.runningCount(),
                          m_pendingCallCount};
}

}  // namespace engine
