/*
 * Drives GameManager inside a scene built by the GameScene fixture and checks what it shows,
 * stores and sends. A full run starts a level, decides every clipboard candidate, runs the casting
 * intro and then hires or rejects with NextActor, in that order, because the casting works on the
 * selectedActors that the clipboard leaves behind. The level, the current actor and the clipboard
 * flag are static, so tests build a scene and start a level before relying on them. Waits are
 * counted in frames of 1/60 s.
 */
#include "gameplay/game_manager.h"

#include <algorithm>
#include <optional>
#include <set>

#include <gtest/gtest.h>

#include "engine/log.h"
#include "input/input_manager.h"
#include "support/game_scene.h"

namespace casting {
namespace {

using nlohmann::json;
using test::GameScene;
using test::GameSceneOptions;
using test::LevelSpec;

// Gives the animator state that acts an emotion, so the intro test can check the state actually
// playing as well as the Emotion integer.
const char* stateName(ActingType e) {
    switch (e) {
        case ActingType::sad:
            return "Sad";
        case ActingType::joy:
            return "Joy";
        case ActingType::scared:
            return "Scared";
        case ActingType::anger:
            return "Anger";
    }
    return "";
}

// Tells a missing key from a stored value, so a test can demand that nothing was written, as with
// UnlockedLevel3 after the last level.
std::optional<int> stored(const engine::KeyValueStore& store, const std::string& key) {
    if (!store.hasKey(key)) {
        return std::nullopt;
    }
    return store.getInt(key);
}

// One number describes a whole look: the remainders keep each property in its own range, so look 9
// gives 9 % 8 = 1 for the first, 9 % 4 = 1 for the second and 9 % 10 = 9 for the third. The flags
// are passed in rather than worked out, and with the last one fixed at true, meets alone decides
// whether the candidate fits, whatever the age and gender.
ActorPtr candidate(bool meets, Gender g, int look = 0) {
    return std::make_shared<Actor>(ActingType::sad, 30, g, look % 8, look % 4, look % 10, look % 5,
                                   look % 14, look % 3, look % 5, meets, true);
}

// ---- start-up ------------------------------------------------------------------

// The fixture's catalogue has three levels; a stored level outside it (a save
// from a larger catalogue, or edited by hand) opens at the nearest one.
TEST(GameManagerStartUp, RestoresTheLastLevelIntoTheLabel) {
    struct Case {
        std::optional<int> lastLevel;
        int level;
        const char* label;
    };
    // Levels are stored from zero and labelled from one: a stored 4 is clamped to 2 and shown as
    // LVL 3.
    for (const Case& c : {Case{1, 1, "LVL 2"}, Case{std::nullopt, 0, "LVL 1"}, Case{4, 2, "LVL 3"},
                          Case{99999, 2, "LVL 3"}, Case{-7, 0, "LVL 1"}}) {
        // The capture must exist before the scene, because the clamping message is written while
        // the manager starts up.
        engine::LogCapture log;
        GameSceneOptions o;
        // The stored level is read at start-up, so it has to be in the store before the scene is
        // complete; setting it afterwards would not reach the label.
        o.prepareStore = [&](engine::KeyValueStore& s) {
            if (c.lastLevel) {
                s.setInt("LastLevel", *c.lastLevel);
            }
        };
        GameScene g(o);
        EXPECT_EQ(GameManager::Level(), c.level);
        EXPECT_EQ(g.object("LevelLabel").getComponent<engine::RichText>()->text(), c.label);
        EXPECT_EQ(GameManager::instance.get(), g.gm);
        // A fresh store opens level 0 without a message. Comparing with this flag catches a
        // message that should not be there as well as a missing one.
        const bool clamped = c.lastLevel && *c.lastLevel != c.level;
        EXPECT_EQ(log.contains("is outside the catalogue of 3 levels; clamped to " +
                               std::to_string(c.level)),
                  clamped)
            << "LastLevel " << c.lastLevel.value_or(0);
    }
}

TEST(GameManagerStartUp, StartsBothSdksWithTheBuildSettings) {
    GameScene g;
    EXPECT_TRUE(g.social->isInitialized());
    ASSERT_TRUE(g.attribution->isStarted());
    json init;
    // The sink holds records of several kinds, so the start of the attribution SDK is picked out
    // by its sdk and event fields. If it is absent, init stays null and value() throws on it,
    // which fails the test too.
    for (std::size_t i = 0; i < g.events->lines().size(); ++i) {
        const json r = g.events->record(i);
        if (r.value("sdk", "") == "attribution" && r.value("event", "") == "init") {
            init = r;
        }
    }
    EXPECT_EQ(init.value("appId", ""), GameScene::kAppId);
    // The event carries a fingerprint and not the key itself, so the expected text is computed
    // from the key with the SDK's own function.
    EXPECT_EQ(init.value("keyFingerprint", ""),
              engine::AttributionSdk::keyFingerprint(GameScene::kDeveloperKey));
}

// ---- level start and the clipboard ---------------------------------------------

TEST(GameManagerLevelStart, ResetsTheRunAndShowsTheFirstCandidate) {
    GameScene g;
    g.startLevel(0);
    // Leaves behind what the next start has to put right: a filled cast, and below it a turned
    // slot, lit stars and hidden hands. Without this the checks after startLevel(1) could pass on
    // a scene that was never touched.
    g.decideClipboard([](const Actor&) { return true; });
    g.slot(0).setLocalEulerAngles({0.0f, 180.0f, 0.0f});
    for (engine::SceneObject* star : g.object("Stars").children()) {
        star->setActive(true);
    }
    g.object("Hands").setActive(false);

    g.startLevel(1);
    EXPECT_EQ(GameManager::currentActor, 0);
    EXPECT_TRUE(g.gm->selectedActors.empty());
    EXPECT_EQ(g.gm->scoreSlider->value(), 1.0f);
    EXPECT_TRUE(InputManager::isClipboard);
    EXPECT_TRUE(engine::approximately(g.slot(0).localEulerAngles(), engine::Vec3(0.0f)));
    const auto& stars = g.object("Stars").children();
    EXPECT_TRUE(stars[0]->activeSelf()) << "star 0 keeps its state";
    EXPECT_FALSE(stars[1]->activeSelf());
    EXPECT_FALSE(stars[2]->activeSelf());
    EXPECT_TRUE(g.object("Hands").activeSelf()) << "the main camera's first child is shown";

    ASSERT_EQ(g.gm->actors.size(), 4u);
    const Actor& first = *g.gm->actors[0];
    EXPECT_EQ(g.gm->gender->sprite.name,
              first.gender == Gender::male ? "symbol_male" : "symbol_female");
    EXPECT_EQ(g.gm->ageNumber->text(), std::to_string(first.age));
    EXPECT_EQ(g.gm->comparation, Comparation::MoreThan);
    EXPECT_EQ(g.gm->ageRule, 30);
    EXPECT_EQ(g.gm->wrongActorGender, 0);
}

// Next tapped on the score window while the hired actor still walks off: the
// walk is stopped with the game's tasks, and the slot, dressed anew for the
// next cast, would stand on the stage before anyone walks on.
TEST(GameManagerLevelStart, PutsAwayAnActorWhoseWalkOffWasCutShort) {
    GameScene g;
    g.startLevel(0);
    g.decideClipboard([](const Actor& a) { return a.meetsClipboard(); });
    g.runCastingIntro();
    g.gm->NextActor(true);
    // The two asserts that follow guard the setup: the hired actor must have moved towards
    // positive x and still be shown, or cutting the walk short would prove nothing.
    g.engine.stepFrames(20);
    ASSERT_TRUE(g.slot(0).activeSelf()) << "still walking";
    ASSERT_GT(g.slot(0).position().x, 0.5f);
    // Stopping the task also drops its last steps, which would hide the slot and return it to the
    // mark. The next level has to do both itself.
    g.gm->stopAllTasks();

    g.startLevel(1);
    g.decideClipboard([](const Actor& a) { return a.meetsClipboard(); });
    for (engine::SceneObject* s : g.actorParent->children()) {
        EXPECT_FALSE(s->activeSelf()) << s->name();
    }
    EXPECT_TRUE(engine::approximately(g.slot(0).position(), engine::Vec3(0.0f, 0.0f, 2.0f)))
        << "back on the mark, where the walk would have put it";
}

TEST(GameManagerLevelStart, ReleasesThePreviousLevelsPhotographs) {
    GameScene g;
    g.startLevel(0);
    // Counted after the first start, so the number already includes one level's photographs. Each
    // restart has to free as many textures as it makes; a leak would grow over the three rounds.
    const std::size_t textures = engine::Texture::liveCount();
    for (int i = 0; i < 3; ++i) {
        g.startLevel(0);
    }
    EXPECT_EQ(engine::Texture::liveCount(), textures);
}

TEST(GameManagerLevelStart, ShowsOneIconPerClipboardRule) {
    LevelSpec two = test::defaultLevels()[0];
    LevelSpec one;
    one.actorNumber = 3;
    one.clipboard = {test::genderRule(Gender::female)};
    GameSceneOptions o;
    o.levels = {two, one};
    GameScene g(o);

    g.startLevel(0);
    engine::SceneObject& icons = g.object("Icons");
    ASSERT_EQ(icons.childCount(), 2u);
    EXPECT_EQ(icons.child(1)->name(), "IMG_1");
    // Sorted by rule type: the age rule first.
    EXPECT_EQ(icons.child(0)->getComponent<engine::Image>()->sprite.name, "icon_more");
    EXPECT_EQ(icons.child(1)->getComponent<engine::Image>()->sprite.name, "icon_no_male");
    EXPECT_TRUE(icons.child(1)->activeSelf());

    // Going from two rules to one hides the spare icon and keeps it for reuse, so the child count
    // stays at 2.
    g.startLevel(1);
    EXPECT_EQ(icons.childCount(), 2u);
    EXPECT_TRUE(icons.child(0)->activeSelf());
    EXPECT_FALSE(icons.child(1)->activeSelf());
    EXPECT_EQ(icons.child(0)->getComponent<engine::Image>()->sprite.name, "icon_no_female");
}

TEST(GameManagerClipboard, ScoresTheDecisions) {
    // Positions 1 and 3 meet every rule; 0 and 2 each break one.
    struct Case {
        std::vector<bool> accept;
        float score;
    };
    // The score becomes 2 when at least one candidate is accepted and every accepted one fits;
    // otherwise it stays at 1. Passing over a fitting candidate costs nothing, as the second row
    // shows.
    const Case cases[] = {
        {{false, true, false, true}, 2.0f},  // only candidates who meet the rules
        {{false, true, false, false}, 2.0f},
        {{false, false, false, false}, 1.0f},  // nobody accepted
        {{true, true, false, true}, 1.0f},     // a rule-breaker first caps the score
        {{false, true, true, false}, 1.0f},    // a rule-breaker after a good one
    };
    for (const Case& c : cases) {
        GameScene g;
        g.startLevel(0);
        std::vector<ActorPtr> expected;
        for (std::size_t i = 0; i < c.accept.size(); ++i) {
            // Guards the table above: its scores hold only while the rule-breakers stand at the
            // even positions.
            ASSERT_EQ(g.gm->actors[i]->meetsClipboard(), i % 2 == 1);
            if (c.accept[i]) {
                expected.push_back(g.gm->actors[i]);
            }
        }
        // The callback ignores the actor and reads its answers from the table, so it depends on
        // being asked once per candidate, in list order.
        std::size_t next = 0;
        g.decideClipboard([&](const Actor&) { return c.accept[next++]; });

        EXPECT_EQ(g.gm->scoreSlider->value(), c.score);
        const auto& stars = g.object("Stars").children();
        for (std::size_t i = 0; i < stars.size(); ++i) {
            // Star i is lit when the score is above i: a score of 2 lights stars 0 and 1 and
            // leaves star 2 dark.
            EXPECT_EQ(stars[i]->activeSelf(), c.score > static_cast<float>(i)) << "star " << i;
        }
        if (!expected.empty()) {
            EXPECT_EQ(g.gm->selectedActors, expected) << "the same records, in acceptance order";
        } else {
            EXPECT_EQ(g.gm->selectedActors.size(), 3u) << "three filling candidates";
        }
        EXPECT_FALSE(InputManager::isClipboard);
        // The index starts again at 0 because from here it counts through selectedActors and no
        // longer through the clipboard list.
        EXPECT_EQ(GameManager::currentActor, 0);
    }
}

TEST(GameManagerClipboard, ShowsEachNextCandidate) {
    GameScene g;
    g.startLevel(0);
    g.gm->ChangePhoto(false);
    const Actor& second = *g.gm->actors[1];
    EXPECT_EQ(GameManager::currentActor, 1);
    EXPECT_EQ(g.gm->ageNumber->text(), std::to_string(second.age));
    EXPECT_EQ(g.gm->gender->sprite.name,
              second.gender == Gender::male ? "symbol_male" : "symbol_female");
}

// ---- photographs ---------------------------------------------------------------

TEST(GameManagerPhotographs, ClipboardPhotoShowsOnlyTheCandidatesModelForOneFrame) {
    GameScene g;
    // The level is started by hand with no frame stepped, so the photo stage can be seen while the
    // picture is still pending.
    GameManager::SetLevel(0);
    g.gm->StartLevel();
    // The value of the gender is also the index of its model under the client object, so 1 - g0 is
    // the other model, which must stay out of the picture.
    const auto g0 = static_cast<std::size_t>(g.gm->actors[0]->gender);
    EXPECT_TRUE(g.photoStage->activeSelf());
    EXPECT_TRUE(g.client->child(g0)->activeSelf());
    EXPECT_FALSE(g.client->child(1 - g0)->activeSelf());
    g.engine.step();
    EXPECT_FALSE(g.photoStage->activeSelf());
    const auto& pixels = g.gm->actors[0]->photoTexture->pixels();
    EXPECT_TRUE(std::any_of(pixels.begin(), pixels.end(), [](std::uint8_t b) { return b != 0; }))
        << "the candidate is in the picture";
}

TEST(GameManagerPhotographs, EachCandidateGetsAPhotographOfItsOwnLook) {
    GameScene g;
    g.startLevel(0);
    // Swaps in a one-actor list and takes its picture, which is ready after one frame. The lambda
    // returns by value, so the pixels are a copy that later photographs cannot change.
    auto photograph = [&](ActorPtr a) {
        g.gm->actors = {a};
        GameManager::currentActor = 0;
        g.gm->startTask(g.gm->TakePhoto());
        g.engine.step();
        return a->photoTexture->pixels();
    };
    const auto first = photograph(candidate(true, Gender::female, 1));
    const auto sameLook = photograph(candidate(true, Gender::female, 1));
    auto other = candidate(true, Gender::female, 1);
    // Look 1 gives eye colour 1, so this changes a single property. The equal pictures of the two
    // look 1 actors show that rendering repeats exactly, which is what makes a difference here
    // meaningful.
    other->eyeColor = 7;
    const auto otherEyes = photograph(other);
    const auto male = photograph(candidate(true, Gender::male, 1));
    EXPECT_EQ(first, sameLook);
    EXPECT_NE(first, otherEyes);
    EXPECT_NE(first, male);
}

// ---- the casting intro and decisions -------------------------------------------

TEST(GameManagerCasting, IntroOpensTheCastAndPutsTheFirstActorOnStage) {
    GameScene g;
    g.startLevel(0);
    g.decideClipboard([](const Actor& a) { return a.meetsClipboard(); });
    engine::LogCapture log;
    engine::TaskHandle intro = g.gm->startTask(g.gm->IESetUpActors());

    // Counted from the start of the intro, the checks fall at 12 frames (0.2 s), 18 (0.3 s), 108
    // (1.8 s) and 138 (2.3 s). The bubble therefore opens between the first two and the camera
    // starts between the last two.
    g.engine.stepFrames(12);  // 0.2 s
    EXPECT_FALSE(g.transitionBubble->isVisible());
    g.engine.stepFrames(6);
    EXPECT_TRUE(g.transitionBubble->isVisible());
    EXPECT_EQ(g.object("TransitionBubble").child(0)->getComponent<engine::RichText>()->text(),
              "OPEN CAST!");
    EXPECT_TRUE(g.transitionBubble->hidePending());
    g.engine.stepFrames(90);  // 1.5 s: hidden again after its 1.25 s
    EXPECT_FALSE(g.transitionBubble->isVisible());
    EXPECT_FALSE(g.cameraAnimator->getBool("GameStart"));

    g.engine.stepFrames(30);  // past 2.25 s: the director is ready, the camera moves
    EXPECT_TRUE(g.cameraAnimator->getBool("GameStart"));
    EXPECT_TRUE(g.directorAnimator->currentStateInfo(0).isName("Ready"));
    EXPECT_TRUE(intro.running()) << "waits for the camera move to end";
    EXPECT_FALSE(g.slot(0).activeSelf());

    // The intro ends when the camera move has played through, which the normalized time of at
    // least 1 below confirms. The limit of 60 frames turns a stuck intro into a failure instead of
    // an endless wait.
    ASSERT_TRUE(g.engine.stepUntil([&] { return !intro.running(); }, 60));
    EXPECT_TRUE(g.cameraAnimator->currentStateInfo(0).isName("CameraToGamePlay"));
    EXPECT_GE(g.cameraAnimator->currentStateInfo(0).normalizedTime, 1.0f);
    EXPECT_TRUE(g.slot(0).activeSelf());
    EXPECT_TRUE(log.contains("currentActor: 0"));
    // Two of the four candidates meet the rules, those at positions 1 and 3, and both were
    // accepted.
    EXPECT_TRUE(log.contains("selectedActors: 2"));
    const Actor& first = *g.gm->selectedActors[0];
    EXPECT_EQ(g.slotAnimator(0).getInteger("Emotion"), static_cast<int>(first.emotion));
    // The Emotion integer is set at once, but the animator changes state when it is next updated,
    // so the state can be checked only after a frame.
    g.engine.step();
    EXPECT_TRUE(g.slotAnimator(0).currentStateInfo(0).isName(stateName(first.emotion)));
}

TEST(GameManagerCasting, ShowsOneIconPerActingRule) {
    LevelSpec three;
    three.actorNumber = 3;
    three.clipboard = {test::genderRule(Gender::female)};
    three.acting = {ActingType::anger, ActingType::sad, ActingType::scared};
    LevelSpec one = three;
    one.acting = {ActingType::joy};
    GameSceneOptions o;
    o.levels = {three, one};
    GameScene g(o);
    engine::SceneObject& icons = g.object("Icons");

    g.startLevel(0);
    // The level starts on the clipboard with its single gender rule. The icons for the three
    // acting rules come with UpdateUIGameplay, which the test calls directly instead of playing
    // through the clipboard.
    ASSERT_EQ(icons.childCount(), 1u);
    g.gm->UpdateUIGameplay();
    ASSERT_EQ(icons.childCount(), 3u);
    // Icons added here are numbered by their place counted from one, so child 1 is IMG_2. The
    // clipboard's added icon at the same place is IMG_1, so a lookup by name has to know which
    // stage made the icon.
    EXPECT_EQ(icons.child(1)->name(), "IMG_2");
    EXPECT_EQ(icons.child(2)->name(), "IMG_3");
    // The icons follow the order in which the level lists its acting rules.
    const char* expected[] = {"icon_anger", "icon_sad", "icon_scared"};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_TRUE(icons.child(i)->activeSelf());
        EXPECT_EQ(icons.child(i)->getComponent<engine::Image>()->sprite.name, expected[i]);
    }

    g.startLevel(1);
    g.gm->UpdateUIGameplay();
    // As on the clipboard, icons beyond the rules are hidden and not removed, and the first one
    // gets the new level's sprite.
    EXPECT_EQ(icons.childCount(), 3u);
    EXPECT_TRUE(icons.child(0)->activeSelf());
    EXPECT_FALSE(icons.child(1)->activeSelf());
    EXPECT_FALSE(icons.child(2)->activeSelf());
    EXPECT_EQ(icons.child(0)->getComponent<engine::Image>()->sprite.name, "icon_joy");
}

TEST(GameManagerCasting, RejectWalksTheActorOffAndBringsTheNext) {
    GameScene g;
    g.startLevel(0);
    g.decideClipboard([](const Actor& a) { return a.meetsClipboard(); });
    g.runCastingIntro();
    const ActorPtr second = g.gm->selectedActors[1];

    // One call does two things: the index and the second slot move on at once, while the first
    // actor walks off over the following frames. Both actors are therefore shown for a while, each
    // in a separate slot.
    g.gm->NextActor(false);
    EXPECT_EQ(GameManager::currentActor, 1);
    EXPECT_TRUE(g.slot(1).activeSelf());
    EXPECT_EQ(g.slotAnimator(1).getInteger("Emotion"), static_cast<int>(second->emotion));
    EXPECT_TRUE(g.directorAnimator->getBool("React"));
    EXPECT_FALSE(g.directorAnimator->getBool("Success"));
    g.engine.step();
    EXPECT_TRUE(g.slotAnimator(0).currentStateInfo(0).isName("Leave"));
    EXPECT_LT(g.slot(0).position().x, 0.0f) << "walking towards the entrance";
    // With the step above this makes 33 frames, a little over half a second. By then the slot is
    // hidden and back on its mark, ready to be used again.
    g.engine.stepFrames(32);
    EXPECT_FALSE(g.slot(0).activeSelf());
    EXPECT_TRUE(engine::approximately(g.slot(0).position(), engine::Vec3(0.0f, 0.0f, 2.0f)));
}

TEST(GameManagerCasting, DirectorSucceedsOnlyOnTheLastCandidateOfTheClipboard) {
    GameScene g;
    g.startLevel(0);
    // Accepting all four makes the cast as long as the clipboard list. Rejecting actors 0 to 2
    // leaves Success off; deciding actor 3 sets it, although that actor is rejected as well.
    g.decideClipboard([](const Actor&) { return true; });
    g.runCastingIntro();
    for (int i = 0; i < 3; ++i) {
        g.gm->NextActor(false);
        EXPECT_FALSE(g.directorAnimator->getBool("Success")) << "actor " << i;
    }
    g.gm->NextActor(false);
    EXPECT_TRUE(g.directorAnimator->getBool("Success"));
}

TEST(GameManagerCasting, BubbleLinesAnswerTheDecision) {
    GameScene g;
    g.startLevel(0);
    std::set<std::string> afterAccept;
    std::set<std::string> afterReject;
    // The line is drawn at random from three per answer, so 200 rounds make it practically certain
    // that each one turns up. Comparing whole sets also shows that no line meant for the other
    // answer slips in.
    for (int i = 0; i < 200; ++i) {
        g.gm->NextUI(true);
        afterAccept.insert(g.gm->gameplayBubbleText->text());
        g.gm->NextUI(false);
        afterReject.insert(g.gm->gameplayBubbleText->text());
    }
    EXPECT_EQ(afterAccept, (std::set<std::string>{"yes 0", "yes 1", "yes 2"}));
    EXPECT_EQ(afterReject, (std::set<std::string>{"no 3", "no 4", "no 5"}));

    // A new scene, so that the timing starts from a single bubble and not from the 400 shown
    // above.
    GameScene h;
    h.startLevel(0);
    h.gm->NextUI(true);
    EXPECT_TRUE(h.gameplayBubble->isVisible());
    h.engine.stepFrames(115);  // 1.92 s
    EXPECT_TRUE(h.gameplayBubble->isVisible());
    // Now 121 frames, or 2.02 s, have passed, so hiding begins between 1.92 s and here. Either
    // state is accepted because the length of the hiding animation is not what is being tested.
    h.engine.stepFrames(6);
    EXPECT_TRUE(h.gameplayBubble->state() == engine::UIViewState::Hiding ||
                h.gameplayBubble->state() == engine::UIViewState::Hidden);
}

TEST(GameManagerCasting, HirePhotographsTheActorForTheScoreWindow) {
    GameScene g;
    g.startLevel(0);
    g.decideClipboard([](const Actor& a) { return a.meetsClipboard(); });
    g.runCastingIntro();
    const auto g0 = static_cast<std::size_t>(g.gm->selectedActors[0]->gender);
    g.gm->NextActor(true);
    EXPECT_TRUE(g.photoStage->activeSelf());
    EXPECT_TRUE(g.client->child(g0)->activeSelf());
    EXPECT_TRUE(engine::approximately(g.slot(0).localEulerAngles().y, 180.0f));
    // The picture is taken over one frame, so the stage is still up before this step and the score
    // window's photo can be read after it.
    g.engine.step();
    EXPECT_FALSE(g.photoStage->activeSelf());

    engine::Image& photo = *g.object("Photo").getComponent<engine::Image>();
    ASSERT_TRUE(photo.sprite.texture);
    const engine::Texture& t = *photo.sprite.texture;
    EXPECT_EQ(t.width(), 128);
    EXPECT_EQ(t.height(), 128);
    EXPECT_EQ(t.format(), engine::TextureFormat::RGBA32);
    // A full mipmap chain for 128 pixels: 128, 64, 32, 16, 8, 4, 2 and 1 make eight levels.
    EXPECT_EQ(t.mipmapCount(), 8);
    EXPECT_EQ(photo.sprite.rect, engine::Vec4(0.0f, 0.0f, 128.0f, 128.0f));
    EXPECT_EQ(photo.sprite.pivot, engine::Vec2(0.5f, 0.5f));
    EXPECT_GE(t.updateCount(), 1u);
    const engine::Texture& target = *g.gm->photoTexture;
    // Samples a grid of 15 rows by 19 columns instead of all 16384 pixels. Alpha is left out of
    // the comparison; the colours must match the render target exactly.
    for (int y = 0; y < 128; y += 9) {
        for (int x = 0; x < 128; x += 7) {
            const engine::Color a = t.getPixel(x, y);
            const engine::Color b = target.getPixel(x, y);
            ASSERT_EQ(engine::Vec3(a.r, a.g, a.b), engine::Vec3(b.r, b.g, b.b)) << x << "," << y;
        }
    }
}

// ---- outcomes and the progress store -------------------------------------------

enum class Hire { Right, Wrong, Nobody };

// Plays level `level` accepting exactly the candidates who meet every rule
// (clipboard score 2), then decides the cast as `hire` says.
void playLevel(GameScene& g, int level, Hire hire) {
    g.startLevel(level);
    g.decideClipboard([](const Actor& a) { return a.meetsClipboard(); });
    g.runCastingIntro();
    const int cast = static_cast<int>(g.gm->selectedActors.size());
    for (int i = 0; i < cast; ++i) {
        const bool right = i == g.gm->correctActorIndex;
        // Wrong takes the first actor who is not the right one: if the right one stands at 0, that
        // actor is rejected and actor 1 is hired. Nobody makes this false throughout, so the loop
        // rejects the whole cast.
        const bool take = (hire == Hire::Right && right) || (hire == Hire::Wrong && !right);
        g.gm->NextActor(take);
        if (take) {
            // A hire decides the level, so the rest of the cast is left undecided.
            return;
        }
        g.engine.step();
    }
}

TEST(GameManagerOutcome, WritesProgressAndSendsEventsAsTheOutcomeSays) {
    // An empty optional means that the key is absent, both in the store before the run and in what
    // is expected after it.
    struct Case {
        const char* name;
        int level;  // of three; 2 is the last
        Hire hire;
        std::optional<int> lastLevelBefore;
        std::optional<int> bestBefore;
        std::optional<int> lastLevelAfter;
        std::optional<int> unlockAfter;  // of level + 1
        std::optional<int> bestAfter;
        std::vector<std::pair<std::string, json>> events;
    };
    const json level1 = {{"Level", 1}};
    // A right hire on level 0 sets LastLevel to 1 even over a stored 2, and unlocks level 1. A
    // wrong hire on level 1 moves a stored 0 or 1 to 2 but unlocks nothing. On level 2, the last,
    // there is no next level, so LastLevel stays as it was and no unlock key appears.
    const Case cases[] = {
        {"fresh store, right hire",
         0,
         Hire::Right,
         {},
         {},
         1,
         1,
         3,
         {{"Level", {{"LevelNumber", 0}, {"Stars", 3}}}}},
        {"replay below LastLevel",
         0,
         Hire::Right,
         2,
         {},
         1,
         1,
         3,
         {{"Level", {{"LevelNumber", 0}, {"Stars", 3}}}}},
        {"last level",
         2,
         Hire::Right,
         2,
         {},
         2,
         {},
         3,
         {{"Level", {{"LevelNumber", 2}, {"Stars", 3}}}}},
        {"equal best score", 0, Hire::Right, {}, 3, 1, 1, 3, {}},
        {"wrong hire, LastLevel below",
         1,
         Hire::Wrong,
         0,
         {},
         2,
         {},
         2,
         {{"Level", level1}, {"Level", {{"LevelNumber", 1}, {"Stars", 2}}}, {"Level", level1}}},
        {"wrong hire, LastLevel equal",
         1,
         Hire::Wrong,
         1,
         {},
         2,
         {},
         2,
         {{"Level", level1}, {"Level", {{"LevelNumber", 1}, {"Stars", 2}}}, {"Level", level1}}},
        {"wrong hire, LastLevel above",
         1,
         Hire::Wrong,
         2,
         {},
         2,
         {},
         2,
         {{"Level", level1}, {"Level", {{"LevelNumber", 1}, {"Stars", 2}}}}},
        {"wrong hire, last level",
         2,
         Hire::Wrong,
         0,
         {},
         0,
         {},
         2,
         {{"Level", {{"Level", 2}}}, {"Level", {{"LevelNumber", 2}, {"Stars", 2}}}}},
        {"everyone rejected", 1, Hire::Nobody, 1, 1, 1, {}, 1, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GameSceneOptions o;
        o.prepareStore = [&](engine::KeyValueStore& s) {
            if (c.lastLevelBefore) {
                s.setInt("LastLevel", *c.lastLevelBefore);
            }
            // With a stored best of 3, a right hire only equals it, so no score event is expected.
            // In the last row the stored 1 has to survive a failed run.
            if (c.bestBefore) {
                s.setInt("LevelScore" + std::to_string(c.level), *c.bestBefore);
            }
        };
        GameScene g(o);
        // Counts what start-up has already sent, so that the comparison below covers this run
        // alone, in content and in order.
        const std::size_t eventsBefore = g.appEvents().size();
        playLevel(g, c.level, c.hire);
        // 80 frames are 1.33 s, past the point between 1.2 s and 1.3 s where the window opens, so
        // anything written or sent at that moment is included.
        g.engine.stepFrames(80);

        EXPECT_EQ(stored(*g.store, "LastLevel"), c.lastLevelAfter);
        EXPECT_EQ(stored(*g.store, "UnlockedLevel" + std::to_string(c.level + 1)), c.unlockAfter);
        EXPECT_EQ(stored(*g.store, "LevelScore" + std::to_string(c.level)), c.bestAfter);
        auto events = g.appEvents();
        events.erase(events.begin(), events.begin() + static_cast<std::ptrdiff_t>(eventsBefore));
        EXPECT_EQ(events, c.events);
    }
}

TEST(GameManagerOutcome, ScoreWindowOpensAfterTheDelayWithItsStars) {
    GameScene g;
    engine::LogCapture log;
    playLevel(g, 0, Hire::Right);
    EXPECT_TRUE(log.contains("Level: 0"));
    // Two points come from a faultless clipboard and the third from the right hire. The slider
    // shows them at once, before the window opens.
    EXPECT_EQ(g.gm->scoreSlider->value(), 3.0f);
    EXPECT_FALSE(g.object("Tutorial").activeSelf()) << "the prompt goes with the hire";
    g.engine.stepFrames(72);  // 1.2 s
    EXPECT_FALSE(g.scoreScreen->activeSelf());
    g.engine.stepFrames(6);
    EXPECT_TRUE(g.scoreScreen->activeSelf());
    for (engine::SceneObject* star : g.object("ScoreStars").children()) {
        EXPECT_TRUE(star->activeSelf());
    }

    GameScene w;
    // The clipboard is again faultless, so the score is 2 before the wrong hire and the third star
    // is the one left dark.
    playLevel(w, 1, Hire::Wrong);
    w.engine.stepFrames(80);
    const auto& stars = w.object("ScoreStars").children();
    EXPECT_TRUE(stars[0]->activeSelf());
    EXPECT_TRUE(stars[1]->activeSelf());
    EXPECT_FALSE(stars[2]->activeSelf()) << "a wrong hire keeps the clipboard score";
}

TEST(GameManagerOutcome, FailWindowFollowsTheLastRejection) {
    GameScene g;
    engine::LogCapture log;
    playLevel(g, 0, Hire::Nobody);
    EXPECT_TRUE(g.gm->levelDecided());
    // The fail window is an invocation pending under this name, which lets a test see that it is
    // due, or that it was cancelled, without waiting.
    EXPECT_TRUE(g.gm->isInvoking("ShowFailScreen"));
    g.engine.stepFrames(72);
    // This scene has no SCR_UIManager, so the logged message is what shows when the window is
    // asked for: not by 1.2 s, but by 1.3 s.
    EXPECT_FALSE(log.contains("no SCR_UIManager to show the fail window"));
    g.engine.stepFrames(6);
    EXPECT_TRUE(log.contains("no SCR_UIManager to show the fail window"))
        << "the fail window was asked for";
    EXPECT_FALSE(g.scoreScreen->activeSelf());
}

TEST(GameManagerOutcome, DecisionsAfterTheDecidingSwipeAreIgnored) {
    GameScene g;
    playLevel(g, 0, Hire::Right);
    // The actor, the number of event lines and the score are compared after one more acceptance
    // and one more rejection; a second outcome would change at least one of them.
    const int actor = GameManager::currentActor;
    const std::size_t events = g.events->lines().size();
    const std::string line = g.gm->gameplayBubbleText->text();
    g.gm->NextActor(true);
    g.gm->NextActor(false);
    EXPECT_EQ(GameManager::currentActor, actor);
    EXPECT_EQ(g.events->lines().size(), events);
    EXPECT_EQ(g.gm->scoreSlider->value(), 3.0f);

    // The other way to decide a level: after the last rejection there is no next actor, so further
    // decisions must leave the index alone and a late hire must not record a score.
    GameScene f;
    playLevel(f, 0, Hire::Nobody);
    const int past = GameManager::currentActor;
    f.gm->NextActor(false);
    f.gm->NextActor(true);
    EXPECT_EQ(GameManager::currentActor, past);
    EXPECT_FALSE(f.store->hasKey("LevelScore0"));

    // A new level takes decisions again and drops the old window.
    f.startLevel(0);
    EXPECT_FALSE(f.gm->levelDecided());
    EXPECT_FALSE(f.gm->isInvoking("ShowFailScreen"));
}

TEST(GameManagerOutcome, ObserverFollowsTheRun) {
    struct Case {
        Hire hire;
        const char* outcome;
        int stars;
    };
    for (const Case& c : {Case{Hire::Right, "hired_right", 3}, Case{Hire::Wrong, "hired_wrong", 2},
                          Case{Hire::Nobody, "failed", 0}}) {
        GameScene g;
        std::vector<std::pair<std::string, json>> seen;
        // The observer is attached before the level starts, since level_start is the first event
        // expected.
        g.gm->observer = [&](const std::string& event, const json& fields) {
            seen.emplace_back(event, fields);
        };
        playLevel(g, 1, c.hire);
        // The shortest run has one level_start, four clipboard decisions, casting_start, one
        // casting decision and level_end, which makes eight. Stopping here keeps the fixed indices
        // below in range.
        ASSERT_GE(seen.size(), 8u);
        EXPECT_EQ(seen[0].first, "level_start");
        EXPECT_EQ(seen[0].second["level"], 1);
        for (int i = 1; i <= 4; ++i) {
            EXPECT_EQ(seen[static_cast<std::size_t>(i)].first, "clipboard_decision");
            // Event i belongs to candidate i - 1, and the fitting candidates stand at the odd
            // positions, so the accepted ones are events 2 and 4.
            EXPECT_EQ(seen[static_cast<std::size_t>(i)].second["accepted"], i % 2 == 0);
        }
        EXPECT_EQ(seen[5].first, "casting_start");
        EXPECT_EQ(seen[6].first, "casting_decision");
        EXPECT_EQ(seen.back().first, "level_end");
        EXPECT_EQ(seen.back().second["outcome"], c.outcome);
        // A failed run reports no stars, although the faultless clipboard had earned two.
        EXPECT_EQ(seen.back().second["stars"], c.stars);
        EXPECT_EQ(std::count_if(seen.begin(), seen.end(),
                                [](const auto& e) { return e.first == "level_end"; }),
                  1);
    }
}

TEST(GameManagerOutcome, AppEventsNeedTheSdkAndSomeNetwork) {
    struct Case {
        bool withDevice;
        engine::Reachability reachability;
        bool sent;
    };
    // With a device, either kind of network lets the event out and None holds it back. Without a
    // device, None does not stop it.
    for (const Case& c : {Case{true, engine::Reachability::LocalNetwork, true},
                          Case{true, engine::Reachability::Carrier, true},
                          Case{true, engine::Reachability::None, false},
                          Case{false, engine::Reachability::None, true}}) {
        GameSceneOptions o;
        o.withDevice = c.withDevice;
        o.reachability = c.reachability;
        GameScene g(o);
        g.startLevel(0);
        // Calls SetStars directly, so the test needs no casting: a level that has just started
        // already stands at score 1.
        g.gm->SetStars();  // 1 star over none stored
        EXPECT_EQ(g.appEvents().size(), c.sent ? 1u : 0u);
        EXPECT_EQ(g.store->getInt("LevelScore0"), 1) << "the record does not depend on the network";
    }
}

// ---- final casting ---------------------------------------------------------------

LevelSpec shuffledLevel(int actors, ActingType wanted) {
    // The first acting rule is the emotion the actor to hire must show; sad, the second, may be
    // acted by the others. There is no acting order, so the actor to hire is drawn at random from
    // those who meet the rules.
    LevelSpec l;
    l.actorNumber = actors;
    l.clipboard = {test::genderRule(Gender::male)};
    l.acting = {wanted, ActingType::sad};
    return l;
}

TEST(GameManagerFinalCasting, OneActorActsTheWantedEmotionAndNoTwoOthersInARowMatch) {
    GameSceneOptions o;
    o.levels = {shuffledLevel(8, ActingType::scared)};
    o.slots = 8;
    GameScene g(o);
    g.startLevel(0);
    const std::vector<bool> meets = {true, false, true, true, false, false, true, false};
    std::set<int> hired;
    for (std::uint64_t seed = 0; seed < 300; ++seed) {
        // Reseeding the engine's own generator gives each round a known draw, so the seed named in
        // a failure is enough to repeat it.
        g.engine.random().seed(seed);
        g.gm->selectedActors.clear();
        for (std::size_t i = 0; i < meets.size(); ++i) {
            g.gm->selectedActors.push_back(
                candidate(meets[i], Gender::female, static_cast<int>(i)));
        }
        g.gm->CreateSelectedActors();
        const int correct = g.gm->correctActorIndex;
        ASSERT_TRUE(correct >= 0 && meets[static_cast<std::size_t>(correct)]) << "seed " << seed;
        hired.insert(correct);
        std::vector<ActingType> others;
        for (std::size_t i = 0; i < meets.size(); ++i) {
            const ActingType e = g.gm->selectedActors[i]->emotion;
            if (static_cast<int>(i) == correct) {
                ASSERT_EQ(e, ActingType::scared);
            } else {
                ASSERT_NE(e, ActingType::scared) << "seed " << seed;
                // The hired actor is left out of this list, so the others on either side of that
                // actor also count as neighbours and must differ.
                ASSERT_TRUE(others.empty() || others.back() != e) << "seed " << seed;
                others.push_back(e);
            }
        }
        // Three emotions remain besides scared, so the first three others must use each of them
        // once. After that the pool is filled again, and the check above covers the join between
        // two fills.
        const std::set<ActingType> firstThree(others.begin(), others.begin() + 3);
        ASSERT_EQ(firstThree.size(), 3u) << "a full pool is drawn without replacement";
        ASSERT_EQ(GameManager::currentActor, 0);
    }
    EXPECT_EQ(hired, (std::set<int>{0, 2, 3, 6})) << "any candidate who meets the rules";
}

TEST(GameManagerFinalCasting, ClonesSlotsAndDressesEachActor) {
    GameSceneOptions o;
    // With a single slot in the scene, three of the four actors need a clone.
    o.slots = 1;
    GameScene g(o);
    g.startLevel(0);
    g.gm->selectedActors = {candidate(true, Gender::female, 1), candidate(false, Gender::male, 2),
                            candidate(true, Gender::female, 3), candidate(true, Gender::male, 4)};
    g.gm->CreateSelectedActors();
    ASSERT_EQ(g.actorParent->childCount(), 4u);
    for (int i = 0; i < 4; ++i) {
        if (i > 0) {
            EXPECT_EQ(g.slot(i).name(), "Client(" + std::to_string(i) + ")");
        }
        const Actor& a = *g.gm->selectedActors[static_cast<std::size_t>(i)];
        const auto gi = static_cast<std::size_t>(a.gender);
        EXPECT_TRUE(g.slot(i).child(gi)->activeSelf());
        EXPECT_FALSE(g.slot(i).child(1 - gi)->activeSelf());
        const auto& look = *g.slot(i).child(gi)->getComponent<Character_PropertyBlock>();
        EXPECT_EQ(look.m_skinColor, a.skinColor);
        EXPECT_EQ(look.m_eyeColor, a.eyeColor);
        EXPECT_EQ(look.m_hairStyle, a.hairStyle);
        EXPECT_EQ(look.m_eyebrowType, a.eyebrowType);
        // A clone that kept pointing at the renderers of slot 0 would put every look on the first
        // actor, so the renderer must belong to the slot being checked.
        ASSERT_TRUE(look.m_renderer_body);
        EXPECT_TRUE(look.m_renderer_body->object().isDescendantOf(g.slot(i)))
            << "a cloned slot dresses its own renderers";
        EXPECT_TRUE(look.m_renderer_body->hasPropertyBlock());
    }
    // Slots are reused by the next level; only missing ones are added.
    g.gm->selectedActors.resize(2);
    g.gm->CreateSelectedActors();
    EXPECT_EQ(g.actorParent->childCount(), 4u);
}

TEST(GameManagerFinalCasting, NobodyAcceptedCastsThreeNewCandidatesEvenOnOneSlot) {
    GameSceneOptions o;
    o.slots = 1;
    GameScene g(o);
    g.startLevel(0);  // a gender rule against male and MoreThan 30
    // With nobody accepted, the manager fills the cast itself. The slots must already exist when
    // the clipboard ends, which is why they are counted before any intro runs.
    g.decideClipboard([](const Actor&) { return false; });
    ASSERT_EQ(g.gm->selectedActors.size(), 3u);
    ASSERT_EQ(g.actorParent->childCount(), 3u) << "every filling candidate has a slot";
    int acting = 0;
    for (int i = 0; i < 3; ++i) {
        const Actor& a = *g.gm->selectedActors[static_cast<std::size_t>(i)];
        EXPECT_TRUE(a.meetsClipboard());
        EXPECT_EQ(a.gender, Gender::female);
        // The filling candidates keep to the level's own rules: MoreThan 30 is strict, so the
        // youngest allowed is 31.
        EXPECT_GE(a.age, 31);
        EXPECT_LE(a.age, 40);
        EXPECT_TRUE(g.slot(i).child(1)->activeSelf());
        acting += a.emotion == ActingType::joy ? 1 : 0;
    }
    EXPECT_EQ(acting, 1);
    EXPECT_EQ(g.gm->selectedActors[static_cast<std::size_t>(g.gm->correctActorIndex)]->emotion,
              ActingType::joy);
    EXPECT_EQ(g.gm->scoreSlider->value(), 1.0f);
}

TEST(GameManagerFinalCasting, CustomOrderPicksTheActorEvenIfItBreaksARule) {
    LevelSpec l = test::defaultLevels()[0];
    // The order marks index 1 as the one to hire. It is shorter than the cast of three below, and
    // the actor at 2, beyond its end, is not chosen.
    l.actingOrder = {false, true};
    GameSceneOptions o;
    o.levels = {l};
    GameScene g(o);
    g.startLevel(0);
    g.gm->selectedActors = {candidate(true, Gender::female), candidate(false, Gender::male),
                            candidate(true, Gender::female)};
    g.gm->CreateSelectedActors();
    EXPECT_EQ(g.gm->correctActorIndex, 1);
    EXPECT_EQ(g.gm->selectedActors[1]->emotion, ActingType::joy);
}

TEST(GameManagerFinalCasting, NoActorToHireMeansEveryHireIsWrong) {
    LevelSpec shuffled = shuffledLevel(4, ActingType::joy);
    LevelSpec pastTheCast = test::defaultLevels()[0];
    pastTheCast.actingOrder = {false, false, false, true};
    // Two ways to end up with nobody to hire: a shuffled level in which no actor meets the rules,
    // and an order whose mark at index 3 lies past a cast of two.
    for (const LevelSpec& l : {shuffled, pastTheCast}) {
        GameSceneOptions o;
        // The level is listed twice so that level 0 is not the last one. Otherwise UnlockedLevel1
        // would be missing even after a right hire, and its absence would prove nothing.
        o.levels = {l, l};
        GameScene g(o);
        g.startLevel(0);
        g.gm->selectedActors = {candidate(false, Gender::male, 1),
                                candidate(false, Gender::female, 2)};
        g.gm->CreateSelectedActors();
        EXPECT_EQ(g.gm->correctActorIndex, -1);
        for (const ActorPtr& a : g.gm->selectedActors) {
            EXPECT_NE(a->emotion, ActingType::joy);
        }
        engine::LogCapture log;
        g.gm->NextActor(true);
        // This message is logged on a right hire, so its absence shows that the hire was judged
        // wrong when correctActorIndex is -1.
        EXPECT_FALSE(log.contains("Level: "));
        EXPECT_EQ(g.gm->scoreSlider->value(), 1.0f);
        EXPECT_FALSE(g.store->hasKey("UnlockedLevel1"));
    }
}

// ---- the tutorial ----------------------------------------------------------------

TEST(GameManagerTutorial, PromptsFollowTheLevelAndComeBackToTheirLayout) {
    LevelSpec t = test::defaultLevels()[0];
    t.isTutorial = true;
    // Fixes the actor to hire at index 1, so the casting prompts are known in advance: left for
    // actor 0, then right.
    t.actingOrder = {false, true};
    LevelSpec plain = test::defaultLevels()[0];
    GameSceneOptions o;
    o.levels = {t, plain};
    GameScene g(o);
    engine::SceneObject& prompt = g.object("Tutorial");
    engine::RichText& text = *g.object("Instruction").getComponent<engine::RichText>();
    engine::Animator& hand = *prompt.getComponent<engine::Animator>();
    auto position = [&](int child) {
        return prompt.child(static_cast<std::size_t>(child))
            ->getComponent<engine::RectTransform>()
            ->anchoredPosition;
    };
    EXPECT_FALSE(prompt.activeSelf()) << "hidden from the start";

    g.startLevel(0);  // candidate 0 breaks a rule
    EXPECT_TRUE(prompt.activeSelf());
    EXPECT_EQ(text.text(), "SWIPE LEFT TO REJECT");
    EXPECT_TRUE(hand.getBool("SwipeLeft"));
    EXPECT_FALSE(hand.getBool("SwipeRight"));
    g.gm->ChangePhoto(false);
    EXPECT_EQ(text.text(), "SWIPE RIGHT TO ACCEPT");
    EXPECT_TRUE(hand.getBool("SwipeRight"));
    EXPECT_FALSE(hand.getBool("SwipeLeft"));
    EXPECT_EQ(position(0), engine::Vec2(1.0f, 2.0f)) << "the clipboard keeps the layout";

    g.engine.step();
    // Candidate 0 was rejected above, so this decides the rest. Both hand flags go off when the
    // clipboard ends, while the prompt itself stays visible until the intro brings new
    // instructions.
    g.decideClipboard([](const Actor& a) { return a.meetsClipboard(); });
    EXPECT_FALSE(hand.getBool("SwipeLeft"));
    EXPECT_FALSE(hand.getBool("SwipeRight"));
    EXPECT_TRUE(prompt.activeSelf());

    g.runCastingIntro();  // actor 0 acts; actor 1 is the one to hire
    EXPECT_EQ(text.text(), "SWIPE LEFT TO REJECT");
    // The casting stage has a layout of its own for the four prompt children. The clipboard's
    // positions must be kept somewhere meanwhile, because the next level start puts them back.
    EXPECT_EQ(position(0), engine::Vec2(-5.0f, 1155.0f));
    EXPECT_EQ(position(1), engine::Vec2(262.0f, 1327.8f));
    EXPECT_EQ(position(2), engine::Vec2(-50.8258f, 1327.8f));
    EXPECT_EQ(position(3), engine::Vec2(0.0f, 1327.8f));
    g.gm->NextActor(false);
    // The prompt for the next actor is not due in the same call as the rejection, so two frames
    // are allowed before the text is read.
    g.engine.stepFrames(2);
    EXPECT_EQ(text.text(), "SWIPE RIGHT TO ACCEPT");

    const std::size_t before = g.appEvents().size();
    g.gm->NextActor(true);
    EXPECT_FALSE(prompt.activeSelf());
    const auto events = g.appEvents();
    ASSERT_GT(events.size(), before);
    EXPECT_EQ(events[before].first, "TutorialCompleted");

    // The second level is no tutorial: it has to restore the layout that the casting stage moved,
    // and the last instruction remains in the text because nothing there replaces it.
    g.startLevel(1);
    EXPECT_EQ(position(0), engine::Vec2(1.0f, 2.0f)) << "the clipboard layout is back";
    EXPECT_EQ(position(3), engine::Vec2(30.0f, 20.0f));
    EXPECT_TRUE(prompt.activeSelf()) << "shown idle in other levels";
    EXPECT_EQ(text.text(), "SWIPE RIGHT TO ACCEPT") << "other levels leave the text alone";
}

}  // namespace
}  // namespace casting
