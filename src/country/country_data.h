#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/component.h"

namespace casting {

// One row of the country table. A stored record: a scene may carry its own
// copy of the table, so rows are plain values.
struct CountryInfo {
    CountryInfo(std::string newCountryCode, std::string newCountryName,
                std::string newContinentName);
    CountryInfo(std::string newCountryCode, std::string newCountryName,
                std::string newContinentName, float newLng, float newLat);
    // Empty tags and repeats are kept as given: the language list is data,
    // not a set.
    CountryInfo(std::string newCountryCode, std::string newCountryName,
                std::string newContinentName, float newLng, float newLat,
                const std::vector<std::string>& newLanguages);

    std::string countryCode;    // two letters, upper case
    std::string countryName;    // English short name
    std::string continentName;  // "Unknown" only for the last row, XX
    float lng = 0.0f;           // degrees, east positive
    float lat = 0.0f;           // degrees, north positive
    std::vector<std::string> languages;
};

// The built-in table of 251 countries and territories: rows 0 .. 249 in
// ascending order of code from AD to ZW, then the unknown code XX. The
// constructor fills it, so it is complete before any creation hook runs; a
// scene may replace it with its own stored copy, which is why every lookup
// checks against the table's current length rather than 251.
class CountryData : public engine::Component {
  public:
    static constexpr std::size_t kRowCount = 251;

    CountryData();

    // Index of the first row whose code equals `cc` exactly (case-sensitive,
    // no trimming), or -1.
    std::int32_t GetCountryID(std::string_view cc) const;
    // The row's text, or "Unknown" for an index outside the table.
    std::string GetContinentName(std::int32_t id) const;
    std::string GetContinentName(std::string_view cc) const;
    std::string GetCountryName(std::int32_t id) const;
    std::string GetCountryName(std::string_view cc) const;

    std::vector<CountryInfo> countryInfo;

  private:
    const CountryInfo* row(std::int32_t id) const;
};

}  // namespace casting
