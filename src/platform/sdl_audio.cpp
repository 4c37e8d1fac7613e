/*
 * Mixes clips in software and hands the result to SDL, or to a caller of mix() when no device is
 * open. play() finds or makes a clip's shared samples and ties them to a voice, which the mixer
 * then advances, resamples and adds into the output. Voices and the global pause flag are shared
 * with SDL's audio thread, so they are touched only under the device lock, while the clip cache
 * and the list of started names stay on the main thread. Samples can also come from a background
 * thread, which publishes them through an atomic flag.
 */
#include "platform/sdl_audio.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <future>
#include <string>
#include <vector>

#include <SDL.h>
#include <alsa/asoundlib.h>

#include "engine/log.h"

namespace platform {

namespace {

// ALSA prints every step of a failed device search on stderr, eight lines
// on a machine without a sound card, whether or not a device opens in the
// end. While SDL opens the device its messages are kept instead: the last
// one joins our own line when no device opens, the rest are dropped.
std::string g_lastAlsaError;

// Formats into a fixed buffer, so a message is cut at 511 characters, and each call replaces the
// message before it.
void keepAlsaError(const char* /*file*/, int /*line*/, const char* /*function*/, int /*err*/,
                   const char* fmt, ...) {
    char text[512];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(text, sizeof text, fmt, args);
    va_end(args);
    g_lastAlsaError = text;
}

// Scope guard around the device search: it clears the kept message on entry, so lastError() speaks
// of this attempt alone, and passing null on exit gives ALSA its default handler back.
class QuietAlsa {
  public:
    QuietAlsa() {
        g_lastAlsaError.clear();
        snd_lib_error_set_handler(&keepAlsaError);
    }
    ~QuietAlsa() { snd_lib_error_set_handler(nullptr); }
    QuietAlsa(const QuietAlsa&) = delete;
    QuietAlsa& operator=(const QuietAlsa&) = delete;

    // "; ALSA: <its last message>" when it said anything.
    static std::string lastError() {
        return g_lastAlsaError.empty() ? std::string() : "; ALSA: " + g_lastAlsaError;
    }
};

struct Samples {
    // Complete once `ready` is set; until then a voice of it is silent and
    // stays where it is.
    std::vector<float> data;
    // Starts true because samples copied straight from a clip are complete before anyone else sees
    // them; only background synthesis clears it.
    std::atomic<bool> ready{true};
    std::future<void> making;  // the thread that synthesises `data`
    int rate = 0;
    int channels = 0;

    Samples() = default;
    Samples(const Samples&) = delete;
    Samples& operator=(const Samples&) = delete;
    ~Samples() {
        if (making.valid()) {
            making.wait();  // it writes into this
        }
    }

    // The acquire load pairs with the release store after synthesis, so a reader that sees `ready`
    // also sees the finished `data`. Reading data.size() before that check would race with the
    // writing thread. A trailing partial frame is not counted: 7 floats in stereo give 3 frames.
    std::size_t frames() const {
        if (!ready.load(std::memory_order_acquire) || channels <= 0) {
            return 0;
        }
        return data.size() / static_cast<std::size_t>(channels);
    }
};

// One playing source. It shares ownership of its samples, so they outlive both the clip and its
// cache entry for as long as the voice needs them.
struct Voice {
    engine::AudioSourceId source = 0;
    std::shared_ptr<const Samples> samples;
    double position = 0.0;  // in clip frames
    float volume = 1.0f;
    bool loop = false;
    bool paused = false;
    bool finished = false;
};

// The address identifies the clip, and the weak token tells whether that clip still lives, since a
// new clip may be allocated at a dead one's address.
struct CachedClip {
    std::weak_ptr<char> alive;
    const engine::AudioClip* clip = nullptr;
    std::shared_ptr<const Samples> samples;
};

}  // namespace

struct SdlAudioBackend::Impl {
    Settings settings;
    SDL_AudioDeviceID device = 0;
    bool initialised = false;
    std::vector<Voice> voices;         // guarded by the device lock
    bool paused = false;               // guarded by the device lock
    std::vector<CachedClip> clips;     // main thread only
    std::vector<std::string> started;  // main thread only

    // While held, SDL does not run the callback, so voices can be changed or reallocated. With
    // device 0 there is no callback thread and the lock does nothing.
    struct Lock {
        SDL_AudioDeviceID device;
        explicit Lock(SDL_AudioDeviceID d) : device(d) {
            if (device != 0) {
                SDL_LockAudioDevice(device);
            }
        }
        ~Lock() {
            if (device != 0) {
                SDL_UnlockAudioDevice(device);
            }
        }
        Lock(const Lock&) = delete;
        Lock& operator=(const Lock&) = delete;
    };

    // The pointer goes into a vector, so it holds only until voices are added or erased; callers
    // keep the device lock while they use it.
    Voice* find(engine::AudioSourceId id) {
        for (Voice& v : voices) {
            if (v.source == id) {
                return &v;
            }
        }
        return nullptr;
    }

    // A clip's samples are copied on first use and shared by later plays. A miss also sweeps out
    // entries of dead clips, which keeps the cache from growing without end.
    std::shared_ptr<const Samples> samplesOf(const engine::AudioClip& clip) {
        for (CachedClip& c : clips) {
            if (c.clip == &clip && !c.alive.expired()) {
                return c.samples;
            }
        }
        std::erase_if(clips, [](const CachedClip& c) { return c.alive.expired(); });
        auto s = std::make_shared<Samples>();
        s->data = clip.samples();
        s->rate = clip.sampleRate();
        s->channels = clip.channels();
        clips.push_back(CachedClip{clip.lifeToken(), &clip, s});
        return s;
    }

    // Callers hold the device lock. The buffer is cleared first because voices add to it, and
    // because a paused backend must still deliver silence.
    void mixInto(float* out, int frames) {
        const int outChannels = settings.channels;
        std::fill(out, out + static_cast<std::ptrdiff_t>(frames) * outChannels, 0.0f);
        if (paused) {
            return;
        }
        for (Voice& v : voices) {
            if (v.paused || v.finished || !v.samples || v.samples->frames() == 0 ||
                v.samples->rate <= 0) {
                continue;
            }
            const Samples& s = *v.samples;
            const std::vector<float>& data = s.data;
            // Clip frames to advance per output frame: a 22050 Hz clip on a 44100 Hz output steps
            // by 0.5, so every second output frame falls halfway between two clip frames.
            const double step = static_cast<double>(s.rate) / settings.sampleRate;
            const std::size_t n = s.frames();
            for (int f = 0; f < frames; ++f) {
                if (v.position >= static_cast<double>(n)) {
                    if (!v.loop) {
                        v.finished = true;
                        break;
                    }
                    // Keeps the fraction past the end so that the loop does not drift: with 100
                    // frames, position 100.5 becomes 0.5, not 0.
                    v.position = std::fmod(v.position, static_cast<double>(n));
                }
                const auto i0 = static_cast<std::size_t>(v.position);
                // The neighbour to blend with. After the last frame, a loop blends into frame 0 to
                // avoid a click at the seam, and a one-shot repeats its last frame rather than
                // read past the end.
                const std::size_t i1 = i0 + 1 < n ? i0 + 1 : (v.loop ? 0 : i0);
                const float t = static_cast<float>(v.position - static_cast<double>(i0));
                for (int c = 0; c < outChannels; ++c) {
                    // Output channels beyond the clip's own reuse its last one, so a mono clip
                    // sounds on both sides of a stereo output.
                    const auto sc = static_cast<std::size_t>(std::min(c, s.channels - 1));
                    const auto ch = static_cast<std::size_t>(s.channels);
                    const float a = data[i0 * ch + sc];
                    const float b = data[i1 * ch + sc];
                    out[static_cast<std::ptrdiff_t>(f) * outChannels + c] +=
                        (a + (b - a) * t) * v.volume;
                }
                v.position += step;
            }
        }
        // Clamped only after all voices are summed: two voices at 0.8 add up to 1.6 and come out
        // as 1.0.
        for (int i = 0; i < frames * outChannels; ++i) {
            out[i] = std::clamp(out[i], -1.0f, 1.0f);
        }
    }

    static void callback(void* user, Uint8* stream, int bytes) {
        auto* self = static_cast<Impl*>(user);
        // SDL gives the size in bytes: 4096 bytes of stereo floats are 4096 / 4 / 2 = 512 frames.
        const int frames = bytes / static_cast<int>(sizeof(float)) / self->settings.channels;
        self->mixInto(reinterpret_cast<float*>(stream), frames);
    }
};

SdlAudioBackend::SdlAudioBackend(Settings settings) : m(std::make_unique<Impl>()) {
    m->settings = settings;
    // Both values are divisors later, in the callback and in the mixer, so neither may be zero. A
    // request for 0 channels becomes 1, and one for 6 becomes 2.
    m->settings.channels = std::clamp(settings.channels, 1, 2);
    m->settings.sampleRate = std::max(settings.sampleRate, 1);
    if (!settings.openDevice) {
        return;
    }
    const QuietAlsa quiet;
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        engine::Log::write(std::string("SdlAudioBackend: no audio (") + SDL_GetError() +
                           QuietAlsa::lastError() + "); sounds are mixed but not played");
        return;
    }
    m->initialised = true;
    SDL_AudioSpec want{};
    want.freq = m->settings.sampleRate;
    want.format = AUDIO_F32SYS;
    want.channels = static_cast<Uint8>(m->settings.channels);
    want.samples = static_cast<Uint16>(std::clamp(settings.bufferFrames, 64, 8192));
    want.callback = &Impl::callback;
    want.userdata = m.get();
    SDL_AudioSpec got{};
    // The final 0 allows no changes to the format, so SDL converts for the hardware itself and the
    // callback can rely on the rate and channel count in `settings`.
    m->device = SDL_OpenAudioDevice(nullptr, 0, &want, &got, 0);
    if (m->device == 0) {
        engine::Log::write(std::string("SdlAudioBackend: cannot open an audio device (") +
                           SDL_GetError() + QuietAlsa::lastError() +
                           "); sounds are mixed but not played");
        return;
    }
    // SDL opens devices paused; the callback starts running from here on.
    SDL_PauseAudioDevice(m->device, 0);
}

SdlAudioBackend::~SdlAudioBackend() {
    if (m->device != 0) {
        // Closing the device ends the callback, which uses Impl through a raw pointer, so it must
        // happen before `m` is destroyed.
        SDL_CloseAudioDevice(m->device);
    }
    if (m->initialised) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
}

bool SdlAudioBackend::deviceOpen() const {
    return m->device != 0;
}
int SdlAudioBackend::sampleRate() const {
    return m->settings.sampleRate;
}
int SdlAudioBackend::channels() const {
    return m->settings.channels;
}

// Call this before the clip is first played, because play() takes whatever the cache holds and
// otherwise copies the clip's own samples. Voices already playing the clip keep their old samples.
void SdlAudioBackend::synthesiseInBackground(const engine::AudioClip& clip, int sampleRate,
                                             int channels, SampleSource source) {
    if (!source || sampleRate <= 0 || channels <= 0) {
        engine::Log::write("SdlAudioBackend: clip '" + clip.name() +
                           "' needs a sample source, a positive rate and channel count");
        return;
    }
    auto s = std::make_shared<Samples>();
    s->rate = sampleRate;
    s->channels = channels;
    // Cleared before the thread starts, so no reader can take the empty `data` for a finished
    // clip.
    s->ready.store(false);
    // A thread of its own: the audio callback holds the device lock that
    // the main thread needs, so it must not spend tens of milliseconds here.
    s->making = std::async(std::launch::async, [out = s.get(), source = std::move(source)] {
        out->data = source();
        out->ready.store(true, std::memory_order_release);
    });
    std::erase_if(m->clips,
                  [&](const CachedClip& c) { return c.alive.expired() || c.clip == &clip; });
    m->clips.push_back(CachedClip{clip.lifeToken(), &clip, std::move(s)});
}

// Waiting does not use up the future, so this may be called repeatedly; clips without background
// work are passed over.
void SdlAudioBackend::waitForSynthesis() {
    for (CachedClip& c : m->clips) {
        if (c.samples->making.valid()) {
            c.samples->making.wait();
        }
    }
}

void SdlAudioBackend::play(engine::AudioSourceId source, const engine::AudioClip& clip,
                           float fromSeconds, float volume, bool loop) {
    // Done before taking the lock, so copying a long clip does not hold up the audio callback.
    std::shared_ptr<const Samples> samples = m->samplesOf(clip);
    constexpr std::size_t kStartedKept = 256;
    // Only the latest 256 names are kept; the oldest is dropped to make room.
    if (m->started.size() >= kStartedKept) {
        m->started.erase(m->started.begin());
    }
    m->started.push_back(clip.name());
    Impl::Lock lock(m->device);
    // A source has at most one voice, so playing it again restarts that voice with the new clip
    // and settings.
    Voice* v = m->find(source);
    if (v == nullptr) {
        v = &m->voices.emplace_back();
        v->source = source;
    }
    v->samples = std::move(samples);
    // A negative start becomes 0. A start past the end wraps in a looping voice and finishes a
    // one-shot at its next mix.
    v->position = std::max(0.0, static_cast<double>(fromSeconds) * v->samples->rate);
    v->volume = std::clamp(volume, 0.0f, 1.0f);
    v->loop = loop;
    v->paused = false;
    v->finished = false;
}

void SdlAudioBackend::pause(engine::AudioSourceId source) {
    Impl::Lock lock(m->device);
    if (Voice* v = m->find(source)) {
        v->paused = true;
    }
}

// Continues from the kept position, but does not revive a voice that has finished; that takes
// another play().
void SdlAudioBackend::resume(engine::AudioSourceId source) {
    Impl::Lock lock(m->device);
    if (Voice* v = m->find(source)) {
        v->paused = false;
    }
}

// Removes the voice altogether. One that merely reaches its end stays in the list, marked
// finished, until it is stopped or played again.
void SdlAudioBackend::stop(engine::AudioSourceId source) {
    Impl::Lock lock(m->device);
    std::erase_if(m->voices, [source](const Voice& v) { return v.source == source; });
}

void SdlAudioBackend::setVolume(engine::AudioSourceId source, float volume) {
    Impl::Lock lock(m->device);
    if (Voice* v = m->find(source)) {
        v->volume = std::clamp(volume, 0.0f, 1.0f);
    }
}

void SdlAudioBackend::setLoop(engine::AudioSourceId source, bool loop) {
    Impl::Lock lock(m->device);
    if (Voice* v = m->find(source)) {
        v->loop = loop;
    }
}

void SdlAudioBackend::setPaused(bool paused) {
    Impl::Lock lock(m->device);
    m->paused = paused;
}

bool SdlAudioBackend::paused() const {
    Impl::Lock lock(m->device);
    return m->paused;
}

std::vector<std::string> SdlAudioBackend::startedClips() const {
    return m->started;
}

void SdlAudioBackend::mix(float* out, int frames) {
    if (out == nullptr || frames <= 0) {
        return;
    }
    Impl::Lock lock(m->device);
    m->mixInto(out, frames);
}

// Voices still waiting for their samples count as playing, and the global pause does not alter the
// number.
int SdlAudioBackend::playingVoices() const {
    Impl::Lock lock(m->device);
    return static_cast<int>(std::count_if(m->voices.begin(), m->voices.end(),
                                          [](const Voice& v) { return !v.paused && !v.finished; }));
}

// Seconds into the clip, at the clip's own rate; -1 means that the source has no voice or no
// usable rate.
float SdlAudioBackend::position(engine::AudioSourceId source) const {
    Impl::Lock lock(m->device);
    Voice* v = m->find(source);
    if (v == nullptr || !v->samples || v->samples->rate <= 0) {
        return -1.0f;
    }
    return static_cast<float>(v->position / v->samples->rate);
}

// Safe to repeat: an audio service that is already registered is returned as it is, whatever its
// backend.
engine::Audio& installSdlAudio(engine::Engine& engine) {
    if (auto* existing = engine.findService<engine::Audio>()) {
        return *existing;
    }
    return engine.addService<engine::Audio>(engine, std::make_unique<SdlAudioBackend>());
}

}  // namespace platform
