#pragma once

#include <cstdint>
#include <string_view>

#include "engine/component.h"
#include "engine/math.h"
#include "engine/task.h"

namespace casting {

// On the main camera's node, beside the music player: a short shake with a
// haptic pulse per jolt, the music's pause and resume, and the vibrations
// switch.
class CameraVibration : public engine::Component {
  public:
    // The device-store keys under which the settings switches remember music
    // and vibrations (1 on, 0 off).
    static constexpr std::string_view kMusicKey = "Music";
    static constexpr std::string_view kVibrationKey = "Vibration";

    static engine::Ref<CameraVibration> instance;
    engine::Vec3 camStartPosition{0.0f};
    std::int32_t vibrationTimes = 0;
    float vibrationSize = 0.0f;
    float vibrationFrequency = 0.0f;
    engine::TaskHandle vibrationCamera;  // a slot for a running shake; nothing fills it
    // Read by the shake: a player who turned vibrations off gets no haptics.
    static bool vibration;

    // Lasts 2 x vibrationTimes x vibrationFrequency seconds and always ends at
    // camStartPosition.
    engine::Task VibrationCamera();
    static void TurnVibrations(bool on);
    static void StopMusic();
    static void PlayMusic();

    void awake() override;

  protected:
    void registerOperations() override;
};

}  // namespace casting
