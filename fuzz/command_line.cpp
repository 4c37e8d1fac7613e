// The command line: any arguments are taken or refused with one message, and
// a swipe script is read or refused. Arguments are the input's NUL-separated
// pieces, so that they may hold blanks and newlines.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "cli/options.h"
#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text = fuzz::text(data, size);
    std::vector<std::string> args;
    for (std::size_t start = 0; start <= text.size();) {
        const std::size_t end = std::min(text.find('\0', start), text.size());
        args.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    const casting::app::ParseResult result = casting::app::parseOptions(args);
    if (result) {
        const casting::app::Options& o = result.options;
        FUZZ_CHECK(o.levelsToPlay >= 1);
        FUZZ_CHECK(o.fps >= 1);
        FUZZ_CHECK(!o.level || *o.level >= 0);
    }

    const auto swipes = casting::app::parseSwipes(text);
    if (swipes) {
        const auto letters = std::count_if(text.begin(), text.end(), [](char c) {
            return c == 'R' || c == 'r' || c == 'L' || c == 'l';
        });
        FUZZ_CHECK(swipes->size() == static_cast<std::size_t>(letters));
    }
    return 0;
}
