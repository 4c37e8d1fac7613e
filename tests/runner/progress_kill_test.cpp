// The game's own progress writes under SIGKILL: wherever a kill lands, the
// next launch finds a progress the game could have reached, and every value
// the transcript reported is on disk.
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <map>
#include <random>
#include <string>

#include <nlohmann/json.hpp>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "cli/options.h"
#include "engine/log.h"
#include "engine/store.h"
#include "runner/game_runner.h"

namespace casting::app {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

constexpr int kButtons = 30;  // the shipped grid: ten rows of three

using Progress = std::map<std::string, std::int32_t>;

Progress readProgress(const fs::path& path) {
    engine::LogCapture quiet;
    engine::SqliteStore store({.path = path, .readOnly = true});
    Progress out;
    for (const std::string& key : store.keys()) {
        out[key] = store.getInt(key, -1);
    }
    return out;
}

std::string show(const Progress& p) {
    std::string out;
    for (const auto& [key, value] : p) {
        out += key + "=" + std::to_string(value) + " ";
    }
    return out;
}

// The states the perfect bot can leave, playing on from its save: nothing
// yet, or every button set up and levels 0..k-1 won with three stars
// (k = "LastLevel", absent before the first win; the last level may be won
// without moving "LastLevel"). Returns why `p` is none of them.
std::string unreachable(const Progress& p) {
    if (p.empty()) {
        return {};
    }
    const int k = p.contains("LastLevel") ? p.at("LastLevel") : 0;
    if (p.contains("LastLevel") && (k < 1 || k >= kButtons)) {
        return "LastLevel out of range";
    }
    Progress expected;
    for (int n = 0; n < kButtons; ++n) {
        expected["UnlockedLevel" + std::to_string(n)] = n <= k ? 1 : 0;
        if (n < k) {
            expected["LevelScore" + std::to_string(n)] = 3;
        }
    }
    if (k > 0) {
        expected["LastLevel"] = k;
    }
    if (k == kButtons - 1 && p.contains("LevelScore" + std::to_string(k))) {
        expected["LevelScore" + std::to_string(k)] = 3;
    }
    return p == expected ? std::string() : "expected " + show(expected);
}

// A child plays the shipped game headless with the perfect bot, on from the
// save, its transcript coming through a pipe. The parent kills it right
// after a chosen "store" event, which lands the kill in or just after the
// commits of a level's end or of the first-run set-up.
TEST(ProgressUnderKill, EveryKillLeavesAReachableProgressWithEveryReportedValue) {
    const fs::path dir =
        fs::temp_directory_path() / ("casting-progress-kill-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    const fs::path save = dir / "progress.db";

#if defined(__SANITIZE_ADDRESS__)
    constexpr int kTrials = 30;  // every child boots the game under the sanitizer
#else
    constexpr int kTrials = 100;
#endif
    std::mt19937 rng(20261224);
    std::map<std::string, int> outcomes;
    Progress before;
    for (int trial = 0; trial < kTrials; ++trial) {
        SCOPED_TRACE("trial " + std::to_string(trial));
        const bool fresh = trial % 12 == 0 || before.contains("LevelScore29");
        if (fresh) {
            for (const char* suffix : {"", "-wal", "-shm"}) {
                fs::remove(save.string() + suffix);
            }
            before.clear();
        }
        // On a fresh save the set-up is one batch of 31 values; after it
        // every launch writes level 0's unlock, and each win three values.
        const int killAfter = std::uniform_int_distribution<int>(1, fresh ? 40 : 8)(rng);
        const int extraMicros = std::uniform_int_distribution<int>(0, 1)(rng) * 200;

        int pipeFds[2];
        ASSERT_EQ(::pipe(pipeFds), 0);
        const pid_t child = ::fork();
        if (child == 0) {
            ::close(pipeFds[0]);
            std::FILE* out = ::fdopen(pipeFds[1], "w");
            std::FILE* err = std::fopen("/dev/null", "w");
            const ParseResult parsed = parseOptions(
                {"play", "--headless", "--save", save.string(), "--bot", "perfect",
                 "--levels-to-play", "40", "--seed", std::to_string(trial), "--transcript", "-"});
            std::_Exit(parsed ? runHeadlessPlay(parsed.options, out, err) : 100);
        }
        ::close(pipeFds[1]);
        std::FILE* in = ::fdopen(pipeFds[0], "r");
        Progress reported;
        int stores = 0;
        bool killed = false;
        char* line = nullptr;
        std::size_t capacity = 0;
        while (::getline(&line, &capacity, in) > 0) {
            const json event = json::parse(line, nullptr, false);
            if (event.is_discarded() || event.value("type", "") != "store") {
                continue;
            }
            reported[event["key"].get<std::string>()] = event["value"].get<std::int32_t>();
            if (++stores == killAfter && !killed) {
                if (extraMicros > 0) {
                    ::usleep(static_cast<useconds_t>(extraMicros));
                }
                ::kill(child, SIGKILL);
                killed = true;
            }
        }
        std::free(line);
        std::fclose(in);
        int status = 0;
        ::waitpid(child, &status, 0);
        if (!killed) {
            ::kill(child, SIGKILL);
        }

        const Progress after = readProgress(save);
        ASSERT_EQ(unreachable(after), "") << "found " << show(after);
        // What the transcript told is on disk, over what the save held.
        Progress told = before;
        for (const auto& [key, value] : reported) {
            told[key] = value;
        }
        for (const auto& [key, value] : told) {
            ASSERT_TRUE(after.contains(key) && after.at(key) >= value)
                << key << " was reported as " << value << "; found " << show(after);
        }
        if (after.empty()) {
            ++outcomes["killed before the first commit"];
        } else if (after != told) {
            ++outcomes["killed after a commit it had not reported yet"];
        } else if (WIFSIGNALED(status)) {
            ++outcomes["killed with every commit reported"];
        } else {
            ++outcomes["ended before the kill"];
        }
        before = after;
    }
    fs::remove_all(dir);
    std::string summary;
    for (const auto& [outcome, count] : outcomes) {
        summary += "  " + outcome + ": " + std::to_string(count) + "\n";
    }
    std::printf("%d kills:\n%s", kTrials, summary.c_str());
    // Guards against a run in which no kill met a commit at all.
    EXPECT_GT(outcomes["killed after a commit it had not reported yet"] +
                  outcomes["killed with every commit reported"],
              kTrials / 2)
        << summary;
}

}  // namespace
}  // namespace casting::app
