#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>

#include "engine/component.h"
#include "engine/math.h"
#include "engine/ref.h"

namespace engine {

class Scene;
using Mat4 = glm::mat4;

// A node of a scene: name, activation, a place in the hierarchy, a local pose
// and components. The scene owns it (and, through it, its components); hold a
// Ref<SceneObject> to keep a reference that reads as empty once it is destroyed.
//
// Axes and angles follow the conventions documented in engine/math.h.
class SceneObject : public Trackable {
  public:
    SceneObject(const SceneObject&) = delete;
    SceneObject& operator=(const SceneObject&) = delete;
    ~SceneObject();

    const std::string& name() const { return m_name; }
    void setName(std::string name) { m_name = std::move(name); }
    Scene& scene() const { return *m_scene; }
    // True once destroyed; a destroyed object is unreachable through Refs.
    bool destroyed() const { return !alive(); }

    // ---- activation ----
    bool activeSelf() const { return m_active; }
    bool activeInHierarchy() const { return m_activeInHierarchy; }
    void setActive(bool active);

    // Survives scene unloads (moves this root object to the engine's persistent scene).
    void markPersistent();

    // ---- hierarchy ----
    SceneObject* parent() const { return m_parent; }
    std::size_t childCount() const { return m_children.size(); }
    // nullptr (never undefined) for an index out of range.
    SceneObject* child(std::size_t index) const {
        return index < m_children.size() ? m_children[index] : nullptr;
    }
    const std::vector<SceneObject*>& children() const { return m_children; }
    std::size_t siblingIndex() const;
    void setSiblingIndex(std::size_t index);
    bool isDescendantOf(const SceneObject& ancestor) const;
    // Re-parents; nullptr makes a root of the current scene. With keepWorldPose
    // the world position, rotation and (as far as possible) scale stay; otherwise
    // the local values stay. Parenting under its own subtree is refused and logged.
    void setParent(SceneObject* parent, bool keepWorldPose = true);
    SceneObject* findChild(std::string_view name) const;
    // Depth-first, children in order; this object is not considered.
    SceneObject* findDescendant(std::string_view name) const;

    // ---- pose ----
    Vec3 localPosition() const { return m_localPosition; }
    void setLocalPosition(Vec3 p) {
        m_localPosition = p;
        poseChanged();
    }
    Quat localRotation() const { return m_localRotation; }
    void setLocalRotation(Quat q) {
        m_localRotation = glm::normalize(q);
        poseChanged();
    }
    Vec3 localScale() const { return m_localScale; }
    void setLocalScale(Vec3 s) {
        m_localScale = s;
        poseChanged();
    }
    Vec3 localEulerAngles() const { return quatToEuler(m_localRotation); }
    void setLocalEulerAngles(Vec3 degrees) {
        m_localRotation = eulerToQuat(degrees);
        poseChanged();
    }

    Vec3 position() const;
    void setPosition(Vec3 world);
    Quat rotation() const;
    void setRotation(Quat world);
    Vec3 eulerAngles() const { return quatToEuler(rotation()); }
    void setEulerAngles(Vec3 degrees) { setRotation(eulerToQuat(degrees)); }
    Vec3 lossyScale() const;

    // Cached: rebuilt only after a pose change of this object or an ancestor,
    // or a change of parent.
    const Mat4& localToWorld() const {
        if (m_worldDirty) {
            refreshWorld();
        }
        return m_world;
    }
    const Mat4& worldToLocal() const;
    Vec3 transformPoint(Vec3 local) const;
    Vec3 inverseTransformPoint(Vec3 world) const;
    Vec3 forward() const { return rotation() * Vec3(0, 0, 1); }
    Vec3 up() const { return rotation() * Vec3(0, 1, 0); }
    Vec3 right() const { return rotation() * Vec3(1, 0, 0); }
    // Turns the forward axis towards the world point, with `up` as the hint.
    void lookAt(Vec3 worldTarget, Vec3 up = Vec3(0, 1, 0));
    void lookAt(const SceneObject& target, Vec3 up = Vec3(0, 1, 0)) {
        lookAt(target.position(), up);
    }

    // ---- components ----
    template <class T, class... Args>
    T& addComponent(Args&&... args);
    template <class T>
    T* getComponent() const;
    template <class T>
    void getComponents(std::vector<T*>& out) const;
    // Depth-first from this object, children in order. Without includeInactive,
    // objects that are not active in the hierarchy are skipped.
    template <class T>
    T* getComponentInChildren(bool includeInactive = false) const;
    template <class T>
    void getComponentsInChildren(std::vector<T*>& out, bool includeInactive = false) const;
    // This object, then its parent, and so on up to the root.
    template <class T>
    T* getComponentInParent() const;
    std::size_t componentCount() const { return m_components.size(); }
    Component* componentAt(std::size_t i) const {
        return i < m_components.size() ? m_components[i].get() : nullptr;
    }

    // Calls the named operation on every component of this object that has
    // it, in component order. Returns whether any had it.
    bool sendMessage(std::string_view name, const OperationArg& arg = {});

    // The names from the root down, "Canvas/ScoreWindow/Results".
    std::string path() const;
    // Child `index`, or nullptr logged as a configuration error of `who`
    // that names this object's path: for structure reached by index, where
    // a missing step would otherwise silently do nothing.
    SceneObject* requireChild(std::size_t index, std::string_view who) const;

  private:
    friend class Scene;
    friend class Engine;
    friend class Component;
    SceneObject(Scene& scene, std::string name);

    void attachComponent(std::unique_ptr<Component> c, bool hasUpdate, bool hasLateUpdate,
                         Component::CloneFn clone, std::uint8_t kinds);
    void refreshHierarchyActivation();
    // Marks the cached world matrices of this subtree stale. A stale object's
    // descendants are always stale too, so the walk stops at the first one
    // already marked.
    void poseChanged() {
        if (!m_worldDirty) {
            invalidateWorld();
        }
    }
    void invalidateWorld();
    void refreshWorld() const;
    void collectSubtree(std::vector<SceneObject*>& out);
    void setSceneRecursive(Scene& scene);

    Scene* m_scene;
    std::string m_name;
    SceneObject* m_parent = nullptr;
    std::vector<SceneObject*> m_children;
    std::vector<std::unique_ptr<Component>> m_components;
    Vec3 m_localPosition{0.0f};
    Quat m_localRotation{1.0f, 0.0f, 0.0f, 0.0f};
    Vec3 m_localScale{1.0f};
    mutable Mat4 m_world{1.0f};
    mutable Mat4 m_worldInverse{1.0f};
    mutable bool m_worldDirty = true;
    mutable bool m_inverseDirty = true;
    bool m_active = true;
    bool m_activeInHierarchy = true;
    bool m_pendingDestroy = false;  // queued for the end of the frame
    bool m_destroying = false;      // being destroyed now: nothing in it may go live
    std::size_t m_sceneSlot = 0;
};

// ---- templates ---------------------------------------------------------------

namespace detail {
// A class overrides update() exactly when &T::update is not Component's own.
// An override the engine cannot see (not public) counts as one, to be safe.
template <class T>
constexpr bool overridesUpdate() {
    if constexpr (requires { &T::update; }) {
        return !std::is_same_v<decltype(&T::update), void (Component::*)()>;
    } else {
        return true;
    }
}
template <class T>
constexpr bool overridesLateUpdate() {
    if constexpr (requires { &T::lateUpdate; }) {
        return !std::is_same_v<decltype(&T::lateUpdate), void (Component::*)()>;
    } else {
        return true;
    }
}
}  // namespace detail

template <class T, class... Args>
T& SceneObject::addComponent(Args&&... args) {
    static_assert(std::is_base_of_v<Component, T>, "components derive from engine::Component");
    auto c = std::make_unique<T>(std::forward<Args>(args)...);
    T& ref = *c;
    Component::CloneFn clone = nullptr;
    if constexpr (std::is_copy_constructible_v<T>) {
        clone = [](const Component& original) -> std::unique_ptr<Component> {
            return std::make_unique<T>(static_cast<const T&>(original));
        };
    }
    attachComponent(std::move(c), detail::overridesUpdate<T>(), detail::overridesLateUpdate<T>(),
                    clone, kind::of<T>());
    return ref;
}

template <class T>
T* SceneObject::getComponent() const {
    for (const auto& c : m_components) {
        if (c->alive()) {
            if constexpr (kind::exact<T>() != 0) {
                if ((c->kinds() & kind::exact<T>()) != 0) {
                    return static_cast<T*>(c.get());
                }
            } else if (T* t = dynamic_cast<T*>(c.get())) {
                return t;
            }
        }
    }
    return nullptr;
}

template <class T>
void SceneObject::getComponents(std::vector<T*>& out) const {
    for (const auto& c : m_components) {
        if (c->alive()) {
            if constexpr (kind::exact<T>() != 0) {
                if ((c->kinds() & kind::exact<T>()) != 0) {
                    out.push_back(static_cast<T*>(c.get()));
                }
            } else if (T* t = dynamic_cast<T*>(c.get())) {
                out.push_back(t);
            }
        }
    }
}

template <class T>
T* SceneObject::getComponentInChildren(bool includeInactive) const {
    if (!includeInactive && !m_activeInHierarchy) {
        return nullptr;
    }
    if (T* t = getComponent<T>()) {
        return t;
    }
    for (SceneObject* c : m_children) {
        if (T* t = c->getComponentInChildren<T>(includeInactive)) {
            return t;
        }
    }
    return nullptr;
}

template <class T>
void SceneObject::getComponentsInChildren(std::vector<T*>& out, bool includeInactive) const {
    if (!includeInactive && !m_activeInHierarchy) {
        return;
    }
    getComponents<T>(out);
    for (SceneObject* c : m_children) {
        c->getComponentsInChildren<T>(out, includeInactive);
    }
}

template <class T>
T* SceneObject::getComponentInParent() const {
    for (const SceneObject* o = this; o != nullptr; o = o->m_parent) {
        if (T* t = o->getComponent<T>()) {
            return t;
        }
    }
    return nullptr;
}

}  // namespace engine
