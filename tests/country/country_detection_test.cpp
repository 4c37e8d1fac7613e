/*
 * Drives the country search against a loopback HTTP server, a scripted location provider, an
 * in-memory store and a game clock stepped by hand. Most tests build a Rig, run a Locate() task to
 * its end and compare the component's fields with the log, the store and the requests the server
 * saw. Server and log belong to the fixture and outlive each Rig, so tables of cases clear the log
 * per row and compare request counts as differences. The code XX stands for no country found, and
 * a search that ends with it has success false but done true.
 */
#include "country/country_detection.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>

#include "engine/device.h"
#include "engine/engine.h"
#include "engine/http.h"
#include "engine/log.h"
#include "engine/prefs.h"
#include "engine/resources.h"
#include "engine/store.h"
#include "support/loopback_server.h"

namespace casting {
namespace {

using namespace std::chrono_literals;
using Step = engine::ScriptedLocationProvider::Step;
using test::LoopbackServer;

// Latitude and longitude are quoted strings here; the "numbers" case covers bare JSON numbers.
// Several tests expect exactly GB, -0.1276 and 51.5 from this reply, so its values and theirs must
// change together.
constexpr const char* kGbReply =
    R"({"geoplugin_request":"127.0.0.1","geoplugin_status":200,"geoplugin_regionCode":"ENG",)"
    R"("geoplugin_countryCode":"GB","geoplugin_countryName":"United Kingdom",)"
    R"("geoplugin_latitude":"51.5","geoplugin_longitude":"-0.1276","geoplugin_currencyCode":"GBP"})";

// Values the search must leave alone when no service gives coordinates.
constexpr float kOldLng = 7.0f;
// Differs from kOldLng, so swapped coordinates show, and neither is 0, which is what an unreadable
// coordinate becomes. A test can thus tell "left alone" from "set to zero".
constexpr float kOldLat = 9.0f;

// Frames of 1/60 s between two 0.2-second polls.
constexpr int kFramesPerPoll = 12;

// The addresses used with it are plain http, hence allowHttp. The 4096-byte cap is what the "body
// over the cap" case runs into, while the HTML pages of 600 and 2000 filler characters stay below
// it and are read.
engine::HttpService::Settings testHttp() {
    // The transport's own time-out is far beyond the game's 8 seconds, so
    // only the game clock decides.
    return {.connectTimeoutSeconds = 30.0f,
            .timeoutSeconds = 60.0f,
            .allowHttp = true,
            .maxBodyBytes = 4096};
}

// One engine with the services the search uses and a detection object that
// asks the test's server. Game time advances only through step(): between
// frames, settle() lets every reply the server is not holding back arrive, so
// a search's frame count never depends on the machine's speed.
struct Rig {
    // The server is held by reference and must outlive the rig. Each rig starts with an empty
    // store of its own, so a code saved by one case cannot reach the next.
    explicit Rig(const LoopbackServer& s)
        : server(s),
          http(eng.addService<engine::HttpService>(testHttp())),
          store(eng.addService<engine::Prefs>(std::make_unique<engine::MemoryStore>()).store()) {
        // The table is added before the detection component, which logs "no CountryData" when it
        // is created on an object without one. That line would break the cases that expect an
        // empty log.
        engine::SceneObject& o = eng.createScene("country").createObject("country");
        table = &o.addComponent<CountryData>();
        detection = &o.addComponent<CountryDetection>();
        // Set before a task starts, so searches ask the loopback server rather than the
        // component's own default addresses.
        detection->ipServiceUrl = server.url("/json.gp");
        detection->geocodingServiceUrl = server.url("/countryCode");
        detection->lng = kOldLng;
        detection->lat = kOldLat;
    }

    // Call it before the search starts; a rig without it has no location service at all, which is
    // a case of its own. The service runs on the engine's clock, so a step's afterSeconds are game
    // seconds. An empty script never becomes ready.
    engine::LocationService& useLocation(std::vector<Step> script) {
        return eng.addService<engine::LocationService>(
            eng.clock(), std::make_unique<engine::ScriptedLocationProvider>(std::move(script)));
    }

    // Compares the requests in flight with those the server is holding. For a held reply the
    // counts are 1 and 0 until the request has reached the server, then 1 and 1, which ends the
    // loop. Game time stands still throughout; the 5 seconds are real time and only stop a hung
    // test.
    void settle() {
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        while (http.activeCount() > static_cast<std::size_t>(server.heldCount())) {
            if (std::chrono::steady_clock::now() > deadline) {
                ADD_FAILURE() << "a loopback reply did not arrive";
                return;
            }
            // Lets the transport make progress without eng.step(), which would advance the game
            // clock and spoil the frame counts.
            http.onInput();
            std::this_thread::sleep_for(100us);
        }
    }

    // Settling comes first, so a poll that falls in this step already sees each reply the server
    // has let go.
    void frame() {
        settle();
        eng.step();
    }

    // Runs a task on the detection component to its end; the frames it took.
    int run(engine::Task task, int maxFrames = 60 * 60) {
        // The task may already finish inside this call, as a search with a usable given code does;
        // the loop below then runs no frame and the result is 0.
        const engine::TaskHandle handle = detection->startTask(std::move(task));
        int frames = 0;
        // The default limit of 3600 frames is 60 game seconds, well above the 20 seconds of the
        // location wait plus the 8 of a request. It turns a search that never ends into a failure
        // instead of a hang.
        for (settle(); handle.running() && frames < maxFrames; ++frames) {
            frame();
        }
        EXPECT_FALSE(handle.running()) << "still searching after " << frames << " frames";
        return frames;
    }

    const LoopbackServer& server;
    // Must stay above http and store: members are initialised in declaration order, and both
    // references are bound to services that live in this engine.
    engine::Engine eng;
    engine::HttpService& http;
    engine::KeyValueStore& store;
    CountryData* table = nullptr;
    CountryDetection* detection = nullptr;
};

// Googletest builds a new fixture for each test, so these default routes and an empty log are the
// starting point even after another test has replaced a route.
class CountryDetectionTest : public ::testing::Test {
  protected:
    CountryDetectionTest() {
        server.route("/json.gp", {.body = kGbReply, .contentType = "application/json"});
        // The line break after the code is deliberate: the search has to drop it and still read
        // GB.
        server.route("/countryCode", {.body = "GB\r\n"});
    }

    // Every line stays one bounded line, whatever a service sent.
    void expectBoundedLog() const {
        for (const std::string& line : log.lines()) {
            // Only the first 80 characters go into the failure text, so an overlong line does not
            // flood the report.
            EXPECT_LT(line.size(), 400u) << line.substr(0, 80);
            EXPECT_EQ(line.find('\n'), std::string::npos) << line.substr(0, 80);
        }
    }

    engine::LogCapture log;
    LoopbackServer server;
};

// ---------------------------------------------------------------------------
// IP geolocation

struct IpCase {
    const char* name;
    int status;
    std::string body;
    // "XX" marks a row that must fail; the expected success flag and status message are derived
    // from it.
    const char* code;
    float lng;
    float lat;
    // A null fragment leads to the empty-log check only in rows that find a country.
    const char* logFragment;  // nullptr: nothing logged
};

TEST_F(CountryDetectionTest, IpRepliesGiveTheirCodeOrXX) {
    // Long enough to break the 400-character limit if it were logged whole. Its line break must
    // come out as a blank, as the expected fragment "<!DOCTYPE html> <html>" shows.
    const std::string page = "<!DOCTYPE html>\n<html><body>" + std::string(600, 'p') + "</body>";
    // The valid code stands before 5000 blanks, so a search that used the first part of a cut-off
    // body would wrongly answer GB. The reply has to be refused as a whole.
    const std::string oversized =
        R"({"geoplugin_countryCode":"GB","pad":")" + std::string(5000, ' ') + R"("})";
    // Code and coordinates are judged separately. A reply without a usable code still sets the
    // coordinates, and one unreadable coordinate becomes 0 while the other is kept: "east" gives 0
    // beside 48.85. -1e39 and 4e38 lie outside a float's range of about 3.4e38 and also give 0.
    // Only when the whole reply is rejected do the old values stay.
    const IpCase cases[] = {
        {"strings", 200, kGbReply, "GB", -0.1276f, 51.5f, nullptr},
        {"blanks around every token", 200,
         "{ \"geoplugin_countryCode\" : \"DE\" ,\n  \"geoplugin_latitude\" : \" 51.2 \" ,"
         "\t\"geoplugin_longitude\":\"10.4\" }",
         "DE", 10.4f, 51.2f, nullptr},
        {"numbers", 200,
         R"({"geoplugin_countryCode":"JP","geoplugin_latitude":35.69,"geoplugin_longitude":1.397e2})",
         "JP", 139.7f, 35.69f, nullptr},
        {"numbers beyond a float", 200,
         R"({"geoplugin_countryCode":"JP","geoplugin_latitude":-1e39,"geoplugin_longitude":4e38})",
         "JP", 0.0f, 0.0f, nullptr},
        {"unreadable longitude", 200,
         R"({"geoplugin_countryCode":"FR","geoplugin_latitude":"+48.85","geoplugin_longitude":"east"})",
         "FR", 0.0f, 48.85f, nullptr},
        {"no code key", 200, R"({"geoplugin_latitude":"1.5","geoplugin_longitude":"2.5"})", "XX",
         2.5f, 1.5f, "no countryCode"},
        {"code of three letters", 200,
         R"({"geoplugin_countryCode":"GBR","geoplugin_latitude":"1","geoplugin_longitude":"2"})",
         "XX", 2.0f, 1.0f, "\"GBR\""},
        {"HTML page", 200, page, "XX", kOldLng, kOldLat, "not JSON: <!DOCTYPE html> <html>"},
        {"server error", 500, kGbReply, "XX", kOldLng, kOldLat, "HTTP status 500"},
        {"empty body", 200, "", "XX", kOldLng, kOldLat, nullptr},
        {"body over the cap", 200, oversized, "XX", kOldLng, kOldLat, "larger than 4096 bytes"},
        {"a city in Latin-1", 200,
         "{\"geoplugin_city\":\"K\xF6ln\",\"geoplugin_countryCode\":\"DE\","
         "\"geoplugin_latitude\":\"50.9\",\"geoplugin_longitude\":\"6.95\"}",
         "DE", 6.95f, 50.9f, nullptr},
        {"a lower-case code", 200,
         R"({"geoplugin_countryCode":"gb","geoplugin_latitude":"51.5","geoplugin_longitude":"0"})",
         "GB", 0.0f, 51.5f, nullptr},
    };
    for (const IpCase& c : cases) {
        SCOPED_TRACE(c.name);
        log.clear();
        server.route("/json.gp", {.status = c.status, .body = c.body});
        // The server counts across all rows, so each row looks at the difference.
        const int requestsBefore = server.requestCount();
        Rig rig(server);
        const int frames = rig.run(rig.detection->Locate());

        const CountryDetection& d = *rig.detection;
        const bool found = std::string(c.code) != "XX";
        EXPECT_EQ(d.countryCode, c.code);
        EXPECT_FLOAT_EQ(d.lng, c.lng);
        EXPECT_FLOAT_EQ(d.lat, c.lat);
        EXPECT_TRUE(d.done);
        EXPECT_EQ(d.success, found);
        EXPECT_EQ(d.statusMessage, found ? "" : "Could not determine Location");
        EXPECT_EQ(d.countryName, rig.table->GetCountryName(c.code));
        // Answered before the first poll, 0.2 s after the request.
        EXPECT_EQ(frames, kFramesPerPoll);
        EXPECT_EQ(server.requestCount() - requestsBefore, 1);
        EXPECT_EQ(server.requestLines().back(), "GET /json.gp HTTP/1.1");
        if (c.logFragment != nullptr) {
            EXPECT_TRUE(log.contains(c.logFragment));
        } else if (found) {
            // An empty body is the one row that reaches neither branch, being XX without a
            // fragment; for it only the line bounds are checked.
            EXPECT_EQ(log.lines(), std::vector<std::string>{});
        }
        expectBoundedLog();
    }
}

TEST(CountryCodeText, UpperCaseLettersOnlyAndLowerCaseIsNormalised) {
    EXPECT_TRUE(isCountryCodeText("GB"));
    EXPECT_FALSE(isCountryCodeText("gb"));
    // A length check alone would let through "<!", "G1" and the two bytes of an accented letter,
    // so both characters must be ASCII letters. "xx" passes because only the form is judged here,
    // although a search treats XX as no country.
    const std::pair<const char*, const char*> cases[] = {
        {"fr", "FR"},     {"Fr", "FR"},    {"GB", "GB"},  {"xx", "XX"},          {"G1", nullptr},
        {"GBR", nullptr}, {"<!", nullptr}, {"", nullptr}, {"\xC3\xA9", nullptr},
    };
    for (const auto& [text, code] : cases) {
        SCOPED_TRACE(text);
        const auto normalized = normalizedCountryCode(text);
        EXPECT_EQ(normalized.has_value(), code != nullptr);
        // EXPECT_EQ does not stop the test, so the optional is tested again before it is
        // dereferenced.
        if (code != nullptr && normalized) {
            EXPECT_EQ(*normalized, code);
        }
    }
}

TEST(CountryCodeText, InvalidUtf8BytesAreReplacedAndValidTextKept) {
    // U+FFFD, the replacement character, written as its three UTF-8 bytes.
    const std::string r = "\xEF\xBF\xBD";
    // Each invalid byte gets its own replacement: the three bytes of the surrogate give three, and
    // a sequence cut short after two bytes gives two. The last row passes its length because a
    // plain literal would end at the zero byte, which has to survive.
    const std::pair<std::string, std::string> cases[] = {
        {"plain", "plain"},
        {"K\xC3\xB6ln \xE6\x9D\xB1 \xF0\x9F\x8E\xAC", "K\xC3\xB6ln \xE6\x9D\xB1 \xF0\x9F\x8E\xAC"},
        {"K\xF6ln", "K" + r + "ln"},          // Latin-1
        {"\xC0\xAF", r + r},                  // overlong '/'
        {"\xED\xA0\x80", r + r + r},          // a surrogate
        {"\xF4\x90\x80\x80", r + r + r + r},  // beyond U+10FFFF
        {"ab\xE6\x9D", "ab" + r + r},         // cut short
        {std::string("a\0b", 3), std::string("a\0b", 3)},
    };
    for (const auto& [in, out] : cases) {
        EXPECT_EQ(withValidUtf8(in), out);
    }
}

TEST_F(CountryDetectionTest, RefusedConnectionGivesXXAndLogsTheReason) {
    Rig rig(server);
    // Replaces the address the rig has set with a port where nothing listens, so the connection
    // itself fails and no HTTP status exists.
    rig.detection->ipServiceUrl =
        "http://127.0.0.1:" + std::to_string(test::closedLoopbackPort()) + "/json.gp";
    rig.run(rig.detection->Locate());
    EXPECT_EQ(rig.detection->countryCode, "XX");
    EXPECT_FALSE(rig.detection->success);
    EXPECT_TRUE(rig.detection->done);
    EXPECT_EQ(rig.detection->statusMessage, "Could not determine Location");
    // Has to be an ASSERT: front() on an empty vector is undefined.
    ASSERT_FALSE(log.lines().empty());
    // Leaves out the first letter so that both "Connect" and "connect" match.
    EXPECT_NE(log.lines().front().find("onnect"), std::string::npos) << log.lines().front();
}

// The reply is held back in the server until the test lets it go, so it
// arrives in a chosen frame. Polls fall every 12 frames: the 40th poll reads
// 8 s, the 41st 8.2 s.
TEST_F(CountryDetectionTest, RequestIsWaitedForUpToExactlyEightGameSeconds) {
    // Frames stepped before the server lets the reply go: 480 in the first case, 492 in the
    // second.
    struct Case {
        int releaseAfterFrames;
        bool found;
    };
    for (const Case c : {Case{40 * kFramesPerPoll, true}, Case{41 * kFramesPerPoll, false}}) {
        SCOPED_TRACE(c.releaseAfterFrames);
        log.clear();
        server.route("/json.gp", {.body = kGbReply, .hold = true});
        Rig rig(server);
        const std::uint64_t start = rig.eng.clock().frameCount();
        const engine::TaskHandle search = rig.detection->startTask(rig.detection->Locate());
        for (int i = 0; i < c.releaseAfterFrames; ++i) {
            rig.frame();
        }
        // After 480 frames the 40th poll has read 8 s, which is not yet over the limit, so the
        // search still waits. After 492 frames the 41st has read 8.2 s and the search has given
        // up.
        EXPECT_EQ(rig.detection->done, !c.found);
        server.release();
        for (int i = 0; search.running() && i < 100; ++i) {
            rig.frame();
        }
        // Both cases end at frame 492. In the first, the reply released after frame 480 is noticed
        // only by the next poll, 12 frames on; in the second, that same poll reports the time-out.
        EXPECT_EQ(rig.eng.clock().frameCount() - start, 41u * kFramesPerPoll);
        EXPECT_EQ(rig.detection->countryCode, c.found ? "GB" : "XX");
        EXPECT_EQ(rig.detection->success, c.found);
        EXPECT_EQ(log.contains("timed out after 8 seconds"), !c.found);
        // The abandoned request is dropped, not left running.
        rig.settle();
        EXPECT_EQ(rig.http.activeCount(), 0u);
    }
}

// ---------------------------------------------------------------------------
// Given and stored codes

enum class Call { Locate, LocateCode, LocateCodeLoadingSaved };

struct CodeCase {
    const char* name;
    bool save;
    const char* stored;  // nullptr: no entry
    Call call;
    // Not read when call is Locate.
    const char* given;
    const char* code;
    bool success;
    const char* storedAfter;  // nullptr: still no entry
    // The rig has no location service, so 1 means that the IP service was asked.
    int requests;
};

// The rows fix the order of sources. A given code wins over a stored one unless loading the saved
// code is asked for, and then DE replaces the given FR. With saving off the store is neither read
// nor written. Once a code is given, even an unusable one, the IP service is not asked: "../x"
// ends as XX with 0 requests.
TEST_F(CountryDetectionTest, GivenAndStoredCodesAreTriedBeforeAnyService) {
    // UK is turned into GB before it is reported or stored. QQ succeeds because its form is right,
    // though the table has no such row. Failed searches store nothing, and stored text that is not
    // a code is passed over and then overwritten by the answer of the IP service.
    const CodeCase cases[] = {
        {"UK, saving off", false, nullptr, Call::LocateCode, "UK", "GB", true, nullptr, 0},
        {"UK, saving on", true, nullptr, Call::LocateCode, "UK", "GB", true, "GB", 0},
        {"given code, stored one not read", true, "DE", Call::LocateCode, "FR", "FR", true, "FR",
         0},
        {"stored code", true, "DE", Call::Locate, "", "DE", true, "DE", 0},
        {"stored code while saving is off", false, "DE", Call::Locate, "", "GB", true, "DE", 1},
        {"stored code replaces a given one", true, "DE", Call::LocateCodeLoadingSaved, "FR", "DE",
         true, "DE", 0},
        {"code the table lacks", true, nullptr, Call::LocateCode, "QQ", "QQ", true, "QQ", 0},
        {"given XX", true, nullptr, Call::LocateCode, "XX", "XX", false, nullptr, 0},
        {"given path", true, nullptr, Call::LocateCode, "../x", "XX", false, nullptr, 0},
        {"given HTML", true, nullptr, Call::LocateCode, "<!", "XX", false, nullptr, 0},
        {"stored text not a code", true, "../../x", Call::Locate, "", "GB", true, "GB", 1},
    };
    for (const CodeCase& c : cases) {
        SCOPED_TRACE(c.name);
        log.clear();
        const int requestsBefore = server.requestCount();
        Rig rig(server);
        rig.detection->saveCountryCode = c.save;
        // Written only when the row has a value, so that a missing entry is tested as missing and
        // not as an empty string.
        if (c.stored != nullptr) {
            rig.store.setString("CountryCode", c.stored);
        }
        switch (c.call) {
            case Call::Locate:
                rig.run(rig.detection->Locate());
                break;
            case Call::LocateCode:
                rig.run(rig.detection->Locate(c.given));
                break;
            case Call::LocateCodeLoadingSaved:
                rig.run(rig.detection->Locate(c.given, true));
                break;
        }
        const CountryDetection& d = *rig.detection;
        EXPECT_TRUE(d.done);
        EXPECT_EQ(d.countryCode, c.code);
        EXPECT_EQ(d.success, c.success);
        EXPECT_EQ(d.countryName, rig.table->GetCountryName(c.code));
        EXPECT_EQ(d.continentName, rig.table->GetContinentName(c.code));
        if (c.storedAfter != nullptr) {
            EXPECT_EQ(rig.store.getString("CountryCode"), c.storedAfter);
        } else {
            EXPECT_FALSE(rig.store.hasKey("CountryCode"));
        }
        EXPECT_EQ(server.requestCount() - requestsBefore, c.requests);
        expectBoundedLog();
    }
}

TEST_F(CountryDetectionTest, GivenCodeTakesTheTableRowsCoordinates) {
    Rig rig(server);
    // The coordinates checked below are the table's for GB, which is what UK is read as.
    const int frames = rig.run(rig.detection->Locate("UK"));
    EXPECT_EQ(frames, 0);  // no wait at all
    EXPECT_EQ(rig.detection->countryName, "United Kingdom");
    EXPECT_EQ(rig.detection->continentName, "Europe");
    EXPECT_FLOAT_EQ(rig.detection->lng, -2.0f);
    EXPECT_FLOAT_EQ(rig.detection->lat, 54.0f);

    // A code the table lacks keeps the previous search's coordinates.
    rig.run(rig.detection->Locate("QQ"));
    // The names are replaced by every search, even where the coordinates are kept.
    EXPECT_EQ(rig.detection->countryName, "Unknown");
    EXPECT_FLOAT_EQ(rig.detection->lng, -2.0f);
    EXPECT_FLOAT_EQ(rig.detection->lat, 54.0f);
}

// ---------------------------------------------------------------------------
// Location service and reverse geocoding

engine::LocationReading at(double latitude, double longitude) {
    // Altitude, accuracy and timestamp appear as "35 65 0.25" in the log lines that tests look
    // for, so they cannot change alone.
    return {.latitude = latitude,
            .longitude = longitude,
            .altitude = 35.0,
            .horizontalAccuracy = 65.0f,
            .timestamp = 0.25};
}

struct LocationCase {
    const char* name;
    // An empty vector differs from nullopt: the service then exists but is never ready, so the
    // search waits out its full time.
    std::optional<std::vector<Step>> script;  // nullopt: no location service
    // Applied only when the row has a script.
    bool enabledByUser;
    const char* logFragment;  // nullptr: no location line at all
    // True when the reading is sent on to the geocoding service, seen as a second request and a
    // "lng: " log line.
    bool geocoded;
    float lng;
    float lat;
};

TEST_F(CountryDetectionTest, LocationServiceOutcomes) {
    const auto london = at(51.5, -0.12);
    // The search checks once per game second, up to twenty times. A reading ready at 18.5 s is
    // seen by the check at 19 s; one ready at 19.5 s could only be seen at 20 s, where the wait is
    // already counted as timed out. A reading of exactly (0, 0) is logged and sets the coordinates
    // but is not geocoded.
    const LocationCase cases[] = {
        {"no location service", std::nullopt, true, nullptr, false, kOldLng, kOldLat},
        {"switched off by the user", std::vector<Step>{{.reading = london}}, false, nullptr, false,
         kOldLng, kOldLat},
        {"never ready", std::vector<Step>{}, true, "LocationService timed out", false, kOldLng,
         kOldLat},
        {"ready during the twentieth wait",
         std::vector<Step>{{.afterSeconds = 19.5f, .reading = london}}, true,
         "LocationService timed out", false, kOldLng, kOldLat},
        {"ready during the nineteenth wait",
         std::vector<Step>{{.afterSeconds = 18.5f, .reading = london}}, true,
         "Location found: ", true, -0.12f, 51.5f},
        {"failed",
         std::vector<Step>{{.afterSeconds = 0.5f, .status = engine::LocationStatus::Failed}}, true,
         "Unable to determine device location", false, kOldLng, kOldLat},
        {"reading of exactly (0, 0)", std::vector<Step>{{.reading = at(0.0, 0.0)}}, true,
         "Location found: 0 0 35 65 0.25", false, 0.0f, 0.0f},
    };
    // A failed IP lookup leaves the coordinates alone, so what the location
    // attempt changes shows.
    server.route("/json.gp", {.status = 404, .body = "gone"});
    for (const LocationCase& c : cases) {
        SCOPED_TRACE(c.name);
        log.clear();
        const int requestsBefore = server.requestCount();
        Rig rig(server);
        if (c.script) {
            // Must happen before the search, which says nothing about location at all when the
            // user has switched it off.
            rig.useLocation(*c.script).setEnabledByUser(c.enabledByUser);
        }
        rig.run(rig.detection->Locate());

        const CountryDetection& d = *rig.detection;
        EXPECT_EQ(d.countryCode, c.geocoded ? "GB" : "XX");
        EXPECT_EQ(d.success, c.geocoded);
        EXPECT_FLOAT_EQ(d.lng, c.lng);
        EXPECT_FLOAT_EQ(d.lat, c.lat);
        // The IP request is always made, as these searches have no given or stored code; geocoding
        // adds the second.
        EXPECT_EQ(server.requestCount() - requestsBefore, c.geocoded ? 2 : 1);
        if (c.logFragment != nullptr) {
            EXPECT_TRUE(log.contains(c.logFragment));
        } else {
            EXPECT_FALSE(log.contains("Location"));
        }
        EXPECT_EQ(log.contains("lng: "), c.geocoded);
    }
}

TEST_F(CountryDetectionTest, LocationTimeOutCountsTwentyGameSeconds) {
    Rig rig(server);
    rig.useLocation({});
    const int frames = rig.run(rig.detection->Locate("XX"));
    // Giving XX skips the IP lookup, so no request time is mixed in: twenty waits of 60 frames
    // make 1200.
    EXPECT_EQ(frames, 20 * 60);
    EXPECT_TRUE(log.contains("LocationService timed out"));
}

struct GeocodingCase {
    const char* name;
    engine::LocationReading reading;
    int status;
    std::string reply;
    // Compared in full, so the order of the keys, the number format and the escaping all count.
    const char* target;
    const char* code;
    const char* logFragment;  // nullptr: not checked
};

// Every row gives XX, which is no usable code, and so goes straight to the location service
// without an IP request.
TEST_F(CountryDetectionTest, ReverseGeocodingRepliesAndEncodedQuery) {
    const auto london = at(51.5074, -0.1278);
    // The blank becomes %20, & becomes %26 and = becomes %3D. Unescaped, the name "user name&x=1"
    // would end at the & and add a parameter x of its own.
    const char* londonTarget = "/countryCode?lat=51.5074&lng=-0.1278&username=user%20name%26x%3D1";
    const std::string page = "<!DOCTYPE html>\n<html>" + std::string(2000, 'p') + "</html>";
    // The HTTP status counts before the body: GB sent with status 500 still gives XX. The reading
    // off the globe is clamped in the query only, -95 to -90 and 200.5 to 180.
    const GeocodingCase cases[] = {
        {"a code", london, 200, "GB\r\n", londonTarget, "GB", nullptr},
        {"a lower-case code", london, 200, "gb", londonTarget, "GB", nullptr},
        {"one character", london, 200, "G", londonTarget, "XX", "\"G\""},
        {"an HTML page", london, 200, page, londonTarget, "XX",
         "a page instead of a code: <!DOCTYPE html> <html>ppp"},
        {"an error text", london, 200, "ERR:10:user account not enabled", londonTarget, "XX",
         "ERR:10"},
        {"a server error", london, 500, "GB", londonTarget, "XX", "HTTP status 500"},
        {"a reading off the globe", at(-95.0, 200.5), 200, "AQ",
         "/countryCode?lat=-90&lng=180&username=user%20name%26x%3D1", "AQ", nullptr},
    };
    for (const GeocodingCase& c : cases) {
        SCOPED_TRACE(c.name);
        log.clear();
        server.route("/countryCode", {.status = c.status, .body = c.reply});
        Rig rig(server);
        rig.detection->geocodingUsername = "user name&x=1";
        rig.useLocation({{.reading = c.reading}});
        rig.run(rig.detection->Locate("XX"));

        EXPECT_EQ(rig.detection->countryCode, c.code);
        // Guards the back() below, which is undefined on an empty list.
        ASSERT_FALSE(server.targets().empty());
        EXPECT_EQ(server.targets().back(), c.target);
        if (c.logFragment != nullptr) {
            EXPECT_TRUE(log.contains(c.logFragment));
        }
        // The log shows a mask in place of the name. Both the raw and the escaped spelling are
        // looked for, since the request address carries the escaped one.
        EXPECT_TRUE(log.contains("username=***"));
        EXPECT_FALSE(log.contains("user name"));
        EXPECT_FALSE(log.contains("user%20name"));
        expectBoundedLog();
    }
    // The log lines of the last, clamped, search.
    EXPECT_TRUE(log.contains("Location found: -95 200.5 35 65 0.25"));
    // The log keeps the unclamped reading. As the log is cleared for each row, these two checks
    // need the off-globe row to stay last in the table.
    EXPECT_TRUE(log.contains("lng: 200.5, lat: -95"));
}

TEST_F(CountryDetectionTest, NoUsernameNoUsernameKey) {
    Rig rig(server);
    rig.useLocation({{.reading = at(48.85, 2.35)}});
    rig.run(rig.detection->Locate("XX"));
    ASSERT_FALSE(server.targets().empty());
    // Without a name the whole key is left out, rather than sent with an empty value.
    EXPECT_EQ(server.targets().back(), "/countryCode?lat=48.85&lng=2.35");
}

TEST_F(CountryDetectionTest, RefusedGeocodingAddressIsLoggedWithoutTheName) {
    Rig rig(server);
    rig.detection->geocodingUsername = "secret-user";
    // A scheme other than http or https makes the HTTP service refuse the address before anything
    // is sent. The refusal is logged, and the full address would carry the name.
    rig.detection->geocodingServiceUrl = "ftp://127.0.0.1/countryCode";
    rig.useLocation({{.reading = at(48.85, 2.35)}});
    rig.run(rig.detection->Locate("XX"));
    EXPECT_EQ(rig.detection->countryCode, "XX");
    EXPECT_TRUE(log.contains("refused"));
    // The name has no character that needs escaping, so this one check covers both spellings.
    EXPECT_FALSE(log.contains("secret-user"));
}

// ---------------------------------------------------------------------------
// IP fails, the location service answers: the whole order in one search.

TEST_F(CountryDetectionTest, FailedIpLookupFallsBackToTheLocationService) {
    server.route("/json.gp", {.status = 404, .body = "gone"});
    Rig rig(server);
    // Shows that a code found through geocoding is stored just like one from the IP service.
    rig.detection->saveCountryCode = true;
    rig.useLocation({{.reading = at(46.2, 6.1)}});
    rig.run(rig.detection->Locate());
    EXPECT_EQ(rig.detection->countryCode, "GB");
    EXPECT_TRUE(rig.detection->success);
    EXPECT_EQ(rig.store.getString("CountryCode"), "GB");
    const auto targets = server.targets();
    // Needs to stop the test: with fewer than two entries, size() - 2 would wrap round to a huge
    // index.
    ASSERT_GE(targets.size(), 2u);
    EXPECT_EQ(targets[targets.size() - 2], "/json.gp");
    EXPECT_EQ(targets.back(), "/countryCode?lat=46.2&lng=6.1");
}

// ---------------------------------------------------------------------------
// Creation, flags and GeoCountry

TEST_F(CountryDetectionTest, CreationPublishesFindsTheTableAndAutoStarts) {
    // Builds its own engine because a Rig creates its components in a scene that is not loading,
    // which leaves no moment to set autoStart before they start.
    engine::Engine eng;
    eng.addService<engine::Prefs>(std::make_unique<engine::MemoryStore>())
        .store()
        .setString("CountryCode", "DE");
    engine::Scene& scene = eng.createScene("country");
    // While the scene is loading, the components' start is put off until finishLoading(), so the
    // flags set in between already count for the automatic search.
    scene.beginLoading();
    engine::SceneObject& o = scene.createObject("country");
    auto& data = o.addComponent<CountryData>();
    auto& detection = o.addComponent<CountryDetection>();
    detection.autoStart = true;
    detection.saveCountryCode = true;
    scene.finishLoading();

    EXPECT_EQ(CountryDetection::instance.get(), &detection);
    EXPECT_EQ(detection.countryData.get(), &data);
    // No frame has been stepped: a stored code needs no wait, so the search is over when
    // finishLoading() returns.
    EXPECT_TRUE(detection.done);
    EXPECT_EQ(detection.countryCode, "DE");
    EXPECT_EQ(detection.countryName, "Germany");

    // A clone points at its own table and becomes the instance.
    engine::SceneObject& copy = scene.clone(o);
    auto* copied = copy.getComponent<CountryDetection>();
    ASSERT_NE(copied, nullptr);
    EXPECT_EQ(copied->countryData.get(), copy.getComponent<CountryData>());
    EXPECT_EQ(CountryDetection::instance.get(), copied);

    // Scenes bind the search to buttons by name.
    copied->countryCode = "";
    copied->done = false;
    EXPECT_TRUE(copied->callOperation("LocateNow"));
    EXPECT_TRUE(copied->done);
    EXPECT_EQ(copied->countryCode, "DE");
    EXPECT_EQ(server.requestCount(), 0);
}

TEST_F(CountryDetectionTest, WithoutATableEveryNameIsUnknown) {
    engine::Engine eng;
    engine::SceneObject& o = eng.createScene("country").createObject("lonely");
    auto& detection = o.addComponent<CountryDetection>();
    EXPECT_TRUE(log.contains("no CountryData"));
    // Loading succeeds for a well-formed code even with no table to look it up in; only the names
    // fall back.
    EXPECT_TRUE(detection.LoadData("FR"));
    EXPECT_EQ(detection.countryName, "Unknown");
    EXPECT_EQ(detection.continentName, "Unknown");
}

// A 2 x 1 RGB image: one red and one blue pixel.
constexpr unsigned char kFlagPng[] = {
    0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48,
    0x44, 0x52, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x01, 0x08, 0x02, 0x00, 0x00,
    0x00, 0x7b, 0x40, 0xe8, 0xdd, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x44, 0x41, 0x54, 0x78,
    0x9c, 0x63, 0xf8, 0xcf, 0x00, 0x04, 0xff, 0x01, 0x07, 0x00, 0x01, 0xff, 0xe2, 0x23,
    0x9e, 0x59, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};

TEST_F(CountryDetectionTest, FlagsLoadOnlyForCodes) {
    // Process id and fixture address keep test processes that run at the same time out of each
    // other's directory.
    const std::filesystem::path root = std::filesystem::temp_directory_path() /
                                       ("country_flags_" + std::to_string(::getpid()) + "_" + "_" +
                                        std::to_string(reinterpret_cast<std::uintptr_t>(this)));
    std::filesystem::create_directories(root / "hd" / "flags");
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before LoadFlag reads it.
    std::ofstream(root / "hd" / "flags" / "GB.png", std::ios::binary)
        .write(reinterpret_cast<const char*>(kFlagPng), sizeof kFlagPng);

    Rig rig(server);
    rig.eng.addService<engine::Resources>(engine::Resources::Settings{.root = root});
    CountryDetection& d = *rig.detection;
    // Put in front of the flags directory, which makes the file for GB hd/flags/GB.png under the
    // root.
    d.resourcePrefix = "hd/";

    const auto flag = d.LoadFlag("GB");
    ASSERT_NE(flag, nullptr);
    EXPECT_EQ(flag->width(), 2);
    EXPECT_EQ(flag->height(), 1);
    EXPECT_EQ(d.LoadFlag("FR"), nullptr);  // no such file

    // The log line tells a code refused for its form from a well-formed one without a file, since
    // both return null. "GB/../GB" starts with a valid code, so looking at the first two
    // characters alone would not do.
    for (const char* bad : {"../GB", "G", "GB/../GB", "", "<!"}) {
        SCOPED_TRACE(bad);
        log.clear();
        EXPECT_EQ(d.LoadFlag(bad), nullptr);
        EXPECT_TRUE(log.contains("not a two-letter code"));
    }

    // A search starts without the previous flag.
    d.flagTexture = flag;
    // There is no file for FR, so nothing can fill the field again and a null shows that the old
    // flag was cleared.
    rig.run(d.Locate("FR"));
    EXPECT_EQ(d.flagTexture, nullptr);
    std::filesystem::remove_all(root);
}

TEST_F(CountryDetectionTest, GeoCountryPublishesTheIpAnswerInSharedFields) {
    // These fields are static and keep what an earlier test in the process left in them, so the
    // test sets its own starting values.
    GeoCountry::countryCode.clear();
    GeoCountry::lng = kOldLng;
    GeoCountry::lat = kOldLat;
    GeoCountry::ipServiceUrl = server.url("/json.gp");
    Rig rig(server);
    auto& geo = rig.detection->object().addComponent<GeoCountry>();

    // The task is static and needs no GeoCountry object, so the detection component can run it.
    rig.run(GeoCountry::GetCountryCodeViaIP("203.0.113.9"));
    EXPECT_EQ(GeoCountry::countryCode, "GB");
    EXPECT_FLOAT_EQ(GeoCountry::lng, -0.1276f);
    EXPECT_FLOAT_EQ(GeoCountry::lat, 51.5f);
    EXPECT_TRUE(log.contains("CountryCode from IP: GB"));
    EXPECT_EQ(server.targets().back(), "/json.gp");  // the address argument is not sent

    // Started on any component, failing: the code reads XX, coordinates stay.
    server.route("/json.gp", {.status = 404});
    // The coordinates expected below are those of the successful run above; only the code is
    // overwritten on failure.
    const engine::TaskHandle h = geo.startTask(GeoCountry::GetCountryCodeViaIP(""));
    for (int i = 0; h.running() && i < 100; ++i) {
        rig.frame();
    }
    EXPECT_EQ(GeoCountry::countryCode, "XX");
    EXPECT_FLOAT_EQ(GeoCountry::lng, -0.1276f);
    // Still empty after a success and a failure: this lookup publishes the code and coordinates
    // but no name.
    EXPECT_TRUE(GeoCountry::countryName.empty());
    // The address is shared by the whole process, so it is put back for tests that run later.
    GeoCountry::ipServiceUrl = "https://www.geoplugin.net/json.gp";
}

}  // namespace
}  // namespace casting
