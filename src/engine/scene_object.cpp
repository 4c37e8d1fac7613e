/*
 * Keeps a tree of nodes consistent while their activation, parent, pose and components change.
 * Activation runs in two passes: flags for the whole subtree first, then callbacks. Poses are
 * stored locally, and world matrices are cached and rebuilt on demand: setters mark a subtree
 * stale through poseChanged, and localToWorld pulls fresh matrices down from the ancestors. A
 * change of parent ties these together: it captures the world pose, relinks the node, moves
 * ownership if the scene differs, restores the pose and then refreshes activation.
 */
#include "engine/scene_object.h"

#include <algorithm>

#include "engine/engine.h"
#include "engine/log.h"
#include "engine/scene.h"

namespace engine {

SceneObject::SceneObject(Scene& scene, std::string name)
    : m_scene(&scene), m_name(std::move(name)) {}

// Components die with the object through their unique_ptrs. Children are plain pointers and are
// not deleted here, because the scene owns the objects.
SceneObject::~SceneObject() = default;

// ---- activation ----

void SceneObject::setActive(bool active) {
    if (m_active == active) {
        return;
    }
    m_active = active;
    // Under an inactive parent only m_active changes: the flag in the hierarchy stays false, so no
    // callbacks run.
    refreshHierarchyActivation();
}

namespace {

// Pass one: flags only, no callbacks, so that every callback in pass two sees
// the final state of the whole subtree.
void updateFlags(SceneObject& o, bool parentActive, bool& changed,
                 void (*set)(SceneObject&, bool)) {
    // An object that is active itself under an inactive parent gets true && false, so it is
    // inactive in the hierarchy, and so is everything below it.
    const bool now = o.activeSelf() && parentActive;
    if (now != o.activeInHierarchy()) {
        changed = true;
    }
    set(o, now);
    for (std::size_t i = 0; i < o.childCount(); ++i) {
        updateFlags(*o.child(i), now, changed, set);
    }
}

}  // namespace

void SceneObject::refreshHierarchyActivation() {
    bool changed = false;
    // A root has no parent to switch it off, so it counts as having an active one.
    const bool parentActive = m_parent == nullptr || m_parent->m_activeInHierarchy;
    updateFlags(*this, parentActive, changed,
                [](SceneObject& o, bool v) { o.m_activeInHierarchy = v; });
    if (!changed) {
        return;
    }
    // Pass two: callbacks, pre-order. Children are walked by index and each
    // component only reacts to the difference between wanted and current state,
    // so callbacks that change the tree cannot cause double calls.
    struct Walker {
        static void run(SceneObject& o) {
            // A callback that ran earlier in this walk may have destroyed this object.
            if (o.destroyed()) {
                return;
            }
            // The size is read again on each round, so a component added by a callback is visited
            // too and growth of the vector does no harm.
            for (std::size_t i = 0; i < o.m_components.size(); ++i) {
                Component& c = *o.m_components[i];
                c.refreshLive();
                // alive() is asked after refreshLive(), whose callbacks may have destroyed the
                // component. Tasks stop here only when the object is inactive in the hierarchy,
                // not when just the component is disabled.
                if (!o.m_activeInHierarchy && c.alive()) {
                    c.stopAllTasks();
                }
            }
            for (std::size_t i = 0; i < o.m_children.size(); ++i) {
                run(*o.m_children[i]);
            }
        }
    };
    Walker::run(*this);
}

void SceneObject::markPersistent() {
    SceneObject* root = this;
    // Works from any object of a tree: the root moves and takes the whole tree along, since a
    // child has to live in the scene of its parent.
    while (root->m_parent != nullptr) {
        root = root->m_parent;
    }
    Scene& target = m_scene->engine().persistentScene();
    if (root->m_scene == &target) {
        return;
    }
    // Must come before setSceneRecursive, which redirects m_scene to the new scene; the old root
    // list could not be reached through it afterwards.
    root->m_scene->removeRoot(*root);
    root->setSceneRecursive(target);
    target.addRoot(*root);
}

// Appends to out without clearing it, each parent before its descendants.
void SceneObject::collectSubtree(std::vector<SceneObject*>& out) {
    out.push_back(this);
    for (SceneObject* c : m_children) {
        c->collectSubtree(out);
    }
}

void SceneObject::setSceneRecursive(Scene& scene) {
    if (m_scene != &scene) {
        // Ownership passes straight from the old scene to the new one. m_scene must still name the
        // old scene here, as that is the one asked to release the object.
        scene.adopt(m_scene->release(*this));
        m_scene = &scene;
    }
    for (SceneObject* c : m_children) {
        c->setSceneRecursive(scene);
    }
}

// ---- hierarchy ----

std::size_t SceneObject::siblingIndex() const {
    const auto& list = m_parent != nullptr ? m_parent->m_children : m_scene->m_roots;
    // An object missing from the list yields the size of the list, one past the last valid index.
    return static_cast<std::size_t>(std::find(list.begin(), list.end(), this) - list.begin());
}

void SceneObject::setSiblingIndex(std::size_t index) {
    auto& list = m_parent != nullptr ? m_parent->m_children : m_scene->m_roots;
    auto it = std::find(list.begin(), list.end(), this);
    if (it == list.end()) {
        return;
    }
    list.erase(it);
    // The limit is taken after the removal, so the index means the final position. With siblings
    // A, B, C, moving A to 1 gives B, A, C, and moving it to 5 is cut to 2, giving B, C, A.
    index = std::min(index, list.size());
    list.insert(list.begin() + static_cast<std::ptrdiff_t>(index), this);
}

bool SceneObject::isDescendantOf(const SceneObject& ancestor) const {
    for (const SceneObject* p = m_parent; p != nullptr; p = p->m_parent) {
        if (p == &ancestor) {
            return true;
        }
    }
    return false;
}

void SceneObject::setParent(SceneObject* parent, bool keepWorldPose) {
    if (parent == m_parent) {
        return;
    }
    if (parent == this || (parent != nullptr && parent->isDescendantOf(*this))) {
        Log::write("Cannot parent '" + m_name + "' under itself or its own child '" +
                   parent->m_name + "'");
        return;
    }
    // An object being destroyed keeps its place: moved out of the subtree that
    // is going, it would stay reachable after its destruction.
    if (destroyed() || m_destroying ||
        (parent != nullptr && (parent->destroyed() || parent->m_destroying))) {
        return;
    }
    // The world pose is read before relinking, because it is computed through the old parent.
    const Vec3 worldPos = position();
    const Quat worldRot = rotation();
    const Vec3 worldScale = lossyScale();

    if (m_parent != nullptr) {
        std::erase(m_parent->m_children, this);
    } else {
        m_scene->removeRoot(*this);
    }
    m_parent = parent;
    if (parent != nullptr) {
        if (parent->m_scene != m_scene) {
            setSceneRecursive(*parent->m_scene);
        }
        parent->m_children.push_back(this);
    } else {
        m_scene->addRoot(*this);
    }
    poseChanged();

    // The setters now convert through the new parent: world x 5 under an unrotated, unscaled
    // parent at x 3 becomes local x 2.
    if (keepWorldPose) {
        setPosition(worldPos);
        setRotation(worldRot);
        const Vec3 parentScale = parent != nullptr ? parent->lossyScale() : Vec3(1.0f);
        // World scale 6 under parent scale 2 gives local scale 3. A parent scale of 0 has no
        // answer, so the world value is kept as the local one.
        auto safeDiv = [](float a, float b) { return b != 0.0f ? a / b : a; };
        m_localScale =
            Vec3(safeDiv(worldScale.x, parentScale.x), safeDiv(worldScale.y, parentScale.y),
                 safeDiv(worldScale.z, parentScale.z));
        poseChanged();
    }
    // The new parent may be active where the old one was not, or the reverse.
    refreshHierarchyActivation();
}

SceneObject* SceneObject::findChild(std::string_view name) const {
    for (SceneObject* c : m_children) {
        if (c->m_name == name) {
            return c;
        }
    }
    return nullptr;
}

// A child's whole subtree is searched before its next sibling: with children A and X, where A also
// holds an X, the result is A/X.
SceneObject* SceneObject::findDescendant(std::string_view name) const {
    for (SceneObject* c : m_children) {
        if (c->m_name == name) {
            return c;
        }
        if (SceneObject* d = c->findDescendant(name)) {
            return d;
        }
    }
    return nullptr;
}

std::string SceneObject::path() const {
    std::string out = m_name;
    for (const SceneObject* o = m_parent; o != nullptr; o = o->m_parent) {
        out = o->m_name + "/" + out;
    }
    return out;
}

SceneObject* SceneObject::requireChild(std::size_t index, std::string_view who) const {
    if (SceneObject* c = child(index)) {
        return c;
    }
    Log::configError(std::string(who) + ": '" + path() + "' has no child " + std::to_string(index));
    return nullptr;
}

// ---- pose ----

void SceneObject::invalidateWorld() {
    m_worldDirty = true;
    m_inverseDirty = true;
    for (SceneObject* c : m_children) {
        // A stale child already has a stale subtree, so it can be skipped.
        if (!c->m_worldDirty) {
            c->invalidateWorld();
        }
    }
}

void SceneObject::refreshWorld() const {
    const Mat4 local = glm::translate(Mat4(1.0f), m_localPosition) *
                       glm::mat4_cast(m_localRotation) * glm::scale(Mat4(1.0f), m_localScale);
    // Asking the parent for its matrix first refreshes stale ancestors. No object therefore
    // becomes fresh below a stale one, which is the rule that invalidateWorld and poseChanged rely
    // on when they stop early.
    m_world = m_parent != nullptr ? m_parent->localToWorld() * local : local;
    m_worldDirty = false;
}

const Mat4& SceneObject::worldToLocal() const {
    // refreshWorld leaves m_inverseDirty set, so the costly inverse is computed only when asked
    // for, and once per pose change.
    if (m_worldDirty || m_inverseDirty) {
        m_worldInverse = glm::inverse(localToWorld());
        m_inverseDirty = false;
    }
    return m_worldInverse;
}

Vec3 SceneObject::position() const {
    if (m_parent == nullptr) {
        return m_localPosition;
    }
    // The local position is expressed in the parent's space, so this object's own matrix need not
    // be rebuilt.
    return Vec3(m_parent->localToWorld() * Vec4(m_localPosition, 1.0f));
}

void SceneObject::setPosition(Vec3 world) {
    if (m_parent == nullptr) {
        m_localPosition = world;
    } else {
        m_localPosition = Vec3(m_parent->worldToLocal() * Vec4(world, 1.0f));
    }
    poseChanged();
}

Quat SceneObject::rotation() const {
    Quat q = m_localRotation;
    for (const SceneObject* p = m_parent; p != nullptr; p = p->m_parent) {
        // Composed from the rotations alone, ancestors on the left, so scale in the matrices
        // cannot distort the result.
        q = p->m_localRotation * q;
    }
    return glm::normalize(q);
}

void SceneObject::setRotation(Quat world) {
    const Quat parentRot =
        m_parent != nullptr ? m_parent->rotation() : Quat(1.0f, 0.0f, 0.0f, 0.0f);
    // Undoes the parent's rotation, so that parent times local gives the requested world rotation
    // again. The input need not have unit length.
    m_localRotation = glm::normalize(glm::inverse(parentRot) * glm::normalize(world));
    poseChanged();
}

Vec3 SceneObject::lossyScale() const {
    Vec3 s = m_localScale;
    for (const SceneObject* p = m_parent; p != nullptr; p = p->m_parent) {
        // Multiplies per axis and ignores rotation: 2 under 3 gives 6. A rotated child of an
        // unevenly scaled parent is therefore only approximated.
        s *= p->m_localScale;
    }
    return s;
}

Vec3 SceneObject::transformPoint(Vec3 local) const {
    return Vec3(localToWorld() * Vec4(local, 1.0f));
}

Vec3 SceneObject::inverseTransformPoint(Vec3 world) const {
    return Vec3(worldToLocal() * Vec4(world, 1.0f));
}

void SceneObject::lookAt(Vec3 worldTarget, Vec3 upHint) {
    const Vec3 dir = worldTarget - position();
    if (glm::dot(dir, dir) <= 0.0f) {
        return;  // looking at its own position: keep the rotation
    }
    setRotation(lookRotation(dir, upHint));
}

// ---- components ----

void SceneObject::attachComponent(std::unique_ptr<Component> c, bool hasUpdate, bool hasLateUpdate,
                                  Component::CloneFn clone, std::uint8_t kinds) {
    // The component stays at the same heap address when its unique_ptr is moved into the list, so
    // this reference remains valid below. Its fields are filled in before any of its own code
    // runs.
    Component& comp = *c;
    comp.m_kinds = kinds;
    comp.m_object = this;
    comp.m_hasUpdate = hasUpdate;
    comp.m_hasLateUpdate = hasLateUpdate;
    comp.m_clone = clone;
    m_components.push_back(std::move(c));
    m_scene->engine().countComponent(+1);
    comp.registerOperations();
    if (m_scene->loading()) {
        // While the scene is loading, awake waits in this queue, so that it can rely on the
        // objects created later in the same load.
        m_scene->m_loadingComponents.push_back(&comp);
        return;
    }
    // Awake comes before refreshLive, so a component has been awakened before it can go live.
    comp.runAwake();
    comp.refreshLive();
}

bool SceneObject::sendMessage(std::string_view name, const OperationArg& arg) {
    bool any = false;
    for (std::size_t i = 0; i < m_components.size(); ++i) {
        Component& c = *m_components[i];
        // Neither activation nor enabled state is tested here. The loop reads the size again each
        // time, so an operation may add components.
        if (c.alive() && c.hasOperation(name)) {
            c.callOperation(name, arg);
            any = true;
        }
    }
    return any;
}

}  // namespace engine
