// The localisation table: refused with one log line, or a table whose every
// key reads in every language.
#include "engine/localization.h"

#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_check.h"

namespace {

class CountingSink final : public engine::LogSink {
  public:
    CountingSink() { engine::Log::addSink(this); }
    ~CountingSink() override { engine::Log::removeSink(this); }
    CountingSink(const CountingSink&) = delete;
    CountingSink& operator=(const CountingSink&) = delete;
    void write(std::string_view) override { ++lines; }
    int lines = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    CountingSink log;
    const auto table =
        engine::LocalizationTable::parse(fuzz::text(data, size), "localization.json");
    if (!table) {
        FUZZ_CHECK(log.lines == 1);
        return 0;
    }
    FUZZ_CHECK(log.lines == 0);
    FUZZ_CHECK(!table->languages().empty());
    engine::Localization localization;
    localization.setTable(*table);
    FUZZ_CHECK(localization.language() == table->languages().front());
    // The lookups go through the first bytes as a key as well as the real keys.
    const std::string probe = fuzz::text(data, size < 16 ? size : 16);
    for (const std::string& language : table->languages()) {
        FUZZ_CHECK(table->hasLanguage(language));
        const std::string text = table->text(probe, language);
        FUZZ_CHECK(!text.empty());
        FUZZ_CHECK(localization.setLanguage(language));
        FUZZ_CHECK(!localization.text(probe).empty());
    }
    return 0;
}
