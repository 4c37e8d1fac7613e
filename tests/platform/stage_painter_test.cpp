#include "draw/stage_painter.h"

#include <memory>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "engine/camera.h"
#include "engine/engine.h"
#include "engine/render.h"
#include "engine/scene.h"
#include "engine/scene_object.h"
#include "engine/texture.h"
#include "engine/ui.h"
#include "platform/cairo_painter.h"
#include "platform/cairo_renderer.h"
#include "platform/pixels.h"
#include "support/alloc_counter.h"

namespace platform {
namespace {

// The painters drawn here are the game's (draw), on cairo.
using namespace draw;

using engine::Color;
using engine::Vec3;

constexpr Color kDark{0.1f, 0.1f, 0.1f, 1.0f};
constexpr int kWidth = 270;
constexpr int kHeight = 480;

// A camera before the backdrop, as the casting stage sets them up.
class Scenery : public ::testing::Test {
  protected:
    void SetUp() override {
        auto& screen = engine.addService<engine::Screen>();
        screen.width = kWidth;
        screen.height = kHeight;
        auto& rs = engine.addService<engine::RenderSystem>(engine);
        auto backend = std::make_unique<CairoRenderer>(engine);
        renderer = backend.get();
        rs.setBackend(std::move(backend));
        engine::Scene& scene = engine.createScene("stage");
        engine::SceneObject& cam = scene.createObject("Camera");
        cam.setPosition({0.0f, 1.6f, -6.0f});
        camera = &cam.addComponent<engine::Camera>();
        camera->isMain = true;
        camera->fieldOfView = 50.0f;
        camera->backgroundColor = kDark;
        engine::SceneObject& backdrop = scene.createObject("Backdrop");
        backdrop.setPosition({0.0f, 1.5f, 4.0f});
        auto& r = backdrop.addComponent<engine::Renderer>();
        r.shape = engine::MeshShape::Quad;
        r.size = {6.6f, 10.4f, 0.0f};
        r.sharedMaterial = std::make_shared<engine::Material>(
            std::string(StagePainter::kBackdrop), std::string(StagePainter::kStageShader));
    }
    std::size_t artDraws() { return renderer->stage().artDraws(); }

    // A plain picture of that colour over the whole screen, on a canvas of
    // its own.
    engine::SceneObject& overTheScreen(const char* name, Color color) {
        engine::Scene& ui = engine.createScene("ui");
        engine::SceneObject& canvas = ui.createObject("Canvas");
        canvas.addComponent<engine::Canvas>();
        canvas.addComponent<engine::RectTransform>();
        engine::SceneObject& over = ui.createObject(name, &canvas);
        auto& rect = over.addComponent<engine::RectTransform>();
        rect.anchorMin = {0.0f, 0.0f};
        rect.anchorMax = {1.0f, 1.0f};
        over.addComponent<engine::Image>().color = color;
        return over;
    }

    engine::Engine engine;
    CairoRenderer* renderer = nullptr;
    engine::Camera* camera = nullptr;
};

TEST_F(Scenery, AStillCameraCopiesTheArtItPaintedOnceWithoutAllocating) {
    engine.stepFrames(3);
    EXPECT_EQ(artDraws(), 1u);
    const engine::Texture& screen = *renderer->screenPixels();
    EXPECT_LT(test::pixelsNear(screen, kDark, 0, 0, kWidth, kHeight, 0.02f),
              static_cast<std::size_t>(kWidth * kHeight / 20))
        << "the backdrop covers the view";
    engine::test::AllocCounter::start();
    engine.stepFrames(5);
    EXPECT_EQ(engine::test::AllocCounter::stop(), 0u);
    EXPECT_EQ(artDraws(), 1u);
}

TEST_F(Scenery, AMovingCameraStretchesTheArtAndARestingOneRedrawsItOnce) {
    engine.stepFrames(3);
    ASSERT_EQ(artDraws(), 1u);
    // The camera comes closer each frame: every frame another size.
    for (int i = 0; i < 10; ++i) {
        camera->object().setPosition({0.0f, 1.6f, -6.0f + 0.05f * static_cast<float>(i + 1)});
        engine.step();
    }
    EXPECT_EQ(artDraws(), 1u) << "no new art while the size keeps changing";
    engine.stepFrames(10);
    EXPECT_EQ(artDraws(), 2u) << "the art again once, at the size that holds";
    // Back where it started: that art is still at hand.
    camera->object().setPosition({0.0f, 1.6f, -6.0f});
    engine.stepFrames(10);
    EXPECT_EQ(artDraws(), 2u);
}

// The casting camera comes to the stage from a pose looking down at the
// office: the art for the stage pose is drawn a share at a time while it
// looks down, so arriving draws none.
TEST_F(Scenery, TheArtForFacingTheStageIsReadyBeforeTheCameraTurnsToIt) {
    camera->object().setLocalRotation(engine::eulerToQuat(Vec3(20.0f, 0.0f, 0.0f)));
    engine.stepFrames(30);
    EXPECT_EQ(artDraws(), 2u) << "the art in view, then the art seen squarely";
    camera->object().setLocalRotation(engine::eulerToQuat(Vec3(0.0f, 0.0f, 0.0f)));
    engine.stepFrames(10);
    EXPECT_EQ(artDraws(), 2u) << "facing the stage needs no new art";
}

// A fade over the screen (a veil seen through) redraws all of it every frame:
// the art for the stage pose waits until the fade is over, and is then ready
// before the camera turns.
TEST_F(Scenery, TheArtForFacingTheStageWaitsWhileAFadeRuns) {
    engine::SceneObject& veil = overTheScreen("Veil", Color{0, 0, 0, 0.5f});
    camera->object().setLocalRotation(engine::eulerToQuat(Vec3(20.0f, 0.0f, 0.0f)));
    engine.stepFrames(30);
    EXPECT_EQ(artDraws(), 1u) << "only the art in view while the fade runs";
    veil.setActive(false);
    engine.stepFrames(30);
    EXPECT_EQ(artDraws(), 2u) << "the art seen squarely once it is over";
    camera->object().setLocalRotation(engine::eulerToQuat(Vec3(0.0f, 0.0f, 0.0f)));
    engine.stepFrames(10);
    EXPECT_EQ(artDraws(), 2u);
}

// Under a full-screen cover the stage is not drawn, but its art is: the
// first frame after the cover lifts only copies it.
TEST_F(Scenery, ArtIsDrawnUnderACoverForTheFrameItLifts) {
    engine::SceneObject& cover = overTheScreen("Cover", Color{0, 0, 0, 1});
    engine.stepFrames(3);
    EXPECT_EQ(artDraws(), 1u) << "drawn while covered";
    cover.setActive(false);
    engine.step();
    EXPECT_EQ(artDraws(), 1u);
    EXPECT_LT(test::pixelsNear(*renderer->screenPixels(), kDark, 0, 0, kWidth, kHeight, 0.02f),
              static_cast<std::size_t>(kWidth * kHeight / 20))
        << "the backdrop shows at once";
}

// Art drawn a band at a time over many frames is the art drawn at once, for
// both layers: within two levels of 255 (cairo rounds a clipped band's
// gradients and edges a little differently), on a small share of the pixels.
TEST(StageArt, ArtDrawnInBandsIsTheArtDrawnAtOnce) {
    constexpr int kW = 700;
    constexpr int kH = 1100;  // several frames' shares
    const engine::Vec2 size{6.6f, 10.4f};
    const engine::Vec2 topLeft{0.0f, 0.0f};
    const engine::Vec2 facing{static_cast<float>(kW), static_cast<float>(kH)};
    const engine::Vec2 view = facing;
    CairoPainter cairo;
    Painter& maker = cairo;
    for (std::string_view layer : {StagePainter::kBackdrop, StagePainter::kJudgesTable}) {
        SCOPED_TRACE(std::string(layer));
        auto picture = [&](StagePainter& painter, engine::Vec2 at, std::uint64_t frame) {
            std::unique_ptr<Image> image = maker.createImage(kW, kH);
            painter.paint(image->painter(), layer, size, topLeft, topLeft + engine::Vec2(at.x, 0),
                          topLeft + engine::Vec2(0, at.y), facing, view, frame);
            auto pixels =
                std::make_unique<engine::Texture>(kW, kH, engine::TextureFormat::RGBA32, 1, false);
            image->download(*pixels);
            return pixels;
        };
        StagePainter banded;
        std::uint64_t frame = 0;
        // Another size in view first; the facing one comes band by band.
        for (; frame < 60; ++frame) {
            picture(banded, engine::Vec2(500, 800), frame);
        }
        ASSERT_EQ(banded.artDraws(), 2u);
        const auto a = picture(banded, facing, frame);
        EXPECT_EQ(banded.artDraws(), 2u);
        StagePainter atOnce;
        const auto b = picture(atOnce, facing, 0);
        ASSERT_EQ(atOnce.artDraws(), 1u);
        EXPECT_EQ(test::differingPixels(*a, *b, 2.5f / 255.0f), 0u);
        EXPECT_LT(test::differingPixels(*a, *b, 0.0f), static_cast<std::size_t>(kW * kH / 20));
    }
}

// A quad wider and taller than the view keeps only the columns and rows it
// shows (and a few spare), and shows the same pixels as art kept whole (art
// drawn ahead, for a pose not seen yet, until it has been shown); a camera
// that moves across or down gets the columns or rows it then needs.
TEST(StageArt, ArtKeepsOnlyThePartInViewAndShowsTheSame) {
    constexpr int kW = 300;
    constexpr int kH = 400;
    const engine::Vec2 size{6.6f, 10.4f};
    const engine::Vec2 quad{520.0f, 820.0f};  // wider than the view, as on a phone
    const engine::Vec2 view{static_cast<float>(kW), static_cast<float>(kH)};
    CairoPainter cairo;
    Painter& maker = cairo;
    for (std::string_view layer : {StagePainter::kBackdrop, StagePainter::kJudgesTable}) {
        SCOPED_TRACE(std::string(layer));
        auto picture = [&](StagePainter& painter, float x, std::uint64_t frame, float down = 0) {
            std::unique_ptr<Image> image = maker.createImage(kW, kH);
            const engine::Vec2 topLeft{x, (kH - quad.y) / 2 + down};
            painter.paint(image->painter(), layer, size, topLeft, topLeft + engine::Vec2(quad.x, 0),
                          topLeft + engine::Vec2(0, quad.y), quad, view, frame);
            auto pixels =
                std::make_unique<engine::Texture>(kW, kH, engine::TextureFormat::RGBA32, 1, false);
            image->download(*pixels);
            return pixels;
        };
        const float centred = (kW - quad.x) / 2;
        // The view's columns and rows and a few spare on each side.
        const auto kKept = static_cast<std::size_t>((kW + quad.x / 10) * (kH + quad.y / 4 + 2) * 4);
        StagePainter cropped;
        const auto a = picture(cropped, centred, 0);
        EXPECT_LE(cropped.cachedBytes(),
                  static_cast<std::size_t>((kW + quad.x / 10) * (quad.y + 1) * 4))
            << "new art in view has only the columns in view";
        StagePainter whole;
        std::uint64_t frame = 0;
        for (; frame < 60; ++frame) {
            picture(whole, 5000.0f, frame);  // out of view: the facing art, band by band
        }
        ASSERT_EQ(whole.artDraws(), 1u);
        const auto b = picture(whole, centred, frame++);
        EXPECT_EQ(whole.artDraws(), 1u);
        // Trimmed in the next frame, when nothing recorded draws it whole.
        EXPECT_EQ(test::differingPixels(*b, *picture(whole, centred, frame++), 0.0f), 0u);
        EXPECT_LE(whole.cachedBytes(), kKept) << "shown at rest, it keeps only the columns in view";
        // Banded art rounds a few edge pixels a little further off.
        constexpr auto kFew = static_cast<std::size_t>(kW * kH / 1000);
        EXPECT_LT(test::differingPixels(*a, *b, 2.5f / 255.0f), kFew);
        // Moved across by a tenth of its width: the kept columns no longer
        // fill the view.
        const auto c = picture(cropped, centred + quad.x / 10, 1);
        const auto d = picture(whole, centred + quad.x / 10, frame++);
        EXPECT_LT(test::differingPixels(*c, *d, 2.5f / 255.0f), kFew);
        EXPECT_EQ(cropped.artDraws(), 2u);
        // Moved down by a fifth of its height, past the spare rows: the kept
        // rows no longer fill the view.
        StagePainter fresh;
        const std::size_t draws = whole.artDraws();
        const auto e = picture(whole, centred, frame++, quad.y / 5);
        const auto f = picture(fresh, centred, 0, quad.y / 5);
        EXPECT_LT(test::differingPixels(*e, *f, 2.5f / 255.0f), kFew);
        EXPECT_EQ(whole.artDraws(), draws + 1);
    }
}

// The rows a layer reports as covered are opaque in its art from edge to
// edge of the view, since what lies under them there is never drawn; a
// layer that does not span the view covers no rows.
TEST(StageArt, TheRowsALayerCoversAreOpaqueAcrossTheView) {
    struct Case {
        std::string_view layer;
        engine::Vec2 size;
        float left, right;  // where the quad's sides land in a view 500 wide
        bool covers;
    };
    const Case cases[] = {
        {StagePainter::kJudgesTable, {4.0f, 3.2f}, -40.0f, 540.0f, true},
        {StagePainter::kBackdrop, {6.6f, 10.4f}, -10.0f, 510.0f, true},
        {StagePainter::kJudgesTable, {4.0f, 3.2f}, 20.0f, 480.0f, false},
    };
    const engine::Vec2 view{500.0f, 600.0f};
    CairoPainter cairo;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.layer) + " from " + std::to_string(c.left));
        const float w = c.right - c.left;
        const float h = w * c.size.y / c.size.x;
        const engine::Vec2 topLeft{c.left, 40.0f};
        const engine::Vec2 topRight = topLeft + engine::Vec2(w, 0.0f);
        const engine::Vec2 bottomLeft = topLeft + engine::Vec2(0.0f, h);
        int top = 0;
        int bottom = 0;
        ASSERT_EQ(StagePainter::opaqueRows(c.layer, c.size, topLeft, topRight, bottomLeft, view,
                                           top, bottom),
                  c.covers);
        if (!c.covers) {
            continue;
        }
        EXPECT_GT(bottom - top, static_cast<int>(h / 2));
        std::unique_ptr<Image> screen = cairo.createImage(500, 600);
        StagePainter painter;
        painter.paint(screen->painter(), c.layer, c.size, topLeft, topRight, bottomLeft,
                      engine::Vec2(w, h), view, 0);
        engine::Texture pixels(500, 600, engine::TextureFormat::RGBA32, 1, false);
        screen->download(pixels);
        EXPECT_EQ(pixels.getPixel(250, 599 - 10).a, 0.0f);  // above the quad
        std::size_t seeThrough = 0;
        for (int y = top; y < bottom; ++y) {
            for (int x = 0; x < 500; ++x) {
                // Rows count from the top; texture rows from the bottom.
                seeThrough += pixels.getPixel(x, 599 - y).a < 1.0f ? 1 : 0;
            }
        }
        EXPECT_EQ(seeThrough, 0u) << "rows " << top << " to " << bottom;
    }
}

TEST_F(Scenery, AnUnknownLayerPaintsNothing) {
    EXPECT_FALSE(StagePainter::isLayer("Curtain"));
    for (engine::Renderer* r : engine::Renderer::all(engine)) {
        r->sharedMaterial->setName("Curtain");
    }
    engine.stepFrames(2);
    EXPECT_EQ(artDraws(), 0u);
    EXPECT_EQ(test::pixelsNear(*renderer->screenPixels(), kDark, 0, 0, kWidth, kHeight, 0.02f),
              static_cast<std::size_t>(kWidth * kHeight));
}

}  // namespace
}  // namespace platform
