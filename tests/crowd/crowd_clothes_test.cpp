/*
 * Checks how Clothes_PropertyBlock shows garments, layers them and tints them from the palette.
 * The fixture builds one model in an engine scene; the tests write style and colour fields or call
 * a setter, then read the outcome back from the renderers' active flags and property blocks.
 * Writing a field alone changes nothing on screen, so UpdatePropertyBlocks or a setter has to
 * follow. A style is an index into its garment array with -1 for not worn, and a colour is an
 * index into m_clothesColors. The random methods run over many seeds and are held to ranges and
 * branches, not to fixed draws.
 */
#include <set>
#include <vector>

#include <gtest/gtest.h>

#include "characters/character_property_block.h"
#include "crowd/clothes_property_block.h"
#include "engine/engine.h"
#include "engine/log.h"

namespace casting {
namespace {

using engine::Color;
using engine::Renderer;
using engine::Vec4;

// These ids must match the ones the component writes under, because the tests read the tint and
// the channel vector straight from each renderer's property block.
const engine::PropertyId kMainColor = engine::propertyId("_MainColor");
const engine::PropertyId kChannel = engine::propertyId("_SelectedChannel");

// The 13 clothes colours differ in red only, as i / 16, which a float holds exactly. Entry 7 is
// 0.4375, so a tint can be compared with == and tells which index was used. The other palettes
// need their sizes but not their values here.
std::shared_ptr<Character_Settings> makeSettings() {
    auto s = std::make_shared<Character_Settings>();
    for (int i = 0; i < 13; ++i) {
        s->m_clothesColors.push_back(Color{static_cast<float>(i) / 16.0f, 0.5f, 0.25f, 1.0f});
    }
    s->m_skinColors.assign(8, Color{});
    s->m_blushColors.assign(8, Color{});
    s->m_drunkNoseColors.assign(8, Color{});
    s->m_eyesColors.assign(10, Color{});
    s->m_hairColors.assign(14, Color{});
    return s;
}

// One model with two of every garment (three bottoms) and a face beside the
// clothes, as the guests carry them.
class Clothes : public ::testing::Test {
  protected:
    // Members are initialised in the order they are declared, and each line uses the ones above
    // it: the scene needs the engine, the model needs the scene, and the components need the
    // model. Reordering them would use references before they are bound.
    engine::Engine engine;
    engine::Scene& scene = engine.createScene("s");
    engine::SceneObject& model = scene.createObject("model");
    std::shared_ptr<Character_Settings> settings = makeSettings();
    Character_PropertyBlock& face = model.addComponent<Character_PropertyBlock>();
    Clothes_PropertyBlock& c = model.addComponent<Clothes_PropertyBlock>();

    // The position in the returned vector is the style number, so the n objects can share one
    // name.
    std::vector<engine::Ref<Renderer>> garments(const char* name, int n) {
        std::vector<engine::Ref<Renderer>> out;
        for (int i = 0; i < n; ++i) {
            out.push_back(&scene.createObject(name, &model).addComponent<Renderer>());
        }
        return out;
    }

    // Dress and hat start at -1 because a worn dress would clear the bottoms and the sweater, and
    // a worn hat would reapply the face. The other styles keep the component's defaults, which
    // several tests count on, such as bottom 0 and shirt 0.
    void SetUp() override {
        face.m_character_Settings = settings;
        face.m_renderer_body = &scene.createObject("body", &model).addComponent<Renderer>();
        c.m_character_Settings = settings;
        c.m_renderer_dresses = garments("dress", 2);
        c.m_renderer_topsPost = garments("shirt", 2);
        c.m_renderer_lssweater = garments("sweater", 2);
        c.m_renderer_topsFront = garments("front", 2);
        // Each bottom is wrapped in a struct that holds one renderer, unlike the other garment
        // lists, which is why bottoms() has to unwrap them again.
        for (auto& r : garments("bottom", 3)) {
            c.m_renderer_bottoms.push_back({r});
        }
        c.m_renderer_shoes = garments("shoes", 2);
        c.m_renderer_accesories = garments("accessory", 2);
        c.m_renderer_hats = garments("hat", 2);
        c.m_style_dresses = -1;
        c.m_style_hat = -1;
    }

    // Gives the indexes of the garments whose own object is active. With two dresses and only the
    // second one on, the result is {1}; an empty result means nothing of that kind is worn.
    static std::vector<int> shown(const std::vector<engine::Ref<Renderer>>& rs) {
        std::vector<int> out;
        for (std::size_t i = 0; i < rs.size(); ++i) {
            if (rs[i]->object().activeSelf()) {
                out.push_back(static_cast<int>(i));
            }
        }
        return out;
    }
    std::vector<engine::Ref<Renderer>> bottoms() const {
        std::vector<engine::Ref<Renderer>> out;
        for (const auto& b : c.m_renderer_bottoms) {
            out.push_back(b.m_renderer_bottoms);
        }
        return out;
    }
    // There is no clamping here, so i must be from 0 to 12.
    Color palette(int i) const { return settings->m_clothesColors[static_cast<std::size_t>(i)]; }
    static Color tint(const engine::Ref<Renderer>& r) {
        return r->propertyBlock().getColor(kMainColor);
    }
};

TEST_F(Clothes, DressClearsBottomsShirtAndSweaterAndWearsShirtZero) {
    // The starting styles all differ from the expected ones, so each check proves a write: bottom
    // goes from 2 to -1, sweater from 0 to -1 and shirt from 1 to 0.
    c.m_style_dresses = 1;
    c.m_style_bottom = 2;
    c.m_style_topPost = 1;
    c.m_style_lsSweater = 0;
    c.m_color_dresses = 7;
    c.m_color_topPost = 4;
    c.UpdatePropertyBlocks();
    EXPECT_EQ(c.m_style_bottom, -1);
    EXPECT_EQ(c.m_style_lsSweater, -1);
    EXPECT_EQ(c.m_style_topPost, 0);
    EXPECT_EQ(shown(c.m_renderer_dresses), std::vector<int>{1});
    EXPECT_EQ(shown(c.m_renderer_topsPost), std::vector<int>{0});
    EXPECT_TRUE(shown(c.m_renderer_lssweater).empty());
    EXPECT_TRUE(shown(bottoms()).empty());
    EXPECT_EQ(tint(c.m_renderer_dresses[1]), palette(7));
    // Dresses select the first channel, while the accessories test below expects the second.
    EXPECT_EQ(c.m_renderer_dresses[1]->propertyBlock().getVector(kChannel), Vec4(1, 0, 0, 0));
    EXPECT_EQ(tint(c.m_renderer_topsPost[0]), palette(4));

    // A dress style past the array still clears what a dress covers.
    c.m_style_dresses = 5;
    // The bottom is put on again, since the first update already set it to -1 and the check would
    // otherwise prove nothing.
    c.m_style_bottom = 1;
    c.UpdatePropertyBlocks();
    EXPECT_EQ(c.m_style_bottom, -1);
    EXPECT_TRUE(shown(c.m_renderer_dresses).empty());
}

TEST_F(Clothes, SweaterReplacesShirtAndFrontTopUntilTakenOff) {
    c.m_style_topFront = 1;
    c.m_color_topPost = 9;
    // The setter both stores the sweater style and applies it, so no UpdatePropertyBlocks call
    // follows. The front top was set to 1 by hand to show that it is written back to -1.
    c.SetLongSleeveSwater(1);
    EXPECT_EQ(c.m_style_topPost, -1);
    EXPECT_EQ(c.m_style_topFront, -1);
    EXPECT_EQ(shown(c.m_renderer_lssweater), std::vector<int>{1});
    EXPECT_TRUE(shown(c.m_renderer_topsPost).empty());
    EXPECT_TRUE(shown(c.m_renderer_topsFront).empty());
    EXPECT_EQ(tint(c.m_renderer_lssweater[1]), palette(9)) << "the sweater wears the shirt colour";

    // Taking the sweater off brings the shirt back as style 0, because the shirt is the garment
    // that is always there without a sweater.
    c.SetLongSleeveSwater(-1);
    EXPECT_EQ(shown(c.m_renderer_topsPost), std::vector<int>{0});
    EXPECT_TRUE(shown(c.m_renderer_topsFront).empty()) << "the front top does not come back";
}

TEST_F(Clothes, AccessoryStyles) {
    struct Case {
        int style;
        std::vector<int> shown;
        std::vector<int> tinted;
    };
    // Style 2 means both accessories at once, so it shows and tints indexes 0 and 1, although the
    // array has just two entries.
    const Case cases[] = {{-1, {}, {}}, {0, {0}, {0}}, {1, {1}, {1}}, {2, {0, 1}, {0, 1}}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.style);
        // A block left over from one case would count as a tint in the next: after style 0,
        // renderer 0 would still have one while style 1 is checked.
        for (auto& r : c.m_renderer_accesories) {
            r->setPropertyBlock({});
        }
        c.m_color_accesories = 6;
        c.SetAccesories(k.style);
        EXPECT_EQ(shown(c.m_renderer_accesories), k.shown);
        std::vector<int> tinted;
        for (int i = 0; i < 2; ++i) {
            const auto& r = c.m_renderer_accesories[static_cast<std::size_t>(i)];
            if (r->hasPropertyBlock()) {
                tinted.push_back(i);
                EXPECT_EQ(tint(r), palette(6));
                EXPECT_EQ(r->propertyBlock().getVector(kChannel), Vec4(0, 1, 0, 0));
            }
        }
        EXPECT_EQ(tinted, k.tinted);
    }
}

TEST_F(Clothes, SettersKeepTheStyleAtOrPastTheCountButStillApply) {
    using Setter = void (*)(Clothes_PropertyBlock&, int);
    // Pairs each setter with the field it writes through a pointer to member, so one loop covers
    // all of them. count is the first style that is refused. For accessories it is 3 and not 2,
    // because style 2 wears both.
    struct Case {
        const char* name;
        Setter set;
        std::int32_t Clothes_PropertyBlock::*style;
        int count;
        int afterNegative;  // the shirt comes back as 0: there is always one
    };
    using C = Clothes_PropertyBlock;
    const Case cases[] = {
        {"front", [](C& x, int s) { x.SetTopFront(s); }, &C::m_style_topFront, 2, -1},
        {"shirt", [](C& x, int s) { x.SetTopPost(s); }, &C::m_style_topPost, 2, 0},
        {"bottoms", [](C& x, int s) { x.SetBottoms(s); }, &C::m_style_bottom, 3, -1},
        {"shoes", [](C& x, int s) { x.SetShoes(s); }, &C::m_style_shoes, 2, -1},
        {"hat", [](C& x, int s) { x.SetHat(s); }, &C::m_style_hat, 2, -1},
        {"accessories", [](C& x, int s) { x.SetAccesories(s); }, &C::m_style_accesories, 3, -1},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // The shoes case ends with style -1, and the tint check below uses m_style_shoes as an
        // array index. Without this reset the hat case would index with -1 cast to a huge unsigned
        // number.
        c.m_style_shoes = 0;
        k.set(c, 1);
        ASSERT_EQ(c.*k.style, 1);
        // The colour changes behind the component's back; the refused setter
        // must still apply it.
        c.m_color_shoes = c.m_color_shoes == 3 ? 5 : 3;
        // The shoe colour just switched between 3 and 5, so it differs from the last applied one.
        // A setter that returned early on a refused style would leave the old tint and fail below.
        k.set(c, k.count);
        EXPECT_EQ(c.*k.style, 1);
        EXPECT_EQ(tint(c.m_renderer_shoes[static_cast<std::size_t>(c.m_style_shoes)]),
                  palette(c.m_color_shoes));
        k.set(c, -1);
        EXPECT_EQ(c.*k.style, k.afterNegative) << "negative styles pass: not worn";
    }
}

TEST_F(Clothes, ColoursOutsideThePaletteAreClampedAndLogged) {
    engine::LogCapture log;
    c.m_color_shoes = 40;
    c.m_color_bottom = -3;
    c.UpdatePropertyBlocks();
    // The palette ends at index 12, so 40 becomes 12 and -3 becomes 0. The log line names the
    // field with the value before clamping.
    EXPECT_EQ(tint(c.m_renderer_shoes[0]), palette(12));
    EXPECT_EQ(tint(bottoms()[0]), palette(0));
    EXPECT_TRUE(log.contains("m_color_shoes = 40"));
    EXPECT_TRUE(log.contains("m_color_bottom = -3"));
}

TEST_F(Clothes, WithoutSettingsNothingIsShownHiddenOrTinted) {
    // Only the component loses its settings; the fixture keeps its own pointer.
    c.m_character_Settings = nullptr;
    c.m_style_dresses = 0;
    c.UpdatePropertyBlocks();
    // New objects start active, so both dresses still being shown means the component hid neither
    // of them.
    EXPECT_EQ(shown(c.m_renderer_dresses), (std::vector<int>{0, 1}));
    EXPECT_FALSE(c.m_renderer_dresses[0]->hasPropertyBlock());
    EXPECT_EQ(c.m_style_bottom, 0) << "no layering either";
}

TEST_F(Clothes, OnlyAWornHatReappliesTheFace) {
    const engine::PropertyId offsetsA = engine::propertyId("_Offsets_A");
    c.UpdatePropertyBlocks();
    // The flag is written on the face without applying it. It reaches the body's block only when
    // something reapplies the face, which makes y of _Offsets_A a probe: it stays 0 after an
    // update without a hat and turns 1 after SetHat(1).
    face.m_blink = true;
    c.UpdatePropertyBlocks();
    EXPECT_EQ(face.m_renderer_body->propertyBlock().getVector(offsetsA).y, 0.0f);
    c.SetHat(1);
    EXPECT_EQ(face.m_renderer_body->propertyBlock().getVector(offsetsA).y, 1.0f);
    EXPECT_EQ(shown(c.m_renderer_hats), std::vector<int>{1});
}

// The outcomes RandomColor and ColorFromBlazer may give, by branch.
bool basicBottom(int c) {
    return c == 0 || c == 1 || c == 2 || c == 10;
}

TEST_F(Clothes, RandomColorSchemesOverManySeeds) {
    std::set<std::string> branches;
    std::set<int> bottomsSeen;
    for (std::uint64_t seed = 0; seed < 400; ++seed) {
        // Seeding the engine's generator makes each round repeatable, so a failing seed can be run
        // again alone.
        engine.random().seed(seed);
        const bool front = seed % 2 == 0;
        // RandomColor picks its scheme by whether a front top is worn, so even seeds take the
        // front branches and odd seeds the shirt branches.
        c.m_style_topFront = front ? 1 : -1;
        // Three distinct values that the call has to leave alone.
        c.m_color_accesories = 5;
        c.m_color_dresses = 6;
        c.m_color_hat = 7;
        c.RandomColor();
        EXPECT_EQ(c.m_color_accesories, 5);
        EXPECT_EQ(c.m_color_dresses, 6);
        EXPECT_EQ(c.m_color_hat, 7);
        if (front) {
            ASSERT_GE(c.m_color_topFront, 0);
            ASSERT_LT(c.m_color_topFront, 12);
            // Colours 0 to 2 count as basic and 3 upwards as bright. A basic front leaves the
            // shirt free and makes the shoes match; a bright one fixes bottom 1 and shoes 0.
            if (c.m_color_topFront <= 2) {
                branches.insert("front basic");
                EXPECT_GE(c.m_color_topPost, 0);
                EXPECT_LT(c.m_color_topPost, 12);
                EXPECT_TRUE(basicBottom(c.m_color_bottom)) << c.m_color_bottom;
                bottomsSeen.insert(c.m_color_bottom);
                EXPECT_EQ(c.m_color_shoes, c.m_color_topFront);
            } else {
                branches.insert(c.m_color_topPost == 1 ? "front bright, white shirt"
                                                       : "front bright, shirt 0");
                EXPECT_TRUE(c.m_color_topPost == 0 || c.m_color_topPost == 1);
                EXPECT_EQ(c.m_color_bottom, 1);
                EXPECT_EQ(c.m_color_shoes, 0);
            }
        } else {
            ASSERT_GE(c.m_color_topPost, 0);
            ASSERT_LT(c.m_color_topPost, 13);
            if (c.m_color_topPost >= 3) {
                EXPECT_TRUE(basicBottom(c.m_color_bottom)) << c.m_color_bottom;
                bottomsSeen.insert(c.m_color_bottom);
                // The shirt is at least 3 in this branch, so shoes of 0 and shoes that match the
                // shirt can't be confused when the branch is recorded.
                EXPECT_TRUE(c.m_color_shoes == 0 || c.m_color_shoes == c.m_color_topPost);
                branches.insert(c.m_color_shoes == 0 ? "shirt bright, shoes 0"
                                                     : "shirt bright, shoes match");
            } else {
                branches.insert("shirt basic");
                EXPECT_GE(c.m_color_bottom, 3);
                EXPECT_LT(c.m_color_bottom, 13);
                EXPECT_EQ(c.m_color_shoes, 0);
            }
        }
        // Applied: the shown shirt wears the drawn colour.
        if (c.m_style_topPost >= 0) {
            EXPECT_EQ(tint(c.m_renderer_topsPost[static_cast<std::size_t>(c.m_style_topPost)]),
                      palette(c.m_color_topPost));
        }
    }
    // Two outcomes for a bright front, two for a bright shirt and one for each basic case make
    // six. A smaller number means some branch was not drawn in 400 seeds.
    EXPECT_EQ(branches.size(), 6u);
    EXPECT_EQ(bottomsSeen, (std::set<int>{0, 1, 2, 10}));
}

TEST_F(Clothes, ColorFromBlazerFollowsTheSchemeWithoutApplying) {
    struct Case {
        bool front;
        int color;
    };
    // With a front top the colours are one basic and two bright; without one they are a bright, a
    // basic and one past the palette.
    const Case cases[] = {{true, 1}, {true, 5}, {true, 11}, {false, 7}, {false, 2}, {false, 20}};
    for (const Case& k : cases) {
        for (std::uint64_t seed = 0; seed < 40; ++seed) {
            SCOPED_TRACE(testing::Message() << k.front << " " << k.color << " seed " << seed);
            engine.random().seed(seed);
            c.m_style_topFront = k.front ? 0 : -1;
            // 8 marks the fields before the call. Applying it first gives the shirt a known tint,
            // so if ColorFromBlazer applied its result, the tint would move away from palette(8).
            c.m_color_topPost = 8;
            c.m_color_bottom = 8;
            c.m_color_shoes = 8;
            c.UpdatePropertyBlocks();
            const Color shirtBefore = tint(c.m_renderer_topsPost[0]);
            c.ColorFromBlazer(k.color);
            EXPECT_EQ(tint(c.m_renderer_topsPost[0]), shirtBefore) << "not applied";
            if (k.front) {
                EXPECT_EQ(c.m_color_topFront, k.color);
                if (k.color <= 2) {
                    // Unlike RandomColor, which draws the shirt freely under a basic front, this
                    // gives the shirt the front's own colour.
                    EXPECT_EQ(c.m_color_topPost, k.color);
                    EXPECT_TRUE(basicBottom(c.m_color_bottom));
                    EXPECT_EQ(c.m_color_shoes, k.color);
                } else {
                    EXPECT_TRUE(c.m_color_topPost == 0 || c.m_color_topPost == 1);
                    EXPECT_EQ(c.m_color_bottom, 1);
                    EXPECT_EQ(c.m_color_shoes, 0);
                }
            } else {
                EXPECT_EQ(c.m_color_topPost, k.color);
                // A colour past the palette, 20 here, is still stored for the shirt, but bottom
                // and shoes keep their 8.
                if (k.color > 12) {
                    EXPECT_EQ(c.m_color_bottom, 8);
                    EXPECT_EQ(c.m_color_shoes, 8);
                } else if (k.color >= 3) {
                    EXPECT_TRUE(basicBottom(c.m_color_bottom));
                    EXPECT_TRUE(c.m_color_shoes == 0 || c.m_color_shoes == k.color);
                } else {
                    EXPECT_GE(c.m_color_bottom, 3);
                    EXPECT_EQ(c.m_color_shoes, 0);
                }
            }
        }
    }
}

TEST_F(Clothes, OnlyTheseColorsDrawsFromTheList) {
    const std::vector<int> col{4, 9};
    std::set<int> seen;
    for (std::uint64_t seed = 0; seed < 50; ++seed) {
        engine.random().seed(seed);
        c.OnlyTheseColors(col);
        for (int v : {c.m_color_shoes, c.m_color_bottom, c.m_color_topPost, c.m_color_topFront}) {
            EXPECT_TRUE(v == 4 || v == 9) << v;
            seen.insert(v);
        }
        // The dress isn't drawn separately; it takes the colour drawn for the bottom.
        EXPECT_EQ(c.m_color_dresses, c.m_color_bottom);
    }
    EXPECT_EQ(seen.size(), 2u);

    engine::LogCapture log;
    c.m_color_shoes = 3;
    // An empty list has nothing to draw from, so the colours stay as they were and the call is
    // logged.
    c.OnlyTheseColors({});
    EXPECT_EQ(c.m_color_shoes, 3);
    EXPECT_TRUE(log.contains("OnlyTheseColors"));
}

TEST_F(Clothes, SetEdgyAndRandomize) {
    for (std::uint64_t seed = 0; seed < 30; ++seed) {
        engine.random().seed(seed);
        c.m_style_dresses = -1;
        c.m_style_hat = 1;
        c.SetEdgy(true);
        EXPECT_EQ(c.m_style_shoes, 0);
        EXPECT_EQ(c.m_style_accesories, 0);
        // This has to be an ASSERT, because the style is used as an index just below and -1 would
        // read outside the array.
        ASSERT_GE(c.m_style_topFront, 0);
        EXPECT_EQ(shown(c.m_renderer_topsFront), std::vector<int>{c.m_style_topFront});
        EXPECT_EQ(tint(c.m_renderer_topsFront[static_cast<std::size_t>(c.m_style_topFront)]),
                  palette(1));
        EXPECT_EQ(c.m_style_hat, 1) << "randomising leaves the hat";

        c.RandomizeCharacter();
        // The outcome depends on the seed, so only the limits are checked: -1 for not worn up to
        // the last valid style, which is 2 for accessories.
        EXPECT_GE(c.m_style_topFront, -1);
        EXPECT_LT(c.m_style_topFront, 2);
        EXPECT_GE(c.m_style_accesories, -1);
        EXPECT_LE(c.m_style_accesories, 2);
        EXPECT_LT(c.m_style_bottom, 3);
        EXPECT_LT(c.m_color_topPost, 13);
    }
}

}  // namespace
}  // namespace casting
