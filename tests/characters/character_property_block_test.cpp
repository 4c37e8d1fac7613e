/*
 * Checks how a character's plain fields become per-renderer shader parameters. Fields may be
 * written at will, but they reach the body, nose and hair property blocks only when an update
 * runs, either called directly or made by the methods that change the look. The tests therefore
 * set fields, update, and read the blocks back. Copying, randomizing and changing expression are
 * checked both for the fields they alter and for those they must leave alone.
 */
#include "characters/character_property_block.h"

#include <functional>

#include <gtest/gtest.h>

#include "engine/log.h"
#include "support/game_scene.h"

namespace casting {
namespace {

using engine::Vec4;

// One character under a parent that bounces, with the shared palettes.
struct CharacterFixture : ::testing::Test {
    // The model is created as a child of the animated object, because an expression change has to
    // reach the animator on its parent. The palettes are kept in the fixture so that tests can
    // compare block colours with their source entries.
    CharacterFixture() {
        engine::AnimationSystem::of(engine);
        scene = &engine.createScene("Characters");
        parent = &scene->createObject("Guest");
        bounce = &parent->addComponent<engine::Animator>(test::loadController("character.json"));
        palettes = test::makePalettes();
        look = &test::addCharacter(*scene, scene->createObject("Model", parent), palettes,
                                   std::make_shared<engine::Material>(), true);
    }

    const engine::PropertyBlock& body() const { return look->m_renderer_body->propertyBlock(); }
    const engine::PropertyBlock& nose(int i) const {
        return look->m_renderer_nose[static_cast<std::size_t>(i)]->propertyBlock();
    }
    const engine::PropertyBlock& hair(int i) const {
        return look->m_renderer_hair[static_cast<std::size_t>(i)]->propertyBlock();
    }
    int shownNoses() const { return shown(look->m_renderer_nose); }
    int shownHairs() const { return shown(look->m_renderer_hair); }
    // Counts by each object's own active flag, so a hidden parent would not lower the number.
    static int shown(const std::vector<engine::Ref<engine::Renderer>>& rs) {
        int n = 0;
        for (const auto& r : rs) {
            n += r->object().activeSelf() ? 1 : 0;
        }
        return n;
    }

    // The member shares its name with the namespace. Names in front of :: are looked up only among
    // namespaces and types, so engine::Scene below still means the namespace.
    engine::Engine engine;
    // These pointers are filled from references to objects that belong to the scene, so the
    // fixture never deletes them.
    engine::Scene* scene = nullptr;
    engine::SceneObject* parent = nullptr;
    engine::Animator* bounce = nullptr;
    std::shared_ptr<Character_Settings> palettes;
    Character_PropertyBlock* look = nullptr;
};

// Numbered choices are packed into 0 .. 1 by a fixed step: a fifth for mouth, eyebrow type and eye
// shape, a quarter for eyebrow expression. Eye shape 2 gives 0.4 and eyebrow expression 3 gives
// 0.75. Flags become 0 or 1, and gaze passes through with its sign.
TEST_F(CharacterFixture, EncodesTheFieldsAsShaderParameters) {
    struct Case {
        const char* what;
        std::function<void(Character_PropertyBlock&)> set;
        const char* parameter;
        int component;
        float value;
    };
    const Case cases[] = {
        {"mouth 4", [](auto& c) { c.m_mouthExpresion = 4; }, "_Offsets_B", 1, 0.8f},
        {"eyebrow expression 1", [](auto& c) { c.m_eyebrowExpression = 1; }, "_Offsets_B", 3,
         0.25f},
        {"eyebrow expression 3", [](auto& c) { c.m_eyebrowExpression = 3; }, "_Offsets_B", 3,
         0.75f},
        {"eyebrow type 3", [](auto& c) { c.m_eyebrowType = 3; }, "_Offsets_B", 2, 0.6f},
        {"female", [](auto& c) { c.m_isMale = false; }, "_Offsets_B", 0, 0.0f},
        {"male", [](auto& c) { c.m_isMale = true; }, "_Offsets_B", 0, 1.0f},
        {"eye shape 2", [](auto& c) { c.m_eyeShape = 2; }, "_Offsets_A", 0, 0.4f},
        {"blink", [](auto& c) { c.m_blink = true; }, "_Offsets_A", 1, 1.0f},
        {"gaze", [](auto& c) { c.m_eyeDirection_horizontal = -0.6f; }, "_Offsets_A", 2, -0.6f},
        {"gaze up", [](auto& c) { c.m_eyeDirection_vertical = 0.3f; }, "_Offsets_A", 3, 0.3f},
        {"drunk", [](auto& c) { c.m_isDrunk = true; }, "_Drunk", 0, 1.0f},
    };
    // The same character is used throughout without a reset, so earlier settings stay in force.
    // Each case therefore checks only its own component, where 0 to 3 stand for x, y, z and w.
    for (const Case& c : cases) {
        c.set(*look);
        look->UpdatePropertyBlocks();
        EXPECT_EQ(body().getVector(c.parameter)[c.component], c.value) << c.what;
    }
}

TEST_F(CharacterFixture, EachRendererGroupGetsExactlyItsParameters) {
    look->m_skinColor = 3;
    look->m_eyeColor = 9;
    look->m_hairColor = 13;
    look->m_noseStyle = 2;
    look->m_hairStyle = 1;
    look->UpdatePropertyBlocks();

    EXPECT_EQ(body().getColor("_SkinColor"), palettes->m_skinColors[3]);
    EXPECT_EQ(body().getColor("_BlushOverlayColor"), palettes->m_blushColors[3]);
    EXPECT_EQ(body().getColor("_IrisColor"), palettes->m_eyesColors[9]);
    EXPECT_EQ(body().getColor("_EyebrowsColor"), palettes->m_hairColors[13]);
    // Seven is the four colours above plus _Offsets_A, _Offsets_B and _Drunk. A parameter added to
    // the body has to be counted here too.
    EXPECT_EQ(body().table().size(), 7u);
    EXPECT_FALSE(body().has("_MainColor"));

    EXPECT_EQ(nose(2).getColor("_MainColor"), palettes->m_skinColors[3]);
    EXPECT_EQ(nose(2).table().size(), 1u);
    EXPECT_EQ(hair(1).getColor("_MainColor"), palettes->m_hairColors[13]);
    EXPECT_EQ(hair(1).table().size(), 1u);
    EXPECT_EQ(shownNoses(), 1);
    EXPECT_TRUE(look->m_renderer_nose[2]->object().activeSelf());
    EXPECT_EQ(shownHairs(), 1);
    EXPECT_TRUE(look->m_renderer_hair[1]->object().activeSelf());

    // The drunk nose takes the drunk colour of the same skin tone.
    look->m_isDrunk = true;
    look->UpdatePropertyBlocks();
    EXPECT_EQ(nose(2).getColor("_MainColor"), palettes->m_drunkNoseColors[3]);
}

TEST_F(CharacterFixture, NoHairAndMissingPiecesShowNothingOfTheirGroup) {
    // Style 2 is applied first so that this piece is shown and holds a colour. Switching to -1
    // must then hide it and leave that old colour in place, although the hair colour has changed
    // to 5.
    look->m_hairStyle = 2;
    look->UpdatePropertyBlocks();
    look->m_hairStyle = -1;
    look->m_hairColor = 5;
    look->UpdatePropertyBlocks();
    EXPECT_EQ(shownHairs(), 0);
    EXPECT_NE(hair(2).getColor("_MainColor"), palettes->m_hairColors[5])
        << "no hair colour is applied without hair";

    engine::LogCapture log;
    // Unlike -1, which asks for no hair, these styles ask for pieces that don't exist. The group
    // is hidden in the same way, but the log names the style.
    look->m_noseStyle = 4;
    look->m_hairStyle = 3;
    look->UpdatePropertyBlocks();
    EXPECT_EQ(shownNoses(), 0);
    EXPECT_EQ(shownHairs(), 0);
    EXPECT_TRUE(log.contains("nose style 4 has no renderer"));
    EXPECT_TRUE(log.contains("hair style 3 has no renderer"));

    // Without palettes only the offsets and the drunk switch are set.
    look->m_character_Settings = nullptr;
    look->m_noseStyle = 0;
    look->UpdatePropertyBlocks();
    // Earlier updates had put the palette colours into this block as well. A count of 3 shows that
    // an update starts from an empty table, so stale colours don't linger.
    EXPECT_EQ(body().table().size(), 3u);
    EXPECT_TRUE(body().has("_Offsets_A"));
    EXPECT_TRUE(body().has("_Drunk"));
}

// An index is moved to the nearest end: with eight skin colours 8 becomes 7, and -1 becomes 0. The
// update runs twice to show that the second one adds no further log line, since a character may be
// updated every frame.
TEST_F(CharacterFixture, PaletteIndicesOutsideThePaletteAreClampedAndReportedOnce) {
    engine::LogCapture log;
    look->m_skinColor = 8;
    look->m_eyeColor = -1;
    look->UpdatePropertyBlocks();
    look->UpdatePropertyBlocks();
    EXPECT_EQ(body().getColor("_SkinColor"), palettes->m_skinColors[7]);
    EXPECT_EQ(body().getColor("_IrisColor"), palettes->m_eyesColors[0]);
    std::size_t skinLines = 0;
    for (const auto& line : log.lines()) {
        skinLines += line.find("outside m_skinColors") != std::string::npos ? 1 : 0;
    }
    EXPECT_EQ(skinLines, 1u);
}

// Colours, shapes, styles and expressions are copied, while blink, drunkenness, gaze and m_isMale
// stay as they were on the receiver. Each copied field has a value that the test sets on the
// source beforehand.
TEST_F(CharacterFixture, CreateCharacterFromCopiesTheLookButNotTheState) {
    auto& other = test::addCharacter(*scene, scene->createObject("Other"), palettes,
                                     std::make_shared<engine::Material>(), false);
    other.m_skinColor = 5;
    other.m_eyeColor = 6;
    other.m_hairColor = 7;
    other.m_eyeShape = 4;
    other.m_mouthExpresion = 3;
    other.m_eyebrowType = 2;
    other.m_eyebrowExpression = 1;
    other.m_noseStyle = 3;
    other.m_hairStyle = -1;
    other.m_blink = true;
    other.m_isDrunk = true;
    other.m_eyeDirection_horizontal = 0.6f;

    look->CreateCharacterFrom(other);
    EXPECT_EQ(look->m_skinColor, 5);
    EXPECT_EQ(look->m_eyeColor, 6);
    EXPECT_EQ(look->m_hairColor, 7);
    EXPECT_EQ(look->m_eyeShape, 4);
    EXPECT_EQ(look->m_mouthExpresion, 3);
    EXPECT_EQ(look->m_eyebrowType, 2);
    EXPECT_EQ(look->m_eyebrowExpression, 1);
    EXPECT_EQ(look->m_noseStyle, 3);
    EXPECT_EQ(look->m_hairStyle, 0) << "no hair is raised to style 0";
    EXPECT_TRUE(look->m_isMale);
    EXPECT_FALSE(look->m_blink);
    EXPECT_FALSE(look->m_isDrunk);
    EXPECT_EQ(look->m_eyeDirection_horizontal, 0.0f);
    EXPECT_EQ(body().getColor("_SkinColor"), palettes->m_skinColors[5]) << "and applied";
}

TEST_F(CharacterFixture, RandomizeCharacterDrawsInOrderAndKeepsTheState) {
    look->m_mouthExpresion = 4;
    look->m_eyebrowExpression = 2;
    look->m_blink = true;
    look->m_isDrunk = true;
    look->m_isMale = false;
    look->m_eyeDirection_vertical = -0.5f;
    // A copy of the generator taken before the call replays the same sequence. The checks below
    // must therefore draw in the order the method does: swapping two of them, or adding a draw,
    // shifts all later values.
    engine::Random expected = engine.random();
    look->RandomizeCharacter();

    EXPECT_EQ(look->m_skinColor, expected.rangeInt(0, 8));
    EXPECT_EQ(look->m_eyeColor, expected.rangeInt(0, 10));
    EXPECT_EQ(look->m_hairColor, expected.rangeInt(0, 13));
    EXPECT_EQ(look->m_eyeShape, expected.rangeInt(0, 5));
    EXPECT_EQ(look->m_eyebrowType, expected.rangeInt(0, 5));
    EXPECT_EQ(look->m_noseStyle, expected.rangeInt(0, 4));
    EXPECT_EQ(look->m_hairStyle, expected.rangeInt(0, 3));
    EXPECT_EQ(engine.random().state(), expected.state()) << "no further draws";
    // Both expressions return to 0 without using a draw, which is why the generator states above
    // can match.
    EXPECT_EQ(look->m_mouthExpresion, 0);
    EXPECT_EQ(look->m_eyebrowExpression, 0);
    EXPECT_TRUE(look->m_blink);
    EXPECT_TRUE(look->m_isDrunk);
    EXPECT_FALSE(look->m_isMale);
    EXPECT_EQ(look->m_eyeDirection_vertical, -0.5f);
    EXPECT_EQ(body().getColor("_SkinColor"),
              palettes->m_skinColors[static_cast<std::size_t>(look->m_skinColor)]);
}

// The new face is held back until the blink ends, so the swap happens behind closed eyes. At 60
// frames a second the tenth of a second falls after frame 6: the checks at frames 5 and 8 stand on
// either side of it.
TEST_F(CharacterFixture, ExpressionChangesBehindATenthOfASecondBlink) {
    look->ChangeExpression(4, 2);
    EXPECT_TRUE(look->m_blink);
    EXPECT_EQ(body().getVector("_Offsets_A").y, 1.0f) << "the eyes close at once";
    EXPECT_EQ(look->m_mouthExpresion, 0);
    // The parent's animator needs a frame to act on the request, so its state is read only after
    // this step.
    engine.step();
    EXPECT_TRUE(bounce->currentStateInfo(0).isName("Bounce"));
    engine.stepFrames(4);  // 0.083 s
    EXPECT_TRUE(look->m_blink);
    engine.stepFrames(3);  // 0.133 s
    EXPECT_FALSE(look->m_blink);
    EXPECT_EQ(look->m_mouthExpresion, 4);
    EXPECT_EQ(look->m_eyebrowExpression, 2);
    EXPECT_EQ(body().getVector("_Offsets_B").y, 0.8f);
    EXPECT_EQ(body().getVector("_Offsets_A").y, 0.0f);

    // The same mouth changes nothing, not even the eyebrows.
    look->ChangeExpression(4, 3);
    EXPECT_FALSE(look->m_blink);
    // No task is left waiting, so the ten frames that follow cannot bring a late change of
    // eyebrows.
    EXPECT_EQ(look->runningTaskCount(), 0u);
    engine.stepFrames(10);
    EXPECT_EQ(look->m_eyebrowExpression, 2);
}

// These two skip the blink and the wait, so the block is read without stepping the engine. Happy
// gives the value of mouth 4 (4 / 5) and sad that of mouth 3 (3 / 5), and the eyebrows keep their
// expression.
TEST_F(CharacterFixture, HappyAndSadMouthsApplyAtOnce) {
    look->m_eyebrowExpression = 1;
    look->MouthExpressionHappy();
    EXPECT_EQ(body().getVector("_Offsets_B").y, 0.8f);
    look->MouthExpressionSad();
    EXPECT_FLOAT_EQ(body().getVector("_Offsets_B").y, 0.6f);
    EXPECT_EQ(look->m_eyebrowExpression, 1);
    EXPECT_FALSE(look->m_blink);
}

}  // namespace
}  // namespace casting
