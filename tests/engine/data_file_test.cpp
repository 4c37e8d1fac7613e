/*
 * Tests the two steps of loading a data file: reading text under a size cap, then parsing it as
 * JSON. Both report failure through a message that starts with the source's name, so the tests
 * check the messages as well as the results.
 */
#include "engine/data_file.h"

#include <filesystem>
#include <fstream>
#include <string>

#include <nlohmann/json.hpp>
#include <unistd.h>

#include <gtest/gtest.h>

namespace engine {
namespace {

namespace fs = std::filesystem;

// The process id in the folder name keeps test processes running at the same time apart, and a
// leftover folder is removed first.
class DataFile : public ::testing::Test {
  protected:
    DataFile() {
        m_dir = fs::temp_directory_path() / ("casting-data-file-" + std::to_string(::getpid()));
        fs::remove_all(m_dir);
        fs::create_directories(m_dir);
    }
    ~DataFile() override { fs::remove_all(m_dir); }

    fs::path write(const char* name, const std::string& bytes) const {
        // The temporary stream closes at the end of this statement, so the bytes are on file
        // before the path is returned.
        std::ofstream(m_dir / name, std::ios::binary) << bytes;
        return m_dir / name;
    }

    fs::path m_dir;
};

TEST_F(DataFile, ReadsAFileUpToTheCapExactly) {
    const std::string bytes(40000, 'x');
    // The cap is inclusive: 40000 bytes pass, 40001 are refused and no partial text is handed
    // back.
    const TextFile at = readTextFile(write("at.json", bytes), bytes.size());
    ASSERT_TRUE(at) << at.error;
    EXPECT_EQ(at.text, bytes);
    const TextFile over = readTextFile(write("over.json", bytes + "y"), bytes.size());
    EXPECT_FALSE(over);
    EXPECT_TRUE(over.text.empty());
    EXPECT_EQ(over.error, (m_dir / "over.json").string() +
                              ": larger than the limit of 40000 bytes for a data file");
}

// A device without end and without a size: reading stops at the cap.
TEST_F(DataFile, EndlessDeviceIsRefusedAtTheCap) {
    const TextFile zero = readTextFile("/dev/zero");
    EXPECT_FALSE(zero);
    EXPECT_EQ(zero.error, "/dev/zero: larger than the limit of " +
                              std::to_string(kMaxDataFileBytes) + " bytes for a data file");
}

TEST_F(DataFile, MissingFileAndFolderCannotBeRead) {
    for (const fs::path& path : {m_dir / "missing.json", m_dir}) {
        const TextFile file = readTextFile(path);
        EXPECT_FALSE(file) << path;
        // Only the start is compared, because the reason in brackets depends on the system.
        EXPECT_TRUE(file.error.starts_with(path.string() + ": cannot be read (")) << file.error;
    }
}

TEST(ParseJson, RefusesBadTextNamingTheSourceAndNeverThrows) {
    nlohmann::json j;
    EXPECT_EQ(parseJson(R"({"a": [1, 2]})", "ok.json", j), "");
    EXPECT_EQ(j["a"][1], 2);
    // Three ways to fail: broken syntax, a number too large for a double, and empty input.
    for (const char* bad : {"{ not json", R"({"n": 1e999})", ""}) {
        const std::string error = parseJson(bad, "bad.json", j);
        EXPECT_TRUE(error.starts_with("bad.json: not valid JSON: ")) << bad << ": " << error;
    }
}

}  // namespace
}  // namespace engine
