/*
 * Checks People, the guest that owns several looks and switches between them, from choosing and
 * dressing a look to walking, blinking and fighting. The fixture builds guests with a fixed child
 * order, since both the component and the tests reach some children by index. Init picks the look,
 * fills current and anim and starts the blink task, so it comes before nearly everything else.
 * Tests on time step the engine frame by frame at 60 frames per second, and tests on random
 * choices loop over seeds and check which outcomes appear.
 */
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "characters/character_property_block.h"
#include "crowd/clothes_property_block.h"
#include "crowd/people.h"
#include "crowd/scene_effects.h"
#include "engine/animator.h"
#include "engine/engine.h"
#include "engine/log.h"

namespace casting {
namespace {

using engine::SceneObject;
using engine::Vec3;
using Gender = People::Gender;

// The controllers differ in name alone, and the tests tell them apart by pointer. The name is
// pasted into the JSON as it is, so it must not need escaping.
People::ControllerPtr controller(const std::string& name) {
    const std::string json = R"({"name": ")" + name + R"(",
      "parameters": [
        {"name": "Walk", "type": "bool"}, {"name": "IdleFight", "type": "int"},
        {"name": "Accepted", "type": "trigger"}, {"name": "Denied", "type": "trigger"},
        {"name": "ShowID", "type": "trigger"}, {"name": "Bounce", "type": "trigger"}],
      "layers": [{"name": "Base", "defaultState": "Idle", "states": [
        {"name": "Idle", "length": 1, "loop": true},
        {"name": "Walk", "length": 0.5, "loop": true}]}]})";
    auto load = engine::AnimationController::parse(json, name);
    // An ASSERT can't be used in a function that returns a value, so a parse error is recorded
    // here and the function carries on.
    EXPECT_TRUE(load) << load.error;
    return load.value;
}

// All colours are alike because the tests compare indexes and flags, not tints. What matters is
// that each palette has enough entries for the indexes the looks draw.
std::shared_ptr<Character_Settings> makeSettings() {
    auto s = std::make_shared<Character_Settings>();
    s->m_skinColors.assign(8, engine::Color{});
    s->m_blushColors.assign(8, engine::Color{});
    s->m_drunkNoseColors.assign(8, engine::Color{});
    s->m_eyesColors.assign(10, engine::Color{});
    s->m_hairColors.assign(14, engine::Color{});
    s->m_clothesColors.assign(13, engine::Color{});
    return s;
}

// Guests with the child layout the component relies on, built small: a face
// and a few garments on every look.
class Guests : public ::testing::Test {
  protected:
    engine::Engine engine;
    engine::Scene& scene = engine.createScene("s");
    std::shared_ptr<Character_Settings> settings = makeSettings();
    People::ControllerPtr maleCtl = controller("male");
    People::ControllerPtr femaleCtl = controller("female");
    People::ControllerPtr drunkCtl = controller("drunk");

    // Appends to out, so position i in the list is style i of that garment.
    void renderers(SceneObject& parent, const char* name, int n,
                   std::vector<engine::Ref<engine::Renderer>>& out) {
        for (int i = 0; i < n; ++i) {
            out.push_back(&scene.createObject(name, &parent).addComponent<engine::Renderer>());
        }
    }

    // children: 0 body, 1 ID card, 2 the shadow point, then the rest.
    People::Character look(SceneObject& root, bool withClothes) {
        People::Character c;
        c.obj = &root;
        // Every look starts with the male controller, the female one too, so finding femaleCtl on
        // her animator later proves that Init assigned it.
        c.anim = &root.addComponent<engine::Animator>(maleCtl);
        auto& face = root.addComponent<Character_PropertyBlock>();
        face.m_character_Settings = settings;
        face.m_renderer_body = &scene.createObject("body", &root).addComponent<engine::Renderer>();
        c.id = &scene.createObject("id", &root);
        // This has to stay the third child, because the shadow follows child 2. Garments are
        // created after it, so their number can't shift the index.
        scene.createObject("point", &root).setLocalPosition({0.2f, 1.0f, 0.3f});
        renderers(root, "nose", 4, face.m_renderer_nose);
        renderers(root, "hair", 3, face.m_renderer_hair);
        c.charProperty = &face;
        // The homeless look has a face but no clothes, so its clothesProperty is left unset.
        if (withClothes) {
            auto& cl = root.addComponent<Clothes_PropertyBlock>();
            cl.m_character_Settings = settings;
            renderers(root, "front", 2, cl.m_renderer_topsFront);
            renderers(root, "shirt", 2, cl.m_renderer_topsPost);
            renderers(root, "sweater", 1, cl.m_renderer_lssweater);
            std::vector<engine::Ref<engine::Renderer>> b;
            renderers(root, "bottom", 3, b);
            for (auto& r : b) {
                cl.m_renderer_bottoms.push_back({r});
            }
            renderers(root, "shoes", 2, cl.m_renderer_shoes);
            renderers(root, "accessory", 2, cl.m_renderer_accesories);
            cl.m_style_dresses = -1;
            cl.m_style_hat = -1;
            c.clothesProperty = &cl;
        }
        return c;
    }

    People& guest(const std::string& name = "guest", Vec3 at = {0, 0, 0}) {
        // While the scene is loading, the new components wait, which gives time to fill in the
        // looks and controllers that People needs before finishLoading lets it start.
        scene.beginLoading();
        SceneObject& g = scene.createObject(name);
        g.setPosition(at);
        // The order of the children below is part of the setup: 0 shadow, 1 homeless, 2 female, 3
        // male, 4 edgy, 5 drunk effect, 6 fight effect. The tests read 5 and 6 by index, so a new
        // child belongs at the end.
        auto& shadow = scene.createObject("shadow", &g).addComponent<BlobShadowFollower>();
        SceneObject& hoboRoot = scene.createObject("hobo", &g);
        // The homeless model sits one level deeper than the others, which is why its animator and
        // shadow point are read through child(0).
        SceneObject& rig = scene.createObject("rig", &hoboRoot);
        People::Character hoboLook = look(rig, false);
        SceneObject& femaleRoot = scene.createObject("female", &g);
        SceneObject& maleRoot = scene.createObject("male", &g);
        SceneObject& edgyRoot = scene.createObject("edgy", &g);
        // Both effects start hidden, so a test that finds one active knows the guest switched it
        // on.
        scene.createObject("drunk", &g).setActive(false);
        scene.createObject("fight", &g).setActive(false);
        People& p = g.addComponent<People>();
        p.female = look(femaleRoot, true);
        p.male = look(maleRoot, true);
        p.edgy = look(edgyRoot, true);
        p.hobo = &hoboRoot;
        p.blobShadow = &shadow;
        p.maleAnimator = maleCtl;
        p.femaleAnimator = femaleCtl;
        p.drunkAnimator = drunkCtl;
        scene.finishLoading();
        return p;
    }

    static bool shows(const People::Character& c) { return c.obj->activeSelf(); }
    static SceneObject* point(const People::Character& c) { return c.obj->child(2); }
};

TEST_F(Guests, LookIsChosenByHomelessThenEdgyThenGender) {
    // One guest goes through all the looks in turn, so each step also shows that the look before
    // it gets hidden.
    People& p = guest();
    p.Init(Gender::female, 25);
    EXPECT_TRUE(shows(p.female));
    EXPECT_FALSE(shows(p.male) || shows(p.edgy) || p.hobo->activeSelf());
    EXPECT_EQ(p.anim, p.female.anim);
    EXPECT_EQ(p.anim->controller(), femaleCtl);
    EXPECT_EQ(p.blobShadow->m_follow.get(), point(p.female));

    p.Init(Gender::male, 25);
    EXPECT_TRUE(shows(p.male));
    EXPECT_FALSE(shows(p.female));
    EXPECT_EQ(p.anim->controller(), maleCtl);

    // Edgy beats gender: always male, its own model, the male model's shadow point.
    p.isEdgy = true;
    p.Init(Gender::female, 25);
    EXPECT_EQ(p.gender, Gender::male);
    EXPECT_TRUE(shows(p.edgy));
    EXPECT_FALSE(shows(p.female) || shows(p.male));
    EXPECT_EQ(p.anim, p.edgy.anim);
    EXPECT_EQ(p.current.charProperty, p.edgy.charProperty);
    EXPECT_EQ(p.blobShadow->m_follow.get(), point(p.male));
    EXPECT_TRUE(p.hasBlazerChosen());
    EXPECT_FALSE(p.hasHatChosen()) << "the hat stays open";
    EXPECT_EQ(p.edgy.clothesProperty->m_color_topFront, 1) << "dressed edgy";

    // Homeless beats edgy; the operations work on the hidden male face.
    p.SetHomeless();
    EXPECT_TRUE(p.hobo->activeSelf());
    EXPECT_FALSE(shows(p.female) || shows(p.male) || shows(p.edgy));
    EXPECT_EQ(p.gender, Gender::male);
    // The age of 25 given to Init no longer counts; a homeless guest ends up between 18 and 39.
    EXPECT_GE(p.age, 18);
    EXPECT_LT(p.age, 40);
    EXPECT_EQ(p.anim.get(), p.hobo->child(0)->getComponent<engine::Animator>());
    EXPECT_EQ(p.blobShadow->m_follow.get(), p.hobo->child(0)->child(2));
    EXPECT_TRUE(p.object().child(5)->activeSelf()) << "drunk effect";
    p.Accept();
    EXPECT_EQ(p.male.charProperty->m_mouthExpresion, 4);
}

TEST_F(Guests, FinishDressingRespectsCorrectAndGivesFemalesBothAccessories) {
    People& p = guest();
    std::set<int> femaleStyles;
    std::set<int> maleStyles;
    int blazers = 0;
    for (std::uint64_t seed = 0; seed < 120; ++seed) {
        engine.random().seed(seed);
        // Parity picks the gender and divisibility by 3 picks correct, so the two mix: seed 0 is a
        // correct female and seed 3 a correct male. Each gender gets 60 rounds, 20 of them
        // correct.
        const bool isFemale = seed % 2 == 0;
        p.Undress();
        p.ResetClothes();  // a sweater would otherwise stay and hide any front top
        // This comes after Undress, which sets correct back to false.
        p.correct = seed % 3 == 0;
        p.Init(isFemale ? Gender::female : Gender::male, 30);
        Clothes_PropertyBlock& c = *p.current.clothesProperty;
        // Init may have put a front top on. Clearing it here means that one found afterwards was
        // added by FinishDressing.
        c.m_style_topFront = -1;
        p.FinishDressing();
        if (p.correct) {
            EXPECT_EQ(c.m_style_topFront, -1) << "seed " << seed;
            EXPECT_FALSE(p.hasBlazerChosen());
        } else if (c.m_style_topFront >= 0) {
            ++blazers;
        }
        (isFemale ? femaleStyles : maleStyles).insert(c.m_style_accesories);
        EXPECT_GE(c.m_color_accesories, 0);
        EXPECT_LT(c.m_color_accesories, 12);
    }
    EXPECT_GT(blazers, 0);
    // Style 2, both accessories at once, may appear for females alone, and every allowed style has
    // to turn up at least once in the 60 rounds.
    EXPECT_EQ(femaleStyles, (std::set<int>{-1, 0, 1, 2}));
    EXPECT_EQ(maleStyles, (std::set<int>{-1, 0, 1}));
}

TEST_F(Guests, FinishDressingKeepsChosenGarmentsAndNeedsClothes) {
    People& p = guest();
    p.Init(Gender::male, 30);
    Clothes_PropertyBlock& c = *p.current.clothesProperty;
    // The styles are written directly, so it is the two flags below that tell FinishDressing to
    // leave them alone. Twenty seeds make it unlikely that 2 and 1 survive by chance.
    c.m_style_bottom = 2;
    c.m_style_shoes = 1;
    p.SetHasPants(true);
    p.SetHasShoes(true);
    for (std::uint64_t seed = 0; seed < 20; ++seed) {
        engine.random().seed(seed);
        p.FinishDressing();
        EXPECT_EQ(c.m_style_bottom, 2);
        EXPECT_EQ(c.m_style_shoes, 1);
    }
    // There is no check after this; the call just has to return without touching the missing
    // clothes.
    p.current.clothesProperty = nullptr;
    p.FinishDressing();  // a look without clothes: nothing to do
}

TEST_F(Guests, FightTurnsBothAndShowsAngryFaces) {
    for (const bool thisOnTheRight : {true, false}) {
        SCOPED_TRACE(thisOnTheRight);
        // The caller stands at x = 2 or x = -2, and SetAsFighter moves the partner to the mirrored
        // x. Running both sides shows that the angle follows the side and not the caller: the
        // right one turns to 15 degrees and the left one to 160.
        People& a = guest("a", {thisOnTheRight ? 2.0f : -2.0f, 0, 5});
        People& b = guest("b");
        a.Init(Gender::male, 30);
        b.Init(Gender::female, 30);
        a.SetAsFighter(b);
        EXPECT_TRUE(a.isFighter);
        // The link goes one way. The caller holds the partner, and the partner knows nothing of
        // the caller, so Fight has to be called on a.
        EXPECT_FALSE(b.isFighter);
        EXPECT_FALSE(b.fightPartner);
        EXPECT_EQ(b.gender, Gender::male);
        EXPECT_FLOAT_EQ(b.object().position().x, -a.object().position().x);
        EXPECT_TRUE(a.object().child(6)->activeSelf() && b.object().child(6)->activeSelf());
        // Both blinks must be running now, or the checks at the end about which one stops would
        // mean nothing.
        ASSERT_TRUE(a.blinkTask().running());
        ASSERT_TRUE(b.blinkTask().running());

        a.Fight();
        EXPECT_NEAR(a.object().localEulerAngles().y, thisOnTheRight ? 15.0f : 160.0f, 1e-3f);
        EXPECT_NEAR(b.object().localEulerAngles().y, thisOnTheRight ? 160.0f : 15.0f, 1e-3f);
        for (People* who : {&a, &b}) {
            const Character_PropertyBlock& face = *who->current.charProperty;
            EXPECT_EQ(face.m_mouthExpresion, 3);
            EXPECT_EQ(face.m_eyebrowExpression, 1);
            // An open eye and a centred gaze must be set outright, since Fight can stop the
            // caller's blink task at a moment when the eyes are shut or looking aside.
            EXPECT_FALSE(face.m_blink);
            EXPECT_EQ(face.m_eyeDirection_horizontal, 0.0f);
            EXPECT_EQ(who->anim->getInteger("IdleFight"), 1);
        }
        EXPECT_EQ(a.runningTaskCount(), 0u) << "this guest's tasks stop";
        EXPECT_TRUE(b.blinkTask().running()) << "the partner's keep running";
    }
}

TEST_F(Guests, FightWithoutPartnerLogsAndDoesNothing) {
    People& p = guest();
    p.Init(Gender::male, 30);
    engine::LogCapture log;
    p.Fight();
    EXPECT_TRUE(log.contains("fightPartner"));
    // The missing partner is noticed before anything changes: the animator keeps 0 and the blink
    // task isn't stopped.
    EXPECT_EQ(p.anim->getInteger("IdleFight"), 0);
    EXPECT_TRUE(p.blinkTask().running());
}

TEST_F(Guests, WalkOnAnInactiveGuestOnlyRecentresTheModel) {
    People& p = guest();
    p.Init(Gender::male, 30);
    // The model is moved and turned inside its guest first, so that the recentring has something
    // to undo.
    p.male.obj->setLocalPosition({1, 2, 3});
    p.male.obj->setLocalEulerAngles({0, 40, 0});
    p.object().setActive(false);
    bool ready = false;
    p.Walk(
        {5, 0, 0}, true, [&] { ready = true; }, false);
    EXPECT_EQ(p.male.obj->localPosition(), Vec3(0, 0, 0));
    EXPECT_NEAR(p.male.obj->localEulerAngles().y, 0.0f, 1e-4f);
    EXPECT_EQ(p.runningTaskCount(), 0u);
    // 120 frames are 2 s, longer than the 1.3 s of a whole walk, so a move that had started would
    // have ended and called Ready by now.
    engine.stepFrames(120);
    EXPECT_EQ(p.object().localPosition(), Vec3(0, 0, 0));
    EXPECT_FALSE(ready);
}

TEST_F(Guests, WalkMovesWithTheWalkFlagThenIdlesAndCallsReady) {
    People& p = guest();
    p.Init(Gender::female, 30);
    // This is frame 1, the first term of the arrival sum below: 1 + 6 frames for 0.1 s + 72 frames
    // for 1.2 s gives frame 79.
    engine.step();
    int readyFrame = -1;
    int arrivedFrame = -1;
    const Vec3 to{4, 0, 2};
    p.Walk(
        to, true, [&] { readyFrame = static_cast<int>(engine.clock().frameCount()); }, false);
    EXPECT_FALSE(p.blinkTask().running()) << "a walk stops the idle blink";
    EXPECT_TRUE(p.current.charProperty->m_blink) << "eyes close as the walk starts";
    bool walkedWithFlag = false;
    // 150 frames leave ample room past frame 79 and end the loop if Ready never comes.
    for (int i = 0; i < 150 && readyFrame < 0; ++i) {
        engine.step();
        // Strictly between start and goal the guest is on the move, and on each of those frames
        // the walk flag must be set.
        if (p.object().localPosition() != Vec3(0, 0, 0) && p.object().localPosition() != to) {
            walkedWithFlag = walkedWithFlag || p.anim->getBool("Walk");
            EXPECT_TRUE(p.anim->getBool("Walk"));
        }
        if (arrivedFrame < 0 && p.object().localPosition() == to) {
            arrivedFrame = static_cast<int>(engine.clock().frameCount());
        }
    }
    EXPECT_TRUE(walkedWithFlag);
    EXPECT_EQ(p.object().localPosition(), to);
    EXPECT_FALSE(p.anim->getBool("Walk"));
    ASSERT_GT(arrivedFrame, 0);
    // 0.1 s eyes closed, 1.2 s on the way; Ready one frame after the move
    // ends (the move ends when it lands or one frame later).
    EXPECT_NEAR(arrivedFrame, 1 + 6 + 72, 2);
    EXPECT_GE(readyFrame, arrivedFrame + 1);
    EXPECT_LE(readyFrame, arrivedFrame + 2);
    EXPECT_TRUE(p.blinkTask().running()) << "blinking resumes";
}

TEST_F(Guests, IdleBlinkTimingAndOneTaskPerFace) {
    People& p = guest();
    p.Init(Gender::male, 30);
    p.Init(Gender::male, 30);
    EXPECT_EQ(p.runningTaskCount(), 1u) << "Init again replaces the blink task";

    // The reference stays valid through the later Init, because that one shows the same male look
    // with the same face.
    const Character_PropertyBlock& face = *p.current.charProperty;
    std::vector<int> closings;  // frames the eyes stay closed, per closing
    std::vector<int> gaps;      // open frames between closings
    std::set<float> gazes;
    bool closed = false;
    int run = 0;
    int firstClose = -1;
    // 2400 frames are 40 s, enough for several blink groups.
    for (int frame = 1; frame <= 60 * 40; ++frame) {
        engine.step();
        // run counts the frames in the present state and is stored when the state flips. If the
        // eyes close on frame 100, gaps gets 99; if they open on frame 106, closings gets 6. The
        // old value of closed picks the list, so it has to be updated after the push.
        if (face.m_blink != closed) {
            (closed ? closings : gaps).push_back(run);
            if (!closed && firstClose < 0) {
                firstClose = frame;
            }
            closed = face.m_blink;
            run = 0;
        }
        ++run;
        gazes.insert(face.m_eyeDirection_horizontal);
    }
    ASSERT_GE(firstClose, 0);
    EXPECT_LE(firstClose, 3 * 60 + 1);
    ASSERT_GE(closings.size(), 3u);
    for (int c : closings) {
        // One blink is 0.1 s, two in a row show as one closing of 0.2 s.
        EXPECT_TRUE((c >= 6 && c <= 7) || (c >= 12 && c <= 14)) << c;
    }
    // Entry 0 is the wait before the first closing, which may be shorter than 3 s, so the check
    // starts at 1.
    for (std::size_t i = 1; i < gaps.size(); ++i) {
        EXPECT_GE(gaps[i], 180) << "at least 3 s between blink groups";
    }
    for (float g : gazes) {
        EXPECT_TRUE(g == 0.0f || g == 0.6f || g == -0.6f) << g;
    }

    // A front look centres its gaze at every blink.
    p.male.isFront = true;
    p.Init(Gender::male, 30);
    // The gaze starts off centre, so reaching 0 must come from a blink. Once it has been 0 for a
    // frame, a later non-zero gaze fails.
    p.current.charProperty->m_eyeDirection_horizontal = 0.6f;
    int centred = 0;
    for (int frame = 0; frame < 60 * 20; ++frame) {
        engine.step();
        if (face.m_eyeDirection_horizontal == 0.0f) {
            ++centred;
        } else {
            EXPECT_EQ(centred, 0) << "off centre after a blink";
        }
    }
    EXPECT_GT(centred, 0);
}

TEST_F(Guests, ResetClothesWritesDefaultsWithoutApplying) {
    People& p = guest();
    p.Init(Gender::male, 30);
    Clothes_PropertyBlock& f = *p.female.clothesProperty;
    Clothes_PropertyBlock& m = *p.male.clothesProperty;
    // Front top 1 is applied here so that it can be seen: the reset then writes style 0 to the
    // male, while the renderer has to stay as it was.
    m.SetTopFront(1);
    const bool frontShown = m.m_renderer_topsFront[1]->object().activeSelf();
    p.ResetClothes();
    struct Case {
        const char* field;
        std::int32_t Clothes_PropertyBlock::*member;
        int female;
        int male;
    };
    using C = Clothes_PropertyBlock;
    // The reset covers both looks, though only the male is current. They differ in two fields:
    // bottom is 0 for the female and 2 for the male, and front is -1 and 0.
    const Case cases[] = {
        {"hat", &C::m_style_hat, -1, -1},           {"shoes", &C::m_style_shoes, 0, 0},
        {"bottom", &C::m_style_bottom, 0, 2},       {"dress", &C::m_style_dresses, -1, -1},
        {"shirt", &C::m_style_topPost, 0, 0},       {"front", &C::m_style_topFront, -1, 0},
        {"sweater", &C::m_style_lsSweater, -1, -1}, {"acc", &C::m_style_accesories, -1, -1},
        {"c hat", &C::m_color_hat, 0, 0},           {"c shirt", &C::m_color_topPost, 0, 0},
        {"c front", &C::m_color_topFront, 0, 0},    {"c acc", &C::m_color_accesories, 0, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.field);
        EXPECT_EQ(f.*k.member, k.female);
        EXPECT_EQ(m.*k.member, k.male);
    }
    EXPECT_EQ(m.m_renderer_topsFront[1]->object().activeSelf(), frontShown)
        << "nothing changes on screen until applied";
}

TEST_F(Guests, DrunkAndUndress) {
    People& p = guest();
    p.Init(Gender::female, 30);
    p.SetDrunk();
    EXPECT_TRUE(p.isDrunk);
    EXPECT_TRUE(p.female.charProperty->m_isDrunk);
    EXPECT_EQ(p.anim->controller(), drunkCtl);
    EXPECT_TRUE(p.object().child(5)->activeSelf());

    // These flags are set by hand so that Undress has something to clear besides the drunk state.
    p.isEdgy = true;
    p.correct = true;
    p.Undress();
    EXPECT_FALSE(p.isDrunk || p.isEdgy || p.correct || p.correctPhotoID);
    EXPECT_FALSE(p.object().child(5)->activeSelf());
    EXPECT_TRUE(shows(p.female)) << "the shown model stays";
    // Undress works on the guest's own flags and the effect child, not on the face, which keeps
    // m_isDrunk.
    EXPECT_TRUE(p.female.charProperty->m_isDrunk) << "and so does its face";
}

TEST_F(Guests, AssingFromCopiesTheFaceAndTraits) {
    People& a = guest("a");
    People& b = guest("b");
    a._name = "Ana";
    a.Init(Gender::female, 33);
    // The second guest starts with another gender and age, so both the look and the traits have to
    // change: from male and 20 to female and 33.
    b.Init(Gender::male, 20);
    b.AssingFrom(a);
    EXPECT_EQ(b._name, "Ana");
    EXPECT_EQ(b.age, 33);
    EXPECT_TRUE(shows(b.female));
    EXPECT_EQ(b.current.charProperty->m_skinColor, a.current.charProperty->m_skinColor);
    EXPECT_EQ(b.current.charProperty->m_hairStyle, a.current.charProperty->m_hairStyle);
    EXPECT_EQ(b.current.charProperty->m_noseStyle, a.current.charProperty->m_noseStyle);
}

}  // namespace
}  // namespace casting
