#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "engine/store.h"

namespace web {

// The progress in the browser's IndexedDB, a store with the SQLite save's
// guarantees: a batch is one transaction (all of it or none), and the game
// hears of it as stored only once the browser says the transaction is on the
// disk, which is after save() has returned: poll() once a frame passes each
// ended commit on. Reads come from memory, which the page filled from the
// database before the game started and which every write updates at once.
//
// Without IndexedDB (a private window that refuses it, a database that
// cannot open) the values live in memory and every write is reported lost,
// as the desktop's save does when it has no file.
//
// Two tabs of the game do not see each other's writes; the last batch to
// commit a key wins.
class BrowserStore final : public engine::KeyValueStore {
  public:
    explicit BrowserStore(engine::StoreListener* listener);

    bool persistent() const override { return m_problem.empty(); }
    std::vector<std::string> keys() const override;
    // Batches whose commit has not ended yet.
    std::size_t inFlight() const { return m_inFlight.size(); }

    void poll();

  private:
    std::optional<engine::StoreValue> find(std::string_view key) const override;
    std::optional<engine::StoreTrouble> save(std::span<const engine::StoreWrite> writes) override;
    bool commitsLater() const override { return true; }

    std::string m_problem;
    std::map<std::string, engine::StoreValue, std::less<>> m_values;
    std::map<int, std::vector<engine::StoreWrite>> m_inFlight;
    int m_nextBatch = 1;
};

}  // namespace web
