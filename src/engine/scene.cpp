/*
 * Keeps two views of a scene in step: m_objects owns each object in a flat list whose order means
 * nothing, while m_roots and the parent and child links form the tree. A new object enters both
 * views and the engine's count. Clones are copied whole, then have their references remapped, and
 * only then run awake() and, in a second pass, refreshLive(). While the scene is loading, their
 * components wait in m_loadingComponents for finishLoading() to run the same two passes. Immediate
 * destruction goes the other way: callbacks first, then unlinking, then the memory is handed to
 * the engine.
 */
#include "engine/scene.h"

#include <algorithm>

#include "engine/engine.h"
#include "engine/log.h"

namespace engine {

Scene::Scene(Engine& engine, std::string name, int buildIndex)
    : m_engine(&engine), m_name(std::move(name)), m_buildIndex(buildIndex) {}

Scene::~Scene() = default;

SceneObject& Scene::createObject(std::string name, SceneObject* parent) {
    auto owned = std::unique_ptr<SceneObject>(new SceneObject(*this, std::move(name)));
    SceneObject& o = *owned;
    adopt(std::move(owned));
    m_engine->countObject(+1);
    // Listed as a root even when a parent follows, so that an object without one can be reached by
    // find() and destroyAll().
    addRoot(o);
    if (parent != nullptr) {
        o.setParent(parent, false);
    }
    return o;
}

void Scene::adopt(std::unique_ptr<SceneObject> object) {
    // The slot is the index the object is about to take, so it is read before the push. release()
    // relies on it to find the object without a search.
    object->m_sceneSlot = m_objects.size();
    m_objects.push_back(std::move(object));
}

std::unique_ptr<SceneObject> Scene::release(SceneObject& object) {
    const std::size_t slot = object.m_sceneSlot;
    std::unique_ptr<SceneObject> owned = std::move(m_objects[slot]);
    // The last object fills the gap: releasing slot 1 of 4 moves the object in slot 3 to slot 1
    // and updates its m_sceneSlot. When the released object is itself the last, there is nothing
    // to move, and its slot already holds null.
    if (slot + 1 != m_objects.size()) {
        m_objects[slot] = std::move(m_objects.back());
        m_objects[slot]->m_sceneSlot = slot;
    }
    m_objects.pop_back();
    return owned;
}

void Scene::addRoot(SceneObject& object) {
    m_roots.push_back(&object);
}

void Scene::removeRoot(SceneObject& object) {
    std::erase(m_roots, &object);
}

// ---- clone ----

SceneObject& Scene::cloneRecursive(const SceneObject& original, SceneObject* parent,
                                   RefRemapper& remap, std::vector<Component*>& created) {
    auto owned = std::unique_ptr<SceneObject>(new SceneObject(*this, original.m_name));
    SceneObject& copy = *owned;
    adopt(std::move(owned));
    m_engine->countObject(+1);
    copy.m_active = original.m_active;
    copy.m_localPosition = original.m_localPosition;
    copy.m_localRotation = original.m_localRotation;
    copy.m_localScale = original.m_localScale;
    copy.m_parent = parent;
    if (parent != nullptr) {
        parent->m_children.push_back(&copy);
    }
    // Only recorded here. A component may refer to an object the walk has not reached yet, so
    // clone() remaps once the pairs are complete.
    remap.m_objects.emplace_back(&original, &copy);

    for (const auto& c : original.m_components) {
        if (!c->alive()) {
            continue;
        }
        if (c->m_clone == nullptr) {
            Log::write("A component of '" + original.m_name +
                       "' cannot be copied and is left out of the clone");
            continue;
        }
        std::unique_ptr<Component> cc = c->m_clone(*c);
        Component& comp = *cc;
        // The owner has to be the copy, or the new component would act on the original's object.
        comp.m_object = &copy;
        comp.m_hasUpdate = c->m_hasUpdate;
        comp.m_hasLateUpdate = c->m_hasLateUpdate;
        comp.m_clone = c->m_clone;
        comp.m_kinds = c->m_kinds;
        copy.m_components.push_back(std::move(cc));
        m_engine->countComponent(+1);
        remap.m_components.emplace_back(c.get(), &comp);
        created.push_back(&comp);
    }
    for (const SceneObject* child : original.m_children) {
        if (child->alive()) {
            cloneRecursive(*child, &copy, remap, created);
        }
    }
    return copy;
}

SceneObject& Scene::clone(const SceneObject& original, SceneObject* parent, bool keepWorldPose) {
    // The copy belongs in the scene of its parent, so the call is passed on to that scene, where
    // the test no longer holds.
    Scene& target = parent != nullptr ? parent->scene() : *this;
    if (&target != this) {
        return target.clone(original, parent, keepWorldPose);
    }
    RefRemapper remap;
    std::vector<Component*> created;
    // Built without a parent and attached afterwards. With `parent` inside the original's subtree,
    // attaching first would grow a child list that the recursion is still walking.
    SceneObject& copy = cloneRecursive(original, nullptr, remap, created);
    addRoot(copy);
    if (parent != nullptr) {
        copy.setParent(parent, false);
    }
    // Set after parenting, since a world pose depends on the parent. Scale is not adjusted: the
    // copy keeps the original's local scale.
    if (keepWorldPose) {
        copy.setPosition(original.position());
        copy.setRotation(original.rotation());
    }
    // Flags only: no component is awake yet, so no callback can fire here.
    copy.refreshHierarchyActivation();
    for (Component* c : created) {
        c->remapRefs(remap);
        c->registerOperations();
    }
    if (m_loading) {
        m_loadingComponents.insert(m_loadingComponents.end(), created.begin(), created.end());
        return copy;
    }
    // Two passes, so that every copy has had its awake() before the first one is enabled.
    for (Component* c : created) {
        c->runAwake();
    }
    for (Component* c : created) {
        c->refreshLive();
    }
    return copy;
}

// ---- loading ----

void Scene::beginLoading() {
    m_loading = true;
}

void Scene::finishLoading() {
    if (!m_loading) {
        return;
    }
    // The flag is cleared and the list emptied before any callback, so a clone made inside awake()
    // is woken at once instead of joining the list being walked.
    m_loading = false;
    std::vector<Component*> batch;
    batch.swap(m_loadingComponents);
    for (Component* c : batch) {
        c->runAwake();
    }
    for (Component* c : batch) {
        c->refreshLive();
    }
}

// ---- destruction ----

void Scene::destroy(SceneObject& object) {
    m_engine->markForDestroy(object);
}

void Scene::destroy(Component& component) {
    m_engine->markForDestroy(component);
}

void Scene::destroyImmediate(SceneObject& object) {
    if (object.destroyed()) {
        return;
    }
    // Everything below stops being live first (onDisable, pre-order), then is
    // destroyed (onDestroy, pre-order), then becomes unreachable.
    std::vector<SceneObject*> subtree;
    object.collectSubtree(subtree);
    // The whole subtree is marked before the first callback, so a callback on one object finds the
    // others marked too.
    for (SceneObject* o : subtree) {
        o->m_destroying = true;
    }
    for (SceneObject* o : subtree) {
        // By index, with the size read again each time: a callback that adds a component may
        // reallocate the vector, which would break an iterator.
        for (std::size_t i = 0; i < o->m_components.size(); ++i) {
            o->m_components[i]->refreshLive();
        }
    }
    for (SceneObject* o : subtree) {
        for (std::size_t i = 0; i < o->m_components.size(); ++i) {
            o->m_components[i]->runDestroy();
        }
    }
    if (object.destroyed()) {
        return;  // a callback destroyed it already
    }
    // Only the top of the subtree is unlinked; that alone takes everything below it out of the
    // tree.
    if (object.m_parent != nullptr) {
        std::erase(object.m_parent->m_children, &object);
        object.m_parent = nullptr;
    } else {
        object.m_scene->removeRoot(object);
    }
    for (SceneObject* o : subtree) {
        // A callback may have destroyed a descendant by itself; it must not be counted and
        // released twice.
        if (o->destroyed()) {
            continue;
        }
        o->expire();
        Scene& owner = *o->m_scene;
        // Otherwise finishLoading() would later call into components that are gone.
        for (const auto& c : o->m_components) {
            std::erase(owner.m_loadingComponents, c.get());
        }
        m_engine->countObject(-1);
        m_engine->bury(owner.release(*o));
    }
}

void Scene::destroyImmediate(Component& component) {
    if (component.destroyed()) {
        return;
    }
    component.runDestroy();
    SceneObject& o = component.object();
    std::erase(o.scene().m_loadingComponents, &component);
    auto it = std::find_if(o.m_components.begin(), o.m_components.end(),
                           [&](const auto& c) { return c.get() == &component; });
    if (it != o.m_components.end()) {
        // Moved out before the erase, which would otherwise free the component on the spot.
        m_engine->bury(std::move(*it));
        o.m_components.erase(it);
    }
}

void Scene::destroyAll() {
    // The list is read afresh each round, so roots that callbacks create or destroy meanwhile are
    // accounted for.
    while (!m_roots.empty()) {
        destroyImmediate(*m_roots.back());
    }
}

SceneObject* Scene::find(std::string_view name) const {
    // Each root's subtree is searched before the next root: with roots A and B, a child of A named
    // B is found ahead of the root B.
    for (SceneObject* r : m_roots) {
        if (r->name() == name) {
            return r;
        }
        if (SceneObject* d = r->findDescendant(name)) {
            return d;
        }
    }
    return nullptr;
}

}  // namespace engine
