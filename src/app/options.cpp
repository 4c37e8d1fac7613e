/*
 * Turns the argument list into an Options value or a one-line error. One pass with a shared index
 * reads an optional leading command and then the options; the value lambda moves that index past
 * each option's value. Text is converted by small helpers that return an empty optional for bad
 * input, and parseOptions turns that into a message naming the option. Parsing stops at the first
 * such error, leaving the options only partly filled, so the result must be tested before its
 * options are used.
 */
#include "app/options.h"

#include <cctype>
#include <charconv>
#include <limits>

namespace casting::app {
namespace {

// Accepts text only when the entire string is a number within lo..hi. With "12x" from_chars stops
// at the x, so ptr differs from end; "", "+5" and " 5" fail because it takes no empty text, plus
// sign or leading blank. A value too large for T comes back as an error code, not wrapped.
template <class T>
std::optional<T> parseNumber(const std::string& text, T lo, T hi) {
    T value{};
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (ec != std::errc() || ptr != end || value < lo || value > hi) {
        return std::nullopt;
    }
    return value;
}

// Matching is case-sensitive, and Bot::None cannot be requested: "none" is refused like any
// unknown name.
std::optional<Bot> parseBot(const std::string& s) {
    if (s == "perfect")
        return Bot::Perfect;
    if (s == "random")
        return Bot::Random;
    if (s == "accept-all")
        return Bot::AcceptAll;
    if (s == "reject-all")
        return Bot::RejectAll;
    return std::nullopt;
}

}  // namespace

// Separators are optional, so "RRL" and "r, R l" both give Right, Right, Left. Empty text gives an
// empty list, not nullopt, and so still counts as a script. One other character, a newline
// included, refuses the whole text.
std::optional<std::vector<Swipe>> parseSwipes(const std::string& text) {
    std::vector<Swipe> out;
    for (char c : text) {
        // toupper is undefined for negative values other than EOF, and a plain char may be
        // negative, hence the unsigned char step.
        const char u = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        if (u == 'R') {
            out.push_back(Swipe::Right);
        } else if (u == 'L') {
            out.push_back(Swipe::Left);
        } else if (!(c == ' ' || c == ',' || c == '\t')) {
            return std::nullopt;
        }
    }
    return out;
}

ParseResult parseOptions(const std::vector<std::string>& args) {
    ParseResult r;
    Options& o = r.options;
    std::size_t i = 0;
    // A command is recognised only as the first argument. With no arguments, or a first one
    // starting with a dash, the default Play stands. The emptiness test guards args[i][0]; an
    // empty first argument goes on to the option loop and is reported there as unknown.
    if (i < args.size() && !args[i].empty() && args[i][0] != '-') {
        const std::string& cmd = args[i++];
        if (cmd == "play") {
            o.command = Command::Play;
        } else if (cmd == "progress") {
            o.command = Command::Progress;
        } else if (cmd == "country") {
            o.command = Command::Country;
        } else if (cmd == "crowd") {
            o.command = Command::Crowd;
        } else if (cmd == "help") {
            o.command = Command::Help;
        } else {
            r.error = "unknown command '" + cmd + "' (try: casting --help)";
            return r;
        }
    }
    // Moves i onto the value and leaves the loop's own ++i to step past it: for {"--seed", "7"} i
    // goes 0, 1, then 2. The next argument is taken whatever it looks like, which is what lets
    // "--transcript -" work. When nothing follows, it sets the error and the caller only has to
    // return.
    auto value = [&](const std::string& name) -> const std::string* {
        if (i + 1 >= args.size()) {
            r.error = "option " + name + " needs a value";
            return nullptr;
        }
        return &args[++i];
    };
    for (; i < args.size(); ++i) {
        // Bound to the element rather than the index, so it still names the option after value()
        // has advanced i.
        const std::string& a = args[i];
        if (a == "--help" || a == "-h") {
            // Replaces a command given earlier, so "progress --help" prints the usage. Parsing
            // goes on, and a bad option later still gives an error.
            o.command = Command::Help;
        } else if (a == "--headless") {
            o.headless = true;
        } else if (a == "--allow-http") {
            o.allowHttp = true;
        } else if (a == "--data" || a == "--levels" || a == "--save" || a == "--transcript" ||
                   a == "--screenshot" || a == "--ip-url" || a == "--geocoding-url" ||
                   a == "--location" || a == "--code") {
            const std::string* v = value(a);
            if (v == nullptr) {
                return r;
            }
            // The names are exclusive, so one of these tests matches. A repeated option overwrites
            // the earlier value. A new text option needs both an entry in the condition above and
            // a line here.
            if (a == "--data")
                o.dataDir = *v;
            if (a == "--levels")
                o.levelsFile = *v;
            if (a == "--save")
                o.saveFile = *v;
            if (a == "--transcript")
                o.transcript = *v;
            if (a == "--screenshot")
                o.screenshotDir = *v;
            if (a == "--ip-url")
                o.ipUrl = *v;
            if (a == "--geocoding-url")
                o.geocodingUrl = *v;
            if (a == "--location")
                o.location = *v;
            if (a == "--code")
                o.countryCode = *v;
        } else if (a == "--seed") {
            const std::string* v = value(a);
            if (v == nullptr) {
                return r;
            }
            // Covers the full unsigned 64-bit range; "-1" is refused because an unsigned parse
            // takes no minus sign. On failure the optional is left empty, which the next test
            // relies on.
            o.seed = parseNumber<std::uint64_t>(*v, 0, std::numeric_limits<std::uint64_t>::max());
            if (!o.seed) {
                r.error = "option --seed: '" + *v + "' is not a whole number";
                return r;
            }
        } else if (a == "--level" || a == "--levels-to-play" || a == "--fps") {
            const std::string* v = value(a);
            if (v == nullptr) {
                return r;
            }
            // Levels are 0-based, so only --level may be 0; the other two start at 1. For "--fps
            // 0" the bounds are 1 and 1000, and the message quotes them.
            const int lo = a == "--level" ? 0 : 1;
            const int hi = a == "--fps" ? 1000 : 100000;
            const auto n = parseNumber<int>(*v, lo, hi);
            if (!n) {
                r.error = "option " + a + ": '" + *v + "' is not a whole number from " +
                          std::to_string(lo) + " to " + std::to_string(hi);
                return r;
            }
            if (a == "--level")
                o.level = *n;
            if (a == "--levels-to-play")
                o.levelsToPlay = *n;
            if (a == "--fps")
                o.fps = *n;
        } else if (a == "--swipes") {
            const std::string* v = value(a);
            if (v == nullptr) {
                return r;
            }
            o.swipes = parseSwipes(*v);
            if (!o.swipes) {
                r.error = "option --swipes: '" + *v + "' must be a list of R and L";
                return r;
            }
        } else if (a == "--bot") {
            const std::string* v = value(a);
            if (v == nullptr) {
                return r;
            }
            const auto bot = parseBot(*v);
            if (!bot) {
                r.error = "option --bot: '" + *v +
                          "' is not one of perfect, random, accept-all, reject-all";
                return r;
            }
            o.bot = *bot;
        } else {
            r.error = "unknown option '" + a + "' (try: casting --help)";
            return r;
        }
    }
    // Checked after the loop so that the order of the two options does not matter. An empty swipe
    // list conflicts with a bot as well.
    if (o.swipes && o.bot != Bot::None) {
        r.error = "options --swipes and --bot cannot be used together";
    }
    return r;
}

// Printed exactly as written. The defaults quoted here, such as 60 frames per second and 1 level,
// repeat the initial values in Options and must change with them.
std::string usage() {
    return R"(usage: casting [play] [options]      play the game (in a window when a display exists)
       casting progress [--save FILE]  print the saved progress, one key<TAB>value per line
       casting country [options]       detect the player's country once and print it as JSON
       casting crowd [options]         the door crowd scene

play options:
  --headless               run without a window
  --data DIR               data assets folder (default: the shipped data)
  --levels FILE            level catalogue to use instead of the shipped one
  --save FILE              progress store (default: $XDG_DATA_HOME/casting/progress.db)
  --seed N                 random seed (default: from the clock; printed in the transcript)
  --level N                start level N (0-based) as its level button does
  --swipes "R L R ..."     scripted swipes, one per decision
  --bot perfect|random|accept-all|reject-all
                           an automatic player
  --levels-to-play K       levels to play in a row (default 1)
  --fps N                  fixed frame rate of a headless run (default 60)
  --transcript FILE|-      write what happens as JSON lines
  --screenshot DIR         write PNG pictures of the key moments

country options:
  --code CC  --save FILE  --ip-url URL  --geocoding-url URL  --allow-http
  --location LAT,LNG|off
)";
}

}  // namespace casting::app
