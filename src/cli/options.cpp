/*
 * Turns the argument list into Options, or into one line saying why it was refused. Two constant
 * tables describe the commands and their options, and Grammar builds a CLI11 parser from them that
 * only collects texts and counts. parseOptions puts in the default command, runs that parser, then
 * deals with leftovers and help before convert checks the values of the chosen command. The help
 * text and the list of option names are made from the same tables, so they follow any change to a
 * row.
 */
#include "cli/options.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <exception>
#include <limits>
#include <map>
#include <memory>
#include <string_view>

#include <CLI/CLI.hpp>

#ifndef CASTING_VERSION
#error "CASTING_VERSION must be defined by the build (the project's version)"
#endif

namespace casting::app {
namespace {

// Every option of every command, once: CLI11 reads the command line into
// texts, and the checks below turn them into Options with messages of our
// own, so that each refusal names the option in the same words.
struct OptionSpec {
    // The command and the name together identify a row, since several commands share names such as
    // --save and --seed.
    Command command;
    const char* name;
    const char* value;  // the value's placeholder in the help; null for a flag
    const char* help;
};

// A new row is parsed, shown in the help and listed by commandOptionNames at once, but its value
// reaches Options only when convert reads it too.
constexpr OptionSpec kOptions[] = {
    {Command::Play, "--headless", nullptr, "run without a window"},
    {Command::Play, "--data", "DIR", "data assets folder (default: the shipped data)"},
    {Command::Play, "--levels", "FILE", "level catalogue to use instead of the shipped one"},
    {Command::Play, "--save", "FILE",
     "progress store (default: $XDG_DATA_HOME/casting/progress.db)"},
    {Command::Play, "--seed", "N", "random seed (default: from the clock; in the transcript)"},
    {Command::Play, "--level", "N", "start level N (0-based) as its level button does"},
    {Command::Play, "--swipes", "\"R L ...\"", "scripted swipes, one per decision"},
    {Command::Play, "--bot", "NAME",
     "an automatic player: perfect, random, accept-all, reject-all"},
    {Command::Play, "--levels-to-play", "K", "levels to play in a row (default 1)"},
    {Command::Play, "--fps", "N", "fixed frame rate of a headless run (default 60)"},
    {Command::Play, "--transcript", "FILE|-", "write what happens as JSON lines (- for stdout)"},
    {Command::Play, "--screenshot", "DIR", "write PNG pictures of the key moments"},

    {Command::Progress, "--save", "FILE", "progress store to list (default: as play's)"},

    {Command::Country, "--code", "CC", "use this two-letter code instead of searching"},
    {Command::Country, "--save", "FILE", "store the found code in FILE and reuse it next time"},
    {Command::Country, "--ip-url", "URL", "IP-geolocation service address"},
    {Command::Country, "--geocoding-url", "URL", "reverse-geocoding service address"},
    {Command::Country, "--allow-http", nullptr, "allow plain http service addresses"},
    {Command::Country, "--location", "LAT,LNG|off", "the device location to reverse-geocode"},

    {Command::Crowd, "--headless", nullptr, "run without a window and print a summary"},
    {Command::Crowd, "--data", "DIR", "data assets folder (default: the shipped data)"},
    {Command::Crowd, "--seed", "N", "random seed (default 1)"},
    {Command::Crowd, "--fps", "N", "fixed frame rate of a headless run (default 60)"},
    {Command::Crowd, "--screenshot", "DIR", "write PNG pictures of the door"},
};

// A command typed as a word. Version has no row because it exists only as the flag --version.
struct CommandSpec {
    Command command;
    const char* name;
    const char* description;
};

// Grammar needs a row here for each command used in kOptions, and one for Help, because it looks
// up their subcommands while it is being built.
constexpr CommandSpec kCommands[] = {
    {Command::Play, "play",
     "Play the game, in a window when a display exists (the default command)."},
    {Command::Progress, "progress",
     "Print the saved progress, one key<TAB>value line per entry; reads only."},
    {Command::Country, "country",
     "Detect the player's country once and print it as JSON (exit 1 when none is found)."},
    {Command::Crowd, "crowd", "The door crowd scene of the earlier door game."},
    {Command::Help, "help", "Print the help of every command, or of COMMAND."},
};

// A command without a row, such as Version, gets the program's own name.
const char* commandName(Command c) {
    for (const CommandSpec& spec : kCommands) {
        if (spec.command == c) {
            return spec.name;
        }
    }
    return "casting";
}

// Accepts the text only when the whole of it is a number from lo to hi. "12x" stops before the
// end, an empty text has no digits, and a number too big for T sets an error code, so each gives
// nullopt. from_chars also takes no leading blank or plus sign, so "+5" is refused.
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

// Comparing with a string_view compares the characters, not the table's pointers.
bool takes(Command c, std::string_view option) {
    return std::any_of(std::begin(kOptions), std::end(kOptions),
                       [&](const OptionSpec& s) { return s.command == c && s.name == option; });
}

// The command line as CLI11 sees it: one subcommand per command, each with
// only its own options, all read as texts.
class Grammar {
  public:
    Grammar() : m_app("A casting-director swipe game.", "casting") {
        // Called without a name, this removes CLI11's built-in help flag, which would end the
        // parse with an exception. The plain flag added next is merely counted, and parseOptions
        // decides what to print. The subcommands below do the same.
        m_app.set_help_flag();
        m_app.add_flag("-h,--help")->description("print this help");
        m_app.add_flag("--version")->description("print the version");
        // Unknown arguments are collected rather than thrown, so that the
        // message can say whose option an argument is.
        m_app.allow_extras();
        // No command at all must be allowed, because --help and --version can stand alone.
        m_app.require_subcommand(0, 1);
        m_app.formatter(std::make_shared<CLI::Formatter>());
        m_app.get_formatter()->column_width(30);
        m_app.footer(
            "Exit status: 0 on a normal end; 2 with a one-line message naming the\n"
            "option, file or field on bad input.");
        for (const CommandSpec& spec : kCommands) {
            CLI::App* sub = m_app.add_subcommand(spec.name, spec.description);
            sub->set_help_flag();
            sub->add_flag("-h,--help")->description("print this help");
            sub->allow_extras();
            // m_app owns the subcommand; the map only points to it, so these pointers last as long
            // as the Grammar.
            m_commands[spec.command] = sub;
        }
        // Has to follow the loop above, which creates the help subcommand.
        m_commands[Command::Help]->add_option("COMMAND", m_helpTopic, "a command")->type_name("");
        for (const OptionSpec& spec : kOptions) {
            CLI::App* sub = m_commands[spec.command];
            // The key joins both names, as in "play--seed" and "crowd--seed", so that equal
            // options of two commands keep separate texts. CLI11 holds on to this reference and
            // writes through it during the parse; later insertions do not move the entries of a
            // std::map.
            std::string& text = m_values[std::string(commandName(spec.command)) + spec.name];
            // Without the flag override, "--headless=false" is an error instead of a value that
            // convert would have to interpret.
            CLI::Option* option =
                spec.value == nullptr
                    ? sub->add_flag(spec.name)->description(spec.help)->disable_flag_override()
                    : sub->add_option(spec.name, text, spec.help);
            if (spec.value != nullptr) {
                option->type_name(spec.value);
                // The last of a repeated option counts, as in most tools.
                option->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
            }
        }
    }

    CLI::App& app() { return m_app; }
    // at() throws for Version, which has no subcommand; usage answers that topic before it would
    // come here.
    CLI::App* command(Command c) { return m_commands.at(c); }
    const std::string& helpTopic() const { return m_helpTopic; }

    // The text given to `name` of command `c`; null when it was not given.
    const std::string* value(Command c, const std::string& name) {
        // takes must be asked first, because CLI11's count throws for an option the subcommand
        // does not have. This lets convert ask about any option whatever the command is.
        if (!takes(c, name) || m_commands.at(c)->count(name) == 0) {
            return nullptr;
        }
        // Points into m_values, so it must not outlive the Grammar.
        return &m_values[std::string(commandName(c)) + name];
    }
    bool flag(Command c, const std::string& name) {
        return takes(c, name) && m_commands.at(c)->count(name) > 0;
    }

  private:
    CLI::App m_app;
    std::map<Command, CLI::App*> m_commands;
    std::map<std::string, std::string> m_values;
    std::string m_helpTopic;
};

// Why an argument that no command took was refused.
std::string refusal(const std::string& arg, std::optional<Command> command) {
    const std::string where =
        command ? std::string("casting ") + commandName(*command) : std::string("casting");
    // A lone "-" is treated as a word, not as an option.
    if (!arg.starts_with("-") || arg == "-") {
        if (!command) {
            return "unknown command '" + arg + "' (try: casting --help)";
        }
        return "unexpected argument '" + arg + "' (try: " + where + " --help)";
    }
    // Drops a value attached with "=", so "--seed=5" is looked up as "--seed". Without "=", find
    // gives npos and the whole argument stays.
    const std::string name = arg.substr(0, arg.find('='));
    std::vector<std::string> owners;
    // For "casting country --seed 5" this collects "casting play" and "casting crowd", in table
    // order, for the message below.
    for (const CommandSpec& spec : kCommands) {
        if (takes(spec.command, name)) {
            owners.push_back(std::string("casting ") + spec.name);
        }
    }
    if (owners.empty()) {
        return "unknown option '" + name + "' (try: " + where + " --help)";
    }
    std::string list;
    for (const std::string& owner : owners) {
        list += (list.empty() ? "" : ", ") + owner;
    }
    return "option " + name + " is not an option of " + where + " (it is one of " + list + ")";
}

// CLI11's own message, reduced to the option it names. Its messages start
// with the option's name, with or without the dashes.
std::string fromCliError(const CLI::ParseError& e) {
    const std::string what = e.what();
    std::string option = what.substr(0, what.find_first_of(" :"));
    if (!option.starts_with("-")) {
        option = "--" + option;
    }
    // CLI11 uses this one type both for a missing value and for a value given to a flag; only the
    // wording of the message tells them apart.
    if (dynamic_cast<const CLI::ArgumentMismatch*>(&e) != nullptr) {
        return what.find("flag override") != std::string::npos
                   ? "option " + option + " takes no value"
                   : "option " + option + " needs a value";
    }
    return what;
}

// Turns the texts of the chosen command into Options; an error names the option.
std::string convert(Grammar& g, Command c, Options& o) {
    // An option that was not given, or that the command does not have, yields null. The field then
    // keeps its default, so one function serves all the commands.
    auto text = [&](const char* name) { return g.value(c, name); };
    auto copy = [&](const char* name, std::string& into) {
        if (const std::string* v = text(name)) {
            into = *v;
        }
    };
    o.headless = g.flag(c, "--headless");
    o.allowHttp = g.flag(c, "--allow-http");
    copy("--data", o.dataDir);
    copy("--levels", o.levelsFile);
    copy("--save", o.saveFile);
    copy("--transcript", o.transcript);
    copy("--screenshot", o.screenshotDir);
    copy("--ip-url", o.ipUrl);
    copy("--geocoding-url", o.geocodingUrl);
    copy("--location", o.location);
    if (const std::string* v = text("--code")) {
        o.countryCode = *v;
    }
    if (const std::string* v = text("--seed")) {
        // The full 64-bit range is allowed, while a minus sign is refused for an unsigned type. A
        // failed parse leaves the seed unset, which in this branch can only mean bad text.
        o.seed = parseNumber<std::uint64_t>(*v, 0, std::numeric_limits<std::uint64_t>::max());
        if (!o.seed) {
            return "option --seed: '" + *v + "' is not a whole number";
        }
    }
    for (const char* name : {"--level", "--levels-to-play", "--fps"}) {
        const std::string* v = text(name);
        if (v == nullptr) {
            continue;
        }
        // As a string_view the name is compared by its characters; == on two char pointers would
        // compare addresses.
        const std::string_view n = name;
        // Levels count from 0, while a run needs at least one level and one frame per second. The
        // ranges are therefore 0 to 100000 for --level, 1 to 100000 for --levels-to-play and 1 to
        // 1000 for --fps.
        const int lo = n == "--level" ? 0 : 1;
        const int hi = n == "--fps" ? 1000 : 100000;
        const auto number = parseNumber<int>(*v, lo, hi);
        if (!number) {
            return "option " + std::string(n) + ": '" + *v + "' is not a whole number from " +
                   std::to_string(lo) + " to " + std::to_string(hi);
        }
        if (n == "--level")
            o.level = *number;
        if (n == "--levels-to-play")
            o.levelsToPlay = *number;
        if (n == "--fps")
            o.fps = *number;
    }
    if (const std::string* v = text("--swipes")) {
        o.swipes = parseSwipes(*v);
        if (!o.swipes) {
            return "option --swipes: '" + *v + "' must be a list of R and L";
        }
    }
    if (const std::string* v = text("--bot")) {
        const auto bot = parseBot(*v);
        if (!bot) {
            return "option --bot: '" + *v +
                   "' is not one of perfect, random, accept-all, reject-all";
        }
        o.bot = *bot;
    }
    // Has to come after both options are read. parseBot accepts no name for Bot::None, so None
    // here means that --bot was not given.
    if (o.swipes && o.bot != Bot::None) {
        return "options --swipes and --bot cannot be used together";
    }
    // An empty text means success, as ParseResult reads it.
    return "";
}

}  // namespace

// Separators are optional and may repeat: "RL" and "r, l" both give Right, Left. Text without
// letters gives an empty list, which is not a refusal; any other character, a newline included,
// refuses the whole text.
std::optional<std::vector<Swipe>> parseSwipes(const std::string& text) {
    std::vector<Swipe> out;
    for (char c : text) {
        // toupper is undefined for negative values, which a plain char can hold for non-ASCII
        // bytes.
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
    std::vector<std::string> words = args;
    // Play is the default command: options before any command are its own.
    const bool programWide =
        !words.empty() && (words[0] == "-h" || words[0] == "--help" || words[0] == "--version");
    // Only the first word decides. "--headless --help" becomes "play --headless --help" and prints
    // play's help, while a leading "--help" stays with the whole program.
    if (words.empty() || (words[0].starts_with("-") && !programWide)) {
        words.insert(words.begin(), "play");
    }
    Grammar g;
    CLI::App& app = g.app();
    try {
        // CLI11 takes the arguments last first.
        std::vector<std::string> reversed(words.rbegin(), words.rend());
        app.parse(reversed);
    } catch (const CLI::ParseError& e) {
        // This handler must stand before the one for std::exception, from which ParseError
        // derives.
        r.error = fromCliError(e);
        return r;
    } catch (const std::exception& e) {
        r.error = std::string("cannot read the command line: ") + e.what();
        return r;
    }
    // The grammar lets at most one command through, so the loop finds one or none.
    std::optional<Command> chosen;
    for (const CommandSpec& spec : kCommands) {
        if (g.command(spec.command)->parsed()) {
            chosen = spec.command;
        }
    }
    // These arguments were left at program level, outside any command, as in "casting foo";
    // refusal then calls a plain word an unknown command.
    if (const auto extra = app.remaining(); !extra.empty()) {
        r.error = refusal(extra.front(), std::nullopt);
        return r;
    }
    // An empty command line has become play by now, so only --help or --version leads here. With
    // both given, help wins.
    if (!chosen) {
        o.command = app.count("--help") > 0 ? Command::Help : Command::Version;
        return r;
    }
    // Checked before the command's --help, so "play --bogus --help" is refused instead of printing
    // help.
    if (const auto extra = g.command(*chosen)->remaining(); !extra.empty()) {
        r.error = refusal(extra.front(), chosen);
        return r;
    }
    // Returns before convert runs, so help is printed even beside a bad value, as in "play --fps 0
    // --help".
    if (g.command(*chosen)->count("--help") > 0) {
        o.command = Command::Help;
        o.helpTopic = *chosen;
        return r;
    }
    if (*chosen == Command::Help) {
        o.command = Command::Help;
        // Without a topic, helpTopic keeps its default, which stands for the whole program; "help
        // help" comes to the same.
        if (const std::string& topic = g.helpTopic(); !topic.empty()) {
            const auto* spec = std::find_if(std::begin(kCommands), std::end(kCommands),
                                            [&](const CommandSpec& s) { return s.name == topic; });
            if (spec == std::end(kCommands)) {
                r.error = "help: unknown command '" + topic + "' (try: casting --help)";
                return r;
            }
            o.helpTopic = spec->command;
        }
        return r;
    }
    o.command = *chosen;
    // On an error the options may be partly filled, so callers must test the result before using
    // them.
    r.error = convert(g, *chosen, o);
    return r;
}

// Builds a new Grammar for its help text alone; nothing is parsed.
std::string usage(Command topic) {
    Grammar g;
    if (topic == Command::Help || topic == Command::Version) {
        // The All mode writes out each subcommand with its options instead of just naming it.
        return g.app().help("", CLI::AppFormatMode::All);
    }
    // The argument is put before the subcommand's name, so the usage line starts with the program.
    return g.command(topic)->help("casting");
}

std::string versionText() {
    return std::string("casting ") + CASTING_VERSION;
}

std::vector<CommandOptions> commandOptionNames() {
    std::vector<CommandOptions> out;
    for (const CommandSpec& spec : kCommands) {
        // --help is listed by hand because Grammar adds it to each subcommand itself and kOptions
        // has no row for it.
        CommandOptions entry{spec.name, {"--help"}};
        for (const OptionSpec& option : kOptions) {
            if (option.command == spec.command) {
                entry.options.emplace_back(option.name);
            }
        }
        out.push_back(std::move(entry));
    }
    return out;
}

}  // namespace casting::app
