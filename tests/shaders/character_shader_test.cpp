/*
 * Checks that what the appearance component writes to a guest's body renderer is what the
 * character painter reads back from it. The fixture builds the crowd scene from the project's data
 * and takes the first guest in the queue. A test sets fields on that component, calls
 * UpdatePropertyBlocks to publish them, and only then decodes the renderer into a CharacterLook.
 * The writer and the reader meet only in the renderer's properties, so a change to the encoding on
 * one side has to be matched on the other.
 */
#include "shaders/character_shader.h"

#include <array>
#include <filesystem>
#include <functional>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "characters/character_property_block.h"
#include "crowd/people.h"
#include "draw/character_painter.h"
#include "engine/engine.h"
#include "scenes/crowd_scene.h"

namespace {

namespace shader = character_shader;
using casting::Character_PropertyBlock;
using draw::CharacterLook;

// Climbs three levels from this source file, through tests/shaders and tests to the project root,
// and adds "data". Moving the file to another depth means changing the number of parent_path
// calls.
std::string dataDir() {
    return (std::filesystem::path(__FILE__).parent_path().parent_path().parent_path() / "data")
        .string();
}

// A guest of the shipped door scene: the appearance component writes its
// renderers, the window's character painter reads them back.
class CharacterShader : public ::testing::Test {
  protected:
    // A failed ASSERT here makes GoogleTest skip the test body, so the tests use assets and face
    // without checking them again.
    void SetUp() override {
        auto load = casting::app::loadCrowdAssets(dataDir());
        ASSERT_TRUE(load) << load.error;
        assets = load.value;
        casting::app::buildCrowdScene(scene, *assets);
        casting::app::CrowdDirector* director = casting::app::findCrowdDirector(scene);
        ASSERT_NE(director, nullptr);
        // Takes the first queued guest without a size check, so the built scene must have at least
        // one, with its current character set.
        face = director->queue[0]->current.charProperty.get();
        ASSERT_NE(face, nullptr);
    }
    // Sees only what the last UpdatePropertyBlocks published; a field changed after that call does
    // not show up here.
    CharacterLook decoded() { return painter.lookOf(*face->m_renderer_body); }
    const casting::Character_Settings& palette() const { return *assets->settings; }

    std::shared_ptr<const casting::app::CrowdAssets> assets;
    // Declared before scene, which is created from it: members are initialised in declaration
    // order.
    engine::Engine eng;
    engine::Scene& scene = eng.createScene("crowd");
    Character_PropertyBlock* face = nullptr;
    draw::CharacterPainter painter;
};

TEST_F(CharacterShader, TheRendererDecodesEveryPropertyTheGameEncodes) {
    using Pick = std::function<engine::Color(const casting::Character_Settings&, int)>;
    // Turns a pointer to a palette member into a function that looks up entry i in it. The rows
    // below can then name a colour table once and compare against any of its entries.
    auto at = [](auto member) {
        return [member](const casting::Character_Settings& s, int i) {
            return (s.*member)[static_cast<std::size_t>(i)];
        };
    };
    struct Case {
        const char* property;
        int from, to;  // the values written, both included
        // write and read get the same integer, so each row derives its bool, float or colour from
        // v on both sides.
        std::function<void(Character_PropertyBlock&, int)> write;
        std::function<bool(const CharacterLook&, const casting::Character_Settings&, int)> read;
    };
    const Case cases[] = {
        {"m_eyeShape", 0, 4, [](auto& f, int v) { f.m_eyeShape = v; },
         [](const auto& l, const auto&, int v) { return l.eyeShape == v; }},
        {"m_mouthExpresion", 0, 4, [](auto& f, int v) { f.m_mouthExpresion = v; },
         [](const auto& l, const auto&, int v) { return l.mouth == v; }},
        {"m_eyebrowType", 0, 4, [](auto& f, int v) { f.m_eyebrowType = v; },
         [](const auto& l, const auto&, int v) { return l.eyebrowType == v; }},
        {"m_eyebrowExpression", 0, 3, [](auto& f, int v) { f.m_eyebrowExpression = v; },
         [](const auto& l, const auto&, int v) { return l.eyebrowExpression == v; }},
        {"m_blink", 0, 1, [](auto& f, int v) { f.m_blink = v != 0; },
         [](const auto& l, const auto&, int v) { return l.blink == (v != 0); }},
        {"m_isMale", 0, 1, [](auto& f, int v) { f.m_isMale = v != 0; },
         [](const auto& l, const auto&, int v) { return l.male == (v != 0); }},
        // Tenths from -1 to 1, the crowd's -0.6 and 0.6 among them.
        {"m_eyeDirection_horizontal", -10, 10,
         [](auto& f, int v) { f.m_eyeDirection_horizontal = static_cast<float>(v) * 0.1f; },
         [](const auto& l, const auto&, int v) {
             // Exact comparison is meant: both sides compute the same float expression, so v = -6
             // must come back as the very float that -6 * 0.1f gives. An encoding that loses even
             // the last bit fails here.
             return l.gaze.x == static_cast<float>(v) * 0.1f;
         }},
        {"m_eyeDirection_vertical", -10, 10,
         [](auto& f, int v) { f.m_eyeDirection_vertical = static_cast<float>(v) * 0.1f; },
         [](const auto& l, const auto&, int v) {
             return l.gaze.y == static_cast<float>(v) * 0.1f;
         }},
        {"m_skinColor", 0, 7, [](auto& f, int v) { f.m_skinColor = v; },
         [pick = Pick(at(&casting::Character_Settings::m_skinColors)),
          blush = Pick(at(&casting::Character_Settings::m_blushColors))](const auto& l,
                                                                         const auto& s, int v) {
             // One skin index drives three colours. The nose follows the skin table here because
             // the loop below has set m_isDrunk to false.
             return l.skin == pick(s, v) && l.blush == blush(s, v) && l.nose == pick(s, v);
         }},
        {"m_isDrunk", 0, 1, [](auto& f, int v) { f.m_isDrunk = v != 0; },
         [](const auto& l, const auto& s, int v) {
             // The drunk flag picks the table and the skin tone picks the entry in it. The index
             // is 3 because the loop sets m_skinColor to 3 before each write.
             const auto& nose = v != 0 ? s.m_drunkNoseColors : s.m_skinColors;
             return l.drunk == (v != 0) && l.nose == nose[3];
         }},
        {"m_eyeColor", 0, 9, [](auto& f, int v) { f.m_eyeColor = v; },
         [pick = Pick(at(&casting::Character_Settings::m_eyesColors))](
             const auto& l, const auto& s, int v) { return l.iris == pick(s, v); }},
        {"m_hairColor", 0, 13, [](auto& f, int v) { f.m_hairColor = v; },
         [pick = Pick(at(&casting::Character_Settings::m_hairColors))](const auto& l, const auto& s,
                                                                       int v) {
             // Hair and brows share one index into one colour table.
             return l.brows == pick(s, v) && l.hair == pick(s, v);
         }},
        {"m_noseStyle", 0, 3, [](auto& f, int v) { f.m_noseStyle = v; },
         [](const auto& l, const auto&, int v) { return l.noseStyle == v; }},
        {"m_hairStyle", -1, 2, [](auto& f, int v) { f.m_hairStyle = v; },
         [](const auto& l, const auto&, int v) { return l.hairStyle == v; }},
    };
    for (const Case& c : cases) {
        for (int v = c.from; v <= c.to; ++v) {
            // Every case starts from the same look, skin tone 3 for the nose.
            face->m_skinColor = 3;
            // Only skin tone, drunkenness and hair style are put back. Other fields keep the last
            // value written, so m_eyeShape stays 4 once its row is done; a read must therefore
            // depend only on its own field and these three.
            face->m_isDrunk = false;
            face->m_hairStyle = 0;
            // Comes after the resets, so that a row testing one of those three fields overrides
            // the baseline, and before the update that publishes it.
            c.write(*face, v);
            face->UpdatePropertyBlocks();
            EXPECT_TRUE(c.read(decoded(), palette(), v)) << c.property << " = " << v;
        }
    }
}

// The faces the table may answer with, as the game names them on a figure,
// are the looks the renderer draws ahead: the figure as it is, with that
// mouth and those brows. None named, none drawn; a value no writer produces
// (a NaN, a negative mouth) names none.
TEST_F(CharacterShader, TheFacesAheadTheGameWritesAreTheLooksTheRendererDrawsAhead) {
    using Expression = shader::Expression;
    // facesAhead fills this from the front and returns how many entries it filled; entries past
    // that count mean nothing.
    std::array<CharacterLook, 2> ahead;
    face->UpdatePropertyBlocks();
    EXPECT_EQ(draw::CharacterPainter::facesAhead(*face->m_renderer_body, decoded(), ahead), 0u);
    for (int mouth = 0; mouth <= 4; ++mouth) {
        for (int brows = 0; brows <= 3; ++brows) {
            // The second slot holds a default Expression, which names no face, so the count below
            // is 1 and not 2.
            face->m_facesAhead = {Expression{mouth, brows}, Expression{}};
            face->UpdatePropertyBlocks();
            // Decoded after the update and passed in as the base look: the face ahead takes its
            // skin and hair from it and replaces only the mouth and the brow expression.
            const CharacterLook now = decoded();
            ASSERT_EQ(draw::CharacterPainter::facesAhead(*face->m_renderer_body, now, ahead), 1u)
                << mouth << " " << brows;
            EXPECT_EQ(ahead[0].mouth, mouth);
            EXPECT_EQ(ahead[0].eyebrowExpression, brows);
            EXPECT_EQ(ahead[0].skin, now.skin);
            EXPECT_EQ(ahead[0].hairStyle, now.hairStyle);
        }
    }
    // Two different faces in both slots show that their order is kept: {3, 1} must come out as the
    // second entry.
    face->m_facesAhead = {Expression{4, 0}, Expression{3, 1}};
    face->UpdatePropertyBlocks();
    ASSERT_EQ(draw::CharacterPainter::facesAhead(*face->m_renderer_body, decoded(), ahead), 2u);
    EXPECT_EQ(ahead[1].mouth, 3);
    EXPECT_EQ(ahead[1].eyebrowExpression, 1);

    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Mouth 0 is a real mouth, so -0.2 must not be rounded or cut to 0; the sign has to be tested
    // before the conversion. A NaN has to be caught there too, since converting it to int is
    // undefined in C++.
    for (const engine::Vec4 v : {engine::Vec4(nan, 0, -1, 0), engine::Vec4(-0.2f, 0, nan, nan)}) {
        const auto read = shader::readFacesAhead(v);
        EXPECT_EQ(read[0].mouth, -1);
        EXPECT_EQ(read[1].mouth, -1);
    }
}

}  // namespace
