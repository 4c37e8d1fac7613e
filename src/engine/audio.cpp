/*
 * Keeps the play state of sound sources and passes each change on to an audio backend. A source
 * changes its own state and time first, then calls the backend under its id, which it gets from
 * the service when it first needs the backend. Once per frame the service walks the enrolled
 * sources and advances the playing ones, so the end of a clip is found by this clock and not
 * reported by the backend.
 */
#include "engine/audio.h"

#include <algorithm>
#include <cmath>

#include "engine/log.h"
#include "engine/scene_object.h"

namespace engine {

// ---- clip ----

AudioClip::AudioClip(std::string name, float lengthSeconds) : m_name(std::move(name)) {
    // The negated comparison also catches NaN, which fails every ordering test; infinity passes it
    // and needs isfinite.
    if (!(lengthSeconds >= 0.0f) || !std::isfinite(lengthSeconds)) {
        Log::write("AudioClip '" + m_name + "': length " + std::to_string(lengthSeconds) +
                   " is not a finite number of seconds; using 0");
        lengthSeconds = 0.0f;
    }
    m_length = lengthSeconds;
}

AudioClip::AudioClip(std::string name, std::vector<float> samples, int sampleRate, int channels)
    : m_name(std::move(name)), m_samples(std::move(samples)) {
    if (sampleRate <= 0 || channels <= 0) {
        Log::write("AudioClip '" + m_name + "': sample rate " + std::to_string(sampleRate) +
                   " and channel count " + std::to_string(channels) +
                   " must both be positive; the clip is silent and empty");
        m_samples.clear();
        return;
    }
    m_sampleRate = sampleRate;
    m_channels = channels;
    // Integer division drops an incomplete last frame: 5 samples in 2 channels count as 2 frames.
    const std::size_t frames = m_samples.size() / static_cast<std::size_t>(channels);
    m_length = static_cast<float>(static_cast<double>(frames) / sampleRate);
}

// ---- service ----

Audio::Audio(Engine& engine, std::unique_ptr<AudioBackend> backend)
    : m_engine(engine), m_backend(std::move(backend)) {
    if (!m_backend) {
        m_backend = std::make_unique<NullAudioBackend>();
    }
    // Sources enrol on their first play, often mid-level (a star's chime):
    // room for a scene's worth keeps that from growing the list then.
    m_sources.reserve(64);
}

// List slots are reused but ids are not: each call takes the next number, so a new source does not
// inherit the id of a destroyed one.
AudioSourceId Audio::enroll(AudioSource& source) {
    // Destroyed sources leave empty refs; reuse their slots before growing.
    auto empty = std::find_if(m_sources.begin(), m_sources.end(),
                              [](const Ref<AudioSource>& r) { return !r; });
    if (empty != m_sources.end()) {
        *empty = Ref<AudioSource>(&source);
    } else {
        m_sources.emplace_back(&source);
    }
    return m_nextId++;
}

void Audio::onInput() {
    const float dt = m_engine.clock().unscaledDeltaTime();
    // advance() may stop a source, but sources in this list already have their id, so nothing
    // enrols and the list keeps its size during the walk.
    for (const Ref<AudioSource>& r : m_sources) {
        if (AudioSource* s = r.get(); s != nullptr && s->isPlaying()) {
            s->advance(dt);
        }
    }
}

// ---- source ----

AudioSource::AudioSource(const AudioSource& other)
    : Component(other),
      m_clip(other.m_clip),
      m_volume(other.m_volume),
      m_loop(other.m_loop),
      m_playOnAwake(other.m_playOnAwake) {}

// Looks the service up until it is found, then keeps the pointer. After a non-null result m_id is
// set, so callers must call this before they read m_id.
AudioBackend* AudioSource::backend() {
    if (m_audio == nullptr) {
        m_audio = engine().findService<Audio>();
        if (m_audio == nullptr) {
            return nullptr;
        }
    }
    if (m_id == 0) {
        m_id = m_audio->enroll(*this);
    }
    return &m_audio->backend();
}

void AudioSource::setVolume(float volume) {
    // std::clamp would let NaN through, so it becomes 0 here.
    m_volume = std::isnan(volume) ? 0.0f : std::clamp(volume, 0.0f, 1.0f);
    if (m_id != 0) {
        backend()->setVolume(m_id, m_volume);
    }
}

void AudioSource::setLoop(bool loop) {
    m_loop = loop;
    // A stopped source needs no call, since play() hands over the loop flag.
    if (m_id != 0 && m_state != State::Stopped) {
        backend()->setLoop(m_id, m_loop);
    }
}

void AudioSource::play() {
    if (!isActiveAndEnabled()) {
        Log::write("AudioSource on '" + object().name() +
                   "': cannot play while it is disabled or its object inactive");
        return;
    }
    if (!m_clip) {
        Log::write("AudioSource on '" + object().name() + "': no clip to play");
        return;
    }
    m_state = State::Playing;
    m_time = 0.0f;
    if (AudioBackend* b = backend()) {
        b->play(m_id, *m_clip, 0.0f, m_volume, m_loop);
    }
}

void AudioSource::pause() {
    if (m_state != State::Playing) {
        return;
    }
    m_state = State::Paused;
    if (AudioBackend* b = backend()) {
        b->pause(m_id);
    }
}

void AudioSource::resume() {
    if (m_state != State::Paused) {
        return;
    }
    m_state = State::Playing;
    if (AudioBackend* b = backend()) {
        b->resume(m_id);
    }
}

void AudioSource::stop() {
    // Returning here keeps onDisable() from enrolling a source that never played.
    if (m_state == State::Stopped) {
        return;
    }
    m_state = State::Stopped;
    m_time = 0.0f;
    if (AudioBackend* b = backend()) {
        b->stop(m_id);
    }
}

void AudioSource::advance(float seconds) {
    const float length = m_clip ? m_clip->length() : 0.0f;
    m_time += seconds;
    if (m_time < length) {
        return;
    }
    // Wrapping keeps the overshoot: at length 2, a time of 1.9 plus 0.3 becomes 0.2. A clip of
    // length 0 stops even when looping, as fmod by 0 gives NaN.
    if (m_loop && length > 0.0f) {
        m_time = std::fmod(m_time, length);
        return;
    }
    // The backend's voice ended by itself; stop() keeps our state in step anyway.
    stop();
}

void AudioSource::onEnable() {
    if (m_playOnAwake) {
        play();
    }
}

void AudioSource::onDisable() {
    stop();
}

}  // namespace engine
