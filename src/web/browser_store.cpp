/*
 * Keeps typed key-value entries in a map and passes changes on to the page's database through the
 * casting_store_* calls. The constructor fills the map from one JSON array. After that, save()
 * changes the map first, then sends the same writes as JSON under a batch number and remembers
 * them in m_inFlight. poll() matches each finished number to its remembered writes and reports
 * them as committed or failed. A non-empty m_problem, set at construction, stops save() before it
 * sends, so nothing is in flight then.
 */
#include "web/browser_store.h"

#include <cstdint>
#include <cstdlib>
#include <utility>

#include <nlohmann/json.hpp>

#include "engine/log.h"
#include "web/js_bridge.h"

namespace web {

using nlohmann::json;

// Takes over a malloc'ed string and frees it after copying, so the same pointer must not be passed
// twice. Null gives an empty string, which the callers read as "no problem".
std::string takeJsString(char* text) {
    if (text == nullptr) {
        return {};
    }
    std::string out(text);
    std::free(text);
    return out;
}

namespace {

// Each value keeps its type in the database, so that a string "12" never
// reads back as the number 12.
json entryJson(const engine::StoreWrite& w) {
    json entry{{"key", w.key}};
    if (const auto* i = std::get_if<std::int32_t>(&w.value)) {
        entry["type"] = "int";
        entry["value"] = *i;
    } else if (const auto* f = std::get_if<float>(&w.value)) {
        entry["type"] = "float";
        // Widening to double is exact, so narrowing it again in entryValue gives back the same
        // float.
        entry["value"] = static_cast<double>(*f);
    } else {
        entry["type"] = "string";
        entry["value"] = std::get<std::string>(w.value);
    }
    return entry;
}

// An entry this build did not write (another version's, or damaged) is
// skipped rather than read as garbage; the getters then give their fallback.
std::optional<engine::StoreValue> entryValue(const json& entry) {
    const auto type = entry.find("type");
    const auto value = entry.find("value");
    if (type == entry.end() || value == entry.end() || !type->is_string()) {
        return std::nullopt;
    }
    if (*type == "int" && value->is_number_integer()) {
        const auto v = value->get<std::int64_t>();
        // 2147483648 fails this test and ends as nullopt instead of wrapping to a negative number.
        if (v >= INT32_MIN && v <= INT32_MAX) {
            return engine::StoreValue{static_cast<std::int32_t>(v)};
        }
    } else if (*type == "float" && value->is_number()) {
        // Whole numbers are accepted too, because JSON may carry 2.0 as plain 2.
        return engine::StoreValue{static_cast<float>(value->get<double>())};
    } else if (*type == "string" && value->is_string()) {
        return engine::StoreValue{value->get<std::string>()};
    }
    return std::nullopt;
}

std::string keyList(std::span<const engine::StoreWrite> writes) {
    std::string out;
    for (const engine::StoreWrite& w : writes) {
        // An empty result marks the first key, so keys a and b give "a", "b" with no leading
        // comma.
        out += (out.empty() ? "\"" : ", \"") + w.key + "\"";
    }
    return out;
}

}  // namespace

BrowserStore::BrowserStore(engine::StoreListener* listener) {
    // The listener has to be set before the first tell() below, or the troubles found while
    // loading would have nobody to hear them.
    setListener(listener);
    m_problem = takeJsString(casting_store_problem());
    if (!m_problem.empty()) {
        tell({engine::StoreTrouble::Kind::NotSaved, "no database",
              "store: the browser's database cannot be used (" + m_problem +
                  "); progress lasts only while the page is open"});
        return;
    }
    // With exceptions off, malformed text gives a discarded value, which is not an array, so the
    // store starts empty.
    const json loaded = json::parse(takeJsString(casting_store_loaded()), nullptr, false);
    if (!loaded.is_array()) {
        return;
    }
    std::size_t skipped = 0;
    for (const json& entry : loaded) {
        // find() by key needs an object; for anything else end() stands for "no key", and the
        // entry counts as skipped.
        const auto key = entry.is_object() ? entry.find("key") : entry.end();
        std::optional<engine::StoreValue> value =
            key != entry.end() && key->is_string() ? entryValue(entry) : std::nullopt;
        if (value) {
            m_values.insert_or_assign(key->get<std::string>(), std::move(*value));
        } else {
            ++skipped;
        }
    }
    if (skipped > 0) {
        tell({engine::StoreTrouble::Kind::NotRead, "unreadable entries",
              "store: " + std::to_string(skipped) +
                  " entries of the browser's database could not be read"});
    }
}

std::vector<std::string> BrowserStore::keys() const {
    std::vector<std::string> out;
    for (const auto& entry : m_values) {
        out.push_back(entry.first);
    }
    return out;
}

std::optional<engine::StoreValue> BrowserStore::find(std::string_view key) const {
    // The map's transparent std::less<> lets a string_view be looked up without building a
    // std::string.
    const auto it = m_values.find(key);
    if (it == m_values.end()) {
        return std::nullopt;
    }
    return it->second;
}

std::optional<engine::StoreTrouble> BrowserStore::save(std::span<const engine::StoreWrite> writes) {
    for (const engine::StoreWrite& w : writes) {
        // Memory changes before the database check, so reads see the new values even when the save
        // is refused.
        m_values.insert_or_assign(w.key, w.value);
    }
    if (!m_problem.empty()) {
        return engine::StoreTrouble{
            engine::StoreTrouble::Kind::NotSaved, "no database",
            "store: not saved (the browser's database cannot be used): " + keyList(writes)};
    }
    json entries = json::array();
    for (const engine::StoreWrite& w : writes) {
        entries.push_back(entryJson(w));
    }
    const int batch = m_nextBatch++;
    // The batch keeps its own copy because the span belongs to the caller and poll() needs the
    // writes later. It is recorded before the write starts, so a finished number finds its entry.
    m_inFlight.emplace(batch, std::vector<engine::StoreWrite>(writes.begin(), writes.end()));
    casting_store_write(batch, entries.dump().c_str());
    return std::nullopt;
}

void BrowserStore::poll() {
    char* error = nullptr;
    // Batch number 0 means nothing more has finished, which is why m_nextBatch starts at 1.
    while (const int batch = casting_store_next_finished(&error)) {
        // The pointer is reset to null as it is taken; otherwise a following batch without an
        // error would see the freed one.
        const std::string problem = takeJsString(std::exchange(error, nullptr));
        const auto it = m_inFlight.find(batch);
        if (it == m_inFlight.end()) {
            engine::Log::write("BrowserStore: the database ended batch " + std::to_string(batch) +
                               ", which was never started");
            continue;
        }
        // The writes are moved out and the entry erased before reporting, so inFlight() no longer
        // counts this batch when committed() or commitFailed() runs.
        const std::vector<engine::StoreWrite> writes = std::move(it->second);
        m_inFlight.erase(it);
        if (problem.empty()) {
            committed(writes);
        } else {
            // The values stay in memory for this page: the player keeps
            // playing, and is told that the progress was not saved.
            commitFailed({engine::StoreTrouble::Kind::NotSaved, problem,
                          "store: not saved in the browser's database (" + problem +
                              "): " + keyList(writes)},
                         writes);
        }
    }
}

}  // namespace web
