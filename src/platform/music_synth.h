#pragma once

#include <memory>
#include <vector>

#include "engine/audio.h"

namespace platform {

// The game's sounds, synthesised by the program so that the repository carries no
// audio files: a cheerful four-bar loop (C, G, Am, F at 128 beats a minute,
// 7.5 seconds, seamless) and short accept, reject, hire, wrong-hire, star and button sounds. Mono
// float samples; deterministic, so every run sounds the same.
class MusicSynth {
  public:
    static constexpr int kSampleRate = 44100;

    // Four bars at 128 beats a minute.
    static constexpr int kBars = 4;
    static constexpr double kLoopSeconds = kBars * 4 * 60.0 / 128.0;
    static constexpr const char* kMusicLoopName = "music_loop";

    static std::shared_ptr<engine::AudioClip> musicLoop();
    // The loop's samples alone (tens of milliseconds of work), for a clip
    // whose samples are made away from the start (SdlAudioBackend).
    static std::vector<float> renderMusicLoop();
    static std::shared_ptr<engine::AudioClip> accept();
    static std::shared_ptr<engine::AudioClip> reject();
    static std::shared_ptr<engine::AudioClip> hire();
    static std::shared_ptr<engine::AudioClip> star();
    static std::shared_ptr<engine::AudioClip> wrongHire();
    static std::shared_ptr<engine::AudioClip> button();
};

}  // namespace platform
