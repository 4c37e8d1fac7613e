#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/scene_object.h"

namespace engine {

class Engine;

// A loaded scene: it owns its objects. Objects are created, cloned and
// destroyed through it.
//
// While a scene is loading (between beginLoading() and finishLoading()), new
// components get no callbacks; finishLoading() then calls awake() on every one
// of them in creation order, and afterwards onEnable() on those that are live,
// so that awake() can rely on the whole scene existing.
class Scene {
  public:
    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;
    ~Scene();

    Engine& engine() const { return *m_engine; }
    const std::string& name() const { return m_name; }
    int buildIndex() const { return m_buildIndex; }

    SceneObject& createObject(std::string name, SceneObject* parent = nullptr);

    // Deep copy of `original`'s subtree with all components, placed under
    // `parent` (a root of this scene when null). References from the copied
    // components into the subtree point at the copies; others are kept. With
    // keepWorldPose the copy keeps the original's world pose, otherwise its
    // local pose is copied. The copies' awake() and onEnable() run after the
    // whole copy exists.
    SceneObject& clone(const SceneObject& original, SceneObject* parent = nullptr,
                       bool keepWorldPose = false);

    // Destroyed at the end of the frame, subtree included.
    void destroy(SceneObject& object);
    void destroy(Component& component);
    // Destroyed now: callbacks run and Refs read as empty on return. Memory is
    // released at the end of the frame, so a task step that destroys its own
    // object does not pull its frame from under itself.
    void destroyImmediate(SceneObject& object);
    void destroyImmediate(Component& component);

    // Depth-first over the roots in order, the first object of that name, active
    // or not; nullptr when none.
    SceneObject* find(std::string_view name) const;
    const std::vector<SceneObject*>& roots() const { return m_roots; }
    std::size_t objectCount() const { return m_objects.size(); }

    bool loading() const { return m_loading; }
    void beginLoading();
    void finishLoading();

  private:
    friend class Engine;
    friend class SceneObject;
    Scene(Engine& engine, std::string name, int buildIndex);

    void adopt(std::unique_ptr<SceneObject> object);
    std::unique_ptr<SceneObject> release(SceneObject& object);
    void addRoot(SceneObject& object);
    void removeRoot(SceneObject& object);
    SceneObject& cloneRecursive(const SceneObject& original, SceneObject* parent,
                                RefRemapper& remap, std::vector<Component*>& created);
    void destroyAll();

    Engine* m_engine;
    std::string m_name;
    int m_buildIndex;
    std::vector<std::unique_ptr<SceneObject>> m_objects;
    std::vector<SceneObject*> m_roots;
    std::vector<Component*> m_loadingComponents;
    bool m_loading = false;
};

}  // namespace engine
