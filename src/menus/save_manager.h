#pragma once

#include <cstdint>

#include "engine/store.h"

namespace casting {

enum class LockLevelStatus : std::int32_t { Locked = 0, Unlocked = 1 };

// The only place that forms the per-level progress keys ("UnlockedLevel" + N,
// "LevelScore" + N). Stateless: every call goes to the store it is given.
class SaveManager {
  public:
    static void SaveLevelUnlock(engine::KeyValueStore& store, std::int32_t _level,
                                LockLevelStatus _status);
    static std::int32_t LoadLevelUnlock(engine::KeyValueStore& store, std::int32_t _level);
    static void SaveLevelScore(engine::KeyValueStore& store, std::int32_t _level,
                               std::int32_t _stars);
    static std::int32_t LoadLevelScore(engine::KeyValueStore& store, std::int32_t _level);
    // True when an entry exists, whatever it holds (a Locked entry counts).
    static bool HasLevelUnlocked(engine::KeyValueStore& store, std::int32_t _level);
};

inline constexpr const char* kLastLevelKey = "LastLevel";

}  // namespace casting
