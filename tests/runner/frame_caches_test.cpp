// The front end's shortcuts on the shipped scene: frames drawn with them are
// pixel for pixel the frames drawn without them.
#include <cstdint>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "cli/options.h"
#include "engine/render.h"
#include "engine/store.h"
#include "platform/cairo_renderer.h"
#include "runner/game_runner.h"
#include "runner/transcript.h"
#include "scenes/game_assets.h"

namespace casting::app {
namespace {

struct ScreenRun {
    std::vector<std::uint64_t> screens;  // a hash of every frame's screen
    std::uint64_t skipped = 0;
};

std::uint64_t hashScreen(const platform::CairoRenderer& r) {
    std::uint64_t h = 1469598103934665603ull;
    const std::uint8_t* data = r.screenData();
    // Asked once: this runs over every byte of thousands of frames, and each
    // call walks the renderer's pointers (a minute under the sanitizers).
    const int height = r.screenHeight();
    const int rowBytes = r.screenWidth() * 4;
    const std::ptrdiff_t stride = r.screenStride();
    for (int y = 0; data != nullptr && y < height; ++y) {
        const std::uint8_t* row = data + static_cast<std::ptrdiff_t>(y) * stride;
        for (int x = 0; x < rowBytes; ++x) {
            h = (h ^ row[x]) * 1099511628211ull;
        }
    }
    return h;
}

// Two levels of the perfect bot on the shipped scene, at a small screen.
ScreenRun play(const platform::CairoRenderer::Settings& settings) {
    ScreenRun run;
    const AssetsLoad load = loadGameAssets(defaultDataDir());
    EXPECT_TRUE(load) << load.error;
    Transcript transcript(nullptr);
    GameSession::Settings s;
    s.seed = 5;
    s.assets = load.value;
    s.store = std::make_unique<engine::MemoryStore>();
    GameSession session(std::move(s));
    engine::Engine& e = session.engine();
    e.findService<engine::Screen>()->width = 216;
    e.findService<engine::Screen>()->height = 384;
    auto backend = std::make_unique<platform::CairoRenderer>(e, settings);
    platform::CairoRenderer& renderer = *backend;
    e.findService<engine::RenderSystem>()->setBackend(std::move(backend));
    EXPECT_TRUE(session.boot());
    Options options;
    options.bot = Bot::Perfect;
    options.levelsToPlay = 2;
    Autoplay autoplay(options, 5, session, transcript);
    autoplay.begin();
    do {
        e.step();
        run.screens.push_back(hashScreen(renderer));
    } while (autoplay.tick());
    EXPECT_EQ(autoplay.finish(), 0);
    run.skipped = renderer.skippedPasses();
    return run;
}

TEST(FrameCaches, LeavingOutWhatAFullScreenPanelHidesChangesNoPixel) {
    platform::CairoRenderer::Settings all;
    all.skipHidden = false;
    const ScreenRun drawn = play(all);
    const ScreenRun skipping = play(platform::CairoRenderer::Settings{});
    EXPECT_EQ(drawn.skipped, 0u);
    EXPECT_GT(skipping.skipped, 0u);  // the score window and the darkest fades hid the stage
    ASSERT_EQ(drawn.screens.size(), skipping.screens.size());
    std::size_t differing = 0;
    for (std::size_t i = 0; i < drawn.screens.size(); ++i) {
        differing += drawn.screens[i] != skipping.screens[i] ? 1 : 0;
    }
    EXPECT_EQ(differing, 0u) << "of " << drawn.screens.size() << " frames";
}

}  // namespace
}  // namespace casting::app
