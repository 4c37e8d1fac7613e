// Percent-encoding and the parts of address handling that need no parser,
// shared by the curl service and the web builds' stand-in.
#include <string>
#include <string_view>

#include "engine/http.h"
#include "engine/url_parts.h"

namespace engine {
namespace {

bool isUnreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~';
}

}  // namespace

std::string urlEncode(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (char ch : text) {
        // Without the cast a byte above 0x7f would be negative where char is signed, and c >> 4
        // would index outside kHex.
        const auto c = static_cast<unsigned char>(ch);
        if (isUnreserved(c)) {
            out.push_back(ch);
        } else {
            // Works byte by byte: a space (0x20) becomes %20, and a character of two UTF-8 bytes
            // becomes two such groups.
            out.push_back('%');
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 0x0f]);
        }
    }
    return out;
}

namespace detail {

void appendPairs(std::string& out, char separator, std::span<const QueryParam> params) {
    for (const QueryParam& p : params) {
        if (separator != '\0') {
            out.push_back(separator);
        }
        out += urlEncode(p.key);
        out.push_back('=');
        out += urlEncode(p.value);
        // Only the first pair uses the caller's separator: '?' with a=1 and b=2 appends ?a=1&b=2.
        separator = '&';
    }
}

std::string addressTextProblem(std::string_view url) {
    if (url.empty()) {
        return "empty address";
    }
    for (char ch : url) {
        const auto c = static_cast<unsigned char>(ch);
        // The first test covers the space as well as the control characters; bytes from 0x80 up
        // pass, so non-ASCII text is not refused here.
        if (c <= 0x20 || c == 0x7f) {
            return "control character or space in the address";
        }
    }
    return {};
}

}  // namespace detail

}  // namespace engine
