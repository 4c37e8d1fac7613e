/*
 * Checks that palette files are accepted only when complete and well formed, and that a refusal
 * names the file, the palette and, for a bad colour, its index. Bad inputs are made by damaging a
 * good document in memory.
 */
#include "characters/character_settings.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

namespace casting {
namespace {

using nlohmann::json;

// Builds the smallest document that is accepted. Red is i / 20, so it tells entries apart and
// stays within 0 .. 1: entry 2 has 0.1 and entry 13 has 0.65.
json palettes() {
    json j;
    const std::pair<const char*, int> sizes[] = {{"m_skinColors", 8},      {"m_blushColors", 8},
                                                 {"m_drunkNoseColors", 8}, {"m_eyesColors", 10},
                                                 {"m_hairColors", 14},     {"m_clothesColors", 13}};
    for (const auto& [key, n] : sizes) {
        for (int i = 0; i < n; ++i) {
            j[key].push_back({i / 20.0, 0.5, 1.0, 1.0});
        }
    }
    return j;
}

TEST(CharacterSettings, LoadsPalettesAndRefusesShortOrBadOnes) {
    const auto ok = parseCharacterSettings(palettes().dump(), "p.json");
    ASSERT_TRUE(ok) << ok.error;
    EXPECT_EQ(ok.value->m_hairColors.size(), 14u);
    EXPECT_FLOAT_EQ(ok.value->m_skinColors[2].r, 0.1f);

    struct Case {
        std::function<void(json&)> breakIt;
        const char* expected;
    };
    const Case cases[] = {
        {[](json& j) { j["m_hairColors"].erase(13); },
         "p.json: m_hairColors: needs at least 14 colours, has 13"},
        {[](json& j) { j.erase("m_eyesColors"); }, "p.json: m_eyesColors: is missing"},
        {[](json& j) {
             j["m_skinColors"][3] = {1, 2};
         },
         "p.json: m_skinColors[3]: must be a list of four"},
        {[](json& j) {
             j["m_blushColors"][0] = {0, 0, 2, 1};
         },
         "m_blushColors[0]: has a channel outside 0 .. 1"},
    };
    for (const Case& c : cases) {
        // Each case damages a fresh copy, so only one error is present and the message can't come
        // from an earlier case.
        json j = palettes();
        c.breakIt(j);
        const auto load = parseCharacterSettings(j.dump(), "p.json");
        EXPECT_FALSE(load);
        EXPECT_NE(load.error.find(c.expected), std::string::npos) << load.error;
    }
}

// Guards the real data file against edits that the loader would refuse.
TEST(CharacterSettings, ShippedPalettesLoad) {
    const auto load = loadCharacterSettings(CASTING_DATA_DIR "/character_settings.json");
    EXPECT_TRUE(load) << load.error;
}

}  // namespace
}  // namespace casting
