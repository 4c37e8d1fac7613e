#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/engine.h"

namespace engine {

// Texts by key and language, read from a JSON file of this shape:
//   {
//     "languages": ["English", "Spanish"],
//     "texts": {
//       "YES": {"English": "YES", "Spanish": "SÍ"},
//       "NO":  {"English": "NO"}
//     }
//   }
// A key may leave languages out; every text must be a string and every
// language named under a key must be listed in "languages".
class LocalizationTable {
  public:
    // Reads and checks a table file. A file that cannot be read or breaks the
    // shape above is rejected: nullopt, with one log line that names the file,
    // the key and language where that applies, and the problem.
    static std::optional<LocalizationTable> load(const std::filesystem::path& path);
    // The same checks on text in memory; `source` stands for the file name in
    // messages.
    static std::optional<LocalizationTable> parse(std::string_view json, std::string_view source);

    const std::vector<std::string>& languages() const { return m_languages; }
    bool hasLanguage(std::string_view language) const;
    std::size_t keyCount() const { return m_texts.size(); }
    // Every key, in order.
    std::vector<std::string> keys() const;

    // The text, or nullptr when it is absent or empty (or the language unknown).
    const std::string* find(std::string_view key, std::string_view language) const;
    // The text, or for a missing or empty one: key + "[" + language + "] No Text defined".
    std::string text(std::string_view key, std::string_view language) const;

    static std::string missingText(std::string_view key, std::string_view language);

  private:
    std::vector<std::string> m_languages;
    // Per key, one text per language in the order of m_languages; "" where absent.
    std::map<std::string, std::vector<std::string>, std::less<>> m_texts;
};

// The table in use and the current language, for labels to look texts up in.
// Without a table every key reads as missing.
class Localization final : public EngineService {
  public:
    // The current language is kept when the new table has it, and otherwise
    // becomes the table's first language.
    void setTable(LocalizationTable table);
    // Loads and uses a table file; a rejected file leaves the current table in
    // place and returns false.
    bool loadTable(const std::filesystem::path& path);
    const LocalizationTable* table() const { return m_table ? &*m_table : nullptr; }

    const std::string& language() const { return m_language; }
    // An unknown name is logged and the current language kept (false).
    bool setLanguage(std::string_view language);

    std::string text(std::string_view key) const;

  private:
    std::optional<LocalizationTable> m_table;
    std::string m_language;
};

}  // namespace engine
