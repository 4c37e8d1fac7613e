/*
 * Feeds touch values to a SwipeMask and reads back the word, fill amount and picture it leaves.
 * The fixture wires one image and one label to the mask, so the effect of a call to UpdateMask
 * shows up in those two components. Values close to 0.5 clear the overlay, lower ones show the NO
 * side and higher ones the YES side. Resetear, enabling and disabling clear it as well.
 */
#include "input/swipe_mask.h"

#include <cmath>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "engine/engine.h"
#include "engine/localization.h"
#include "engine/ui.h"

namespace casting {
namespace {

constexpr const char* kTable = R"({
  "languages": ["English", "Spanish"],
  "texts": {
    "YES": {"English": "YES", "Spanish": "SI"},
    "NO":  {"English": "NO", "Spanish": "NO"}
  }
})";

class SwipeMaskTest : public ::testing::Test {
  protected:
    // The members are built before this body runs, so the mask exists earlier than the
    // localisation service. The table only has to be in place by the first UpdateMask.
    SwipeMaskTest() {
        auto table = engine::LocalizationTable::parse(kTable, "texts.json");
        engine.addService<engine::Localization>().setTable(std::move(*table));
        mask.image = &overlay;
        mask.text = &label;
        mask.yesMask = namedPicture("yes");
        mask.noMask = namedPicture("no");
    }

    // Declaration order matters: each reference below is made from a member above it, starting
    // with the engine.
    engine::Engine engine;
    engine::Scene& scene = engine.createScene("game");
    engine::SceneObject& root = scene.createObject("Mask");
    engine::Image& overlay = root.addComponent<engine::Image>();
    engine::WorldText& label = scene.createObject("Word").addComponent<engine::WorldText>();
    SwipeMask& mask = root.addComponent<SwipeMask>();
};

TEST_F(SwipeMaskTest, BandAroundHalfClearsAndItsEndsShowTheSides) {
    struct Case {
        float touch;
        const char* text;
        float fill;
        const char* picture;  // nullptr: not checked (cleared)
    };
    // 0.48 and 0.52 still clear while 0.47 and 0.53 already show a side, which pins both edges of
    // the band. -3.0 shows that input below 0 behaves like 0.
    const Case cases[] = {
        {0.5f, "", 0.0f, nullptr},   {0.48f, "", 0.0f, nullptr},   {0.52f, "", 0.0f, nullptr},
        {0.47f, "NO!", 1.0f, "no"},  {0.53f, "YES!", 1.0f, "yes"}, {0.0f, "NO!", 1.0f, "no"},
        {1.0f, "YES!", 1.0f, "yes"}, {-3.0f, "NO!", 1.0f, "no"},
    };
    for (const Case& c : cases) {
        // Start from the opposite overlay so that every field must change.
        mask.UpdateMask(c.touch < 0.5f ? 1.0f : 0.0f);
        mask.UpdateMask(c.touch);
        SCOPED_TRACE(c.touch);
        EXPECT_EQ(label.text(), c.text);
        EXPECT_FLOAT_EQ(overlay.fillAmount(), c.fill);
        if (c.picture != nullptr) {
            EXPECT_EQ(overlay.sprite.name, c.picture);
        }
    }
}

TEST_F(SwipeMaskTest, NotANumberChangesNothing) {
    mask.UpdateMask(0.9f);
    // NaN compares false with every number, so range checks alone would drop it into whichever
    // branch comes last. The YES overlay from the 0.9 call has to stay instead.
    mask.UpdateMask(std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(label.text(), "YES!");
    EXPECT_FLOAT_EQ(overlay.fillAmount(), 1.0f);
    EXPECT_EQ(overlay.sprite.name, "yes");
}

TEST_F(SwipeMaskTest, WordFollowsTheLanguageAndAMissingTableGivesTheMissingForm) {
    engine.findService<engine::Localization>()->setLanguage("Spanish");
    mask.UpdateMask(0.8f);
    EXPECT_EQ(label.text(), "SI!");

    engine::Engine bare;  // no localisation service at all
    engine::SceneObject& o = bare.createScene("game").createObject("Mask");
    auto& word = o.addComponent<engine::WorldText>();
    auto& m = o.addComponent<SwipeMask>();
    m.text = &word;
    m.UpdateMask(0.1f);
    EXPECT_EQ(word.text(), engine::LocalizationTable::missingText("NO", "") + "!");
}

TEST_F(SwipeMaskTest, EnablingDisablingAndResetearClearTheOverlay) {
    mask.UpdateMask(0.9f);
    mask.setEnabled(false);
    EXPECT_EQ(label.text(), "");
    EXPECT_FLOAT_EQ(overlay.fillAmount(), 0.0f);

    mask.UpdateMask(0.1f);  // shown while disabled, cleared again on enable
    mask.setEnabled(true);
    EXPECT_EQ(label.text(), "");
    EXPECT_FLOAT_EQ(overlay.fillAmount(), 0.0f);

    // The scene reaches both by name.
    ASSERT_TRUE(mask.callOperation("UpdateMask", 0.2f));
    EXPECT_EQ(label.text(), "NO!");
    ASSERT_TRUE(mask.callOperation("Resetear"));
    EXPECT_EQ(label.text(), "");
    EXPECT_FLOAT_EQ(overlay.fillAmount(), 0.0f);
}

TEST_F(SwipeMaskTest, MissingReferencesAreSurvived) {
    mask.image = nullptr;
    mask.text = nullptr;
    mask.UpdateMask(0.9f);
    mask.Resetear();
    mask.image = &overlay;
    mask.yesMask = nullptr;
    // With yesMask null the old sprite must stay, yet the fill still goes to 1. The label is also
    // still null here, so the image is updated without it.
    overlay.sprite.name = "kept";
    mask.UpdateMask(0.9f);
    EXPECT_EQ(overlay.sprite.name, "kept");
    EXPECT_FLOAT_EQ(overlay.fillAmount(), 1.0f);
}

}  // namespace
}  // namespace casting
