#pragma once

#include <string>

#include "app/options.h"

namespace casting::app {

// `casting play` in a window: the game on the desktop front end, with the
// save file in the user's data folder unless --save says otherwise.
int runWindowedPlay(const Options& options);

// `casting crowd` in a window: the door scene with its guests, drawn by the
// desktop front end.
int runWindowedCrowd(const Options& options);

// Why the window build cannot show a window on this machine (no display, or
// one that does not answer); empty when it can.
std::string windowProblem();

struct PictureTaker;
// The front end's renderer and PNG writer, for the headless picture tour.
const PictureTaker& frontEndPictures();

}  // namespace casting::app
