#pragma once

#include <cstdint>

namespace engine {

// Frame time and game time. Game time is kept in double so that long sessions
// and waits compared against it do not drift; per-frame deltas are floats.
class Clock {
  public:
    // Scaled seconds since the previous frame.
    float deltaTime() const { return m_deltaTime; }
    float unscaledDeltaTime() const { return m_unscaledDeltaTime; }
    // Scaled seconds since the engine started.
    double time() const { return m_time; }
    double unscaledTime() const { return m_unscaledTime; }
    // Frames begun so far; the first frame is frame 1.
    std::uint64_t frameCount() const { return m_frameCount; }
    float timeScale() const { return m_timeScale; }
    // Negative scales are treated as 0.
    void setTimeScale(float scale) { m_timeScale = scale > 0.0f ? scale : 0.0f; }

    // Starts a new frame that follows `unscaledSeconds` after the previous one.
    void advance(float unscaledSeconds) {
        if (!(unscaledSeconds > 0.0f)) {
            unscaledSeconds = 0.0f;  // also catches NaN
        }
        ++m_frameCount;
        m_unscaledDeltaTime = unscaledSeconds;
        m_deltaTime = unscaledSeconds * m_timeScale;
        m_unscaledTime += unscaledSeconds;
        m_time += m_deltaTime;
    }

  private:
    float m_deltaTime = 0.0f;
    float m_unscaledDeltaTime = 0.0f;
    double m_time = 0.0;
    double m_unscaledTime = 0.0;
    std::uint64_t m_frameCount = 0;
    float m_timeScale = 1.0f;
};

}  // namespace engine
