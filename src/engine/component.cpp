/*
 * Drives a component through its life and forwards its tasks, tweens and delayed calls to the
 * engine. Changes of the enabled flag meet in refreshLive(), which compares the wanted state with
 * m_live, tells the engine and then fires the matching hook. Hooks run through runHook(), so an
 * exception ends in the log. Named operations sit in a per-component table that both direct and
 * delayed calls look up, and the remapper at the end finds the copies of cloned objects and
 * components.
 */
#include "engine/component.h"

#include <algorithm>
#include <exception>
#include <typeinfo>

#include "engine/engine.h"
#include "engine/log.h"
#include "engine/scene.h"
#include "engine/scene_object.h"

namespace engine {

Scene& Component::scene() const {
    return m_object->scene();
}

Engine& Component::engine() const {
    return m_object->scene().engine();
}

void Component::setEnabled(bool enabled) {
    if (m_enabled == enabled) {
        return;
    }
    m_enabled = enabled;
    refreshLive();
}

void Component::refreshLive() {
    // Being enabled is not enough: a component enabled on an inactive object, or before awake,
    // stays dead and gets no hook until a later refresh finds every condition true.
    const bool want = alive() && m_awoken && m_enabled && m_object->activeInHierarchy() &&
                      !m_object->m_destroying;
    if (want == m_live) {
        return;
    }
    // Stored before the hook runs, because a hook may call setEnabled() and re-enter here; the
    // nested call must compare against the new state.
    m_live = want;
    if (want) {
        engine().componentWentLive(*this);
        runHook(&Component::onEnable, "onEnable");
    } else {
        engine().componentWentDead(*this);
        runHook(&Component::onDisable, "onDisable");
    }
}

void Component::runAwake() {
    if (m_awoken || !alive()) {
        return;
    }
    // Set before the hook, so an awake() that throws still counts as done and is not run again.
    m_awoken = true;
    runHook(&Component::awake, "awake");
}

void Component::runHook(void (Component::*hook)(), const char* name) noexcept {
    try {
        (this->*hook)();
    } catch (const std::exception& e) {
        reportFailure(name, e.what());
    } catch (...) {
        reportFailure(name, "unknown exception");
    }
}

void Component::reportFailure(const char* what, const char* detail) const noexcept {
    try {
        const std::string object = m_object != nullptr ? m_object->name() : std::string("?");
        Log::write("Exception in " + typeName(typeid(*this)) + " " + what + " on object '" +
                   object + "': " + detail);
    } catch (...) {
        // Out of memory while reporting: nothing more can be said.
    }
}

void Component::runDestroy() {
    if (!alive()) {
        return;
    }
    // onDisable first, as for any component that stops being live.
    if (m_live) {
        // Cleared first, so that setEnabled(false) inside onDisable() finds nothing to change and
        // the hook does not fire twice.
        m_live = false;
        engine().componentWentDead(*this);
        runHook(&Component::onDisable, "onDisable");
    }
    Engine& eng = engine();
    // A component destroyed before its awake() gets no onDestroy() either, so that hook may rely
    // on awake() having been called.
    if (m_awoken) {
        runHook(&Component::onDestroy, "onDestroy");
    }
    eng.componentDestroyed(*this);
    expire();
}

// ---- tasks ----

bool Component::canRunTasks() const {
    // The enabled flag is left out on purpose: a disabled component on an active object may still
    // run tasks.
    return alive() && m_object->alive() && m_object->activeInHierarchy();
}

TaskHandle Component::startTask(Task task) {
    return engine().tasks().start(this, std::move(task));
}

void Component::stopTask(TaskHandle handle) {
    engine().tasks().stop(handle);
}

void Component::stopAllTasks() {
    engine().tasks().stopAll(this);
}

std::size_t Component::runningTaskCount() const {
    return engine().tasks().runningCount(this);
}

TweenHandle Component::startTween(const TweenSettings& settings) {
    if (!canRunTasks()) {
        Log::write("Tween couldn't be started because the object '" + object().name() +
                   "' is inactive or destroyed");
        // The empty handle is harmless to keep: tweenValue() answers it with the caller's
        // fallback.
        return {};
    }
    return engine().tasks().tweens().start(this, settings);
}

float Component::tweenValue(TweenHandle handle, float fallback) const {
    return engine().tasks().tweens().value(handle).value_or(fallback);
}

// ---- operations ----

void Component::addOperation(std::string name, std::function<void(const OperationArg&)> op) {
    // A name already in the table has its function replaced, which keeps names unique and lets
    // findOperation() stop at the first match.
    for (auto& existing : m_operations) {
        if (existing.name == name) {
            existing.fn = std::move(op);
            return;
        }
    }
    m_operations.push_back({std::move(name), std::move(op)});
}

// The pointer leads into m_operations, so it holds only until the next addOperation(), which may
// move the entries.
const Component::Operation* Component::findOperation(std::string_view name) const {
    for (const auto& op : m_operations) {
        if (op.name == name) {
            return &op;
        }
    }
    return nullptr;
}

bool Component::hasOperation(std::string_view name) const {
    return findOperation(name) != nullptr;
}

bool Component::callOperation(std::string_view name, const OperationArg& arg) {
    const Operation* op = findOperation(name);
    if (op == nullptr) {
        Log::write("No operation '" + std::string(name) + "' on object '" + m_object->name() + "'");
        return false;
    }
    op->fn(arg);
    return true;
}

void Component::invoke(std::string_view name, float delay) {
    // Checked when scheduling, so a misspelt name is logged at the call and nothing is queued.
    if (!hasOperation(name)) {
        Log::write("Trying to Invoke method: " + std::string(name) + " couldn't be called.");
        return;
    }
    engine().schedule(*this, name, delay, 0.0f, false);
}

void Component::invokeRepeating(std::string_view name, float delay, float interval) {
    if (!hasOperation(name)) {
        Log::write("Trying to Invoke method: " + std::string(name) + " couldn't be called.");
        return;
    }
    engine().schedule(*this, name, delay, interval, true);
}

void Component::cancelInvoke(std::string_view name) {
    engine().cancelCalls(*this, name, false);
}

void Component::cancelInvoke() {
    engine().cancelCalls(*this, {}, true);
}

bool Component::isInvoking(std::string_view name) const {
    return engine().hasCalls(*this, name, false);
}

bool Component::isInvoking() const {
    return engine().hasCalls(*this, {}, true);
}

// ---- remapping ----

Component* RefRemapper::mapComponent(const Component* original) const {
    for (const auto& [from, to] : m_components) {
        if (from == original) {
            return to;
        }
    }
    // Null means the original was not among the copied components, and the caller then leaves its
    // reference as it is.
    return nullptr;
}

SceneObject* RefRemapper::mapObject(const SceneObject* original) const {
    for (const auto& [from, to] : m_objects) {
        if (from == original) {
            return to;
        }
    }
    return nullptr;
}

}  // namespace engine
