// Opens the front end on a small scene of its own, so the drawing, input and
// music can be looked at before the game's scenes are assembled.
//
//   platform_demo [--frames N] [--screenshot FILE] [--headless] [--size WxH]

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/engine.h"
#include "engine/log.h"
#include "platform/cairo_renderer.h"
#include "platform/music_synth.h"
#include "platform/sdl_audio.h"
#include "platform/sdl_platform.h"
#include "platform_demo/demo_scene.h"

// Returns 2 for bad arguments and 1 when a headless run cannot write its screenshot; a windowed
// run returns the status of runWindowed(), which gets the frame limit and screenshot name through
// the settings.
int main(int argc, char** argv) {
    engine::StderrSink sink;
    engine::Log::addSink(&sink);
    platform::WindowSettings settings;
    settings.title = "Casting - front end demo";
    bool headless = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // An option that lacks its value fails the second test, matches no other branch and ends
        // in the usage message.
        if (arg == "--frames" && i + 1 < argc) {
            settings.maxFrames = std::atoi(argv[++i]);
        } else if (arg == "--screenshot" && i + 1 < argc) {
            settings.screenshotOnExit = argv[++i];
        } else if (arg == "--headless") {
            headless = true;
        } else if (arg == "--size" && i + 1 < argc) {
            // Both numbers must be read: "540x960" gives 2, while "540" gives 1 and is refused.
            if (std::sscanf(argv[++i], "%dx%d", &settings.width, &settings.height) != 2) {
                std::fprintf(stderr, "platform_demo: --size wants WxH, as 540x960\n");
                return 2;
            }
        } else {
            std::fprintf(stderr,
                         "usage: platform_demo [--frames N] [--screenshot FILE] [--headless] "
                         "[--size WxH]\n");
            return 2;
        }
    }

    engine::Engine engine;
    int status = 0;
    if (headless) {
        // The headless picture has twice the given size each way, so 540x960 is drawn at 1080 x
        // 1920.
        platform::CairoRenderer& renderer =
            platform::installCairoRenderer(engine, settings.width * 2, settings.height * 2);
        auto demo = platform::buildDemoScene(engine);
        engine.stepFrames(settings.maxFrames > 0 ? settings.maxFrames : 30);
        if (!settings.screenshotOnExit.empty() &&
            !renderer.writeScreenPng(settings.screenshotOnExit)) {
            status = 1;
        }
    } else {
        // Audio is installed before the scene is built and its music started.
        platform::installSdlAudio(engine);
        auto demo = platform::buildDemoScene(engine, platform::MusicSynth::musicLoop());
        if (demo->music) {
            demo->music->play();
        }
        status = platform::runWindowed(engine, settings);
    }
    // The sink is a local of main(), and the log must not keep its address after main() returns.
    engine::Log::removeSink(&sink);
    return status;
}
