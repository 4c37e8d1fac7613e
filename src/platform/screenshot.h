#pragma once

#include <string>

#include "engine/texture.h"

namespace platform {

// Writes a texture (rows from the bottom, as the engine keeps them) to a PNG
// file; false, with a log line naming the file, when it cannot.
bool writePng(const engine::Texture& texture, const std::string& path);

}  // namespace platform
