/*
 * Checks, before a window is opened, whether one could be seen, by starting SDL video briefly and
 * looking at the driver it picked. The answer is a reason in words, or an empty string.
 */
#include "platform/sdl_display.h"

#include <cstdlib>
#include <string_view>

#include <SDL.h>

namespace platform {

namespace {

// An unset variable and an empty one come back alike, so the callers need a single test.
std::string_view environment(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

}  // namespace

std::string windowUnavailableReason() {
    if (!environment("SDL_VIDEODRIVER").empty()) {
        return "";
    }
    const std::string_view x11 = environment("DISPLAY");
    const std::string_view wayland = environment("WAYLAND_DISPLAY");
    if (x11.empty() && wayland.empty()) {
        return "no display (neither DISPLAY nor WAYLAND_DISPLAY is set)";
    }
    const std::string named = !wayland.empty() ? "WAYLAND_DISPLAY=" + std::string(wayland)
                                               : "DISPLAY=" + std::string(x11);
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        return "the display " + named + " cannot be opened (" + SDL_GetError() + ")";
    }
    const char* driver = SDL_GetCurrentVideoDriver();
    const std::string name = driver != nullptr ? driver : "";
    // Balances the successful start above; the driver's name was copied first, so the comparisons
    // below don't depend on SDL's video still running.
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    if (name.empty() || name == "offscreen" || name == "dummy") {
        return "the display " + named + " cannot be opened";
    }
    return "";
}

}  // namespace platform
