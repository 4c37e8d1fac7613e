// The tuning file: refused with a message naming the file, or values inside
// the ranges play relies on.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_check.h"
#include "scenes/game_assets.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    casting::app::Tuning tuning;
    const std::string error =
        casting::app::parseTuningText(fuzz::text(data, size), "tuning.json", tuning);
    if (!error.empty()) {
        FUZZ_CHECK(error.starts_with("tuning.json: "));
        return 0;
    }
    FUZZ_CHECK(tuning.touchThreshold > 0.0f && tuning.touchThreshold <= 0.5f);
    FUZZ_CHECK(tuning.timeToExitActor > 0.0f && tuning.timeToExitActor <= 60.0f);
    FUZZ_CHECK(tuning.dialogueKeys.size() >= 6);
    // The trail samples its gradient along its whole length.
    for (int i = 0; i <= 8; ++i) {
        const engine::Color c = tuning.trailGradient.evaluate(static_cast<float>(i) / 8.0f);
        FUZZ_CHECK(std::isfinite(c.r) && std::isfinite(c.g) && std::isfinite(c.b) &&
                   std::isfinite(c.a));
    }
    return 0;
}
