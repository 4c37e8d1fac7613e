#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "country/country_data.h"
#include "engine/component.h"
#include "engine/math.h"
#include "engine/ref.h"
#include "engine/task.h"
#include "engine/texture.h"

namespace casting {

// Finds the player's country: a code handed in, a code stored by an earlier
// search, the IP-geolocation service, then the location service followed by
// reverse geocoding. A display polls `done` and `success`.
//
// A code is taken from any source only when it is two ASCII letters, and is
// kept in upper case ("fr" is "FR"); anything else is logged and counts as
// the unknown code "XX", so no text from a web reply or a caller ever
// reaches the store or a resource path.
class CountryDetection : public engine::Component {
  public:
    engine::Ref<CountryData> countryData;
    // Sent as `username` to the reverse-geocoding service; masked in the log.
    std::string geocodingUsername;
    bool autoStart = false;
    bool saveCountryCode = false;
    std::string countryCode;
    std::string countryName;
    std::string continentName;
    float lng = 0.0f;
    float lat = 0.0f;
    std::string flagPath = "flags/";
    engine::Vec2 flagDimensions{56.0f, 42.0f};
    std::shared_ptr<engine::Texture> flagTexture;
    std::string statusMessage;
    bool done = false;
    bool success = false;

    // The endpoints, path included; tests and tools point them elsewhere.
    std::string ipServiceUrl = "https://www.geoplugin.net/json.gp";
    std::string geocodingServiceUrl = "https://secure.geonames.org/countryCode";
    // Put in front of flagPath: one resource set per screen-size class.
    std::string resourcePrefix;

    static engine::Ref<CountryDetection> instance;

    static constexpr const char* kCountryCodeKey = "CountryCode";
    static constexpr const char* kUnknownCode = "XX";
    static constexpr const char* kNotFoundMessage = "Could not determine Location";

    void awake() override;

    void LocateNow();
    engine::Task Locate();
    engine::Task Locate(std::string useCountryCode);
    engine::Task Locate(std::string useCountryCode, bool loadSavedData);
    bool LoadSavedCountryCode();
    bool LoadData(std::string_view useCountryCode);
    // Public, unlike the component's other helpers, because a display is the
    // one to load the flag: the search itself only clears flagTexture.
    std::shared_ptr<engine::Texture> LoadFlag(std::string_view cc) const;
    engine::Task GetCountryCodeViaIP();

  protected:
    void registerOperations() override;
    void remapRefs(engine::RefRemapper& remap) override;

  private:
    engine::Task GetCountryCodeViaGPS();
};

// Asks the IP-geolocation service alone; every field is shared by all
// instances.
class GeoCountry : public engine::Component {
  public:
    static std::string countryCode;
    static std::string countryName;
    static std::string continentName;
    static float lng;
    static float lat;
    static std::string ipServiceUrl;

    // Runs on whichever component starts it, and reaches the engine through
    // that component. The argument is not used.
    static engine::Task GetCountryCodeViaIP(std::string debugUseThisIP);
};

// True for exactly two upper-case ASCII letters, the only shape a country
// code has here ("XX" included).
bool isCountryCodeText(std::string_view text);
// The code `text` spells (two ASCII letters of either case, upper-cased);
// none for anything else.
std::optional<std::string> normalizedCountryCode(std::string_view text);
// `text` with every byte that does not belong to a valid UTF-8 sequence
// replaced by U+FFFD.
std::string withValidUtf8(std::string_view text);

}  // namespace casting
