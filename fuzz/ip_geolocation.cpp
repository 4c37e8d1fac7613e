// IP-geolocation replies, read by a whole search: any body gives a two-letter
// code or "XX", finite coordinates and one bounded log line per problem.
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "country_rig.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static fuzz::CountryRig rig;
    fuzz::BoundedLogLines log;
    rig.server.route("/json.gp",
                     {.body = fuzz::text(data, size), .contentType = "application/json"});
    rig.search(
        [](casting::CountryDetection& d) {
            d.ipServiceUrl = rig.server.url("/json.gp");
            d.geocodingServiceUrl = rig.server.url("/countryCode");
        },
        [](const casting::CountryDetection& d) {
            FUZZ_CHECK(std::isfinite(d.lng) && std::isfinite(d.lat));
        });
    return 0;
}
