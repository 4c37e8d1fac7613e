/*
 * Loads and unloads scenes, either at once or in steps taken at frame ends. An asynchronous
 * request becomes an entry in m_pending that shares its operation with the caller, and
 * onFrameEnd() moves each open entry on by one step. A load counts frames, builds its scene, waits
 * for permission to activate and then wakes it; an unload takes a single step. Game code called on
 * the way may come back into the manager, so entries are reached by index, marked `over` when
 * settled, and erased only after the walk.
 */
#include "engine/scene_loader.h"

#include <algorithm>

#include "engine/log.h"

namespace engine {

SceneManager::SceneManager(Engine& engine, Settings settings)
    : m_engine(engine), m_settings(settings) {
    // With 1, the scene is built at the first step of its load.
    if (m_settings.buildFrames < 1) {
        Log::write("SceneManager: buildFrames " + std::to_string(m_settings.buildFrames) +
                   " is below 1; using 1");
        m_settings.buildFrames = 1;
    }
}

int SceneManager::addToBuildList(std::string name, Factory factory) {
    // The build index is the position in this list, so the first scene added gets 0.
    m_buildList.push_back(Entry{std::move(name), std::move(factory)});
    return static_cast<int>(m_buildList.size()) - 1;
}

std::string SceneManager::sceneName(int buildIndex) const {
    return knownIndex(buildIndex) ? m_buildList[static_cast<std::size_t>(buildIndex)].name
                                  : std::string();
}

AsyncOperationHandle SceneManager::makeOperation(int buildIndex) {
    // The constructor is private to keep progress in the manager's hands, so
    // make_shared cannot reach it.
    return AsyncOperationHandle(new AsyncOperation(buildIndex));
}

// A failed operation also reads as done with full progress, so code waiting on it does not wait
// forever; only m_failed tells the two apart.
void SceneManager::finish(AsyncOperation& op, bool failed) {
    op.m_progress = 1.0f;
    op.m_done = true;
    op.m_failed = failed;
}

// The index must have been checked with knownIndex(). The scene is returned still loading, so the
// caller decides when finishLoading() wakes its components.
Scene& SceneManager::build(int buildIndex) {
    const Entry& entry = m_buildList[static_cast<std::size_t>(buildIndex)];
    Scene& scene = m_engine.createScene(entry.name, buildIndex);
    scene.beginLoading();
    // Copied: the factory may add to the build list and move the entry.
    if (Factory factory = entry.factory) {
        factory(scene);
    }
    return scene;
}

// Compares addresses without following `scene`, so it can be asked about a scene that has already
// been freed.
bool SceneManager::isLoaded(const Scene* scene) const {
    const auto& scenes = m_engine.scenes();
    return std::any_of(scenes.begin(), scenes.end(),
                       [&](const auto& s) { return s.get() == scene; });
}

AsyncOperationHandle SceneManager::loadSceneAsync(int buildIndex) {
    AsyncOperationHandle op = makeOperation(buildIndex);
    if (!knownIndex(buildIndex)) {
        Log::write("SceneManager: cannot load build index " + std::to_string(buildIndex) +
                   ": the build list has " + std::to_string(m_buildList.size()) + " scenes");
        // The caller gets a finished, failed operation rather than null, and nothing is queued.
        finish(*op, true);
        return op;
    }
    m_pending.push_back(Pending{op});
    return op;
}

Scene* SceneManager::loadScene(int buildIndex) {
    if (!knownIndex(buildIndex)) {
        Log::write("SceneManager: cannot load build index " + std::to_string(buildIndex) +
                   ": the build list has " + std::to_string(m_buildList.size()) + " scenes");
        return nullptr;
    }
    const Scene* persistent = &m_engine.persistentScene();
    // Collected first, because unloading may change the engine's list while it is being walked.
    std::vector<Scene*> replaced;
    for (const auto& s : m_engine.scenes()) {
        if (s.get() != persistent) {
            replaced.push_back(s.get());
        }
    }
    // Pending loads that have built their scene fail here. Those still counting frames have no
    // scene yet, so they carry on and add theirs later.
    for (Scene* s : replaced) {
        // Before the unload, which may free the scene when called between frames.
        sceneRemoved(s);
        m_engine.unloadScene(*s);
    }
    Scene& scene = build(buildIndex);
    // awake() and onEnable() run in here, before the scene is made active.
    scene.finishLoading();
    m_engine.setActiveScene(scene);
    return &scene;
}

AsyncOperationHandle SceneManager::unloadSceneAsync(int buildIndex) {
    AsyncOperationHandle op = makeOperation(buildIndex);
    Scene* scene = m_engine.sceneByBuildIndex(buildIndex);
    if (scene == nullptr) {
        Log::write("SceneManager: cannot unload build index " + std::to_string(buildIndex) +
                   ": no scene of that index is loaded");
        finish(*op, true);
        return op;
    }
    // The scene is fixed at the time of the request, so a later scene with the same build index is
    // not unloaded by mistake.
    m_pending.push_back(Pending{op, scene, 0, true});
    return op;
}

bool SceneManager::setActiveScene(int buildIndex) {
    Scene* scene = m_engine.sceneByBuildIndex(buildIndex);
    if (scene == nullptr) {
        Log::write("SceneManager: cannot make build index " + std::to_string(buildIndex) +
                   " active: no scene of that index is loaded");
        return false;
    }
    if (scene->loading()) {
        Log::write("SceneManager: cannot make scene '" + scene->name() +
                   "' active: it has not been activated yet");
        return false;
    }
    m_engine.setActiveScene(*scene);
    return true;
}

void SceneManager::sceneRemoved(const Scene* scene) {
    for (Pending& p : m_pending) {
        if (p.over || p.scene != scene) {
            continue;
        }
        // Marked, not erased: advance() and onFrameEnd() may be in the middle of using indices
        // into this list.
        p.over = true;
        if (p.unload) {
            finish(*p.op, false);  // gone already: what was asked for holds
        } else {
            Log::write("SceneManager: the load of build index " +
                       std::to_string(p.op->buildIndex()) +
                       " failed: its scene was unloaded before it was activated");
            finish(*p.op, true);
        }
    }
}

void SceneManager::advance(std::size_t index) {
    // A copy: game code run below may grow m_pending and move the entry.
    const AsyncOperationHandle op = m_pending[index].op;

    if (m_pending[index].unload) {
        Scene* scene = m_pending[index].scene;
        // Set first, so that sceneRemoved() passes over this entry and settles only the others
        // that wait on the same scene, such as a second unload request.
        m_pending[index].over = true;
        // A scene that is already gone counts as a successful unload.
        if (isLoaded(scene)) {
            sceneRemoved(scene);
            m_engine.unloadScene(*scene);
        }
        finish(*op, false);
        return;
    }

    if (m_pending[index].scene == nullptr) {
        const int frames = ++m_pending[index].framesDone;
        if (frames < m_settings.buildFrames) {
            // With buildFrames 3, progress reads 0.3 and 0.6 after the first two steps; the third
            // builds the scene and sets 0.9, and 1 comes with activation.
            op->m_progress = static_cast<float>(0.9 * frames / m_settings.buildFrames);
            return;
        }
        Scene& scene = build(op->buildIndex());
        m_pending[index].scene = &scene;
        op->m_progress = 0.9f;
        op->m_ready = true;
    }
    // A load not yet allowed to activate stays in the list and asks again at each frame end; its
    // scene is set by then, so it is not built twice.
    if (m_pending[index].over || !op->allowSceneActivation()) {
        return;  // `over`: the factory's own code unloaded the scene
    }
    Scene* scene = m_pending[index].scene;
    // Closed before the callbacks, so an awake() that unloads this very scene does not turn the
    // finished load into a failed one.
    m_pending[index].over = true;
    if (!isLoaded(scene)) {
        Log::write("SceneManager: the load of build index " + std::to_string(op->buildIndex()) +
                   " failed: its scene was unloaded before it was activated");
        finish(*op, true);
        return;
    }
    // Done before the callbacks run, so that awake() already sees it done.
    finish(*op, false);
    // Unlike loadScene(), this leaves the other scenes loaded and does not make the new one
    // active.
    scene->finishLoading();
}

void SceneManager::onFrameEnd() {
    // Work requested from here on waits for the next frame end.
    const std::size_t count = m_pending.size();
    for (std::size_t i = 0; i < count; ++i) {
        // Tested at each turn, since an earlier entry's step may have settled a later one: an
        // unload ends a waiting load of the same scene.
        if (!m_pending[i].over) {
            advance(i);
        }
    }
    std::erase_if(m_pending, [](const Pending& p) { return p.over; });
}

}  // namespace engine
