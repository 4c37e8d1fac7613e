#pragma once

#include <cstdio>
#include <filesystem>
#include <string>

#include "engine/store.h"

namespace casting::app {

// One "key<TAB>value" line per entry, sorted by key. Tabs, newlines and
// backslashes inside keys and strings are escaped so each entry stays one line.
std::string formatProgress(const engine::KeyValueStore& store);

// `casting progress`: lists the save at `path` on `out`. It only reads:
// nothing is created, moved or written, and an absent save lists nothing.
// Returns 2 (the reason on `err`) when the path is not a save of ours or is
// damaged, 1 when an entry could not be read, else 0.
int runProgressCommand(const std::filesystem::path& path, std::FILE* out, std::FILE* err);

}  // namespace casting::app
