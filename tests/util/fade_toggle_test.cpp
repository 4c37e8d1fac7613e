/*
 * Checks the colour fade and the sliding toggle frame by frame, on small scenes built in code.
 * Each fixture wires its component while the scene is loading and steps the engine once, so a test
 * begins with a started component. A test then starts a fade or presses the toggle, steps the
 * engine and compares colours, handle position and active flags with values worked out from the
 * frame time. The two configuration tests leave the parts out and read the log instead.
 */
#include <gtest/gtest.h>

#include "engine/engine.h"
#include "engine/log.h"
#include "engine/prefs.h"
#include "engine/store.h"
#include "engine/ui.h"
#include "util/fade.h"
#include "util/toggle_control.h"

namespace casting {
namespace {

using engine::Color;

constexpr float kDt = 1.0f / 60.0f;

// How far `c` has come from `from` towards `to`, read on the alpha channel.
float alphaProgress(Color c, float from, float to) {
    // The ends must differ. An alpha of 0.35 on the way from 1 to 0 gives 0.65, as does 0.65 on
    // the way from 0 to 1.
    return (c.a - from) / (to - from);
}

class FadeTest : public ::testing::Test {
  protected:
    FadeTest() {
        scene.beginLoading();
        fader = &scene.createObject("fader");
        fade = &fader->addComponent<Quillora::Fade>();
        // The fade runs on the parent, so its task can go on while the panel it switches on and
        // off is inactive.
        panelObject = &scene.createObject("panel", fader);
        panelObject->addComponent<engine::RectTransform>();
        panel = &panelObject->addComponent<engine::Image>();
        fade->panel = panel;
        fade->col = Color{0.2f, 0.4f, 0.6f, 1.0f};
        scene.finishLoading();
        engine.step();  // start(), and a real frame time for the first step
    }

    engine::Engine engine;
    engine::Scene& scene = engine.createScene("s");
    engine::SceneObject* fader = nullptr;
    engine::SceneObject* panelObject = nullptr;
    Quillora::Fade* fade = nullptr;
    engine::Image* panel = nullptr;
};

TEST_F(FadeTest, LandsOnTheGoalWhenTReachesOneAndSwitchesTheObjectAFrameLater) {
    panel->color = Color{1, 0, 0, 0.3f};  // whatever it showed before is ignored
    auto h = fade->startTask(fade->FadeToTransparent());
    EXPECT_GT(panel->color.a, 0.0f);
    EXPECT_LT(panel->color.a, 1.0f) << "the first step already blends";
    EXPECT_EQ(panel->color.r, 0.2f);

    // The step on which the float sum of frame/length first reaches 1.
    int expectedSteps = 0;
    // Adds up the same floats as the fade is expected to, since a rounded sum can fall just short
    // of 1 where a plain division would give a whole number of steps.
    for (float t = 0.0f; t < 1.0f; t += kDt / fade->lengthOfFade) {
        ++expectedSteps;
    }
    // startTask() has already taken the first step and the last is taken on its own below, hence
    // the 2: for 60 expected steps, 1 + 58 + 1.
    engine.stepFrames(expectedSteps - 2);
    engine.step();  // the step on which t reaches 1
    EXPECT_EQ(panel->color, (Color{0.2f, 0.4f, 0.6f, 0.0f}));
    EXPECT_TRUE(panelObject->activeSelf()) << "the object switches one frame later";
    EXPECT_TRUE(h.running());
    engine.step();
    EXPECT_FALSE(panelObject->activeSelf());
    EXPECT_FALSE(h.running());
}

TEST_F(FadeTest, BlendsFromThePreviousStepSoMostOfTheChangeComesEarly) {
    auto h = fade->startTask(fade->FadeToColor());
    // The first entry is the step taken inside startTask(), so progress[14] belongs to the
    // fifteenth step.
    std::vector<float> progress{alphaProgress(panel->color, 0, 1)};
    while (h.running()) {
        engine.step();
        progress.push_back(alphaProgress(panel->color, 0, 1));
    }
    // 15 steps are a quarter of a second: a straight blend would be at 12.5%.
    EXPECT_NEAR(progress[14], 0.65f, 0.02f);
    EXPECT_NEAR(progress[29], 0.986f, 0.003f);
    for (std::size_t i = 1; i < progress.size(); ++i) {
        EXPECT_GE(progress[i], progress[i - 1]) << "approaches from below, step " << i;
    }
    EXPECT_EQ(progress.back(), 1.0f);
}

// The two fades take only red, green and blue from the colour that was set and run alpha between 0
// and 1, so the 0.5 given here shows until a fade starts and never comes back.
TEST_F(FadeTest, FadesReplaceTheAlphaAndSetTheEndState) {
    fade->SetColor(Color{1, 1, 1, 0.5f});
    EXPECT_EQ(panel->color, (Color{1, 1, 1, 0.5f})) << "SetColor shows at once, alpha included";

    panelObject->setActive(false);
    auto h = fade->startTask(fade->FadeToColor());
    EXPECT_TRUE(panelObject->activeSelf()) << "activated before the fade";
    EXPECT_LT(panel->color.a, 0.1f) << "starts from transparent, not from 0.5";
    engine.stepUntil([&] { return !h.running(); });
    EXPECT_EQ(panel->color, (Color{1, 1, 1, 1}));
    EXPECT_TRUE(panelObject->activeSelf());

    h = fade->startTask(fade->FadeToTransparent());
    EXPECT_GT(panel->color.a, 0.9f) << "starts from opaque";
    engine.stepUntil([&] { return !h.running(); });
    EXPECT_EQ(panel->color.a, 0.0f);
    EXPECT_FALSE(panelObject->activeSelf());
}

// The goal is reached inside startTask(), without a division by the length spoiling the colour;
// the task still needs one more frame to end. That frame also keeps the two rounds from running on
// the panel together.
TEST_F(FadeTest, ZeroOrNegativeLengthLandsInTheFirstStep) {
    for (float length : {0.0f, -1.0f}) {
        auto h =
            fade->startTask(fade->FadeColor(Color{0, 0, 0, 0}, Color{0, 0, 0, 1}, length, true));
        EXPECT_EQ(panel->color.a, 1.0f) << length;
        engine.step();
        EXPECT_FALSE(h.running()) << length;
    }
}

TEST(FadeConfig, WithoutAPanelLogsAndEnds) {
    engine::Engine engine;
    auto& fade = engine.createScene("s").createObject("bare").addComponent<Quillora::Fade>();
    // Created before the first step, so that the message is caught whether it comes from the
    // start, the fade or SetColor().
    engine::LogCapture log;
    engine.step();
    auto h = fade.startTask(fade.FadeToColor());
    EXPECT_FALSE(h.running());
    fade.SetColor(Color{1, 0, 0, 1});
    EXPECT_TRUE(log.contains("Quillora.Fade: no panel image"));
}

// A 200-wide track with a 40-wide handle and an offset of 10: ends at +-70.
class ToggleTest : public ::testing::Test {
  protected:
    const Color onColor{0, 1, 0, 1};
    const Color offColor{1, 0, 0, 1};

    // Every call adds another toggle to the same scene and points the fixture's members at the new
    // parts. A test that calls it twice therefore reads the newest toggle, while the older one
    // stays in the scene.
    ToggleControl& make(bool isOn, std::string prefsKey = {}) {
        scene.beginLoading();
        auto& track = scene.createObject("track");
        auto& trackRect = track.addComponent<engine::RectTransform>();
        trackRect.sizeDelta = {200, 50};
        auto& bg = track.addComponent<engine::Image>();
        auto& handle = scene.createObject("handle", &track);
        auto& handleRect = handle.addComponent<engine::RectTransform>();
        handleRect.sizeDelta = {40, 40};
        onIcon = &scene.createObject("onIcon", &track);
        onGroup = &onIcon->addComponent<engine::CanvasGroup>();
        offIcon = &scene.createObject("offIcon", &track);
        offGroup = &offIcon->addComponent<engine::CanvasGroup>();

        auto& toggle = track.addComponent<ToggleControl>();
        toggle.isOn = isOn;
        toggle.onColor = onColor;
        toggle.offColor = offColor;
        toggle.backgound = &bg;
        toggle.toggleTransform = &trackRect;
        toggle.handle = &handle;
        toggle.handleTransform = &handleRect;
        // The handle's end is half the track less half the handle less this offset: 100 - 20 - 10
        // = 70.
        toggle.handleOffset = 10;
        toggle.onIcon = onIcon;
        toggle.offIcon = offIcon;
        // 30 advances of 1/30 bring t to 1. Seven frames make 28 of them, so the switch ends
        // during the eighth.
        toggle.speed = 2;  // four advances of 1/30 a frame: 8 frames a switch
        toggle.prefsKey = std::move(prefsKey);
        scene.finishLoading();
        engine.step();
        background = &bg;
        handleTransform = &handleRect;
        return toggle;
    }

    float handleX() const { return handleTransform->localPosition().x; }

    // Steps until the animation ends; returns the frames and whether both
    // icons were shown in every frame before the last.
    std::pair<int, bool> runSwitch(ToggleControl& toggle) {
        int frames = 0;
        bool bothShown = true;
        // The limit stops a switch that never ends from hanging the test; the frame count then
        // fails the comparison.
        while (toggle.switching() && frames < 1000) {
            engine.step();
            ++frames;
            // Asked again after the step, because the frame that ends the switch has already
            // hidden one icon.
            if (toggle.switching()) {
                bothShown = bothShown && onIcon->activeSelf() && offIcon->activeSelf();
            }
        }
        return {frames, bothShown};
    }

    engine::Engine engine;
    engine::Scene& scene = engine.createScene("s");
    engine::SceneObject* onIcon = nullptr;
    engine::SceneObject* offIcon = nullptr;
    engine::CanvasGroup* onGroup = nullptr;
    engine::CanvasGroup* offGroup = nullptr;
    engine::Image* background = nullptr;
    engine::RectTransform* handleTransform = nullptr;
};

TEST_F(ToggleTest, RestsAtTheEndOfItsState) {
    struct Case {
        bool isOn;
        float x;
        Color color;
    };
    for (const Case& c : {Case{true, 70, onColor}, Case{false, -70, offColor}}) {
        make(c.isOn);
        EXPECT_FLOAT_EQ(handleX(), c.x) << c.isOn;
        EXPECT_EQ(background->color, c.color) << c.isOn;
        EXPECT_EQ(onIcon->activeSelf(), c.isOn);
        EXPECT_EQ(offIcon->activeSelf(), !c.isOn);
    }
}

TEST_F(ToggleTest, APressSlidesAcrossInAQuarterOfOneOverSpeed) {
    for (bool from : {true, false}) {
        ToggleControl& toggle = make(from);
        toggle.Switch();
        EXPECT_EQ(toggle.isOn, !from);
        const auto [frames, bothShown] = runSwitch(toggle);
        EXPECT_EQ(frames, 8) << "t advances four times a frame";
        EXPECT_TRUE(bothShown) << "both icons cross-fade, from " << from;
        EXPECT_EQ(handleX(), from ? -70.0f : 70.0f) << "the handle lands exactly";
        EXPECT_EQ(onIcon->activeSelf(), !from);
        EXPECT_EQ(offIcon->activeSelf(), from);
        // The last frame's colour used the first of its four values of t (29/30).
        const Color goal = from ? offColor : onColor;
        // Red runs from 0 to 1 when switching off and from 1 to 0 when switching on, so at t =
        // 29/30 it is 29/30 or 1/30. The handle is put on its end, but the background stays at
        // this last blend.
        EXPECT_NEAR(background->color.r, from ? 29.0f / 30 : 1.0f / 30, 1e-4f);
        EXPECT_NE(background->color, goal);
        // The icon shown in the new state keeps the alpha of the last frame.
        EXPECT_NEAR((from ? offGroup : onGroup)->alpha, 1.0f, 1e-4f);
    }
}

TEST_F(ToggleTest, PressesDuringTheAnimationKeepTheTargetButCallBack) {
    ToggleControl& toggle = make(true);
    int calls = 0;
    toggle.Assign([&] { ++calls; });
    toggle.Switch();
    // Three frames before the second press and five after it make up the eight of one undisturbed
    // switch.
    engine.stepFrames(3);
    toggle.Switch();
    EXPECT_FALSE(toggle.isOn) << "inverted once";
    EXPECT_EQ(calls, 2);
    const auto [frames, bothShown] = runSwitch(toggle);
    EXPECT_EQ(frames, 5) << "the second press does not restart t";
    EXPECT_EQ(handleX(), -70.0f);
    EXPECT_FALSE(onIcon->activeSelf());

    // A later press starts a new animation back.
    toggle.Switch();
    runSwitch(toggle);
    EXPECT_TRUE(toggle.isOn);
    EXPECT_EQ(handleX(), 70.0f);
    EXPECT_EQ(calls, 3);
}

TEST_F(ToggleTest, RemembersItsStateUnderItsKey) {
    // Stored before the toggle is made, because it takes up its state while make() loads and
    // starts it.
    engine::Prefs::of(engine).setInt("Music", 0);
    ToggleControl& toggle = make(true, "Music");
    EXPECT_FALSE(toggle.isOn) << "the stored state wins over the scene's";
    EXPECT_FLOAT_EQ(handleX(), -70);
    toggle.Switch();
    // No frame runs between the press and this line, so the press itself must store the state. The
    // default of -1 tells a missing entry from a stored 0 or 1.
    EXPECT_EQ(engine::Prefs::of(engine).getInt("Music", -1), 1);
}

TEST(ToggleConfig, MissingPartsAreLoggedAndAPressEndsAtOnce) {
    engine::Engine engine;
    engine::LogCapture log;
    auto& toggle = engine.createScene("s").createObject("t").addComponent<ToggleControl>();
    // A complete toggle would need 15 frames at this speed (four advances of 1/60 a frame), so
    // ending after one shows that nothing was animated.
    toggle.speed = 1;
    engine.step();
    toggle.Switch();
    engine.step();
    EXPECT_FALSE(toggle.switching());
    EXPECT_TRUE(log.contains("ToggleControl: 't' needs"));
}

}  // namespace
}  // namespace casting
