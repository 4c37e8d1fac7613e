#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/ref.h"

namespace engine {

// A sound asset. Clips are shared: holders keep a std::shared_ptr. Samples
// are optional (a headless build needs only the length); when given they are
// interleaved 32-bit floats and the length follows from them.
class AudioClip : public Trackable {
  public:
    AudioClip(std::string name, float lengthSeconds);
    AudioClip(std::string name, std::vector<float> samples, int sampleRate, int channels);
    AudioClip(const AudioClip&) = delete;
    AudioClip& operator=(const AudioClip&) = delete;

    const std::string& name() const { return m_name; }
    float length() const { return m_length; }
    const std::vector<float>& samples() const { return m_samples; }
    int sampleRate() const { return m_sampleRate; }
    int channels() const { return m_channels; }

  private:
    std::string m_name;
    float m_length = 0.0f;
    std::vector<float> m_samples;
    int m_sampleRate = 0;
    int m_channels = 0;
};

using AudioSourceId = std::uint32_t;

// What actually makes sound: the desktop build implements it on SDL audio.
// Calls name a source by the id the Audio service gave it; a backend may
// ignore ids it has not seen a play() for. Positions are seconds into the clip.
class AudioBackend {
  public:
    virtual ~AudioBackend() = default;
    virtual void play(AudioSourceId source, const AudioClip& clip, float fromSeconds, float volume,
                      bool loop) = 0;
    virtual void pause(AudioSourceId source) = 0;
    virtual void resume(AudioSourceId source) = 0;
    virtual void stop(AudioSourceId source) = 0;
    virtual void setVolume(AudioSourceId source, float volume) = 0;
    virtual void setLoop(AudioSourceId source, bool loop) = 0;
};

// Silence, for headless runs.
class NullAudioBackend final : public AudioBackend {
  public:
    void play(AudioSourceId, const AudioClip&, float, float, bool) override {}
    void pause(AudioSourceId) override {}
    void resume(AudioSourceId) override {}
    void stop(AudioSourceId) override {}
    void setVolume(AudioSourceId, float) override {}
    void setLoop(AudioSourceId, bool) override {}
};

// Keeps every call, for tests.
class RecordingAudioBackend final : public AudioBackend {
  public:
    enum class Kind : std::uint8_t { Play, Pause, Resume, Stop, SetVolume, SetLoop };
    struct Call {
        Kind kind;
        AudioSourceId source;
        std::string clip;       // Play only
        float position = 0.0f;  // Play only
        float volume = 0.0f;    // Play and SetVolume
        bool loop = false;      // Play and SetLoop
    };

    void play(AudioSourceId source, const AudioClip& clip, float fromSeconds, float volume,
              bool loop) override {
        m_calls.push_back({Kind::Play, source, clip.name(), fromSeconds, volume, loop});
    }
    void pause(AudioSourceId source) override {
        m_calls.push_back({Kind::Pause, source, {}, 0.0f, 0.0f, false});
    }
    void resume(AudioSourceId source) override {
        m_calls.push_back({Kind::Resume, source, {}, 0.0f, 0.0f, false});
    }
    void stop(AudioSourceId source) override {
        m_calls.push_back({Kind::Stop, source, {}, 0.0f, 0.0f, false});
    }
    void setVolume(AudioSourceId source, float volume) override {
        m_calls.push_back({Kind::SetVolume, source, {}, 0.0f, volume, false});
    }
    void setLoop(AudioSourceId source, bool loop) override {
        m_calls.push_back({Kind::SetLoop, source, {}, 0.0f, 0.0f, loop});
    }

    const std::vector<Call>& calls() const { return m_calls; }
    void clear() { m_calls.clear(); }

  private:
    std::vector<Call> m_calls;
};

class AudioSource;

// Owns the backend and moves the play position of every playing source on,
// once per frame in the input phase (right after the clock advances), by the
// frame's unscaled time: audio keeps its pace whatever the time scale, as
// music does while the game is paused. Sources find it with findService.
class Audio final : public EngineService {
  public:
    explicit Audio(Engine& engine, std::unique_ptr<AudioBackend> backend = nullptr);
    Audio(const Audio&) = delete;
    Audio& operator=(const Audio&) = delete;

    AudioBackend& backend() { return *m_backend; }
    void onInput() override;

  private:
    friend class AudioSource;
    AudioSourceId enroll(AudioSource& source);

    Engine& m_engine;
    std::unique_ptr<AudioBackend> m_backend;
    std::vector<Ref<AudioSource>> m_sources;
    AudioSourceId m_nextId = 1;
};

// Plays a clip. State: stopped (time 0), playing, or paused (time kept).
//   play()            from the start, whatever the state
//   pause()           playing -> paused; the position stays
//   resume()/unPause  paused -> playing from the kept position; otherwise nothing
//   stop()            -> stopped
// A non-looping clip that reaches its end stops; a looping one wraps. Playing
// needs the component to be active and enabled (refused and logged
// otherwise) and an Audio service (without one the state still changes, but
// nothing sounds and the position stays where it is). Disabling the component, or its object, stops
// it; with playOnAwake it plays each time it becomes enabled.
class AudioSource : public Component {
  public:
    AudioSource() = default;
    explicit AudioSource(std::shared_ptr<AudioClip> clip) : m_clip(std::move(clip)) {}
    // A copy has the settings (clip, volume, loop, playOnAwake), not the state.
    AudioSource(const AudioSource& other);

    const std::shared_ptr<AudioClip>& clip() const { return m_clip; }
    // Takes effect at the next play().
    void setClip(std::shared_ptr<AudioClip> clip) { m_clip = std::move(clip); }
    float volume() const { return m_volume; }
    // Clamped to [0, 1].
    void setVolume(float volume);
    bool loop() const { return m_loop; }
    void setLoop(bool loop);
    bool playOnAwake() const { return m_playOnAwake; }
    void setPlayOnAwake(bool play) { m_playOnAwake = play; }

    void play();
    void pause();
    void resume();
    void unPause() { resume(); }
    void stop();
    bool isPlaying() const { return m_state == State::Playing; }
    bool isPaused() const { return m_state == State::Paused; }
    // Seconds into the clip.
    float time() const { return m_time; }

    void onEnable() override;
    void onDisable() override;

  private:
    friend class Audio;
    enum class State : std::uint8_t { Stopped, Playing, Paused };

    AudioBackend* backend();
    void advance(float seconds);

    std::shared_ptr<AudioClip> m_clip;
    float m_volume = 1.0f;
    bool m_loop = false;
    bool m_playOnAwake = false;
    State m_state = State::Stopped;
    float m_time = 0.0f;
    AudioSourceId m_id = 0;  // 0 until the Audio service knows this source
    Audio* m_audio = nullptr;
};

}  // namespace engine
