/*
 * Loads texts from JSON into a table with one row per key and one column per language, and answers
 * lookups from it. load() reads the file and parse() checks the content, building a table that is
 * returned only when all of it passes. Localization holds one such table and the current language,
 * and gives a visible placeholder where a text is missing.
 */
#include "engine/localization.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "engine/data_file.h"
#include "engine/log.h"

namespace engine {
namespace {

using nlohmann::json;

std::string inQuotes(std::string_view s) {
    return "'" + std::string(s) + "'";
}

}  // namespace

std::optional<LocalizationTable> LocalizationTable::load(const std::filesystem::path& path) {
    const TextFile file = readTextFile(path);
    if (!file) {
        Log::write("Localization: " + file.error);
        return std::nullopt;
    }
    return parse(file.text, path.string());
}

std::optional<LocalizationTable> LocalizationTable::parse(std::string_view text,
                                                          std::string_view source) {
    const std::string where = "Localization: " + std::string(source) + ": ";
    auto reject = [&](const std::string& problem) {
        Log::write(where + problem);
        return std::nullopt;
    };

    json root;
    if (std::string e = parseJson(text, source, root); !e.empty()) {
        // parseJson() gets the source itself, so `where`, which names it too, is not used here.
        Log::write("Localization: " + e);
        return std::nullopt;
    }
    if (!root.is_object()) {
        return reject("the top level must be an object with \"languages\" and \"texts\"");
    }

    LocalizationTable table;
    const auto languages = root.find("languages");
    if (languages == root.end() || !languages->is_array() || languages->empty()) {
        return reject("\"languages\" must be a non-empty array of language names");
    }
    for (std::size_t i = 0; i < languages->size(); ++i) {
        const json& name = (*languages)[i];
        if (!name.is_string() || name.get_ref<const std::string&>().empty()) {
            return reject("\"languages\" entry " + std::to_string(i) +
                          " is not a non-empty string");
        }
        const auto& s = name.get_ref<const std::string&>();
        // Checks against the names taken so far. A second column of the same name could not be
        // reached, because lookups stop at the first match.
        if (table.hasLanguage(s)) {
            return reject("language " + inQuotes(s) + " is listed twice in \"languages\"");
        }
        table.m_languages.push_back(s);
    }

    const auto texts = root.find("texts");
    if (texts == root.end() || !texts->is_object()) {
        return reject("\"texts\" must be an object that maps keys to their texts");
    }
    for (const auto& [key, perLanguage] : texts->items()) {
        if (!perLanguage.is_object()) {
            return reject("key " + inQuotes(key) + ": must map language names to texts, not " +
                          perLanguage.type_name());
        }
        // Starts with an empty string per language, which is how a missing text is stored. With
        // English and Spanish listed, a key that has only Spanish keeps an empty first entry and
        // gets its text in the second.
        std::vector<std::string> row(table.m_languages.size());
        for (const auto& [language, value] : perLanguage.items()) {
            // The column follows the order in "languages", not the order under the key, since
            // nlohmann's json sorts object members by name.
            const auto column =
                std::find(table.m_languages.begin(), table.m_languages.end(), language);
            if (column == table.m_languages.end()) {
                return reject("key " + inQuotes(key) + ": language " + inQuotes(language) +
                              " is not in \"languages\"");
            }
            if (!value.is_string()) {
                return reject("key " + inQuotes(key) + ", language " + inQuotes(language) +
                              ": the text is not a string but " + value.type_name());
            }
            row[static_cast<std::size_t>(column - table.m_languages.begin())] =
                value.get<std::string>();
        }
        table.m_texts.emplace(key, std::move(row));
    }
    return table;
}

std::vector<std::string> LocalizationTable::keys() const {
    std::vector<std::string> out;
    out.reserve(m_texts.size());
    // std::map iterates in ascending key order, so the result is sorted.
    for (const auto& entry : m_texts) {
        out.push_back(entry.first);
    }
    return out;
}

bool LocalizationTable::hasLanguage(std::string_view language) const {
    return std::find(m_languages.begin(), m_languages.end(), language) != m_languages.end();
}

const std::string* LocalizationTable::find(std::string_view key, std::string_view language) const {
    const auto column = std::find(m_languages.begin(), m_languages.end(), language);
    const auto row = m_texts.find(key);
    if (column == m_languages.end() || row == m_texts.end()) {
        return nullptr;
    }
    const std::string& t = row->second[static_cast<std::size_t>(column - m_languages.begin())];
    // An empty text counts as missing. The pointer refers into this table and dies with it, for
    // example when setTable() replaces it.
    return t.empty() ? nullptr : &t;
}

std::string LocalizationTable::text(std::string_view key, std::string_view language) const {
    const std::string* t = find(key, language);
    return t != nullptr ? *t : missingText(key, language);
}

// For key NO and language Spanish the result is "NO[Spanish] No Text defined".
std::string LocalizationTable::missingText(std::string_view key, std::string_view language) {
    std::string s;
    s.reserve(key.size() + language.size() + 19);
    s.append(key).append("[").append(language).append("] No Text defined");
    return s;
}

// ---- service ----

void Localization::setTable(LocalizationTable table) {
    // Must run before the move below, which empties table. On the first call m_language is still
    // empty and parse() admits no empty name, so a parsed table starts on its first language.
    if (!table.hasLanguage(m_language)) {
        m_language = table.languages().empty() ? std::string() : table.languages().front();
    }
    m_table = std::move(table);
}

bool Localization::loadTable(const std::filesystem::path& path) {
    // Loaded into a local first, so that a failure touches neither m_table nor m_language.
    std::optional<LocalizationTable> table = LocalizationTable::load(path);
    if (!table) {
        return false;
    }
    setTable(std::move(*table));
    return true;
}

bool Localization::setLanguage(std::string_view language) {
    // Without a table no name is known, so a language can be chosen only after setTable() or
    // loadTable() has supplied one.
    if (!m_table || !m_table->hasLanguage(language)) {
        Log::write("Localization: unknown language " + inQuotes(language) + "; keeping " +
                   inQuotes(m_language));
        return false;
    }
    m_language = std::string(language);
    return true;
}

std::string Localization::text(std::string_view key) const {
    return m_table ? m_table->text(key, m_language)
                   : LocalizationTable::missingText(key, m_language);
}

}  // namespace engine
