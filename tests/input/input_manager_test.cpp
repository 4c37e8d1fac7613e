/*
 * Tests swipe input from the bare decision function up to a small running scene. The first tests
 * pass plain numbers to decideSwipe and scrubTime; the fixture then builds an engine with hands,
 * camera, trail and game, and injects touches for InputManager to handle. In the clipboard phase a
 * decision logs ENTRA 0, turns touch off, waits for the hands and logs ENTRA 2 when it reaches the
 * game; in the casting phase it goes to the game directly. The current actor, the phase and the
 * animation signal are static and outlive a test, so the fixture resets them. The last tests cover
 * SwipeDriver, which makes swipes and reports when the next one can be taken.
 */
#include "input/input_manager.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/animation_controller.h"
#include "engine/animator.h"
#include "engine/camera.h"
#include "engine/engine.h"
#include "engine/log.h"
#include "engine/pick.h"
#include "engine/touch.h"
#include "engine/trail.h"
#include "gameplay/game_manager.h"
#include "input/swipe_driver.h"

namespace casting {
namespace {

// These names are compared with the states of hands.json, so renaming a state there has to be
// matched here.
constexpr const char* kNeutral = "ANM_Bouncer_Hands_CheckClipboardWindow";
constexpr const char* kScrub = "RejectAcceptClipboard";

// ---- the decision table, on its own ---------------------------------------------

TEST(DecideSwipe, TableOfPhasesDirectionsTutorialAndCandidate) {
    using D = SwipeDecision;
    struct Case {
        bool clipboard;
        bool tutorial;
        bool good;  // clipboard: meets every rule; casting: the actor to hire
        D right;
        D left;
    };
    // Outside the tutorial the good flag changes nothing. In the tutorial it leaves one direction
    // open: right for a good candidate or actor, left for a bad one.
    const Case cases[] = {
        {true, false, true, D::Accept, D::Deny},    {true, false, false, D::Accept, D::Deny},
        {true, true, true, D::Accept, D::None},     {true, true, false, D::None, D::Deny},
        {false, false, true, D::Hire, D::SendAway}, {false, false, false, D::Hire, D::SendAway},
        {false, true, true, D::Hire, D::None},      {false, true, false, D::None, D::SendAway},
    };
    for (const Case& c : cases) {
        // The good flag goes into the field of the phase under test and the other field stays
        // false, so a decision that read the wrong phase's field would fail the good tutorial
        // rows.
        SwipeSituation s{.clipboard = c.clipboard,
                         .tutorial = c.tutorial,
                         .candidateMeetsRules = c.clipboard && c.good,
                         .actorIsCorrect = !c.clipboard && c.good};
        SCOPED_TRACE(testing::Message() << "clipboard " << c.clipboard << " tutorial " << c.tutorial
                                        << " good " << c.good);
        EXPECT_EQ(decideSwipe(0.3f, 0.1f, s), c.right);
        EXPECT_EQ(decideSwipe(-0.3f, 0.1f, s), c.left);
    }
}

TEST(DecideSwipe, OnlyTravelStrictlyBeyondTheThresholdDecides) {
    const SwipeSituation s;
    EXPECT_EQ(decideSwipe(0.1f, 0.1f, s), SwipeDecision::None);
    EXPECT_EQ(decideSwipe(-0.1f, 0.1f, s), SwipeDecision::None);
    // nextafter gives the smallest float above 0.1f, so even a tiny tolerance in the comparison
    // would show up here.
    EXPECT_EQ(decideSwipe(std::nextafter(0.1f, 1.0f), 0.1f, s), SwipeDecision::Accept);
    // NaN compares false with every number, so it counts neither as a right nor as a left swipe.
    EXPECT_EQ(decideSwipe(std::numeric_limits<float>::quiet_NaN(), 0.1f, s), SwipeDecision::None);
    // With a threshold of -0.1, zero travel is beyond it on paper; it must still not be taken for
    // a direction.
    EXPECT_EQ(decideSwipe(0.0f, -0.1f, s), SwipeDecision::None) << "no travel has no direction";
}

TEST(ScrubTime, FollowsTheHandsFormula) {
    // To the right the values fit 0.4 + 0.8 * travel: 0.3 gives 0.64 and 1.0 gives 1.2. The left
    // swipe mirrors this around 0.5, so -0.3 gives 0.36.
    EXPECT_NEAR(scrubTime(0.3f, 0.1f), 0.64f, 1e-6f);
    EXPECT_NEAR(scrubTime(-0.3f, 0.1f), 0.36f, 1e-6f);
    EXPECT_NEAR(scrubTime(1.0f, 0.1f), 1.2f, 1e-6f) << "not clamped: the animator takes it";
}

// ---- the component in a small scene ---------------------------------------------

// Stands in for the hands' SCR_Director state: signals the decision task.
class DirectorSignal : public engine::AnimatorBehaviour {
  public:
    void onStateEnter(engine::Animator&, const engine::AnimatorStateInfo&) override {
        // The flag is static, so the behaviour needs no pointer to the component that waits for
        // it.
        InputManager::animStart = true;
    }
};

// A load failure is recorded with EXPECT because ASSERT cannot be used in a function that returns
// a value; load.value is returned either way.
std::shared_ptr<const engine::AnimationController> controller(const char* file) {
    auto load =
        engine::AnimationController::loadFile(std::string(CASTING_DATA_DIR) + "/animation/" + file);
    EXPECT_TRUE(load) << load.error;
    return load.value;
}

// The meetsRules verdict is passed in directly, so a test chooses it without setting up any level
// rules.
ActorPtr candidate(bool meetsRules, ActingType emotion = ActingType::sad,
                   Gender gender = Gender::male) {
    return std::make_shared<Actor>(emotion, 25, gender, 0, 0, 0, 0, 0, 0, 0, meetsRules, true);
}

// Returns a value just so that it can initialise a fixture member, which fixes the moment it runs
// among the other members.
bool registerBehaviours(engine::Engine& engine) {
    auto& behaviours = engine::AnimationSystem::of(engine).behaviours();
    behaviours.add<DirectorSignal>("SCR_Director");
    behaviours.add<engine::AnimatorBehaviour>("SCR_Acting");
    return true;
}

// The game's hands, a camera, a trail and a game controller with three
// candidates (the second breaks a rule); swipes are subscribed once the hands
// are in their neutral pose, as the window manager does.
class InputManagerTest : public ::testing::Test {
  protected:
    InputManagerTest() {
        engine.addService<engine::Screen>();  // 1080 x 1920
        camera.isMain = true;
        trail.addComponent<engine::TrailRenderer>();
        trail.setActive(false);

        level.isTutorial = false;
        setTutorial(false);
        // Static members keep what the previous test in the same process left in them, so the
        // phase, the actor index and the signal are set before any touch is handled.
        GameManager::currentActor = 0;
        game.actors = {candidate(true), candidate(false), candidate(true)};
        InputManager::isClipboard = true;
        InputManager::animStart = false;

        input.bouncerArms = &arms;
        input.trail = &trail;
        // Black at 0 to white at 1 makes each colour channel equal to the time it is sampled at: a
        // scrub to 0.36 gives red 0.36.
        input.gradient = engine::Gradient(
            {{.color = {0, 0, 0, 1}, .time = 0.0f}, {.color = {1, 1, 1, 1}, .time = 1.0f}}, {});
        // EXPECT is used because ASSERT cannot return from a constructor. Subscribing before the
        // hands are neutral would let a swipe meet them in another pose.
        EXPECT_TRUE(engine.stepUntil([&] { return armsIn(kNeutral); }, 300));
        input.InitiateTouch();
    }

    // Replaces the catalogue with a single level and selects it again. A test can call this after
    // the constructor has chosen a plain level.
    void setTutorial(bool tutorial) {
        auto levels = std::make_shared<LevelsScriptable>();
        Level l;
        l.isTutorial = tutorial;
        levels->levelList.push_back(l);
        game.levels = levels;
        GameManager::SetLevel(0);
    }

    bool armsIn(const char* state) const { return arms.currentStateInfo(0).isName(state); }
    engine::TouchInput& touch() { return engine::TouchInput::of(engine); }
    engine::TrailRenderer& trailRenderer() { return *trail.getComponent<engine::TrailRenderer>(); }

    // Plays a whole drag in screen pixels and runs every frame of it.
    void drag(engine::Vec2 from, engine::Vec2 to, int frames = 4) {
        // One frame more than the drag's own count is run, five for the default of four, so the
        // lift has been handled when the caller checks the result.
        injector.swipe(from, to, frames);
        engine.stepFrames(frames + 1);
    }
    // The distance is a fraction of the 1080 pixel width: 0.3 moves 324 pixels, from x = 540 to
    // 864.
    void swipeBy(float widthFraction) {
        drag(centre, centre + engine::Vec2(widthFraction * 1080.0f, 0.0f));
    }
    // Counts lines equal to the whole text, over everything logged since the fixture was built.
    // Tests with several cases therefore compare against an earlier count.
    std::size_t logged(const std::string& line) const {
        return static_cast<std::size_t>(std::count(log.lines().begin(), log.lines().end(), line));
    }
    // Runs frames until the pending clipboard decision has reached the game.
    bool finishDecision() {
        // Every ENTRA 0 needs its ENTRA 2. With no decision under way the counts are already
        // equal, so this also succeeds after an ignored swipe; a dropped decision leaves them
        // apart and the wait would time out.
        return engine.stepUntil([&] { return logged("ENTRA 2") == logged("ENTRA 0"); }, 300);
    }

    // Casting phase: three accepted actors on three stage slots, the second
    // the one to hire, the first on stage (and acting, unless told not to).
    void startCasting(bool acting = true) {
        // Fills in directly what accepting three candidates in the clipboard phase would have
        // collected.
        game.selectedActors = {candidate(true, ActingType::sad),
                               candidate(true, ActingType::joy, Gender::female),
                               candidate(true, ActingType::anger)};
        game.correctActorIndex = 1;
        game.actorParent = &scene.createObject("Stage");
        game.dialogueTexts = {"a", "b", "c", "d", "e", "f"};
        const auto actor = controller("actor.json");
        for (int i = 0; i < 3; ++i) {
            auto& slot = scene.createObject("Slot" + std::to_string(i), game.actorParent.get());
            // The order matters to callers: child 0 of a slot is the male model and child 1 the
            // female.
            for (const char* model : {"Male", "Female"}) {
                scene.createObject(model, &slot).addComponent<engine::Animator>(actor);
            }
            slot.setActive(i == 0);
        }
        GameManager::currentActor = 0;
        InputManager::isClipboard = false;
        // The first actor acts (the game sets the next one's emotion itself):
        // only then do swipes decide.
        if (!acting) {
            return;
        }
        engine.step();
        // Both models get the emotion, so the loop need not know which one belongs to the actor.
        for (engine::SceneObject* model : game.actorParent->child(0)->children()) {
            model->getComponent<engine::Animator>()->setInteger("Emotion", 0);
        }
        untilActing();
    }
    // The actor on stage has walked on and acts.
    void untilActing() {
        // A failed ASSERT leaves only this helper. The failure is recorded, but the calling test
        // carries on.
        ASSERT_TRUE(engine.stepUntil([] { return SwipeDriver::actorOnStageActing(); }, 120));
    }

    engine::LogCapture log;  // outlives the engine
    engine::Engine engine;
    // Before the Animators below, which create their behaviours when they wake.
    const bool behavioursRegistered = registerBehaviours(engine);
    // Members are built in the order they are declared, so the scene must come before the
    // references below, which point to objects created in it.
    engine::Scene& scene = engine.createScene("game");
    engine::Camera& camera = scene.createObject("Camera").addComponent<engine::Camera>();
    engine::Animator& arms =
        scene.createObject("Hands").addComponent<engine::Animator>(controller("hands.json"));
    engine::SceneObject& trail = scene.createObject("Trail");
    Level level;
    GameManager& game = scene.createObject("Game").addComponent<GameManager>();
    InputManager& input = scene.createObject("Input").addComponent<InputManager>();
    engine::TouchInjector injector{engine};
    // Half of the 1080 x 1920 screen in each direction, which leaves 540 pixels of travel to
    // either side.
    const engine::Vec2 centre{540.0f, 960.0f};
};

TEST_F(InputManagerTest, ClipboardDecisionWaitsForTheHandsWithTouchOff) {
    swipeBy(0.3f);
    EXPECT_EQ(logged("ENTRA 0"), 1u);
    EXPECT_FALSE(touch().enabled());
    EXPECT_TRUE(input.decisionPending());
    EXPECT_TRUE(game.selectedActors.empty()) << "the game hears of it only after the hands";

    // A swipe while the hands play is lost, not queued.
    swipeBy(-0.3f);
    // The wait has two stages: the hands signal when they enter the deciding state, and the
    // decision then still waits until they are back in the neutral pose.
    ASSERT_TRUE(engine.stepUntil([&] { return armsIn("Decided"); }, 120));
    // One more frame gives the component the chance to see the signal and clear it.
    engine.step();
    EXPECT_FALSE(InputManager::animStart) << "the signal is consumed";
    EXPECT_EQ(logged("ENTRA 2"), 0u) << "still waiting for the hands to come back";
    EXPECT_FALSE(touch().enabled());

    ASSERT_TRUE(finishDecision());
    EXPECT_TRUE(armsIn(kNeutral));
    EXPECT_TRUE(touch().enabled());
    EXPECT_EQ(game.selectedActors.size(), 1u);
    // An index of 1, not 2, shows that the left swipe made during the animation was not applied as
    // well.
    EXPECT_EQ(GameManager::currentActor, 1);

    // Extra frames would bring out a second decision arriving late.
    engine.stepFrames(30);
    EXPECT_EQ(logged("ENTRA 0"), 1u);
    EXPECT_EQ(GameManager::currentActor, 1);
}

TEST_F(InputManagerTest, StaleSignalFromAnEarlierAnimationDoesNotSkipTheWait) {
    // If this flag survived the start of the new decision, the first stage of the wait would be
    // passed while the hands were still in their neutral pose, and the game would hear of the
    // decision too early.
    InputManager::animStart = true;  // e.g. the hands of a dropped decision
    swipeBy(0.3f);
    EXPECT_TRUE(input.decisionPending());
    EXPECT_TRUE(game.selectedActors.empty());
    ASSERT_TRUE(finishDecision());
    EXPECT_EQ(game.selectedActors.size(), 1u);
}

TEST_F(InputManagerTest, SwipesDecideByHorizontalTravelOnly) {
    struct Case {
        const char* name;
        engine::Vec2 from;
        engine::Vec2 to;
        std::size_t decisions;  // 0 or 1
        bool accepted;
    };
    // Travel is measured against the width of 1080: 108 pixels is exactly the 0.1 threshold and
    // decides nothing, while 109 does. The mostly vertical drags still move 200 pixels sideways,
    // about 0.19, and so they decide.
    const Case cases[] = {
        {"right", {540, 960}, {864, 960}, 1, true},
        {"left", {540, 960}, {216, 960}, 1, false},
        {"mostly up, a little right", {500, 200}, {700, 1800}, 1, true},
        {"mostly down, a little left", {700, 1800}, {500, 200}, 1, false},
        {"exactly the threshold", {0, 960}, {108, 960}, 0, false},
        {"just beyond the threshold", {0, 960}, {109, 960}, 1, true},
        {"vertical only", {540, 100}, {540, 1800}, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case judges the first candidate again. The log cannot be wound back, hence the
        // count taken before the drag.
        GameManager::currentActor = 0;
        game.selectedActors.clear();
        const std::size_t before = logged("ENTRA 0");
        drag(c.from, c.to);
        EXPECT_EQ(logged("ENTRA 0") - before, c.decisions);
        ASSERT_TRUE(finishDecision());
        // Accepting and denying both move on by one candidate, so from 0 the index ends equal to
        // the number of decisions.
        EXPECT_EQ(GameManager::currentActor, static_cast<std::int32_t>(c.decisions));
        EXPECT_EQ(game.selectedActors.size(), c.accepted ? 1u : 0u);
    }
}

TEST_F(InputManagerTest, HeldFingerScrubsTheHandsAndColoursTheTrail) {
    injector.press(centre);
    engine.step();
    EXPECT_TRUE(trail.activeSelf());
    EXPECT_TRUE(trailRenderer().emitting);

    struct Step {
        float dx;  // fraction of the width from the start
        const char* state;
        float time;
    };
    // The times are those of the scrub formula. Returning to -0.3 after the neutral pose checks
    // that scrubbing starts again within the same touch.
    const Step steps[] = {
        {0.3f, kScrub, 0.64f},
        {-0.3f, kScrub, 0.36f},
        {0.05f, kNeutral, 1.0f},  // back inside the threshold: the neutral pose's end
        {-0.3f, kScrub, 0.36f},
        {-0.1f, kNeutral, 1.0f},  // on the threshold itself counts as inside
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.dx);
        // Each position is relative to where the finger went down, not to the previous step.
        const engine::Vec2 at = centre + engine::Vec2(s.dx * 1080.0f, 0.0f);
        injector.move(at);
        engine.step();
        const engine::AnimatorStateInfo info = arms.currentStateInfo(0);
        EXPECT_TRUE(info.isName(s.state));
        EXPECT_NEAR(info.normalizedTime, s.time, 1e-5f);
        // The trail has to sit under the finger, so its pixel position is projected into the world
        // at a depth of 5.
        const engine::Vec3 expected = camera.screenToWorldPoint(engine::Vec3(at, 5.0f));
        EXPECT_NEAR(trail.position().x, expected.x, 1e-4f);
        EXPECT_NEAR(trail.position().z, expected.z, 1e-4f);
        EXPECT_TRUE(trail.activeSelf()) << "the trail stays up while the finger is held";
    }
    // The final step lies inside the threshold and does not recolour the trail, so the value from
    // the scrub to 0.36 remains.
    EXPECT_NEAR(trailRenderer().startColor().r, 0.36f, 1e-5f) << "the last scrub's colour";

    injector.release(centre + engine::Vec2(-0.1f * 1080.0f, 0.0f));
    engine.step();
    EXPECT_FALSE(trail.activeSelf());
    EXPECT_FALSE(trailRenderer().emitting);
    EXPECT_EQ(logged("ENTRA 0"), 0u) << "released inside the threshold";
}

TEST_F(InputManagerTest, TouchesOverUiOrAPickedObjectAreIgnored) {
    // A big pick shape straight ahead covers every touch near the centre.
    auto& target = scene.createObject("Prop");
    target.setPosition({0, 0, 100});
    auto& shape = target.addComponent<engine::PickShape>(engine::PickShape::Sphere{.radius = 90});
    // Starts disabled so that the first case is blocked by the UI test alone.
    shape.setEnabled(false);

    struct Case {
        const char* name;
        bool overUi;
        bool picked;
    };
    for (const Case c : {Case{"over UI", true, false}, Case{"picked", false, true}}) {
        SCOPED_TRACE(c.name);
        touch().setOverUiTest([&c](engine::Vec2) { return c.overUi; });
        shape.setEnabled(c.picked);
        const float before = arms.currentStateInfo(0).normalizedTime;
        swipeBy(0.3f);
        EXPECT_FALSE(trail.activeSelf());
        EXPECT_EQ(trailRenderer().pointCount(), 0u);
        EXPECT_TRUE(armsIn(kNeutral));
        // The neutral animation has run on by itself; a scrub or a snap to the pose's end would
        // have set the time instead.
        EXPECT_GT(arms.currentStateInfo(0).normalizedTime, before) << "not snapped, not scrubbed";
        EXPECT_EQ(logged("ENTRA 0"), 0u);
        EXPECT_TRUE(touch().enabled());
    }
}

TEST_F(InputManagerTest, IgnoredTouchEndLeavesTheTrailAsItIs) {
    // Only the lift lands on a UI element.
    touch().setOverUiTest([](engine::Vec2 p) { return p.x > 800.0f; });
    swipeBy(0.3f);  // lifts at x = 864
    // The press at x = 540 is outside the UI area and brings the trail up. The lift is ignored as
    // a whole, so it neither hides the trail nor decides.
    EXPECT_TRUE(trail.activeSelf());
    EXPECT_TRUE(trailRenderer().emitting);
    EXPECT_EQ(logged("ENTRA 0"), 0u);
}

TEST_F(InputManagerTest, TutorialClipboardIgnoresTheWrongWay) {
    setTutorial(true);
    struct Case {
        std::int32_t candidate;  // 0 meets every rule, 1 breaks one
        float dx;
        bool decides;
    };
    // The candidate who meets the rules can only be accepted and the one who breaks one only
    // denied, so just the first and last rows decide.
    const Case cases[] = {{0, 0.3f, true}, {0, -0.3f, false}, {1, 0.3f, false}, {1, -0.3f, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "candidate " << c.candidate << " dx " << c.dx);
        GameManager::currentActor = c.candidate;
        const std::size_t before = logged("ENTRA 0");
        swipeBy(c.dx);
        EXPECT_EQ(logged("ENTRA 0") - before, c.decides ? 1u : 0u);
        ASSERT_TRUE(finishDecision());
        // An ignored swipe does not leave the card tilted, with its YES or
        // NO showing, until the next touch.
        if (!c.decides) {
            EXPECT_TRUE(engine.stepUntil([&] { return armsIn(kNeutral); }, 30));
        }
    }
}

TEST_F(InputManagerTest, CastingSwipesGoStraightToTheGameUntilTheLevelIsDecided) {
    startCasting();
    swipeBy(-0.3f);  // send the first actor away
    EXPECT_EQ(GameManager::currentActor, 1);
    EXPECT_EQ(logged("ENTRA 0"), 0u) << "no hands' animation in the casting phase";
    EXPECT_TRUE(touch().enabled());

    swipeBy(0.3f);  // the second is still walking on: nothing happens
    EXPECT_FALSE(game.levelDecided());
    untilActing();
    swipeBy(0.3f);  // hire the second
    EXPECT_TRUE(game.levelDecided());
    EXPECT_EQ(GameManager::currentActor, 1);

    // Before the score window: a further swipe must not walk past the cast.
    swipeBy(-0.3f);
    EXPECT_EQ(GameManager::currentActor, 1);
}

TEST_F(InputManagerTest, CastingSwipesWaitForAnActorActing) {
    startCasting();
    // The current actor index still points at slot 0, but with the slot inactive nobody on stage
    // is acting, and the swipe is dropped.
    game.actorParent->child(0)->setActive(false);  // walked off, the next not yet on
    swipeBy(0.3f);
    EXPECT_FALSE(game.levelDecided());
    EXPECT_EQ(GameManager::currentActor, 0);
}

TEST_F(InputManagerTest, TutorialCastingHiresOnlyTheRightActor) {
    setTutorial(true);
    // correctActorIndex is 1, so in the tutorial actor 0 can only be sent away and actor 1 only
    // hired.
    startCasting();
    swipeBy(0.3f);  // actor 0 is not the one to hire
    EXPECT_FALSE(game.levelDecided());
    EXPECT_EQ(GameManager::currentActor, 0);
    swipeBy(-0.3f);
    EXPECT_EQ(GameManager::currentActor, 1);
    untilActing();
    swipeBy(-0.3f);  // actor 1 is: it cannot be sent away
    EXPECT_EQ(GameManager::currentActor, 1);
    swipeBy(0.3f);
    EXPECT_TRUE(game.levelDecided());
}

TEST_F(InputManagerTest, SubscriptionIsOneHandlerEachAndEndsWithDisableTouchOrDisabling) {
    input.InitiateTouch();  // a second time is harmless
    // The fixture has subscribed once already. A second handler on an event would run the same
    // touch twice.
    EXPECT_EQ(touch().touchStart.handlerCount(), 1u);
    EXPECT_EQ(touch().touchHeld.handlerCount(), 1u);
    EXPECT_EQ(touch().touchEnd.handlerCount(), 1u);
    EXPECT_TRUE(input.touchSubscribed());

    input.DisableTouch();
    EXPECT_FALSE(input.touchSubscribed());
    swipeBy(0.3f);
    EXPECT_EQ(logged("ENTRA 0"), 0u);
    EXPECT_FALSE(trail.activeSelf());

    input.InitiateTouch();
    input.setEnabled(false);
    EXPECT_FALSE(input.touchSubscribed());
    swipeBy(0.3f);
    EXPECT_EQ(logged("ENTRA 0"), 0u);
}

TEST_F(InputManagerTest, LeavingDuringADecisionDropsItAndGivesTouchBack) {
    struct Case {
        const char* name;
        // A plain function pointer is enough because the lambdas capture nothing.
        void (*leave)(InputManager&);
    };
    const Case cases[] = {
        {"DisableTouch", [](InputManager& i) { i.DisableTouch(); }},
        {"object deactivated", [](InputManager& i) { i.object().setActive(false); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Undoes what the previous case left behind: the object is made active first and then
        // subscribed again, since leaving ended the subscription.
        input.object().setActive(true);
        input.InitiateTouch();
        swipeBy(0.3f);
        ASSERT_TRUE(input.decisionPending());
        ASSERT_FALSE(touch().enabled());
        c.leave(input);
        EXPECT_FALSE(input.decisionPending());
        // Touch was turned off by the decision, and no later step of that decision will turn it
        // back on once it is dropped.
        EXPECT_TRUE(touch().enabled());
        EXPECT_FALSE(input.touchSubscribed());
        // Long enough for a decision that was still alive to show itself.
        engine.stepFrames(60);
        EXPECT_EQ(logged("ENTRA 2"), 0u);
        EXPECT_TRUE(game.selectedActors.empty()) << "the dropped decision never reaches the game";
        EXPECT_EQ(GameManager::currentActor, 0);
        // The hands play to their end although the decision is gone, and the next case has to
        // start from the neutral pose.
        ASSERT_TRUE(engine.stepUntil([&] { return armsIn(kNeutral); }, 120));
    }
}

TEST_F(InputManagerTest, MissingHandsOrTrailAreLoggedAndTheDecisionStillLands) {
    // Without hands no signal can arrive, so the decision has to land within the frames of the
    // swipe itself.
    input.bouncerArms = nullptr;
    input.trail = nullptr;
    swipeBy(0.3f);
    EXPECT_TRUE(log.contains("bouncerArms is not set"));
    EXPECT_TRUE(log.contains("trail is not set"));
    EXPECT_TRUE(touch().enabled()) << "nothing to wait for: the touch input must come back";
    EXPECT_EQ(game.selectedActors.size(), 1u);
    EXPECT_EQ(GameManager::currentActor, 1);
}

// ---- the swipe driver ------------------------------------------------------------

TEST_F(InputManagerTest, DriverSwipesAndTellsWhenTheGameCanTakeOne) {
    SwipeDriver driver(engine);
    input.DisableTouch();
    EXPECT_FALSE(driver.readyForSwipe(engine)) << "not subscribed";
    input.InitiateTouch();
    ASSERT_TRUE(driver.readyForSwipe(engine));

    driver.swipe(true);
    EXPECT_FALSE(driver.readyForSwipe(engine)) << "a swipe in flight";
    ASSERT_TRUE(engine.stepUntil([&] { return input.decisionPending(); }, 30));
    EXPECT_FALSE(driver.readyForSwipe(engine)) << "touch is off while the hands play";
    // Ready again means that the hands are back and touch is on, so the decision has already
    // reached the game by then.
    ASSERT_TRUE(engine.stepUntil([&] { return driver.readyForSwipe(engine); }, 300));
    EXPECT_EQ(logged("ENTRA 2"), 1u);
    EXPECT_EQ(game.selectedActors.size(), 1u);

    // The flag is the direction: true swipes right and accepts, false swipes left and denies.
    driver.swipe(false);
    ASSERT_TRUE(engine.stepUntil([&] { return driver.readyForSwipe(engine); }, 300));
    EXPECT_EQ(GameManager::currentActor, 2);
    EXPECT_EQ(game.selectedActors.size(), 1u) << "the left swipe rejected";
}

TEST_F(InputManagerTest, DriverWaitsForTheActorOnStageToAct) {
    // Passing false skips setting the emotion, so the first actor is on stage but does not act
    // yet.
    startCasting(false);
    SwipeDriver driver(engine);
    engine.stepFrames(5);
    EXPECT_FALSE(driver.readyForSwipe(engine)) << "the first actor has not walked on";
    // This is the male model of slot 0, which matches the first actor, whose gender is the
    // helper's default.
    game.actorParent->child(0)->child(0)->getComponent<engine::Animator>()->setInteger("Emotion",
                                                                                       0);
    ASSERT_TRUE(engine.stepUntil([&] { return driver.readyForSwipe(engine); }, 120));
    EXPECT_TRUE(SwipeDriver::actorOnStageActing());

    driver.swipe(true);
    // The driver stops being busy when its drag is over; one further frame lets the lift take
    // effect before the level is checked.
    ASSERT_TRUE(engine.stepUntil([&] { return !driver.busy(); }, 30));
    engine.step();
    EXPECT_TRUE(game.levelDecided());
    EXPECT_FALSE(driver.readyForSwipe(engine)) << "the outcome is pending";
}

}  // namespace
}  // namespace casting
