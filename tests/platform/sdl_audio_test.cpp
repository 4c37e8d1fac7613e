#include "platform/sdl_audio.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <string>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>

#include "engine/log.h"
#include "engine/scene.h"
#include "engine/scene_object.h"
#include "platform/music_synth.h"

namespace platform {
namespace {

// A clip whose samples count up, so a mixed value tells where it was read.
std::shared_ptr<engine::AudioClip> ramp(int frames, int rate) {
    std::vector<float> s(static_cast<std::size_t>(frames));
    for (int i = 0; i < frames; ++i) {
        s[static_cast<std::size_t>(i)] = static_cast<float>(i) / static_cast<float>(frames);
    }
    return std::make_shared<engine::AudioClip>("ramp", std::move(s), rate, 1);
}

class Mixer : public ::testing::Test {
  protected:
    // No device: the test mixes by hand, so no audio thread reads the voices.
    SdlAudioBackend backend{
        SdlAudioBackend::Settings{.sampleRate = 1000, .channels = 2, .openDevice = false}};
    std::vector<float> out = std::vector<float>(200);

    void mix(int frames) {
        out.assign(static_cast<std::size_t>(frames) * 2, -9.0f);
        backend.mix(out.data(), frames);
    }
};

// The music is made off the start: until its samples are there the voice is
// silent and keeps its place, then it sounds as the clip with its samples.
TEST_F(Mixer, AClipSynthesisedOnDemandPlaysOnceItsSamplesAreMade) {
    std::promise<void> go;
    std::shared_future<void> gate = go.get_future().share();
    const std::vector<float> samples = ramp(1000, 1000)->samples();
    engine::AudioClip later("later", 1.0f);
    backend.synthesiseInBackground(later, 1000, 1, [gate, samples] {
        gate.wait();
        return samples;
    });
    backend.play(1, later, 0.25f, 0.5f, false);
    mix(10);
    EXPECT_EQ(out[0], 0.0f);
    EXPECT_EQ(out[19], 0.0f);
    EXPECT_NEAR(backend.position(1), 0.25f, 1e-4f);
    go.set_value();
    backend.waitForSynthesis();
    mix(10);
    EXPECT_NEAR(out[0], 0.5f * 0.25f, 1e-4f);
    EXPECT_NEAR(out[18], 0.5f * 0.259f, 1e-4f);
}

TEST_F(Mixer, PlaysPausesResumesAtThePositionAndStops) {
    EXPECT_FALSE(backend.deviceOpen());
    auto clip = ramp(1000, 1000);
    backend.play(1, *clip, 0.25f, 0.5f, false);
    mix(10);
    EXPECT_NEAR(out[0], 0.5f * 0.25f, 1e-4f);  // from 0.25 s, at half volume
    EXPECT_EQ(out[0], out[1]);                 // mono on both channels
    EXPECT_NEAR(out[18], 0.5f * 0.259f, 1e-4f);

    backend.pause(1);
    mix(10);
    EXPECT_EQ(out[0], 0.0f);
    EXPECT_NEAR(backend.position(1), 0.26f, 1e-4f);
    backend.resume(1);
    mix(1);
    EXPECT_NEAR(out[0], 0.5f * 0.26f, 1e-4f);  // where it stopped, not from the start

    backend.stop(1);
    mix(1);
    EXPECT_EQ(out[0], 0.0f);
    EXPECT_LT(backend.position(1), 0.0f);
}

TEST_F(Mixer, EndsOrWrapsResamplesAndSumsVoices) {
    auto clip = ramp(100, 500);  // half the device rate: each sample lasts two frames
    backend.play(1, *clip, 0.0f, 1.0f, false);
    mix(100);
    EXPECT_NEAR(out[2 * 2], 0.01f, 1e-4f);   // frame 2 reads sample 1
    EXPECT_NEAR(out[3 * 2], 0.015f, 1e-4f);  // and frame 3 halfway to sample 2
    mix(150);
    EXPECT_EQ(backend.playingVoices(), 0);  // 200 frames played the 100 samples out
    EXPECT_EQ(out[2 * 149], 0.0f);

    backend.play(2, *clip, 0.19f, 1.0f, true);  // 10 frames before the end
    mix(30);
    EXPECT_EQ(backend.playingVoices(), 1);
    EXPECT_LT(out[2 * 25], 0.1f);  // wrapped to the start

    backend.play(3, *clip, 0.1f, 1.0f, true);
    mix(1);
    EXPECT_GT(out[0], 0.5f);  // two voices add up
    backend.setVolume(2, 0.0f);
    backend.setVolume(3, 0.0f);
    mix(1);
    EXPECT_EQ(out[0], 0.0f);
}

TEST_F(Mixer, AClipLetGoWhilePlayingKeepsSounding) {
    auto clip = ramp(1000, 1000);
    backend.play(1, *clip, 0.5f, 1.0f, false);
    clip.reset();  // the source dropped its clip; the voice has its own copy
    mix(1);
    EXPECT_NEAR(out[0], 0.5f, 1e-4f);
}

TEST(SdlAudio, TheMusicSourcePausesAndResumesThroughTheEngine) {
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    engine::Engine engine;
    auto backend = std::make_unique<SdlAudioBackend>();
    SdlAudioBackend& sdl = *backend;
    engine.addService<engine::Audio>(engine, std::move(backend));
    engine::Scene& scene = engine.createScene("s");
    auto& music =
        scene.createObject("Camera").addComponent<engine::AudioSource>(MusicSynth::musicLoop());
    music.setLoop(true);
    music.play();
    EXPECT_TRUE(sdl.deviceOpen());  // the dummy driver is a device without sound
    engine.stepFrames(30);
    EXPECT_EQ(sdl.playingVoices(), 1);
    music.pause();
    EXPECT_EQ(sdl.playingVoices(), 0);
    const float at = sdl.position(1);
    music.resume();
    EXPECT_EQ(sdl.playingVoices(), 1);
    EXPECT_NEAR(sdl.position(1), at, 0.2f);  // the device may have read a buffer meanwhile
}

// Without a sound card ALSA used to print eight lines of its own on stderr.
// Now the failure is one log line that still says what ALSA reported.
TEST(SdlAudio, NoSoundCardGivesOneLogLineAndNothingOnStderr) {
    setenv("SDL_AUDIODRIVER", "alsa", 1);
    setenv("ALSA_CARD", "casting-no-such-card", 1);
    setenv("ALSA_PCM_CARD", "casting-no-such-card", 1);
    std::fflush(stderr);
    const int saved = ::dup(2);
    std::FILE* captured = std::tmpfile();
    ::dup2(::fileno(captured), 2);
    engine::LogCapture log;
    bool opened = false;
    {
        SdlAudioBackend backend;
        opened = backend.deviceOpen();
    }
    std::fflush(stderr);
    ::dup2(saved, 2);
    ::close(saved);
    std::rewind(captured);
    std::string text;
    for (int c; (c = std::fgetc(captured)) != EOF;) {
        text += static_cast<char>(c);
    }
    std::fclose(captured);
    unsetenv("ALSA_CARD");
    unsetenv("ALSA_PCM_CARD");
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    if (opened) {
        GTEST_SKIP() << "this machine opened a sound device anyway";
    }
    EXPECT_EQ(text, "");
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_NE(log.lines()[0].find("SdlAudioBackend: "), std::string::npos) << log.lines()[0];
    EXPECT_NE(log.lines()[0].find("ALSA"), std::string::npos) << log.lines()[0];
}

TEST(MusicSynth, SoundsAreAudibleInRangeAndTheLoopIsSeamless) {
    for (const auto& clip : {MusicSynth::musicLoop(), MusicSynth::accept(), MusicSynth::reject(),
                             MusicSynth::hire(), MusicSynth::star()}) {
        float peak = 0.0f;
        for (float v : clip->samples()) {
            ASSERT_TRUE(std::isfinite(v)) << clip->name();
            peak = std::max(peak, std::fabs(v));
        }
        EXPECT_GT(peak, 0.3f) << clip->name();
        EXPECT_LE(peak, 1.0f) << clip->name();
        EXPECT_LT(clip->length(), clip->name() == "music_loop" ? 10.0f : 1.5f);
    }
    // The loop's last and first samples meet without a click.
    const auto loop = MusicSynth::musicLoop();
    EXPECT_NEAR(loop->length(), 7.5f, 0.01f);
    EXPECT_LT(std::fabs(loop->samples().back() - loop->samples().front()), 0.1f);
}

}  // namespace
}  // namespace platform
