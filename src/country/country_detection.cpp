#include "country/country_detection.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <optional>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/device.h"
#include "engine/engine.h"
#include "engine/http.h"
#include "engine/log.h"
#include "engine/prefs.h"
#include "engine/resources.h"
#include "engine/scene_object.h"

namespace casting {

engine::Ref<CountryDetection> CountryDetection::instance;

std::string GeoCountry::countryCode;
std::string GeoCountry::countryName;
std::string GeoCountry::continentName;
float GeoCountry::lng = 0.0f;
float GeoCountry::lat = 0.0f;
std::string GeoCountry::ipServiceUrl = "https://www.geoplugin.net/json.gp";

bool isCountryCodeText(std::string_view text) {
    auto upper = [](char c) { return c >= 'A' && c <= 'Z'; };
    return text.size() == 2 && upper(text[0]) && upper(text[1]);
}

std::optional<std::string> normalizedCountryCode(std::string_view text) {
    if (text.size() != 2) {
        return std::nullopt;
    }
    std::string code(text);
    for (char& c : code) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    if (!isCountryCodeText(code)) {
        return std::nullopt;
    }
    return code;
}

std::string withValidUtf8(std::string_view text) {
    static constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
        const unsigned char lead = byte(i);
        std::size_t length = 0;
        unsigned char low = 0x80;   // the second byte's range, which rules out
        unsigned char high = 0xBF;  // overlong forms, surrogates and > U+10FFFF
        if (lead < 0x80) {
            length = 1;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            low = lead == 0xE0 ? 0xA0 : 0x80;
            high = lead == 0xED ? 0x9F : 0xBF;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            low = lead == 0xF0 ? 0x90 : 0x80;
            high = lead == 0xF4 ? 0x8F : 0xBF;
        }
        bool valid = length > 0 && i + length <= text.size();
        for (std::size_t k = 1; valid && k < length; ++k) {
            const unsigned char b = byte(i + k);
            valid = k == 1 ? (b >= low && b <= high) : (b >= 0x80 && b <= 0xBF);
        }
        if (valid) {
            out.append(text.substr(i, length));
            i += length;
        } else {
            out.append(kReplacement);
            ++i;
        }
    }
    return out;
}

namespace {

using engine::Log;

constexpr float kPollSeconds = 0.2f;
constexpr double kRequestTimeoutSeconds = 8.0;
// The game clock sums float frame steps, so the poll that should read exactly
// 8 s reads a few hundred nanoseconds more; a request unfinished at that poll
// must still be waited for.
constexpr double kClockSlack = 1.0e-3;
constexpr int kLocationCountdown = 20;
constexpr std::size_t kExcerptLength = 120;
// Web replies are untrusted: a nesting deeper than any real reply is not
// searched, so a hostile body cannot exhaust the stack.
constexpr int kMaxJsonDepth = 16;

bool timedOut(double sentAt, double now) {
    return now - sentAt > kRequestTimeoutSeconds + kClockSlack;
}

// One log line, however long or multi-line the text.
std::string excerpt(std::string_view text) {
    std::string out;
    for (char c : text.substr(0, kExcerptLength)) {
        const auto u = static_cast<unsigned char>(c);
        out.push_back(u < 0x20 || u == 0x7f ? ' ' : c);
    }
    if (text.size() > kExcerptLength) {
        out += "... (" + std::to_string(text.size()) + " bytes)";
    }
    return out;
}

// Lower-case letters are taken as the code they spell: the table, the store
// and the flag names know upper case only.
std::string acceptCode(std::string_view code, std::string_view source) {
    if (auto normalized = normalizedCountryCode(code)) {
        return *normalized;
    }
    Log::write("CountryDetection: " + std::string(source) + " gave \"" + excerpt(code) +
               "\", which is not a two-letter code; using XX");
    return CountryDetection::kUnknownCode;
}

// Up to seven significant digits, as the services and the log expect.
std::string generalNumber(double value) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.7g", value);
    return buffer;
}

// Invariant-culture parsing that allows a sign, a decimal point, an exponent
// and surrounding blanks. Non-finite values are refused: a coordinate of NaN
// would survive every clamp.
std::optional<float> parseCoordinate(std::string_view text) {
    constexpr std::string_view blanks = " \t\r\n\v\f";
    const std::size_t first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos) {
        return std::nullopt;
    }
    text = text.substr(first, text.find_last_not_of(blanks) - first + 1);
    if (text.size() > 1 && text[0] == '+' && text[1] != '-' && text[1] != '+') {
        text.remove_prefix(1);
    }
    float value = 0.0f;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc{} || end != text.data() + text.size() || !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

using Json = nlohmann::ordered_json;

// The first key, in document order, that ends with `suffix`: the services
// prefix their keys ("geoplugin_countryCode").
const Json* findKeyEndingWith(const Json& node, std::string_view suffix, int depth = 0) {
    if (depth > kMaxJsonDepth) {
        return nullptr;
    }
    if (node.is_object()) {
        for (const auto& [key, value] : node.items()) {
            if (std::string_view(key).ends_with(suffix)) {
                return &value;
            }
            if (const Json* found = findKeyEndingWith(value, suffix, depth + 1)) {
                return found;
            }
        }
    } else if (node.is_array()) {
        for (const Json& value : node) {
            if (const Json* found = findKeyEndingWith(value, suffix, depth + 1)) {
                return found;
            }
        }
    }
    return nullptr;
}

float coordinateOf(const Json& reply, std::string_view key) {
    const Json* value = findKeyEndingWith(reply, key);
    std::optional<float> parsed;
    if (value == nullptr) {
        Log::write("CountryDetection: IP geolocation reply has no " + std::string(key) +
                   "; using 0");
    } else if (value->is_number()) {
        // A finite double past a float's range would become infinite (and
        // survive every clamp) in the cast, so it is refused like the text.
        const double number = value->get<double>();
        if (std::isfinite(number) && std::fabs(number) <= std::numeric_limits<float>::max()) {
            parsed = static_cast<float>(number);
        }
    } else if (value->is_string()) {
        parsed = parseCoordinate(value->get_ref<const std::string&>());
    }
    return parsed.value_or(0.0f);
}

struct IpReply {
    bool replied = false;  // a body arrived and was read
    std::string code = CountryDetection::kUnknownCode;
    // Unset when no reply was read: the coordinates keep their values.
    std::optional<float> lng;
    std::optional<float> lat;
};

IpReply parseIpReply(std::string_view body) {
    IpReply out;
    // A service that sends a city name in Latin-1 has still sent a good
    // code: a byte that is not UTF-8 spoils only the text it is in.
    const Json reply = Json::parse(withValidUtf8(body), nullptr, false);
    if (reply.is_discarded()) {
        Log::write("CountryDetection: IP geolocation reply is not JSON: " + excerpt(body));
        return out;
    }
    out.replied = true;
    if (const Json* code = findKeyEndingWith(reply, "countryCode"); code == nullptr) {
        Log::write("CountryDetection: IP geolocation reply has no countryCode: " + excerpt(body));
    } else if (!code->is_string()) {
        // Its type, not its dump: the value may be the size of the whole reply
        // and nested deeply enough to exhaust the stack while printing.
        Log::write("CountryDetection: IP geolocation countryCode is not a text but " +
                   std::string(code->type_name()) + ": " + excerpt(body));
    } else {
        out.code = acceptCode(code->get_ref<const std::string&>(), "IP geolocation");
    }
    out.lng = coordinateOf(reply, "longitude");
    out.lat = coordinateOf(reply, "latitude");
    return out;
}

std::shared_ptr<const engine::HttpRequest> sendGet(engine::Engine& eng, const std::string& url,
                                                   std::string_view service) {
    auto* http = eng.findService<engine::HttpService>();
    if (http == nullptr) {
        Log::write("CountryDetection: the engine has no HttpService; " + std::string(service) +
                   " skipped");
        return nullptr;
    }
    return http->get(url);
}

// Logs why a request gave nothing; true when its body can be read.
bool replyArrived(const engine::HttpRequest* request, std::string_view service) {
    if (request == nullptr) {
        return false;
    }
    if (!request->error().empty()) {
        Log::write(request->error());
    } else if (!request->done()) {
        Log::write("CountryDetection: " + std::string(service) + " timed out after 8 seconds");
    }
    return request->succeeded() && !request->body().empty();
}

IpReply readIpReply(const engine::HttpRequest* request) {
    if (!replyArrived(request, "IP geolocation")) {
        return {};
    }
    return parseIpReply(request->body());
}

// The reply starts with the code; a third letter or digit means it does not
// start with a two-letter code at all ("ERR:...", "GBR").
std::string readGeocodingReply(std::string_view body) {
    if (body.size() >= 2 && body.substr(0, 2) == "<!") {
        Log::write("CountryDetection: reverse geocoding sent a page instead of a code: " +
                   excerpt(body));
        return CountryDetection::kUnknownCode;
    }
    auto alnum = [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    };
    if (body.size() >= 2 && (body.size() == 2 || !alnum(body[2]))) {
        if (auto code = normalizedCountryCode(body.substr(0, 2))) {
            return *code;
        }
    }
    return acceptCode(body, "reverse geocoding");
}

// Reads the task's own component, so that a static task can reach its engine.
struct RunningComponent {
    engine::Component* owner = nullptr;
    bool await_ready() const noexcept { return false; }
    bool await_suspend(engine::Task::Handle h) noexcept {
        owner = h.promise().record->owner;
        return false;
    }
    engine::Component* await_resume() const noexcept { return owner; }
};

}  // namespace

// ---- CountryDetection -------------------------------------------------------

void CountryDetection::registerOperations() {
    addOperation("LocateNow", &CountryDetection::LocateNow);
}

void CountryDetection::remapRefs(engine::RefRemapper& remap) {
    remap(countryData);
}

void CountryDetection::awake() {
    instance = this;
    if (!countryData) {
        countryData = object().getComponent<CountryData>();
    }
    if (!countryData) {
        Log::write("CountryDetection on \"" + object().name() +
                   "\": no CountryData set or on the same object; every name reads \"Unknown\"");
    }
    if (autoStart) {
        startTask(Locate());
    }
}

void CountryDetection::LocateNow() {
    startTask(Locate("", true));
}

engine::Task CountryDetection::Locate() {
    co_await Locate("", true);
}

engine::Task CountryDetection::Locate(std::string useCountryCode) {
    co_await Locate(std::move(useCountryCode), false);
}

engine::Task CountryDetection::Locate(std::string useCountryCode, bool loadSavedData) {
    const std::string given =
        useCountryCode.empty() ? "" : acceptCode(useCountryCode, "the caller");
    done = false;
    success = false;
    countryCode = given;
    countryName.clear();
    continentName.clear();
    flagTexture.reset();
    statusMessage.clear();

    if (!given.empty()) {
        if (countryCode == "UK") {
            countryCode = "GB";
        }
        if (countryData) {
            const std::int32_t id = countryData->GetCountryID(countryCode);
            if (id >= 0 && static_cast<std::size_t>(id) < countryData->countryInfo.size()) {
                lng = countryData->countryInfo[static_cast<std::size_t>(id)].lng;
                lat = countryData->countryInfo[static_cast<std::size_t>(id)].lat;
            }
        }
    }

    const bool usedStoredCode = loadSavedData && LoadSavedCountryCode() && !given.empty();
    if (!usedStoredCode) {
        if (countryCode.empty()) {
            co_await GetCountryCodeViaIP();
        }
        if (countryCode.empty() || countryCode == kUnknownCode) {
            co_await GetCountryCodeViaGPS();
        }
        if (countryCode.empty() || countryCode == kUnknownCode) {
            statusMessage = kNotFoundMessage;
            countryCode = kUnknownCode;
        }
    }

    success = LoadData(countryCode);
    done = true;
    if (success && saveCountryCode) {
        engine::Prefs::of(engine()).setString(kCountryCodeKey, countryCode);
    }
}

bool CountryDetection::LoadSavedCountryCode() {
    if (!saveCountryCode) {
        return false;
    }
    engine::KeyValueStore& store = engine::Prefs::of(engine());
    if (!store.hasKey(kCountryCodeKey)) {
        return false;
    }
    // A key that holds a number reads as empty here and is refused like any
    // other text that is not a code.
    const std::string stored = store.getString(kCountryCodeKey);
    const auto code = normalizedCountryCode(stored);
    if (!code) {
        Log::write("CountryDetection: the stored CountryCode \"" + excerpt(stored) +
                   "\" is not a two-letter code; ignored");
        return false;
    }
    // A lower-case code stored by an older build reads as its upper case
    // and is stored that way after the search.
    countryCode = *code;
    return true;
}

bool CountryDetection::LoadData(std::string_view useCountryCode) {
    countryCode = acceptCode(useCountryCode, "LoadData's caller");
    if (countryData) {
        const std::int32_t id = countryData->GetCountryID(countryCode);
        continentName = countryData->GetContinentName(id);
        countryName = countryData->GetCountryName(id);
    } else {
        Log::write("CountryDetection: no CountryData; \"" + countryCode + "\" has no names");
        continentName = "Unknown";
        countryName = "Unknown";
    }
    return !continentName.empty() && !countryName.empty() && !countryCode.empty() &&
           countryCode != kUnknownCode;
}

std::shared_ptr<engine::Texture> CountryDetection::LoadFlag(std::string_view cc) const {
    if (!isCountryCodeText(cc)) {
        Log::write("CountryDetection: no flag for \"" + excerpt(cc) +
                   "\", which is not a two-letter code");
        return nullptr;
    }
    const auto* resources = engine().findService<engine::Resources>();
    if (resources == nullptr) {
        Log::write("CountryDetection: the engine has no Resources; no flag for " + std::string(cc));
        return nullptr;
    }
    return resources->loadTexture(resourcePrefix + flagPath + std::string(cc));
}

engine::Task CountryDetection::GetCountryCodeViaIP() {
    engine::Engine& eng = engine();
    const auto request = sendGet(eng, ipServiceUrl, "IP geolocation");
    const double sentAt = eng.clock().time();
    while (request && !request->done() && !timedOut(sentAt, eng.clock().time())) {
        co_await engine::WaitSeconds{kPollSeconds};
    }
    const IpReply reply = readIpReply(request.get());
    countryCode = reply.code;
    if (reply.lng) {
        lng = *reply.lng;
    }
    if (reply.lat) {
        lat = *reply.lat;
    }
}

engine::Task CountryDetection::GetCountryCodeViaGPS() {
    engine::Engine& eng = engine();
    auto* location = eng.findService<engine::LocationService>();
    if (location == nullptr || !location->enabledByUser()) {
        co_return;
    }
    location->start();
    int countdown = kLocationCountdown;
    while (location->status() == engine::LocationStatus::Initializing && countdown > 0) {
        co_await engine::WaitSeconds{1.0f};
        --countdown;
    }
    if (countdown < 1) {
        Log::write("LocationService timed out");
        co_return;
    }
    if (location->status() == engine::LocationStatus::Failed) {
        Log::write("Unable to determine device location");
        co_return;
    }
    const engine::LocationReading reading = location->lastReading();
    Log::write("Location found: " + generalNumber(reading.latitude) + " " +
               generalNumber(reading.longitude) + " " + generalNumber(reading.altitude) + " " +
               generalNumber(reading.horizontalAccuracy) + " " + generalNumber(reading.timestamp));
    lng = static_cast<float>(reading.longitude);
    lat = static_cast<float>(reading.latitude);
    location->stop();
    if (lng == 0.0f && lat == 0.0f) {
        co_return;
    }
    if (!std::isfinite(lng) || !std::isfinite(lat)) {
        Log::write("CountryDetection: the location reading is not a number");
        co_return;
    }
    Log::write("lng: " + generalNumber(lng) + ", lat: " + generalNumber(lat));

    auto* http = eng.findService<engine::HttpService>();
    if (http == nullptr) {
        Log::write("CountryDetection: the engine has no HttpService; reverse geocoding skipped");
        countryCode = kUnknownCode;
        co_return;
    }
    // Checked here rather than left to the HTTP service, whose refusal would
    // log the whole address, account name included.
    if (const std::string problem =
            engine::webUrlProblem(geocodingServiceUrl, http->settings().allowHttp);
        !problem.empty()) {
        Log::write("CountryDetection: reverse geocoding address \"" + geocodingServiceUrl +
                   "\" refused: " + problem);
        countryCode = kUnknownCode;
        co_return;
    }
    const std::string latText = generalNumber(std::clamp(lat, -90.0f, 90.0f));
    const std::string lngText = generalNumber(std::clamp(lng, -180.0f, 180.0f));
    std::vector<engine::QueryParam> params{{"lat", latText}, {"lng", lngText}};
    if (!geocodingUsername.empty()) {
        params.push_back({"username", geocodingUsername});
    }
    const std::optional<std::string> address = engine::appendQuery(geocodingServiceUrl, params);
    if (!address) {
        countryCode = kUnknownCode;
        co_return;
    }
    std::string shown = *address;
    if (!geocodingUsername.empty()) {
        const std::string secret = "username=" + engine::urlEncode(geocodingUsername);
        if (const std::size_t at = shown.rfind(secret); at != std::string::npos) {
            shown.replace(at, secret.size(), "username=***");
        }
    }
    Log::write(shown);

    const auto request = http->get(*address);
    const double sentAt = eng.clock().time();
    while (!request->done() && !timedOut(sentAt, eng.clock().time())) {
        co_await engine::WaitSeconds{kPollSeconds};
    }
    countryCode = replyArrived(request.get(), "reverse geocoding")
                      ? readGeocodingReply(request->body())
                      : std::string(kUnknownCode);
}

// ---- GeoCountry ---------------------------------------------------------------

engine::Task GeoCountry::GetCountryCodeViaIP(std::string /*debugUseThisIP*/) {
    engine::Component* owner = co_await RunningComponent{};
    if (owner == nullptr) {
        countryCode = CountryDetection::kUnknownCode;
        co_return;
    }
    engine::Engine& eng = owner->engine();
    const auto request = sendGet(eng, ipServiceUrl, "IP geolocation");
    const double sentAt = eng.clock().time();
    while (request && !request->done() && !timedOut(sentAt, eng.clock().time())) {
        co_await engine::WaitSeconds{kPollSeconds};
    }
    const IpReply reply = readIpReply(request.get());
    countryCode = reply.code;
    if (!reply.replied) {
        co_return;
    }
    Log::write("CountryCode from IP: " + countryCode);
    lng = reply.lng.value_or(0.0f);
    lat = reply.lat.value_or(0.0f);
}

}  // namespace casting
