#include "engine/store.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

// The web build has no SQLite; its stand-in for SqliteStore lives in src/web.
#if CASTING_WITH_SQLITE
#include <sqlite3.h>
#endif

#include "engine/log.h"

namespace engine {
namespace {

namespace fs = std::filesystem;

#if CASTING_WITH_SQLITE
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
int inspectLayout(sqlite3* db, std::string& problem, bool& empty) {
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
    empty = objects.empty();
    if (rc == SQLITE_OK && !objects.empty() &&
        columns != std::vector<std::string>{"key TEXT 1", "value  0"}) {
        problem = columns.empty() ? "holds no progress table" : "unexpected progress table layout";
    }
    if (rc != SQLITE_OK && sqlite3_get_autocommit(db) == 0) {
        sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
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

// A path as an SQLite URI, which is how a file is opened read-only without
// SQLite creating anything beside it.
std::string fileUri(const fs::path& path, std::string_view query) {
    std::error_code ec;
    const fs::path full = fs::absolute(path, ec);
    std::string uri = "file:";
    static constexpr char kHex[] = "0123456789ABCDEF";
    for (const char c : (ec ? path : full).string()) {
        const auto byte = static_cast<unsigned char>(c);
        if (std::isalnum(byte) != 0 || c == '/' || c == '.' || c == '-' || c == '_' || c == '~') {
            uri += c;
        } else {
            uri += '%';
            uri += kHex[byte >> 4];
            uri += kHex[byte & 0xf];
        }
    }
    uri += '?';
    uri += query;
    return uri;
}

// What kind of thing is at the path, when it is not a file that could be a
// save; empty when it could be.
std::string notASave(const fs::path& path) {
    std::error_code ec;
    const fs::file_status link = fs::symlink_status(path, ec);
    fs::file_type type = link.type();
    if (type == fs::file_type::symlink) {
        const fs::file_status target = fs::status(path, ec);
        if (ec || target.type() == fs::file_type::not_found) {
            return "is a symlink that does not resolve" +
                   (ec ? " (" + ec.message() + ")" : std::string());
        }
        type = target.type();
    }
    switch (type) {
        case fs::file_type::regular:
            break;
        case fs::file_type::directory:
            return "is a folder, not a save file";
        case fs::file_type::block:
        case fs::file_type::character:
            return "is a device, not a save file";
        case fs::file_type::fifo:
            return "is a FIFO, not a save file";
        case fs::file_type::socket:
            return "is a socket, not a save file";
        default:
            return "is not a regular file";
    }
    // A damaged save still starts with SQLite's header; anything else is
    // someone's document that a mistyped path points at.
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return "cannot be read";
    }
    static constexpr std::string_view kMagic("SQLite format 3\0", 16);
    char head[16] = {};
    in.read(head, sizeof head);
    const auto got = static_cast<std::size_t>(in.gcount());
    if (got > 0 && std::string_view(head, got) != kMagic.substr(0, got)) {
        return "is not a save file (not an SQLite database)";
    }
    return {};
}

#endif

std::string quotedKeys(std::span<const StoreWrite> writes) {
    constexpr std::size_t kNamed = 3;
    std::string out;
    for (std::size_t i = 0; i < writes.size() && i < kNamed; ++i) {
        out += (i == 0 ? "'" : ", '") + writes[i].key + "'";
    }
    if (writes.size() > kNamed) {
        out += " and " + std::to_string(writes.size() - kNamed) + " more";
    }
    return out;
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

KeyValueStore::Batch::Batch(KeyValueStore& store)
    : m_store(store), m_exceptions(std::uncaught_exceptions()) {
    ++m_store.m_batchDepth;
}

// A batch left by an exception is dropped whole: committing the writes made
// before the throw would leave progress the game cannot reach.
KeyValueStore::Batch::~Batch() {
    m_store.endBatch(std::uncaught_exceptions() > m_exceptions);
}

void KeyValueStore::write(std::string_view key, StoreValue value) {
    Batch batch(*this);
    m_pending.push_back({std::string(key), std::move(value)});
}

void KeyValueStore::endBatch(bool abandoned) {
    m_abandoned = m_abandoned || abandoned;
    if (--m_batchDepth > 0) {
        return;
    }
    const std::vector<StoreWrite> writes = std::exchange(m_pending, {});
    const bool dropped = std::exchange(m_abandoned, false);
    if (writes.empty()) {
        return;
    }
    if (dropped) {
        tell({StoreTrouble::Kind::NotSaved, "interrupted",
              "store: writes interrupted by an error were dropped: " + quotedKeys(writes)},
             writes);
        return;
    }
    if (std::optional<StoreTrouble> trouble = save(writes)) {
        tell(*trouble, writes);
    } else if (!commitsLater()) {
        committed(writes);
    }
}

void KeyValueStore::committed(std::span<const StoreWrite> writes) {
    if (m_listener != nullptr) {
        m_listener->saved(writes);
    }
}

void KeyValueStore::tell(const StoreTrouble& trouble, std::span<const StoreWrite> lost) const {
    m_lostWrites += lost.size();
    const bool first =
        std::none_of(m_troubles.begin(), m_troubles.end(),
                     [&](const StoreTrouble& told) { return told.cause == trouble.cause; });
    if (first) {
        m_troubles.push_back(trouble);
    }
    if (m_listener != nullptr) {
        m_listener->troubled(trouble, lost, first);
    } else if (first) {
        Log::write(trouble.line);
    }
}

// Writes of an open batch are read back before they are committed.
std::optional<StoreValue> KeyValueStore::lookup(std::string_view key) const {
    for (auto it = m_pending.rbegin(); it != m_pending.rend(); ++it) {
        if (it->key == key) {
            return it->value;
        }
    }
    return find(key);
}

std::int32_t KeyValueStore::getInt(std::string_view key, std::int32_t fallback) const {
    auto value = lookup(key);
    auto* held = value ? std::get_if<std::int32_t>(&*value) : nullptr;
    return held != nullptr ? *held : fallback;
}

float KeyValueStore::getFloat(std::string_view key, float fallback) const {
    auto value = lookup(key);
    auto* held = value ? std::get_if<float>(&*value) : nullptr;
    return held != nullptr ? *held : fallback;
}

std::string KeyValueStore::getString(std::string_view key, std::string_view fallback) const {
    auto value = lookup(key);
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

std::optional<StoreTrouble> MemoryStore::save(std::span<const StoreWrite> writes) {
    for (const StoreWrite& w : writes) {
        auto it = m_values.find(w.key);
        if (it == m_values.end()) {
            m_values.emplace(w.key, w.value);
        } else {
            it->second = w.value;
        }
    }
    return std::nullopt;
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

#if CASTING_WITH_SQLITE
void SqliteStore::Finalizer::operator()(sqlite3* db) const {
    sqlite3_close_v2(db);
}

void SqliteStore::Finalizer::operator()(sqlite3_stmt* statement) const {
    sqlite3_finalize(statement);
}

SqliteStore::SqliteStore(const Settings& settings)
    : m_path(settings.path), m_busyTimeout(settings.busyTimeout) {
    setListener(settings.listener);
    open(settings.readOnly);
}

SqliteStore::~SqliteStore() = default;

void SqliteStore::open(bool readOnly) {
    const std::string name = "store: " + m_path.string();
    if (!present(m_path)) {
        if (readOnly) {
            return;  // nothing saved yet: an empty store, and nothing is created
        }
        std::error_code ec;
        if (m_path.has_parent_path()) {
            fs::create_directories(m_path.parent_path(), ec);
        }
        if (ec) {
            openInMemory("cannot create folder: " + ec.message(),
                         name + ": cannot create its folder (" + ec.message() +
                             "); progress is kept in memory only");
            return;
        }
    } else if (std::string what = notASave(m_path); !what.empty()) {
        refuse(what);
        return;
    }

    Outcome first = readOnly ? openReadOnly() : openFileWaiting();
    if (first.verdict == Verdict::Ok) {
        return;
    }
    if (first.verdict == Verdict::Foreign) {
        refuse("is another program's database (" + first.reason + ")");
        return;
    }
    if (!readOnly && first.verdict != Verdict::Damaged && present(m_path)) {
        // A save that cannot be written is still read: play goes on from it.
        Outcome reading = openReadOnly();
        if (reading.verdict == Verdict::Ok) {
            m_readOnlyTrouble =
                StoreTrouble{StoreTrouble::Kind::NotSaved, "cannot write: " + first.reason,
                             name + ": cannot be written (" + first.reason +
                                 "); progress is read but will not be saved"};
            tell(*m_readOnlyTrouble);
            return;
        }
        if (reading.verdict == Verdict::Foreign) {
            refuse("is another program's database (" + reading.reason + ")");
            return;
        }
        if (reading.verdict == Verdict::Damaged) {
            first = reading;
        }
    }
    if (first.verdict != Verdict::Damaged || !present(m_path)) {
        openInMemory("cannot open: " + first.reason, name + ": cannot open (" + first.reason +
                                                         "); progress is kept in memory only");
        return;
    }
    if (readOnly) {
        refuse("is damaged (" + first.reason + ")");
        return;
    }

    fs::path aside;
    if (std::string failure = moveAside(aside); !failure.empty()) {
        openInMemory("cannot move aside: " + failure,
                     name + ": unusable (" + first.reason + ") and cannot be moved aside (" +
                         failure + "); progress is kept in memory only");
        return;
    }
    Outcome fresh = openFileWaiting();
    if (fresh.verdict == Verdict::Ok) {
        tell({StoreTrouble::Kind::MovedAside, "moved aside: " + aside.string(),
              name + ": unusable (" + first.reason + "); moved it to " + aside.string() +
                  " and started an empty store"});
        return;
    }
    openInMemory("cannot create: " + fresh.reason,
                 name + ": unusable (" + first.reason + "); moved it to " + aside.string() +
                     " but cannot create a new one (" + fresh.reason +
                     "); progress is kept in memory only");
}

void SqliteStore::refuse(std::string reason) {
    m_refusal = m_path.string() + " " + reason;
    openInMemory("refused", "store: " + m_refusal + "; it was left untouched",
                 StoreTrouble::Kind::Refused);
}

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

namespace {

// What an SQLite error at open says about the file: only a bad file is moved
// aside; a file that cannot be written is still read.
int verdictCode(int rc) {
    return rc & 0xff;
}

}  // namespace

SqliteStore::Outcome SqliteStore::openFile() {
    auto fail = [&](std::string_view step, int rc) {
        Verdict verdict = Verdict::CannotWrite;
        switch (verdictCode(rc)) {
            case SQLITE_CORRUPT:
            case SQLITE_NOTADB:
                verdict = Verdict::Damaged;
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
        close();
        return {Verdict::CannotWrite, "the file is read-only"};
    }
    if (Outcome checked = checkFile(); checked.verdict != Verdict::Ok) {
        close();
        return checked;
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

    rc = prepare(true);
    if (rc != SQLITE_OK) {
        return fail("prepare", rc);
    }
    sqlite3_db_config(m_db.get(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 0, nullptr);
    m_persistent = true;
    return {};
}

// Opens the file without writing or creating anything: without a WAL beside
// it (or with an empty one, as a failed attempt to write leaves) the file is
// read as immutable, since a read-only WAL connection would otherwise need a
// shared-memory file that it may not be able to create.
SqliteStore::Outcome SqliteStore::openReadOnly() {
    std::error_code ec;
    const auto walSize = fs::file_size(withSuffix(m_path, "-wal"), ec);
    const bool walPresent = !ec && walSize > 0;
    sqlite3* raw = nullptr;
    int rc = sqlite3_open_v2(fileUri(m_path, walPresent ? "mode=ro" : "immutable=1").c_str(), &raw,
                             SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr);
    m_db.reset(raw);
    if (rc == SQLITE_OK) {
        sqlite3_busy_timeout(m_db.get(), static_cast<int>(m_busyTimeout.count()));
        Outcome checked = checkFile();
        if (checked.verdict != Verdict::Ok) {
            close();
            return checked;
        }
        rc = prepare(false);
    }
    if (rc != SQLITE_OK) {
        const int code = verdictCode(rc);
        Outcome outcome{code == SQLITE_CORRUPT || code == SQLITE_NOTADB ? Verdict::Damaged
                                                                        : Verdict::Unavailable,
                        "read-only open: " + message(m_db.get(), rc)};
        close();
        return outcome;
    }
    m_persistent = true;
    return {};
}

// Opening is lazy; this first read is what meets a garbage header or a
// truncated tree, so corruption shows here and not in the middle of play.
SqliteStore::Outcome SqliteStore::checkFile() {
    std::vector<std::string> check;
    // The full check, not quick_check: only it finds keys out of order or
    // twice in the table, where lookups miss and writes are lost. A save
    // holds a handful of rows, so it costs nothing noticeable.
    int rc = queryText(m_db.get(), "PRAGMA integrity_check", check);
    if (rc == SQLITE_OK && check != std::vector<std::string>{"ok"}) {
        std::string found = "integrity check failed:";
        for (const std::string& line : check) {
            found += " " + line;
        }
        return {Verdict::Damaged, oneLine(found)};
    }
    std::string layoutProblem;
    if (rc == SQLITE_OK) {
        rc = inspectLayout(m_db.get(), layoutProblem, m_empty);
    }
    if (rc != SQLITE_OK) {
        const int code = verdictCode(rc);
        const std::string reason = "check: " + oneLine(sqlite3_errstr(rc));
        if (code == SQLITE_CORRUPT || code == SQLITE_NOTADB) {
            return {Verdict::Damaged, reason};
        }
        if (code == SQLITE_BUSY || code == SQLITE_LOCKED) {
            return {Verdict::Busy, reason};
        }
        return {Verdict::CannotWrite, reason};
    }
    if (!layoutProblem.empty()) {
        return {Verdict::Foreign, layoutProblem};
    }
    return {};
}

int SqliteStore::prepare(bool forWriting) {
    if (forWriting) {
        int rc = sqlite3_exec(m_db.get(), kCreateTable, nullptr, nullptr, nullptr);
        if (rc != SQLITE_OK) {
            return rc;
        }
    } else if (m_empty) {
        return SQLITE_OK;  // no table yet: every key is absent
    }
    sqlite3_stmt* raw = nullptr;
    int rc = sqlite3_prepare_v3(m_db.get(), kFindSql, -1, SQLITE_PREPARE_PERSISTENT, &raw, nullptr);
    m_find.reset(raw);
    if (rc != SQLITE_OK || !forWriting) {
        return rc;
    }
    raw = nullptr;
    rc = sqlite3_prepare_v3(m_db.get(), kPutSql, -1, SQLITE_PREPARE_PERSISTENT, &raw, nullptr);
    m_put.reset(raw);
    return rc;
}

void SqliteStore::openInMemory(std::string cause, std::string line, StoreTrouble::Kind kind) {
    close();
    m_memoryTrouble = StoreTrouble{kind, std::move(cause), std::move(line)};
    if (m_memoryTrouble->line.empty()) {
        m_memoryTrouble->line = name() + ": progress is kept in memory only";
    }
    tell(*m_memoryTrouble);
    sqlite3* raw = nullptr;
    int rc = sqlite3_open_v2(":memory:", &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    m_db.reset(raw);
    if (rc == SQLITE_OK) {
        rc = prepare(true);
    }
    if (rc != SQLITE_OK) {
        tell({StoreTrouble::Kind::NotSaved, "no memory store",
              "store: cannot even keep progress in memory (" + message(m_db.get(), rc) +
                  "); nothing will be saved"});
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
    if (m_find == nullptr) {
        return out;
    }
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(m_db.get(), "SELECT key FROM entries ORDER BY key", -1, &raw, nullptr) !=
        SQLITE_OK) {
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
        return std::nullopt;
    }
    if (rc != SQLITE_ROW) {
        reportError("cannot read", key);
        return std::nullopt;
    }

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

std::optional<StoreTrouble> SqliteStore::save(std::span<const StoreWrite> writes) {
    if (m_readOnlyTrouble) {
        return m_readOnlyTrouble;
    }
    if (m_put == nullptr) {
        return StoreTrouble{StoreTrouble::Kind::NotSaved, "no store open",
                            name() + ": cannot save " + quotedKeys(writes) + ": no store open"};
    }
    // IMMEDIATE takes the write lock first, so a busy file fails here, before
    // any write of the batch, rather than at its commit.
    if (sqlite3_exec(m_db.get(), "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK) {
        return writeError(writes);
    }
    sqlite3_stmt* statement = m_put.get();
    for (const StoreWrite& w : writes) {
        ResetOnExit reset(statement);
        int rc = bindText(statement, 1, w.key);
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
                w.value);
        }
        if (rc == SQLITE_OK) {
            rc = sqlite3_step(statement);
        }
        if (rc != SQLITE_DONE) {
            return writeError(writes);
        }
    }
    if (sqlite3_exec(m_db.get(), "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) {
        return writeError(writes);
    }
    // Kept for this session, but not in any file.
    return m_memoryTrouble;
}

std::optional<StoreTrouble> SqliteStore::writeError(std::span<const StoreWrite> writes) {
    const std::string error = oneLine(sqlite3_errmsg(m_db.get()));
    if (sqlite3_get_autocommit(m_db.get()) == 0) {
        sqlite3_exec(m_db.get(), "ROLLBACK", nullptr, nullptr, nullptr);
    }
    return StoreTrouble{StoreTrouble::Kind::NotSaved, "cannot save: " + error,
                        name() + ": cannot save " + quotedKeys(writes) + ": " + error};
}

void SqliteStore::reportError(std::string_view action, std::string_view key) const {
    const std::string error =
        m_db != nullptr ? oneLine(sqlite3_errmsg(m_db.get())) : "no store open";
    std::string line = name() + ": " + std::string(action);
    if (!key.empty()) {
        line += " '" + std::string(key) + "'";
    }
    tell({StoreTrouble::Kind::NotRead, std::string(action) + ": " + error, line + ": " + error});
}

std::string SqliteStore::name() const {
    return "store: " + (m_persistent || m_memoryTrouble == std::nullopt
                            ? m_path.string()
                            : m_path.string() + " (kept in memory)");
}

#endif

}  // namespace engine
