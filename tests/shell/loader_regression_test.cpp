// Inputs found by fuzzing the game's data loaders, kept so the faults stay fixed.
#include <chrono>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "characters/character_settings.h"
#include "country/country_data.h"
#include "country/country_detection.h"
#include "engine/engine.h"
#include "engine/http.h"
#include "engine/log.h"
#include "engine/scene.h"
#include "engine/scene_object.h"
#include "gameplay/levels.h"
#include "support/loopback_server.h"

namespace casting {
namespace {

// A number beyond a double makes the JSON library throw out_of_range, not
// parse_error; the loaders caught only the latter, so the process ended.
TEST(LoaderRegression, NumberBeyondADoubleIsRefusedAsBadJson) {
    struct Case {
        const char* name;
        std::string error;
    };
    const Case cases[] = {
        {"levels", parseLevels(R"({"levelList":[{"actorNumber":1e999}]})", "levels.json").error},
        {"levels, integer digits",
         parseLevels(R"({"levelList":[{"actorNumber":1111111111111945E891075}]})", "levels.json")
             .error},
        {"palettes",
         parseCharacterSettings(R"({"m_skinColors":[[0.7e2216,0,0,1]]})", "palettes.json").error},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_NE(c.error.find(": not valid JSON: "), std::string::npos) << c.error;
        EXPECT_NE(c.error.find("number overflow"), std::string::npos) << c.error;
    }
}

// An IP reply whose countryCode was not a text was logged whole: a line as
// long as the reply (up to the 1 MB body cap), printed recursively.
TEST(LoaderRegression, IpReplyWithAListForACodeLogsOneBoundedLine) {
    std::string list = "[1234567";
    for (int i = 0; i < 2000; ++i) {
        list += ",[1234567]";
    }
    list += "]";
    test::LoopbackServer server;
    server.route("/json.gp", {.body = R"({"geoplugin_countryCode":)" + list + "}"});
    engine::Engine eng;
    auto& http = eng.addService<engine::HttpService>(
        engine::HttpService::Settings{.allowHttp = true, .maxBodyBytes = std::size_t{1} << 20});
    engine::SceneObject& o = eng.createScene("country").createObject("country");
    o.addComponent<CountryData>();
    auto& detection = o.addComponent<CountryDetection>();
    detection.ipServiceUrl = server.url("/json.gp");
    engine::LogCapture log;
    const engine::TaskHandle search = detection.startTask(detection.Locate());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (search.running() && std::chrono::steady_clock::now() < deadline) {
        http.onInput();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        eng.step();
    }
    ASSERT_FALSE(search.running());
    EXPECT_EQ(detection.countryCode, "XX");
    EXPECT_TRUE(log.contains("countryCode is not a text but array"));
    for (const std::string& line : log.lines()) {
        EXPECT_LT(line.size(), 400u) << line.substr(0, 80);
    }
}

}  // namespace
}  // namespace casting
