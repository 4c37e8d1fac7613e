#pragma once

#include <cstddef>

#include "engine/engine.h"

namespace engine {

// Haptic pulses. A device build sends them to the phone's impact engine; the
// desktop build has none, so each pulse is counted and logged
// ("Haptic: heavy impact") instead.
class Haptics final : public EngineService {
  public:
    void heavyImpact();
    std::size_t heavyImpactCount() const { return m_heavyImpacts; }

  private:
    std::size_t m_heavyImpacts = 0;
};

}  // namespace engine
