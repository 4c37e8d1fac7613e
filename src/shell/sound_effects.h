#pragma once

#include <string>
#include <string_view>

#include "engine/audio.h"
#include "engine/component.h"

namespace casting {

// The game's sound effects: each child of its object is one cue, named as
// the cue ("accept", "reject", "hire", "wrong_hire", "star", "button"), with
// an AudioSource. Game code and button bindings call Play by cue; the sound
// switch (the settings' music switch, which silences the game) turns every
// cue off.
class SoundEffects : public engine::Component {
  public:
    static engine::Ref<SoundEffects> instance;

    // Plays the cue when the sound is on; an unknown cue is logged once.
    static void Play(std::string_view cue);
    static void TurnSounds(bool on);
    static bool soundsOn();

    void awake() override;

  protected:
    void registerOperations() override;

  private:
    bool m_on = true;
    std::string m_reported;  // the last unknown cue logged
};

}  // namespace casting
