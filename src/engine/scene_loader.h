#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/engine.h"

namespace engine {

// The progress of one asynchronous scene load or unload. Shared between the
// scene manager and whoever asked for it; it stays readable after the scene
// manager is gone.
//
// A load reports, with the default three build frames:
//   0        when requested
//   0.3, 0.6 after the first and second frame end that follows the request
//            (the frame of the request counts when it has not ended yet)
//   0.9      after the third: the scene and all its objects exist, but
//            no component is awake or enabled yet (isReady() turns true)
//   1        at the first frame end at which the scene is built and
//            activation is allowed: awake() and onEnable() have run (isDone()
//            turns true); start() follows in the next frame
// With activation allowed from the start, 0.9 is never seen: the frame that
// builds the scene also activates it. An unload reports 0, then 1 at the
// first frame end that follows the request.
//
// A failed operation (an unknown build index, or a load whose scene was
// unloaded before it was activated) is done at once with progress 1 and
// failed() true.
class AsyncOperation {
  public:
    float progress() const { return m_progress; }
    // True once the operation has finished: loaded and activated, unloaded, or
    // failed.
    bool isDone() const { return m_done; }
    // True once a load needs nothing more than activation (or has finished):
    // what a loader that withholds activation waits for.
    bool isReady() const { return m_ready || m_done; }
    bool failed() const { return m_failed; }

    bool allowSceneActivation() const { return m_allowActivation; }
    void setAllowSceneActivation(bool allow) { m_allowActivation = allow; }

    int buildIndex() const { return m_buildIndex; }

  private:
    friend class SceneManager;
    explicit AsyncOperation(int buildIndex) : m_buildIndex(buildIndex) {}

    int m_buildIndex;
    float m_progress = 0.0f;
    bool m_done = false;
    bool m_ready = false;
    bool m_failed = false;
    bool m_allowActivation = true;
};

using AsyncOperationHandle = std::shared_ptr<AsyncOperation>;

// Loads and unloads the scenes of a build list. A build list entry is a
// factory that fills a new scene with its objects; the scene's components
// are awakened only after the factory has run, so awake() can rely on the
// whole scene existing.
//
// A scene that is created while no scene is active becomes the active one at
// once (the engine's rule), even while its activation is withheld.
//
// Asynchronous work advances in the frame-end phase (after end-of-frame
// destruction), one step per frame, in request order; work requested during
// a frame end starts at the next one.
class SceneManager final : public EngineService {
  public:
    using Factory = std::function<void(Scene&)>;
    struct Settings {
        // Frames a load takes before the scene is built (at least 1).
        int buildFrames = 3;
    };

    explicit SceneManager(Engine& engine) : SceneManager(engine, Settings{}) {}
    SceneManager(Engine& engine, Settings settings);
    SceneManager(const SceneManager&) = delete;
    SceneManager& operator=(const SceneManager&) = delete;

    // Appends a scene to the build list and returns its build index.
    int addToBuildList(std::string name, Factory factory);
    int buildListSize() const { return static_cast<int>(m_buildList.size()); }
    // Empty for an index outside the build list.
    std::string sceneName(int buildIndex) const;

    // Starts loading a scene beside the loaded ones. Unknown build index:
    // logged, and a failed operation is returned.
    AsyncOperationHandle loadSceneAsync(int buildIndex);
    // Unloads every loaded scene except the persistent one, then loads the
    // scene and activates it, all before returning; it becomes the active
    // scene. The caller's own object may be destroyed on return (its memory
    // lasts until the end of the frame). Returns the new scene, or nullptr for
    // an unknown build index (logged; nothing is unloaded then).
    Scene* loadScene(int buildIndex);
    // Unloads the loaded scene of that build index, with all its objects, at
    // the end of the frame. A scene that is not loaded: logged, failed
    // operation.
    AsyncOperationHandle unloadSceneAsync(int buildIndex);

    // Refused (logged, false) for a scene that is not loaded or not yet
    // activated.
    bool setActiveScene(int buildIndex);
    Scene* activeScene() const { return m_engine.activeScene(); }

    void onFrameEnd() override;

  private:
    struct Entry {
        std::string name;
        Factory factory;
    };
    struct Pending {
        AsyncOperationHandle op;
        Scene* scene = nullptr;  // built (for a load) or to remove (for an unload)
        int framesDone = 0;
        bool unload = false;
        bool over = false;
    };

    bool knownIndex(int buildIndex) const {
        return buildIndex >= 0 && buildIndex < static_cast<int>(m_buildList.size());
    }
    static AsyncOperationHandle makeOperation(int buildIndex);
    static void finish(AsyncOperation& op, bool failed);
    Scene& build(int buildIndex);
    bool isLoaded(const Scene* scene) const;
    // Called whenever a scene goes away: a load still waiting to activate it
    // fails.
    void sceneRemoved(const Scene* scene);
    // By index: building a scene runs game code that may request more work.
    void advance(std::size_t index);

    Engine& m_engine;
    Settings m_settings;
    std::vector<Entry> m_buildList;
    std::vector<Pending> m_pending;
};

}  // namespace engine
