// The colour palettes: refused with a message, or every colour a valid one
// and every palette as long as the indices the game draws.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "characters/character_settings.h"
#include "fuzz_check.h"

namespace {

void checkPalette(const std::vector<engine::Color>& colors, std::size_t minimum) {
    FUZZ_CHECK(colors.size() >= minimum);
    for (const engine::Color& c : colors) {
        for (const float channel : {c.r, c.g, c.b, c.a}) {
            FUZZ_CHECK(std::isfinite(channel) && channel >= 0.0f && channel <= 1.0f);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const casting::CharacterSettingsLoad load =
        casting::parseCharacterSettings(fuzz::text(data, size), "character_settings.json");
    if (!load) {
        FUZZ_CHECK(load.error.starts_with("character_settings.json: "));
        return 0;
    }
    const casting::Character_Settings& s = *load.value;
    checkPalette(s.m_skinColors, 8);
    checkPalette(s.m_blushColors, 8);
    checkPalette(s.m_drunkNoseColors, 8);
    checkPalette(s.m_eyesColors, 10);
    checkPalette(s.m_hairColors, 14);
    checkPalette(s.m_clothesColors, 13);
    return 0;
}
