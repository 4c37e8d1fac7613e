/*
 * Checks the window layer from the arithmetic up. The letterbox and frame-pacer tests call their
 * code directly with made-up sizes and times, while the Window tests open a hidden SDL window and
 * drive a real engine through it. In those, a test pushes SDL events, frames() polls, steps and
 * presents, and the fixture's subscriptions collect the resulting touches in seen for comparison.
 * Events have to be pushed before the frame meant to read them.
 */
#include "platform/sdl_platform.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include <gtest/gtest.h>

#include "engine/audio.h"
#include "engine/camera.h"
#include "engine/engine.h"
#include "engine/scene.h"
#include "engine/scene_object.h"
#include "engine/touch.h"
#include "platform/cairo_renderer.h"
#include "platform/sdl_audio.h"

namespace platform {
namespace {

using engine::Vec2;

// The smaller of the two scale factors wins and the leftover is split evenly. For 800x960 the
// factors are 800/1080 and 960/1920 = 0.5, so the canvas is 540 wide and each bar is (800 - 540) /
// 2 = 130. For 540x1200 the factor is again 0.5, leaving (1200 - 960) / 2 = 120 above and below.
TEST(Letterbox, FitsThePortraitCanvasCentredInAnyWindow) {
    struct Case {
        int w, h;
        float ppp;
        Letterbox expected;
    };
    const Vec2 canvas(1080, 1920);
    for (const Case& c : {
             Case{540, 960, 1.0f, {0, 0, 540, 960, 1.0f}},
             Case{1080, 1920, 2.0f, {0, 0, 1080, 1920, 2.0f}},  // high-DPI: full pixels
             Case{800, 960, 1.0f, {130, 0, 540, 960, 1.0f}},    // bars left and right
             Case{540, 1200, 1.0f, {0, 120, 540, 960, 1.0f}},   // bars above and below
             Case{0, 960, 1.0f, {0, 0, 0, 0, 1.0f}},            // minimised: nothing
         }) {
        const Letterbox b = fitLetterbox(c.w, c.h, canvas, c.ppp);
        EXPECT_EQ(b.x, c.expected.x) << c.w << "x" << c.h;
        EXPECT_EQ(b.y, c.expected.y) << c.w << "x" << c.h;
        EXPECT_EQ(b.width, c.expected.width) << c.w << "x" << c.h;
        EXPECT_EQ(b.height, c.expected.height) << c.w << "x" << c.h;
        EXPECT_EQ(b.pixelsPerPoint, c.expected.pixelsPerPoint);
    }
}

// The pacer on a made-up clock: each frame's work takes `work` seconds and
// its present `present` seconds; the loop then sleeps what the pacer says.
struct PacedRun {
    double frames = 0;
    double seconds = 0;
    bool block = false;
};
// Cutting the sleep makes this a test of the schedule as well as of one frame. With 1 ms of work
// and present, 15.67 ms remain and 15 are slept, so frames timed one by one would last 16 ms and
// run at 62.5 a second. Staying within 1% of 60 needs the lost fractions made up in later frames.
PacedRun pace(double work, double present, int frames) {
    FramePacer pacer(60.0);
    double now = 0.0;
    for (int i = 0; i < frames; ++i) {
        now += work + present;
        // A sleep is cut to whole milliseconds, as SDL_Delay's is.
        now += std::floor(pacer.afterPresent(now, present) * 1000.0) / 1000.0;
    }
    return {static_cast<double>(frames), now, pacer.presentsBlock()};
}

TEST(FramePacer, KeepsSixtyFramesASecondWhatEverThePresentClaims) {
    struct Case {
        const char* what;
        double work, present;
        double fps;  // expected rate
        bool block;
    };
    for (const Case& c : {
             // The software renderer's present returns at once, vsync or not.
             Case{"an idle menu, presents that do not wait", 0.0008, 0.0002, 60.0, false},
             Case{"a busy frame, presents that do not wait", 0.012, 0.0005, 60.0, false},
             // A present that waits for the display paces the loop alone.
             Case{"presents that wait for the display", 0.002, 0.0147, 1.0 / 0.0167, true},
             // Slower than the rate: no sleeping at all.
             Case{"frames slower than the rate", 0.030, 0.001, 1.0 / 0.031, false},
         }) {
        // 600 frames are about ten seconds at full rate, so the first few, before the pacer has
        // settled, hardly move the average.
        const PacedRun run = pace(c.work, c.present, 600);
        EXPECT_NEAR(run.frames / run.seconds, c.fps, c.fps * 0.01) << c.what;
        EXPECT_EQ(run.block, c.block) << c.what;
    }
}

// Sleeps are not cut to milliseconds here, so the result can be compared almost exactly. The
// half-second gap is worth about 30 frames; a pacer that kept its old schedule would return 0 for
// many frames after it, where this expects 0 once and then 16.67 - 1 = 15.67 ms.
TEST(FramePacer, OneLongFrameStartsANewScheduleInsteadOfRushing) {
    FramePacer pacer(60.0);
    double now = 0.0;
    for (int i = 0; i < 10; ++i) {
        now += 0.001;
        now += pacer.afterPresent(now, 0.0);
    }
    now += 0.5;  // the window was dragged about
    EXPECT_EQ(pacer.afterPresent(now, 0.0), 0.0);
    now += 0.001;
    EXPECT_NEAR(pacer.afterPresent(now, 0.0), 1.0 / 60.0 - 0.001, 1e-9)
        << "the next frame a whole frame after the long one, not at once to catch up";
}

// A window on SDL's offscreen driver: no display needed. The software
// renderer keeps SDL from loading the system's GL drivers, whose allocations
// the leak checker would blame on us.
class Window : public ::testing::Test {
  protected:
    // Runs once, before the first window is opened. The last argument 0 keeps a value already set
    // in the environment, so another driver can be chosen from outside.
    static void SetUpTestSuite() {
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        setenv("SDL_RENDER_DRIVER", "software", 0);
        setenv("SDL_FRAMEBUFFER_ACCELERATION", "0", 0);
    }

    struct Seen {
        engine::TouchPhase phase;
        Vec2 position;
    };

    void SetUp() override {
        settings.width = 800;  // wider than the canvas: 130-point bars on each side
        settings.height = 960;
        settings.hidden = true;
        settings.swipeFrames = 4;
        // The settings, this callback included, are filled in before the platform is built from
        // them.
        settings.onBack = [this] { ++backs; };
        platform = std::make_unique<SdlPlatform>(engine, settings);
        ASSERT_TRUE(platform->open());
        // One recorder serves all three phases, so seen holds the touches in the order they were
        // delivered.
        auto record = [this](const engine::TouchEvent& e) {
            seen.push_back({e.phase, e.position});
        };
        engine::TouchInput& input = engine::TouchInput::of(engine);
        subs.push_back(input.touchStart.subscribe(record));
        subs.push_back(input.touchHeld.subscribe(record));
        subs.push_back(input.touchEnd.subscribe(record));
    }

    // A failed ASSERT here returns from this helper only; the calling test carries on with its own
    // checks.
    void frames(int n) {
        for (int i = 0; i < n; ++i) {
            ASSERT_TRUE(platform->pollEvents());
            engine.step();
            platform->present();
        }
    }

    // Declared before platform and subs, so it is destroyed after them: platform is built on this
    // engine.
    engine::Engine engine;
    WindowSettings settings;
    std::unique_ptr<SdlPlatform> platform;
    std::vector<Seen> seen;
    std::vector<engine::TouchSubscription> subs;
    int backs = 0;
};

TEST_F(Window, AMouseDragBecomesOneTouchMappedThroughTheLetterbox) {
    const Letterbox box = platform->letterbox();
    ASSERT_EQ(box.x, 130);
    ASSERT_EQ(box.width, 540);
    // The engine's screen is the canvas without its bars, 540 wide and not the window's 800.
    EXPECT_EQ(engine.findService<engine::Screen>()->width, 540);

    // SDL measures y down from the top of the window, touches measure it up from the bottom:
    // window point (230, 760) becomes (230 - 130, 960 - 760) = (100, 200). Each event gets its own
    // frame so that each phase is seen by itself.
    SdlPlatform::pushMouseButton(true, 130 + 100, 960 - 200);  // 100 from the left, 200 up
    frames(1);
    SdlPlatform::pushMouseMotion(130 + 300, 960 - 250, true);
    frames(1);
    SdlPlatform::pushMouseButton(false, 130 + 400, 960 - 260);
    frames(1);

    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].phase, engine::TouchPhase::Start);
    EXPECT_EQ(seen[0].position, Vec2(100, 200));
    EXPECT_EQ(seen[1].phase, engine::TouchPhase::Held);
    EXPECT_EQ(seen[1].position, Vec2(300, 250));
    EXPECT_EQ(seen[2].phase, engine::TouchPhase::End);
    EXPECT_EQ(seen[2].position, Vec2(400, 260));
}

// Finger coordinates are fractions of the whole window, bars included. The press at (0.5, 0.5) is
// window point (400, 480), which maps to (270, 480); the lift at y 0.25 is 240 from the top, so
// 720 from the bottom.
TEST_F(Window, AFingerIsOneTouchAndItsSyntheticMouseEventsAreNotCountedTwice) {
    // SDL reports a finger and then the mouse events it makes from it.
    SdlPlatform::pushFinger(0, 0.5f, 0.5f, 7);
    SdlPlatform::pushMouseButton(true, 400, 480, true);
    SdlPlatform::pushFinger(0, 0.9f, 0.9f, 8);  // a second finger is ignored
    frames(1);
    SdlPlatform::pushFinger(2, 0.5f, 0.25f, 7);
    SdlPlatform::pushMouseButton(false, 400, 240, true);
    frames(1);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].phase, engine::TouchPhase::Start);
    EXPECT_EQ(seen[0].position, Vec2(270, 480));
    EXPECT_EQ(seen[1].phase, engine::TouchPhase::End);
    EXPECT_EQ(seen[1].position, Vec2(270, 720));
}

// x = 20 lies inside the left bar, which ends at 130.
TEST_F(Window, APressInTheBarsTouchesNothing) {
    SdlPlatform::pushMouseButton(true, 20, 480);
    SdlPlatform::pushMouseButton(false, 20, 480);
    frames(2);
    EXPECT_TRUE(seen.empty());
}

TEST_F(Window, KeysSwipeMoveFocusPressAndGoBack) {
    engine::Scene& scene = engine.createScene("ui");
    engine::SceneObject& canvas = scene.createObject("Canvas");
    canvas.addComponent<engine::Canvas>();
    canvas.addComponent<engine::RectTransform>();
    std::vector<int> pressed;
    std::vector<engine::Button*> buttons;
    for (int i = 0; i < 3; ++i) {
        engine::SceneObject& o = scene.createObject("Button", &canvas);
        o.addComponent<engine::RectTransform>().anchoredPosition = Vec2(0, 300.0f * i);
        o.addComponent<engine::Image>();
        auto& b = o.addComponent<engine::Button>();
        // The handler refers to the local pressed, so these buttons must not be clicked once the
        // test body has ended.
        b.clicked = [&pressed, i] { pressed.push_back(i); };
        buttons.push_back(&b);
    }
    buttons[1]->interactable = false;  // skipped by Tab

    SdlPlatform::pushKey(SdlPlatform::Key::Right);
    // Two frames more than the four of swipeFrames, so the swipe has ended and the last touch seen
    // is its End.
    frames(6);
    ASSERT_GE(seen.size(), 2u);
    EXPECT_EQ(seen.front().phase, engine::TouchPhase::Start);
    EXPECT_EQ(seen.back().phase, engine::TouchPhase::End);
    EXPECT_GT(seen.back().position.x - seen.front().position.x, 150.0f);
    // Emptied so that front() is the start of the left swipe, not of the right one.
    seen.clear();
    SdlPlatform::pushKey(SdlPlatform::Key::Left);
    frames(6);
    ASSERT_GE(seen.size(), 2u);
    EXPECT_LT(seen.back().position.x - seen.front().position.x, -150.0f);

    SdlPlatform::pushKey(SdlPlatform::Key::Enter);  // nothing focused yet
    SdlPlatform::pushKey(SdlPlatform::Key::Tab);
    SdlPlatform::pushKey(SdlPlatform::Key::Enter);
    SdlPlatform::pushKey(SdlPlatform::Key::Tab);
    SdlPlatform::pushKey(SdlPlatform::Key::Enter);
    SdlPlatform::pushKey(SdlPlatform::Key::Tab);  // wraps round
    SdlPlatform::pushKey(SdlPlatform::Key::Enter);
    SdlPlatform::pushKey(SdlPlatform::Key::Escape);
    frames(1);
    // Four Enters give three presses: the first finds no focus, then come button 0, button 2 past
    // the disabled one, and button 0 again. All eight keys are handled in order within a single
    // frame.
    EXPECT_EQ(pressed, (std::vector<int>{0, 2, 0}));
    EXPECT_EQ(platform->renderer().focus(), buttons[0]->object().getComponent<engine::Graphic>());
    EXPECT_EQ(backs, 1);
}

TEST_F(Window, RunWindowedStopsAfterItsFramesAndShowsTheScreen) {
    platform.reset();  // runWindowed opens its own window
    // A copy, so the run keeps the hidden 800x960 window and changes only what follows; maxFrames
    // lets the call return without anyone closing the window.
    WindowSettings run = settings;
    run.maxFrames = 5;
    run.vsync = false;
    EXPECT_EQ(runWindowed(engine, run), 0);
    EXPECT_GE(engine.clock().frameCount(), 5u);
    // Stepped by real time, each frame at most maxFrameSeconds.
    EXPECT_LE(engine.clock().unscaledTime(), 5 * run.maxFrameSeconds + 1e-6);
    EXPECT_NE(engine.findService<engine::RenderSystem>(), nullptr);
}

// A minimised window plays nothing, and its sounds go on where they were
// once it is back.
TEST_F(Window, AudioPausesWhileTheWindowIsMinimised) {
    // With no device open nothing else pulls samples, so the voice advances only when the test
    // calls mix().
    auto& audio = engine.addService<engine::Audio>(
        engine, std::make_unique<SdlAudioBackend>(SdlAudioBackend::Settings{.openDevice = false}));
    auto& sdl = dynamic_cast<SdlAudioBackend&>(audio.backend());
    // A constant level makes any sounding frame positive wherever the voice stands, and looping
    // keeps the one-second clip from running out.
    const engine::AudioClip clip("tone", std::vector<float>(48000, 0.5f), 48000, 1);
    sdl.play(1, clip, 0.0f, 1.0f, true);
    std::vector<float> out(2 * 256);
    sdl.mix(out.data(), 256);
    EXPECT_GT(out[0], 0.0f);

    SdlPlatform::pushWindowEvent(false);
    frames(1);
    EXPECT_TRUE(sdl.paused());
    const float at = sdl.position(1);
    sdl.mix(out.data(), 256);
    // The buffer still holds the tone from the first mix, so this also shows that a paused mix
    // writes zeros over it.
    EXPECT_EQ(*std::max_element(out.begin(), out.end()), 0.0f) << "silent while minimised";
    EXPECT_EQ(sdl.position(1), at) << "the voice keeps its place";

    SdlPlatform::pushWindowEvent(true);
    frames(1);
    EXPECT_FALSE(sdl.paused());
    sdl.mix(out.data(), 256);
    EXPECT_GT(out[0], 0.0f);
    // One entry after the pause and return: the voice was continued, not started again.
    EXPECT_EQ(sdl.startedClips(), std::vector<std::string>{"tone"});
}

}  // namespace
}  // namespace platform
