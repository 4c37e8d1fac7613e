// The URL helpers of the web builds, which have no libcurl to parse with:
// they work as on the desktop for the addresses the game builds.
#include <string>

#include "engine/http.h"
#include "engine/log.h"
#include "engine/url_parts.h"

namespace engine {
namespace {

// "scheme://host..." with a scheme of letters and a host that is not empty.
bool splitAbsolute(std::string_view url, std::string_view& scheme, std::string_view& host) {
    const std::size_t colon = url.find("://");
    if (colon == std::string_view::npos || colon == 0) {
        return false;
    }
    scheme = url.substr(0, colon);
    for (char c : scheme) {
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '+' || c == '-' ||
              c == '.')) {
            return false;
        }
    }
    const std::string_view rest = url.substr(colon + 3);
    host = rest.substr(0, rest.find_first_of("/?#"));
    return true;
}

}  // namespace

std::optional<std::string> appendQuery(std::string_view url, std::span<const QueryParam> params) {
    std::string_view scheme;
    std::string_view host;
    if (!splitAbsolute(url, scheme, host)) {
        Log::write("appendQuery: \"" + std::string(url) + "\" is not an absolute URL");
        return std::nullopt;
    }
    const std::size_t hash = url.find('#');
    std::string out(url.substr(0, hash));
    const std::size_t question = out.find('?');
    char separator = question == std::string::npos                       ? '?'
                     : (question + 1 == out.size() || out.back() == '&') ? '\0'
                                                                         : '&';
    detail::appendPairs(out, separator, params);
    if (hash != std::string_view::npos) {
        out += url.substr(hash);
    }
    return out;
}

std::string webUrlProblem(std::string_view url, bool allowHttp) {
    if (std::string problem = detail::addressTextProblem(url); !problem.empty()) {
        return problem;
    }
    std::string_view scheme;
    std::string_view host;
    if (!splitAbsolute(url, scheme, host)) {
        return "not an absolute address";
    }
    if (scheme != "https" && !(allowHttp && scheme == "http")) {
        return "scheme \"" + std::string(scheme) + "\" is not allowed";
    }
    if (host.empty()) {
        return "no host";
    }
    return {};
}

}  // namespace engine
