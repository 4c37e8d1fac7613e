/*
 * Checks how level progress is laid out in a key-value store: the level number ends the key, and a
 * missing entry reads as zero.
 */
#include "menus/save_manager.h"

#include <gtest/gtest.h>

namespace casting {
namespace {

TEST(SaveManager, FormsTheKeysAndReadsAbsentEntriesAsZero) {
    engine::MemoryStore store;
    EXPECT_FALSE(SaveManager::HasLevelUnlocked(store, 12));
    EXPECT_EQ(SaveManager::LoadLevelUnlock(store, 12), 0);
    EXPECT_EQ(SaveManager::LoadLevelScore(store, 0), 0);

    SaveManager::SaveLevelUnlock(store, 12, LockLevelStatus::Locked);
    EXPECT_TRUE(SaveManager::HasLevelUnlocked(store, 12)) << "a Locked entry still exists";
    EXPECT_TRUE(store.hasKey("UnlockedLevel12"));
    // Saving again replaces the value under the same key, and Unlocked is stored as the integer 1.
    SaveManager::SaveLevelUnlock(store, 12, LockLevelStatus::Unlocked);
    EXPECT_EQ(store.getInt("UnlockedLevel12"), 1);

    SaveManager::SaveLevelScore(store, 0, 3);
    EXPECT_EQ(store.getInt("LevelScore0"), 3);
    EXPECT_EQ(SaveManager::LoadLevelScore(store, 0), 3);
}

}  // namespace
}  // namespace casting
