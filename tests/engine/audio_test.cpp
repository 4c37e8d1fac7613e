/*
 * Drives audio sources through an engine stepped by hand and compares two views of the same
 * action: the state the source reports, and the calls that reached a recording backend. The
 * fixture owns the engine, which holds the Audio service, which in turn owns that backend; the
 * source under test sits on an object in the main scene. Steps are 1/60 s long, so 30 of them move
 * a playing source by 0.5 s. Checking both sides shows that a command is not only refused or
 * accepted, but also sent on just once. The last two tests build an engine of their own, one to
 * run sources with no service at all, one for the haptics counter.
 */
#include "engine/audio.h"

#include <gtest/gtest.h>

#include "engine/haptics.h"
#include "engine/log.h"
#include "support/alloc_counter.h"

namespace engine {
namespace {

using Kind = RecordingAudioBackend::Kind;

class AudioPlayback : public ::testing::Test {
  protected:
    // The member initialisers below run before this body, so the source is already attached when
    // the Audio service is added. The tests therefore rely on a source reaching the service when
    // it is used, not when it is constructed.
    AudioPlayback() {
        auto owned = std::make_unique<RecordingAudioBackend>();
        // The raw pointer has to be taken before the move, because the service owns the backend
        // from then on.
        backend = owned.get();
        engine.addService<Audio>(engine, std::move(owned));
    }

    // Reduces the recorded calls to their kinds, so one comparison checks order and number
    // together and an unexpected extra call fails the test.
    std::vector<Kind> kinds() const {
        std::vector<Kind> k;
        for (const auto& c : backend->calls()) {
            k.push_back(c.kind);
        }
        return k;
    }

    // Declaration order matters: scene is created from engine, player from scene, and source from
    // player and music, so each must stay below what it uses.
    Engine engine;
    RecordingAudioBackend* backend = nullptr;
    Scene& scene = engine.createScene("main");
    std::shared_ptr<AudioClip> music = std::make_shared<AudioClip>("music", 10.0f);
    SceneObject& player = scene.createObject("player");
    AudioSource& source = player.addComponent<AudioSource>(music);
};

TEST_F(AudioPlayback, PauseKeepsThePositionAndResumeContinuesFromIt) {
    source.play();
    engine.stepFrames(30);
    EXPECT_NEAR(source.time(), 0.5f, 1e-4f);

    source.pause();
    EXPECT_FALSE(source.isPlaying());
    EXPECT_TRUE(source.isPaused());
    engine.stepFrames(30);
    EXPECT_NEAR(source.time(), 0.5f, 1e-4f);

    source.unPause();
    EXPECT_TRUE(source.isPlaying());
    // The 30 paused frames add nothing, so the position goes on from 0.5 s and 30 / 60 more brings
    // it to 1.0 s.
    engine.stepFrames(30);
    EXPECT_NEAR(source.time(), 1.0f, 1e-4f);

    // Fatal on mismatch, since the lines below index the first three calls.
    ASSERT_EQ(kinds(), (std::vector<Kind>{Kind::Play, Kind::Pause, Kind::Resume}));
    const auto& play = backend->calls()[0];
    EXPECT_EQ(play.clip, "music");
    EXPECT_EQ(play.position, 0.0f);
    EXPECT_EQ(play.volume, 1.0f);
    EXPECT_FALSE(play.loop);
    // Pause and resume must name the voice that Play started; a different id would mean a second
    // voice.
    EXPECT_EQ(backend->calls()[1].source, play.source);
    EXPECT_EQ(backend->calls()[2].source, play.source);
}

TEST_F(AudioPlayback, PlayRestartsAndCallsOutOfStateDoNothing) {
    source.resume();  // not paused: nothing
    source.pause();   // not playing: nothing
    source.stop();    // stopped already: nothing
    EXPECT_TRUE(backend->calls().empty());

    source.play();
    engine.stepFrames(30);
    source.pause();
    // Play on a paused source starts over at 0 instead of resuming. The backend sees a second Play
    // with no Stop between, as the list at the end confirms.
    source.play();
    EXPECT_TRUE(source.isPlaying());
    EXPECT_EQ(source.time(), 0.0f);
    source.resume();  // playing: nothing
    engine.stepFrames(6);
    EXPECT_NEAR(source.time(), 0.1f, 1e-4f);
    source.stop();
    EXPECT_EQ(source.time(), 0.0f);
    EXPECT_EQ(kinds(), (std::vector<Kind>{Kind::Play, Kind::Pause, Kind::Play, Kind::Stop}));
}

TEST_F(AudioPlayback, PositionFollowsUnscaledTime) {
    source.play();
    // With the scale at zero, scaled time stands still, yet 60 frames still have to move the
    // position by a full second.
    engine.clock().setTimeScale(0.0f);
    engine.stepFrames(60);
    EXPECT_NEAR(source.time(), 1.0f, 1e-4f);
}

TEST_F(AudioPlayback, ClipEndStopsOrWraps) {
    source.setClip(std::make_shared<AudioClip>("blip", 0.1f));
    source.play();
    // Running past the 0.1 s clip counts as a stop: the position returns to 0 and the backend is
    // told.
    engine.stepFrames(9);  // 0.15 s
    EXPECT_FALSE(source.isPlaying());
    EXPECT_EQ(source.time(), 0.0f);
    EXPECT_EQ(kinds().back(), Kind::Stop);

    source.setLoop(true);
    source.play();
    engine.stepFrames(9);
    EXPECT_TRUE(source.isPlaying());
    // The overshoot is kept when wrapping: 9 frames are 0.15 s, less one clip length of 0.1 s
    // leaves 0.05 s.
    EXPECT_NEAR(source.time(), 0.05f, 1e-4f);
    EXPECT_TRUE(backend->calls().back().loop);
}

TEST_F(AudioPlayback, EnablingFollowsPlayOnAwakeAndDisablingStops) {
    SceneObject& other = scene.createObject("ambience");
    // Deactivated before the component is added, so the play-on-awake flag can be set before the
    // source is first enabled.
    other.setActive(false);
    AudioSource& ambience = other.addComponent<AudioSource>(music);
    ambience.setPlayOnAwake(true);
    EXPECT_FALSE(ambience.isPlaying());

    other.setActive(true);
    EXPECT_TRUE(ambience.isPlaying());
    engine.stepFrames(30);
    other.setActive(false);
    EXPECT_FALSE(ambience.isPlaying());
    EXPECT_EQ(ambience.time(), 0.0f);

    LogCapture log;
    // Playing on an inactive object is refused, and the log line names the object.
    ambience.play();
    EXPECT_FALSE(ambience.isPlaying());
    EXPECT_TRUE(log.contains("'ambience'"));
    // Play-on-awake applies again on a later activation, and from the start, not from the 0.5 s
    // reached before.
    other.setActive(true);
    EXPECT_TRUE(ambience.isPlaying());
    EXPECT_EQ(ambience.time(), 0.0f);
}

TEST_F(AudioPlayback, VolumeIsClampedAndReachesThePlayingVoice) {
    source.setVolume(3.0f);
    EXPECT_EQ(source.volume(), 1.0f);
    source.play();
    source.setVolume(-1.0f);
    EXPECT_EQ(source.volume(), 0.0f);
    source.setVolume(0.25f);
    // The volume set before play produces no call of its own, hence two SetVolume entries for
    // three setVolume calls. Entry 1 is the clamped -1, entry 2 the 0.25.
    ASSERT_EQ(kinds(), (std::vector<Kind>{Kind::Play, Kind::SetVolume, Kind::SetVolume}));
    EXPECT_EQ(backend->calls()[2].volume, 0.25f);
}

TEST_F(AudioPlayback, CloneHasTheSettingsButAVoiceOfItsOwn) {
    source.setLoop(true);
    source.play();
    // Cloned while the original plays: loop flag and clip pointer carry over, the playing state
    // does not.
    SceneObject& copy = scene.clone(player);
    AudioSource* cloned = copy.getComponent<AudioSource>();
    ASSERT_NE(cloned, nullptr);
    EXPECT_FALSE(cloned->isPlaying());
    EXPECT_TRUE(cloned->loop());
    EXPECT_EQ(cloned->clip(), music);
    cloned->play();
    ASSERT_EQ(backend->calls().size(), 2u);
    EXPECT_NE(backend->calls()[0].source, backend->calls()[1].source);
}

TEST_F(AudioPlayback, DestroyedSourcesAreDroppedAndPlayingOnesAllocateNothingPerFrame) {
    std::vector<Ref<AudioSource>> sources;
    for (int i = 0; i < 50; ++i) {
        AudioSource& s = scene.createObject("s").addComponent<AudioSource>(music);
        s.setLoop(true);
        s.play();
        sources.emplace_back(&s);
    }
    // The frames that follow give the destruction time to finish before allocations are counted;
    // the Ref then tests false.
    scene.destroy(sources[0]->object());
    engine.stepFrames(3);
    EXPECT_FALSE(sources[0]);

    test::AllocCounter::start();
    engine.stepFrames(1200);  // 20 s: every 10 s clip wraps once
    EXPECT_EQ(test::AllocCounter::stop(), 0u);
    EXPECT_TRUE(sources[1]->isPlaying());
    EXPECT_LT(sources[1]->time(), 10.0f);
}

TEST(AudioWithoutService, MisuseIsLoggedAndNothingBreaks) {
    Engine engine;
    SceneObject& o = engine.createScene("s").createObject("o");
    AudioSource& noClip = o.addComponent<AudioSource>();
    LogCapture log;
    noClip.play();
    EXPECT_FALSE(noClip.isPlaying());
    EXPECT_TRUE(log.contains("no clip"));

    AudioSource& silent = o.addComponent<AudioSource>(std::make_shared<AudioClip>("c", 1.0f));
    silent.play();  // no Audio service: the state changes, nothing sounds
    silent.pause();
    EXPECT_TRUE(silent.isPaused());

    const AudioClip bad("bad", -2.0f);
    EXPECT_EQ(bad.length(), 0.0f);
    // The length comes out as 44100 / (22050 * 2) = 1.0, so both numbers divide the sample count.
    const AudioClip pcm("pcm", std::vector<float>(44100, 0.0f), 22050, 2);
    EXPECT_FLOAT_EQ(pcm.length(), 1.0f);
}

TEST(HapticsPulse, IsCountedAndLogged) {
    Engine engine;
    Haptics& haptics = engine.addService<Haptics>();
    LogCapture log;
    haptics.heavyImpact();
    haptics.heavyImpact();
    EXPECT_EQ(haptics.heavyImpactCount(), 2u);
    EXPECT_EQ(log.lines(),
              (std::vector<std::string>{"Haptic: heavy impact", "Haptic: heavy impact"}));
    EXPECT_EQ(engine.findService<Haptics>(), &haptics);
}

}  // namespace
}  // namespace engine
