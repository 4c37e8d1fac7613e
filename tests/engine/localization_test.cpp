/*
 * Checks the text table and the service that holds one, from JSON in string literals and in real
 * files. The table tests call the parser directly: good input is looked up by key and language,
 * bad input must yield no table and one log line naming the problem. The service tests go through
 * files in a scratch directory and follow one object through loading, switching language, failed
 * calls and a reload. That last test is a sequence, so each step relies on the state the steps
 * before it left behind.
 */
#include "engine/localization.h"

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "engine/log.h"

namespace engine {
namespace {

namespace fs = std::filesystem;

// Holds a key with both texts filled, one with an empty Spanish text and one with no Spanish
// entry, so that empty and absent can be told apart in the input yet must read the same in
// lookups.
constexpr const char* kTable = R"({
  "languages": ["English", "Spanish"],
  "texts": {
    "YES": {"English": "YES", "Spanish": "SÍ"},
    "GET STAR": {"English": "GET#* STARS", "Spanish": ""},
    "ONLY ENGLISH": {"English": "only"}
  }
})";

// Uses EXPECT rather than ASSERT because gtest's ASSERT macros can only return from void
// functions. If parsing fails, the empty table keeps the caller from dereferencing an empty
// optional, and the lookups then fail as ordinary mismatches.
LocalizationTable table() {
    std::optional<LocalizationTable> t = LocalizationTable::parse(kTable, "texts.json");
    EXPECT_TRUE(t.has_value());
    return t ? std::move(*t) : LocalizationTable{};
}

TEST(LocalizationTable, LooksUpTextsAndSpellsOutMissingOnes) {
    const LocalizationTable t = table();
    struct Case {
        const char* key;
        const char* language;
        const char* expected;
    };
    const Case cases[] = {
        {"YES", "English", "YES"},
        {"YES", "Spanish", "SÍ"},
        {"GET STAR", "English", "GET#* STARS"},  // markers are the callers' business
        {"GET STAR", "Spanish", "GET STAR[Spanish] No Text defined"},          // empty text
        {"ONLY ENGLISH", "Spanish", "ONLY ENGLISH[Spanish] No Text defined"},  // absent
        {"NOPE", "English", "NOPE[English] No Text defined"},                  // unknown key
        {"yes", "English", "yes[English] No Text defined"},  // keys are case-sensitive
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + "/" + c.language);
        EXPECT_EQ(t.text(c.key, c.language), c.expected);
    }
    EXPECT_EQ(t.languages(), (std::vector<std::string>{"English", "Spanish"}));
    // An empty text counts as missing for find too, so a caller gets null here rather than a
    // pointer to an empty string.
    EXPECT_EQ(t.find("GET STAR", "Spanish"), nullptr);
}

TEST(LocalizationTable, BadFilesAreRejectedNamingFileKeyAndProblem) {
    struct Case {
        const char* what;
        const char* json;
        std::vector<const char*> fragments;
    };
    // The fragments are pieces of the expected message, not the whole of it, so wording may change
    // as long as the file, key, language or kind of problem a row lists is still named.
    const std::vector<Case> cases = {
        {"broken JSON", R"({"languages": ["English"],)", {"bad.json", "not valid JSON"}},
        {"top level array", R"([1, 2])", {"bad.json", "top level"}},
        {"no languages", R"({"texts": {}})", {"\"languages\""}},
        {"empty languages", R"({"languages": [], "texts": {}})", {"non-empty array"}},
        {"language not a string", R"({"languages": ["English", 3], "texts": {}})", {"entry 1"}},
        {"language twice",
         R"({"languages": ["English", "English"], "texts": {}})",
         {"'English'", "twice"}},
        {"no texts", R"({"languages": ["English"]})", {"\"texts\""}},
        {"key not an object",
         R"({"languages": ["English"], "texts": {"HELLO": "hi"}})",
         {"key 'HELLO'", "language names"}},
        {"text is a number",
         R"({"languages": ["English"], "texts": {"HELLO": {"English": 5}}})",
         {"bad.json", "key 'HELLO'", "'English'", "not a string", "number"}},
        {"text is null",
         R"({"languages": ["English"], "texts": {"HELLO": {"English": null}}})",
         {"key 'HELLO'", "not a string", "null"}},
        {"unknown language column",
         R"({"languages": ["English"], "texts": {"HELLO": {"German": "Hallo"}}})",
         {"bad.json", "key 'HELLO'", "'German'", "not in \"languages\""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Made anew for each case, so the count below covers the lines of this one parse.
        LogCapture log;
        EXPECT_FALSE(LocalizationTable::parse(c.json, "bad.json").has_value());
        // One bad file gives one line, even where several complaints would be possible. It must be
        // an ASSERT, since the failure message below reads lines()[0].
        ASSERT_EQ(log.lines().size(), 1u);
        for (const char* f : c.fragments) {
            EXPECT_TRUE(log.contains(f)) << "missing '" << f << "' in: " << log.lines()[0];
        }
    }
}

class LocalizationFiles : public ::testing::Test {
  protected:
    void SetUp() override {
        // The test's own name is part of the path, so tests of this fixture do not share a
        // directory. Anything an interrupted run left there is removed before the test writes.
        dir = fs::path(::testing::TempDir()) /
              ("localization_" +
               std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
    fs::path write(const char* name, std::string_view text) {
        // The stream is a temporary that closes at the end of this statement, so the content is on
        // disk before the path is returned. Binary mode keeps the bytes from being translated.
        std::ofstream(dir / name, std::ios::binary) << text;
        return dir / name;
    }
    fs::path dir;
};

TEST_F(LocalizationFiles, ServiceSwitchesLanguageAndKeepsItOnBadInput) {
    Localization loc;
    // Without a table the current language is still empty, which is why nothing stands between the
    // brackets.
    EXPECT_EQ(loc.text("YES"), "YES[] No Text defined") << "no table yet";
    ASSERT_TRUE(loc.loadTable(write("texts.json", kTable)));
    EXPECT_EQ(loc.language(), "English") << "the first language by default";
    EXPECT_EQ(loc.text("YES"), "YES");

    EXPECT_TRUE(loc.setLanguage("Spanish"));
    EXPECT_EQ(loc.text("YES"), "SÍ");
    EXPECT_EQ(loc.text("GET STAR"), "GET STAR[Spanish] No Text defined");

    LogCapture log;
    EXPECT_FALSE(loc.setLanguage("Klingon"));
    EXPECT_EQ(loc.language(), "Spanish");
    EXPECT_TRUE(log.contains("'Klingon'"));

    // This file is valid JSON of the wrong shape and the next one does not exist, so the two loads
    // fail at different stages. Both must log the path and leave table and language alone.
    const fs::path broken = write("broken.json", R"({"languages": ["English"], "texts": 3})");
    EXPECT_FALSE(loc.loadTable(broken));
    EXPECT_FALSE(loc.loadTable(dir / "absent.json"));
    EXPECT_TRUE(log.contains((dir / "absent.json").string()));
    EXPECT_TRUE(log.contains(broken.string()));
    EXPECT_EQ(loc.text("YES"), "SÍ") << "a rejected file leaves the table in use";

    // A new table without the current language falls back to its first one.
    ASSERT_TRUE(loc.loadTable(
        write("french.json", R"({"languages": ["French"], "texts": {"YES": {"French": "OUI"}}})")));
    EXPECT_EQ(loc.language(), "French");
    EXPECT_EQ(loc.text("YES"), "OUI");
}

}  // namespace
}  // namespace engine
