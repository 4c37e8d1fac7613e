#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/audio.h"
#include "engine/engine.h"

namespace platform {

// Plays the engine's audio sources on an SDL audio device: every playing
// source is a voice, resampled to the device rate and mixed with its volume.
// Clips are copied once into shared sample buffers, so a voice never reads a
// clip that the main thread has let go. The device callback runs on SDL's
// audio thread; every change from the main thread takes the device lock.
class SdlAudioBackend final : public engine::AudioBackend {
  public:
    struct Settings {
        int sampleRate = 48000;
        int channels = 2;
        int bufferFrames = 1024;
        // Without a device the backend still mixes on request (mix()).
        bool openDevice = true;
    };

    SdlAudioBackend() : SdlAudioBackend(Settings{}) {}
    explicit SdlAudioBackend(Settings settings);
    ~SdlAudioBackend() override;
    SdlAudioBackend(const SdlAudioBackend&) = delete;
    SdlAudioBackend& operator=(const SdlAudioBackend&) = delete;

    // Interleaved samples of a clip, made off the main thread.
    using SampleSource = std::function<std::vector<float>()>;
    // The clip (a length without samples) sounds as `source` makes it. The
    // samples are made at once on a thread of their own, so that starting
    // the game never waits for them; until they are there, the clip's voices
    // are silent and keep their place (the music starts a moment late).
    void synthesiseInBackground(const engine::AudioClip& clip, int sampleRate, int channels,
                                SampleSource source);
    // Blocks until every clip given to synthesiseInBackground has its
    // samples.
    void waitForSynthesis();

    bool deviceOpen() const;
    int sampleRate() const;
    int channels() const;

    void play(engine::AudioSourceId source, const engine::AudioClip& clip, float fromSeconds,
              float volume, bool loop) override;
    void pause(engine::AudioSourceId source) override;
    void resume(engine::AudioSourceId source) override;
    void stop(engine::AudioSourceId source) override;
    void setVolume(engine::AudioSourceId source, float volume) override;
    void setLoop(engine::AudioSourceId source, bool loop) override;

    // While paused (the window hidden or minimised) the device plays silence
    // and every voice keeps its place.
    void setPaused(bool paused);
    bool paused() const;
    // The clips play() was asked to start, oldest first (the last 256).
    std::vector<std::string> startedClips() const;

    // Mixes `frames` frames (interleaved, channels() floats each) of the
    // playing voices into `out`, overwriting it, as the device callback does.
    void mix(float* out, int frames);
    // Voices that are playing (not paused, not finished).
    int playingVoices() const;
    // Seconds into the clip of a source's voice; negative when it has none.
    float position(engine::AudioSourceId source) const;

  private:
    struct Impl;
    std::unique_ptr<Impl> m;
};

// Adds the engine's Audio service on an SDL backend (the device opened with
// SDL's current audio driver; set SDL_AUDIODRIVER=dummy for silence). Returns
// the existing service when there is one. Call it before scenes create sources.
engine::Audio& installSdlAudio(engine::Engine& engine);

}  // namespace platform
