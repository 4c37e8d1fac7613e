#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/data_file.h"
#include "engine/math.h"

namespace casting {

// The shared colour palettes of every character.
struct Character_Settings {
    std::vector<engine::Color> m_skinColors;
    std::vector<engine::Color> m_blushColors;
    std::vector<engine::Color> m_drunkNoseColors;
    std::vector<engine::Color> m_eyesColors;
    std::vector<engine::Color> m_hairColors;
    std::vector<engine::Color> m_clothesColors;
};

// Palettes from a data file, or why they were refused (file, field, problem).
// Each palette must be at least as long as the indices the game draws.
using CharacterSettingsLoad = engine::Loaded<Character_Settings>;
CharacterSettingsLoad loadCharacterSettings(const std::string& path);
CharacterSettingsLoad parseCharacterSettings(const std::string& text,
                                             const std::string& sourceName);

}  // namespace casting
