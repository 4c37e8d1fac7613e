/*
 * Plays the crowd scene frame by frame on an engine of its own and prints the counts its director
 * keeps. The assets and the picture folder are checked before the engine exists, so bad input ends
 * the run before anything is simulated. A screen and a render system are added only when pictures
 * are wanted, and the loop then takes one every two seconds of game time. The run stops when the
 * director reports the scene finished or the frame budget is used up, and the exit status tells
 * which.
 */
#include "cli/crowd_command.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <png.h>

#include "engine/camera.h"
#include "engine/engine.h"
#include "engine/log.h"
#include "engine/render.h"
#include "runner/diagnostics.h"
#include "runner/game_runner.h"
#include "scenes/crowd_scene.h"
#include "scenes/game_assets.h"

namespace casting::app {

namespace {

// A compressed RGB PNG; rows go top first, the texture's row 0 is the bottom.
bool writePng(const std::filesystem::path& path, const engine::Texture& tex) {
    const int w = tex.width();
    const int h = tex.height();
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 3);
    std::size_t at = 0;
    for (int y = h - 1; y >= 0; --y) {
        for (int x = 0; x < w; ++x) {
            const engine::Color c = tex.getPixel(x, y);
            for (float v : {c.r, c.g, c.b}) {
                // The cast cuts off the fraction, so adding 0.5 rounds to the nearest step: 0.5
                // becomes 127.5, then 128. Clamping first keeps the result within 0 to 255.
                rgb[at++] = static_cast<std::uint8_t>(engine::clamp01(v) * 255.0f + 0.5f);
            }
        }
    }
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(w);
    image.height = static_cast<png_uint_32>(h);
    image.format = PNG_FORMAT_RGB;
    // The 0 after the pixels lets libpng work out the row stride, which fits because the rows
    // above are packed without padding.
    const bool ok = png_image_write_to_file(&image, path.c_str(), 0, rgb.data(), 0, nullptr) != 0;
    png_image_free(&image);
    return ok;
}

}  // namespace

int runCrowdCommand(const Options& options, std::FILE* out, const PictureTaker* pictures) {
    const std::string dataDir = options.dataDir.empty() ? defaultDataDir() : options.dataDir;
    const auto load = loadCrowdAssets(dataDir);
    if (!load) {
        std::fprintf(stderr, "casting crowd: %s\n", load.error.c_str());
        return 2;
    }
    const bool shots = !options.screenshotDir.empty();
    if (shots) {
        if (const std::string problem = outputFolderProblem(options.screenshotDir);
            !problem.empty()) {
            std::fprintf(stderr, "casting crowd: option --screenshot: %s\n", problem.c_str());
            return 2;
        }
    }
    DiagnosticsSink logToTerminal(stderr);
    // parseOptions refuses a rate below 1; the fallback keeps the divisions below valid for
    // Options filled in some other way.
    const float fps = options.fps > 0 ? static_cast<float>(options.fps) : 60.0f;
    engine::Engine eng(
        engine::Engine::Settings{.fixedStep = 1.0f / fps, .seed = options.seed.value_or(1)});
    engine::RenderSystem* render = nullptr;
    if (shots) {
        auto& screen = eng.addService<engine::Screen>();
        screen.width = 540;
        screen.height = 960;
        render = &eng.addService<engine::RenderSystem>(
            eng, pictures != nullptr ? pictures->makeBackend(eng)
                                     : std::make_unique<engine::HeadlessRenderer>());
    }
    engine::Scene& scene = eng.createScene("crowd", 0);
    buildCrowdScene(scene, *load.value);
    CrowdDirector* director = findCrowdDirector(scene);
    if (director == nullptr) {
        std::fprintf(stderr, "casting crowd: the scene could not be built\n");
        return 1;
    }
    // The budget scales with the rate, so a run covers the same 40 seconds: 2400 frames at 60 fps,
    // 1200 at 30.
    const int frames = static_cast<int>(static_cast<float>(kCrowdFrames) * fps / 60.0f);
    int shot = 0;
    // Counting from 1 puts the first picture at the end of a full interval: at 60 fps it is frame
    // 120, and a run of full length ends with crowd_19.png at frame 2400.
    for (int f = 1; f <= frames && !director->stats().finished; ++f) {
        eng.step();
        if (render != nullptr && f % static_cast<int>(fps * 2.0f) == 0) {
            const engine::Texture* pixels = render->backend()->screenPixels();
            char name[32];
            std::snprintf(name, sizeof name, "crowd_%02d.png", shot++);
            const auto path = std::filesystem::path(options.screenshotDir) / name;
            const bool written = pictures != nullptr ? pictures->save(eng, path.string())
                                 : pixels != nullptr ? writePng(path, *pixels)
                                                     : false;
            // A backend without screen pixels counts as a failed write too. The run ends here,
            // without the summary.
            if (!written) {
                std::fprintf(stderr,
                             "casting crowd: option --screenshot: cannot write %s in '%s'\n", name,
                             options.screenshotDir.c_str());
                return 2;
            }
        }
    }
    const CrowdStats& s = director->stats();
    std::fprintf(out, "guests: %d\naccepted: %d\ndenied: %d\nfights: %d\nframes: %llu\n", s.guests,
                 s.accepted, s.denied, s.fights,
                 static_cast<unsigned long long>(eng.clock().frameCount()));
    return s.finished ? 0 : 1;
}

}  // namespace casting::app
