#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace engine {

class Component;

// The easing curves a tween can follow, from fraction of time to fraction of
// the way. Each maps 0 to 0 and 1 to 1.
enum class Ease : std::uint8_t {
    Linear,
    InQuad,
    OutQuad,
    InOutQuad,
    InCubic,
    OutCubic,
    InOutCubic
};

// Inline: the tween step calls it for every record.
inline float ease(Ease curve, float t) {
    switch (curve) {
        case Ease::Linear:
            return t;
        case Ease::InQuad:
            return t * t;
        case Ease::OutQuad:
            return t * (2.0f - t);
        case Ease::InOutQuad: {
            if (t < 0.5f) {
                return 2.0f * t * t;
            }
            const float u = -2.0f * t + 2.0f;
            return 1.0f - u * u * 0.5f;
        }
        case Ease::InCubic:
            return t * t * t;
        case Ease::OutCubic: {
            const float u = 1.0f - t;
            return 1.0f - u * u * u;
        }
        case Ease::InOutCubic: {
            if (t < 0.5f) {
                return 4.0f * t * t * t;
            }
            const float u = -2.0f * t + 2.0f;
            return 1.0f - u * u * u * 0.5f;
        }
    }
    return t;
}

// A float that goes from `from` to `to` over `duration` seconds of scaled game
// time. A duration of 0 or less arrives in the first step.
struct TweenSettings {
    float from = 0.0f;
    float to = 1.0f;
    float duration = 1.0f;
    Ease ease = Ease::Linear;
};

// Identifies a started tween; reads as ended once it has arrived, been
// stopped, or its owner stopped its work.
struct TweenHandle {
    std::uint32_t slot = 0;
    std::uint32_t generation = 0;  // 0 never names a tween
    friend bool operator==(const TweenHandle&, const TweenHandle&) = default;
};

// Float tweens as plain records in one flat list, stepped together once per
// frame by the task scheduler: no coroutine frame, no virtual call and no
// allocation per tween or per step, for the many small fades and moves that
// need nothing but their value. A tween that must do more each step (follow
// a node, wait for something) is a task.
//
// A record belongs to a component; stopping that component's tasks (it is
// disabled or destroyed) stops its tweens too. Ended records keep their last
// value until their slot is reused, which bumps the generation, so a stale
// handle is seen, never misread.
class TweenList {
  public:
    TweenHandle start(Component* owner, const TweenSettings& settings);
    void stop(TweenHandle handle);
    void stopAll(const Component* owner);

    bool running(TweenHandle handle) const;
    // The value of the last step (`from` before the first one, `to` once
    // arrived); nothing for a handle whose slot has been reused.
    std::optional<float> value(TweenHandle handle) const;
    std::size_t runningCount() const { return m_running; }

    // Advances every running tween by dt seconds.
    void step(float dt);

  private:
    struct Record {
        float from;
        float to;
        float duration;
        float elapsed;
        float value;
        Ease ease;
        bool running;
        std::uint32_t generation;
        const Component* owner;
    };
    const Record* find(TweenHandle handle) const;
    void end(Record& r);

    std::vector<Record> m_records;
    std::vector<std::uint32_t> m_free;  // ended slots, reused first
    std::size_t m_running = 0;
};

}  // namespace engine
