#pragma once

#include "engine/audio.h"

namespace web {

// Sound through Web Audio: each source is a buffer source with its own gain,
// and a clip's samples become an AudioBuffer on its first play. Browsers
// start the audio context only inside a user gesture, so nothing sounds until
// unlock() is called from the first tap; a loop asked for before that (the
// music) starts then, and short sounds asked for before it are dropped rather
// than all played at once.
class WebAudioBackend final : public engine::AudioBackend {
  public:
    void play(engine::AudioSourceId source, const engine::AudioClip& clip, float fromSeconds,
              float volume, bool loop) override;
    void pause(engine::AudioSourceId source) override;
    void resume(engine::AudioSourceId source) override;
    void stop(engine::AudioSourceId source) override;
    void setVolume(engine::AudioSourceId source, float volume) override;
    void setLoop(engine::AudioSourceId source, bool loop) override;

    // From a touch end, click or key handler.
    static void unlock();
    // The whole context, while the page is hidden.
    static void suspend(bool suspended);
};

}  // namespace web
