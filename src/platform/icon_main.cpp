// Writes the game's icon as PNG files for the desktop entry, at build time:
//
//   casting_icon SIZE FILE [SIZE FILE ...]

#include <cstdio>
#include <cstdlib>
#include <string>

#include "engine/log.h"
#include "platform/app_icon.h"

int main(int argc, char** argv) {
    engine::StderrSink sink;
    engine::Log::addSink(&sink);
    if (argc < 3 || argc % 2 == 0) {
        std::fprintf(stderr, "usage: casting_icon SIZE FILE [SIZE FILE ...]\n");
        return 2;
    }
    for (int i = 1; i + 1 < argc; i += 2) {
        const int size = std::atoi(argv[i]);
        if (size < 16 || size > 1024) {
            std::fprintf(stderr, "casting_icon: %s: the size must be 16 to 1024\n", argv[i]);
            return 2;
        }
        if (!platform::writeAppIconPng(argv[i + 1], size)) {
            return 1;
        }
    }
    return 0;
}
