#pragma once

#include <memory>

#include "engine/render.h"
#include "engine/scene_object.h"
#include "engine/ui_view.h"
#include "scenes/scene_ui.h"

namespace casting {
class GameManager;
class SCR_UIManager;
} // namespace casting

// The windows of the game scene's canvas, one builder each, in the order
// they are children of the canvas (game code reaches some by index).
namespace casting::app::scenes {

// Score bar, stars, level label, the clipboard on the hands' own canvas, the
// rule icons and the speech bubbles.
engine::UIView& buildGameplayWindow(Ui& ui, engine::SceneObject& canvas,
                                    engine::SceneObject& clipboardRig, engine::SceneObject& hands,
                                    engine::SceneObject& trail, GameManager& game);
// The tutorial's instruction and sliding hand, measured from the canvas bottom.
engine::SceneObject& buildTutorialPrompt(Ui& ui, engine::SceneObject& canvas);
engine::UIView& buildScoreWindow(Ui& ui, engine::SceneObject& canvas, GameManager& game,
                                 SCR_UIManager& windows);
engine::UIView& buildFailWindow(Ui& ui, engine::SceneObject& canvas, GameManager& game,
                                SCR_UIManager& windows);

struct MenuViews {
    engine::UIView* mainMenu = nullptr;
    engine::UIView* howToPlay = nullptr;
};
// The main menu with its settings panel, and how to play, which it opens.
MenuViews buildMainMenu(Ui& ui, engine::SceneObject& canvas, engine::SceneObject& managers,
                        SCR_UIManager& windows, const std::shared_ptr<engine::Material>& material);
engine::UIView& buildLevelSelection(Ui& ui, engine::SceneObject& canvas, SCR_UIManager& windows);
// The fades over everything, and above them the notice that progress is lost.
void buildOverlays(Ui& ui, SCR_UIManager& windows);

// The demonstration casting on its own stage, and its UI on `panel`.
void buildHowToPlay(Ui& ui, engine::SceneObject& panel, engine::SceneObject& managers,
                    engine::UIView& panelView, engine::UIView& mainMenuView,
                    const std::shared_ptr<engine::Material>& material);

} // namespace casting::app::scenes
