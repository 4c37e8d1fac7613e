/*
 * Drives the booted game through one screen exit per parameter and checks that no running state
 * follows the player out. A case is a screen, a wait and a way to leave: enter brings the game to
 * the screen from the main menu, seconds lets frames run, and leave presses the button or calls
 * the menu directly. Exits that land in a menu are checked for leftovers first; every route then
 * ends in a level played through the swipe driver. The result of that level reaches the test
 * through the game's observer, which the fixture installs after the boot.
 */
#include <functional>
#include <memory>
#include <ostream>
#include <string>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include "components/scene_bindings.h"
#include "engine/camera.h"
#include "engine/log.h"
#include "engine/scene.h"
#include "engine/scene_object.h"
#include "engine/touch.h"
#include "engine/ui.h"
#include "engine/ui_view.h"
#include "gameplay/game_manager.h"
#include "input/input_manager.h"
#include "input/swipe_driver.h"
#include "input/tutorial_manager.h"
#include "menus/scr_demo_casting.h"
#include "menus/scr_ui_manager.h"
#include "runner/game_runner.h"

namespace casting::app {
namespace {

// Where the player is when leaving, and how they leave.
enum class Screen {
    Clipboard,
    ClipboardSwipe,  // a clipboard decision waiting for the hands, touch input off
    Casting,
    Hired,  // the right actor hired, the score window not up yet
    HowToPlay,
    HowToPlayTurn,  // the demonstration's first turn: bubble, director, walk-off
    LevelGrid,
    ScoreWindow,
    FailWindow
};
// Escape calls the menu code directly, while the others press a button that exists on certain
// screens only, so a case must pair the two sensibly: Next needs the score window, Retry the fail
// window.
enum class Way { Escape, Back, Menu, Levels, LevelButton, Next, Retry };

// Both overloads feed the generated test names as well as the failure text, so each string must be
// unique within its enum and hold only letters, digits or underscores. With no default in the
// switch, a compiler that warns about unhandled enumerators can point out a new one without a
// case.
const char* name(Screen s) {
    switch (s) {
        case Screen::Clipboard:
            return "Clipboard";
        case Screen::ClipboardSwipe:
            return "ClipboardSwipe";
        case Screen::HowToPlayTurn:
            return "HowToPlayTurn";
        case Screen::Hired:
            return "Hired";
        case Screen::Casting:
            return "Casting";
        case Screen::HowToPlay:
            return "HowToPlay";
        case Screen::LevelGrid:
            return "LevelGrid";
        case Screen::ScoreWindow:
            return "ScoreWindow";
        case Screen::FailWindow:
            return "FailWindow";
    }
    return "?";
}
const char* name(Way w) {
    switch (w) {
        case Way::Escape:
            return "Escape";
        case Way::Back:
            return "Back";
        case Way::Menu:
            return "Menu";
        case Way::Levels:
            return "Levels";
        case Way::LevelButton:
            return "LevelButton";
        case Way::Next:
            return "Next";
        case Way::Retry:
            return "Retry";
    }
    return "?";
}

struct Exit {
    Screen screen;
    // Counted from the moment enter returns, not from the first press. Zero leaves in the very
    // state enter stopped at, without another frame.
    float after;  // seconds on the screen before leaving it
    Way way;
};

// GoogleTest prints a failing parameter through this operator. It is found by argument lookup, so
// it has to stay in the namespace of Exit.
std::ostream& operator<<(std::ostream& out, const Exit& e) {
    return out << name(e.screen) << " after " << e.after << " s by " << name(e.way);
}

// The shipped game, booted to its main menu; each case enters a screen, stays
// a while, leaves it one way, and then has to play a whole level as if the
// screen had never been there.
class ScreenExits : public ::testing::TestWithParam<Exit> {
  protected:
    // The order matters: the assets go into the settings, the session boots, and only then are the
    // managers' instances read. A failed assertion here returns at once, and GoogleTest skips the
    // test body.
    void SetUp() override {
        const AssetsLoad load = loadGameAssets(defaultDataDir());
        ASSERT_TRUE(load) << load.error;
        GameSession::Settings settings;
        settings.seed = 8;
        settings.assets = load.value;
        session = std::make_unique<GameSession>(std::move(settings));
        ASSERT_TRUE(session->boot());
        ui = SCR_UIManager::instance.get();
        game = GameManager::instance.get();
        // The camera's parent and position are recorded before any screen is entered, as the
        // baseline that expectNothingLeftBehind compares with.
        camera = &engine::Camera::main(e())->object();
        cameraParent = camera->parent();
        cameraHome = camera->localPosition();
        driver = std::make_unique<SwipeDriver>(e());
        // Keeps just the latest level_end. The defaults, an empty outcome and -1 stars, make an
        // event without these fields fail the final expectations instead of matching them.
        game->observer = [this](const std::string& event, const nlohmann::json& fields) {
            if (event == "level_end") {
                outcome = fields.value("outcome", "");
                stars = fields.value("stars", -1);
            }
        };
    }

    engine::Engine& e() { return session->engine(); }
    // Turns seconds into whole frames at 60 a second; adding a half before the cast rounds to the
    // nearest, so a product a hair under a whole number loses no frame. 2.5 s gives 150.5, cut to
    // 150 frames.
    void seconds(float s) { e().stepFrames(static_cast<int>(s * 60.0f + 0.5f)); }
    // The part before the first slash is looked up in the active scene, and all that follows is
    // passed to findDescendant as one string. "MainMenu/PlayButton" finds MainMenu, then
    // PlayButton below it; a path without a slash stops after the first lookup.
    engine::SceneObject& find(const std::string& path) {
        const auto slash = path.find('/');
        engine::SceneObject* o = e().activeScene()->find(path.substr(0, slash));
        if (o != nullptr && slash != std::string::npos) {
            o = o->findDescendant(path.substr(slash + 1));
        }
        if (o == nullptr) {
            // Throwing lets the function return a reference and still fail the test, since
            // GoogleTest reports an uncaught exception as a failure.
            throw std::runtime_error("no object " + path);
        }
        return *o;
    }
    // A failed assertion returns from this helper only; the caller carries on with its next step,
    // so later failures in the same case may merely follow from this one.
    void press(const std::string& path) {
        auto* button = find(path).getComponent<engine::Button>();
        ASSERT_NE(button, nullptr) << path;
        ASSERT_TRUE(button->press()) << path << " did not take the press";
    }
    HowToPlayPanel& panel() { return *game->object().getComponent<HowToPlayPanel>(); }
    // Asks for the Shown state itself, which is stricter than the isVisible checks used elsewhere
    // to prove a view is gone. A null reference counts as not shown.
    bool shown(const engine::Ref<engine::UIView>& v) {
        return v && v->state() == engine::UIViewState::Shown;
    }

    // Swipes as the right player would (`wrongOnStage`: sends every actor
    // away) until the level is decided or the frames run out.
    void playOut(bool clipboardOnly = false, bool wrongOnStage = false) {
        // The budget is 60 * 90 = 5400 frames, 90 seconds of play. Running out of it is no failure
        // here, so callers have to check levelDecided or the outcome themselves.
        for (int frames = 0; frames < 60 * 90 && !game->levelDecided(); ++frames) {
            // Tested before the step, so the loop ends as soon as the clipboard phase is over and
            // no swipe is spent on an actor on stage.
            if (clipboardOnly && !InputManager::isClipboard) {
                return;
            }
            e().step();
            if (!driver->readyForSwipe(e())) {
                continue;
            }
            if (InputManager::isClipboard) {
                const auto i = static_cast<std::size_t>(GameManager::currentActor);
                // With wrongOnStage every actor is accepted here, whether or not they meet the
                // clipboard, so that the stage phase has actors to turn away, the right one among
                // them.
                driver->swipe(wrongOnStage || game->actors.at(i)->meetsClipboard());
            } else {
                driver->swipe(!wrongOnStage &&
                              GameManager::currentActor == game->correctActorIndex);
            }
        }
    }

    // Expects the game to stand at the main menu, as SetUp leaves it. Like press, a failed
    // assertion ends only this function.
    void enter(Screen s) {
        switch (s) {
            case Screen::Clipboard:
                ui->SetLevel(3);
                break;
            case Screen::ClipboardSwipe:
                ui->SetLevel(3);
                // Limits to stepUntil are in frames: 600 is ten seconds, 60 is one. The second
                // wait stops on the frame where the decision is first pending, which is the state
                // this screen stands for.
                ASSERT_TRUE(e().stepUntil([&] { return driver->readyForSwipe(e()); }, 600));
                driver->swipe(true);
                ASSERT_TRUE(
                    e().stepUntil([&] { return InputManager::instance->decisionPending(); }, 60));
                break;
            case Screen::HowToPlayTurn: {
                press("MainMenu/HowToPlayButton");
                const auto* demo = panel().demo()->getComponent<SCR_DemoCasting>();
                // Next is held back until the demonstration reports ready, so the case's wait
                // counts from its first turn and not from the opening of the panel.
                ASSERT_TRUE(e().stepUntil([&] { return demo->ready; }, 600));
                press("HowToPlay/NextButton");
                break;
            }
            case Screen::Casting:
                ui->SetLevel(3);
                playOut(true);
                // Tells a finished clipboard phase from a playOut that merely ran out of frames.
                ASSERT_FALSE(InputManager::isClipboard);
                break;
            case Screen::HowToPlay:
                press("MainMenu/HowToPlayButton");
                break;
            case Screen::LevelGrid:
                press("MainMenu/LevelsButton");
                break;
            case Screen::Hired:
                ui->SetLevel(3);
                playOut();
                // playOut returns on deciding the level, so the case's wait starts there, ahead of
                // the score window.
                ASSERT_TRUE(game->levelDecided());
                break;
            case Screen::ScoreWindow:
            case Screen::FailWindow: {
                ui->SetLevel(3);
                playOut(false, s == Screen::FailWindow);
                ASSERT_TRUE(game->levelDecided());
                // One path serves both windows: the screen picks how the level is played and, to
                // match, which view has to come up.
                auto& view = s == Screen::ScoreWindow ? ui->scoreView : ui->failView;
                ASSERT_TRUE(e().stepUntil([&] { return shown(view); }, 600));
                break;
            }
        }
    }

    void leave(Way w) {
        switch (w) {
            case Way::Escape:
                ui->ShowMainMenuView();  // what the window's Escape key calls
                break;
            case Way::Back:
                press("HowToPlay/BackButton");
                break;
            case Way::Menu:
                // Menu is the one way whose button depends on the screen being left; any screen
                // other than the two result windows falls to the level grid's back button.
                press(GetParam().screen == Screen::FailWindow    ? "FailWindow/MenuButton"
                      : GetParam().screen == Screen::ScoreWindow ? "ScoreWindow/MenuButton"
                                                                 : "LevelSelection/BackButton");
                break;
            case Way::Levels:
                press("ScoreWindow/LevelsButton");
                break;
            case Way::LevelButton:
                press("LevelSelection/BTN_Level_0");  // the one a fresh save has unlocked
                break;
            case Way::Next:
                press("ScoreWindow/NextButton");
                break;
            case Way::Retry:
                press("FailWindow/RetryButton");
                break;
        }
    }

    // Nothing of a level or of the demonstration is left in a menu.
    void expectNothingLeftBehind() {
        // Fatal, because the lines below dereference the camera.
        ASSERT_TRUE(camera) << "the main camera is gone";
        EXPECT_EQ(engine::Camera::main(e()), camera->getComponent<engine::Camera>());
        EXPECT_EQ(camera->parent(), cameraParent);
        EXPECT_EQ(camera->localPosition(), cameraHome);
        ASSERT_NE(camera->child(0), nullptr);
        EXPECT_FALSE(camera->child(0)->activeSelf()) << "the clipboard and hands are drawn";
        for (engine::SceneObject* slot : game->actorParent->children()) {
            EXPECT_FALSE(slot->activeSelf()) << slot->name() << " still on stage";
        }
        EXPECT_FALSE(TutorialManager::instance->object().activeSelf());
        EXPECT_FALSE(panel().running()) << "the demonstration runs on";
        EXPECT_FALSE(panel().panelView->isVisible());
        EXPECT_FALSE(ui->gameplayView->isVisible());
        // Work still scheduled on the manager could act later, in a menu or in the next level, so
        // neither running tasks nor pending invokes may remain.
        EXPECT_EQ(game->runningTaskCount(), 0u);
        EXPECT_FALSE(game->isInvoking());
        EXPECT_FALSE(InputManager::instance->touchSubscribed());
        // Matters most for ClipboardSwipe, which is left while touch input is off: leaving must
        // turn it on again.
        EXPECT_TRUE(engine::TouchInput::of(e()).enabled());
        EXPECT_FALSE(InputManager::instance->trail->activeSelf());
    }

    // GoogleTest runs this even after a fatal failure in SetUp or the body, so it touches nothing
    // but the log, which exists whether or not the boot succeeded.
    void TearDown() override {
        for (const std::string& line : log.lines()) {
            EXPECT_EQ(line.find(engine::Log::kConfigErrorPrefix), std::string::npos) << line;
        }
    }

    engine::LogCapture log;  // from before the boot: the scene's own start-up counts
    // Members are destroyed in reverse order: the driver goes before the session it was built on,
    // and the log capture outlives both.
    std::unique_ptr<GameSession> session;
    SCR_UIManager* ui = nullptr;
    GameManager* game = nullptr;
    // Held as a Ref, unlike the raw pointers around it, so that the check can ask whether the
    // object still exists.
    engine::Ref<engine::SceneObject> camera;
    engine::SceneObject* cameraParent = nullptr;
    engine::Vec3 cameraHome{0.0f};
    std::unique_ptr<SwipeDriver> driver;
    std::string outcome;
    int stars = -1;
};

TEST_P(ScreenExits, LeavingAScreenLeavesNothingBehindAndTheNextLevelPlays) {
    const Exit exit = GetParam();
    enter(exit.screen);
    seconds(exit.after);
    leave(exit.way);
    seconds(2.0f);
    // LevelButton, Next and Retry set neither flag: they lead straight into a level, so the menu
    // checks and the extra press are skipped for them.
    const bool toMenu = exit.way == Way::Escape || exit.way == Way::Back || exit.way == Way::Menu;
    const bool toGrid = exit.way == Way::Levels;
    if (toMenu || toGrid) {
        EXPECT_TRUE(shown(toMenu ? ui->mainMenuView : ui->levelSelectionView));
        EXPECT_FALSE((toMenu ? ui->levelSelectionView : ui->mainMenuView)->isVisible());
        EXPECT_FALSE(ui->scoreView->isVisible());
        EXPECT_FALSE(ui->failView->isVisible());
        expectNothingLeftBehind();
        // The checks above see only the present moment. Two more seconds give a delayed score
        // window, as after Hired, time to show itself before the next level starts.
        seconds(2.0f);
        EXPECT_FALSE(ui->scoreView->isVisible()) << "a pending score window came up";
        press(toMenu ? "MainMenu/PlayButton" : "LevelSelection/BTN_Level_0");
    }
    // Whatever the way out, the level that follows plays to a right hire.
    outcome.clear();
    // For the menu routes expectNothingLeftBehind has just required the subscription to be gone,
    // so seeing it here means the new level made its own.
    ASSERT_TRUE(e().stepUntil([&] { return InputManager::instance->touchSubscribed(); }, 600))
        << "the level never took swipes";
    EXPECT_FALSE(panel().running());
    EXPECT_FALSE(panel().panelView->isVisible()) << "the demonstration's panel is drawn";
    EXPECT_TRUE(camera->child(0)->activeSelf()) << "no clipboard at level start";
    playOut();
    // Also catches a playOut that ran out of frames: outcome was cleared before the level, so
    // without a new level_end it is still empty.
    EXPECT_EQ(outcome, "hired_right") << "the level did not play out";
    EXPECT_EQ(stars, 3);
}

// The moments of the demonstration: its opening bubble, the camera's swing
// (2.25 s to 3.75 s) and glide, its turns.
INSTANTIATE_TEST_SUITE_P(
    EveryWayOut, ScreenExits,
    ::testing::Values(
        Exit{Screen::Clipboard, 0.2f, Way::Escape}, Exit{Screen::Clipboard, 3.0f, Way::Escape},
        Exit{Screen::ClipboardSwipe, 0.0f, Way::Escape}, Exit{Screen::Casting, 0.0f, Way::Escape},
        Exit{Screen::Casting, 0.5f, Way::Escape}, Exit{Screen::Casting, 4.0f, Way::Escape},
        Exit{Screen::Hired, 0.3f, Way::Escape}, Exit{Screen::Hired, 1.0f, Way::Escape},
        Exit{Screen::HowToPlay, 0.5f, Way::Back}, Exit{Screen::HowToPlay, 2.0f, Way::Back},
        Exit{Screen::HowToPlay, 2.5f, Way::Back}, Exit{Screen::HowToPlay, 3.2f, Way::Back},
        Exit{Screen::HowToPlay, 3.7f, Way::Back}, Exit{Screen::HowToPlay, 4.5f, Way::Back},
        Exit{Screen::HowToPlay, 0.5f, Way::Escape}, Exit{Screen::HowToPlay, 3.0f, Way::Escape},
        Exit{Screen::HowToPlay, 6.0f, Way::Escape}, Exit{Screen::HowToPlayTurn, 0.3f, Way::Back},
        Exit{Screen::HowToPlayTurn, 1.0f, Way::Escape}, Exit{Screen::LevelGrid, 0.5f, Way::Menu},
        Exit{Screen::LevelGrid, 0.5f, Way::Escape}, Exit{Screen::LevelGrid, 0.5f, Way::LevelButton},
        Exit{Screen::ScoreWindow, 0.5f, Way::Menu}, Exit{Screen::ScoreWindow, 0.5f, Way::Escape},
        Exit{Screen::ScoreWindow, 0.5f, Way::Levels}, Exit{Screen::ScoreWindow, 0.5f, Way::Next},
        Exit{Screen::FailWindow, 0.5f, Way::Menu}, Exit{Screen::FailWindow, 0.5f, Way::Escape},
        Exit{Screen::FailWindow, 0.5f, Way::Retry}),
    [](const auto& test) {
        const Exit& x = test.param;
        // Writes the wait in tenths of a second, as a test name may not hold a decimal point:
        // HowToPlay, 3.2 and Back give HowToPlay_32ds_Back. Names must be unique, so two cases
        // with the same screen and way need waits that differ in the tenths.
        return std::string(name(x.screen)) + "_" +
               std::to_string(static_cast<int>(x.after * 10.0f)) + "ds_" + name(x.way);
    });

}  // namespace
}  // namespace casting::app
