#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace casting::app {

enum class Command { Play, Progress, Country, Crowd, Help };
enum class Bot { None, Perfect, Random, AcceptAll, RejectAll };
enum class Swipe { Right, Left };

// The command line, parsed. Everything a run needs to be replayed exactly is
// here: with the same options (seed included) and data, a headless run is
// identical every time.
struct Options {
    Command command = Command::Play;
    bool headless = false;
    std::string dataDir;     // empty: the shipped data
    std::string levelsFile;  // empty: the catalogue in dataDir
    std::string saveFile;    // empty: the user's data folder
    std::optional<std::uint64_t> seed;
    std::optional<int> level;
    std::optional<std::vector<Swipe>> swipes;
    Bot bot = Bot::None;
    int levelsToPlay = 1;
    int fps = 60;
    std::string transcript;  // "-" is standard output
    std::string screenshotDir;

    // casting country
    std::optional<std::string> countryCode;
    std::string ipUrl;
    std::string geocodingUrl;
    bool allowHttp = false;
    std::string location;  // "LAT,LNG" or "off"
};

struct ParseResult {
    Options options;
    std::string error;  // one line naming the option and the problem; empty on success
    explicit operator bool() const { return error.empty(); }
};

ParseResult parseOptions(const std::vector<std::string>& args);
// Parses "R L R ..." (case-insensitive, separated by blanks or commas).
std::optional<std::vector<Swipe>> parseSwipes(const std::string& text);
std::string usage();

}  // namespace casting::app
