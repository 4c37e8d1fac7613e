/*
 * Runs the country command inside the test process and checks its exit status, its one line of
 * JSON and its error text. Arguments go through the real option parser, the command writes to two
 * temporary files, and these are read back into a CommandRun, which the JSON helper then checks
 * and parses. A loopback HTTP server plays the lookup services, and its request count shows
 * whether a run went to the network. Runs within one test can share a save file, so their order
 * matters: a later run sees what an earlier one stored.
 */
#include "cli/country_command.h"

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>
#include <unistd.h>

#include <gtest/gtest.h>

#include "cli/options.h"
#include "engine/log.h"
#include "engine/store.h"
#include "support/loopback_server.h"

namespace casting::app {
namespace {

using test::LoopbackServer;

// The coordinates are strings here, while the printed object is expected to hold numbers. They
// also differ from the 54.0 and -2.0 printed for a code given by hand, so a test can tell the two
// sources apart.
constexpr const char* kGbReply =
    R"({"geoplugin_countryCode":"GB","geoplugin_latitude":"51.5","geoplugin_longitude":"-0.1276"})";

struct CommandRun {
    int status = -1;
    std::string output;
    std::string errors;
};

// Takes over the stream and closes it, so the caller must not use it again. The rewind is needed
// because writing leaves the position at the end of the text.
std::string readAll(std::FILE* file) {
    std::string text;
    std::rewind(file);
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;) {
        text.append(buffer, n);
    }
    std::fclose(file);
    return text;
}

// Parses the arguments as the executable does and runs the command.
CommandRun runCountry(std::vector<std::string> args) {
    args.insert(args.begin(), "country");
    const ParseResult parsed = parseOptions(args);
    // EXPECT is used because the ASSERT macros return without a value and so cannot stand in a
    // function that returns one.
    EXPECT_TRUE(parsed) << parsed.error;
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    CommandRun run;
    run.status = runCountryCommand(parsed.options, out, err);
    run.output = readAll(out);
    run.errors = readAll(err);
    return run;
}

// Ordered JSON keeps the printed key order, so comparing whole objects checks the order of the
// fields too. Text that does not parse gives a discarded value here instead of an exception.
nlohmann::ordered_json parsedOutput(const CommandRun& run, int status = 0) {
    EXPECT_EQ(run.status, status) << run.errors;
    EXPECT_TRUE(run.output.ends_with("\n"));
    // The first newline must also be the last character. Empty output would pass this check, as
    // npos equals 0 - 1 in size_t, but the check above catches it.
    EXPECT_EQ(run.output.find('\n'), run.output.size() - 1) << "one line expected";
    return nlohmann::ordered_json::parse(run.output, nullptr, false);
}

class CountryCommandTest : public ::testing::Test {
  protected:
    CountryCommandTest() {
        // The two services name different countries, GB by address and FR by coordinates, so the
        // printed code tells which of them answered.
        server.route("/json.gp", {.body = kGbReply, .contentType = "application/json"});
        server.route("/countryCode", {.body = "FR\n"});
    }
    // A test that made no save needs no special case: remove returns false for a file that does
    // not exist.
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
    // The store is a temporary, destroyed at the end of this statement, before the next run opens
    // the same file.
    EXPECT_EQ(engine::SqliteStore({.path = savePath}).getString("CountryCode"), "GB");

    // The stored code answers the next run; the service is not asked again.
    server.route("/json.gp", {.body = R"({"geoplugin_countryCode":"DE"})"});
    const auto second = parsedOutput(runCountry(
        {"--ip-url", server.url("/json.gp"), "--allow-http", "--save", savePath.string()}));
    EXPECT_EQ(second["countryCode"], "GB");
    EXPECT_EQ(server.requestCount(), 1);

    // Without --save nothing is read or written.
    const auto third =
        parsedOutput(runCountry({"--ip-url", server.url("/json.gp"), "--allow-http"}));
    // DE shows that the new reply is being served, so the GB of the second run came from the save.
    EXPECT_EQ(third["countryCode"], "DE");
    EXPECT_EQ(engine::SqliteStore({.path = savePath}).getString("CountryCode"), "GB");
}

// Each way of finding nothing prints the same object, exits 1 and says on
// stderr why.
TEST_F(CountryCommandTest, NothingFoundExitsOneAndSaysWhyOnStderr) {
    const std::string refused =
        "http://127.0.0.1:" + std::to_string(test::closedLoopbackPort()) + "/json.gp";
    server.route("/500", {.status = 500, .body = "oops"});
    // One byte over the limit: 2^20 + 1 = 1048577 against 1048576.
    server.route("/huge", {.body = std::string((std::size_t{1} << 20) + 1, ' ')});
    server.route("/badcode", {.body = R"({"geoplugin_countryCode":"G1"})"});
    const std::pair<std::string, const char*> cases[] = {
        {refused, "127.0.0.1"},  // curl's own reason names the address
        {server.url("/500"), "HTTP status 500"},
        {server.url("/huge"), "larger than 1048576 bytes"},
        {server.url("/badcode"), "\"G1\", which is not a two-letter code"},
    };
    for (const auto& [url, reason] : cases) {
        SCOPED_TRACE(url);
        // Coordinates could still find a country after the address lookup fails, as the reverse
        // geocoding test shows, so the location is switched off.
        const CommandRun run = runCountry({"--ip-url", url, "--allow-http", "--location", "off"});
        const auto result = parsedOutput(run, 1);
        EXPECT_EQ(result["countryCode"], "XX");
        EXPECT_EQ(result["statusMessage"], "Could not determine Location");
        EXPECT_EQ(result["success"], false);
        EXPECT_NE(run.errors.find(reason), std::string::npos) << run.errors;
    }
}

// A city name in Latin-1 spoils the city only; the code beside it stands.
TEST_F(CountryCommandTest, BytesThatAreNotUtf8ElsewhereKeepTheCode) {
    // The byte F6 followed by l is not valid UTF-8. The escape ends there because l is not a hex
    // digit; a letter from a to f would be read as part of it.
    server.route("/json.gp", {.body = "{\"geoplugin_city\":\"K\xF6ln\",\"geoplugin_countryCode\":"
                                      "\"DE\",\"geoplugin_latitude\":\"50.9\","
                                      "\"geoplugin_longitude\":\"6.95\"}"});
    const auto result =
        parsedOutput(runCountry({"--ip-url", server.url("/json.gp"), "--allow-http"}));
    EXPECT_EQ(result["countryCode"], "DE");
    EXPECT_EQ(result["countryName"], "Germany");
    EXPECT_EQ(result["lat"], 50.9);
}

// Codes are upper case everywhere: a lower-case one from the caller, a
// service or an older save is read as the code it spells.
TEST_F(CountryCommandTest, LowerCaseCodesAreTakenInUpperCase) {
    const auto given = parsedOutput(runCountry({"--code", "fr"}));
    EXPECT_EQ(given["countryCode"], "FR");
    EXPECT_EQ(given["countryName"], "France");

    server.route("/json.gp", {.body = R"({"geoplugin_countryCode":"gb"})"});
    const auto fromIp = parsedOutput(runCountry(
        {"--ip-url", server.url("/json.gp"), "--allow-http", "--save", savePath.string()}));
    EXPECT_EQ(fromIp["countryCode"], "GB");
    EXPECT_EQ(fromIp["countryName"], "United Kingdom");
    EXPECT_EQ(engine::SqliteStore({.path = savePath}).getString("CountryCode"), "GB");

    // Written straight to the store to imitate a lower-case save. The run below must print IT and
    // also leave it in upper case in the file.
    engine::SqliteStore({.path = savePath}).setString("CountryCode", "it");
    const auto stored = parsedOutput(runCountry(
        {"--ip-url", server.url("/json.gp"), "--allow-http", "--save", savePath.string()}));
    EXPECT_EQ(stored["countryCode"], "IT");
    EXPECT_EQ(stored["countryName"], "Italy");
    EXPECT_EQ(engine::SqliteStore({.path = savePath}).getString("CountryCode"), "IT");
    // Only the gb lookup reached the server: the given code needed none, and the stored one
    // answered the last run.
    EXPECT_EQ(server.requestCount(), 1);
}

TEST_F(CountryCommandTest, LocationIsReverseGeocoded) {
    server.route("/json.gp", {.status = 404, .body = "gone"});
    const auto result = parsedOutput(
        runCountry({"--ip-url", server.url("/json.gp"), "--geocoding-url",
                    server.url("/countryCode"), "--allow-http", "--location", "48.85,2.35"}));
    EXPECT_EQ(result["countryCode"], "FR");
    EXPECT_EQ(result["lng"], 2.35);
    EXPECT_EQ(result["lat"], 48.85);
    // Stops the test here if nothing was requested, since back() needs a non-empty list.
    ASSERT_FALSE(server.targets().empty());
    EXPECT_EQ(server.targets().back(), "/countryCode?lat=48.85&lng=2.35");
}

TEST_F(CountryCommandTest, UnusableOptionsExitTwoWithoutSearching) {
    // These rows pass the option parser, which runCountry checks, and are refused by the command
    // itself. The faulty option must come first in a row, because the error text is matched
    // against args[0].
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
        EXPECT_NE(run.errors.find("casting country: " + args[0]), std::string::npos) << run.errors;
    }
    EXPECT_EQ(server.requestCount(), 0);
}

}  // namespace
}  // namespace casting::app
