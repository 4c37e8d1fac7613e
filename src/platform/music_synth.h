#pragma once

#include <memory>

#include "engine/audio.h"

namespace platform {

// The game's sounds, synthesised at start so that the repository carries no
// audio files: a cheerful four-bar loop (C, G, Am, F at 128 beats a minute,
// 7.5 seconds, seamless) and short accept, reject, hire, wrong-hire, star and button sounds. Mono
// float samples; deterministic, so every run sounds the same.
class MusicSynth {
  public:
    static constexpr int kSampleRate = 44100;

    static std::shared_ptr<engine::AudioClip> musicLoop();
    static std::shared_ptr<engine::AudioClip> accept();
    static std::shared_ptr<engine::AudioClip> reject();
    static std::shared_ptr<engine::AudioClip> hire();
    static std::shared_ptr<engine::AudioClip> star();
    static std::shared_ptr<engine::AudioClip> wrongHire();
    static std::shared_ptr<engine::AudioClip> button();
};

}  // namespace platform
