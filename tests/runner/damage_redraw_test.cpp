// Redrawing only what changed leaves the same picture as drawing every frame
// whole: the shipped scene is played once and every frame is drawn both ways,
// side by side, by two renderers of the same engine.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include "cli/options.h"
#include "draw/damage.h"
#include "engine/render.h"
#include "engine/store.h"
#include "platform/cairo_renderer.h"
#include "runner/game_runner.h"
#include "runner/transcript.h"
#include "scenes/game_assets.h"

namespace casting::app {
namespace {

// Hands every frame to both renderers; the game reads the first one's screen.
class BothWays final : public engine::RenderBackend {
  public:
    // Both renderers read the same engine and differ only in `damageRedraw`: the first keeps the
    // default settings, the second has it turned off and serves as the reference.
    explicit BothWays(engine::Engine& e) {
        platform::CairoRenderer::Settings whole;
        whole.damageRedraw = false;
        damaged = std::make_unique<platform::CairoRenderer>(e);
        drawnWhole = std::make_unique<platform::CairoRenderer>(e, whole);
    }
    void beginFrame() override {
        damaged->beginFrame();
        drawnWhole->beginFrame();
    }
    void renderCamera(const engine::Camera& camera, engine::Texture* target,
                      std::span<const engine::DrawItem> items) override {
        damaged->renderCamera(camera, target, items);
        drawnWhole->renderCamera(camera, target, items);
    }
    void endFrame() override {
        damaged->endFrame();
        drawnWhole->endFrame();
    }
    const engine::Texture* screenPixels() const override { return damaged->screenPixels(); }

    std::unique_ptr<platform::CairoRenderer> damaged;
    std::unique_ptr<platform::CairoRenderer> drawnWhole;
};

// The largest difference of a channel between the two screens, and where.
struct Difference {
    int most = 0;
    int x = 0, y = 0;
};

// Walks both screens byte by byte and keeps the largest difference. The bounds come from `a`
// alone, so `b` must be at least as large; each screen is stepped by its own stride.
Difference compare(const platform::CairoRenderer& a, const platform::CairoRenderer& b) {
    Difference d;
    if (a.screenData() == nullptr || b.screenData() == nullptr) {
        // Two missing screens count as equal. One missing counts as 255, the most a channel can
        // differ, so the test fails on it.
        d.most = a.screenData() == b.screenData() ? 0 : 255;
        return d;
    }
    for (int y = 0; y < a.screenHeight(); ++y) {
        const std::uint8_t* ra = a.screenData() + static_cast<std::ptrdiff_t>(y) * a.screenStride();
        const std::uint8_t* rb = b.screenData() + static_cast<std::ptrdiff_t>(y) * b.screenStride();
        // `x` counts bytes, four to a pixel: byte 10 is in pixel 10 / 4 = 2.
        for (int x = 0; x < a.screenWidth() * 4; ++x) {
            const int diff = std::abs(ra[x] - rb[x]);
            // Strictly greater, so among equal differences the first in row order is the one
            // reported.
            if (diff > d.most) {
                d = Difference{diff, x / 4, y};
            }
        }
    }
    return d;
}

struct Played {
    Bot bot;
    int levels;
    std::uint64_t seed;
};

// Gives "Perfect2Levels" or "Random1Levels". The seed is not part of the name, so two runs with
// the same bot and level count would clash: gtest wants each name in a suite unique.
std::string nameOf(const Played& r) {
    return std::string(r.bot == Bot::Perfect ? "Perfect" : "Random") + std::to_string(r.levels) +
           "Levels";
}
// gtest finds this by argument lookup and uses it to print the parameter.
void PrintTo(const Played& r, std::ostream* os) {
    *os << nameOf(r);
}

class DamageRedraw : public ::testing::TestWithParam<Played> {};

TEST_P(DamageRedraw, EveryFrameOfAShippedRunIsTheFrameDrawnWhole) {
    const Played& param = GetParam();
    const AssetsLoad load = loadGameAssets(defaultDataDir());
    ASSERT_TRUE(load) << load.error;
    Transcript transcript(nullptr);
    GameSession::Settings s;
    s.seed = param.seed;
    s.assets = load.value;
    s.store = std::make_unique<engine::MemoryStore>();
    GameSession session(std::move(s));
    engine::Engine& e = session.engine();
    e.findService<engine::Screen>()->width = 540;
    e.findService<engine::Screen>()->height = 960;
    auto backend = std::make_unique<BothWays>(e);
    // Taken before the move below: the object stays where it is when its `unique_ptr` changes
    // hands, so the loop can still reach both renderers.
    BothWays& both = *backend;
    e.findService<engine::RenderSystem>()->setBackend(std::move(backend));
    ASSERT_TRUE(session.boot());
    Options options;
    options.bot = param.bot;
    options.levelsToPlay = param.levels;
    Autoplay autoplay(options, param.seed, session, transcript);
    autoplay.begin();
    std::size_t frame = 0;
    std::size_t partial = 0;  // frames drawn in part
    do {
        // The frame is compared before `tick()` decides whether to go on, so the last frame is
        // checked too.
        e.step();
        ++frame;
        const Difference d = compare(*both.damaged, *both.drawnWhole);
        // Up to 2 levels of 255 are let pass. `FAIL()` leaves the test, so the pictures written
        // show the first frame beyond that.
        if (d.most > 2) {
            const auto dir = std::filesystem::temp_directory_path();
            both.damaged->writeScreenPng((dir / "damage_redraw_damaged.png").string());
            both.drawnWhole->writeScreenPng((dir / "damage_redraw_whole.png").string());
            FAIL() << "frame " << frame << " differs by " << d.most << " at (" << d.x << ", " << d.y
                   << "); both pictures are in " << dir;
        }
        const auto damage = both.damaged->renderer().damageRects();
        // A frame counts as whole only when its damage is a single 540 x 960 rectangle, the screen
        // size set above. An empty list counts as partial, and the size test, coming first, keeps
        // `damage[0]` from being read then.
        partial += damage.size() != 1 || damage[0].w != 540 || damage[0].h != 960 ? 1 : 0;
    } while (autoplay.tick());
    EXPECT_EQ(autoplay.finish(), 0);
    EXPECT_EQ(both.damaged->renderer().staleImages(), 0u);
    // Most frames change a small part of the screen.
    EXPECT_GT(partial, frame / 2);
}

// Each entry is bot, levels, seed; the one seed goes to both the session and the autoplay.
INSTANTIATE_TEST_SUITE_P(Shipped, DamageRedraw,
                         ::testing::Values(Played{Bot::Perfect, 2, 1}, Played{Bot::Random, 1, 7}),
                         [](const auto& p) { return nameOf(p.param); });

}  // namespace
}  // namespace casting::app
