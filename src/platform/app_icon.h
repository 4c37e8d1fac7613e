#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct SDL_Window;

namespace platform {

// The game's icon, drawn with the same painters as the game: a candidate in
// the spotlight on the menu's night-purple, with the gold star of a perfect
// hire. One drawing serves the desktop entry (PNG files written at build
// time) and the window's own icon.

// Straight-alpha RGBA bytes, `size` × `size`, rows from the top.
std::vector<std::uint8_t> appIconPixels(int size);

// Gives the window the icon, for task bars and window switchers.
void setWindowIcon(SDL_Window* window);

// Writes the icon as a PNG file; false (logged) when it cannot.
bool writeAppIconPng(const std::string& path, int size);

}  // namespace platform
