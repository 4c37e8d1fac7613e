/*
 * Checks the text dump of a saved store: one tab-separated line per entry, sorted with capitals
 * before lower case, and with tabs and newlines inside keys or values escaped.
 */
#include "app/progress.h"

#include <gtest/gtest.h>

namespace casting::app {
namespace {

TEST(Progress, OneEscapedLinePerEntrySortedByKey) {
    engine::MemoryStore store;
    store.setInt("UnlockedLevel1", 1);
    store.setInt("LastLevel", 3);
    store.setString("CountryCode", "ES");
    store.setString("odd\tkey", "two\nlines");
    store.setFloat("volume", 0.5f);
    EXPECT_EQ(formatProgress(store),
              "CountryCode\tES\nLastLevel\t3\nUnlockedLevel1\t1\nodd\\tkey\ttwo\\nlines\n"
              "volume\t0.5\n");
}

}  // namespace
}  // namespace casting::app
