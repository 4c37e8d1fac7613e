#pragma once

#include <string>

namespace platform {

// Why no window can be shown here; empty when one can. A display named in
// DISPLAY or WAYLAND_DISPLAY must answer: when none does, SDL falls back to
// its offscreen driver, whose window nobody sees. A video driver chosen in
// SDL_VIDEODRIVER is the user's (or a test's) decision and is not second-guessed.
std::string windowUnavailableReason();

}  // namespace platform
