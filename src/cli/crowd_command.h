#pragma once

#include <cstdio>

#include "cli/options.h"

namespace casting::app {

struct PictureTaker;

// `casting crowd`: plays the door scene headless for a fixed number of frames
// with the options' seed (1 when none) and prints a short summary (guests,
// accepted, denied, fights). With --screenshot DIR it renders and writes PNG
// pictures of the door at fixed frames, with `pictures` (the front end's
// renderer) when given, else with the headless renderer. Returns 0; 1 when the
// queue did not finish; 2, with a message on stderr naming it, for data it
// cannot load or a --screenshot folder it cannot write in.
int runCrowdCommand(const Options& options, std::FILE* out, const PictureTaker* pictures = nullptr);

// Frames a crowd run plays: enough for the whole queue at 60 fps.
inline constexpr int kCrowdFrames = 60 * 40;

}  // namespace casting::app
