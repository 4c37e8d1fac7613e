/*
 * Drives the animation state behaviours through engine frames and checks what they leave in other
 * objects: shader parameters, the instruction text and the swipe flag. The level tests follow a
 * fixed order: start the level, decide the clipboard, run the casting intro, and only then look at
 * the slot. The hands test needs just an engine, but it must register the behaviours before its
 * controller is loaded. The swipe flag is static, so it outlives each engine and is reset by hand.
 */
#include "characters/acting_behaviours.h"

#include <gtest/gtest.h>

#include "engine/log.h"
#include "input/input_manager.h"
#include "support/game_scene.h"

namespace casting {
namespace {

using test::GameScene;
using test::GameSceneOptions;

TEST(SCR_Acting, KeepsTheActorsAppearanceAppliedEveryFrame) {
    GameScene g;
    g.startLevel(0);
    g.decideClipboard([](const Actor& a) { return a.meetsClipboard(); });
    g.runCastingIntro();
    auto& look = *g.slotModel(0).getComponent<Character_PropertyBlock>();
    ASSERT_GE(g.slotAnimator(0).behaviourCount(), 1u);

    // Written directly, as expressions and gaze are: the next frame shows it.
    look.m_mouthExpresion = 4;
    // Nothing calls UpdatePropertyBlocks here, so only the behaviour can carry these values over
    // in the next step. Mouth 4 arrives as 4 / 5 = 0.8 and the gaze arrives unscaled.
    look.m_eyeDirection_horizontal = 0.6f;
    g.engine.step();
    const engine::Vec4 a = look.m_renderer_body->propertyBlock().getVector("_Offsets_A");
    const engine::Vec4 b = look.m_renderer_body->propertyBlock().getVector("_Offsets_B");
    EXPECT_EQ(b.y, 0.8f);
    EXPECT_EQ(a.z, 0.6f);
}

TEST(SCR_Acting, TellsTheTutorialWhichSwipeOnlyOnTutorialLevels) {
    struct Case {
        bool tutorial;
        int correct;
        const char* text;
    };
    for (const Case& c : {Case{true, 0, "SWIPE RIGHT TO ACCEPT"},
                          Case{true, 1, "SWIPE LEFT TO REJECT"}, Case{false, 0, ""}}) {
        test::LevelSpec l = test::defaultLevels()[0];
        l.isTutorial = c.tutorial;
        GameSceneOptions o;
        o.levels = {l};
        GameScene g(o);
        g.startLevel(0);
        g.decideClipboard([](const Actor& a) { return a.meetsClipboard(); });
        // Set after the clipboard is decided and before the intro runs, so the expected swipe
        // doesn't depend on which actor was the right one.
        g.gm->correctActorIndex = c.correct;
        auto& text = *g.object("Instruction").getComponent<engine::RichText>();
        // Cleared first, so an empty text in the last case shows that the intro wrote nothing.
        text.setText("");
        g.runCastingIntro();
        EXPECT_EQ(text.text(), c.text) << "tutorial " << c.tutorial << ", correct " << c.correct;
    }
}

TEST(SCR_Director, ReleasesTheSwipeWaitEachTimeItsStateIsEntered) {
    engine::Engine e;
    registerActingBehaviours(engine::AnimationSystem::of(e).behaviours());
    engine::Scene& s = e.createScene("Hands");
    auto& hands =
        s.createObject("Hands").addComponent<engine::Animator>(test::loadController("hands.json"));
    e.step();
    InputManager::animStart = false;

    hands.setTrigger("Accept");
    e.step();
    EXPECT_TRUE(InputManager::animStart);
    InputManager::animStart = false;  // consumed, as the swipe input does
    // The flag was cleared above, so finding it still false shows that the return to the neutral
    // pose doesn't raise it.
    e.stepFrames(20);                 // back to the neutral pose
    EXPECT_FALSE(InputManager::animStart);
    EXPECT_TRUE(hands.currentStateInfo(0).isName("ANM_Bouncer_Hands_CheckClipboardWindow"));

    hands.setTrigger("Accept");
    e.stepFrames(4);
    EXPECT_TRUE(InputManager::animStart);
    EXPECT_EQ(hands.getBehaviour<ToggleID>()->frameCount(), 3) << "counted from the new entry";
    InputManager::animStart = false;
}

TEST(SCR_Actor, OperationsSwapTheSharedFacePicture) {
    engine::Engine e;
    engine::Scene& s = e.createScene("Demo");
    auto face = std::make_shared<engine::Material>("Face");
    auto& actor = s.createObject("Actor").addComponent<SCR_Actor>();
    actor.faceMaterial = face;
    actor.txtNormal = std::make_shared<engine::Texture>(4, 4);
    actor.txtEmotion = std::make_shared<engine::Texture>(4, 4);
    actor.txtBlink = std::make_shared<engine::Texture>(4, 4);
    engine::SceneObject& particles = s.createObject("Particles");
    actor.particles = &particles;

    // Scene events reach them by these names.
    struct Case {
        const char* operation;
        std::shared_ptr<engine::Texture> texture;
    };
    // Normal comes last, so its check passes only if it replaces the blink picture. Comparing
    // pointers is enough, as the three textures are separate objects.
    for (const Case& c :
         {Case{"ChangeToEmotion", actor.txtEmotion}, Case{"ChangeToBlink", actor.txtBlink},
          Case{"ChangeToNormal", actor.txtNormal}}) {
        ASSERT_TRUE(actor.callOperation(c.operation));
        EXPECT_EQ(face->mainTexture(), c.texture) << c.operation;
    }
    ASSERT_TRUE(actor.callOperation("HideParticles"));
    EXPECT_FALSE(particles.activeSelf());
    ASSERT_TRUE(actor.callOperation("ShowParticles"));
    EXPECT_TRUE(particles.activeSelf());

    engine::LogCapture log;
    // Without a material the change is reported in the log, which the capture has to be open to
    // receive.
    actor.faceMaterial = nullptr;
    actor.ChangeToBlink();
    EXPECT_TRUE(log.contains("faceMaterial is not set"));
}

}  // namespace
}  // namespace casting
