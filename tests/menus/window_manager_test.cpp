/*
 * Boots the whole game from its shipped assets and drives the menus through the UI manager,
 * stepping the engine one frame at a time. The tests request a view or level, then step until a
 * condition holds, so they can tell an immediate switch from one that waits for the fade. Each
 * test gets its own session, which must have booted before the manager's instance is read.
 */
#include <gtest/gtest.h>

#include "engine/animator.h"
#include "engine/ui_view.h"
#include "gameplay/game_manager.h"
#include "input/input_manager.h"
#include "menus/scr_ui_manager.h"
#include "runner/game_runner.h"

namespace casting::app {
namespace {

using engine::UIViewState;

// The assembled game scene, booted to its main menu.
class WindowManager : public ::testing::Test {
  protected:
    void SetUp() override {
        const AssetsLoad load = loadGameAssets(defaultDataDir());
        ASSERT_TRUE(load) << load.error;
        GameSession::Settings settings;
        settings.seed = 4;
        settings.assets = load.value;
        session = std::make_unique<GameSession>(std::move(settings));
        ASSERT_TRUE(session->boot());
        ui = SCR_UIManager::instance.get();
        ASSERT_NE(ui, nullptr);
    }
    engine::Engine& engine() { return session->engine(); }
    // Returns how many steps it took. The condition is tested before each step, so 0 means it
    // already held, 1 that a single frame was enough, and -1 that it was false on all limit tests.
    int framesUntil(const std::function<bool()>& done, int limit = 600) {
        for (int i = 0; i < limit; ++i) {
            if (done()) {
                return i;
            }
            engine().step();
        }
        return -1;
    }
    bool fadeCovered() const {
        const auto info = ui->fade->currentStateInfo(0);
        // A normalized time of 1 means the clip has played to its end.
        return info.isName("FadeInAnim") && info.normalizedTime >= 1.0f;
    }

    std::unique_ptr<GameSession> session;
    SCR_UIManager* ui = nullptr;
};

TEST_F(WindowManager, ScoreAndFailSwitchAtOnceWhileMenusWaitForTheFade) {
    ui->ShowScoreView();
    EXPECT_EQ(framesUntil([&] { return ui->scoreView->isVisible(); }), 1) << "one frame, no fade";
    ui->ShowMainMenuView();
    bool sawCovered = false;
    const int frames = framesUntil([&] {
        // Latched on every poll, because the cover may have passed by the time the view shows.
        sawCovered |= fadeCovered();
        return ui->mainMenuView->state() == UIViewState::Showing ||
               ui->mainMenuView->state() == UIViewState::Shown;
    });
    EXPECT_GT(frames, 10) << "the switch waits for the screen to be covered";
    EXPECT_TRUE(sawCovered);
}

TEST_F(WindowManager, SwipesStayOffUntilTheHandsHaveTheClipboard) {
    ui->SetLevel(3);
    InputManager& input = *InputManager::instance;
    int covered = -1;
    int subscribed = framesUntil([&] {
        if (covered < 0 && fadeCovered()) {
            covered = static_cast<int>(engine().clock().frameCount());
        }
        return input.touchSubscribed();
    });
    // Above zero rules out both a timeout (-1) and swipes that were already on (0).
    ASSERT_GT(subscribed, 0);
    ASSERT_GT(covered, 0);
    const auto hands = input.bouncerArms->currentStateInfo(0);
    EXPECT_TRUE(hands.isName("ANM_Bouncer_Hands_CheckClipboardWindow"));
    EXPECT_GE(hands.normalizedTime, 1.0f);
    EXPECT_TRUE(InputManager::isClipboard);
}

TEST_F(WindowManager, NextLevelWrapsAroundAndStartGameStopsRunningTasks) {
    const int last = static_cast<int>(GameManager::instance->levels->levelList.size()) - 1;
    ui->SetLevel(last);
    engine().stepFrames(5);
    ui->NextLevel();
    EXPECT_EQ(GameManager::Level(), 0);
    ui->SetLevel(3);
    engine().stepFrames(2);
    // Something must be running here, or the restart below would have nothing to stop.
    EXPECT_GT(ui->runningTaskCount(), 0u);
    ui->StartGame();
    // Only the new game start runs (with its wait for the fade); the previous
    // one was stopped.
    EXPECT_EQ(ui->runningTaskCount(), 2u);
    EXPECT_EQ(GameManager::instance->runningTaskCount(), 0u);
}

}  // namespace
}  // namespace casting::app
