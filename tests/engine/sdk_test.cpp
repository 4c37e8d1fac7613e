/*
 * Tests two services registered on an Engine, then the sink that writes events to a file and the
 * choice of its default path. Both services share one in-memory sink, so the tests read records
 * back by index, and the order of calls decides which record is which. Initialising the social
 * service takes effect only when the engine steps, while the attribution calls answer at once. The
 * file tests each work in a folder of their own, and the path test changes the process environment
 * and puts it back.
 */
#include "engine/sdk.h"

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>

#include <gtest/gtest.h>

#include "engine/log.h"

namespace engine {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// A file that cannot be opened gives an empty vector. getline strips the newline, so "keep\n"
// reads as the single line "keep".
std::vector<std::string> readLines(const fs::path& path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

class Sdks : public ::testing::Test {
  protected:
    Engine engine;
    // Members initialise in declaration order, so the engine and the sink must stay above the two
    // services built from them.
    std::shared_ptr<MemoryEventSink> sink = std::make_shared<MemoryEventSink>();
    SocialSdk& social = engine.addService<SocialSdk>(engine, sink);
    AttributionSdk& attribution = engine.addService<AttributionSdk>(engine, sink);
};

TEST_F(Sdks, SocialInitCompletesInTheNextFrameAndRunsEveryCallbackOnce) {
    int calls = 0;
    social.init([&] { ++calls; });
    social.init();  // an empty callback is allowed
    EXPECT_FALSE(social.isInitialized());
    EXPECT_EQ(calls, 0);

    LogCapture log;
    social.logAppEvent("Early");
    EXPECT_TRUE(log.contains("'Early' dropped"));
    EXPECT_TRUE(sink->lines().empty());

    engine.step();
    EXPECT_TRUE(social.isInitialized());
    EXPECT_EQ(calls, 1);
    // Further frames would show a callback that stayed queued after its first run.
    engine.stepFrames(2);
    EXPECT_EQ(calls, 1);
    // Two init calls still leave one record. ASSERT stops the test here, before record(0) could
    // index an empty sink.
    ASSERT_EQ(sink->lines().size(), 1u);
    EXPECT_EQ(sink->record(0)["event"], "initialized");
    EXPECT_EQ(sink->record(0)["frame"], 1);
}

TEST_F(Sdks, SocialAppEventsAreRecordedWithValueAndTypedParameters) {
    social.init();
    engine.step();
    social.logAppEvent("Level", 1.0f,
                       {{"LevelNumber", std::int64_t{3}}, {"Stars", 2.5}, {"Mode", "tutorial"}});
    social.logAppEvent("TutorialCompleted");

    // The initialisation record comes first, so the two events are records 1 and 2.
    ASSERT_EQ(sink->lines().size(), 3u);
    const json level = sink->record(1);
    EXPECT_EQ(level["sdk"], "social");
    EXPECT_EQ(level["event"], "appEvent");
    EXPECT_EQ(level["name"], "Level");
    EXPECT_EQ(level["valueToSum"], 1.0);
    EXPECT_EQ(level["parameters"],
              (json{{"LevelNumber", 3}, {"Stars", 2.5}, {"Mode", "tutorial"}}));
    // nlohmann::json treats 3 and 3.0 as equal, so the comparison above would miss an integer that
    // had turned into a float.
    EXPECT_TRUE(level["parameters"]["LevelNumber"].is_number_integer());
    // No step ran since initialisation completed, so the event carries the same frame, 1.
    EXPECT_EQ(level["frame"], 1);

    const json tutorial = sink->record(2);
    EXPECT_FALSE(tutorial.contains("valueToSum")) << "no value given, none written";
    EXPECT_EQ(tutorial["parameters"], json::object());
    for (const std::string& line : sink->lines()) {
        // In a file with one object per line, a raw newline would split a record in two.
        EXPECT_EQ(line.find('\n'), std::string::npos);
    }
}

TEST_F(Sdks, SocialRefusesEventsJsonCannotHold) {
    social.init();
    engine.step();
    // JSON has no notation for NaN or infinity.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* name;
        std::optional<float> value;
        AppEventParameters parameters;
        const char* fragment;
    };
    // Each case breaks one thing only: the nameless event has a valid value, and the infinite
    // parameter comes with a valid name and value.
    const std::vector<Case> cases = {
        {"", 1.0f, {}, "no name"},
        {"NaNValue", nan, {}, "value to sum"},
        {"InfParam", 1.0f, {{"x", std::numeric_limits<double>::infinity()}}, "parameter 'x'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fragment);
        // A new capture for each case keeps an earlier message from satisfying a later check.
        LogCapture log;
        social.logAppEvent(c.name, c.value, c.parameters);
        EXPECT_TRUE(log.contains(c.fragment));
    }
    EXPECT_EQ(sink->lines().size(), 1u) << "only the initialisation record";
}

TEST_F(Sdks, AttributionNeverWritesOrLogsTheDeveloperKey) {
    const std::string key = "AbCdEfGhIjKlMnOpQrStUv";
    // Capturing starts before the first call, so the messages of refused calls are searched for
    // the key too.
    LogCapture log;
    EXPECT_FALSE(attribution.start()) << "start before init is refused";
    EXPECT_FALSE(attribution.init("", "com.example.game"));
    EXPECT_FALSE(attribution.init(key, ""));
    EXPECT_FALSE(attribution.isInitialized());

    EXPECT_TRUE(attribution.init(key, "com.example.game"));
    EXPECT_FALSE(attribution.init(key, "com.example.game")) << "a second init is refused";
    EXPECT_TRUE(attribution.start());
    // Starting again succeeds but writes nothing, which is why two records are expected below.
    EXPECT_TRUE(attribution.start());
    EXPECT_TRUE(attribution.isStarted());

    ASSERT_EQ(sink->lines().size(), 2u) << "init and one start";
    const json init = sink->record(0);
    EXPECT_EQ(init["sdk"], "attribution");
    EXPECT_EQ(init["event"], "init");
    EXPECT_EQ(init["appId"], "com.example.game");
    EXPECT_EQ(init["keyFingerprint"], AttributionSdk::keyFingerprint(key));
    EXPECT_EQ(init["keyFingerprint"].get<std::string>().size(), 8u);
    // The two keys differ only in their last character, so a fingerprint taken from the beginning
    // alone would fail here.
    EXPECT_NE(AttributionSdk::keyFingerprint(key),
              AttributionSdk::keyFingerprint("AbCdEfGhIjKlMnOpQrStUw"));
    EXPECT_EQ(sink->record(1)["event"], "start");

    // Four calls above are refused: the early start, two inits with an empty argument and the
    // repeated init. Requiring their lines keeps the log search below from passing on an empty
    // log.
    ASSERT_GE(log.lines().size(), 4u);
    // Whole key and any long piece of it: a truncated copy would leak as well.
    const std::string piece = key.substr(4, 10);
    for (const std::string& line : sink->lines()) {
        EXPECT_EQ(line.find(piece), std::string::npos) << line;
    }
    for (const std::string& line : log.lines()) {
        EXPECT_EQ(line.find(piece), std::string::npos) << line;
    }
}

class EventFiles : public ::testing::Test {
  protected:
    void SetUp() override {
        dir = fs::path(::testing::TempDir()) /
              ("events_" +
               std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        // Leftovers from an interrupted run would upset the line counts, since the sink appends.
        // The folder is not created here; tests that need it beforehand make it themselves.
        fs::remove_all(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
    fs::path dir;
};

TEST_F(EventFiles, FileSinkAppendsOneFlushedObjectPerLine) {
    const fs::path path = dir / "nested" / "events.jsonl";
    {
        // Neither the test folder nor "nested" exists yet, so opening the sink has to create both.
        JsonLinesFileSink sink({.path = path});
        ASSERT_TRUE(sink.isOpen());
        sink.write(json{{"n", 1}});
        // The line break must be written as an escape, or two writes would read back as three
        // lines.
        sink.write(json{{"text", "line\nbreak"}});
        EXPECT_EQ(readLines(path).size(), 2u) << "flushed before the sink closes";
    }
    JsonLinesFileSink again({.path = path});
    again.write(json{{"n", 3}});
    const std::vector<std::string> lines = readLines(path);
    ASSERT_EQ(lines.size(), 3u) << "a second session appends";
    EXPECT_EQ(json::parse(lines[1])["text"], "line\nbreak");
    EXPECT_EQ(json::parse(lines[2])["n"], 3);
}

TEST_F(EventFiles, UnusableFileIsReportedOnceAndEventsAreDropped) {
    fs::create_directories(dir);
    // The temporary stream closes at the end of this statement, so the file is in place before the
    // sink tries the path.
    std::ofstream(dir / "plain") << "x";
    const fs::path path = dir / "plain" / "events.jsonl";  // its folder is a file
    LogCapture log;
    JsonLinesFileSink sink({.path = path});
    EXPECT_FALSE(sink.isOpen());
    sink.write(json{{"n", 1}});
    // The failed opening and the dropped write together give one line. The capture has to exist
    // before the sink, whose constructor already tries the file.
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_TRUE(log.contains(path.string()));
}

// A symlink planted at the events path, whether it names a file or dangles,
// is never followed: the file it names stays as it was, and none is created.
TEST_F(EventFiles, SymlinkAtThePathIsNotFollowed) {
    fs::create_directories(dir);
    std::ofstream(dir / "victim") << "keep\n";
    fs::create_symlink(dir / "victim", dir / "events.jsonl");
    // Opening a dangling link for writing would normally create its target, hence the check at the
    // end that "nowhere" does not exist.
    fs::create_symlink(dir / "nowhere", dir / "dangling.jsonl");
    for (const char* name : {"events.jsonl", "dangling.jsonl"}) {
        SCOPED_TRACE(name);
        LogCapture log;
        JsonLinesFileSink sink({.path = dir / name});
        EXPECT_FALSE(sink.isOpen());
        sink.write(json{{"n", 1}});
        ASSERT_EQ(log.lines().size(), 1u);
        EXPECT_TRUE(log.contains("is a symlink")) << log.lines()[0];
    }
    EXPECT_EQ(readLines(dir / "victim"), std::vector<std::string>{"keep"});
    EXPECT_FALSE(fs::exists(dir / "nowhere"));
}

TEST(EventPath, FollowsXdgDataHomeThenHome) {
    // Copies the value, because setenv may invalidate the pointer getenv returned. nullopt keeps
    // an unset variable distinct from an empty one.
    auto saved = [](const char* name) -> std::optional<std::string> {
        const char* v = std::getenv(name);
        return v != nullptr ? std::optional<std::string>(v) : std::nullopt;
    };
    const std::optional<std::string> xdg = saved("XDG_DATA_HOME");
    const std::optional<std::string> home = saved("HOME");
    struct Case {
        const char* xdg;
        const char* home;
        fs::path expected;
    };
    // An absolute XDG_DATA_HOME wins over HOME, a relative one is ignored as if unset, and with
    // neither variable the result is a bare file name.
    const Case cases[] = {
        {"/data", "/home/u", "/data/casting/events.jsonl"},
        {"relative", "/home/u", "/home/u/.local/share/casting/events.jsonl"},
        {nullptr, "/home/u", "/home/u/.local/share/casting/events.jsonl"},
        {nullptr, nullptr, "events.jsonl"},
    };
    for (const Case& c : cases) {
        c.xdg != nullptr ? setenv("XDG_DATA_HOME", c.xdg, 1) : unsetenv("XDG_DATA_HOME");
        c.home != nullptr ? setenv("HOME", c.home, 1) : unsetenv("HOME");
        EXPECT_EQ(defaultEventsPath(), c.expected);
    }
    // The environment belongs to the whole process, so later tests would see the last case's
    // values. The loop uses EXPECT, which does not return on failure, so these lines still run.
    xdg ? setenv("XDG_DATA_HOME", xdg->c_str(), 1) : unsetenv("XDG_DATA_HOME");
    home ? setenv("HOME", home->c_str(), 1) : unsetenv("HOME");
}

}  // namespace
}  // namespace engine
