/*
 * Passes each sound command on to the browser through the casting_audio functions as plain
 * numbers: a source id becomes an int and a flag 1 or 0. The class has no fields, so nothing about
 * a playing source is remembered here between calls.
 */
#include "web/web_audio.h"

#include <cstdint>

#include "web/js_bridge.h"

namespace web {

void WebAudioBackend::play(engine::AudioSourceId source, const engine::AudioClip& clip,
                           float fromSeconds, float volume, bool loop) {
    const int channels = clip.channels();
    if (clip.samples().empty() || channels <= 0 || clip.sampleRate() <= 0) {
        return;  // a clip with a length only: nothing to hear
    }
    // A frame is one sample for each channel: 88200 samples in 2 channels are 44100 frames. The
    // check above keeps the divisor from being zero.
    const int frames = static_cast<int>(clip.samples().size() / static_cast<std::size_t>(channels));
    casting_audio_play(static_cast<int>(source), reinterpret_cast<std::uintptr_t>(&clip),
                       clip.samples().data(), frames, clip.sampleRate(), channels, fromSeconds,
                       volume, loop ? 1 : 0);
}

void WebAudioBackend::pause(engine::AudioSourceId source) {
    casting_audio_pause(static_cast<int>(source));
}

void WebAudioBackend::resume(engine::AudioSourceId source) {
    casting_audio_resume(static_cast<int>(source));
}

void WebAudioBackend::stop(engine::AudioSourceId source) {
    casting_audio_stop(static_cast<int>(source));
}

void WebAudioBackend::setVolume(engine::AudioSourceId source, float volume) {
    casting_audio_set_volume(static_cast<int>(source), volume);
}

void WebAudioBackend::setLoop(engine::AudioSourceId source, bool loop) {
    casting_audio_set_loop(static_cast<int>(source), loop ? 1 : 0);
}

void WebAudioBackend::unlock() {
    casting_audio_unlock();
}

void WebAudioBackend::suspend(bool suspended) {
    casting_audio_suspend(suspended ? 1 : 0);
}

}  // namespace web
