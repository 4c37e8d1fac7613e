#include "engine/store.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <map>
#include <optional>
#include <random>
#include <span>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "engine/log.h"

namespace engine {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

// ---------------------------------------------------------------------------
// Helpers

std::string readBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeBytes(const fs::path& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Files in `dir` whose name contains `fragment`, sorted.
std::vector<fs::path> filesContaining(const fs::path& dir, std::string_view fragment) {
    std::vector<fs::path> found;
    for (const auto& entry : fs::directory_iterator(dir)) {
        if (entry.path().filename().string().find(fragment) != std::string::npos) {
            found.push_back(entry.path());
        }
    }
    std::sort(found.begin(), found.end());
    return found;
}

// SQLite's full check, run on a connection of the test's own so that the
// verdict does not rest on the code under test.
std::string integrityCheck(const fs::path& path) {
    sqlite3* db = nullptr;
    std::string result;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
        sqlite3_stmt* statement = nullptr;
        sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &statement, nullptr);
        while (sqlite3_step(statement) == SQLITE_ROW) {
            result += reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
        }
        sqlite3_finalize(statement);
    }
    if (result.empty()) {
        result = sqlite3_errmsg(db);
    }
    sqlite3_close(db);
    return result;
}

// Checks that `key` holds exactly `expected`: its own getter returns it (bit
// for bit for floats, so -0 and NaN count) and the other two see their
// fallback, as they do for an absent key.
void expectHolds(const KeyValueStore& store, const std::string& key, const StoreValue& expected) {
    SCOPED_TRACE("key \"" + key + "\"");
    EXPECT_TRUE(store.hasKey(key));
    const bool isInt = std::holds_alternative<std::int32_t>(expected);
    const bool isFloat = std::holds_alternative<float>(expected);
    const bool isString = std::holds_alternative<std::string>(expected);
    if (isInt) {
        EXPECT_EQ(store.getInt(key, 99), std::get<std::int32_t>(expected));
    }
    if (isFloat) {
        const float want = std::get<float>(expected);
        const float got = store.getFloat(key, 99.0f);
        if (std::isnan(want)) {
            EXPECT_TRUE(std::isnan(got)) << got;
        } else {
            EXPECT_EQ(std::bit_cast<std::uint32_t>(got), std::bit_cast<std::uint32_t>(want))
                << got << " vs " << want;
        }
    }
    if (isString) {
        EXPECT_EQ(store.getString(key, "fallback"), std::get<std::string>(expected));
    }
    if (!isInt) {
        EXPECT_EQ(store.getInt(key, 99), 99);
    }
    if (!isFloat) {
        EXPECT_EQ(store.getFloat(key, 99.0f), 99.0f);
    }
    if (!isString) {
        EXPECT_EQ(store.getString(key, "fallback"), "fallback");
    }
}

void set(KeyValueStore& store, const std::string& key, const StoreValue& value) {
    std::visit(
        [&](const auto& held) {
            using T = std::decay_t<decltype(held)>;
            if constexpr (std::is_same_v<T, std::int32_t>) {
                store.setInt(key, held);
            } else if constexpr (std::is_same_v<T, float>) {
                store.setFloat(key, held);
            } else {
                store.setString(key, held);
            }
        },
        value);
}

struct Entry {
    std::string key;
    StoreValue value;
};

// Values at the edges of each type, strings that a careless binding or column
// affinity would change, and keys that differ only after a NUL byte.
const std::vector<Entry>& edgeEntries() {
    static const std::vector<Entry> entries = {
        {"zero", std::int32_t{0}},
        {"min", std::numeric_limits<std::int32_t>::min()},
        {"max", std::numeric_limits<std::int32_t>::max()},
        {"minus one", std::int32_t{-1}},
        {"half", 0.5f},
        {"negative zero", -0.0f},
        {"tiny", std::numeric_limits<float>::denorm_min()},
        {"huge", std::numeric_limits<float>::max()},
        {"infinity", -std::numeric_limits<float>::infinity()},
        {"nan", std::numeric_limits<float>::quiet_NaN()},
        {"third", 1.0f / 3.0f},
        {"empty", ""s},
        {"digits", "0012"s},
        {"decimal", "1.5"s},
        {"unicode", "Señora Ñandú 配役 🎬"s},
        {"nul inside", "a\0b"s},
        {"quote", "'); DROP TABLE entries; --"s},
        {"long", std::string(100'000, 'x')},
        {"", std::int32_t{17}},
        {"a", std::int32_t{1}},
        {"a\0b"s, std::int32_t{2}},
        {"it's \"quoted\"", 2.25f},
    };
    return entries;
}

// The crash and concurrency children must fail loudly, not log and go on:
// a logged failed write would otherwise still be reported as done.
class ExitOnLog final : public LogSink {
  public:
    ExitOnLog() { Log::addSink(this); }
    ~ExitOnLog() override { Log::removeSink(this); }
    ExitOnLog(const ExitOnLog&) = delete;
    ExitOnLog& operator=(const ExitOnLog&) = delete;
    void write(std::string_view line) override {
        std::fprintf(stderr, "child %d: %.*s\n", static_cast<int>(getpid()),
                     static_cast<int>(line.size()), line.data());
        std::_Exit(3);
    }
};

// Runs `body` in a forked child that exits with its result without running
// the parent's atexit handlers or test teardown.
pid_t spawn(const std::function<int()>& body) {
    const pid_t pid = fork();
    if (pid == 0) {
        std::_Exit(body());
    }
    return pid;
}

// Exit code of the child, or 128 + signal number if a signal ended it.
int reap(pid_t pid) {
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::string safeName(std::string name) {
    std::replace(name.begin(), name.end(), '/', '-');
    return name;
}

std::string intKey(int i) {
    return "key " + std::to_string(i);
}

// A fresh folder per test; the store file lives inside it.
class StoreFolder : public testing::Test {
  protected:
    void SetUp() override {
        const auto* info = testing::UnitTest::GetInstance()->current_test_info();
        m_dir = fs::temp_directory_path() /
                ("casting-store-" + std::to_string(getpid()) + "-" + safeName(info->name()));
        fs::remove_all(m_dir);
        fs::create_directories(m_dir);
        m_path = m_dir / "progress.db";
    }
    void TearDown() override { fs::remove_all(m_dir); }

    SqliteStore::Settings settings() const { return {.path = m_path}; }

    fs::path m_dir;
    fs::path m_path;
};

// ---------------------------------------------------------------------------
// The same contract for every implementation, including the in-memory SQLite
// connection that SqliteStore falls back to.

struct MemoryMaker {
    static std::unique_ptr<KeyValueStore> make(const fs::path&) {
        return std::make_unique<MemoryStore>();
    }
};

struct SqliteMaker {
    static std::unique_ptr<KeyValueStore> make(const fs::path& dir) {
        return std::make_unique<SqliteStore>(SqliteStore::Settings{.path = dir / "progress.db"});
    }
};

struct SqliteFallbackMaker {
    static std::unique_ptr<KeyValueStore> make(const fs::path& dir) {
        writeBytes(dir / "not a folder", "x");
        LogCapture quiet;
        return std::make_unique<SqliteStore>(
            SqliteStore::Settings{.path = dir / "not a folder" / "progress.db"});
    }
};

template <typename Maker>
class StoreContract : public StoreFolder {
  protected:
    void SetUp() override {
        StoreFolder::SetUp();
        m_store = Maker::make(m_dir);
    }
    void TearDown() override {
        m_store.reset();
        StoreFolder::TearDown();
    }

    std::unique_ptr<KeyValueStore> m_store;
};

using Makers = testing::Types<MemoryMaker, SqliteMaker, SqliteFallbackMaker>;
TYPED_TEST_SUITE(StoreContract, Makers);

TYPED_TEST(StoreContract, AbsentKeysReadAsFallbacks) {
    KeyValueStore& store = *this->m_store;
    store.setInt("present", 1);
    for (const std::string& key : {"missing"s, ""s, "presen"s, "present\0"s}) {
        SCOPED_TRACE("key \"" + key + "\"");
        EXPECT_FALSE(store.hasKey(key));
        EXPECT_EQ(store.getInt(key), 0);
        EXPECT_EQ(store.getFloat(key), 0.0f);
        EXPECT_EQ(store.getString(key), "");
        EXPECT_EQ(store.getInt(key, -5), -5);
        EXPECT_EQ(store.getFloat(key, 2.5f), 2.5f);
        EXPECT_EQ(store.getString(key, "default"), "default");
    }
}

TYPED_TEST(StoreContract, ValuesReadBackExactly) {
    KeyValueStore& store = *this->m_store;
    for (const Entry& entry : edgeEntries()) {
        set(store, entry.key, entry.value);
    }
    for (const Entry& entry : edgeEntries()) {
        expectHolds(store, entry.key, entry.value);
    }
}

TYPED_TEST(StoreContract, SettingAnotherTypeReplacesTheValue) {
    KeyValueStore& store = *this->m_store;
    const std::vector<StoreValue> history = {std::int32_t{5}, "five"s, 5.5f,     std::int32_t{6},
                                             std::int32_t{7}, ""s,     "again"s, 0.0f};
    for (const StoreValue& value : history) {
        set(store, "slot", value);
        expectHolds(store, "slot", value);
    }
}

TYPED_TEST(StoreContract, ListsEveryKeySortedWithItsValue) {
    KeyValueStore& store = *this->m_store;
    store.setInt("UnlockedLevel10", 1);
    store.setString("CountryCode", "ES");
    store.setInt("UnlockedLevel2", 0);
    store.setInt("UnlockedLevel10", 0);
    EXPECT_EQ(store.keys(),
              (std::vector<std::string>{"CountryCode", "UnlockedLevel10", "UnlockedLevel2"}));
    EXPECT_EQ(store.value("CountryCode"), StoreValue{"ES"s});
    EXPECT_EQ(store.value("nothing"), std::nullopt);
}

// ---------------------------------------------------------------------------
// The file

using SqliteStoreFile = StoreFolder;

TEST(DefaultStorePath, FollowsXdgDataHomeThenHome) {
    struct Case {
        std::optional<std::string> xdgDataHome;
        std::optional<std::string> home;
        fs::path expected;
    };
    const Case cases[] = {
        {"/data", "/home/ana", "/data/casting/progress.db"},
        {std::nullopt, "/home/ana", "/home/ana/.local/share/casting/progress.db"},
        {"", "/home/ana", "/home/ana/.local/share/casting/progress.db"},
        {"relative/data", "/home/ana", "/home/ana/.local/share/casting/progress.db"},
        {std::nullopt, "relative", "progress.db"},
        {std::nullopt, std::nullopt, "progress.db"},
    };

    auto saved = [](const char* name) -> std::optional<std::string> {
        const char* value = std::getenv(name);
        return value != nullptr ? std::optional<std::string>(value) : std::nullopt;
    };
    auto assign = [](const char* name, const std::optional<std::string>& value) {
        if (value) {
            setenv(name, value->c_str(), 1);
        } else {
            unsetenv(name);
        }
    };
    const auto xdgBefore = saved("XDG_DATA_HOME");
    const auto homeBefore = saved("HOME");
    for (const Case& c : cases) {
        assign("XDG_DATA_HOME", c.xdgDataHome);
        assign("HOME", c.home);
        EXPECT_EQ(defaultStorePath(), c.expected)
            << "XDG_DATA_HOME=" << c.xdgDataHome.value_or("(unset)")
            << " HOME=" << c.home.value_or("(unset)");
    }
    assign("XDG_DATA_HOME", xdgBefore);
    assign("HOME", homeBefore);
}

TEST_F(SqliteStoreFile, ValuesSurviveReopeningInANewFolder) {
    const fs::path path = m_dir / "new" / "nested" / "progress.db";
    LogCapture capture;
    {
        SqliteStore store({.path = path});
        EXPECT_TRUE(store.persistent());
        store.setString("slot", "replaced before closing");
        for (const Entry& entry : edgeEntries()) {
            set(store, entry.key, entry.value);
        }
        store.setFloat("slot", 8.25f);
    }
    SqliteStore reopened({.path = path});
    EXPECT_TRUE(reopened.persistent());
    for (const Entry& entry : edgeEntries()) {
        expectHolds(reopened, entry.key, entry.value);
    }
    expectHolds(reopened, "slot", 8.25f);
    EXPECT_EQ(capture.lines(), std::vector<std::string>{});
}

// A reused read statement that is not reset keeps its old snapshot of a WAL
// file and would go on returning what it read first.
TEST_F(SqliteStoreFile, OpenStoresSeeEachOthersWrites) {
    SqliteStore reader(settings());
    SqliteStore writer(settings());
    for (std::int32_t value : {1, 2, 3}) {
        writer.setInt("round", value);
        EXPECT_EQ(reader.getInt("round"), value);
        reader.setString("seen", std::to_string(value));
        EXPECT_EQ(writer.getString("seen"), std::to_string(value));
    }
}

struct DamageCase {
    const char* name;
    // Leaves a damaged store at `path`; returns the keys it held, if any.
    std::function<std::vector<std::string>(const fs::path& path)> damage;
};

void PrintTo(const DamageCase& damageCase, std::ostream* out) {
    *out << damageCase.name;
}

class DamagedStoreFile : public StoreFolder, public testing::WithParamInterface<DamageCase> {};

// A damaged file must be kept for inspection, byte for byte and with its WAL
// companion, while the game carries on with an empty, working store. Each
// case is damaged twice so that the second move aside cannot overwrite the
// first, even within the same second.
TEST_P(DamagedStoreFile, IsMovedAsideAndReplacedByAnEmptyStore) {
    auto movedAside = [&] {
        std::vector<fs::path> mains;
        for (const fs::path& p : filesContaining(m_dir, ".corrupt-")) {
            const std::string name = p.filename().string();
            if (!name.ends_with("-wal") && !name.ends_with("-shm") && !name.ends_with("-journal")) {
                mains.push_back(p);
            }
        }
        return mains;
    };
    std::map<fs::path, std::string> kept;
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const std::vector<std::string> oldKeys = GetParam().damage(m_path);
        const std::string original = readBytes(m_path);
        const fs::path walPath = m_path.string() + "-wal";
        const std::string wal = fs::exists(walPath) ? readBytes(walPath) : std::string();
        const std::vector<fs::path> before = movedAside();

        LogCapture capture;
        {
            SqliteStore store(settings());
            ASSERT_EQ(capture.lines().size(), 1u);
            EXPECT_TRUE(capture.contains(m_path.string())) << capture.lines()[0];
            EXPECT_TRUE(store.persistent());
            for (const std::string& key : oldKeys) {
                EXPECT_FALSE(store.hasKey(key)) << key;
            }
            store.setInt("after", 42);
        }

        const std::vector<fs::path> after = movedAside();
        ASSERT_EQ(after.size(), before.size() + 1);
        fs::path aside;
        for (const fs::path& p : after) {
            if (std::find(before.begin(), before.end(), p) == before.end()) {
                aside = p;
            }
        }
        EXPECT_TRUE(capture.contains(aside.string())) << capture.lines()[0];
        EXPECT_TRUE(readBytes(aside) == original) << "the damaged file was changed";
        if (!wal.empty()) {
            EXPECT_TRUE(readBytes(aside.string() + "-wal") == wal) << "its WAL was not kept";
        }
        kept[aside] = original;
        for (const auto& [path, bytes] : kept) {
            EXPECT_TRUE(readBytes(path) == bytes) << path << " changed";
        }

        capture.clear();
        {
            SqliteStore reopened(settings());
            EXPECT_EQ(reopened.getInt("after"), 42);
        }
        EXPECT_EQ(capture.lines(), std::vector<std::string>{});
        EXPECT_EQ(integrityCheck(m_path), "ok");
    }
}

// SQLite's header followed by noise: a save of ours whose pages are lost.
std::vector<std::string> writeGarbage(const fs::path& path) {
    std::mt19937 rng(7);
    std::string bytes(10'000, '\0');
    for (char& c : bytes) {
        c = static_cast<char>(rng());
    }
    bytes.replace(0, 16, std::string("SQLite format 3\0", 16));
    writeBytes(path, bytes);
    writeBytes(path.string() + "-wal", "not a write-ahead log");
    return {};
}

// Real keys, over many pages of the file.
std::vector<std::string> writeKeys(const fs::path& path) {
    std::vector<std::string> keys;
    SqliteStore store({.path = path});
    for (int i = 0; i < 200; ++i) {
        keys.push_back(intKey(i));
        store.setString(keys.back(), std::string(300, static_cast<char>('a' + i % 26)));
    }
    return keys;
}

// Cut in the middle of a page, as a full disk or an interrupted copy leaves it.
std::vector<std::string> writeThenTruncate(const fs::path& path) {
    std::vector<std::string> keys = writeKeys(path);
    fs::resize_file(path, fs::file_size(path) / 2 + 1000);
    return keys;
}

// One page overwritten and the size unchanged: the header and schema still
// read fine, so only a check of the tree finds it before play does.
std::vector<std::string> writeThenScramblePage(const fs::path& path) {
    std::vector<std::string> keys = writeKeys(path);
    std::string bytes = readBytes(path);
    const std::size_t page = 4096;
    const std::size_t start = (bytes.size() / page / 2) * page;
    for (std::size_t i = start; i < start + page; ++i) {
        bytes[i] = static_cast<char>(i * 31 % 251);
    }
    writeBytes(path, bytes);
    return keys;
}

INSTANTIATE_TEST_SUITE_P(Damage, DamagedStoreFile,
                         testing::Values(DamageCase{"Garbage", writeGarbage},
                                         DamageCase{"Truncated", writeThenTruncate},
                                         DamageCase{"ScrambledPage", writeThenScramblePage}),
                         [](const testing::TestParamInfo<DamageCase>& c) {
                             return std::string(c.param.name);
                         });

// ---------------------------------------------------------------------------
// What is not a save of ours

// Another program's database at our path.
void writeForeignDatabase(const fs::path& path) {
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    sqlite3_exec(db, "CREATE TABLE entries (id INTEGER PRIMARY KEY, name TEXT)", nullptr, nullptr,
                 nullptr);
    sqlite3_close(db);
}

// What is at a path, without following links or opening FIFOs: enough to see
// that nothing was renamed, written or created.
std::string describe(const fs::path& path) {
    std::error_code ec;
    const auto type = fs::symlink_status(path, ec).type();
    switch (type) {
        case fs::file_type::symlink:
            return "link to " + fs::read_symlink(path, ec).string();
        case fs::file_type::directory: {
            std::string out = "folder:";
            for (const auto& entry : fs::directory_iterator(path)) {
                out += " " + entry.path().filename().string() + "=" + readBytes(entry.path());
            }
            return out;
        }
        case fs::file_type::regular:
            return "file " + readBytes(path);
        case fs::file_type::fifo:
            return "fifo";
        default:
            return "other " + std::to_string(static_cast<int>(type));
    }
}

std::vector<std::string> namesIn(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// A mistyped --save must never cost the user a file: the store refuses the
// path, names it, renames nothing and creates nothing beside it, whether it
// opens for play or only for reading.
TEST_F(SqliteStoreFile, WhatIsNotASaveIsRefusedAndLeftUntouched) {
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> plant;
        const char* says;
    };
    const Case cases[] = {
        {"folder",
         [](const fs::path& p) {
             fs::create_directory(p);
             writeBytes(p / "letter.txt", "Dear casting director");
         },
         "is a folder"},
        {"device", [](const fs::path& p) { fs::create_symlink("/dev/full", p); }, "is a device"},
        {"fifo", [](const fs::path& p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); }, "is a FIFO"},
        {"dangling symlink", [&](const fs::path& p) { fs::create_symlink(m_dir / "gone", p); },
         "symlink that does not resolve"},
        {"symlink loop", [](const fs::path& p) { fs::create_symlink(p.filename(), p); },
         "symlink that does not resolve"},
        {"foreign database", writeForeignDatabase, "another program's database"},
        {"document", [](const fs::path& p) { writeBytes(p, "Notes for Monday's audition\n"); },
         "not an SQLite database"},
    };
    for (const Case& c : cases) {
        for (const bool readOnly : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (readOnly ? ", read only" : ", for play"));
            fs::remove_all(m_path);
            c.plant(m_path);
            const std::string before = describe(m_path);
            const std::vector<std::string> names = namesIn(m_dir);
            LogCapture capture;
            {
                SqliteStore store({.path = m_path, .readOnly = readOnly});
                EXPECT_NE(store.refusal().find(m_path.string()), std::string::npos)
                    << store.refusal();
                EXPECT_NE(store.refusal().find(c.says), std::string::npos) << store.refusal();
                EXPECT_FALSE(store.persistent());
                store.setInt("LastLevel", 3);
                EXPECT_EQ(store.lostWrites(), 1u);
            }
            EXPECT_EQ(capture.lines().size(), 1u) << testing::PrintToString(capture.lines());
            EXPECT_EQ(describe(m_path), before);
            EXPECT_EQ(namesIn(m_dir), names);
        }
    }
}

// The listing's way in: an absent save reads as empty and is not created; a
// healthy one is read without a file appearing beside it.
TEST_F(SqliteStoreFile, ReadingOnlyCreatesNothing) {
    {
        SqliteStore store({.path = m_path, .readOnly = true});
        EXPECT_TRUE(store.keys().empty());
        EXPECT_TRUE(store.troubles().empty());
    }
    EXPECT_EQ(namesIn(m_dir), std::vector<std::string>{});
    {
        SqliteStore store(settings());
        store.setInt("LastLevel", 4);
    }
    const std::vector<std::string> names = namesIn(m_dir);
    const std::string bytes = readBytes(m_path);
    {
        SqliteStore store({.path = m_path, .readOnly = true});
        EXPECT_EQ(store.getInt("LastLevel"), 4);
        EXPECT_TRUE(store.troubles().empty());
        store.setInt("LastLevel", 5);
        EXPECT_EQ(store.lostWrites(), 1u);
    }
    EXPECT_EQ(namesIn(m_dir), names);
    EXPECT_TRUE(readBytes(m_path) == bytes);
}

// Records what a store tells its owner.
class Recorder final : public StoreListener {
  public:
    void saved(std::span<const StoreWrite> writes) override {
        std::string batch;
        for (const StoreWrite& w : writes) {
            batch += w.key + " ";
        }
        savedBatches.push_back(batch);
    }
    void troubled(const StoreTrouble& trouble, std::span<const StoreWrite> lost,
                  bool first) override {
        lostWrites += lost.size();
        if (first) {
            lines.push_back(trouble.line);
        }
    }
    std::vector<std::string> savedBatches;
    std::vector<std::string> lines;
    std::size_t lostWrites = 0;
};

// A batch reaches the file as one commit, is told only then, and reads in
// the meantime see its values; a batch left by an exception is dropped whole.
TEST_F(SqliteStoreFile, BatchCommitsOnceAndIsToldAfterItsCommit) {
    Recorder recorder;
    SqliteStore store({.path = m_path, .listener = &recorder});
    {
        KeyValueStore::Batch outer(store);
        store.setInt("LastLevel", 4);
        {
            KeyValueStore::Batch inner(store);
            store.setInt("UnlockedLevel4", 1);
        }
        EXPECT_EQ(store.getInt("UnlockedLevel4"), 1);
        EXPECT_TRUE(recorder.savedBatches.empty());
        SqliteStore other(settings());
        EXPECT_FALSE(other.hasKey("LastLevel")) << "committed before the batch ended";
        store.setInt("LevelScore3", 3);
    }
    EXPECT_EQ(recorder.savedBatches,
              std::vector<std::string>{"LastLevel UnlockedLevel4 LevelScore3 "});
    try {
        KeyValueStore::Batch levelEnd(store);
        store.setInt("LastLevel", 5);
        throw std::runtime_error("a callback failed");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(store.getInt("LastLevel"), 4);
    EXPECT_EQ(recorder.lostWrites, 1u);
    SqliteStore reopened(settings());
    EXPECT_EQ(reopened.getInt("LastLevel"), 4);
    EXPECT_EQ(reopened.getInt("LevelScore3"), 3);
}

// A store whose commits end later, as a browser database's do: values read
// back at once, but the listener hears of a batch only when its commit ends,
// and of a failed one as lost writes.
class LaterStore final : public KeyValueStore {
  public:
    bool persistent() const override { return true; }
    std::vector<std::string> keys() const override { return {}; }
    void endCommit(bool ok) {
        const std::vector<StoreWrite> batch = std::move(inFlight.front());
        inFlight.erase(inFlight.begin());
        if (ok) {
            committed(batch);
        } else {
            commitFailed({StoreTrouble::Kind::NotSaved, "quota", "store: quota exceeded"}, batch);
        }
    }
    std::vector<std::vector<StoreWrite>> inFlight;

  private:
    std::optional<StoreValue> find(std::string_view key) const override {
        const auto it = m_values.find(key);
        return it == m_values.end() ? std::nullopt : std::optional<StoreValue>(it->second);
    }
    std::optional<StoreTrouble> save(std::span<const StoreWrite> writes) override {
        for (const StoreWrite& w : writes) {
            m_values.insert_or_assign(w.key, w.value);
        }
        inFlight.emplace_back(writes.begin(), writes.end());
        return std::nullopt;
    }
    bool commitsLater() const override { return true; }
    std::map<std::string, StoreValue, std::less<>> m_values;
};

TEST(LaterStore, BatchIsToldWhenItsCommitEndsNotWhenItIsMade) {
    Recorder recorder;
    LaterStore store;
    store.setListener(&recorder);
    {
        KeyValueStore::Batch levelEnd(store);
        store.setInt("LevelScore0", 3);
        store.setInt("UnlockedLevel1", 1);
    }
    store.setInt("LastLevel", 1);
    EXPECT_EQ(store.getInt("LevelScore0"), 3);
    EXPECT_TRUE(recorder.savedBatches.empty()) << "told before the commit ended";
    store.endCommit(true);
    EXPECT_EQ(recorder.savedBatches, std::vector<std::string>{"LevelScore0 UnlockedLevel1 "});
    store.endCommit(false);
    EXPECT_EQ(recorder.savedBatches.size(), 1u);
    EXPECT_EQ(recorder.lostWrites, 1u);
    EXPECT_EQ(store.lostWrites(), 1u);
    EXPECT_EQ(recorder.lines, std::vector<std::string>{"store: quota exceeded"});
}

// A valid save on a disk that takes no byte more is read, and its writes are
// all reported lost with one line, however many reads come between them. The
// file size limit stands in for the full disk (root ignores file modes, not
// this), in a child so that it binds nothing else.
TEST_F(SqliteStoreFile, SaveThatCannotBeWrittenIsReadAndEveryLossIsToldOnce) {
    {
        SqliteStore store(settings());
        store.setInt("LastLevel", 4);
        store.setInt("LevelScore3", 2);
    }
    // The child's stderr may be a file, which the limit closes too: it
    // answers through its exit code.
    const pid_t child = spawn([&] {
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{0, 0};
        setrlimit(RLIMIT_FSIZE, &limit);
        Recorder recorder;
        SqliteStore store({.path = m_path, .listener = &recorder});
        if (store.getInt("LastLevel") != 4) {
            return 1;
        }
        if (!store.readOnly()) {
            return 2;
        }
        for (int i = 0; i < 31; ++i) {
            store.setInt("UnlockedLevel" + std::to_string(i), 0);
            if (store.getInt("LevelScore3") != 2) {
                return 3;
            }
        }
        if (recorder.lostWrites != 31 || store.lostWrites() != 31) {
            return 4;
        }
        if (recorder.lines.size() != 1) {
            return 5;
        }
        const std::string& line = recorder.lines[0];
        const bool named = line.find("store: " + m_path.string() + ": cannot be written") == 0;
        return named && line.ends_with("progress is read but will not be saved") ? 0 : 6;
    });
    EXPECT_EQ(reap(child), 0);
}

// Another process holding the write lock: reads go on, each refused write is
// counted and the cause told once, and writes work again once it lets go.
TEST_F(SqliteStoreFile, LockHeldByAnotherProcessIsToldOnce) {
    {
        SqliteStore store(settings());
        store.setInt("LastLevel", 2);
    }
    sqlite3* holder = nullptr;
    ASSERT_EQ(sqlite3_open(m_path.c_str(), &holder), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(holder, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    Recorder recorder;
    SqliteStore store(
        {.path = m_path, .busyTimeout = std::chrono::milliseconds(0), .listener = &recorder});
    EXPECT_EQ(store.getInt("LastLevel"), 2);
    store.setInt("LastLevel", 3);
    store.setInt("UnlockedLevel3", 1);
    EXPECT_EQ(store.getInt("LastLevel"), 2);
    EXPECT_EQ(recorder.lostWrites, 2u);
    ASSERT_EQ(recorder.lines.size(), 1u);
    EXPECT_NE(recorder.lines[0].find("database is locked"), std::string::npos) << recorder.lines[0];
    sqlite3_exec(holder, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(holder);
    store.setInt("LastLevel", 3);
    EXPECT_EQ(store.getInt("LastLevel"), 3);
    EXPECT_EQ(recorder.lostWrites, 2u);
}

// A read-only file, or a save in a read-only folder, is read and played
// from, never moved aside. Root writes through file modes, so there the
// full-disk case above covers the same road.
TEST_F(SqliteStoreFile, ReadOnlySaveIsReadNotMovedAside) {
    if (geteuid() == 0) {
        GTEST_SKIP() << "root writes through file modes";
    }
    const auto writable = fs::perms::owner_all;
    for (const bool folder : {false, true}) {
        SCOPED_TRACE(folder ? "read-only folder" : "read-only file");
        {
            SqliteStore store(settings());
            store.setInt("LastLevel", 6);
        }
        fs::permissions(folder ? m_dir : m_path, folder
                                                     ? fs::perms::owner_read | fs::perms::owner_exec
                                                     : fs::perms::owner_read);
        Recorder recorder;
        {
            SqliteStore store({.path = m_path, .listener = &recorder});
            EXPECT_EQ(store.getInt("LastLevel"), 6);
            EXPECT_TRUE(store.readOnly());
            store.setInt("LastLevel", 7);
        }
        fs::permissions(folder ? m_dir : m_path, writable);
        EXPECT_EQ(recorder.lostWrites, 1u);
        ASSERT_EQ(recorder.lines.size(), 1u);
        EXPECT_NE(recorder.lines[0].find("will not be saved"), std::string::npos);
        EXPECT_EQ(filesContaining(m_dir, ".corrupt-"), std::vector<fs::path>{});
    }
}

TEST_F(SqliteStoreFile, UnwritableFolderFallsBackToMemory) {
    writeBytes(m_dir / "blocker", "a file where the folder should be");
    const fs::path path = m_dir / "blocker" / "casting" / "progress.db";
    LogCapture capture;
    SqliteStore store({.path = path});
    EXPECT_FALSE(store.persistent());
    ASSERT_EQ(capture.lines().size(), 1u);
    EXPECT_TRUE(capture.contains(path.string())) << capture.lines()[0];
    EXPECT_TRUE(capture.contains("memory")) << capture.lines()[0];
    store.setString("name", "Lola");
    EXPECT_EQ(store.getString("name"), "Lola");
}

// A write that the disk refuses is logged with the file and SQLite's reason,
// leaves the saved value as it was, and does not stop later writes. The file
// size limit stands in for a full disk, in a child so it binds nothing else.
TEST_F(SqliteStoreFile, RefusedWriteIsLoggedAndKeepsTheOldValue) {
    auto body = [&] {
        StderrSink sink;
        Log::addSink(&sink);
        SqliteStore store(settings());
        store.setString("bio", "short");
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{64 * 1024, 64 * 1024};
        setrlimit(RLIMIT_FSIZE, &limit);
        store.setString("bio", std::string(512 * 1024, 'x'));
        store.setString("bio", std::string(512 * 1024, 'y'));
        const bool oldKept = store.getString("bio") == "short";
        store.setInt("later", 3);
        const bool laterSaved = store.getInt("later") == 3;
        Log::removeSink(&sink);
        std::_Exit(oldKept && laterSaved ? 0 : 1);
    };
    EXPECT_EXIT(body(), testing::ExitedWithCode(0),
                "store: " + m_path.string() +
                    ": cannot save 'bio': (database or disk is full|disk I/O error)");
}

// Two processes writing their own keys at once: both wait their turn instead
// of failing (a child exits on any logged error), and nothing is lost.
TEST_F(SqliteStoreFile, TwoProcessesWriteOneFile) {
    constexpr int kKeysEach = 150;
    int go[2];
    ASSERT_EQ(pipe(go), 0);
    auto writer = [&](const std::string& prefix) {
        return spawn([&, prefix] {
            close(go[1]);
            char byte = 0;
            (void)!read(go[0], &byte, 1);
            ExitOnLog exitOnLog;
            SqliteStore store(settings());
            if (!store.persistent()) {
                return 4;
            }
            for (int i = 0; i < kKeysEach; ++i) {
                store.setInt(prefix + std::to_string(i), i);
                store.setString(prefix + "last", std::to_string(i));
            }
            return 0;
        });
    };
    const pid_t first = writer("first ");
    const pid_t second = writer("second ");
    close(go[0]);
    close(go[1]);  // both children start opening and writing now
    EXPECT_EQ(reap(first), 0);
    EXPECT_EQ(reap(second), 0);

    EXPECT_EQ(integrityCheck(m_path), "ok");
    LogCapture capture;
    SqliteStore store(settings());
    for (const std::string prefix : {"first ", "second "}) {
        for (int i = 0; i < kKeysEach; ++i) {
            ASSERT_EQ(store.getInt(prefix + std::to_string(i), -1), i) << prefix << i;
        }
        EXPECT_EQ(store.getString(prefix + "last"), std::to_string(kKeysEach - 1));
    }
    EXPECT_EQ(capture.lines(), std::vector<std::string>{});
}

// A child writes key i = i and tells the parent after each set returns; the
// parent kills it at a random moment, which may fall while it creates or
// recovers the file. Every reported write must be there afterwards and the
// file must open without being taken for corrupt.
TEST_F(SqliteStoreFile, KilledWriterLosesNoReportedWrite) {
    constexpr int kRounds = 40;
    std::mt19937 rng(20240611);
    std::uniform_int_distribution<int> delayMicros(0, 40'000);
    int next = 0;
    int roundsWithWrites = 0;
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        int reports[2];
        ASSERT_EQ(pipe(reports), 0);
        const pid_t child = spawn([&] {
            close(reports[0]);
            ExitOnLog exitOnLog;
            SqliteStore store(settings());
            for (int i = next;; ++i) {
                store.setInt(intKey(i), i);
                if (write(reports[1], &i, sizeof i) != sizeof i) {
                    return 5;
                }
            }
        });
        close(reports[1]);
        std::this_thread::sleep_for(std::chrono::microseconds(delayMicros(rng)));
        kill(child, SIGKILL);
        ASSERT_EQ(reap(child), 128 + SIGKILL) << "the writer stopped on its own";

        int lastDone = next - 1;
        int reported = 0;
        while (read(reports[0], &reported, sizeof reported) == sizeof reported) {
            lastDone = reported;
        }
        close(reports[0]);
        roundsWithWrites += lastDone >= next ? 1 : 0;

        LogCapture capture;
        {
            SqliteStore store(settings());
            ASSERT_EQ(capture.lines(), std::vector<std::string>{});
            ASSERT_TRUE(store.persistent());
            for (int i = 0; i <= lastDone; ++i) {
                ASSERT_EQ(store.getInt(intKey(i), -1), i) << "reported write " << i << " lost";
            }
        }
        ASSERT_EQ(integrityCheck(m_path), "ok");
        next = lastDone + 1;
    }
    EXPECT_EQ(filesContaining(m_dir, ".corrupt-"), std::vector<fs::path>{});
    // Guards against a run where the kill always came before the first write.
    EXPECT_GE(roundsWithWrites, kRounds / 2);
}

}  // namespace
}  // namespace engine
