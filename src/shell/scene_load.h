#pragma once

#include <vector>

#include "engine/component.h"
#include "engine/scene_object.h"
#include "engine/task.h"

namespace casting {

// On the splash scene: loads the game scene (build index 1) in the
// background, switches to it and unloads the splash (build index 0).
class SceneLoad : public engine::Component {
  public:
    std::vector<engine::Ref<engine::SceneObject>> destroyOnLoad;

    void start() override;

  protected:
    void remapRefs(engine::RefRemapper& remap) override { remap(destroyOnLoad); }

  private:
    engine::Task loading();
};

// The logo's direct switch to the game scene, and its way to tell the loader
// that it has finished.
class LogoLoadScene : public engine::Component {
  public:
    static bool logoFinished;
    engine::Ref<engine::SceneObject> game;  // for the logo's set-up; nothing reads it

    void LoasScene();

  protected:
    void registerOperations() override;
    void remapRefs(engine::RefRemapper& remap) override { remap(game); }
};

}  // namespace casting
