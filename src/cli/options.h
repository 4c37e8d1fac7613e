#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace casting::app {

enum class Command { Play, Progress, Country, Crowd, Help, Version };
enum class Bot { None, Perfect, Random, AcceptAll, RejectAll };
enum class Swipe { Right, Left };

// The command line, parsed. Everything a run needs to be replayed exactly is
// here: with the same options (seed included) and data, a headless run is
// identical every time.
struct Options {
    Command command = Command::Play;
    // With Command::Help: the command whose help was asked for; Help itself
    // stands for the whole program.
    Command helpTopic = Command::Help;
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

// The arguments after the program name. Each command takes only its own
// options; one given to another command is refused, naming both. Values come
// as "--opt value" or "--opt=value". Without a command the arguments are
// play's ("casting --headless" is "casting play --headless").
ParseResult parseOptions(const std::vector<std::string>& args);
// Parses "R L R ..." (case-insensitive, separated by blanks or commas).
std::optional<std::vector<Swipe>> parseSwipes(const std::string& text);

// The help of one command, or of the whole program (every command with its
// options) for Command::Help.
std::string usage(Command topic = Command::Help);
// "casting 1.2.3".
std::string versionText();
// The commands and, for each, the option names it takes ("--seed", ...), as
// the parser knows them: the shell completion must offer the same.
struct CommandOptions {
    std::string command;
    std::vector<std::string> options;
};
std::vector<CommandOptions> commandOptionNames();

}  // namespace casting::app
