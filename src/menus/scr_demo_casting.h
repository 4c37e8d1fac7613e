#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/animator.h"
#include "engine/component.h"
#include "engine/scene_object.h"
#include "engine/task.h"
#include "engine/ui.h"

namespace casting {

// A scripted casting with fixed actors placed in the scene: an opening
// bubble and camera swing, then one turn per NextActor() call (a scene
// binding), then a score screen. It evaluates no rules and reads no input.
class SCR_DemoCasting : public engine::Component {
  public:
    engine::Ref<engine::SceneObject> director;
    std::vector<engine::Ref<engine::SceneObject>> actors;
    engine::Ref<engine::SceneObject> exitDirection;
    engine::Ref<engine::SceneObject> entranceDirection;
    float timeToExitActor = 1.0f;
    std::vector<engine::Ref<engine::SceneObject>> cameraPositions;
    engine::Ref<engine::SceneObject> target;
    float transitionTime = 2.0f;
    std::vector<std::string> texts;
    engine::Ref<engine::SceneObject> gameplayBubble;
    engine::Ref<engine::RichText> gameplayBubbleText;
    engine::Ref<engine::SceneObject> transitionBubble;
    engine::Ref<engine::RichText> transitionBubbleText;
    // Its first and second children carry animated views.
    engine::Ref<engine::SceneObject> scoreScreen;
    engine::Ref<engine::Slider> scoreSlider;
    std::vector<float> scoreValues;
    // One per turn: child 0 the unlit star, child 1 the lit one.
    std::vector<engine::Ref<engine::SceneObject>> starParents;
    bool ready = false;

    void SetUpActors();
    void SetUpUI();
    // One turn. A turn the arrays do not cover (past the last one, or arrays
    // shorter than the actors) is logged and changes nothing.
    void NextActor();
    void NextUI();
    void AnimateDirector();
    void HideBubble();
    void ShowScoreScreen();
    engine::Task IEMoveActor(engine::Ref<engine::SceneObject> _tra,
                             engine::Ref<engine::SceneObject> _goal, float _time);

    int CurrentActor() const { return currentActor; }

    void start() override;

  protected:
    void registerOperations() override;
    void remapRefs(engine::RefRemapper& remap) override;

  private:
    engine::Task IESetUpActors();
    engine::Animator* directorAnimator();
    std::size_t turns() const { return starParents.size(); }

    std::int32_t currentActor = 0;
};

}  // namespace casting
