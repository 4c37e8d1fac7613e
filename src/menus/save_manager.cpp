/*
 * Reads and writes each level's lock state and star count as integers under two keys per level.
 * Saving and loading build their keys with the same helpers, so they meet on the same entry.
 */
#include "menus/save_manager.h"

#include <string>

namespace casting {
namespace {
// Level 3 gives "UnlockedLevel3". Changing a prefix would cut the game off from progress already
// stored.
std::string unlockKey(std::int32_t level) {
    return "UnlockedLevel" + std::to_string(level);
}
std::string scoreKey(std::int32_t level) {
    return "LevelScore" + std::to_string(level);
}
}  // namespace

void SaveManager::SaveLevelUnlock(engine::KeyValueStore& store, std::int32_t _level,
                                  LockLevelStatus _status) {
    // The enum's number is what gets stored, so existing values must keep their numbers.
    store.setInt(unlockKey(_level), static_cast<std::int32_t>(_status));
}

std::int32_t SaveManager::LoadLevelUnlock(engine::KeyValueStore& store, std::int32_t _level) {
    return store.getInt(unlockKey(_level));
}

void SaveManager::SaveLevelScore(engine::KeyValueStore& store, std::int32_t _level,
                                 std::int32_t _stars) {
    store.setInt(scoreKey(_level), _stars);
}

std::int32_t SaveManager::LoadLevelScore(engine::KeyValueStore& store, std::int32_t _level) {
    return store.getInt(scoreKey(_level));
}

bool SaveManager::HasLevelUnlocked(engine::KeyValueStore& store, std::int32_t _level) {
    return store.hasKey(unlockKey(_level));
}

}  // namespace casting
