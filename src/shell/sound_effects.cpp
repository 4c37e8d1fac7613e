/*
 * Plays sounds by cue name through static calls that reach one shared component, the one that
 * awoke last. Without such a component a call to play or to switch the sound does nothing, and the
 * sound reads as off.
 */
#include "shell/sound_effects.h"

#include "engine/log.h"
#include "engine/scene_object.h"

namespace casting {

engine::Ref<SoundEffects> SoundEffects::instance;

void SoundEffects::awake() {
    instance = this;
}

void SoundEffects::registerOperations() {
    addOperation("Play", [](const engine::OperationArg& arg) {
        if (const auto* cue = std::get_if<std::string>(&arg)) {
            Play(*cue);
        } else {
            engine::Log::write("SoundEffects: Play needs the cue's name");
        }
    });
}

void SoundEffects::Play(std::string_view cue) {
    SoundEffects* self = instance.get();
    if (self == nullptr || !self->m_on) {
        return;
    }
    for (engine::SceneObject* child : self->object().children()) {
        if (child->name() == cue) {
            // A child with the right name but no audio source does not end the search; a later
            // child of the same name can still play.
            if (auto* source = child->getComponent<engine::AudioSource>()) {
                source->play();
                return;
            }
        }
    }
    // Just the latest missing cue is remembered: A, A logs once, but A, B, A logs three times.
    if (self->m_reported != cue) {
        self->m_reported = cue;
        engine::Log::write("SoundEffects: no sound for the cue '" + std::string(cue) + "'");
    }
}

void SoundEffects::TurnSounds(bool on) {
    if (SoundEffects* self = instance.get()) {
        self->m_on = on;
    }
}

bool SoundEffects::soundsOn() {
    const SoundEffects* self = instance.get();
    return self != nullptr && self->m_on;
}

}  // namespace casting
