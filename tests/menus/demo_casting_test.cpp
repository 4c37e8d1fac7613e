/*
 * Plays the casting demo from its opening to the score screen by stepping the engine frame by
 * frame. The fixture builds a complete scene and takes one step, which starts the opening; tests
 * then wait for the demo's ready flag before they call NextActor. Each turn updates the slider,
 * stars, bubble and animators at once, while the actor's exit, the bubble's hiding and the score
 * screen follow on timers. Other tests shorten the demo's arrays to check that it stops with a log
 * line.
 */
#include <gtest/gtest.h>

#include "engine/animation_controller.h"
#include "engine/animator.h"
#include "engine/camera.h"
#include "engine/engine.h"
#include "engine/log.h"
#include "engine/ui.h"
#include "engine/ui_view.h"
#include "menus/scr_demo_casting.h"

namespace casting {
namespace {

using engine::Vec3;

// There is one state and no transition, so nothing consumes a trigger once it is set. That lets
// the tests read Ready and React with getBool some frames after they were fired.
constexpr char kDirector[] = R"({
  "parameters": [{"name": "Ready", "type": "trigger"}, {"name": "Success", "type": "bool"},
                 {"name": "React", "type": "trigger"}],
  "layers": [{"name": "Base", "defaultState": "Idle", "states": [{"name": "Idle"}]}]
})";
constexpr char kActor[] = R"({
  "parameters": [{"name": "Leave", "type": "bool"}],
  "layers": [{"name": "Base", "defaultState": "Idle", "states": [{"name": "Idle"}]}]
})";

const Vec3 kExit{10, 0, 0};
const Vec3 kEntrance{-10, 0, 0};

// Three actors, three turns; the camera swings around a pivot to one
// destination in 1 s, so the opening lasts 0.25 + 2 + 0.6 seconds.
class DemoCastingTest : public ::testing::Test {
  protected:
    DemoCastingTest() {
        auto director = engine::AnimationController::parse(kDirector, "director").value;
        auto actor = engine::AnimationController::parse(kActor, "actor").value;

        // All references are assigned between beginLoading and finishLoading, so the demo is fully
        // wired before the step that starts it.
        scene.beginLoading();
        auto& camera = scene.createObject("Main Camera");
        camera.addComponent<engine::Camera>().isMain = true;
        camera.setPosition({0, 5, -10});
        cameraNode = &camera;

        auto& o = scene.createObject("demo");
        demo = &o.addComponent<SCR_DemoCasting>();
        demo->timeToExitActor = 0.5f;
        demo->transitionTime = 1.0f;
        auto& directorObject = scene.createObject("director");
        scene.createObject("model", &directorObject).addComponent<engine::Animator>(director);
        demo->director = &directorObject;
        for (int i = 0; i < 3; ++i) {
            auto& a = scene.createObject("actor" + std::to_string(i));
            a.addComponent<engine::Animator>(actor);
            // A scale other than 1 makes it visible whether a turn resets the actor's scale: the
            // first two turns leave it at 1, the last keeps 2.
            a.setLocalScale({2, 2, 2});
            a.setActive(i == 1);  // the scene's own choice, kept until the opening ends
            demo->actors.emplace_back(&a);
            actors.push_back(&a);
        }
        demo->exitDirection = &place("exit", kExit);
        demo->entranceDirection = &place("entrance", kEntrance);
        demo->target = &place("pivot", {0, 0, 0});
        demo->cameraPositions = {&place("far", {0, 3, -8}), &place("close", {0, 2, -6})};
        demo->texts = {"Nice!", "Hmm.", "Perfect!"};
        // bubble() fills gameplayText through its second argument, so it must run before the next
        // line reads that pointer, which is null until then. The transition bubble depends on the
        // same order.
        demo->gameplayBubble = &bubble("gameplayBubble", &gameplayText);
        demo->gameplayBubbleText = gameplayText;
        demo->transitionBubble = &bubble("transitionBubble", &transitionText);
        demo->transitionBubbleText = transitionText;
        auto& score = scene.createObject("score");
        scene.createObject("panel", &score).addComponent<engine::UIView>();
        scene.createObject("stars", &score).addComponent<engine::UIView>();
        score.setActive(false);
        demo->scoreScreen = &score;
        slider = &scene.createObject("bar").addComponent<engine::Slider>();
        demo->scoreSlider = slider;
        demo->scoreValues = {0.3f, 0.6f, 1.0f};
        for (int i = 0; i < 3; ++i) {
            auto& parent = scene.createObject("stars" + std::to_string(i));
            // The pairs start out the wrong way round, lit on and unlit off, and the slider is set
            // to 0.8 below. The first test can therefore tell that the start step really reset
            // them.
            scene.createObject("unlit", &parent).setActive(false);
            scene.createObject("lit", &parent);
            demo->starParents.emplace_back(&parent);
            starParents.push_back(&parent);
        }
        slider->setValue(0.8f);
        scene.finishLoading();
        engine.step();  // start: the opening task and the UI reset
    }

    engine::SceneObject& place(const std::string& name, Vec3 p) {
        auto& o = scene.createObject(name);
        o.setPosition(p);
        return o;
    }
    // Hands back the bubble object and passes its text component out through the pointer argument,
    // so the fixture can read the text without searching for it.
    engine::SceneObject& bubble(const std::string& name, engine::RichText** text) {
        auto& o = scene.createObject(name);
        o.addComponent<engine::RectTransform>();
        o.addComponent<engine::UIView>();
        *text = &scene.createObject("text", &o).addComponent<engine::RichText>();
        return o;
    }
    // Finds the animator on the object itself, as with the actors, or on a child, as with the
    // director, whose animator sits on "model".
    engine::Animator& animatorOf(engine::SceneObject* o) {
        return *o->getComponentInChildren<engine::Animator>(true);
    }
    engine::Animator& director() { return animatorOf(demo->director.get()); }
    bool visible(const engine::Ref<engine::SceneObject>& o) {
        return o->getComponent<engine::UIView>()->isVisible();
    }
    // Child 1 is the lit star because the constructor creates "unlit" first. Swapping those two
    // lines would invert this count.
    int litStars() const {
        int n = 0;
        for (auto* p : starParents) {
            n += p->child(1)->activeSelf() ? 1 : 0;
        }
        return n;
    }
    // Converts seconds to frames at 60 per second. Adding 0.5 rounds to the nearest frame, so a
    // product such as 0.15 * 60 that lands just under 9 is not cut to 8.
    void stepSeconds(float s) { engine.stepFrames(static_cast<int>(s * 60.0f + 0.5f)); }

    engine::Engine engine;
    engine::Scene& scene = engine.createScene("s");
    SCR_DemoCasting* demo = nullptr;
    engine::SceneObject* cameraNode = nullptr;
    std::vector<engine::SceneObject*> actors;
    std::vector<engine::SceneObject*> starParents;
    engine::RichText* gameplayText = nullptr;
    engine::RichText* transitionText = nullptr;
    engine::Slider* slider = nullptr;
};

TEST_F(DemoCastingTest, TheOpeningShowsTheBubbleSwingsTheCameraThenBringsTheFirstActor) {
    EXPECT_EQ(slider->value(), 0.0f);
    EXPECT_EQ(litStars(), 0);
    for (auto* p : starParents) {
        EXPECT_TRUE(p->child(0)->activeSelf());
    }
    EXPECT_FALSE(visible(demo->gameplayBubble));
    EXPECT_FALSE(visible(demo->transitionBubble));

    // 0.3 s is 18 frames, just past the 0.25 s wait before the bubble appears.
    stepSeconds(0.3f);
    EXPECT_TRUE(visible(demo->transitionBubble));
    EXPECT_EQ(transitionText->text(), "OPEN CAST!");
    EXPECT_TRUE(demo->transitionBubble->getComponent<engine::UIView>()->hidePending());
    EXPECT_FALSE(director().getBool("Ready"));

    // 2.3 s have now passed, just beyond 0.25 + 2, so the director has been signalled but the 0.6
    // s camera wait is still running.
    stepSeconds(2.0f);
    EXPECT_TRUE(director().getBool("Ready"));
    EXPECT_EQ(cameraNode->parent(), demo->target.get()) << "swinging around the pivot";
    EXPECT_FALSE(demo->ready);
    EXPECT_TRUE(actors[1]->activeSelf()) << "the scene's actors stay until the camera wait ends";
    EXPECT_FALSE(actors[0]->activeSelf());

    // About 0.55 s of the opening remain, so 120 frames leave ample room while still ending the
    // test if ready never comes.
    ASSERT_TRUE(engine.stepUntil([&] { return demo->ready; }, 120));
    EXPECT_TRUE(actors[0]->activeSelf());
    EXPECT_FALSE(actors[1]->activeSelf());
    EXPECT_FALSE(actors[2]->activeSelf());
    EXPECT_EQ(demo->CurrentActor(), 0);
    stepSeconds(1.0f);
    EXPECT_EQ(cameraNode->parent(), nullptr);
    // The glide stops one frame's share short of its goal: it never snaps.
    const float left = glm::distance(cameraNode->position(), Vec3(0, 2, -6));
    EXPECT_GT(left, 0.0f);
    EXPECT_LT(left, 0.5f) << "glides to the last camera position";
}

TEST_F(DemoCastingTest, ThreeTurnsThenTheScoreScreen) {
    ASSERT_TRUE(engine.stepUntil([&] { return demo->ready; }, 600));
    for (int k = 0; k < 3; ++k) {
        SCOPED_TRACE(testing::Message() << "turn " << k);
        const bool last = k == 2;
        // React stays set from the previous turn, so it is cleared here. Otherwise the check below
        // would pass on turns 1 and 2 even if NextActor had not fired it.
        director().resetTrigger("React");
        demo->callOperation("NextActor");
        EXPECT_EQ(slider->value(), demo->scoreValues[static_cast<std::size_t>(k)]);
        EXPECT_EQ(litStars(), k + 1);
        EXPECT_TRUE(visible(demo->gameplayBubble));
        EXPECT_EQ(gameplayText->text(), demo->texts[static_cast<std::size_t>(k)]);
        EXPECT_EQ(director().getBool("Success"), last);
        EXPECT_TRUE(director().getBool("React"));
        EXPECT_TRUE(animatorOf(actors[k]).getBool("Leave"));
        // The last turn differs from the others: Success is true, the actor keeps its scale of 2
        // and it goes to kEntrance rather than kExit.
        EXPECT_EQ(actors[k]->localScale(), last ? Vec3(2, 2, 2) : Vec3(1, 1, 1));
        EXPECT_EQ(demo->CurrentActor(), k + 1);
        if (!last) {
            EXPECT_TRUE(actors[k + 1]->activeSelf());
        }

        // 0.5 s equals timeToExitActor, so the walk has just finished and the actor must already
        // be switched off.
        stepSeconds(0.5f);
        EXPECT_EQ(actors[k]->position(), last ? kEntrance : kExit) << "lands exactly";
        EXPECT_FALSE(actors[k]->activeSelf());
        // The steps add up to 30 + 39 = 69 frames, below the 75 frames of 1.25 s. The next 9 bring
        // the total to 78, just past it.
        stepSeconds(0.65f);
        EXPECT_TRUE(visible(demo->gameplayBubble)) << "before 1.25 s";
        stepSeconds(0.15f);
        EXPECT_FALSE(visible(demo->gameplayBubble)) << "hidden 1.25 s after the line";
        EXPECT_EQ(demo->scoreScreen->activeSelf(), last);
    }
    EXPECT_TRUE(demo->scoreScreen->child(0)->getComponent<engine::UIView>()->isVisible());
    EXPECT_TRUE(demo->scoreScreen->child(1)->getComponent<engine::UIView>()->isVisible());

    // Past the last turn: logged, nothing indexed, nothing changed.
    engine::LogCapture log;
    demo->NextActor();
    EXPECT_TRUE(log.contains("SCR_DemoCasting: no turn 3"));
    EXPECT_EQ(demo->CurrentActor(), 3);
}

TEST_F(DemoCastingTest, TheScoreScreenWaitsOneAndAQuarterSecondsAfterTheLastTurn) {
    ASSERT_TRUE(engine.stepUntil([&] { return demo->ready; }, 600));
    // Three calls without a step between them show that a turn does not wait for the previous
    // actor to leave. The delay is then checked at 72 and 78 frames, on either side of 75.
    demo->NextActor();
    demo->NextActor();
    demo->NextActor();
    stepSeconds(1.2f);
    EXPECT_FALSE(demo->scoreScreen->activeSelf());
    stepSeconds(0.1f);
    EXPECT_TRUE(demo->scoreScreen->activeSelf());
}

TEST_F(DemoCastingTest, ShortArraysStopATurnBeforeItChangesAnything) {
    ASSERT_TRUE(engine.stepUntil([&] { return demo->ready; }, 600));
    // One text is enough for turn 0 but not for turn 1. The second call must be refused as a
    // whole, so the counter, the stars and the actor's Leave flag all stay as turn 0 left them.
    demo->texts.resize(1);
    demo->NextActor();
    engine::LogCapture log;
    demo->NextActor();
    EXPECT_TRUE(log.contains("no turn 1"));
    EXPECT_EQ(demo->CurrentActor(), 1);
    EXPECT_EQ(litStars(), 1);
    EXPECT_FALSE(animatorOf(actors[1]).getBool("Leave"));
}

TEST_F(DemoCastingTest, WithoutCameraPositionsTheOpeningStopsAfterReady) {
    // The opening is already running after the fixture's step, but it has not yet reached the
    // camera stage, so clearing the list now still takes effect.
    demo->cameraPositions.clear();
    engine::LogCapture log;
    ASSERT_TRUE(engine.stepUntil([&] { return log.contains("no camera destination"); }, 600));
    EXPECT_TRUE(director().getBool("Ready"));
    // Two more seconds are far longer than the 0.6 s camera wait, so a ready flag that was merely
    // late would show up here.
    engine.stepFrames(120);
    EXPECT_FALSE(demo->ready);
    EXPECT_EQ(cameraNode->parent(), nullptr);
    EXPECT_TRUE(actors[1]->activeSelf()) << "the actors are left as the scene had them";
    EXPECT_FALSE(actors[0]->activeSelf());
}

}  // namespace
}  // namespace casting
