/*
 * Reads the colour palettes from JSON and checks them completely before handing them out. The
 * loader passes the file's text to parseCharacterSettings, which walks one table of palettes and
 * has readColor check each entry. The first problem ends the parse with a message naming the
 * source and, where it applies, the palette and entry, so a partly filled result is never
 * returned.
 */
#include "characters/character_settings.h"

#include <cmath>

#include <nlohmann/json.hpp>

namespace casting {
namespace {

using nlohmann::json;

// One row ties a JSON key to the member it fills and to the fewest colours accepted.
struct Palette {
    const char* key;
    std::vector<engine::Color> Character_Settings::*field;
    std::size_t minimum;
};

// Skin, blush and drunk nose share the minimum of 8 because Character_PropertyBlock reads all
// three with the skin colour index. A palette without a row here is neither read nor required.
constexpr Palette kPalettes[] = {
    {"m_skinColors", &Character_Settings::m_skinColors, 8},
    {"m_blushColors", &Character_Settings::m_blushColors, 8},
    {"m_drunkNoseColors", &Character_Settings::m_drunkNoseColors, 8},
    {"m_eyesColors", &Character_Settings::m_eyesColors, 10},
    {"m_hairColors", &Character_Settings::m_hairColors, 14},
    {"m_clothesColors", &Character_Settings::m_clothesColors, 13},
};

// Returns an empty string when the colour is valid.
std::string readColor(const json& j, engine::Color& out) {
    if (!j.is_array() || j.size() != 4) {
        return "must be a list of four numbers (red, green, blue, alpha)";
    }
    float c[4];
    for (std::size_t i = 0; i < 4; ++i) {
        if (!j[i].is_number()) {
            return "must be a list of four numbers (red, green, blue, alpha)";
        }
        c[i] = j[i].get<float>();
        // NaN fails both comparisons, so it needs the isfinite test. A colour on a 0 to 255 scale,
        // such as [255, 0, 0, 1], is refused.
        if (!std::isfinite(c[i]) || c[i] < 0.0f || c[i] > 1.0f) {
            return "has a channel outside 0 .. 1";
        }
    }
    // Written only once all four channels have passed, so out is untouched on failure.
    out = engine::Color{c[0], c[1], c[2], c[3]};
    return {};
}

}  // namespace

CharacterSettingsLoad parseCharacterSettings(const std::string& text,
                                             const std::string& sourceName) {
    json root;
    if (std::string e = engine::parseJson(text, sourceName, root); !e.empty()) {
        return CharacterSettingsLoad::failure(std::move(e));
    }
    if (!root.is_object()) {
        return CharacterSettingsLoad::failure(sourceName + ": the palettes must be a JSON object");
    }
    auto settings = std::make_shared<Character_Settings>();
    for (const Palette& p : kPalettes) {
        const auto it = root.find(p.key);
        // A missing key and a value of the wrong type get the same message; keys not in the table
        // are ignored.
        if (it == root.end() || !it->is_array()) {
            return CharacterSettingsLoad::failure(sourceName + ": " + p.key +
                                                  ": is missing or not a list of colours");
        }
        auto& list = (*settings).*(p.field);
        for (std::size_t i = 0; i < it->size(); ++i) {
            engine::Color c;
            const std::string problem = readColor((*it)[i], c);
            if (!problem.empty()) {
                return CharacterSettingsLoad::failure(sourceName + ": " + p.key + "[" +
                                                      std::to_string(i) + "]: " + problem);
            }
            list.push_back(c);
        }
        // Longer lists are welcome; seven skin colours fail with "needs at least 8 colours, has
        // 7".
        if (list.size() < p.minimum) {
            return CharacterSettingsLoad::failure(sourceName + ": " + p.key + ": needs at least " +
                                                  std::to_string(p.minimum) + " colours, has " +
                                                  std::to_string(list.size()));
        }
    }
    return {std::move(settings), {}};
}

CharacterSettingsLoad loadCharacterSettings(const std::string& path) {
    return engine::loadDataFile<Character_Settings>(path, parseCharacterSettings);
}

}  // namespace casting
