// The `casting` program as a person runs it: its exit status, its standard
// output and its standard error, for command lines good and bad.
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "cli/options.h"
#include "engine/store.h"

namespace casting::app {
namespace {

namespace fs = std::filesystem;

struct Outcome {
    int status = -1;  // -1: killed by the hang guard or a signal
    std::string out;
    std::string err;
};

using Environment = std::vector<std::pair<std::string, std::optional<std::string>>>;

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::size_t lineCount(const std::string& text) {
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

class CommandLine : public ::testing::Test {
  protected:
    void SetUp() override {
        dir = fs::temp_directory_path() /
              ("casting-cli-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir / "home");
        std::ofstream(dir / "file") << "a regular file";
        // In a sanitizer build: D-Bus (opened by SDL's video start) and
        // fontconfig keep process-lifetime blocks that are not ours to free.
        std::ofstream(dir / "lsan.supp") << "leak:libdbus-1.so\nleak:libfontconfig.so\n";
    }
    void TearDown() override { fs::remove_all(dir); }

    // Runs the real program. Its environment is this process's with no
    // display, SDL's dummy drivers and a home folder of the test's own (so no
    // run reaches a real save), then `changes` (a value of none unsets).
    Outcome run(const std::vector<std::string>& args, const Environment& changes = {}) {
        Environment env = {{"DISPLAY", std::nullopt},
                           {"WAYLAND_DISPLAY", std::nullopt},
                           {"SDL_VIDEODRIVER", "dummy"},
                           {"SDL_AUDIODRIVER", "dummy"},
                           {"SDL_RENDER_DRIVER", "software"},
                           {"CASTING_ATTRIBUTION_KEY", std::nullopt},
                           {"HOME", (dir / "home").string()},
                           {"XDG_DATA_HOME", (dir / "home" / "data").string()},
                           {"LSAN_OPTIONS", "suppressions=" + (dir / "lsan.supp").string()}};
        env.insert(env.end(), changes.begin(), changes.end());
        const fs::path outPath = dir / "stdout";
        const fs::path errPath = dir / "stderr";
        const pid_t child = ::fork();
        if (child == 0) {
            const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            ::dup2(out, 1);
            ::dup2(err, 2);
            for (const auto& [name, value] : env) {
                if (value) {
                    ::setenv(name.c_str(), value->c_str(), 1);
                } else {
                    ::unsetenv(name.c_str());
                }
            }
            std::vector<char*> argv{const_cast<char*>(CASTING_BINARY)};
            for (const std::string& a : args) {
                argv.push_back(const_cast<char*>(a.c_str()));
            }
            argv.push_back(nullptr);
            ::execv(CASTING_BINARY, argv.data());
            ::_exit(127);
        }
        // A guard against a run that never ends (an invisible window, say):
        // it is killed rather than left behind, and the test fails.
        Outcome outcome;
        int wstatus = 0;
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (::waitpid(child, &wstatus, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > giveUp) {
                ::kill(child, SIGKILL);
                ::waitpid(child, &wstatus, 0);
                ADD_FAILURE() << "casting did not end";
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        if (WIFEXITED(wstatus)) {
            outcome.status = WEXITSTATUS(wstatus);
        }
        outcome.out = readFile(outPath);
        outcome.err = readFile(errPath);
        return outcome;
    }

    fs::path dir;
};

// Each refusal: exit 2, nothing on standard output, one line on standard
// error that names the option.
TEST_F(CommandLine, BadInputExitsTwoWithOneLineNamingTheOption) {
    const std::string under = (dir / "file" / "x").string();  // a path under a regular file
    const std::string save = (dir / "save.db").string();
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    const Case cases[] = {
        {{"--frobnicate"}, "casting: unknown option '--frobnicate'"},
        {{"dance"}, "casting: unknown command 'dance'"},
        {{"--seed=x"}, "casting: option --seed: 'x' is not a whole number"},
        {{"--seed"}, "casting: option --seed needs a value"},
        {{"--headless=yes"}, "casting: option --headless takes no value"},
        {{"progress", "--bot", "perfect"}, "option --bot is not an option of casting progress"},
        {{"country", "--seed", "3"}, "option --seed is not an option of casting country"},
        {{"crowd", "--code", "DE"}, "option --code is not an option of casting crowd"},
        {{"--headless", "--bot", "perfect", "--save", save, "--screenshot", under},
         "casting: option --screenshot: cannot create the folder"},
        {{"--screenshot", under, "--save", save}, "casting: option --screenshot: cannot create"},
        {{"--headless", "--bot", "perfect", "--save", save, "--transcript", under},
         "casting: option --transcript: cannot write"},
        {{"--bot", "perfect", "--save", save, "--transcript", under},
         "casting: option --transcript: cannot write"},
        {{"crowd", "--headless", "--data", (dir / "missing").string()},
         "casting crowd: " + (dir / "missing").string()},
        {{"crowd", "--headless", "--screenshot", under},
         "casting crowd: option --screenshot: cannot create"},
        {{"crowd", "--screenshot", under}, "casting crowd: option --screenshot: cannot create"},
        {{"country", "--code", "GBR"}, "casting country: --code \"GBR\""},
    };
    for (const Case& c : cases) {
        std::string shown;
        for (const std::string& a : c.args) {
            shown += a + " ";
        }
        SCOPED_TRACE(shown);
        const Outcome o = run(c.args);
        EXPECT_EQ(o.status, 2);
        EXPECT_EQ(o.out, "");
        EXPECT_EQ(lineCount(o.err), 1u) << o.err;
        EXPECT_NE(o.err.find(c.message), std::string::npos) << o.err;
    }
}

TEST_F(CommandLine, VersionHelpAndOptionsWithAnEqualsSign) {
    const Outcome version = run({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, versionText() + "\n");

    const Outcome help = run({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("\ncrowd\n"), std::string::npos);
    EXPECT_NE(help.out.find("write PNG pictures of the door"), std::string::npos);
    const Outcome crowdHelp = run({"crowd", "--help"});
    EXPECT_EQ(crowdHelp.status, 0);
    EXPECT_NE(crowdHelp.out.find("Usage: casting crowd"), std::string::npos);
    EXPECT_EQ(crowdHelp.out.find("--levels"), std::string::npos);

    const Outcome played = run({"play", "--headless", "--seed=7", "--level=0", "--swipes=R",
                                "--save=" + (dir / "save.db").string(), "--transcript=-"});
    EXPECT_EQ(played.status, 0) << played.err;
    EXPECT_NE(played.out.find(R"("seed":7)"), std::string::npos);
}

// Without --transcript a headless run still says what went wrong, and what
// each level came to; the game's trace lines stay in the transcript.
TEST_F(CommandLine, HeadlessWarningsReachStderrAndLevelsAreSummed) {
    // An install that lost one of the how-to-play panel's files still plays.
    fs::copy(std::string(CASTING_SOURCE_DIR) + "/data", dir / "data", fs::copy_options::recursive);
    fs::remove(dir / "data" / "animation" / "demo_director.json");
    const Outcome o =
        run({"--headless", "--bot", "perfect", "--levels-to-play", "2", "--seed", "3", "--save",
             (dir / "save.db").string(), "--data", (dir / "data").string()});
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.out,
              "Level 1: hired the right actor, 3 stars\nLevel 2: hired the right actor, 3 stars\n");
    EXPECT_NE(
        o.err.find("HowToPlay: " + (dir / "data" / "animation" / "demo_director.json").string() +
                   ": cannot be read"),
        std::string::npos)
        << o.err;
    for (const char* trace : {"Start Loading", "currentActor: ", "ENTRA ", "AttributionSdk"}) {
        EXPECT_EQ(o.err.find(trace), std::string::npos) << o.err;
    }
}

// A display that does not answer is no display: the demo plays instead of
// an invisible window, on a save of its own that starts empty every time.
TEST_F(CommandLine, WithoutAWorkingDisplayTheDemoPlaysOnAPrivateSave) {
    const std::string demo =
        "Level 1: hired the right actor, 3 stars\n"
        "Level 2: hired the right actor, 3 stars\n"
        "Level 3: hired the right actor, 3 stars\n";
    // A save planted where the demo used to keep its own, behind a symlink.
    const fs::path tmp = dir / "tmp";
    fs::create_directories(tmp);
    const fs::path victim = dir / "someone-elses.db";
    engine::SqliteStore({.path = victim}).setInt("LastLevel", 5);
    fs::create_symlink(victim, tmp / "casting-demo.db");
    const std::pair<const char*, Environment> setups[] = {
        {"no display", {{"SDL_VIDEODRIVER", std::nullopt}, {"TMPDIR", tmp.string()}}},
        {"a display that does not answer",
         {{"SDL_VIDEODRIVER", std::nullopt}, {"DISPLAY", ":65000"}, {"TMPDIR", tmp.string()}}},
        {"a missing TMPDIR",
         {{"SDL_VIDEODRIVER", std::nullopt}, {"TMPDIR", (dir / "missing").string()}}},
    };
    for (const auto& [name, env] : setups) {
        SCOPED_TRACE(name);
        for (int again = 0; again < 2; ++again) {
            const Outcome o = run({}, env);
            EXPECT_EQ(o.status, 0) << o.err;
            EXPECT_EQ(o.out, demo);
            EXPECT_NE(o.err.find("playing a headless demo instead"), std::string::npos) << o.err;
        }
    }
    EXPECT_EQ(engine::SqliteStore({.path = victim}).getInt("LastLevel"), 5);
    EXPECT_FALSE(fs::exists(dir / "home" / "data" / "casting" / "progress.db"));
    EXPECT_FALSE(fs::exists(dir / "missing"));

    // A video driver chosen in the environment is respected: the window
    // opens on it (and shows the menu for two seconds).
    const Outcome window = run({"--screenshot", (dir / "shots").string()});
    EXPECT_EQ(window.status, 0) << window.err;
    EXPECT_EQ(window.err.find("headless demo"), std::string::npos) << window.err;
    EXPECT_TRUE(fs::exists(dir / "shots" / "window.png"));
}

// The shell completion offers each command exactly the options the parser
// takes.
TEST_F(CommandLine, BashCompletionOffersEveryCommandItsOwnOptions) {
    const std::string script = std::string(CASTING_SOURCE_DIR) + "/dist/casting.bash";
    ASSERT_TRUE(fs::exists(script));
    for (const CommandOptions& command : commandOptionNames()) {
        SCOPED_TRACE(command.command);
        const fs::path out = dir / "completion";
        std::ofstream(dir / "complete.sh")
            << "source '" << script << "'\n"
            << "COMP_WORDS=(casting " << command.command << " --)\nCOMP_CWORD=2\n_casting\n"
            << "printf '%s\\n' \"${COMPREPLY[@]}\" > '" << out.string() << "'\n";
        ASSERT_EQ(std::system(("bash '" + (dir / "complete.sh").string() + "'").c_str()), 0);
        std::set<std::string> offered;
        std::istringstream lines(readFile(out));
        for (std::string line; std::getline(lines, line);) {
            offered.insert(line);
        }
        EXPECT_EQ(offered, std::set<std::string>(command.options.begin(), command.options.end()));
    }
}

}  // namespace
}  // namespace casting::app
