// The clipboard phase of the shipped scene while a finger drags: the card
// follows and tilts with the hands, and the YES / NO overlay grows with the
// swipe and goes when the finger lifts.
#include "scenes/office_scene.h"

#include <cmath>
#include <cstdlib>
#include <memory>
#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include "engine/render.h"
#include "engine/scene.h"
#include "engine/store.h"
#include "engine/touch.h"
#include "engine/ui.h"
#include "gameplay/game_manager.h"
#include "input/input_manager.h"
#include "input/swipe_driver.h"
#include "menus/scr_ui_manager.h"
#include "platform/cairo_renderer.h"
#include "platform/screenshot.h"
#include "runner/game_runner.h"

namespace casting::app {
namespace {

// Boots the game with a fixed seed and an in-memory store, starts level 3 and steps until a card
// can be swiped. A failed assertion in SetUp makes GoogleTest skip the test body, so the tests
// rely on what SetUp has asserted.
class OfficeScene : public ::testing::Test {
  protected:
    void SetUp() override {
        const AssetsLoad load = loadGameAssets(defaultDataDir());
        ASSERT_TRUE(load) << load.error;
        GameSession::Settings settings;
        settings.seed = 5;
        settings.assets = load.value;
        settings.store = std::make_unique<engine::MemoryStore>();
        session = std::make_unique<GameSession>(std::move(settings));
        engine::Screen& screen = *e().findService<engine::Screen>();
        width = static_cast<float>(screen.width);
        height = static_cast<float>(screen.height);
        auto backend = std::make_unique<platform::CairoRenderer>(e());
        renderer = backend.get();
        e().findService<engine::RenderSystem>()->setBackend(std::move(backend));
        ASSERT_TRUE(session->boot());
        SCR_UIManager::instance->SetLevel(3);
        SwipeDriver driver(e());
        // At most 600 frames are stepped. The loop also ends when that budget runs out, so the
        // assertion after it checks readiness again, along with the clipboard phase.
        for (int i = 0; i < 60 * 10 && !driver.readyForSwipe(e()); ++i) {
            e().step();
        }
        ASSERT_TRUE(driver.readyForSwipe(e()) && InputManager::isClipboard);
        engine::SceneObject* clipboard = e().activeScene()->find("Clipboard");
        ASSERT_NE(clipboard, nullptr);
        follower = clipboard->getComponent<ClipboardFollower>();
        ASSERT_NE(follower, nullptr);
        rect = clipboard->getComponent<engine::RectTransform>();
        mask = e().activeScene()->find("SwipeMask")->getComponent<SwipeMask>();
        ASSERT_NE(mask, nullptr);
        // Taken before a finger touches the screen, so the tests measure the card's movement from
        // here.
        rest = rect->anchoredPosition;
    }
    engine::Engine& e() { return session->engine(); }

    // Finger down at the centre, then dragged to `fraction` of the width over
    // a number of frames, still down.
    void dragTo(engine::TouchInjector& finger, float fraction) {
        const engine::Vec2 start{width * 0.5f, height * 0.4f};
        finger.press(start);
        e().step();
        for (int i = 1; i <= 10; ++i) {
            // Ten equal steps from the centre: for a fraction of 0.8 the finger passes 0.53, 0.56
            // and so on up to 0.8. The height stays fixed, so the drag is purely sideways.
            const float x = width * (0.5f + (fraction - 0.5f) * static_cast<float>(i) / 10.0f);
            finger.move({x, start.y});
            e().step();
        }
        e().step();
    }
    // Writes the current screen as a PNG into the folder named by CASTING_OFFICE_PICTURES; with
    // the variable unset, nothing is written.
    void savePicture(const char* name) {
        if (const char* dir = std::getenv("CASTING_OFFICE_PICTURES")) {
            if (const engine::Texture* pixels = renderer->screenPixels()) {
                platform::writePng(*pixels, std::string(dir) + "/" + name);
            }
        }
    }

    std::unique_ptr<GameSession> session;
    platform::CairoRenderer* renderer = nullptr;
    float width = 0;
    float height = 0;
    ClipboardFollower* follower = nullptr;
    engine::RectTransform* rect = nullptr;
    SwipeMask* mask = nullptr;
    engine::Vec2 rest{0.0f};
};

struct Drag {
    float to;  // where the finger is held, as a fraction of the width
    const char* word;
    // Becomes the test's name suffix in the instantiation below, so it must be unique and made of
    // letters, digits or underscores. The PNG names are chosen in the test instead.
    const char* picture;
};

// GoogleTest finds this by argument-dependent lookup when it prints a parameter; without it the
// struct would be shown as raw bytes.
void PrintTo(const Drag& d, std::ostream* out) {
    *out << "held at " << d.to;
}

class OfficeDrag : public OfficeScene, public ::testing::WithParamInterface<Drag> {};

TEST_P(OfficeDrag, TheCardFollowsTheFingerAndTheOverlayGrowsUntilTheFingerLifts) {
    const Drag drag = GetParam();
    engine::TouchInjector finger(e());
    dragTo(finger, drag.to);
    savePicture(drag.to > 0.5f ? "clipboard_swipe_yes.png" : "clipboard_swipe_no.png");

    // Multiplying by the side lets one set of bounds serve both directions: a card 200 to the left
    // of rest gives -200 * -1 = 200, just as one 200 to the right does.
    const float side = drag.to > 0.5f ? 1.0f : -1.0f;
    const float moved = (rect->anchoredPosition.x - rest.x) * side;
    EXPECT_GT(moved, 150.0f) << "the card stays where it was";
    EXPECT_LT(moved, 1080.0f) << "the card leaves the screen while still held";
    float tilt = rect->object().localEulerAngles().z;
    // A lean of -10 degrees can read as 350, which this turns back into -10. The lean must oppose
    // the side's sign: -10 * 1 on the right and 10 * -1 on the left both pass the bound of -5.
    tilt = tilt > 180.0f ? tilt - 360.0f : tilt;
    EXPECT_LT(tilt * side, -5.0f) << "the card leans the wrong way, or not at all";

    EXPECT_EQ(mask->text->text(), drag.word);
    EXPECT_FLOAT_EQ(mask->image->fillAmount(), 1.0f);
    EXPECT_EQ(mask->image->sprite.name, drag.to > 0.5f ? "ui_stamp_yes" : "ui_stamp_no");
    // 0.3 of the width beyond the start: past the point where it is full size.
    EXPECT_FLOAT_EQ(follower->strength(), 1.0f);
    EXPECT_FLOAT_EQ(mask->image->color.a, 1.0f);

    // Lifted where it was held, so the release itself adds no movement. The overlay then has two
    // frames to clear.
    finger.release({width * drag.to, height * 0.4f});
    e().step();
    e().step();
    EXPECT_EQ(mask->text->text(), "");
    EXPECT_FLOAT_EQ(mask->image->fillAmount(), 0.0f);
    EXPECT_FLOAT_EQ(follower->strength(), 0.0f);
    // The throw goes on to the swiped side before the next card comes in.
    e().stepFrames(8);
    EXPECT_GT((rect->anchoredPosition.x - rest.x) * side, moved);
}

INSTANTIATE_TEST_SUITE_P(Sides, OfficeDrag,
                         ::testing::Values(Drag{0.8f, "YES!", "yes"}, Drag{0.2f, "NO!", "no"}),
                         [](const auto& c) { return std::string(c.param.picture); });

TEST_F(OfficeScene, TheOverlayGrowsWithTheSwipeFromTheNeutralBandOut) {
    engine::TouchInjector finger(e());
    // A fifth of the width: past the threshold (0.1), the overlay still small.
    dragTo(finger, 0.7f);
    const float small = follower->strength();
    const float smallScale = follower->overlay->localScale().x;
    EXPECT_GT(small, 0.0f);
    EXPECT_LT(small, 0.7f);
    // Five more moves, from 0.72 to 0.80 of the width, continue the same touch; lifting the finger
    // in between would clear the overlay.
    for (int i = 1; i <= 5; ++i) {
        finger.move({width * (0.7f + 0.02f * static_cast<float>(i)), height * 0.4f});
        e().step();
    }
    e().step();
    EXPECT_GT(follower->strength(), small);
    EXPECT_GT(follower->overlay->localScale().x, smallScale);
    EXPECT_EQ(mask->text->text(), "YES!");
}

TEST_F(OfficeScene, AtRestTheCardIsUprightWithNoOverlay) {
    e().stepFrames(3);
    EXPECT_NEAR(rect->anchoredPosition.x, rest.x, 0.5f);
    // The remainder maps the angle to -180 to 180, so 359.995 counts as -0.005 and is upright
    // within the tolerance.
    EXPECT_NEAR(std::remainder(rect->object().localEulerAngles().z, 360.0f), 0.0f, 0.01f);
    EXPECT_EQ(mask->text->text(), "");
    EXPECT_FLOAT_EQ(mask->image->fillAmount(), 0.0f);
    savePicture("clipboard_rest.png");
}

// The card the hands bring back after a decision is the next candidate's
// from the moment it comes into view, not the one just judged.
TEST_F(OfficeScene, TheCardComingBackAfterADecisionShowsTheNextCandidate) {
    GameManager& game = *GameManager::instance;
    // Copied now because the static index moves on while the loop below runs.
    const std::int32_t judged = GameManager::currentActor;
    ASSERT_GE(judged, 0);
    const auto next = static_cast<std::size_t>(judged) + 1;
    ASSERT_LT(next, game.actors.size());
    const std::string judgedAge = game.ageNumber->text();
    const std::string nextAge = std::to_string(game.actors[next]->age);
    ASSERT_NE(judgedAge, nextAge) << "the fixture needs two candidates of different ages";

    engine::TouchInjector finger(e());
    dragTo(finger, 0.8f);
    finger.release({width * 0.8f, height * 0.4f});
    engine::Animator& hands = *InputManager::instance->bouncerArms;
    int comingBack = 0;
    // Stops once the index moves on, so the ages are compared while the judged candidate is still
    // the current one but the hands already bring the next card.
    for (int i = 0; i < 120 && GameManager::currentActor == judged; ++i) {
        e().step();
        // It comes back from below the screen's edge.
        if (hands.currentStateInfo(0).isName("Decided") &&
            hands.object().localPosition().y > -1.19f) {
            ++comingBack;
            EXPECT_EQ(game.ageNumber->text(), nextAge) << "frame " << i << " after the release";
        }
    }
    // Guards against an empty pass: if the condition in the loop were never met, no age would have
    // been compared there.
    EXPECT_GT(comingBack, 5) << "the hands never brought a card back";
    EXPECT_EQ(GameManager::currentActor, judged + 1);
    EXPECT_EQ(game.ageNumber->text(), nextAge);
}

}  // namespace
}  // namespace casting::app
