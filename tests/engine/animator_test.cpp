/*
 * Drives Animators one engine step at a time and checks what their state machines, callbacks,
 * events and curves do. A controller is read from a JSON file or inline text, given to an Animator
 * in the fixture's scene and stepped; the results are read from state infos, the Journal's lines,
 * the Marker's list and the fields that curves write. Behaviours are made by name through the
 * engine's registry, so a class has to be registered before an Animator that uses it is added.
 * Many steps are binary fractions such as 0.125 s, whose sums are exact, so times can be compared
 * for equality.
 */
#include "engine/animator.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/animation_controller.h"
#include "engine/engine.h"
#include "engine/log.h"
#include "engine/name_hash.h"

namespace engine {
namespace {

using Lines = std::vector<std::string>;

// The path is built from this source file's own location, so the tests do not depend on the
// working directory but do need the source tree at run time.
std::filesystem::path dataPath(const std::string& name) {
    return std::filesystem::path(__FILE__).parent_path().parent_path() / "data" / "animation" /
           name;
}

// A failed load is reported with EXPECT, because ASSERT cannot be used in a function that returns
// a value. The test goes on with whatever the result holds, so a caller that dereferences it
// directly checks it first.
std::shared_ptr<const AnimationController> load(const std::string& name) {
    AnimationControllerLoad r = AnimationController::loadFile(dataPath(name));
    EXPECT_TRUE(r) << r.error;
    return r.value;
}

std::shared_ptr<const AnimationController> parse(std::string_view json) {
    AnimationControllerLoad r = AnimationController::parse(json, "inline.json");
    EXPECT_TRUE(r) << r.error;
    return r.value;
}

// Turns a state info back into a name by searching the states of its layer for the hash, since the
// info is matched by hash alone. The animator must have a controller and info.layer must be one of
// its layers; a hash that is not found gives "?".
std::string stateName(const Animator& a, const AnimatorStateInfo& info) {
    for (const auto& s : a.controller()->layers()[static_cast<std::size_t>(info.layer)].states) {
        if (s.hash == info.nameHash) {
            return s.name;
        }
    }
    return "?";
}

// Writes "<hook> <state>@<frame>" for every callback.
class Journal : public AnimatorBehaviour {
  public:
    // Counts the instances alive across all animators, which lets tests see when behaviours are
    // created and destroyed.
    static inline int live = 0;
    explicit Journal(Lines* lines) : m_lines(lines) { ++live; }
    ~Journal() override { --live; }

    void onStateEnter(Animator& a, const AnimatorStateInfo& s) override { note(a, "enter", s); }
    void onStateUpdate(Animator& a, const AnimatorStateInfo& s) override { note(a, "update", s); }
    void onStateExit(Animator& a, const AnimatorStateInfo& s) override { note(a, "exit", s); }

  private:
    void note(Animator& a, const char* hook, const AnimatorStateInfo& s) {
        m_lines->push_back(std::string(hook) + " " + stateName(a, s) + "@" +
                           std::to_string(a.engine().clock().frameCount()));
    }
    Lines* m_lines;
};

// Receives animation events.
class Marker : public Component {
  public:
    std::vector<int> marks;
    std::function<void()> onMark;
    void Mark(int v) {
        // The value is stored before the callback runs, because onMark may destroy the object this
        // component sits on. Nothing of the component is used after the call.
        marks.push_back(v);
        if (onMark) {
            onMark();
        }
    }

  protected:
    void registerOperations() override { addOperation("Mark", &Marker::Mark); }
};

// A component with an animatable field and a group alpha.
class Glow : public Component, public AnimatedProperties {
  public:
    // Both fields start at -1, a value no test expects from a curve, so a field that was never
    // written stands out.
    float glow = -1.0f;
    float alpha = -1.0f;
    bool setAnimatedFloat(std::string_view name, float value) override {
        // Returning false tells the caller that this component has no such property.
        if (name != "glow") {
            return false;
        }
        glow = value;
        return true;
    }
    bool setAnimatedGroupAlpha(float value) override {
        alpha = value;
        return true;
    }
};

class AnimatorTest : public ::testing::Test {
  protected:
    // Each Journal made by this factory writes to the fixture's one list, so the lines of several
    // animators are interleaved in call order.
    AnimatorTest() {
        AnimationSystem::of(engine).behaviours().add(
            "Journal", [this] { return std::make_unique<Journal>(&journal); });
    }

    Animator& makeAnimator(const std::string& file, std::string name = "Actor") {
        SceneObject& o = scene.createObject(std::move(name));
        return o.addComponent<Animator>(load(file));
    }
    // During a cross-fade this still names the state being left; the target is in nextStateInfo
    // until the fade ends.
    static std::string current(const Animator& a, int layer = 0) {
        AnimatorStateInfo i = a.currentStateInfo(layer);
        return i.valid ? stateName(a, i) : "none";
    }

    // The order of these members matters. The engine is destroyed before the journal its
    // behaviours point to, and the scene reference is initialised from an engine that already
    // exists.
    Lines journal;
    Engine engine;
    Scene& scene = engine.createScene("main");
};

// ---- names and loading --------------------------------------------------------

TEST(NameHash, IsFnv1a32) {
    // As a static_assert this also requires nameHash to work at compile time. The last check below
    // shows that names are case-sensitive.
    static_assert(nameHash("") == 0x811c9dc5u);
    EXPECT_EQ(nameHash("a"), 0xe40c292cu);
    EXPECT_EQ(nameHash("foobar"), 0xbf9cf968u);
    EXPECT_NE(nameHash("Idle"), nameHash("idle"));
}

TEST(AnimationControllerLoad, ReadsLayersStatesAndParameters) {
    auto c = load("actor.json");
    ASSERT_TRUE(c);
    EXPECT_EQ(c->name(), "actor");
    ASSERT_EQ(c->layers().size(), 1u);
    const AnimatorLayerDef& base = c->layers()[0];
    EXPECT_EQ(base.states[static_cast<std::size_t>(base.defaultState)].name, "Idle");
    int emotion = c->findParameter(nameHash("Emotion"));
    // The index is checked before it is used, as a lookup may yield -1, which the cast to size_t
    // would turn into a huge index.
    ASSERT_GE(emotion, 0);
    EXPECT_EQ(c->parameters()[static_cast<std::size_t>(emotion)].defaultInt, -1);
    EXPECT_EQ(c->findState(0, nameHash("Nope")), -1);
    // Events are kept in time order whatever the file's order.
    auto clips = load("clip.json");
    const auto& events = clips->layers()[0].states[0].events;
    ASSERT_EQ(events.size(), 3u);
    EXPECT_TRUE(std::is_sorted(events.begin(), events.end(),
                               [](const auto& a, const auto& b) { return a.time < b.time; }));
}

TEST(AnimationControllerLoad, RefusesBadFilesNamingWhereAndWhat) {
    // Every fragment listed for a file must occur in its error text, in no particular order.
    struct Case {
        const char* file;
        std::vector<const char*> fragments;
    };
    const Case cases[] = {
        {"bad_json.json", {"not valid JSON"}},
        {"no_layers.json", {"at least one layer"}},
        {"unknown_state.json",
         {"layer 'Base' state 'Idle' transition to 'Run'", "unknown state 'Run'"}},
        {"missing_default.json", {"layer 'Base'", "missing default state"}},
        {"unknown_default.json", {"layer 'Base'", "default state 'Run'"}},
        {"unknown_parameter.json", {"transition to 'Walk'", "unknown parameter 'Jump'"}},
        {"wrong_type.json", {"condition on 'Walk'", "wrong type"}},
        {"wrong_default_type.json", {"parameter 'Emotion'", "wrong type"}},
        {"duplicate_state.json", {"state 'Idle'", "duplicate state name"}},
        {"duplicate_parameter.json", {"parameter 'Walk'", "duplicate parameter name"}},
        {"negative_length.json", {"state 'Idle'", "negative length"}},
        {"no_condition.json", {"transition to 'Walk'", "needs a condition or an exit time"}},
        {"bad_curve.json", {"state 'Idle'", "curve 'Arm' position.x", "unknown property"}},
        {"missing.json", {"cannot be read"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        // A fresh capture for each file means the line found below was logged by this load and not
        // by an earlier one.
        LogCapture log;
        AnimationControllerLoad r = AnimationController::loadFile(dataPath("bad") / c.file);
        EXPECT_FALSE(r);
        EXPECT_NE(r.error.find(c.file), std::string::npos) << r.error;
        for (const char* f : c.fragments) {
            EXPECT_NE(r.error.find(f), std::string::npos) << r.error;
        }
        EXPECT_TRUE(log.contains(c.file));
    }
}

// ---- parameters and transitions ---------------------------------------------------

TEST_F(AnimatorTest, TriggerIsConsumedOnlyByTheTransitionThatUsesIt) {
    Animator& a = makeAnimator("actor.json");
    // Enters Idle before the trigger is set, so that the next step shows the trigger alone causing
    // the change. getBool reads a trigger as true while it is pending.
    engine.step(0.125f);
    a.setTrigger("Leave");
    EXPECT_TRUE(a.getBool("Leave"));
    engine.step(0.125f);
    EXPECT_EQ(current(a), "Leave");
    EXPECT_FALSE(a.getBool("Leave"));

    // Leave has no transition on the trigger: it waits and fires from Idle.
    a.setTrigger("Leave");
    engine.stepFrames(1);
    EXPECT_TRUE(a.getBool("Leave"));
    EXPECT_TRUE(engine.stepUntil([&] { return current(a) == "Idle"; }, 60));
    // Reaching Idle and leaving it again take two steps: stepUntil stops with Idle current and the
    // trigger still set, and this step consumes it.
    engine.step();
    EXPECT_EQ(current(a), "Leave");
    EXPECT_FALSE(a.getBool("Leave"));

    // A reset trigger fires nothing.
    engine.stepUntil([&] { return current(a) == "Idle"; }, 60);
    a.setTrigger(nameHash("Leave"));
    a.resetTrigger("Leave");
    engine.stepFrames(3);
    EXPECT_EQ(current(a), "Idle");
}

TEST_F(AnimatorTest, TriggerSetDuringACrossFadeWaitsForItsEnd) {
    Animator& a = makeAnimator("actor.json");
    engine.step(0.125f);
    a.setBool("Walk", true);
    engine.step(0.125f);  // the 0.25 s fade to Walk starts
    ASSERT_TRUE(a.isInTransition(0));
    a.setTrigger("Leave");  // Idle's own Leave transition must not interrupt the fade
    // A quarter of the 0.25 s fade has passed, and the trigger is still pending.
    engine.step(0.0625f);
    EXPECT_TRUE(a.isInTransition(0));
    EXPECT_TRUE(a.nextStateInfo(0).isName("Walk"));
    EXPECT_TRUE(a.getBool("Leave"));
    // The fade's time reaches 0.3125 s, beyond its 0.25 s. Ending the fade and taking Walk's own
    // transition happen in this one step, and that transition has no fade, so nothing is in
    // transition afterwards.
    engine.step(0.25f);  // the fade ends; Walk's Leave transition fires
    EXPECT_FALSE(a.isInTransition(0));
    EXPECT_EQ(current(a), "Leave");
    EXPECT_FALSE(a.getBool("Leave"));
}

TEST_F(AnimatorTest, ExitTimeFiresOnlyOnceReached) {
    Animator& a = makeAnimator("actor.json");
    a.setTrigger("Leave");
    engine.step(0.125f);  // into Leave (0.5 s long, exit time 1)
    ASSERT_EQ(current(a), "Leave");
    std::vector<float> times;
    for (int i = 0; i < 3; ++i) {
        // Each step adds 0.125 s of a 0.5 s state, a quarter of its length. The entering step left
        // the time at 0, so the readings are 0.25, 0.5 and 0.75, and the fourth step reaches the
        // exit time of 1.
        engine.step(0.125f);
        times.push_back(a.currentStateInfo(0).normalizedTime);
    }
    EXPECT_EQ(times, (std::vector<float>{0.25f, 0.5f, 0.75f}));
    EXPECT_EQ(current(a), "Leave");
    engine.step(0.125f);
    EXPECT_EQ(current(a), "Idle");
}

TEST_F(AnimatorTest, LoopingExitTimeWaitsForTheNextPass) {
    Animator& a = makeAnimator("actor.json");
    a.setInteger("Emotion", 2);
    engine.step(0.125f);
    ASSERT_EQ(current(a), "Act");  // exit time 0.5 when Blend > 0.75
    // Emotion must stop holding, or the any-state transition would lead back to Act as soon as it
    // was left.
    a.setInteger("Emotion", 0);
    for (int i = 0; i < 5; ++i) {
        engine.step(0.125f);  // to 0.625: past this pass's exit time
    }
    // The condition becomes true only after 0.5 has gone by with Blend at its default of 0.5. The
    // transition therefore has to wait for 0.5 of the second pass, which is 1.5 on the growing
    // time.
    a.setFloat("Blend", 1.0f);
    for (int i = 0; i < 6; ++i) {
        engine.step(0.125f);
    }
    EXPECT_EQ(current(a), "Act");
    // Eleven steps of 0.125 since entry give 1.375, still short of 1.5 although the condition
    // holds throughout the last six.
    EXPECT_FLOAT_EQ(a.currentStateInfo(0).normalizedTime, 1.375f);
    engine.step(0.125f);  // 1.5
    EXPECT_EQ(current(a), "Idle");
}

TEST_F(AnimatorTest, AnyStateGoesFirstAndDoesNotRestartItsTarget) {
    Animator& a = makeAnimator("actor.json");
    engine.step(0.125f);
    a.setBool("Walk", true);  // Idle -> Walk is Idle's own transition
    a.setInteger("Emotion", 2);
    // Both transitions are possible on this step, and the any-state one wins. It is instant,
    // whereas Idle's own would have started a fade to Walk.
    engine.step(0.125f);
    EXPECT_EQ(current(a), "Act");
    EXPECT_FALSE(a.isInTransition(0));
    // Emotion still holds: without canTransitionToSelf Act keeps playing.
    a.setBool("Walk", false);
    for (int i = 0; i < 12; ++i) {
        engine.step(0.125f);
    }
    EXPECT_EQ(current(a), "Act");
    // Twelve steps of 0.125 without a restart make 1.5; a single re-entry on the way would leave a
    // smaller time.
    EXPECT_FLOAT_EQ(a.currentStateInfo(0).normalizedTime, 1.5f);

    auto selfish = parse(R"({
        "parameters": [{"name": "Go", "type": "bool", "default": true}],
        "layers": [{"name": "L", "defaultState": "A", "states": [{"name": "A"}],
                    "anyState": [{"to": "A", "canTransitionToSelf": true,
                                  "conditions": [{"parameter": "Go", "mode": "if"}]}]}]})");
    // Go is a bool, so unlike a trigger it is not used up. The transition fires again on each step
    // and puts A back to its start, which is why the time still reads 0 after four steps.
    a.setController(selfish);
    for (int i = 0; i < 4; ++i) {
        engine.step(0.125f);
    }
    EXPECT_EQ(a.currentStateInfo(0).normalizedTime, 0.0f);
}

TEST_F(AnimatorTest, NormalisedTimeGrowsPastOne) {
    Animator& a = makeAnimator("actor.json");
    engine.step(1.0f);
    engine.step(1.25f);
    AnimatorStateInfo idle = a.currentStateInfo(0);
    EXPECT_TRUE(idle.isName("Idle"));
    EXPECT_TRUE(idle.loop);
    EXPECT_FLOAT_EQ(idle.normalizedTime, 2.25f);  // two loops and a quarter

    a.play("Pose");  // 2 s, not looping
    // The first of the four steps only places Pose at 0. The other three add 3 s over a length of
    // 2 s, giving 1.5: the time of a state that does not loop is not clamped at 1 either.
    for (int i = 0; i < 4; ++i) {
        engine.step(1.0f);
    }
    AnimatorStateInfo pose = a.currentStateInfo(0);
    EXPECT_TRUE(pose.isName("Pose"));
    EXPECT_FLOAT_EQ(pose.normalizedTime, 1.5f);  // the request frame does not advance
    EXPECT_FLOAT_EQ(pose.length, 2.0f);
}

TEST_F(AnimatorTest, UnknownOrMistypedParametersLogOnceAndChangeNothing) {
    Animator& a = makeAnimator("actor.json");
    LogCapture log;
    a.setBool("Nope", true);
    a.setBool("Nope", true);
    a.setTrigger(nameHash("Missing"));
    a.setInteger("Walk", 3);
    a.setInteger("Walk", 3);
    EXPECT_EQ(a.getInteger("Walk"), 0);
    EXPECT_FALSE(a.getBool("Walk"));
    a.play("Nowhere");
    // Six bad calls make four lines: the repeats for 'Nope' and 'Walk' add nothing, and neither
    // does reading the bool Walk as an int above.
    ASSERT_EQ(log.lines().size(), 4u);
    EXPECT_TRUE(log.contains("no parameter 'Nope'"));
    // A parameter asked for by hash can only be reported by hash, because the name cannot be
    // recovered from it.
    EXPECT_TRUE(log.contains("with hash 0x"));
    EXPECT_TRUE(log.contains("parameter 'Walk' is a bool, not an int"));
    EXPECT_TRUE(log.contains("no state 'Nowhere'"));
    EXPECT_TRUE(log.contains("Actor"));
    engine.stepFrames(2);
    EXPECT_EQ(current(a), "Idle");
}

// ---- play and cross-fade ---------------------------------------------------------

TEST_F(AnimatorTest, PlayTakesEffectAtTheNextEvaluationAtItsTime) {
    Animator& a = makeAnimator("actor.json");
    engine.step(0.125f);
    // play only records a request. The next step puts Walk at exactly 0.75 without adding its own
    // 0.125, and the step after that gives 0.875.
    a.play("Walk", 0, 0.75f);
    a.setBool("Walk", true);        // so that Walk stays
    EXPECT_EQ(current(a), "Idle");  // not yet evaluated
    engine.step(0.125f);
    EXPECT_EQ(current(a), "Walk");
    EXPECT_FLOAT_EQ(a.currentStateInfo(0).normalizedTime, 0.75f);
    engine.step(0.125f);
    EXPECT_FLOAT_EQ(a.currentStateInfo(0).normalizedTime, 0.875f);

    // Playing the state that plays moves its time, without exit and enter.
    journal.clear();
    // With layer -1 the state is still found on this controller's one layer.
    a.play(nameHash("Walk"), -1, 0.25f);
    engine.step(0.125f);
    EXPECT_FLOAT_EQ(a.currentStateInfo(0).normalizedTime, 0.25f);
    EXPECT_EQ(journal, (Lines{"update Walk@4"}));
}

TEST_F(AnimatorTest, CrossFadeInFixedTimeStartsAtTheOffset) {
    Animator& a = makeAnimator("actor.json");
    engine.step(0.125f);
    // The fade and the offset are both given in seconds. Act is 1 s long, so the offset of 0.5 s
    // also reads as a normalised 0.5.
    a.crossFadeInFixedTime("Act", 0.25f, 0, 0.5f);
    engine.step(0.125f);
    ASSERT_TRUE(a.isInTransition(0));
    EXPECT_FLOAT_EQ(a.nextStateInfo(0).normalizedTime, 0.5f);
    engine.step(0.125f);
    EXPECT_FLOAT_EQ(a.nextStateInfo(0).normalizedTime, 0.625f);
    EXPECT_TRUE(a.currentStateInfo(0).isName("Idle"));
    // The second 0.125 s completes the fade. Act becomes the current state and keeps the time it
    // gathered while fading in, 0.5 + 0.125 + 0.125 = 0.75.
    engine.step(0.125f);
    EXPECT_FALSE(a.isInTransition(0));
    EXPECT_EQ(current(a), "Act");
    EXPECT_FLOAT_EQ(a.currentStateInfo(0).normalizedTime, 0.75f);
    EXPECT_FALSE(a.nextStateInfo(0).valid);
}

// ---- behaviours ----------------------------------------------------------------------

TEST_F(AnimatorTest, BehavioursAcrossACrossFadeEnterAtItsStartAndExitAtItsEnd) {
    Animator& a = makeAnimator("actor.json");
    engine.step(0.125f);  // frame 1: the default state is entered
    engine.step(0.125f);
    a.setBool("Walk", true);
    engine.step(0.125f);  // frame 3: the 0.25 s fade starts
    engine.step(0.125f);
    engine.step(0.125f);  // frame 5: it ends
    // Within a frame the playing state is updated before a transition starts, and a state gets no
    // update on the frame that enters it. While the fade runs both states are updated, the source
    // first. On the frame that ends it Idle gets its exit in place of an update.
    EXPECT_EQ(journal, (Lines{"enter Idle@1", "update Idle@2", "update Idle@3", "enter Walk@3",
                              "update Idle@4", "update Walk@4", "exit Idle@5", "update Walk@5"}));

    // An instant transition exits before it enters.
    journal.clear();
    a.setTrigger("Leave");
    engine.step(0.125f);
    // Here the source does get its update on the frame that leaves it, since the trigger is looked
    // at after the update.
    EXPECT_EQ(journal, (Lines{"update Walk@6", "exit Walk@6", "enter Leave@6"}));
}

TEST_F(AnimatorTest, EachAnimatorHasItsOwnBehaviours) {
    Animator& a = makeAnimator("actor.json");
    // One Journal is made for each state that lists it, as the animator is added and before any
    // step.
    EXPECT_EQ(a.behaviourCount(), 4u);  // Pose has none
    SceneObject& copy = scene.clone(a.object());
    Animator* b = copy.getComponent<Animator>();
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->behaviourCount(), 4u);
    EXPECT_NE(a.getBehaviour<Journal>(), b->getBehaviour<Journal>());
    // Four for the original and four for its clone; the behaviours are not shared even though the
    // controller's definition is the same.
    EXPECT_EQ(Journal::live, 8);

    LogCapture log;
    SceneObject& o = scene.createObject("Stranger");
    // Registering an empty factory takes the name out of use. Animators added from now on log the
    // missing behaviour and do without it, while the instances already made stay.
    AnimationSystem::of(engine).behaviours().add("Journal", {});
    Animator& c = o.addComponent<Animator>(load("actor.json"));
    EXPECT_EQ(c.behaviourCount(), 0u);
    EXPECT_TRUE(log.contains("behaviour 'Journal', which is not registered"));
}

// ---- events and curves -------------------------------------------------------------------

TEST_F(AnimatorTest, EventsFireInOrderOncePerPassEvenWhenAFrameJumpsOverThem) {
    Animator& a = makeAnimator("clip.json");
    Marker& m = a.object().addComponent<Marker>();
    engine.step(0.125f);
    EXPECT_TRUE(m.marks.empty());
    // The time goes from 0.125 to 0.625, so one step passes two events and they must arrive in
    // time order.
    engine.step(0.5f);  // over 0.25 and 0.5
    EXPECT_EQ(m.marks, (std::vector<int>{1, 2}));
    // One step ends on the event's time and the next begins there, so a boundary counted in both
    // steps would give a second 3 and one counted in neither would give none.
    engine.step(0.125f);  // lands exactly on 0.75
    engine.step(0.125f);
    EXPECT_EQ(m.marks, (std::vector<int>{1, 2, 3}));
    m.marks.clear();
    // The step crosses 1.25, 1.5 and 1.75, then 2.25, 2.5 and 2.75, so each event fires once for
    // every pass.
    engine.step(2.0f);  // 0.875 -> 2.875: two whole passes
    EXPECT_EQ(m.marks, (std::vector<int>{1, 2, 3, 1, 2, 3}));

    // Not looping: the start fires on entry, the end once, then nothing.
    m.marks.clear();
    a.play("Once");
    // This step places Once at 0 without advancing it, and the event at time 0 fires all the same.
    engine.step(0.125f);
    EXPECT_EQ(m.marks, (std::vector<int>{10}));
    engine.step(3.0f);
    engine.step(1.0f);
    EXPECT_EQ(m.marks, (std::vector<int>{10, 11}));
}

TEST_F(AnimatorTest, CurvesMoveNodesAndComponentFields) {
    SceneObject& o = scene.createObject("Actor");
    // The children are made before the Animator because curve paths are resolved when it is added:
    // the missing path of Lone below is logged before any step.
    SceneObject& hands = scene.createObject("Hands", &o);
    SceneObject& left = scene.createObject("Left", &hands);
    Glow& glow = o.addComponent<Glow>();
    Animator& a = o.addComponent<Animator>(load("clip.json"));
    // With no weight the overlay layer leaves Left alone, so the values below come from the base
    // layer.
    a.setLayerWeight(1, 0.0f);
    a.play("Move");
    engine.step(0.125f);
    EXPECT_FLOAT_EQ(left.localPosition().x, 0.0f);
    EXPECT_FLOAT_EQ(glow.glow, 1.0f);
    EXPECT_FLOAT_EQ(glow.alpha, 0.0f);  // held before the first key
    engine.step(0.5f);
    EXPECT_FLOAT_EQ(left.localPosition().x, 1.0f);
    EXPECT_FLOAT_EQ(glow.glow, 0.0f);
    EXPECT_FLOAT_EQ(glow.alpha, 0.5f);
    // Halfway through its turn the object faces 45 degrees between +z and +x, hence sqrt(0.5) on
    // both axes; at the end it faces +x.
    EXPECT_TRUE(approximately(o.forward(), Vec3(std::sqrt(0.5f), 0.0f, std::sqrt(0.5f))));
    engine.step(2.0f);  // held at the end
    EXPECT_FLOAT_EQ(left.localPosition().x, 2.0f);
    EXPECT_FLOAT_EQ(glow.alpha, 1.0f);
    EXPECT_TRUE(approximately(o.forward(), Vec3(1.0f, 0.0f, 0.0f)));

    // The overlay layer blends half of its 4 over the base layer's 2.
    a.setLayerWeight(1, 0.5f);
    engine.step(0.125f);
    // The overlay is weighted against the result beneath it: 2 + (4 - 2) * 0.5 = 3.
    EXPECT_FLOAT_EQ(left.localPosition().x, 3.0f);

    // A missing path is reported and skipped; the state machine still runs.
    LogCapture log;
    Animator& lone = makeAnimator("clip.json", "Lone");
    EXPECT_TRUE(log.contains("path 'Hands/Left', which is not found"));
    lone.play("Move");
    engine.step(0.5f);
    EXPECT_EQ(current(lone), "Move");
}

// ---- resets and controller replacement ---------------------------------------------------

TEST_F(AnimatorTest, RebindAndReenableRestartFromTheDefaults) {
    Animator& a = makeAnimator("actor.json");
    struct Case {
        const char* name;
        std::function<void()> reset;
    };
    const Case cases[] = {
        {"rebind", [&] { a.rebind(); }},
        {"re-enable",
         [&] {
             a.object().setActive(false);
             engine.step(0.125f);  // not evaluated while inactive
             a.object().setActive(true);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Moves both parameters and the state away from their defaults, so the checks after the
        // reset cannot pass by chance.
        a.setInteger("Emotion", 2);
        a.setFloat("Blend", 0.25f);
        engine.step(0.125f);
        engine.step(0.125f);
        ASSERT_EQ(current(a), "Act");
        journal.clear();
        c.reset();
        // The defaults are back as soon as the reset returns, before any step has run.
        EXPECT_EQ(current(a), "Idle");
        EXPECT_EQ(a.currentStateInfo(0).normalizedTime, 0.0f);
        EXPECT_EQ(a.getInteger("Emotion"), -1);
        EXPECT_EQ(a.getFloat("Blend"), 0.5f);
        engine.step(0.125f);
        // A reset sends no exit for Act, and the entry into Idle waits for the next step. The
        // frame number is read from the clock because the two cases take different numbers of
        // steps.
        EXPECT_EQ(journal, (Lines{"enter Idle@" + std::to_string(engine.clock().frameCount())}));
    }
}

TEST_F(AnimatorTest, ReplacingTheControllerRestartsWithItsStatesAndBehaviours) {
    Animator& a = makeAnimator("actor.json");
    a.setBool("Walk", true);
    engine.stepFrames(30);
    ASSERT_EQ(current(a), "Walk");
    auto clips = load("clip.json");
    a.setController(clips);
    // The old controller's behaviours are gone when setController returns, not at the next step.
    EXPECT_EQ(Journal::live, 0);
    EXPECT_EQ(a.layerCount(), 2);
    EXPECT_EQ(current(a), "Loop");
    EXPECT_EQ(current(a, 1), "Hold");
    engine.step();
    EXPECT_FALSE(a.hasParameter(nameHash("Walk")));

    a.setController(clips);  // the same one: nothing happens
    // A restart would have put the time back to 0, so a time above 0 shows that the earlier step's
    // progress was kept.
    EXPECT_GT(a.currentStateInfo(0).normalizedTime, 0.0f);

    // Walk was set to true under the first actor controller; parameter values do not survive the
    // replacement.
    a.setController(load("actor.json"));
    EXPECT_EQ(Journal::live, 4);
    EXPECT_FALSE(a.getBool("Walk"));
    engine.step();
    EXPECT_EQ(current(a), "Idle");

    // An Animator without a controller can still be stepped, and it reports no valid state.
    a.setController(nullptr);
    engine.step();
    EXPECT_FALSE(a.currentStateInfo(0).valid);
}

// ---- callbacks that pull the rug ------------------------------------------------------

// Runs `act` from the chosen hook of the states it sits on.
class Saboteur : public AnimatorBehaviour {
  public:
    // These are static because the registry makes the behaviours and gives a test no instance to
    // configure. They are shared by all Saboteurs and outlast a test, so set hook before act and
    // clear act afterwards.
    static inline std::function<void(Animator&)> act;
    static inline int hook = 0;  // 0 enter, 1 update, 2 exit
    void onStateEnter(Animator& a, const AnimatorStateInfo&) override { run(a, 0); }
    void onStateUpdate(Animator& a, const AnimatorStateInfo&) override { run(a, 1); }
    void onStateExit(Animator& a, const AnimatorStateInfo&) override { run(a, 2); }

  private:
    void run(Animator& a, int h) {
        if (h == hook && act) {
            // The action is moved out and the static emptied before the call, so it runs once even
            // if it triggers further callbacks or throws. The explicit nullptr is needed because a
            // moved-from std::function may still hold something.
            auto once = std::move(act);
            act = nullptr;
            once(a);
            ++calls;  // touches the behaviour after the act, as real ones do
        }
    }
    int calls = 0;
};

// A behaviour that throws is logged with its class, its hook and the object;
// the animator and the frame go on.
TEST_F(AnimatorTest, ExceptionFromABehaviourIsLoggedAndTheAnimatorGoesOn) {
    auto controller = parse(R"({"layers": [{"name": "L", "defaultState": "A", "states": [
        {"name": "A", "loop": true, "behaviours": ["Saboteur", "Journal"]}]}]})");
    AnimationSystem::of(engine).behaviours().add<Saboteur>("Saboteur");
    Saboteur::hook = 1;
    Saboteur::act = [](Animator&) { throw std::runtime_error("bad state"); };
    scene.createObject("Thrown").addComponent<Animator>(controller);
    LogCapture log;
    // Frame 1 enters A, frame 2 throws from the first update, and frame 3 runs normally because
    // the action was already taken out.
    EXPECT_NO_THROW(engine.stepFrames(3));
    EXPECT_TRUE(log.contains("Saboteur.onStateUpdate on object 'Thrown': bad state"));
    EXPECT_EQ(std::count(journal.begin(), journal.end(), "update A@2"), 1)
        << "the next behaviour of the state still ran";
    EXPECT_EQ(journal.back(), "update A@3");
}

TEST_F(AnimatorTest, CallbacksMayDestroyDisableOrReplaceTheAnimator) {
    const char* json = R"({
        "parameters": [{"name": "Go", "type": "trigger"}],
        "layers": [{"name": "L", "defaultState": "A", "states": [
            {"name": "A", "loop": true, "behaviours": ["Saboteur", "Saboteur"],
             "events": [{"time": 0.5, "function": "Mark", "arg": 1}],
             "transitions": [{"to": "B", "conditions": [{"parameter": "Go", "mode": "if"}],
                              "duration": 0.25}]},
            {"name": "B", "behaviours": ["Saboteur"]}]}]})";
    // State A carries two Saboteurs. The first one called takes the action, so the Animator still
    // has a second behaviour to deal with after it has been destroyed, disabled or given another
    // controller.
    auto controller = parse(json);
    auto other = load("actor.json");
    AnimationSystem::of(engine).behaviours().add<Saboteur>("Saboteur");

    struct Case {
        const char* name;
        int hook;  // -1: from the event
        std::function<void(Animator& self, Animator& bystander)> act;
        bool selfSurvives;
    };
    const Case cases[] = {
        {"destroy object on enter", 0,
         [&](Animator& s, Animator&) { scene.destroyImmediate(s.object()); }, false},
        {"destroy component on exit", 2, [&](Animator& s, Animator&) { scene.destroyImmediate(s); },
         false},
        {"disable on update", 1, [](Animator& s, Animator&) { s.setEnabled(false); }, true},
        {"replace controller on update", 1, [&](Animator& s, Animator&) { s.setController(other); },
         true},
        {"rebind on exit", 2, [](Animator& s, Animator&) { s.rebind(); }, true},
        {"destroy the next animator on update", 1,
         [&](Animator&, Animator& b) { scene.destroyImmediate(b.object()); }, true},
        {"destroy object from an event", -1,
         [&](Animator& s, Animator&) { scene.destroyImmediate(s.object()); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SceneObject& o = scene.createObject("Victim");
        Marker& m = o.addComponent<Marker>();
        Animator& self = o.addComponent<Animator>(controller);
        // These references turn false when their target is destroyed. After the steps they must be
        // used in place of self and bystander, which may then refer to destroyed components.
        Ref<Animator> selfRef(&self);
        Animator& bystander = makeAnimator("actor.json", "Bystander");
        Ref<Animator> bystanderRef(&bystander);
        // Adapts the two-argument action to the hook's signature. It captures the two animators by
        // reference, so it must not be called after this pass of the loop.
        auto act = [&, c](Animator&) { c.act(self, bystander); };
        if (c.hook < 0) {
            m.onMark = [act, &self] { act(self); };
        } else {
            Saboteur::hook = c.hook;
            Saboteur::act = act;
        }
        engine.step(0.125f);
        // A is exited only when the 0.25 s fade to B ends, so these cases need the trigger. No
        // exit has happened yet, which means self still exists here.
        if (c.hook == 2) {
            self.setTrigger("Go");
        }
        for (int i = 0; i < 8; ++i) {
            engine.step(0.125f);
        }
        EXPECT_EQ(static_cast<bool>(selfRef), c.selfSurvives);
        if (bystanderRef) {
            // Nine steps of 0.125 s bring the bystander to 1.125. Missing even one would leave it
            // at 1.0 and fail the check, so a neighbour's upheaval may not cost it a frame.
            EXPECT_GT(bystanderRef->currentStateInfo(0).normalizedTime, 1.0f);
        }
        // Drops an action that may not have run, since it refers to variables of this pass.
        Saboteur::act = nullptr;
        if (selfRef) {
            scene.destroy(selfRef->object());
        }
        if (bystanderRef) {
            scene.destroy(bystanderRef->object());
        }
        engine.step();
        // Counts the animators destroyed inside callbacks as well as those removed just now; one
        // left registered by any case would show here.
        EXPECT_EQ(AnimationSystem::of(engine).animatorCount(), 0u);
    }
}

// A hidden object told to stand where its default states start it is, while
// still hidden, where its first frame shown puts it: its own position, angles
// and scale; a child's curves and the states' other values are left alone.
TEST_F(AnimatorTest, PoseAtStartIsWhereTheFirstFrameShownPutsIt) {
    // Every curve of the two default states has equal keys at 0 and 1, so the pose does not depend
    // on how far the first shown frame advances. Walk's different x would reveal a value taken
    // from the wrong state.
    auto controller = parse(R"({"layers": [
        {"name": "Base", "defaultState": "Waiting", "states": [
            {"name": "Waiting", "loop": true, "curves": [
                {"property": "localPosition.x", "keys": [[0, -4.2], [1, -4.2]]},
                {"property": "localEulerAngles.z", "keys": [[0, 6], [1, 6]]},
                {"path": "Arm", "property": "localPosition.y", "keys": [[0, 3], [1, 3]]}]},
            {"name": "Walk", "curves": [
                {"property": "localPosition.x", "keys": [[0, 1], [1, 2]]}]}]},
        {"name": "Size", "defaultState": "Big", "states": [
            {"name": "Big", "loop": true, "curves": [
                {"property": "localScale.y", "keys": [[0, 2], [1, 2]]}]}]}]})");
    SceneObject& slot = scene.createObject("Slot");
    SceneObject& actor = scene.createObject("Actor", &slot);
    SceneObject& arm = scene.createObject("Arm", &actor);
    // No curve drives y or z, so their unusual values show whether posing keeps what it has no
    // curve for.
    actor.setLocalPosition(engine::Vec3(0.5f, 0.25f, 8.0f));
    auto& anim = actor.addComponent<Animator>(controller);
    // The actor is hidden through its parent, and the step that follows must not pose it.
    slot.setActive(false);
    engine.stepFrames(1);
    anim.poseAtStart();
    EXPECT_EQ(actor.localPosition(), engine::Vec3(-4.2f, 0.25f, 8.0f));
    EXPECT_NEAR(actor.localEulerAngles().z, 6.0f, 1e-4f);
    // The scale comes from the second layer, so the default state of every layer contributes, not
    // just the base layer's.
    EXPECT_EQ(actor.localScale(), engine::Vec3(1.0f, 2.0f, 1.0f));
    // Waiting has a curve that would lift Arm to y = 3, but posing moves only the Animator's own
    // object.
    EXPECT_EQ(arm.localPosition(), engine::Vec3(0.0f));
    const engine::Quat posed = actor.localRotation();
    slot.setActive(true);
    engine.stepFrames(1);
    EXPECT_EQ(actor.localPosition(), engine::Vec3(-4.2f, 0.25f, 8.0f));
    EXPECT_EQ(actor.localScale(), engine::Vec3(1.0f, 2.0f, 1.0f));
    // For unit quaternions a dot product of 1 means the same rotation, so showing the actor does
    // not turn it.
    EXPECT_NEAR(glm::dot(actor.localRotation(), posed), 1.0f, 1e-6f);
}

}  // namespace
}  // namespace engine
