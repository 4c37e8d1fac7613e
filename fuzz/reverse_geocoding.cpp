// Reverse-geocoding replies, reached as in play: the IP service gives nothing,
// the location service a fix, and the geocoding service's body is the input.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "country_rig.h"
#include "engine/device.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static fuzz::CountryRig rig;
    static bool located = false;
    if (!located) {
        rig.eng.addService<engine::LocationService>(
            rig.eng.clock(), std::make_unique<engine::FixedLocationProvider>(51.5, -0.1276));
        located = true;
    }
    fuzz::BoundedLogLines log;
    rig.server.route("/countryCode", {.body = fuzz::text(data, size)});
    rig.search(
        [](casting::CountryDetection& d) {
            // Refused before any request is made, so the search goes on to
            // the location service.
            d.ipServiceUrl = "";
            d.geocodingServiceUrl = rig.server.url("/countryCode");
            d.geocodingUsername = "fuzzer";
        },
        [](const casting::CountryDetection&) {});
    return 0;
}
