// Prints the sampler's drawing calls, one a line, as a recording painter
// keeps them (text measured by its fixed rule): the same on every build.
#include <cstdio>

#include "draw/recording_painter.h"
#include "draw/sampler.h"

int main() {
    draw::RecordingPainter pen;
    draw::paintSampler(pen);
    const std::string text = pen.transcript();
    std::fwrite(text.data(), 1, text.size(), stdout);
    return 0;
}
