#pragma once

#include <span>
#include <string>
#include <string_view>

#include "engine/http.h"

// What the curl service and the web builds' address helpers share.
namespace engine::detail {

// Appends the pairs, each side encoded with urlEncode, to `out`; the first
// after `separator` ('\0' for none), the others after '&'.
void appendPairs(std::string& out, char separator, std::span<const QueryParam> params);

// Why `url` cannot be an address before it is parsed at all (empty, a control
// character or a space in it); empty when it may be one.
std::string addressTextProblem(std::string_view url);

}  // namespace engine::detail
