#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "characters/character_settings.h"
#include "engine/animation_controller.h"
#include "engine/audio.h"
#include "engine/data_file.h"
#include "engine/gradient.h"
#include "engine/localization.h"
#include "gameplay/levels.h"

namespace casting::app {

// Values designers tune, from data/tuning.json.
struct Tuning {
    float touchThreshold = 0.1f;
    float timeToExitActor = 1.0f;
    engine::Gradient trailGradient;
    std::vector<std::string> dialogueKeys;  // six localisation keys: three accept, three reject
    std::string attributionAppId;
};

// Everything the scenes are assembled from. Loaded once, shared read-only.
struct GameAssets {
    std::string dataDir;
    std::shared_ptr<const LevelsScriptable> levels;
    std::shared_ptr<const Character_Settings> palettes;
    std::map<std::string, std::shared_ptr<const engine::AnimationController>> controllers;
    std::optional<engine::LocalizationTable> localization;
    Tuning tuning;
    // The music loop; the scene gives a silent one of the loop's length when empty.
    std::shared_ptr<engine::AudioClip> music;
    // The sound effects by cue ("accept", "reject", "hire", "wrong_hire",
    // "star", "button"); the scene gives silent ones for those missing.
    std::map<std::string, std::shared_ptr<engine::AudioClip>> sounds;

    // The controller loaded from data/animation/<name>.json.
    std::shared_ptr<const engine::AnimationController> controller(const std::string& name) const;
};

using AssetsLoad = engine::Loaded<GameAssets>;

// Reads tuning values from the text of a tuning file; returns the problem
// (naming `sourceName` and the field) or an empty string.
std::string parseTuningText(const std::string& text, const std::string& sourceName, Tuning& out);

// `levelsFile` replaces data/levels.json when not empty.
AssetsLoad loadGameAssets(const std::string& dataDir, const std::string& levelsFile = {});
// The shipped data folder: next to the executable when installed, else the
// source tree's.
std::string defaultDataDir();

}  // namespace casting::app
