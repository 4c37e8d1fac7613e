/*
 * Runs one country search from the command line and prints the outcome as a single JSON line.
 * Options are checked first, so a bad one is refused before the engine exists. Then the services
 * are added, a scene with CountryData and CountryDetection is loaded, and the search runs as a
 * task while this code steps the engine in real time. The exit code is 0 when a country was found,
 * 1 when not, and 2 for a refused option.
 */
#include "cli/country_command.h"

#include <charconv>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "country/country_data.h"
#include "country/country_detection.h"
#include "engine/device.h"
#include "engine/engine.h"
#include "engine/http.h"
#include "engine/log.h"
#include "engine/prefs.h"
#include "engine/resources.h"
#include "engine/store.h"
#include "runner/diagnostics.h"

namespace casting::app {

namespace {

// Longer than the slowest search: an IP request that times out, the location
// service's 20-second countdown and a reverse-geocoding request that times out.
constexpr float kMaxSearchSeconds = 45.0f;

// Refusals write nothing to out, so a script reading the JSON sees either a full line or none.
int refuse(std::FILE* err, const std::string& message) {
    std::fprintf(err, "casting country: %s\n", message.c_str());
    return 2;
}

// The float's shortest decimal form, so that 51.5074f prints as 51.5074
// rather than as the nearest double's seventeen digits.
double shortestDecimal(float value) {
    char buffer[32];
    // For a float, to_chars writes the fewest digits that read back as the same float. Reading
    // those digits as a double gives a number that the JSON writer prints equally short. The
    // buffer has room for any float in this form.
    const auto written = std::to_chars(buffer, buffer + sizeof buffer, value);
    double out = 0.0;
    std::from_chars(buffer, written.ptr, out);
    return out;
}

}  // namespace

int runCountryCommand(const Options& options, std::FILE* out, std::FILE* err) {
    std::optional<std::string> givenCode;
    if (options.countryCode) {
        givenCode = normalizedCountryCode(*options.countryCode);
        // An absent --code means a real search, while one that cannot be normalized is refused
        // rather than ignored.
        if (!givenCode) {
            return refuse(err,
                          "--code \"" + *options.countryCode + "\": expected a two-letter code");
        }
    }
    const std::pair<const char*, const std::string*> urls[] = {
        {"--ip-url", &options.ipUrl}, {"--geocoding-url", &options.geocodingUrl}};
    for (const auto& [name, url] : urls) {
        // An empty URL means the option was not given; the component's own default then stays in
        // place further down.
        if (url->empty()) {
            continue;
        }
        if (const std::string problem = engine::webUrlProblem(*url, options.allowHttp);
            !problem.empty()) {
            return refuse(err, std::string(name) + " \"" + *url + "\": " + problem +
                                   (!options.allowHttp && url->starts_with("http://")
                                        ? " (plain http needs --allow-http)"
                                        : ""));
        }
    }
    std::unique_ptr<engine::LocationProvider> provider;
    {
        // The parser reports a setting it cannot use only through the log.
        engine::LogCapture capture;
        provider = engine::locationProviderFromSetting(options.location);
        // Null alone is accepted, since the setting may ask for no location. Only null together
        // with a logged line marks a setting that could not be read. The capture ends with this
        // block, before the terminal sink is set up.
        if (provider == nullptr && !capture.lines().empty()) {
            return refuse(err, "--location \"" + options.location + "\": expected LAT,LNG or off");
        }
    }

    // Everything the search logs is what this command is for: why no
    // country was found (a refusal, a time-out, a status, a reply too large
    // or not a code) is there and nowhere else.
    DiagnosticsSink logToTerminal(err, DiagnosticsSink::Lines::All);
    engine::Engine eng;
    eng.addService<engine::HttpService>(
        engine::HttpService::Settings{.allowHttp = options.allowHttp});
    eng.addService<engine::LocationService>(eng.clock(), std::move(provider));
    std::unique_ptr<engine::KeyValueStore> store;
    // Without a save file the preferences live in memory and vanish with the command;
    // saveCountryCode below follows the same condition.
    if (options.saveFile.empty()) {
        store = std::make_unique<engine::MemoryStore>();
    } else {
        store = std::make_unique<engine::SqliteStore>(
            engine::SqliteStore::Settings{.path = options.saveFile});
    }
    eng.addService<engine::Prefs>(std::move(store));
    eng.addService<engine::Resources>();

    engine::Scene& scene = eng.createScene("country");
    scene.beginLoading();
    engine::SceneObject& holder = scene.createObject("CountryDetection");
    holder.addComponent<CountryData>();
    auto& detection = holder.addComponent<CountryDetection>();
    // This flag and the URLs are set between beginLoading and finishLoading, so they are in place
    // before the scene finishes loading and the search starts.
    detection.saveCountryCode = !options.saveFile.empty();
    if (!options.ipUrl.empty()) {
        detection.ipServiceUrl = options.ipUrl;
    }
    if (!options.geocodingUrl.empty()) {
        detection.geocodingServiceUrl = options.geocodingUrl;
    }
    scene.finishLoading();

    const engine::TaskHandle search =
        detection.startTask(givenCode ? detection.Locate(*givenCode) : detection.Locate());
    // The search waits on real network replies, so frames are paced by the wall clock instead of
    // being run as fast as possible.
    const auto frameLength = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<float>(eng.settings().fixedStep));
    auto nextFrame = std::chrono::steady_clock::now();
    // With a step of 0.02 seconds, for example, 45 seconds allow about 2250 frames.
    const int maxFrames = static_cast<int>(kMaxSearchSeconds / eng.settings().fixedStep);
    for (int frame = 0; search.running() && frame < maxFrames; ++frame) {
        // The deadline advances from the previous deadline, not from the current time, so a slow
        // step is caught up by shorter sleeps and the frame limit stays close to real seconds.
        nextFrame += frameLength;
        std::this_thread::sleep_until(nextFrame);
        eng.step();
    }
    // Running out of time is only logged; the JSON is still printed with whatever the component
    // holds.
    if (search.running()) {
        engine::Log::write("casting country: the search did not end within " +
                           std::to_string(static_cast<int>(kMaxSearchSeconds)) + " seconds");
    }

    // The ordered type keeps the keys in the order written here; the plain json type would sort
    // them by name.
    nlohmann::ordered_json result;
    result["countryCode"] = detection.countryCode;
    result["countryName"] = detection.countryName;
    result["continentName"] = detection.continentName;
    result["lng"] = shortestDecimal(detection.lng);
    result["lat"] = shortestDecimal(detection.lat);
    result["statusMessage"] = detection.statusMessage;
    result["success"] = detection.success;
    std::fprintf(out, "%s\n", result.dump().c_str());
    std::fflush(out);
    return detection.success ? 0 : 1;
}

}  // namespace casting::app
