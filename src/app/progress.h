#pragma once

#include <string>

#include "engine/store.h"

namespace casting::app {

// One "key<TAB>value" line per entry, sorted by key. Tabs, newlines and
// backslashes inside keys and strings are escaped so each entry stays one line.
std::string formatProgress(const engine::KeyValueStore& store);

}  // namespace casting::app
