#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/animator.h"
#include "engine/component.h"
#include "engine/scene_object.h"
#include "engine/task.h"
#include "engine/ui_view.h"
#include "gameplay/levels.h"

namespace casting {

class LevelButton;

// The window manager: switches between the game's windows with fades, owns the
// game start and the casting start, and the level-selection grid.
class SCR_UIManager : public engine::Component {
  public:
    struct Window {
        engine::Ref<engine::UIView> view;
        std::vector<engine::Ref<engine::UIView>> hideUI;
        std::vector<engine::Ref<engine::SceneObject>> offObjects;
        std::vector<engine::Ref<engine::SceneObject>> onObjects;
    };

    std::shared_ptr<const LevelsScriptable> levels;
    engine::Ref<engine::SceneObject> rowHolder;
    engine::Ref<engine::SceneObject> rowPrefab;
    std::vector<engine::Ref<LevelButton>> btnList;
    engine::Ref<engine::UIView> gameplayView;
    engine::Ref<engine::UIView> scoreView;
    engine::Ref<engine::UIView> failView;
    engine::Ref<engine::UIView> mainMenuView;
    engine::Ref<engine::UIView> levelSelectionView;
    engine::Ref<engine::Animator> fade;
    engine::Ref<engine::Animator> fadeBackground;
    std::int32_t fadeBool = 0;
    std::vector<Window> windows;
    static engine::Ref<SCR_UIManager> instance;

    // Called by game code.
    void ShowFailView();
    void StartCasting();

    // Bound by the scene to buttons.
    void ShowGameplayView();
    void HideGameplayView();
    void ShowScoreView();
    void HideScoreView();
    void HideFailView();
    void ShowMainMenuView();
    void ShowLevelSelectionView();
    void HideLevelSelectionView();
    void SetLevel(int _i);
    void NextLevel();
    void StartGame();
    void SetLevelButtons();

    // The level grid.
    void InitialLevelsSetUp();
    void LoadLevels();

    engine::Task ShowWindowEnumerator(bool fadeEnabled, engine::Ref<engine::UIView> view,
                                      engine::Ref<engine::Animator> fadeBg);
    engine::Task HideWindowEnumerator(bool fadeEnabled, engine::Ref<engine::UIView> view,
                                      engine::Ref<engine::Animator> fadeBg);

    void awake() override;

  protected:
    void registerOperations() override;
    void remapRefs(engine::RefRemapper& remap) override;

  private:
    engine::Task coverScreen();
    engine::Task gameStartTask();
    engine::Task castingStartTask();
    // Every window but the level's own (gameplay, score, fail) takes the
    // player out of the level in play.
    bool leavesPlay(const engine::UIView* view) const;
    // Stops what drives the level (its game start, its casting, the game
    // controller's tasks) at once, so that nothing of it moves on while the
    // screen is being covered.
    void stopPlay();
    // At the switch: hides what the level showed and gives back what its
    // game start took (the objects the gameplay window switched off).
    void leavePlay();

    engine::TaskHandle iESetupActors;
    engine::TaskHandle m_gameStart;
    engine::TaskHandle m_castingStart;
};

} // namespace casting
