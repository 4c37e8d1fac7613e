# The web build: Debian's emscripten, with its prebuilt system libraries and
# nothing fetched at build time (its SDL2 and libpng ports download, so none
# is used).
set(CASTING_EMSCRIPTEN_ROOT "/usr/share/emscripten" CACHE PATH "Where emscripten is installed")
include(${CASTING_EMSCRIPTEN_ROOT}/cmake/Modules/Platform/Emscripten.cmake)
