/*
 * Brings the game scene in behind the splash. One component runs a task that starts an
 * asynchronous load with activation held back, polls it once a frame, then lets the scene
 * activate, makes it the active one and clears the splash away. The other switches to the same
 * scene directly when its operation is called. They share a static flag, and setting it ends the
 * polling even if the load is not ready yet.
 */
#include "shell/scene_load.h"

#include <charconv>
#include <string>

#include "engine/engine.h"
#include "engine/log.h"
#include "engine/scene_loader.h"

namespace casting {

using engine::Log;

bool LogoLoadScene::logoFinished = false;

namespace {

constexpr int kSplashScene = 0;
constexpr int kGameScene = 1;

// The shortest text that reads back as the same float ("0.9", "0.3", "0").
std::string number(float v) {
    // The shortest form of a float needs at most 15 characters, so 32 cannot overflow and the
    // result's error code goes unchecked.
    char buf[32];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

engine::SceneManager* sceneManager(engine::Engine& engine) {
    auto* manager = engine.findService<engine::SceneManager>();
    if (manager == nullptr) {
        Log::write("SceneLoad: there is no scene manager to load with");
    }
    return manager;
}

}  // namespace

void SceneLoad::start() {
    startTask(loading());
}

engine::Task SceneLoad::loading() {
    engine::SceneManager* manager = sceneManager(engine());
    if (manager == nullptr) {
        co_return;
    }
    // The task runs on this object, which therefore has to outlast the splash scene being
    // unloaded.
    object().markPersistent();
    const engine::AsyncOperationHandle load = manager->loadSceneAsync(kGameScene);
    load->setAllowSceneActivation(false);
    co_await engine::NextFrame{};

    Log::write("Start Loading");
    // The load counts as done once it waits only for activation.
    while (!(load->isReady() || LogoLoadScene::logoFinished)) {
        Log::write("Loading " + number(load->progress()));
        co_await engine::NextFrame{};
    }

    Log::write("Enable scene");
    load->setAllowSceneActivation(true);
    co_await engine::NextFrame{};

    Log::write("Set new Scene as main");
    manager->setActiveScene(kGameScene);

    Log::write("Unload Splash");
    for (const auto& o : destroyOnLoad) {
        // An entry may be unset or already destroyed, and is then skipped.
        if (o) {
            o->scene().destroy(*o);
        }
    }
    manager->unloadSceneAsync(kSplashScene);
}

void LogoLoadScene::registerOperations() {
    addOperation("LoasScene", &LogoLoadScene::LoasScene);
}

void LogoLoadScene::LoasScene() {
    if (engine::SceneManager* manager = sceneManager(engine())) {
        manager->loadScene(kGameScene);
    }
}

}  // namespace casting
