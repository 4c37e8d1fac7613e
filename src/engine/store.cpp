#include "engine/store.h"

#include <cmath>
#include <cstdlib>
#include <limits>
#include <system_error>
#include <thread>
#include <vector>

#include <sqlite3.h>

#include "engine/log.h"

namespace engine {
namespace {

namespace fs = std::filesystem;

// No declared type on `value`: that column affinity keeps each value's own
// storage class, so the string "12" is not turned into the integer 12.
constexpr const char* kCreateTable =
    "CREATE TABLE IF NOT EXISTS entries (key TEXT PRIMARY KEY NOT NULL, value) WITHOUT ROWID";
constexpr const char* kFindSql = "SELECT value FROM entries WHERE key = ?1";
constexpr const char* kPutSql = "INSERT OR REPLACE INTO entries (key, value) VALUES (?1, ?2)";

// Suffixes of the files SQLite keeps beside the database. They travel with it
// when it is moved aside: a stale WAL left next to a new file would be
// replayed into it.
constexpr const char* kCompanions[] = {"", "-wal", "-shm", "-journal"};

std::string oneLine(std::string text) {
    for (char& c : text) {
        if (c == '\n' || c == '\r') {
            c = ' ';
        }
    }
    return text;
}

std::string message(sqlite3* db, int rc) {
    return oneLine(db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
}

// Binds text without copying; the caller resets the statement before `text`
// goes away. An empty view may carry a null pointer, which SQLite would bind
// as NULL rather than as the empty string.
int bindText(sqlite3_stmt* statement, int index, std::string_view text) {
    return sqlite3_bind_text64(statement, index, text.data() != nullptr ? text.data() : "",
                               text.size(), SQLITE_STATIC, SQLITE_UTF8);
}

// Resets a reused statement on every path out of a call, which also ends the
// read transaction a SELECT holds so that other processes can checkpoint.
class ResetOnExit {
  public:
    explicit ResetOnExit(sqlite3_stmt* statement) : m_statement(statement) {}
    ~ResetOnExit() {
        sqlite3_reset(m_statement);
        sqlite3_clear_bindings(m_statement);
    }
    ResetOnExit(const ResetOnExit&) = delete;
    ResetOnExit& operator=(const ResetOnExit&) = delete;

  private:
    sqlite3_stmt* m_statement;
};

// Runs a statement that returns rows of one text column.
int queryText(sqlite3* db, const char* sql, std::vector<std::string>& rows) {
    sqlite3_stmt* raw = nullptr;
    int rc = sqlite3_prepare_v2(db, sql, -1, &raw, nullptr);
    if (rc != SQLITE_OK) {
        return rc;
    }
    while ((rc = sqlite3_step(raw)) == SQLITE_ROW) {
        const unsigned char* text = sqlite3_column_text(raw, 0);
        rows.emplace_back(text != nullptr ? reinterpret_cast<const char*>(text) : "");
    }
    sqlite3_finalize(raw);
    return rc == SQLITE_DONE ? SQLITE_OK : rc;
}

// Sets `problem` unless the database is ours or still empty: another
// program's database at our path is moved aside rather than written into.
// Both reads share one transaction because another process may create our
// table between two separate reads, which would make the file look foreign.
int inspectLayout(sqlite3* db, std::string& problem) {
    int rc = sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    std::vector<std::string> columns;
    if (rc == SQLITE_OK) {
        rc = queryText(db,
                       "SELECT name || ' ' || type || ' ' || pk FROM pragma_table_info('entries')",
                       columns);
    }
    std::vector<std::string> objects;
    if (rc == SQLITE_OK) {
        rc = queryText(db, "SELECT name FROM sqlite_master", objects);
    }
    if (rc == SQLITE_OK) {
        rc = sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    }
    if (rc == SQLITE_OK && !objects.empty() &&
        columns != std::vector<std::string>{"key TEXT 1", "value  0"}) {
        problem = columns.empty() ? "holds no progress table" : "unexpected progress table layout";
    }
    return rc;
}

bool present(const fs::path& path) {
    std::error_code ec;
    return fs::symlink_status(path, ec).type() != fs::file_type::not_found && !ec;
}

fs::path withSuffix(const fs::path& path, std::string_view suffix) {
    fs::path result = path;
    result += suffix;
    return result;
}

std::optional<fs::path> absoluteFromEnv(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr) {
        return std::nullopt;
    }
    fs::path path(value);
    if (!path.is_absolute()) {
        return std::nullopt;
    }
    return path;
}

}  // namespace

std::int32_t KeyValueStore::getInt(std::string_view key, std::int32_t fallback) const {
    auto value = find(key);
    auto* held = value ? std::get_if<std::int32_t>(&*value) : nullptr;
    return held != nullptr ? *held : fallback;
}

float KeyValueStore::getFloat(std::string_view key, float fallback) const {
    auto value = find(key);
    auto* held = value ? std::get_if<float>(&*value) : nullptr;
    return held != nullptr ? *held : fallback;
}

std::string KeyValueStore::getString(std::string_view key, std::string_view fallback) const {
    auto value = find(key);
    auto* held = value ? std::get_if<std::string>(&*value) : nullptr;
    return held != nullptr ? std::move(*held) : std::string(fallback);
}

std::vector<std::string> MemoryStore::keys() const {
    std::vector<std::string> out;
    for (const auto& [key, value] : m_values) {
        out.push_back(key);
    }
    return out;
}

std::optional<StoreValue> MemoryStore::find(std::string_view key) const {
    auto it = m_values.find(key);
    if (it == m_values.end()) {
        return std::nullopt;
    }
    return it->second;
}

void MemoryStore::put(std::string_view key, StoreValue value) {
    auto it = m_values.find(key);
    if (it == m_values.end()) {
        m_values.emplace(std::string(key), std::move(value));
    } else {
        it->second = std::move(value);
    }
}

fs::path defaultStorePath() {
    if (auto data = absoluteFromEnv("XDG_DATA_HOME")) {
        return *data / "casting" / "progress.db";
    }
    if (auto home = absoluteFromEnv("HOME")) {
        return *home / ".local" / "share" / "casting" / "progress.db";
    }
    return "progress.db";
}

void SqliteStore::Finalizer::operator()(sqlite3* db) const {
    sqlite3_close_v2(db);
}

void SqliteStore::Finalizer::operator()(sqlite3_stmt* statement) const {
    sqlite3_finalize(statement);
}

SqliteStore::SqliteStore(const Settings& settings)
    : m_path(settings.path), m_busyTimeout(settings.busyTimeout) {
    const std::string name = "store: " + m_path.string();

    std::error_code ec;
    if (m_path.has_parent_path()) {
        fs::create_directories(m_path.parent_path(), ec);
    }
    if (ec) {
        Log::write(name + ": cannot create its folder (" + ec.message() +
                   "); progress is kept in memory only");
        openInMemory();
        return;
    }

    Outcome first = openFileWaiting();
    if (first.verdict == Verdict::Ok) {
        return;
    }
    if (first.verdict != Verdict::Unusable || !present(m_path)) {
        Log::write(name + ": cannot open (" + first.reason + "); progress is kept in memory only");
        openInMemory();
        return;
    }

    fs::path aside;
    if (std::string failure = moveAside(aside); !failure.empty()) {
        Log::write(name + ": unusable (" + first.reason + ") and cannot be moved aside (" +
                   failure + "); progress is kept in memory only");
        openInMemory();
        return;
    }
    Outcome fresh = openFileWaiting();
    if (fresh.verdict == Verdict::Ok) {
        Log::write(name + ": unusable (" + first.reason + "); moved it to " + aside.string() +
                   " and started an empty store");
        return;
    }
    Log::write(name + ": unusable (" + first.reason + "); moved it to " + aside.string() +
               " but cannot create a new one (" + fresh.reason +
               "); progress is kept in memory only");
    openInMemory();
}

SqliteStore::~SqliteStore() = default;

// The busy timeout does not cover everything at open: two processes that both
// read a new file and then both try to switch it to WAL would deadlock, so
// SQLite fails one of them at once. Such attempts are repeated, for as long
// as a busy write would wait.
SqliteStore::Outcome SqliteStore::openFileWaiting() {
    const auto deadline = std::chrono::steady_clock::now() + m_busyTimeout;
    for (;;) {
        Outcome outcome = openFile();
        if (outcome.verdict != Verdict::Busy || std::chrono::steady_clock::now() >= deadline) {
            return outcome;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

SqliteStore::Outcome SqliteStore::openFile() {
    // Codes that say the file itself is bad, as opposed to the disk, memory or
    // another process being in the way; only a bad file is moved aside.
    auto fail = [&](std::string_view step, int rc) {
        Verdict verdict = Verdict::Unavailable;
        switch (rc & 0xff) {
            case SQLITE_CORRUPT:
            case SQLITE_NOTADB:
            case SQLITE_CANTOPEN:
            case SQLITE_PERM:
            case SQLITE_READONLY:
                verdict = Verdict::Unusable;
                break;
            case SQLITE_BUSY:
            case SQLITE_LOCKED:
                verdict = Verdict::Busy;
                break;
            default:
                break;
        }
        Outcome outcome{verdict, std::string(step) + ": " + message(m_db.get(), rc)};
        close();
        return outcome;
    };
    auto unusable = [&](std::string reason) {
        close();
        return Outcome{Verdict::Unusable, std::move(reason)};
    };

    sqlite3* raw = nullptr;
    int rc =
        sqlite3_open_v2(m_path.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    m_db.reset(raw);
    if (rc != SQLITE_OK) {
        return fail("open", rc);
    }
    sqlite3_busy_timeout(m_db.get(), static_cast<int>(m_busyTimeout.count()));
    // Until the file has passed the checks below, closing must not checkpoint:
    // that would write the WAL into a damaged file and delete the WAL, and
    // both are to be moved aside untouched.
    sqlite3_db_config(m_db.get(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    if (sqlite3_db_readonly(m_db.get(), "main") == 1) {
        return unusable("the file is read-only");
    }

    // Opening is lazy; this first read is what meets a garbage header or a
    // truncated tree, so corruption shows here and not in the middle of play.
    std::vector<std::string> check;
    // The full check, not quick_check: only it finds keys out of order or
    // twice in the table, where lookups miss and writes are lost. A save
    // holds a handful of rows, so it costs nothing noticeable.
    rc = queryText(m_db.get(), "PRAGMA integrity_check", check);
    if (rc != SQLITE_OK) {
        return fail("check", rc);
    }
    if (check != std::vector<std::string>{"ok"}) {
        std::string found = "integrity check failed:";
        for (const std::string& line : check) {
            found += " " + line;
        }
        return unusable(oneLine(found));
    }
    std::string layoutProblem;
    rc = inspectLayout(m_db.get(), layoutProblem);
    if (rc != SQLITE_OK) {
        return fail("layout", rc);
    }
    if (!layoutProblem.empty()) {
        return unusable(layoutProblem);
    }

    // WAL with FULL sync makes each commit durable on return and lets readers
    // in other processes go on while one writes.
    std::vector<std::string> mode;
    rc = queryText(m_db.get(), "PRAGMA journal_mode=WAL", mode);
    if (rc != SQLITE_OK) {
        return fail("journal mode", rc);
    }
    if (mode != std::vector<std::string>{"wal"}) {
        Log::write("store: " + m_path.string() +
                   ": WAL journal not available; using rollback journal " +
                   (mode.empty() ? std::string("?") : mode.front()));
    }
    rc = sqlite3_exec(m_db.get(), "PRAGMA synchronous=FULL", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) {
        return fail("synchronous", rc);
    }

    rc = prepare();
    if (rc != SQLITE_OK) {
        return fail("prepare", rc);
    }
    sqlite3_db_config(m_db.get(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 0, nullptr);
    m_persistent = true;
    return {};
}

int SqliteStore::prepare() {
    int rc = sqlite3_exec(m_db.get(), kCreateTable, nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) {
        return rc;
    }
    sqlite3_stmt* raw = nullptr;
    rc = sqlite3_prepare_v3(m_db.get(), kFindSql, -1, SQLITE_PREPARE_PERSISTENT, &raw, nullptr);
    m_find.reset(raw);
    if (rc != SQLITE_OK) {
        return rc;
    }
    raw = nullptr;
    rc = sqlite3_prepare_v3(m_db.get(), kPutSql, -1, SQLITE_PREPARE_PERSISTENT, &raw, nullptr);
    m_put.reset(raw);
    return rc;
}

void SqliteStore::openInMemory() {
    close();
    sqlite3* raw = nullptr;
    int rc = sqlite3_open_v2(":memory:", &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    m_db.reset(raw);
    if (rc == SQLITE_OK) {
        rc = prepare();
    }
    if (rc != SQLITE_OK) {
        Log::write("store: cannot even keep progress in memory (" + message(m_db.get(), rc) +
                   "); nothing will be saved");
        close();
    }
}

void SqliteStore::close() {
    m_find.reset();
    m_put.reset();
    m_db.reset();
    m_persistent = false;
}

std::string SqliteStore::moveAside(fs::path& aside) const {
    auto taken = [](const fs::path& base) {
        for (const char* suffix : kCompanions) {
            if (present(withSuffix(base, suffix))) {
                return true;
            }
        }
        return false;
    };
    const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
    const fs::path base = withSuffix(m_path, ".corrupt-" + std::to_string(now));
    aside = base;
    for (int counter = 1; taken(aside); ++counter) {
        aside = withSuffix(base, "-" + std::to_string(counter));
    }

    for (const char* suffix : kCompanions) {
        const fs::path from = withSuffix(m_path, suffix);
        if (!present(from)) {
            continue;
        }
        std::error_code ec;
        fs::rename(from, withSuffix(aside, suffix), ec);
        if (ec) {
            return from.string() + ": " + ec.message();
        }
    }
    return {};
}

std::vector<std::string> SqliteStore::keys() const {
    std::vector<std::string> out;
    if (m_db == nullptr) {
        return out;
    }
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(m_db.get(), "SELECT key FROM entries ORDER BY key", -1, &raw,
                           nullptr) != SQLITE_OK) {
        reportError("cannot list", "");
        return out;
    }
    std::unique_ptr<sqlite3_stmt, Finalizer> statement(raw);
    int rc = SQLITE_ROW;
    while ((rc = sqlite3_step(raw)) == SQLITE_ROW) {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(raw, 0));
        const auto size = static_cast<std::size_t>(sqlite3_column_bytes(raw, 0));
        out.emplace_back(text != nullptr ? text : "", size);
    }
    if (rc != SQLITE_DONE) {
        reportError("cannot list", "");
    }
    return out;
}

std::optional<StoreValue> SqliteStore::find(std::string_view key) const {
    if (m_find == nullptr) {
        return std::nullopt;
    }
    sqlite3_stmt* statement = m_find.get();
    ResetOnExit reset(statement);
    int rc = bindText(statement, 1, key);
    if (rc == SQLITE_OK) {
        rc = sqlite3_step(statement);
    }
    if (rc == SQLITE_DONE) {
        m_lastError.clear();
        return std::nullopt;
    }
    if (rc != SQLITE_ROW) {
        reportError("cannot read", key);
        return std::nullopt;
    }
    m_lastError.clear();

    switch (sqlite3_column_type(statement, 0)) {
        case SQLITE_INTEGER: {
            const sqlite3_int64 value = sqlite3_column_int64(statement, 0);
            if (value < std::numeric_limits<std::int32_t>::min() ||
                value > std::numeric_limits<std::int32_t>::max()) {
                return std::nullopt;
            }
            return StoreValue{static_cast<std::int32_t>(value)};
        }
        case SQLITE_FLOAT:
            return StoreValue{static_cast<float>(sqlite3_column_double(statement, 0))};
        case SQLITE_TEXT: {
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
            const auto size = static_cast<std::size_t>(sqlite3_column_bytes(statement, 0));
            return StoreValue{std::string(text != nullptr ? text : "", size)};
        }
        case SQLITE_NULL:
            // SQLite stores a NaN as NULL; only put() writes this table.
            return StoreValue{std::numeric_limits<float>::quiet_NaN()};
        default:
            return std::nullopt;
    }
}

void SqliteStore::put(std::string_view key, StoreValue value) {
    if (m_put == nullptr) {
        reportError("cannot save", key);
        return;
    }
    sqlite3_stmt* statement = m_put.get();
    ResetOnExit reset(statement);
    int rc = bindText(statement, 1, key);
    if (rc == SQLITE_OK) {
        rc = std::visit(
            [&](const auto& held) {
                using T = std::decay_t<decltype(held)>;
                if constexpr (std::is_same_v<T, std::int32_t>) {
                    return sqlite3_bind_int(statement, 2, held);
                } else if constexpr (std::is_same_v<T, float>) {
                    return sqlite3_bind_double(statement, 2, static_cast<double>(held));
                } else {
                    return bindText(statement, 2, held);
                }
            },
            value);
    }
    if (rc == SQLITE_OK) {
        rc = sqlite3_step(statement);
    }
    if (rc != SQLITE_DONE) {
        reportError("cannot save", key);
        return;
    }
    m_lastError.clear();
}

void SqliteStore::reportError(std::string_view action, std::string_view key) const {
    std::string error = m_db != nullptr ? oneLine(sqlite3_errmsg(m_db.get())) : "no store open";
    if (error == m_lastError) {
        return;
    }
    Log::write("store: " + where() + ": " + std::string(action) + " '" + std::string(key) +
               "': " + error);
    m_lastError = std::move(error);
}

std::string SqliteStore::where() const {
    return m_persistent ? m_path.string() : m_path.string() + " (kept in memory)";
}

}  // namespace engine
