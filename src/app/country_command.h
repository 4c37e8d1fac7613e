#pragma once

#include <cstdio>

#include "app/options.h"

namespace casting::app {

// `casting country`: one search on a small headless engine, frames paced in
// real time so that the web services' replies are weighed against the game
// clock as they would be on a device. Prints countryCode, countryName,
// continentName, lng, lat, statusMessage and success as one JSON object on
// `out`. Returns 0 whether or not a country was found, 2 (with a message on
// stderr) for an option it cannot use.
int runCountryCommand(const Options& options, std::FILE* out);

}  // namespace casting::app
