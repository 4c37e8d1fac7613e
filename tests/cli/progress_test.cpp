/*
 * Checks the listing of saved progress at two levels. First formatProgress turns a store in memory
 * into text, then runProgressCommand is run on real paths in a scratch folder, with its status,
 * output and errors captured. The second part also compares the folder's file names before and
 * after each run, since listing must leave no trace.
 */
#include "cli/progress.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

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
    // The keys were set in another order. Capitals sort before small letters, as by byte value, so
    // "odd" follows "UnlockedLevel1". A real tab divides key from value, so a tab or line break
    // inside a text must come out as a backslash and a letter, or one entry could look like two.
    EXPECT_EQ(formatProgress(store),
              "CountryCode\tES\nLastLevel\t3\nUnlockedLevel1\t1\nodd\\tkey\ttwo\\nlines\n"
              "volume\t0.5\n");
}

}  // namespace
}  // namespace casting::app

namespace casting::app {
namespace {

namespace fs = std::filesystem;

// Gives each test an empty scratch folder. The process id in its name keeps test processes running
// at the same time apart, and it is emptied before use as well, in case an earlier run with that
// id ended without TearDown.
class ProgressCommand : public ::testing::Test {
  protected:
    void SetUp() override {
        dir = fs::temp_directory_path() / ("casting-progress-" + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    struct Result {
        int status = -1;
        std::string out;
        std::string err;
    };
    Result run(const fs::path& save) {
        std::FILE* out = std::tmpfile();
        std::FILE* err = std::tmpfile();
        Result r;
        // The command must leave both streams open, because slurp() rewinds, reads and closes them
        // afterwards.
        r.status = runProgressCommand(save, out, err);
        r.out = slurp(out);
        r.err = slurp(err);
        return r;
    }
    static std::string slurp(std::FILE* f) {
        std::rewind(f);
        std::string text;
        // c is an int so that EOF stays distinct from a byte of value 255.
        for (int c; (c = std::fgetc(f)) != EOF;) {
            text += static_cast<char>(c);
        }
        std::fclose(f);
        return text;
    }
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const auto& entry : fs::recursive_directory_iterator(dir)) {
            out.push_back(entry.path().lexically_relative(dir).string());
        }
        // Directory iteration has no fixed order, so only sorted lists can be compared with each
        // other.
        std::sort(out.begin(), out.end());
        return out;
    }

    fs::path dir;
};

// The listing only reads: a user's folder given as the save is refused by
// name and keeps its name and contents, and so does a damaged save; an
// absent save is not created; a healthy one is listed without a file
// appearing beside it.
TEST_F(ProgressCommand, OnlyReadsAndRefusesWhatIsNotASave) {
    fs::create_directories(dir / "Documents");
    std::ofstream(dir / "Documents" / "cv.txt") << "actor";
    // The length 16 keeps the closing zero byte, which a plain C string would drop. The file thus
    // starts with the full SQLite signature but has no valid content behind it.
    std::ofstream(dir / "damaged.db") << std::string("SQLite format 3\0", 16) << "lost pages";
    {
        // The inner block destroys the store before names() is taken, so the "before" list shows
        // the folder after the save has been closed.
        engine::SqliteStore save(engine::SqliteStore::Settings{.path = dir / "progress.db"});
        save.setInt("LastLevel", 5);
    }
    const std::vector<std::string> before = names();
    struct Case {
        const char* save;
        int status;
        const char* says;
    };
    // An empty text is found in any string, so the last two cases test only the status and the
    // file names.
    for (const Case& c : {Case{"Documents", 2, "Documents is a folder"},
                          Case{"damaged.db", 2, "damaged.db is damaged"}, Case{"absent.db", 0, ""},
                          Case{"progress.db", 0, ""}}) {
        SCOPED_TRACE(c.save);
        const Result r = run(dir / c.save);
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        EXPECT_EQ(names(), before);
    }
    EXPECT_EQ(run(dir / "progress.db").out, "LastLevel\t5\n");
}

}  // namespace
}  // namespace casting::app
