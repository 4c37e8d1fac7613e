// The web build's stand-in for the SQLite save: the browser has no file for
// SQLite to open, so the values of a session live in memory until the
// persistent browser store replaces this file. Nothing is lost silently:
// persistent() says the values end with the page.
#include <map>
#include <string>

#include "engine/store.h"

// The connection handle the header names, completed here as the map that
// holds the values.
struct sqlite3 {
    std::map<std::string, engine::StoreValue, std::less<>> values;
};
struct sqlite3_stmt {};

namespace engine {

void SqliteStore::Finalizer::operator()(sqlite3* db) const {
    delete db;
}

void SqliteStore::Finalizer::operator()(sqlite3_stmt* statement) const {
    delete statement;
}

SqliteStore::SqliteStore(const Settings& settings)
    : m_path(settings.path), m_busyTimeout(settings.busyTimeout), m_db(new sqlite3) {
    setListener(settings.listener);
}

SqliteStore::~SqliteStore() = default;

std::vector<std::string> SqliteStore::keys() const {
    std::vector<std::string> out;
    for (const auto& entry : m_db->values) {
        out.push_back(entry.first);
    }
    return out;
}

std::optional<StoreValue> SqliteStore::find(std::string_view key) const {
    const auto it = m_db->values.find(key);
    if (it == m_db->values.end()) {
        return std::nullopt;
    }
    return it->second;
}

std::optional<StoreTrouble> SqliteStore::save(std::span<const StoreWrite> writes) {
    for (const StoreWrite& w : writes) {
        m_db->values.insert_or_assign(w.key, w.value);
    }
    return std::nullopt;
}

}  // namespace engine
