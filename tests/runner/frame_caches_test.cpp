// The front end's shortcuts on the shipped scene: frames drawn with them are
// pixel for pixel the frames drawn without them.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "characters/character_property_block.h"
#include "cli/options.h"
#include "draw/character_painter.h"
#include "draw/icon_painter.h"
#include "engine/render.h"
#include "engine/scene.h"
#include "engine/store.h"
#include "gameplay/game_manager.h"
#include "platform/cairo_renderer.h"
#include "runner/game_runner.h"
#include "runner/transcript.h"
#include "scenes/game_assets.h"

namespace casting::app {
namespace {

struct ScreenRun {
    std::vector<std::uint64_t> screens;  // a hash of every frame's screen
    std::uint64_t skipped = 0;
    std::size_t paintedWhenShown = 0;         // picture art that no earlier frame had prepared
    std::size_t figuresPaintedWhenShown = 0;  // the same for figures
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

// Plays `levels` levels of the perfect bot (seed 5) on the shipped scene at
// the screen size given, calling `onFrame` with the renderer after each frame.
template <typename OnFrame>
void playShipped(int width, int height, const platform::CairoRenderer::Settings& settings,
                 int levels, OnFrame onFrame) {
    const AssetsLoad load = loadGameAssets(defaultDataDir());
    ASSERT_TRUE(load) << load.error;
    Transcript transcript(nullptr);
    GameSession::Settings s;
    s.seed = 5;
    s.assets = load.value;
    s.store = std::make_unique<engine::MemoryStore>();
    GameSession session(std::move(s));
    engine::Engine& e = session.engine();
    e.findService<engine::Screen>()->width = width;
    e.findService<engine::Screen>()->height = height;
    auto backend = std::make_unique<platform::CairoRenderer>(e, settings);
    platform::CairoRenderer& renderer = *backend;
    e.findService<engine::RenderSystem>()->setBackend(std::move(backend));
    ASSERT_TRUE(session.boot());
    Options options;
    options.bot = Bot::Perfect;
    options.levelsToPlay = levels;
    Autoplay autoplay(options, 5, session, transcript);
    autoplay.begin();
    do {
        e.step();
        onFrame(renderer);
    } while (autoplay.tick());
    EXPECT_EQ(autoplay.finish(), 0);
}

// Two levels at a small screen.
ScreenRun play(const platform::CairoRenderer::Settings& settings) {
    ScreenRun run;
    playShipped(216, 384, settings, 2, [&](platform::CairoRenderer& renderer) {
        run.screens.push_back(hashScreen(renderer));
        run.skipped = renderer.skippedPasses();
        run.paintedWhenShown = renderer.icons().pixelsPaintedWhenShown();
        run.figuresPaintedWhenShown = renderer.characters().pixelsPaintedWhenShown();
    });
    return run;
}

TEST(FrameCaches, LeavingOutWhatAFullScreenPanelHidesChangesNoPixel) {
    // Figures left out under the dark fade come in as the cast rendered under
    // the full cover allows, which only a skipped frame gives.
    platform::CairoRenderer::Settings skip;
    skip.figuresLateUnderDarkFade = false;
    platform::CairoRenderer::Settings all = skip;
    all.skipHidden = false;
    const ScreenRun drawn = play(all);
    const ScreenRun skipping = play(skip);
    EXPECT_EQ(drawn.skipped, 0u);
    EXPECT_GT(skipping.skipped, 0u);  // the score window and the darkest fades hid the stage
    ASSERT_EQ(drawn.screens.size(), skipping.screens.size());
    std::size_t differing = 0;
    for (std::size_t i = 0; i < drawn.screens.size(); ++i) {
        differing += drawn.screens[i] != skipping.screens[i] ? 1 : 0;
    }
    EXPECT_EQ(differing, 0u) << "of " << drawn.screens.size() << " frames";
}

// Also: the office's first frames at the first level start find its pictures
// painted in the menu's frames before (the wall, the poster, the clock, the
// desk, the tutorial's hand and the bubbles were 250,000 pixels of art, 4 ms,
// painted when the office first showed), and the card with the hands, still
// below the screen, is not painted for them.
TEST(FrameCaches, PicturesKeptStayWithinTheirBytesThroughAShippedLevelAtFullSize) {
    const std::size_t figureBound = draw::CharacterPainter::Settings{}.cacheBytes;
    std::size_t mostIcons = 0;
    std::size_t mostFigures = 0;
    // The menu fades out over 19 frames, the office in over the 19 after them.
    constexpr int kOfficeShown = 40;
    int frames = 0;
    std::size_t before = 0;
    std::size_t mostWhenShown = 0;
    playShipped(1080, 1920, platform::CairoRenderer::Settings{}, 1,
                [&](platform::CairoRenderer& renderer) {
                    mostIcons = std::max(mostIcons, renderer.icons().cachedBytes());
                    mostFigures = std::max(mostFigures, renderer.characters().cachedBytes());
                    const std::size_t painted = renderer.icons().pixelsPaintedWhenShown();
                    // The menu's own first frame paints its pictures.
                    if (++frames > 1 && frames <= kOfficeShown) {
                        mostWhenShown = std::max(mostWhenShown, painted - before);
                    }
                    before = painted;
                });
    // The level's own rule icon (130 x 130) is known only once it starts.
    EXPECT_LT(mostWhenShown, 40000u);
    EXPECT_LE(mostIcons, draw::IconPainter::kCacheBytes);
    EXPECT_LE(mostFigures, figureBound);
    // The office's pictures and the figures on stage fill a good part of them.
    EXPECT_GT(mostIcons, draw::IconPainter::kCacheBytes / 2);
    EXPECT_GT(mostFigures, figureBound / 2);
}

// The office and its clipboard, hidden in the menu, are painted there a share
// a frame, so the level start does not stall on them, and the cast hidden
// under the fade to the stage is rendered before the fade lifts; the frames
// are the same.
TEST(FrameCaches, PaintingHiddenWindowsAheadChangesNoPixelAndSparesTheLevelStart) {
    platform::CairoRenderer::Settings late;
    late.prepareAhead = false;
    const ScreenRun whenShown = play(late);
    platform::CairoRenderer::Settings early;
    early.figuresLateUnderDarkFade = false;  // a picture change of its own
    const ScreenRun ahead = play(early);
    ASSERT_EQ(whenShown.screens.size(), ahead.screens.size());
    std::size_t differing = 0;
    for (std::size_t i = 0; i < ahead.screens.size(); ++i) {
        differing += whenShown.screens[i] != ahead.screens[i] ? 1 : 0;
    }
    EXPECT_EQ(differing, 0u) << "of " << ahead.screens.size() << " frames";
    // At 216 x 384 the wall, desk, clipboard and hands alone are 130,000 pixels.
    EXPECT_LT(ahead.paintedWhenShown + 100000, whenShown.paintedWhenShown)
        << ahead.paintedWhenShown << " vs " << whenShown.paintedWhenShown;
    EXPECT_LT(ahead.figuresPaintedWhenShown, whenShown.figuresPaintedWhenShown);
}

// While the actor acts, the director's and the client's faces at the hire are
// drawn ahead at their size: a right hire's first frame draws neither of
// them anew (each is about 200,000 pixels at 1080 x 1920; the photograph of
// the hired actor for the score window, 23,000, is new in that frame). The
// director shrugs at most decisions: he comes back from it upright, at the
// size he shrugs from, and the shrug at a hire finds his cheer drawn ahead
// at the sizes the shrugs before took him to, through its first ten frames.
// Each level's first actor (about 166,000 pixels) is drawn ahead too, hidden
// in his slot, as he stands where he walks on from.
TEST(FrameCaches, EveryRightHireFindsTheTablesCheeringFacesDrawn) {
    for (const bool ahead : {false, true}) {
        SCOPED_TRACE(ahead ? "drawn ahead" : "drawn when shown");
        platform::CairoRenderer::Settings settings;
        settings.prepareAhead = ahead;
        bool decided = false;
        std::size_t before = 0;
        int sinceHire = 11;
        std::vector<std::size_t> firstFrame;  // figure pixels rendered when shown, per hire
        std::vector<std::size_t> tenFrames;
        std::size_t shownSlots = 0;
        std::size_t firstActors = 0;  // rendered when shown as each level's first comes on
        int levelsCast = 0;
        // Without drawing ahead the first hire tells.
        playShipped(1080, 1920, settings, ahead ? 2 : 1, [&](platform::CairoRenderer& renderer) {
            const std::size_t painted = renderer.characters().pixelsPaintedWhenShown();
            const GameManager* game = GameManager::instance.get();
            const bool now = game != nullptr && game->levelDecided();
            if (now && !decided) {
                sinceHire = 0;
                firstFrame.push_back(0);
                tenFrames.push_back(0);
            }
            if (sinceHire <= 10) {
                (sinceHire == 0 ? firstFrame : tenFrames).back() += painted - before;
                ++sinceHire;
            }
            const engine::SceneObject* slots = game != nullptr ? game->actorParent.get() : nullptr;
            const std::size_t shown =
                slots == nullptr
                    ? 0
                    : static_cast<std::size_t>(std::count_if(
                          slots->children().begin(), slots->children().end(),
                          [](const engine::SceneObject* c) { return c->activeSelf(); }));
            if (shown > 0 && shownSlots == 0) {
                ++levelsCast;
                firstActors += painted - before;
            }
            shownSlots = shown;
            decided = now;
            before = painted;
        });
        ASSERT_GE(levelsCast, 1);
        if (!ahead) {
            ASSERT_EQ(firstFrame.size(), 1u);
            EXPECT_GT(firstFrame[0], 400000u);
            EXPECT_GT(firstActors, 150000u);
            continue;
        }
        EXPECT_EQ(firstActors, 0u) << levelsCast << " levels";
        ASSERT_EQ(firstFrame.size(), 2u) << "a hire a level";
        for (std::size_t i = 0; i < firstFrame.size(); ++i) {
            SCOPED_TRACE("hire " + std::to_string(i + 1));
            EXPECT_LT(firstFrame[i], 100000u);
            EXPECT_EQ(tenFrames[i], 0u) << "the shrug's later frames";
        }
    }
}

// Counts the frames since the last level start and casting start (SIZE_MAX
// before the first): 0 in the frame the event came in.
struct EventClock {
    std::size_t sinceLevel = SIZE_MAX;
    std::size_t sinceCasting = SIZE_MAX;
    int levels = 0;
    bool hooked = false;
    // Called after every frame, once the frame has been looked at.
    void next() {
        for (std::size_t* since : {&sinceLevel, &sinceCasting}) {
            if (*since != SIZE_MAX) {
                ++*since;
            }
        }
        GameManager* gm = GameManager::instance.get();
        if (hooked || gm == nullptr) {
            return;
        }
        hooked = true;
        gm->observer = [this, inner = std::move(gm->observer)](const std::string& event,
                                                               const nlohmann::json& fields) {
            if (event == "level_start") {
                sinceLevel = 0;
                ++levels;
            } else if (event == "casting_start") {
                sinceCasting = 0;
            }
            if (inner) {
                inner(event, fields);
            }
        };
    }
};

// The director and the client at the table in looks not rendered yet (their
// pictures of the pose the stage fades in at can be gone by the level's end).
void newLooksAtTheTable() {
    engine::Scene& scene = GameManager::instance->object().scene();
    for (const char* who : {"Director", "ClientAtTable"}) {
        engine::SceneObject* o = scene.find(who);
        ASSERT_NE(o, nullptr) << who;
        auto* look = o->getComponentInChildren<Character_PropertyBlock>(true);
        ASSERT_NE(look, nullptr) << who;
        look->m_hairColor = (look->m_hairColor + 5) % 14;
        look->UpdatePropertyBlocks();
    }
}

// The stage fades in from black with the director and the client at the
// table (each about 200,000 pixels at 1080 x 1920, 2-3 ms). The client,
// still, is rendered in the clipboard phase while the stage is off; the
// director, whose pose his animation sets when the stage comes on, under
// the black cover. Given new looks as the fade to black starts (level 1),
// both must come in one a frame under the cover and the dark fade; given
// them as the level starts (level 2), the fade in renders the director
// only.
TEST(FrameCaches, TheStageFadesInWithTheClientAtTheTableRenderedInTheClipboardPhase) {
    std::size_t before = 0;
    std::size_t most = 0;
    std::size_t fadingIn[3] = {0, 0, 0};
    EventClock clock;
    playShipped(1080, 1920, {}, 2, [&](platform::CairoRenderer& renderer) {
        const std::size_t rendered = renderer.characters().pixelsRenderedWhole();
        if ((clock.levels == 1 && clock.sinceCasting == 0) ||
            (clock.levels == 2 && clock.sinceLevel == 0)) {
            newLooksAtTheTable();
        } else if (clock.sinceCasting >= 1 && clock.sinceCasting <= 40 && clock.levels <= 2) {
            most = std::max(most, rendered - before);
            fadingIn[clock.levels] += rendered - before;
        }
        before = rendered;
        clock.next();
    });
    EXPECT_GT(fadingIn[1], 300000u) << "both";
    EXPECT_LT(most, 250000u) << "one a frame";
    EXPECT_GT(fadingIn[2], 100000u) << "the director";
    EXPECT_LT(fadingIn[2], 250000u) << "the director only";
}

// A photograph may be taken between frames (a tool, the photo benchmark)
// after the last frame's interface has gone: the boot's loading screen. The
// rules for the screen's fades read that frame's interface; a photograph
// must not, and shows its subject.
TEST(FrameCaches, APhotographTakenAfterTheBootShowsItsSubject) {
    const AssetsLoad load = loadGameAssets(defaultDataDir());
    ASSERT_TRUE(load) << load.error;
    GameSession::Settings s;
    s.seed = 5;
    s.assets = load.value;
    GameSession session(std::move(s));
    engine::Engine& e = session.engine();
    e.findService<engine::Screen>()->width = 108;
    e.findService<engine::Screen>()->height = 192;
    e.findService<engine::RenderSystem>()->setBackend(std::make_unique<platform::CairoRenderer>(e));
    ASSERT_TRUE(session.boot());
    GameManager& game = *GameManager::instance;
    ASSERT_NE(game.client.get(), nullptr);
    game.client->parent()->setActive(true);
    for (engine::SceneObject* c : game.client->children()) {
        c->setActive(c == game.client->child(0));
    }
    engine::Camera* camera = nullptr;
    for (engine::Camera* c : engine::Camera::all(e)) {
        camera = c->targetTexture == game.photoTexture ? c : camera;
    }
    ASSERT_NE(camera, nullptr);
    e.findService<engine::RenderSystem>()->render(*camera);
    const std::vector<std::uint8_t> pixels = game.photoTexture->pixels();
    const std::size_t background =
        static_cast<std::size_t>(std::count(pixels.begin(), pixels.end(), pixels.front()));
    EXPECT_LT(background, pixels.size() * 3 / 4);
}

// The photos shown stretched (the card's between swipes, the hired actor's
// on the score window and fading out over the next level's office) are
// stretched once and copied: the frames are the same within a level or two
// of 255 (pixman's sample points differ in their last bits when the stretch
// starts at the picture's corner instead of the screen's).
TEST(FrameCaches, PhotosStretchedOnceLookTheSame) {
    using Frames = std::vector<std::vector<std::uint8_t>>;
    auto frames = [](bool once) {
        platform::CairoRenderer::Settings settings;
        settings.stretchOnce = once;
        Frames out;
        playShipped(108, 192, settings, 1, [&](platform::CairoRenderer& r) {
            const std::uint8_t* data = r.screenData();
            std::vector<std::uint8_t>& f = out.emplace_back();
            for (int y = 0; data != nullptr && y < r.screenHeight(); ++y) {
                const std::uint8_t* row = data + static_cast<std::ptrdiff_t>(y) * r.screenStride();
                f.insert(f.end(), row, row + r.screenWidth() * 4);
            }
        });
        return out;
    };
    const Frames everyFrame = frames(false);
    const Frames once = frames(true);
    ASSERT_EQ(everyFrame.size(), once.size());
    int most = 0;
    for (std::size_t i = 0; i < once.size(); ++i) {
        ASSERT_EQ(everyFrame[i].size(), once[i].size());
        for (std::size_t k = 0; k < once[i].size(); ++k) {
            most = std::max(most, std::abs(everyFrame[i][k] - once[i][k]));
        }
    }
    EXPECT_LE(most, 2);
}

}  // namespace
}  // namespace casting::app
