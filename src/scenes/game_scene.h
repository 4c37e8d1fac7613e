#pragma once

#include <memory>

#include "engine/engine.h"
#include "scenes/game_assets.h"

namespace casting::app {

// Build indexes of the two scenes.
inline constexpr int kSplashSceneIndex = 0;
inline constexpr int kGameSceneIndex = 1;

// The one place where the scenes are assembled, from the data assets: the
// splash scene boots the game scene; the game scene holds the camera with the
// hands, the photo stage, the stage slots, the director, and the canvas with
// every window. Object names and child orders are the ones game code reaches
// by index.
void buildSplashScene(engine::Scene& scene);
void buildGameScene(engine::Scene& scene, const GameAssets& assets);

// Registers the animation-state behaviours the controllers name.
void registerGameBehaviours(engine::Engine& engine);

}  // namespace casting::app
