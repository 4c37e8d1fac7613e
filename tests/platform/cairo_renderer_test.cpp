#include "platform/cairo_renderer.h"

#include <memory>

#include <gtest/gtest.h>

#include "draw/icon_painter.h"
#include "engine/camera.h"
#include "engine/engine.h"
#include "engine/log.h"
#include "engine/scene.h"
#include "engine/scene_object.h"
#include "platform/cairo_painter.h"
#include "platform/pixels.h"
#include "platform_demo/demo_scene.h"
#include "support/alloc_counter.h"

// Fontconfig, which cairo's text uses, keeps a few process-lifetime blocks
// without a pointer to them; they are not ours to free.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}

namespace platform {
namespace {

// The painters drawn here are the game's (draw), on cairo.
using namespace draw;

CairoPainter& maker() {
    static CairoPainter painter;
    return painter;
}

using engine::Color;
using engine::Vec2;
using engine::Vec3;
using test::differingPixels;
using test::pixelsNear;

constexpr Color kClear{0.0f, 0.0f, 0.0f, 1.0f};

// A canvas alone, no camera: what menus look like.
class UiScene : public ::testing::Test {
  protected:
    engine::Engine engine;
    CairoRenderer& renderer = installCairoRenderer(engine, 540, 960);
    engine::Scene& scene = engine.createScene("ui");
    engine::SceneObject& canvas = [this]() -> engine::SceneObject& {
        engine::SceneObject& o = scene.createObject("Canvas");
        o.addComponent<engine::Canvas>();
        o.addComponent<engine::RectTransform>();
        return o;
    }();

    engine::Image& image(Vec2 at, Vec2 size, std::string sprite = {}, Color c = {1, 1, 1, 1}) {
        engine::SceneObject& o = scene.createObject("Image", &canvas);
        auto& rt = o.addComponent<engine::RectTransform>();
        rt.anchoredPosition = at;
        rt.sizeDelta = size;
        auto& img = o.addComponent<engine::Image>();
        img.sprite.name = std::move(sprite);
        img.color = c;
        return img;
    }
    const engine::Texture& frame() {
        engine.step();
        const engine::Texture* t = renderer.screenPixels();
        EXPECT_NE(t, nullptr);
        return *t;
    }
    std::unique_ptr<engine::Texture> copy(const engine::Texture& t) {
        auto c = std::make_unique<engine::Texture>(t.width(), t.height());
        c->pixels() = t.pixels();
        return c;
    }
};

TEST_F(UiScene, LockedAndUnlockedButtonsLookDifferentAndUnknownNamesAreLoggedOnce) {
    engine::Image& button = image(Vec2(0), Vec2(400, 400), "ui_button");
    const auto unlocked = copy(frame());
    button.sprite.name = "ui_button_locked";
    const auto locked = copy(frame());
    EXPECT_GT(differingPixels(*unlocked, *locked), 2000u);

    engine::LogCapture log;
    button.sprite.name = "no_such_picture";
    const auto placeholder = copy(frame());
    frame();
    EXPECT_GT(differingPixels(*placeholder, *locked), 2000u);  // visibly wrong, not blank
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_TRUE(log.contains("no_such_picture"));
}

// A picture painted ahead a few rows at a time is the picture painted at once,
// and showing it then paints nothing more.
TEST(IconPainterPrepare, PicturesPaintedInBandsAheadMatchThosePaintedWhenShown) {
    const int w = 97;
    const int h = 131;
    for (std::string_view name : IconPainter::names()) {
        IconPainter atOnce;
        engine::Texture whole(w, h);
        atOnce.paintToTexture(maker(), name, whole);
        EXPECT_EQ(atOnce.pixelsPaintedWhenShown(), static_cast<std::size_t>(w * h)) << name;

        IconPainter ahead;
        int calls = 0;
        bool ready = false;
        while (!ready && calls < h + 1) {
            std::size_t budget = static_cast<std::size_t>(w) * 9;  // nine rows a frame
            ready = ahead.prepare(maker(), name, w, h, Color{1, 1, 1, 1}, budget);
            // Every band spends the budget, but the last, which is shorter.
            const std::size_t left = calls == h / 9 ? static_cast<std::size_t>(w) * (9 - h % 9) : 0;
            EXPECT_EQ(budget, left) << name;
            ++calls;
        }
        EXPECT_TRUE(ready) << name;
        EXPECT_EQ(calls, (h + 8) / 9) << name;
        std::size_t none = 0;
        EXPECT_TRUE(ahead.prepare(maker(), name, w, h, Color{1, 1, 1, 1}, none)) << name;
        engine::Texture banded(w, h);
        ahead.paintToTexture(maker(), name, banded);
        EXPECT_EQ(ahead.pixelsPaintedWhenShown(), 0u) << name;
        EXPECT_EQ(banded.pixels(), whole.pixels()) << name;
    }
}

TEST_F(UiScene, EveryNamedPictureDrawsSomethingOfItsOwn) {
    std::vector<std::unique_ptr<engine::Texture>> pictures;
    IconPainter painter;
    for (std::string_view name : IconPainter::names()) {
        auto t = std::make_unique<engine::Texture>(64, 64);
        EXPECT_TRUE(painter.paintToTexture(maker(), name, *t)) << name;
        pictures.push_back(std::move(t));
    }
    const engine::Texture blank(64, 64);
    for (std::size_t i = 0; i < pictures.size(); ++i) {
        EXPECT_GT(differingPixels(*pictures[i], blank), 200u) << IconPainter::names()[i];
        for (std::size_t j = i + 1; j < pictures.size(); ++j) {
            EXPECT_GT(differingPixels(*pictures[i], *pictures[j]), 60u)
                << IconPainter::names()[i] << " vs " << IconPainter::names()[j];
        }
    }
    // The gender symbols carry their colours: blue for men, pink for women.
    auto male = std::make_unique<engine::Texture>(64, 64);
    auto female = std::make_unique<engine::Texture>(64, 64);
    painter.paintToTexture(maker(), "icon_gender_male", *male);
    painter.paintToTexture(maker(), "icon_gender_female", *female);
    const Color blue{0.25f, 0.52f, 0.92f, 1.0f};
    const Color pink{0.93f, 0.38f, 0.65f, 1.0f};
    EXPECT_GT(pixelsNear(*male, blue, 0, 0, 64, 64), 100u);
    EXPECT_EQ(pixelsNear(*male, pink, 0, 0, 64, 64), 0u);
    EXPECT_GT(pixelsNear(*female, pink, 0, 0, 64, 64), 100u);
    EXPECT_EQ(pixelsNear(*female, blue, 0, 0, 64, 64), 0u);
}

TEST_F(UiScene, FillsGroupsAndColoursReachThePixels) {
    const Color red{1, 0, 0, 1};
    engine::Image& bar = image(Vec2(0), Vec2(1080, 1920), {}, red);
    bar.setFillAmount(0.5f);  // horizontal, from the left
    const engine::Texture& half = frame();
    EXPECT_EQ(pixelsNear(half, red, 0, 0, 270, 960), 270u * 960u);
    EXPECT_EQ(pixelsNear(half, red, 270, 0, 540, 960), 0u);

    bar.fillMethod = engine::FillMethod::Radial360;
    bar.setFillAmount(0.25f);  // from the top, clockwise: the upper right quarter
    const engine::Texture& quarter = frame();
    EXPECT_GT(pixelsNear(quarter, red, 280, 490, 540, 960), 100000u);
    EXPECT_EQ(pixelsNear(quarter, red, 0, 0, 260, 960), 0u);
    EXPECT_EQ(pixelsNear(quarter, red, 280, 0, 540, 470), 0u);

    bar.setFillAmount(1.0f);
    auto& group = canvas.addComponent<engine::CanvasGroup>();
    group.alpha = 0.0f;
    EXPECT_EQ(pixelsNear(frame(), red, 0, 0, 540, 960), 0u);
    group.alpha = 0.5f;
    EXPECT_EQ(pixelsNear(frame(), Color{0.5f, 0, 0, 1}, 0, 0, 540, 960, 0.02f), 540u * 960u);
}

TEST_F(UiScene, RichTextSizesColoursAndBreaksShowInTheLabel) {
    engine::SceneObject& o = scene.createObject("Label", &canvas);
    auto& rt = o.addComponent<engine::RectTransform>();
    rt.sizeDelta = Vec2(1000, 1000);
    auto& text = o.addComponent<engine::RichText>();
    text.setFontSize(60);
    text.color = Color{1, 1, 1, 1};
    const Color white{1, 1, 1, 1};
    const Color red{1, 0, 0, 1};

    text.setText("AGE 27");
    const std::size_t small = pixelsNear(frame(), white, 0, 0, 540, 960);
    EXPECT_GT(small, 100u);
    text.setText("<size=120>AGE 27</size>");
    EXPECT_GT(pixelsNear(frame(), white, 0, 0, 540, 960), small * 3);
    text.setText("AGE <color=red>27</color>");
    EXPECT_GT(pixelsNear(frame(), red, 0, 0, 540, 960, 0.2f), 30u);

    // A break puts the second line below the first: ink in two bands.
    text.setText("AGE<br>27");
    const engine::Texture& two = frame();
    int top = -1;
    int bottom = 960;
    for (int y = 0; y < 960; ++y) {
        if (pixelsNear(two, white, 0, y, 540, y + 1) > 0) {
            top = std::max(top, y);
            bottom = std::min(bottom, y);
        }
    }
    EXPECT_GT(top - bottom, 50);  // two lines of 30 pixels each
}

// A fade lays veils over the screen; drawn as the one colour they make, the
// picture is the one drawn veil by veil, to a level or two of 255.
TEST_F(UiScene, JoinedVeilsLookLikeVeilsDrawnOneByOne) {
    image(Vec2(-100, 200), Vec2(300, 300), "icon_star");
    image(Vec2(150, -250), Vec2(200, 120), "", Color{0.2f, 0.6f, 0.9f, 1});
    image(Vec2(0, 0), Vec2(1080, 1920), "", Color{1, 1, 1, 0.37f});
    image(Vec2(0, 0), Vec2(1080, 1920), "", Color{0, 0, 0, 0.45f});
    image(Vec2(0, 0), Vec2(1080, 1920), "", Color{0.9f, 0.2f, 0.1f, 0.2f});
    const auto joined = copy(frame());
    CairoRenderer::Settings oneByOne;
    oneByOne.joinVeils = false;
    auto& rs = *engine.findService<engine::RenderSystem>();
    rs.setBackend(std::make_unique<CairoRenderer>(engine, oneByOne));  // `renderer` is gone
    engine.step();
    const engine::Texture& separate = *rs.backend()->screenPixels();
    EXPECT_EQ(differingPixels(*joined, separate, 2.5f / 255.0f), 0u);
    EXPECT_GT(differingPixels(*joined, separate, 0.0f), 0u);  // not the same drawing
    EXPECT_GT(differingPixels(*joined, engine::Texture(540, 960)), 540u * 960u / 2);
}

// The card in the player's hands, turned mid-swipe: its pictures and label
// drawn into one layer and turned once look like each turned on its own.
TEST_F(UiScene, ATurnedCardLooksLikeItsPicturesTurnedOneByOne) {
    engine::SceneObject& card = scene.createObject("Card", &canvas);
    auto& cardRect = card.addComponent<engine::RectTransform>();
    cardRect.anchoredPosition = Vec2(0, -200);
    cardRect.sizeDelta = Vec2(320, 380);
    card.setLocalRotation(engine::eulerToQuat(engine::Vec3(0, 0, 14)));
    card.addComponent<engine::Image>().sprite.name = "ui_clipboard";
    struct Hand {
        const char* picture;
        float x;
    };
    for (const Hand hand : {Hand{"ui_office_hand_left", -165}, Hand{"ui_office_hand_right", 165}}) {
        engine::SceneObject& o = scene.createObject(hand.picture, &card);
        auto& rt = o.addComponent<engine::RectTransform>();
        rt.anchoredPosition = Vec2(hand.x, -165);
        rt.sizeDelta = Vec2(260, 260);
        o.addComponent<engine::Image>().sprite.name = hand.picture;
    }
    engine::SceneObject& age = scene.createObject("Age", &card);
    auto& ageRect = age.addComponent<engine::RectTransform>();
    ageRect.anchoredPosition = Vec2(60, -110);
    ageRect.sizeDelta = Vec2(150, 60);
    auto& label = age.addComponent<engine::Text>();
    label.text = "27";
    label.fontSize = 48;
    label.color = Color{0.1f, 0.1f, 0.1f, 1};
    const auto joined = copy(frame());
    CairoRenderer::Settings oneByOne;
    oneByOne.joinTurned = false;
    auto& rs = *engine.findService<engine::RenderSystem>();
    rs.setBackend(std::make_unique<CairoRenderer>(engine, oneByOne));  // `renderer` is gone
    engine.step();
    const engine::Texture& separate = *rs.backend()->screenPixels();
    // The label's edges are sampled plainly in the layer: a few pixels apart.
    EXPECT_LT(differingPixels(*joined, separate), 540u * 960u / 200);
    EXPECT_GT(differingPixels(*joined, engine::Texture(540, 960)), 540u * 960u / 10)
        << "the card and hands are drawn";
}

// A picture of the turned card that changes once (the next candidate's age)
// is drawn on its own for that frame; on the next the card is one layer
// again, as a renderer that never saw it draws it.
TEST_F(UiScene, ATurnedCardIsOneLayerAgainTheFrameAfterAPictureOfItChanged) {
    engine::SceneObject& card = scene.createObject("Card", &canvas);
    auto& cardRect = card.addComponent<engine::RectTransform>();
    cardRect.anchoredPosition = Vec2(0, -200);
    cardRect.sizeDelta = Vec2(320, 380);
    card.setLocalRotation(engine::eulerToQuat(engine::Vec3(0, 0, -11)));
    card.addComponent<engine::Image>().sprite.name = "ui_clipboard";
    engine::SceneObject& age = scene.createObject("Age", &card);
    auto& ageRect = age.addComponent<engine::RectTransform>();
    ageRect.anchoredPosition = Vec2(60, -110);
    ageRect.sizeDelta = Vec2(150, 60);
    auto& label = age.addComponent<engine::Text>();
    label.text = "27";
    label.fontSize = 48;
    label.color = Color{0.1f, 0.1f, 0.1f, 1};
    for (const float x : {-165.0f, 165.0f}) {
        engine::SceneObject& o = scene.createObject("Hand", &card);
        auto& rt = o.addComponent<engine::RectTransform>();
        rt.anchoredPosition = Vec2(x, -165);
        rt.sizeDelta = Vec2(260, 260);
        o.addComponent<engine::Image>().sprite.name =
            x < 0 ? "ui_office_hand_left" : "ui_office_hand_right";
    }
    frame();
    frame();
    label.text = "31";
    frame();
    frame();
    const auto again = copy(frame());
    auto& rs = *engine.findService<engine::RenderSystem>();
    rs.setBackend(std::make_unique<CairoRenderer>(engine));  // `renderer` is gone
    engine.step();
    EXPECT_EQ(differingPixels(*again, *rs.backend()->screenPixels(), 0.0f), 0u);
}

TEST_F(UiScene, NothingIsDrawnOutsideTheCanvas) {
    // A screen wider than the canvas leaves bars; UI that reaches beyond the
    // canvas (sliding windows, oversized backgrounds) must not paint them.
    engine.findService<engine::Screen>()->width = 740;
    image(Vec2(0), Vec2(3000, 3000), "ui_panel");
    image(Vec2(-500, 0), Vec2(600, 600), {}, Color{0, 1, 0, 1});
    const engine::Texture& t = frame();
    ASSERT_EQ(t.width(), 740);
    const std::size_t bars = pixelsNear(t, kClear, 0, 0, 100, 960, 0.01f) +
                             pixelsNear(t, kClear, 640, 0, 740, 960, 0.01f);
    EXPECT_EQ(bars, 2u * 100u * 960u);
    EXPECT_GT(pixelsNear(t, Color{0, 1, 0, 1}, 100, 0, 200, 960), 1000u);
}

// The demo stage: actors, a photo stage and the clipboard.
class StageScene : public ::testing::Test {
  protected:
    engine::Engine engine;
    CairoRenderer& renderer = installCairoRenderer(engine, 540, 960);
    std::unique_ptr<DemoScene> demo = buildDemoScene(engine);
};

TEST_F(StageScene, DifferentCandidatesGiveDifferentPhotographs) {
    // As the game photographs: dress the photo stage, render a frame, copy.
    engine::Texture first(128, 128, engine::TextureFormat::RGB24, 1, false);
    engine::Texture second(128, 128, engine::TextureFormat::RGB24, 1, false);
    ShaderLook a;
    a.hairStyle = 2;
    a.male = false;
    applyLook(demo->photoSubject, a);
    engine.step();
    ASSERT_TRUE(engine::copyTexture(*demo->photoTexture, first));
    ShaderLook b = a;
    b.skin = Color{0.48f, 0.27f, 0.16f, 1};
    b.hairStyle = 1;
    b.noseStyle = 3;
    applyLook(demo->photoSubject, b);
    engine.step();
    ASSERT_TRUE(engine::copyTexture(*demo->photoTexture, second));

    EXPECT_GT(differingPixels(first, second), 128u * 128u / 10);
    // A face fills the picture: most of it is not the backdrop.
    const Color backdrop = demo->photoCamera->backgroundColor;
    EXPECT_LT(pixelsNear(first, backdrop, 0, 0, 128, 128, 0.03f), 128u * 128u * 7 / 10);
    // The clipboard shows that very picture: the screen changes with it.
}

TEST_F(StageScene, TheFourActingEmotionsLookDifferentOnStage) {
    engine.step();
    const engine::Texture& screen = *renderer.screenPixels();
    // Each actor's slot on the screen: around its projected body bounds.
    std::vector<std::unique_ptr<engine::Texture>> slots;
    for (std::size_t i = 1; i < demo->actors.size(); ++i) {
        const engine::Bounds b = demo->actors[i].body->worldBounds();
        const Vec3 lo = demo->mainCamera->worldToScreenPoint(b.min());
        const Vec3 hi = demo->mainCamera->worldToScreenPoint(b.max());
        const int x0 = static_cast<int>(std::min(lo.x, hi.x));
        const int y0 = static_cast<int>(std::min(lo.y, hi.y));
        auto slot = std::make_unique<engine::Texture>(80, 150);
        engine::readPixels(screen, engine::RectInt{x0, y0, 80, 150}, *slot, 0, 0);
        slots.push_back(std::move(slot));
    }
    for (std::size_t i = 0; i < slots.size(); ++i) {
        for (std::size_t j = i + 1; j < slots.size(); ++j) {
            EXPECT_GT(differingPixels(*slots[i], *slots[j]), 80u * 150u / 8)
                << "emotion " << i << " vs " << j;
        }
    }
}

TEST_F(StageScene, APhotographBetweenFramesKeepsTheScreenAndMenusShowWithoutCameras) {
    engine.step();
    const auto before = std::make_unique<engine::Texture>(540, 960);
    before->pixels() = renderer.screenPixels()->pixels();
    // A photo taken outside the frame's render pass renders its camera only.
    engine.findService<engine::RenderSystem>()->render(*demo->photoCamera);
    EXPECT_EQ(differingPixels(*before, *renderer.screenPixels()), 0u);

    // With every camera gone, the canvas is still drawn over the clear colour.
    demo->mainCamera->object().setActive(false);
    demo->photoCamera->object().setActive(false);
    engine.step();
    const engine::Texture& menu = *renderer.screenPixels();
    EXPECT_GT(pixelsNear(menu, kClear, 0, 0, 540, 960, 0.01f), 540u * 960u / 3);
    EXPECT_GT(differingPixels(menu, engine::Texture(540, 960)), 540u * 960u / 10);
}

TEST_F(StageScene, ASteadyFrameAllocatesNothingInOurCode) {
    engine.stepFrames(5);  // caches warm: icons, layouts, surfaces
    engine::test::AllocCounter::start();
    engine.stepFrames(3);
    EXPECT_EQ(engine::test::AllocCounter::stop(), 0u);
}

}  // namespace
}  // namespace platform
