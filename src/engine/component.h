#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "engine/ref.h"
#include "engine/task.h"

namespace engine {

class Engine;
class Scene;
class SceneObject;
class RefRemapper;

// The argument a scene binding may pass to a named operation: none, an int, a
// bool, a float or a string.
using OperationArg = std::variant<std::monostate, int, bool, float, std::string>;

class RectTransform;
class Canvas;
class CanvasGroup;
class Graphic;

// Kinds of component that the engine's per-frame walks (UI layout, drawing
// and hit tests) look for on every object. Each component gets its kind bits
// from its class when it is attached, so those lookups test a bit instead of
// trying a dynamic_cast on every component.
namespace kind {
inline constexpr std::uint8_t kRectTransform = 1;
inline constexpr std::uint8_t kCanvas = 2;
inline constexpr std::uint8_t kCanvasGroup = 4;
inline constexpr std::uint8_t kGraphic = 8;

// The bits of a class: one for each kind it is or derives from. The kinds may
// be incomplete here: a class deriving from one has made it complete.
template <class T>
constexpr std::uint8_t of() {
    std::uint8_t k = 0;
    k |= std::is_base_of_v<RectTransform, T> ? kRectTransform : 0;
    k |= std::is_base_of_v<Canvas, T> ? kCanvas : 0;
    k |= std::is_base_of_v<CanvasGroup, T> ? kCanvasGroup : 0;
    k |= std::is_base_of_v<Graphic, T> ? kGraphic : 0;
    return k;
}

// The bit that tells a component is a T, when T is one of the kinds itself;
// 0 for any other class (then only a cast can tell).
template <class T>
constexpr std::uint8_t exact() {
    using U = std::remove_cv_t<T>;
    return std::is_same_v<U, RectTransform> ? kRectTransform
           : std::is_same_v<U, Canvas>      ? kCanvas
           : std::is_same_v<U, CanvasGroup> ? kCanvasGroup
           : std::is_same_v<U, Graphic>     ? kGraphic
                                            : 0;
}
}  // namespace kind

// A behaviour attached to a scene object. The scene owns components; every
// other holder uses Ref<T>.
//
// Lifecycle, in this order and each at most once unless noted:
//   awake()       at creation (when an object is added to a loading scene or is
//                 cloned, after the whole batch exists), whether or not the
//                 object is active
//   onEnable()    whenever the component becomes enabled and its object active in
//                 the hierarchy (may repeat, always paired with onDisable)
//   start()       before the first update() the component would get, at the
//                 start of the frame's update phase; a component that never
//                 becomes enabled never starts
//   update()      every frame while enabled and active in the hierarchy
//   lateUpdate()  every frame after all update(), tasks and animation
//   onDisable()   when it stops being enabled or active in the hierarchy, and
//                 before onDestroy()
//   onDestroy()   when the component or its object is destroyed
// Deactivating an object (or an ancestor) calls onDisable() on the whole
// subtree, pre-order, and stops every task of those components. Disabling a
// component alone keeps its tasks. Pending named calls survive both and end
// with the component.
class Component : public Trackable {
  public:
    Component() = default;
    // Copies carry the enabled flag only; the object, tasks and pending calls
    // belong to the original.
    Component(const Component& other) : Trackable(other), m_enabled(other.m_enabled) {}
    Component& operator=(const Component&) = delete;
    virtual ~Component() = default;

    SceneObject& object() const { return *m_object; }
    Scene& scene() const;
    Engine& engine() const;

    bool enabled() const { return m_enabled; }
    void setEnabled(bool enabled);
    // Enabled, on an object active in the hierarchy, and not destroyed.
    bool isActiveAndEnabled() const { return m_live; }
    bool destroyed() const { return !alive(); }
    // This component's kind bits (see engine::kind).
    std::uint8_t kinds() const { return m_kinds; }

    // ---- stepped tasks ----
    // Runs the task's first step at once. On an inactive or destroyed object the
    // task is dropped, a line is logged and an empty handle returned. Throws
    // UnsupportedOperation when the task was already started.
    TaskHandle startTask(Task task);
    void stopTask(TaskHandle handle);
    void stopAllTasks();
    std::size_t runningTaskCount() const;
    bool canRunTasks() const;
    // A plain float tween (engine/tween.h), ended with this component's
    // tasks. Dropped with a logged line, like a task, where no task may run.
    TweenHandle startTween(const TweenSettings& settings);
    // The tween's current value; `fallback` for an empty or stale handle.
    float tweenValue(TweenHandle handle, float fallback) const;

    // ---- named operations and delayed calls ----
    // Calls the named operation; returns false (and logs) when this component
    // has no operation of that name.
    bool callOperation(std::string_view name, const OperationArg& arg = {});
    bool hasOperation(std::string_view name) const;
    // Calls a no-argument operation after `delay` seconds of scaled time.
    void invoke(std::string_view name, float delay);
    // Calls it after `delay` and then every `interval` seconds, at most once a frame.
    void invokeRepeating(std::string_view name, float delay, float interval);
    void cancelInvoke(std::string_view name);
    void cancelInvoke();
    bool isInvoking(std::string_view name) const;
    bool isInvoking() const;

    // The hooks are public so that the engine can tell at compile time which
    // ones a class overrides; only the engine calls them.
    virtual void awake() {}
    virtual void onEnable() {}
    virtual void start() {}
    virtual void update() {}
    virtual void lateUpdate() {}
    virtual void onDisable() {}
    virtual void onDestroy() {}

  protected:
    // Registers the operations that scene data and delayed calls may reach by
    // name. Called once per instance before awake(), clones included; the
    // only place to call addOperation, so that the table never changes while
    // one of its operations runs.
    virtual void registerOperations() {}
    void addOperation(std::string name, std::function<void(const OperationArg&)> op);
    // Shorthands for the shapes the game uses.
    template <class C>
    void addOperation(std::string name, void (C::*fn)()) {
        addOperation(std::move(name),
                     [this, fn](const OperationArg&) { (static_cast<C*>(this)->*fn)(); });
    }
    template <class C>
    void addOperation(std::string name, void (C::*fn)(int)) {
        addOperation(std::move(name), [this, fn](const OperationArg& a) {
            (static_cast<C*>(this)->*fn)(argAs<int>(a));
        });
    }
    template <class C>
    void addOperation(std::string name, void (C::*fn)(bool)) {
        addOperation(std::move(name), [this, fn](const OperationArg& a) {
            (static_cast<C*>(this)->*fn)(argAs<bool>(a));
        });
    }
    template <class C>
    void addOperation(std::string name, void (C::*fn)(float)) {
        addOperation(std::move(name), [this, fn](const OperationArg& a) {
            (static_cast<C*>(this)->*fn)(argAs<float>(a));
        });
    }
    // An operation that returns a task: calling it by name starts the task on
    // this component (how animation events run coroutines).
    template <class C>
    void addOperation(std::string name, Task (C::*fn)()) {
        addOperation(std::move(name), [this, fn](const OperationArg&) {
            startTask((static_cast<C*>(this)->*fn)());
        });
    }

    // Lists this component's references so that a clone of a subtree can point
    // them at the copies. Override when the component holds Refs.
    virtual void remapRefs(RefRemapper&) {}

    // Logs an exception that escaped one of this component's callbacks (`what`
    // names it), with the class and the object.
    void reportFailure(const char* what, const char* detail) const noexcept;

  private:
    friend class SceneObject;
    friend class Scene;
    friend class Engine;
    friend class RefRemapper;

    template <class T>
    static T argAs(const OperationArg& a) {
        if (const T* v = std::get_if<T>(&a)) {
            return *v;
        }
        if (const int* i = std::get_if<int>(&a)) {
            return static_cast<T>(*i);
        }
        if (const bool* b = std::get_if<bool>(&a)) {
            return static_cast<T>(*b);
        }
        if (const float* f = std::get_if<float>(&a)) {
            return static_cast<T>(*f);
        }
        return T{};
    }

    // Brings m_live in line with enabled/active/destroyed and fires
    // onEnable/onDisable when it changes.
    void refreshLive();
    // Calls one of the hooks above. An exception escaping it is logged with
    // this component's class, its object and the hook, and goes no further:
    // one faulty component must not stop the frame for every other.
    void runHook(void (Component::*hook)(), const char* name) noexcept;
    void runAwake();
    void runDestroy();

    struct Operation {
        std::string name;
        std::function<void(const OperationArg&)> fn;
    };
    const Operation* findOperation(std::string_view name) const;

    using CloneFn = std::unique_ptr<Component> (*)(const Component&);

    SceneObject* m_object = nullptr;
    CloneFn m_clone = nullptr;
    std::vector<Operation> m_operations;
    std::size_t m_updateSlot = SIZE_MAX;  // index in the engine's update list
    std::size_t m_lateSlot = SIZE_MAX;
    bool m_enabled = true;
    bool m_live = false;
    bool m_awoken = false;
    bool m_started = false;
    bool m_startQueued = false;
    bool m_hasUpdate = false;
    bool m_hasLateUpdate = false;
    std::uint8_t m_kinds = 0;
};

// Maps references inside a cloned subtree to the copies; references that point
// outside the subtree are kept as they are.
class RefRemapper {
  public:
    template <class T>
    void operator()(Ref<T>& ref) {
        if constexpr (std::is_base_of_v<Component, T>) {
            if (Component* mapped = mapComponent(ref.get())) {
                ref = Ref<T>(dynamic_cast<T*>(mapped));
            }
        } else if constexpr (std::is_same_v<T, SceneObject>) {
            if (SceneObject* mapped = mapObject(ref.get())) {
                ref = Ref<T>(mapped);
            }
        }
    }
    template <class T>
    void operator()(std::vector<Ref<T>>& refs) {
        for (auto& r : refs) {
            (*this)(r);
        }
    }

    Component* mapComponent(const Component* original) const;
    SceneObject* mapObject(const SceneObject* original) const;

  private:
    friend class Scene;
    std::vector<std::pair<const SceneObject*, SceneObject*>> m_objects;
    std::vector<std::pair<const Component*, Component*>> m_components;
};

}  // namespace engine
