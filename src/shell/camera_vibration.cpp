/*
 * Shakes its own node by jumping between random offsets and a rest position taken in awake, and
 * pauses or continues the audio source on the same node. The static music calls reach that node
 * through the shared instance, so awake has to run before they have any effect. The vibration flag
 * gates the haptic pulses only; the node moves either way.
 */
#include "shell/camera_vibration.h"

#include "engine/audio.h"
#include "engine/engine.h"
#include "engine/haptics.h"
#include "engine/log.h"
#include "engine/scene_object.h"

namespace casting {

engine::Ref<CameraVibration> CameraVibration::instance;
bool CameraVibration::vibration = false;

namespace {

// Null means the reason is already logged, so callers just skip their work.
engine::AudioSource* music() {
    if (!CameraVibration::instance) {
        engine::Log::configError("CameraVibration: no instance for the music");
        return nullptr;
    }
    auto* source = CameraVibration::instance->object().getComponent<engine::AudioSource>();
    if (source == nullptr) {
        engine::Log::configError("CameraVibration: no audio source on '" +
                                 CameraVibration::instance->object().name() + "'");
    }
    return source;
}

}  // namespace

void CameraVibration::registerOperations() {
    addOperation("VibrationCamera", &CameraVibration::VibrationCamera);
    addOperation("TurnVibrations", [](const engine::OperationArg& arg) {
        const bool* on = std::get_if<bool>(&arg);
        const int* number = std::get_if<int>(&arg);
        // A bool is taken as it is and an int counts as on unless it is 0; an argument of any
        // other type switches vibrations off.
        TurnVibrations(on != nullptr ? *on : number != nullptr && *number != 0);
    });
    addOperation("StopMusic", [](const engine::OperationArg&) { StopMusic(); });
    addOperation("PlayMusic", [](const engine::OperationArg&) { PlayMusic(); });
}

void CameraVibration::awake() {
    instance = this;
    camStartPosition = object().localPosition();
}

engine::Task CameraVibration::VibrationCamera() {
    engine::Random& random = engine().random();
    auto* haptics = engine().findService<engine::Haptics>();
    if (haptics == nullptr && vibration && vibrationTimes > 0) {
        engine::Log::write("CameraVibration: no Haptics service; the shake has no pulses");
    }
    for (std::int32_t i = 0; i < vibrationTimes; ++i) {
        if (vibration && haptics != nullptr) {
            haptics->heavyImpact();
        }
        const engine::Vec3 start = camStartPosition;
        // Each jolt is drawn around the rest position, not the current one, so offsets can't add
        // up: a start x of 2 with a size of 0.5 gives 1.5 to 2.5.
        const float x = random.rangeFloat(start.x - vibrationSize, start.x + vibrationSize);
        const float y = random.rangeFloat(start.y - vibrationSize, start.y + vibrationSize);
        object().setLocalPosition({x, y, start.z});
        co_await engine::WaitSeconds{vibrationFrequency};
        object().setLocalPosition(camStartPosition);
        co_await engine::WaitSeconds{vibrationFrequency};
    }
}

void CameraVibration::TurnVibrations(bool on) {
    vibration = on;
}

void CameraVibration::StopMusic() {
    if (auto* source = music()) {
        // Pausing, not stopping, is what lets PlayMusic take the resume branch later.
        source->pause();
    }
}

void CameraVibration::PlayMusic() {
    if (auto* source = music()) {
        // Music that was never started (switched on before it began) starts
        // from the top instead of staying silent.
        if (source->isPaused()) {
            source->resume();
        } else if (!source->isPlaying()) {
            source->play();
        }
    }
}

}  // namespace casting
