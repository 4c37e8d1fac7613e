#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace engine {

using StoreValue = std::variant<std::int32_t, float, std::string>;

struct StoreWrite {
    std::string key;
    StoreValue value;
};

// Something that kept a store from doing its whole job.
struct StoreTrouble {
    enum class Kind {
        // The file at the path is not a save (a folder, a device, another
        // program's database...); it was left untouched.
        Refused,
        // A damaged save was kept aside under another name; play goes on
        // with an empty store.
        MovedAside,
        // Writes do not reach the file (read-only, full disk, locked, kept in
        // memory only).
        NotSaved,
        // A value could not be read; the getter returned its fallback.
        NotRead,
    };
    Kind kind = Kind::NotSaved;
    // The same text whenever the same trouble recurs, so that it is told to
    // the player once however many writes it costs.
    std::string cause;
    // One line for the log, naming the file.
    std::string line;
};

// Hears what became of a store's writes. Writes are only reported after
// their commit, so a listener never tells of a value that is not on disk.
class StoreListener {
  public:
    virtual ~StoreListener() = default;
    // These writes reached the store together.
    virtual void saved(std::span<const StoreWrite> writes) = 0;
    // `lost` did not reach the store (empty for a trouble outside a write);
    // `first` is false when the same cause was told before.
    virtual void troubled(const StoreTrouble& trouble, std::span<const StoreWrite> lost,
                          bool first) = 0;
};

// The device's saved progress: one value per string key. A key holds exactly
// one value; setting it with another type replaces it. A getter asked for a
// type the key does not hold returns its fallback, as for an absent key, so a
// save written by an older build never reads as garbage.
//
// Writes made while a Batch lives are committed together when the outermost
// batch ends: all of them reach the store or none does, and reads in the
// meantime see them. A write outside any batch is a batch of its own.
//
// Troubles go to the listener, or to Log (each cause once) when there is
// none.
//
// The typed functions are not virtual so that these rules live here once; an
// implementation only finds whole values and saves whole batches.
class KeyValueStore {
  public:
    class Batch {
      public:
        explicit Batch(KeyValueStore& store);
        ~Batch();
        Batch(const Batch&) = delete;
        Batch& operator=(const Batch&) = delete;

      private:
        KeyValueStore& m_store;
        int m_exceptions;
    };

    virtual ~KeyValueStore() = default;

    void setInt(std::string_view key, std::int32_t value) { write(key, StoreValue{value}); }
    void setFloat(std::string_view key, float value) { write(key, StoreValue{value}); }
    void setString(std::string_view key, std::string_view value) {
        write(key, StoreValue{std::string(value)});
    }

    std::int32_t getInt(std::string_view key, std::int32_t fallback = 0) const;
    float getFloat(std::string_view key, float fallback = 0.0f) const;
    std::string getString(std::string_view key, std::string_view fallback = {}) const;
    bool hasKey(std::string_view key) const { return lookup(key).has_value(); }
    // The whole value of a key, whatever its type; for tools that list a save.
    std::optional<StoreValue> value(std::string_view key) const { return lookup(key); }
    // Every key, sorted bytewise; for tools, not for play.
    virtual std::vector<std::string> keys() const = 0;

    // False when values last only as long as this object.
    virtual bool persistent() const = 0;

    // Not owned; it must outlive the store or be unset first.
    void setListener(StoreListener* listener) { m_listener = listener; }
    // Every cause met so far, once each, in the order met.
    const std::vector<StoreTrouble>& troubles() const { return m_troubles; }
    // Writes that did not reach the store.
    std::size_t lostWrites() const { return m_lostWrites; }

  protected:
    // For troubles outside a write: at open, or when a read fails.
    void tell(const StoreTrouble& trouble, std::span<const StoreWrite> lost = {}) const;
    // For a store whose commits end after save() returns (a browser's
    // database): it calls one of these, once per batch, when the commit has
    // ended, and only then is the listener told.
    void committed(std::span<const StoreWrite> writes);
    void commitFailed(const StoreTrouble& trouble, std::span<const StoreWrite> lost) {
        tell(trouble, lost);
    }

  private:
    virtual std::optional<StoreValue> find(std::string_view key) const = 0;
    // Writes every entry, in order, in one transaction; on failure none of
    // them is kept and the trouble says why.
    virtual std::optional<StoreTrouble> save(std::span<const StoreWrite> writes) = 0;
    // True when a save() that returned no trouble has only started its
    // commit, which ends in committed() or commitFailed().
    virtual bool commitsLater() const { return false; }

    void write(std::string_view key, StoreValue value);
    void endBatch(bool abandoned);
    std::optional<StoreValue> lookup(std::string_view key) const;

    std::vector<StoreWrite> m_pending;
    int m_batchDepth = 0;
    bool m_abandoned = false;
    StoreListener* m_listener = nullptr;
    mutable std::vector<StoreTrouble> m_troubles;
    mutable std::size_t m_lostWrites = 0;
};

// Keeps values in memory only; for tests and for tools that must not touch
// the player's save.
class MemoryStore final : public KeyValueStore {
  public:
    bool persistent() const override { return false; }
    std::vector<std::string> keys() const override;

  private:
    std::optional<StoreValue> find(std::string_view key) const override;
    std::optional<StoreTrouble> save(std::span<const StoreWrite> writes) override;

    std::map<std::string, StoreValue, std::less<>> m_values;
};

// Where the game keeps its save when no other path is set:
// $XDG_DATA_HOME/casting/progress.db, or $HOME/.local/share/casting/progress.db
// when XDG_DATA_HOME is unset or not absolute, or progress.db in the working
// folder when neither variable is usable.
std::filesystem::path defaultStorePath();

// Keeps values in one SQLite file. Every batch is on disk when it ends, and
// several processes may share the file. Nothing here throws or aborts.
//
// Only what is plainly ours is ever moved: a damaged SQLite file or an empty
// one is renamed aside (never deleted) and replaced by an empty store. A path
// that is a folder, a device, a FIFO, a symlink that does not resolve, a file
// that is not SQLite or another program's database is refused and left
// untouched (see refusal()). A save that can be read but not written (a
// read-only file or folder, a full disk) is read, and its writes are
// reported lost. When no file can be used at all the store keeps values in
// memory so that the game still runs, and reports every write lost. Each such
// event, and every later SQLite error, is a StoreTrouble naming the file.
//
// Use it from one thread at a time: it reuses its prepared statements.
class SqliteStore final : public KeyValueStore {
  public:
    struct Settings {
        std::filesystem::path path = defaultStorePath();
        // How long a write waits for another process's write to finish.
        std::chrono::milliseconds busyTimeout{5000};
        // Opens an existing file for reading only: nothing is created,
        // moved or written, and an absent file reads as an empty store.
        bool readOnly = false;
        // Told from the first trouble at open on.
        StoreListener* listener = nullptr;
    };

    SqliteStore() : SqliteStore(Settings{}) {}
    explicit SqliteStore(const Settings& settings);
    ~SqliteStore() override;
    SqliteStore(const SqliteStore&) = delete;
    SqliteStore& operator=(const SqliteStore&) = delete;

    // False after the fallback to memory described above.
    bool persistent() const override { return m_persistent; }
    // True when values are read from the file but writes cannot reach it.
    bool readOnly() const { return m_readOnlyTrouble.has_value(); }
    // Why the file at the path was refused and left untouched; empty when
    // the store uses it (or there is none). A refused store is empty and
    // keeps its values in memory.
    const std::string& refusal() const { return m_refusal; }
    std::vector<std::string> keys() const override;

  private:
    enum class Verdict { Ok, Damaged, Foreign, CannotWrite, Busy, Unavailable };
    struct Outcome {
        Verdict verdict = Verdict::Ok;
        std::string reason;
    };
    struct Finalizer {
        void operator()(sqlite3* db) const;
        void operator()(sqlite3_stmt* statement) const;
    };

    std::optional<StoreValue> find(std::string_view key) const override;
    std::optional<StoreTrouble> save(std::span<const StoreWrite> writes) override;

    void open(bool readOnly);
    Outcome openFileWaiting();
    Outcome openFile();
    Outcome openReadOnly();
    Outcome checkFile();
    int prepare(bool forWriting);
    // The trouble is told, and every later write reports it.
    void openInMemory(std::string cause, std::string line,
                      StoreTrouble::Kind kind = StoreTrouble::Kind::NotSaved);
    void refuse(std::string reason);
    void close();
    std::string moveAside(std::filesystem::path& aside) const;
    void reportError(std::string_view action, std::string_view key) const;
    std::optional<StoreTrouble> writeError(std::span<const StoreWrite> writes);
    std::string name() const;

    std::filesystem::path m_path;
    std::chrono::milliseconds m_busyTimeout;
    bool m_persistent = false;
    std::string m_refusal;
    // The file holds no table yet, so every key is absent.
    bool m_empty = false;
    // Set when writes cannot reach the file: every save returns it, so the
    // cause is told once however many writes it costs.
    std::optional<StoreTrouble> m_readOnlyTrouble;
    std::optional<StoreTrouble> m_memoryTrouble;
    // Statements are declared after the connection so that they are finalized
    // before it closes. Either may be null when even the memory fallback
    // failed; then getters return fallbacks and setters report the loss.
    std::unique_ptr<sqlite3, Finalizer> m_db;
    std::unique_ptr<sqlite3_stmt, Finalizer> m_find;
    std::unique_ptr<sqlite3_stmt, Finalizer> m_put;
};

}  // namespace engine
