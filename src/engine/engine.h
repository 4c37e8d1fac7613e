#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <typeindex>
#include <vector>

#include "engine/clock.h"
#include "engine/random.h"
#include "engine/scene.h"
#include "engine/task.h"

namespace engine {

// A subsystem the engine drives at fixed points of the frame (touch input,
// animation, rendering...). The engine owns its services.
class EngineService {
  public:
    virtual ~EngineService() = default;
    // A phase a service does not override marks itself idle the first time
    // it runs, and the engine calls it no more: most services take part in
    // one phase of the frame's four.
    virtual void onInput() { m_idlePhases |= kInputPhase; }
    virtual void onAnimate() { m_idlePhases |= kAnimatePhase; }
    virtual void onRender() { m_idlePhases |= kRenderPhase; }
    virtual void onFrameEnd() { m_idlePhases |= kFrameEndPhase; }

  private:
    friend class Engine;
    static constexpr std::uint8_t kInputPhase = 1u << 0;
    static constexpr std::uint8_t kAnimatePhase = 1u << 1;
    static constexpr std::uint8_t kRenderPhase = 1u << 2;
    static constexpr std::uint8_t kFrameEndPhase = 1u << 3;
    std::uint8_t m_idlePhases = 0;
};

// Live counts, for leak checks and soak runs.
struct EngineCounters {
    std::size_t scenes = 0;
    std::size_t objects = 0;
    std::size_t components = 0;
    std::size_t runningTasks = 0;
    std::size_t pendingCalls = 0;
};

// The engine: clock, random generator, scenes, tasks, delayed calls and
// services, and the frame loop that drives them.
//
// One frame (step()) runs, in order:
//   1. the clock advances
//   2. input: every service's onInput() (touch events are delivered here)
//   3. start() of components that have not started yet, then update() of every
//      live component, in the order they became live
//   4. task resumptions: next-frame, seconds and condition waits
//   5. delayed and repeated named calls that are due
//   6. animation: every service's onAnimate()
//   7. lateUpdate() of every live component
//   8. rendering: every service's onRender()
//   9. end-of-frame task resumptions
//  10. end-of-frame destruction of objects and components marked for it,
//      services' onFrameEnd(), release of destroyed memory
// Components that become live during phase 3 get their first update() in the
// next frame. Structural changes made during any phase are safe: lists are
// walked by index and compacted only in phase 10.
class Engine {
  public:
    struct Settings {
        float fixedStep = 1.0f / 60.0f;
        std::uint64_t seed = 0;
    };

    Engine() : Engine(Settings{}) {}
    explicit Engine(Settings settings);
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;
    ~Engine();

    Clock& clock() { return m_clock; }
    const Clock& clock() const { return m_clock; }
    Random& random() { return m_random; }
    TaskScheduler& tasks() { return m_tasks; }
    const Settings& settings() const { return m_settings; }

    // Runs one frame of the fixed step, or of `seconds`.
    void step() { step(m_settings.fixedStep); }
    void step(float seconds);
    // Runs frames of the fixed step until the predicate holds or maxFrames ran;
    // returns whether it held.
    template <class Pred>
    bool stepUntil(Pred pred, int maxFrames = 100000) {
        for (int i = 0; i < maxFrames; ++i) {
            if (pred()) {
                return true;
            }
            step();
        }
        return pred();
    }
    void stepFrames(int frames) {
        for (int i = 0; i < frames; ++i) {
            step();
        }
    }
    bool inFrame() const { return m_inFrame; }

    // ---- scenes ----
    Scene& createScene(std::string name, int buildIndex = -1);
    // Destroys every object of the scene at once and removes it. Refused (and
    // logged) for the persistent scene.
    void unloadScene(Scene& scene);
    const std::vector<std::unique_ptr<Scene>>& scenes() const { return m_scenes; }
    Scene* sceneByBuildIndex(int buildIndex) const;
    Scene* activeScene() const { return m_activeScene; }
    void setActiveScene(Scene& scene) { m_activeScene = &scene; }
    // Holds objects marked to survive scene unloads; created on first use.
    Scene& persistentScene();
    SceneObject* find(std::string_view name) const;

    // ---- services ----
    template <class T, class... Args>
    T& addService(Args&&... args) {
        auto s = std::make_unique<T>(std::forward<Args>(args)...);
        T& ref = *s;
        m_services.push_back({&typeid(T), std::move(s)});
        for (auto& list : m_phaseServices) {
            list.push_back(&ref);
        }
        return ref;
    }
    // Services are looked up several times a frame for every canvas and
    // store call: the type_info addresses are compared first, because
    // comparing two different type_infos by value costs a strcmp of their
    // names. A type whose type_info has another address (one more copy in a
    // shared library) is still found by value.
    template <class T>
    T* findService() const {
        const std::type_info& wanted = typeid(T);
        for (const auto& s : m_services) {
            if (s.type == &wanted) {
                return static_cast<T*>(s.service.get());
            }
        }
        for (const auto& s : m_services) {
            if (*s.type == wanted) {
                return static_cast<T*>(s.service.get());
            }
        }
        return nullptr;
    }

    EngineCounters counters() const;

  private:
    friend class Component;
    friend class SceneObject;
    friend class Scene;

    struct DelayedCall {
        Component* owner;
        std::string name;
        double due;
        float interval;
        bool repeating;
        bool cancelled;
    };
    struct ServiceEntry {
        const std::type_info* type;
        std::unique_ptr<EngineService> service;
    };

    // Component bookkeeping used by Component and SceneObject.
    void componentWentLive(Component& c);
    void componentWentDead(Component& c);
    void componentDestroyed(Component& c);
    void schedule(Component& c, std::string_view name, float delay, float interval, bool repeating);
    void cancelCalls(const Component& c, std::string_view name, bool all);
    bool hasCalls(const Component& c, std::string_view name, bool all) const;
    void markForDestroy(SceneObject& o);
    void markForDestroy(Component& c);
    void bury(std::unique_ptr<SceneObject> o) { m_graveyard.push_back(std::move(o)); }
    void bury(std::unique_ptr<Component> c) { m_componentGraveyard.push_back(std::move(c)); }
    void countObject(int delta) { m_objectCount += static_cast<std::size_t>(delta); }
    void countComponent(int delta) { m_componentCount += static_cast<std::size_t>(delta); }

    void runServices(void (EngineService::*phase)(), std::size_t index, const char* name);
    void runStarts();
    void runUpdates(std::vector<Component*>& list, bool late);
    void runDelayedCalls();
    void endOfFrameDestruction();
    static void compactList(std::vector<Component*>& list, bool late);

    Settings m_settings;
    Clock m_clock;
    Random m_random;
    // Declared before the scenes so that it outlives every component that may
    // hold task handles.
    TaskScheduler m_tasks;
    std::vector<ServiceEntry> m_services;
    // Per frame phase (input, animate, render, frame end), the services that
    // still take part in it, in the order they were added.
    std::vector<EngineService*> m_phaseServices[4];
    std::vector<std::unique_ptr<Scene>> m_scenes;
    Scene* m_activeScene = nullptr;
    Scene* m_persistentScene = nullptr;

    std::vector<Component*> m_updateList;
    std::vector<Component*> m_lateList;
    std::vector<Component*> m_startQueue;
    std::vector<DelayedCall> m_calls;
    std::vector<Ref<SceneObject>> m_destroyObjects;
    std::vector<Ref<Component>> m_destroyComponents;
    std::vector<std::unique_ptr<SceneObject>> m_graveyard;
    std::vector<std::unique_ptr<Component>> m_componentGraveyard;
    std::vector<std::unique_ptr<Scene>> m_sceneGraveyard;
    std::size_t m_objectCount = 0;
    std::size_t m_componentCount = 0;
    std::size_t m_pendingCallCount = 0;
    bool m_inFrame = false;
    bool m_tearingDown = false;
};

}  // namespace engine
