#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace engine {

using StoreValue = std::variant<std::int32_t, float, std::string>;

// The device's saved progress: one value per string key. A key holds exactly
// one value; setting it with another type replaces it. A getter asked for a
// type the key does not hold returns its fallback, as for an absent key, so a
// save written by an older build never reads as garbage.
//
// The typed functions are not virtual so that these rules live here once; an
// implementation only finds and puts whole values.
class KeyValueStore {
  public:
    virtual ~KeyValueStore() = default;

    void setInt(std::string_view key, std::int32_t value) { put(key, StoreValue{value}); }
    void setFloat(std::string_view key, float value) { put(key, StoreValue{value}); }
    void setString(std::string_view key, std::string_view value) {
        put(key, StoreValue{std::string(value)});
    }

    std::int32_t getInt(std::string_view key, std::int32_t fallback = 0) const;
    float getFloat(std::string_view key, float fallback = 0.0f) const;
    std::string getString(std::string_view key, std::string_view fallback = {}) const;
    bool hasKey(std::string_view key) const { return find(key).has_value(); }
    // The whole value of a key, whatever its type; for tools that list a save.
    std::optional<StoreValue> value(std::string_view key) const { return find(key); }
    // Every key, sorted bytewise; for tools, not for play.
    virtual std::vector<std::string> keys() const = 0;

    // False when values last only as long as this object.
    virtual bool persistent() const = 0;

  private:
    virtual std::optional<StoreValue> find(std::string_view key) const = 0;
    virtual void put(std::string_view key, StoreValue value) = 0;
};

// Keeps values in memory only; for tests and for tools that must not touch
// the player's save.
class MemoryStore final : public KeyValueStore {
  public:
    bool persistent() const override { return false; }
    std::vector<std::string> keys() const override;

  private:
    std::optional<StoreValue> find(std::string_view key) const override;
    void put(std::string_view key, StoreValue value) override;

    std::map<std::string, StoreValue, std::less<>> m_values;
};

// Where the game keeps its save when no other path is set:
// $XDG_DATA_HOME/casting/progress.db, or $HOME/.local/share/casting/progress.db
// when XDG_DATA_HOME is unset or not absolute, or progress.db in the working
// folder when neither variable is usable.
std::filesystem::path defaultStorePath();

// Keeps values in one SQLite file. Every set is on disk when it returns, and
// several processes may share the file. Nothing here throws or aborts: a file
// that is corrupt or cannot be opened is renamed aside (never deleted) and
// replaced by an empty one, and when no file can be used at all the store
// keeps values in memory so that the game still runs; each such event, and
// every later SQLite error, is reported through Log with the file's path.
//
// Use it from one thread at a time: it reuses its prepared statements.
class SqliteStore final : public KeyValueStore {
  public:
    struct Settings {
        std::filesystem::path path = defaultStorePath();
        // How long a write waits for another process's write to finish.
        std::chrono::milliseconds busyTimeout{5000};
    };

    SqliteStore() : SqliteStore(Settings{}) {}
    explicit SqliteStore(const Settings& settings);
    ~SqliteStore() override;
    SqliteStore(const SqliteStore&) = delete;
    SqliteStore& operator=(const SqliteStore&) = delete;

    // False after the fallback to memory described above.
    bool persistent() const override { return m_persistent; }
    std::vector<std::string> keys() const override;

  private:
    enum class Verdict { Ok, Unusable, Busy, Unavailable };
    struct Outcome {
        Verdict verdict = Verdict::Ok;
        std::string reason;
    };
    struct Finalizer {
        void operator()(sqlite3* db) const;
        void operator()(sqlite3_stmt* statement) const;
    };

    std::optional<StoreValue> find(std::string_view key) const override;
    void put(std::string_view key, StoreValue value) override;

    Outcome openFileWaiting();
    Outcome openFile();
    int prepare();
    void openInMemory();
    void close();
    std::string moveAside(std::filesystem::path& aside) const;
    void reportError(std::string_view action, std::string_view key) const;
    std::string where() const;

    std::filesystem::path m_path;
    std::chrono::milliseconds m_busyTimeout;
    bool m_persistent = false;
    // Statements are declared after the connection so that they are finalized
    // before it closes. Either may be null when even the memory fallback
    // failed; then getters return fallbacks and setters report the loss.
    std::unique_ptr<sqlite3, Finalizer> m_db;
    std::unique_ptr<sqlite3_stmt, Finalizer> m_find;
    std::unique_ptr<sqlite3_stmt, Finalizer> m_put;
    // While the same error repeats (a full disk, every frame) it is logged once.
    mutable std::string m_lastError;
};

}  // namespace engine
