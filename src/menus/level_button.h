#pragma once

#include <memory>

#include "engine/component.h"
#include "engine/ui.h"
#include "gameplay/levels.h"

namespace casting {

// One button of the level-selection grid: locked or unlocked face and the
// best star count. A locked button also shows its padlock, when it has one:
// a face's colour alone does not tell every player that it cannot be pressed.
class LevelButton : public engine::Component {
  public:
    engine::Ref<engine::Image> background;
    Picture lockedLevel;
    Picture unlockedLevel;
    engine::Ref<engine::SceneObject> starsHolder;
    Picture lockedStar;
    Picture unlockedStar;
    engine::Ref<engine::SceneObject> lockIcon;

    void Lock();
    void Unlock();
    void Unlock(int _score);
    void SetScore(int _score);

  protected:
    void remapRefs(engine::RefRemapper& remap) override {
        remap(background);
        remap(starsHolder);
        remap(lockIcon);
    }

  private:
    void setInteractable(bool interactable);
};

}  // namespace casting
