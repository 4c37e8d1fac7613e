// The level catalogue: any text is refused with a message or gives levels
// that candidate generation can start.
#include "gameplay/levels.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "engine/random.h"
#include "fuzz_check.h"
#include "gameplay/candidate_generator.h"

namespace {

// Each candidate carries a 128 x 128 photograph; a few levels show the fault
// as well as every level would.
constexpr std::size_t kLevelsToStart = 4;

void startLevel(const casting::Level& level, std::uint64_t seed) {
    auto rules = level.rulesClipboard;
    engine::Random random(seed);
    const casting::CandidateList list =
        casting::generateCandidates(level, rules, level.actorNumber, random);
    FUZZ_CHECK(list.actors.size() == static_cast<std::size_t>(level.actorNumber));
    const auto breakers = std::count_if(list.actors.begin(), list.actors.end(),
                                        [](const auto& a) { return !a->meetsClipboard(); });
    // One rule-breaker per clipboard rule, every other candidate fits them all.
    FUZZ_CHECK(static_cast<std::size_t>(breakers) == level.rulesClipboard.size());
    for (const auto& actor : list.actors) {
        FUZZ_CHECK(actor->age >= casting::kMinAge && actor->age <= casting::kMaxAge);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const casting::LevelsLoad load = casting::parseLevels(fuzz::text(data, size), "levels.json");
    if (!load) {
        FUZZ_CHECK(load.error.starts_with("levels.json: "));
        return 0;
    }
    FUZZ_CHECK(load.error.empty());
    const casting::LevelsScriptable& levels = *load.value;
    FUZZ_CHECK(!levels.levelList.empty());
    FUZZ_CHECK(levels.icons.size() >= 4 && levels.iconGender.size() >= 2 &&
               levels.iconAge.size() >= 3);
    for (std::size_t i = 0; i < levels.levelList.size(); ++i) {
        const casting::Level& level = levels.levelList[i];
        FUZZ_CHECK(level.actorNumber >= 1 && level.actorNumber <= casting::kMaxActors);
        FUZZ_CHECK(!level.rulesActing.empty());
        if (i < kLevelsToStart) {
            startLevel(level, size + i);
        }
    }
    return 0;
}
