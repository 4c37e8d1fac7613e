/*
 * Runs the country command in process against a loopback server and checks the exit status, the
 * JSON line it prints and the code it stores. runCountry() parses and runs the arguments,
 * parsedOutput() checks the shape of a successful run, and the fixture supplies the two services
 * and a save path of its own. The server's request count shows whether a run asked a service at
 * all.
 */
#include "app/country_command.h"

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>
#include <unistd.h>

#include <gtest/gtest.h>

#include "app/options.h"
#include "engine/log.h"
#include "engine/store.h"
#include "support/loopback_server.h"

namespace casting::app {
namespace {

using test::LoopbackServer;

// The coordinates are strings here, while the tests expect the command to print numbers.
constexpr const char* kGbReply =
    R"({"geoplugin_countryCode":"GB","geoplugin_latitude":"51.5","geoplugin_longitude":"-0.1276"})";

struct CommandRun {
    int status = -1;
    std::string output;
};

// Parses the arguments as the executable does and runs the command.
CommandRun runCountry(std::vector<std::string> args) {
    args.insert(args.begin(), "country");
    const ParseResult parsed = parseOptions(args);
    // Arguments the parser refuses fail the test here. EXPECT is used because ASSERT cannot leave
    // a function that returns a value.
    EXPECT_TRUE(parsed) << parsed.error;
    std::FILE* out = std::tmpfile();
    CommandRun run;
    run.status = runCountryCommand(parsed.options, out);
    std::rewind(out);
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, out)) > 0;) {
        run.output.append(buffer, n);
    }
    std::fclose(out);
    return run;
}

// A successful run prints one line, ended by its only newline. The parser is told not to throw, so
// bad JSON comes back as a discarded value instead of an exception.
nlohmann::ordered_json parsedOutput(const CommandRun& run) {
    EXPECT_EQ(run.status, 0);
    EXPECT_TRUE(run.output.ends_with("\n"));
    EXPECT_EQ(run.output.find('\n'), run.output.size() - 1) << "one line expected";
    return nlohmann::ordered_json::parse(run.output, nullptr, false);
}

class CountryCommandTest : public ::testing::Test {
  protected:
    CountryCommandTest() {
        server.route("/json.gp", {.body = kGbReply, .contentType = "application/json"});
        server.route("/countryCode", {.body = "FR\n"});
    }
    ~CountryCommandTest() override { std::filesystem::remove(savePath); }

    engine::LogCapture log;
    LoopbackServer server;
    // Test processes run side by side and may place the fixture at the same
    // address, so the process id keeps their saves apart.
    const std::filesystem::path savePath =
        std::filesystem::temp_directory_path() /
        ("country_command_" + std::to_string(::getpid()) + "_" +
         std::to_string(reinterpret_cast<std::uintptr_t>(this)) + ".db");
};

TEST_F(CountryCommandTest, GivenCodePrintsEveryFieldWithoutNetwork) {
    const auto result = parsedOutput(runCountry({"--code", "UK"}));
    // ordered_json keeps its keys in order and compares them so, which also fixes the order of the
    // printed fields. The code UK is printed as GB.
    const nlohmann::ordered_json expected = {{"countryCode", "GB"},
                                             {"countryName", "United Kingdom"},
                                             {"continentName", "Europe"},
                                             {"lng", -2.0},
                                             {"lat", 54.0},
                                             {"statusMessage", ""},
                                             {"success", true}};
    EXPECT_EQ(result, expected);
    EXPECT_EQ(server.requestCount(), 0);
}

TEST_F(CountryCommandTest, IpLookupIsSavedAndReusedWithSave) {
    const auto first = parsedOutput(runCountry(
        {"--ip-url", server.url("/json.gp"), "--allow-http", "--save", savePath.string()}));
    EXPECT_EQ(first["countryCode"], "GB");
    EXPECT_EQ(first["lng"], -0.1276);
    EXPECT_EQ(first["lat"], 51.5);
    EXPECT_EQ(first["success"], true);
    EXPECT_EQ(server.requestCount(), 1);
    EXPECT_EQ(engine::SqliteStore({.path = savePath}).getString("CountryCode"), "GB");

    // The stored code answers the next run; the service is not asked again.
    server.route("/json.gp", {.body = R"({"geoplugin_countryCode":"DE"})"});
    const auto second = parsedOutput(runCountry(
        {"--ip-url", server.url("/json.gp"), "--allow-http", "--save", savePath.string()}));
    // The service would now say DE, so GB can only have come from the save.
    EXPECT_EQ(second["countryCode"], "GB");
    EXPECT_EQ(server.requestCount(), 1);

    // Without --save nothing is read or written.
    const auto third =
        parsedOutput(runCountry({"--ip-url", server.url("/json.gp"), "--allow-http"}));
    EXPECT_EQ(third["countryCode"], "DE");
    EXPECT_EQ(engine::SqliteStore({.path = savePath}).getString("CountryCode"), "GB");
}

// A refused connection and a location turned off leave the search nothing to go on. That is a
// result, told by success and statusMessage, and not an error of the command, so parsedOutput()
// still expects status 0.
TEST_F(CountryCommandTest, NothingFoundStillExitsZero) {
    const std::string refused =
        "http://127.0.0.1:" + std::to_string(test::closedLoopbackPort()) + "/json.gp";
    const auto result =
        parsedOutput(runCountry({"--ip-url", refused, "--allow-http", "--location", "off"}));
    EXPECT_EQ(result["countryCode"], "XX");
    EXPECT_EQ(result["statusMessage"], "Could not determine Location");
    EXPECT_EQ(result["success"], false);
}

TEST_F(CountryCommandTest, LocationIsReverseGeocoded) {
    // With the IP service failing, the answer has to come from the given location, latitude first.
    // The service's reply ends in a newline that must not reach the printed code.
    server.route("/json.gp", {.status = 404, .body = "gone"});
    const auto result = parsedOutput(
        runCountry({"--ip-url", server.url("/json.gp"), "--geocoding-url",
                    server.url("/countryCode"), "--allow-http", "--location", "48.85,2.35"}));
    EXPECT_EQ(result["countryCode"], "FR");
    EXPECT_EQ(result["lng"], 2.35);
    EXPECT_EQ(result["lat"], 48.85);
    // back() on an empty list is undefined, so this check has to stop the test.
    ASSERT_FALSE(server.targets().empty());
    EXPECT_EQ(server.targets().back(), "/countryCode?lat=48.85&lng=2.35");
}

// Each case must get through parseOptions(), which runCountry() checks, so it is the command
// itself that refuses it with status 2. One case points at the running server, where a search
// would show in the request count.
TEST_F(CountryCommandTest, UnusableOptionsExitTwoWithoutSearching) {
    const std::vector<std::vector<std::string>> cases = {
        {"--code", "GBR"},
        {"--code", "../"},
        {"--ip-url", "ftp://127.0.0.1/json.gp"},
        {"--ip-url", server.url("/json.gp")},  // http without --allow-http
        {"--geocoding-url", "not a url", "--allow-http"},
        {"--location", "north"},
        {"--location", "91,0"},
    };
    for (const auto& args : cases) {
        SCOPED_TRACE(args[1]);
        const CommandRun run = runCountry(args);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.output, "");
    }
    EXPECT_EQ(server.requestCount(), 0);
}

}  // namespace
}  // namespace casting::app
