/*
 * Plays the crowd scene at a fixed time step until its director has finished or the frame limit is
 * reached, then prints the director's counts. Assets come from the folder in the options or,
 * without one, from a search around the executable. Only when screenshots are wanted are a screen
 * and a headless renderer added; every two seconds of game time the pixels are then packed into a
 * PNG by hand. The exit code is 2 for unusable assets or screenshot output, 1 for a scene not
 * built or not finished.
 */
#include "app/crowd_command.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/crowd_scene.h"
#include "app/diagnostics.h"
#include "engine/camera.h"
#include "engine/engine.h"
#include "engine/log.h"
#include "engine/render.h"

namespace casting::app {

namespace {

// For /opt/bin/casting this tries /opt/bin/data, then /opt/share/casting/data. A folder counts
// only if it holds crowd/wardrobe.json, so an unrelated data folder is passed over.
std::string shippedDataDir() {
    namespace fs = std::filesystem;
    // With an error code the filesystem calls report failure instead of throwing, so a system
    // without /proc reaches the fallback below.
    std::error_code ec;
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (!ec) {
        for (const fs::path& candidate :
             {exe.parent_path() / "data", exe.parent_path().parent_path() / "share/casting/data"}) {
            if (fs::exists(candidate / "crowd" / "wardrobe.json", ec)) {
                return candidate.string();
            }
        }
    }
#ifdef CASTING_SOURCE_DATA_DIR
    return CASTING_SOURCE_DATA_DIR;
#else
    return "data";
#endif
}

// The value is inverted on entry and on return, so an earlier result can be passed as crc to carry
// on over more bytes.
std::uint32_t crc32(const std::uint8_t* data, std::size_t n, std::uint32_t crc = 0) {
    crc = ~crc;
    for (std::size_t i = 0; i < n; ++i) {
        crc ^= data[i];
        for (int k = 0; k < 8; ++k) {
            // The bracket 0u - (crc & 1u) is all ones when the low bit is set and zero otherwise,
            // which applies the polynomial without a branch.
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
        }
    }
    return ~crc;
}

// Most significant byte first, as PNG and the zlib trailer require: 0x01020304 is stored as 01 02
// 03 04.
void putU32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) {
        out.push_back(static_cast<std::uint8_t>(v >> static_cast<unsigned>(shift)));
    }
}

// The length counts the data alone, but the checksum covers type and data, so those two are joined
// in body first. The type must have four characters.
void chunk(std::vector<std::uint8_t>& png, const char* type, const std::vector<std::uint8_t>& d) {
    putU32(png, static_cast<std::uint32_t>(d.size()));
    std::vector<std::uint8_t> body(type, type + 4);
    body.insert(body.end(), d.begin(), d.end());
    png.insert(png.end(), body.begin(), body.end());
    putU32(png, crc32(body.data(), body.size()));
}

// An RGB PNG with uncompressed deflate blocks: large, but needs no library.
bool writePng(const std::filesystem::path& path, const engine::Texture& tex) {
    const int w = tex.width();
    const int h = tex.height();
    std::vector<std::uint8_t> raw;
    // Each row is one filter byte plus three bytes a pixel: 540 x 960 needs 960 * 1621 = 1556160
    // bytes.
    raw.reserve(static_cast<std::size_t>(h) * (static_cast<std::size_t>(w) * 3 + 1));
    for (int y = h - 1; y >= 0; --y) {  // row 0 of a texture is the bottom
        // Filter type 0: the row's bytes are stored unchanged.
        raw.push_back(0);
        for (int x = 0; x < w; ++x) {
            const engine::Color c = tex.getPixel(x, y);
            for (float v : {c.r, c.g, c.b}) {
                // Adding 0.5 rounds to nearest, so 0.5 becomes 128; the clamp keeps the result
                // within a byte.
                raw.push_back(static_cast<std::uint8_t>(engine::clamp01(v) * 255.0f + 0.5f));
            }
        }
    }
    std::vector<std::uint8_t> z{0x78, 0x01};
    // Adler-32 over the raw rows, not the block headers. The first sum starts at 1, and both are
    // kept below 65521.
    std::uint32_t a = 1;
    std::uint32_t b = 0;
    for (std::uint8_t v : raw) {
        a = (a + v) % 65521u;
        b = (b + a) % 65521u;
    }
    // A stored block has a 16-bit length, so 1556160 bytes take 24 blocks. The off == 0 test still
    // gives empty data its one final block.
    for (std::size_t off = 0; off < raw.size() || off == 0; off += 65535) {
        const std::size_t n = std::min<std::size_t>(65535, raw.size() - off);
        const bool last = off + n >= raw.size();
        z.push_back(last ? 1 : 0);
        z.push_back(static_cast<std::uint8_t>(n & 0xFF));
        z.push_back(static_cast<std::uint8_t>(n >> 8));
        // The length is repeated with its bits inverted, which a decoder compares with the first
        // copy.
        z.push_back(static_cast<std::uint8_t>(~n & 0xFF));
        z.push_back(static_cast<std::uint8_t>((~n >> 8) & 0xFF));
        z.insert(z.end(), raw.begin() + static_cast<std::ptrdiff_t>(off),
                 raw.begin() + static_cast<std::ptrdiff_t>(off + n));
        if (last) {
            break;
        }
    }
    putU32(z, (b << 16) | a);

    std::vector<std::uint8_t> png{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<std::uint8_t> ihdr;
    putU32(ihdr, static_cast<std::uint32_t>(w));
    putU32(ihdr, static_cast<std::uint32_t>(h));
    ihdr.insert(ihdr.end(), {8, 2, 0, 0, 0});  // 8-bit RGB
    chunk(png, "IHDR", ihdr);
    chunk(png, "IDAT", z);
    chunk(png, "IEND", {});
    std::ofstream file(path, std::ios::binary);
    file.write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
    return static_cast<bool>(file);
}

}  // namespace

int runCrowdCommand(const Options& options, std::FILE* out) {
    const std::string dataDir = options.dataDir.empty() ? shippedDataDir() : options.dataDir;
    const auto load = loadCrowdAssets(dataDir);
    if (!load) {
        std::fprintf(stderr, "casting crowd: %s\n", load.error.c_str());
        return 2;
    }
    const bool shots = !options.screenshotDir.empty();
    if (shots) {
        // Tested before the engine is set up, so a bad folder is reported without playing the
        // scene first.
        if (const std::string problem = outputFolderProblem(options.screenshotDir);
            !problem.empty()) {
            std::fprintf(stderr, "casting crowd: option --screenshot: %s\n", problem.c_str());
            return 2;
        }
    }
    DiagnosticsSink logToTerminal(stderr);
    const float fps = options.fps > 0 ? static_cast<float>(options.fps) : 60.0f;
    // A fixed step and a default seed of 1 make game time and random seed independent of how fast
    // the machine runs.
    engine::Engine eng(
        engine::Engine::Settings{.fixedStep = 1.0f / fps, .seed = options.seed.value_or(1)});
    engine::RenderSystem* render = nullptr;
    if (shots) {
        auto& screen = eng.addService<engine::Screen>();
        screen.width = 540;
        screen.height = 960;
        render = &eng.addService<engine::RenderSystem>(
            eng, std::make_unique<engine::HeadlessRenderer>());
    }
    engine::Scene& scene = eng.createScene("crowd", 0);
    buildCrowdScene(scene, *load.assets);
    CrowdDirector* director = findCrowdDirector(scene);
    if (director == nullptr) {
        std::fprintf(stderr, "casting crowd: the scene could not be built\n");
        return 1;
    }
    // The limit is counted in 60ths of a second, so 30 fps gets half as many frames for the same
    // game time.
    const int frames = static_cast<int>(static_cast<float>(kCrowdFrames) * fps / 60.0f);
    int shot = 0;
    for (int f = 1; f <= frames && !director->stats().finished; ++f) {
        eng.step();
        // At 60 fps this holds at frames 120, 240 and so on; the first picture, crowd_00.png,
        // shows the scene after two seconds.
        if (render != nullptr && f % static_cast<int>(fps * 2.0f) == 0) {
            const engine::Texture* pixels = render->backend()->screenPixels();
            char name[32];
            std::snprintf(name, sizeof name, "crowd_%02d.png", shot++);
            if (pixels == nullptr ||
                !writePng(std::filesystem::path(options.screenshotDir) / name, *pixels)) {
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
    // Running out of frames still prints the counts but returns 1, so a caller can tell a stalled
    // crowd from a finished one.
    return s.finished ? 0 : 1;
}

}  // namespace casting::app
