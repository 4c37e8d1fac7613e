#pragma once

#include <cstdio>

#include "cli/options.h"

namespace casting::app {

// `casting country`: one search on a small headless engine, frames paced in
// real time so that the web services' replies are weighed against the game
// clock as they would be on a device. Prints countryCode, countryName,
// continentName, lng, lat, statusMessage and success as one JSON object on
// `out`, and everything the search logs on `err`. A --code is taken in
// either case ("fr" is "FR"). Returns 0 when a country was found, 1 when none
// was (the object is printed all the same), 2 (with a message on `err`) for
// an option it cannot use.
int runCountryCommand(const Options& options, std::FILE* out, std::FILE* err = stderr);

}  // namespace casting::app
