/*
 * Runs the camera shake frame by frame and checks its movement, length and haptic pulses, then the
 * music controls that live in the same component. The fixture puts a CameraVibration and an audio
 * source on one camera object. Shakes are tasks that advance only when the engine steps, while the
 * music calls are static and reach the component through CameraVibration::instance. The vibration
 * switch is static as well, so it is shared by all tests in the process and the fixture sets it on
 * entry and exit.
 */
#include "shell/camera_vibration.h"

#include <gtest/gtest.h>

#include "engine/audio.h"
#include "engine/engine.h"
#include "engine/haptics.h"
#include "engine/log.h"

namespace casting {
namespace {

using engine::Vec3;

class CameraVibrationTest : public ::testing::Test {
  protected:
    CameraVibrationTest() {
        CameraVibration::TurnVibrations(true);
        // The position is set before the component is added, because a shake centres on the pose
        // the camera had when the component was created.
        camera.setLocalPosition(start);
        shaker = &camera.addComponent<CameraVibration>();
        music = &camera.addComponent<engine::AudioSource>(
            std::make_shared<engine::AudioClip>("theme", 60.0f));
        engine.step();
    }
    // The switch outlives the fixture, so it is turned off here rather than left on for whichever
    // test runs next.
    ~CameraVibrationTest() override { CameraVibration::TurnVibrations(false); }

    const Vec3 start{1.0f, 2.0f, -10.0f};
    engine::Engine engine;
    engine::Haptics& haptics = engine.addService<engine::Haptics>();
    engine::Audio& audio = engine.addService<engine::Audio>(engine);
    engine::Scene& scene = engine.createScene("s");
    engine::SceneObject& camera = scene.createObject("Main Camera");
    CameraVibration* shaker = nullptr;
    engine::AudioSource* music = nullptr;
};

TEST_F(CameraVibrationTest, ShakesForItsJoltsAndComesToRest) {
    struct Case {
        int times;
        float size;
        bool vibration;
        std::size_t pulses;
    };
    const Case cases[] = {
        {3, 0.5f, true, 3},   // the usual shake
        {0, 0.5f, true, 0},   // no jolts: ends at once
        {2, 0.0f, true, 2},   // no movement, but still a pulse per jolt
        {3, 0.5f, false, 0},  // vibrations switched off: moves without haptics
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.times << " jolts of " << c.size);
        CameraVibration::TurnVibrations(c.vibration);
        shaker->vibrationTimes = c.times;
        shaker->vibrationSize = c.size;
        shaker->vibrationFrequency = 0.05f;
        // Whatever else moved the camera, the shake centres on the creation pose.
        camera.setLocalPosition({7, 7, 7});
        // The haptics service counts across all cases, so each case compares the difference.
        const std::size_t pulsesBefore = haptics.heavyImpactCount();
        const double began = engine.clock().time();
        auto h = shaker->startTask(shaker->VibrationCamera());
        bool moved = false;
        // The first look at the camera comes before any step, so startTask must already have run
        // the shake up to its first wait. A camera still at (7, 7, 7) would be 6 units off in x
        // and fail the bound.
        while (h.running()) {
            const Vec3 p = camera.localPosition();
            EXPECT_LE(std::abs(p.x - start.x), c.size + 1e-6f);
            EXPECT_LE(std::abs(p.y - start.y), c.size + 1e-6f);
            EXPECT_EQ(p.z, start.z);
            moved = moved || (p != start);
            engine.step();
        }
        const double lasted = engine.clock().time() - began;
        // Each jolt has two waits, one away from the centre and one back: 3 jolts at 0.05 s give
        // 0.3 s. Waits end on a frame, so with 6 waits at 60 frames a second the upper bound is
        // 0.4 s.
        const double expected = 2.0 * c.times * 0.05;
        EXPECT_GE(lasted, expected - 1e-6);
        EXPECT_LE(lasted, expected + 2.0 * c.times / 60.0 + 1e-6)
            << "each wait overshoots < 1 frame";
        EXPECT_EQ(haptics.heavyImpactCount() - pulsesBefore, c.pulses);
        EXPECT_EQ(moved, c.size > 0.0f && c.times > 0);
        // Only a shake with at least one jolt has to bring the camera back from (7, 7, 7).
        if (c.times > 0) {
            EXPECT_EQ(camera.localPosition(), start);
        }
    }
}

TEST_F(CameraVibrationTest, StartsFromAnAnimationEventAndTwoShakesBothEndAtRest) {
    shaker->vibrationTimes = 4;
    shaker->vibrationSize = 1.0f;
    shaker->vibrationFrequency = 0.03f;
    EXPECT_TRUE(camera.sendMessage("VibrationCamera"));
    engine.stepFrames(3);
    EXPECT_TRUE(camera.sendMessage("VibrationCamera"));
    // Four jolts at 0.03 s last at least 0.24 s and the second shake starts after three frames,
    // about 0.05 s, so the two overlap. Each gives its own 4 pulses, hence 8 in the end.
    EXPECT_EQ(shaker->runningTaskCount(), 2u);
    engine.stepUntil([&] { return shaker->runningTaskCount() == 0; }, 600);
    EXPECT_EQ(camera.localPosition(), start);
    EXPECT_EQ(haptics.heavyImpactCount(), 8u);
}

TEST_F(CameraVibrationTest, MusicPausesAndResumesWhereItWas) {
    EXPECT_EQ(CameraVibration::instance.get(), shaker);
    CameraVibration::PlayMusic();  // never started: begins from the top
    EXPECT_TRUE(music->isPlaying());
    // 30 frames are about 0.5 s of music, which leaves a margin over the 0.4 s checked below.
    engine.stepFrames(30);
    CameraVibration::StopMusic();
    const float pausedAt = music->time();
    EXPECT_GT(pausedAt, 0.4f);
    EXPECT_TRUE(music->isPaused());
    engine.stepFrames(30);
    EXPECT_EQ(music->time(), pausedAt);
    camera.sendMessage("PlayMusic");
    EXPECT_TRUE(music->isPlaying());
    // Resuming does not move the playback position by itself; the next step does.
    EXPECT_EQ(music->time(), pausedAt);
    engine.step();
    EXPECT_GT(music->time(), pausedAt);

    camera.sendMessage("TurnVibrations", false);
    EXPECT_FALSE(CameraVibration::vibration);
}

TEST(CameraVibrationConfig, MusicWithoutInstanceOrSourceIsLogged) {
    engine::LogCapture log;
    {
        // The inner scope destroys the engine and its component, so the PlayMusic call after it
        // finds no instance. The log capture is declared outside to cover both halves.
        engine::Engine engine;
        engine.createScene("s").createObject("cam").addComponent<CameraVibration>();
        CameraVibration::StopMusic();
        EXPECT_TRUE(log.contains("CameraVibration: no audio source on 'cam'"));
    }
    CameraVibration::PlayMusic();
    EXPECT_TRUE(log.contains("CameraVibration: no instance"));
}

}  // namespace
}  // namespace casting
