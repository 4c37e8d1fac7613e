// Inputs found by fuzzing the engine's loaders, kept so the faults stay fixed.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <unistd.h>

#include <gtest/gtest.h>

#include "engine/animation_controller.h"
#include "engine/localization.h"
#include "engine/log.h"
#include "engine/store.h"

namespace engine {
namespace {

namespace fs = std::filesystem;

// A number beyond a double makes the JSON library throw out_of_range, not
// parse_error; a loader that caught only the latter ended the process.
TEST(LoaderRegression, NumberBeyondADoubleIsRefusedAsBadJson) {
    LogCapture log;
    EXPECT_FALSE(LocalizationTable::parse(R"({"languages":["English"],"n":1e999})", "l.json"));
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_NE(log.lines()[0].find("l.json: not valid JSON"), std::string::npos) << log.lines()[0];
    EXPECT_NE(log.lines()[0].find("number overflow"), std::string::npos) << log.lines()[0];

    const AnimationControllerLoad c = AnimationController::parse(
        R"({"layers":[{"defaultState":"A","states":[{"name":"A","length":1e999}]}]})", "c.json");
    EXPECT_FALSE(c);
    EXPECT_EQ(c.error, "c.json: not valid JSON");
}

std::string bytesOf(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class StoreFileRegression : public ::testing::Test {
  protected:
    StoreFileRegression() {
        m_dir = fs::temp_directory_path() /
                ("casting-store-regression-" + std::to_string(::getpid()) + "-" +
                 std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(m_dir);
        fs::create_directories(m_dir);
    }
    ~StoreFileRegression() override { fs::remove_all(m_dir); }

    fs::path copyFixture(const char* name) const {
        const fs::path from =
            fs::path(__FILE__).parent_path().parent_path() / "data" / "store" / name;
        const fs::path to = m_dir / "progress.db";
        fs::copy_file(from, to);
        return to;
    }

    fs::path m_dir;
};

// The fixture holds the key "CountryCode" twice and out of order, which
// quick_check does not notice: the file was taken, and a set followed by a
// get read the old value. The full integrity check refuses it, so it is
// moved aside untouched and an empty store replaces it.
TEST_F(StoreFileRegression, KeysOutOfOrderAreMovedAsideNotWrittenInto) {
    const fs::path path = copyFixture("keys_out_of_order.db");
    const std::string original = bytesOf(path);
    LogCapture log;
    {
        SqliteStore store({.path = path, .busyTimeout = std::chrono::milliseconds(0)});
        EXPECT_TRUE(store.persistent());
        EXPECT_TRUE(store.keys().empty());
        store.setInt("LastLevel", 7);
        EXPECT_EQ(store.getInt("LastLevel"), 7);
    }
    EXPECT_TRUE(log.contains("row not in PRIMARY KEY order"))
        << ::testing::PrintToString(log.lines());
    int aside = 0;
    for (const auto& entry : fs::directory_iterator(m_dir)) {
        if (entry.path().filename().string().starts_with("progress.db.corrupt-")) {
            ++aside;
            EXPECT_EQ(bytesOf(entry.path()), original);
        }
    }
    EXPECT_EQ(aside, 1);
}

// The same save with its keys in order is still taken as it is.
TEST_F(StoreFileRegression, HealthySaveOpensInPlace) {
    const fs::path path = copyFixture("progress.db");
    LogCapture log;
    SqliteStore store({.path = path, .busyTimeout = std::chrono::milliseconds(0)});
    EXPECT_TRUE(store.persistent());
    EXPECT_EQ(store.getInt("LastLevel"), 1);
    EXPECT_EQ(store.getString("CountryCode"), "GB");
    store.setInt("LastLevel", 7);
    EXPECT_EQ(store.getInt("LastLevel"), 7);
    EXPECT_FALSE(log.contains("unusable")) << ::testing::PrintToString(log.lines());
}

}  // namespace
}  // namespace engine
