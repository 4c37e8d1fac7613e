// The game as a player meets it: the shipped scene in a window, driven by
// SDL's own mouse and key events.
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>
#include <unistd.h>

#include <gtest/gtest.h>

#include "engine/store.h"
#include "engine/ui.h"
#include "engine/ui_view.h"
#include "gameplay/game_manager.h"
#include "input/input_manager.h"
#include "input/swipe_driver.h"
#include "menus/scr_ui_manager.h"
#include "platform/cairo_renderer.h"
#include "runner/game_runner.h"
#include "support/windowed_game.h"

namespace casting::app {
namespace {

namespace fs = std::filesystem;
using engine::UIViewState;
using engine::Vec2;
using test::WindowedGame;

bool shown(const engine::Ref<engine::UIView>& view) {
    return view && view->state() == UIViewState::Shown;
}

SCR_UIManager& ui() {
    return *SCR_UIManager::instance;
}

// A save in which levels 0 to `last` are unlocked, as if they had been won.
void unlockLevels(const fs::path& save, int last) {
    engine::SqliteStore store(engine::SqliteStore::Settings{.path = save});
    for (int i = 0; i <= last; ++i) {
        store.setInt("UnlockedLevel" + std::to_string(i), 1);
    }
}

class PlayerWindow : public ::testing::Test {
  protected:
    void SetUp() override {
        game = std::make_unique<WindowedGame>();
        ASSERT_TRUE(game->bootToMenu());
    }
    void TearDown() override {
        game.reset();
        if (!m_save.empty()) {
            fs::remove(m_save);
        }
    }
    void reopenWithLevelsUnlocked(int last) {
        game.reset();
        m_save =
            fs::temp_directory_path() / ("casting-unlocked-" + std::to_string(::getpid()) + ".db");
        fs::remove(m_save);
        unlockLevels(m_save, last);
        game = std::make_unique<WindowedGame>(std::vector<std::string>{"--save", m_save.string()});
        ASSERT_TRUE(game->bootToMenu());
    }
    bool waitShown(const engine::Ref<engine::UIView>& view, int frames = 300) {
        return game->stepUntil([&] { return shown(view); }, frames);
    }
    // Until the hands hold the clipboard still (or an actor acts) and a swipe would count.
    bool waitReadyForSwipe(int frames = 900) {
        SwipeDriver probe(game->engine());
        return game->stepUntil([&] { return probe.readyForSwipe(game->engine()); }, frames);
    }
    // A mouse swipe across the middle of the canvas.
    void swipe(bool right) {
        const Vec2 from(540.0f - (right ? 250.0f : -250.0f), 900.0f);
        const Vec2 to(540.0f + (right ? 250.0f : -250.0f), 900.0f);
        game->drag(from, to);
    }
    // Plays the level on stage with mouse swipes: the clipboard candidates by
    // the rules (accept or deny all when told), then on stage hire or send away.
    enum class Clipboard { ByTheRules, AcceptAll };
    void playLevel(Clipboard clipboard, bool hireTheRightActor) {
        GameManager& gm = *GameManager::instance;
        for (int turns = 0; turns < 40 && !gm.levelDecided(); ++turns) {
            ASSERT_TRUE(waitReadyForSwipe()) << "turn " << turns;
            if (InputManager::isClipboard) {
                const Actor& a = *gm.actors[static_cast<std::size_t>(GameManager::currentActor)];
                swipe(clipboard == Clipboard::AcceptAll || (a.correctAge && a.correctGender));
            } else {
                const bool right = GameManager::currentActor == gm.correctActorIndex;
                swipe(hireTheRightActor ? right : false);
            }
            game->frames(2);
        }
        ASSERT_TRUE(gm.levelDecided());
    }

    std::unique_ptr<WindowedGame> game;

  private:
    fs::path m_save;
};

// ---- presses by mouse ------------------------------------------------------

TEST_F(PlayerWindow, EachMainMenuButtonOpensItsScreenOnAClick) {
    struct Case {
        const char* button;
        std::function<bool()> opened;
    };
    const std::vector<Case> cases = {
        {"MainMenu/PlayButton", [] { return shown(ui().gameplayView); }},
        {"MainMenu/LevelsButton", [] { return shown(ui().levelSelectionView); }},
        {"MainMenu/HowToPlayButton",
         [this] {
             engine::SceneObject* panel = game->find("HowToPlay");
             auto* view = panel != nullptr ? panel->getComponent<engine::UIView>() : nullptr;
             return view != nullptr && view->state() == UIViewState::Shown;
         }},
        {"MainMenu/SettingsButton",
         [this] {
             engine::SceneObject* panel = game->find("MainMenu/Settings");
             auto* view = panel != nullptr ? panel->getComponent<engine::UIView>() : nullptr;
             return view != nullptr && view->state() == UIViewState::Shown;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button);
        game = std::make_unique<WindowedGame>();
        ASSERT_TRUE(game->bootToMenu());
        game->click(c.button);
        EXPECT_TRUE(game->stepUntil(c.opened, 300));
    }
}

TEST_F(PlayerWindow, AClickOnALevelButtonStartsThatLevel) {
    reopenWithLevelsUnlocked(4);
    game->click("MainMenu/LevelsButton");
    ASSERT_TRUE(waitShown(ui().levelSelectionView));
    game->click("LevelSelection/BTN_Level_3");
    ASSERT_TRUE(waitShown(ui().gameplayView));
    EXPECT_EQ(GameManager::Level(), 3);
    EXPECT_TRUE(waitReadyForSwipe());
    EXPECT_TRUE(InputManager::isClipboard);
}

TEST_F(PlayerWindow, ALockedLevelButtonTakesNoClick) {
    game->click("MainMenu/LevelsButton");
    ASSERT_TRUE(waitShown(ui().levelSelectionView));
    game->click("LevelSelection/BTN_Level_3");
    game->frames(120);
    EXPECT_TRUE(shown(ui().levelSelectionView));
    EXPECT_FALSE(shown(ui().gameplayView));
}

TEST_F(PlayerWindow, APressThatLeavesItsButtonPressesNothing) {
    const Vec2 play = game->centreOf("MainMenu/PlayButton");
    struct Case {
        const char* what;
        Vec2 release;
    };
    for (const Case& c : {Case{"off the button", play + Vec2(0, 400)},
                          Case{"onto another button", game->centreOf("MainMenu/LevelsButton")},
                          Case{"along the button, past the slop", play + Vec2(200, 0)}}) {
        SCOPED_TRACE(c.what);
        game->pressAndRelease(play, c.release);
        game->frames(60);
        EXPECT_TRUE(shown(ui().mainMenuView));
        EXPECT_FALSE(shown(ui().gameplayView));
        EXPECT_FALSE(shown(ui().levelSelectionView));
    }
    // A hand that trembles a little still presses.
    game->pressAndRelease(play, play + Vec2(8, -6));
    EXPECT_TRUE(waitShown(ui().gameplayView));
}

// ---- a whole level by mouse ----------------------------------------------------

TEST_F(PlayerWindow, MouseSwipesPlayALevelAndTheScoreWindowsButtonsWork) {
    reopenWithLevelsUnlocked(3);
    std::vector<std::pair<std::string, nlohmann::json>> events;
    GameManager::instance->observer = [&](const std::string& event, const nlohmann::json& f) {
        events.emplace_back(event, f);
    };
    game->click("MainMenu/LevelsButton");
    ASSERT_TRUE(waitShown(ui().levelSelectionView));
    game->click("LevelSelection/BTN_Level_3");
    ASSERT_TRUE(waitReadyForSwipe());

    // One accept and one denial by swipe, whatever the rules say.
    ASSERT_TRUE(InputManager::isClipboard);
    swipe(true);
    ASSERT_TRUE(waitReadyForSwipe());
    swipe(false);
    ASSERT_TRUE(waitReadyForSwipe());
    std::vector<bool> decisions;
    for (const auto& [event, fields] : events) {
        if (event == "clipboard_decision") {
            decisions.push_back(fields.value("accepted", false));
        }
    }
    EXPECT_EQ(decisions, (std::vector<bool>{true, false}));

    // The rest by the rules, and NEXT on the score window.
    playLevel(Clipboard::ByTheRules, true);
    ASSERT_TRUE(waitShown(ui().scoreView));
    game->click("ScoreWindow/NextButton");
    ASSERT_TRUE(waitReadyForSwipe());
    EXPECT_EQ(GameManager::Level(), 4);

    // A lost level: RETRY plays it again, MENU goes back to the main menu.
    playLevel(Clipboard::AcceptAll, false);
    ASSERT_TRUE(waitShown(ui().failView));
    game->click("FailWindow/RetryButton");
    ASSERT_TRUE(waitReadyForSwipe());
    EXPECT_EQ(GameManager::Level(), 4);
    playLevel(Clipboard::AcceptAll, false);
    ASSERT_TRUE(waitShown(ui().failView));
    game->click("FailWindow/MenuButton");
    EXPECT_TRUE(waitShown(ui().mainMenuView));
}

// ---- keyboard focus ---------------------------------------------------------------

TEST_F(PlayerWindow, TabMovesOnlyAmongTheTopmostScreensButtons) {
    game->click("MainMenu/SettingsButton");
    engine::SceneObject* settings = game->find("MainMenu/Settings");
    ASSERT_NE(settings, nullptr);
    ASSERT_TRUE(game->stepUntil(
        [&] { return settings->getComponent<engine::UIView>()->state() == UIViewState::Shown; }));
    std::vector<std::string> focused;
    for (int i = 0; i < 12; ++i) {
        game->key(platform::SdlPlatform::Key::Tab);
        engine::Button* b = game->window().focusedButton();
        ASSERT_NE(b, nullptr);
        EXPECT_TRUE(b->object().isDescendantOf(*settings))
            << b->object().name() << " is behind the settings panel";
        focused.push_back(b->object().name());
    }
    EXPECT_NE(std::find(focused.begin(), focused.end(), "BackButton"), focused.end());

    // Enter on the panel's BACK closes it, and the ring does not stay behind on it.
    while (game->window().focusedButton()->object().name() != "BackButton") {
        game->key(platform::SdlPlatform::Key::Tab);
    }
    game->key(platform::SdlPlatform::Key::Enter);
    game->frames(60);
    EXPECT_FALSE(shown(ui().gameplayView));
    EXPECT_EQ(game->window().focusedButton(), nullptr);
    EXPECT_EQ(game->window().renderer().focus(), nullptr);
}

// Escape is the back key: it closes the settings panel over the main menu
// first, and only then leaves a window for the main menu.
TEST_F(PlayerWindow, EscapeClosesTheSettingsPanelBeforeLeavingAWindow) {
    game->click("MainMenu/SettingsButton");
    auto* settings = game->find("MainMenu/Settings")->getComponent<engine::UIView>();
    ASSERT_TRUE(game->stepUntil([&] { return settings->state() == UIViewState::Shown; }));
    game->key(platform::SdlPlatform::Key::Escape);
    EXPECT_TRUE(game->stepUntil([&] { return settings->state() == UIViewState::Hidden; }));
    EXPECT_TRUE(shown(ui().mainMenuView));

    game->click("MainMenu/LevelsButton");
    ASSERT_TRUE(waitShown(ui().levelSelectionView));
    game->key(platform::SdlPlatform::Key::Escape);
    EXPECT_TRUE(waitShown(ui().mainMenuView));
}

// A button that stays on screen after its press comes back lit: the gear
// under the settings panel and a language button on it do not look disabled
// once pressed.
TEST_F(PlayerWindow, PressedButtonsThatStayOnScreenComeBackLit) {
    auto alphaOf = [&](const char* path) {
        return game->find(path)->getComponent<engine::Image>()->color.a;
    };
    game->click("MainMenu/SettingsButton");
    auto* settings = game->find("MainMenu/Settings")->getComponent<engine::UIView>();
    ASSERT_TRUE(game->stepUntil([&] { return settings->state() == UIViewState::Shown; }));
    game->click("MainMenu/Settings/Panel/EnglishButton");
    game->frames(2);
    EXPECT_LT(alphaOf("MainMenu/Settings/Panel/EnglishButton"), 1.0f) << "no press feedback";
    game->frames(30);
    EXPECT_EQ(alphaOf("MainMenu/Settings/Panel/EnglishButton"), 1.0f);
    game->click("MainMenu/Settings/Panel/BackButton");
    ASSERT_TRUE(game->stepUntil([&] { return settings->state() == UIViewState::Hidden; }));
    game->frames(30);
    EXPECT_EQ(alphaOf("MainMenu/SettingsButton"), 1.0f);
}

TEST_F(PlayerWindow, TheFocusRingLeavesAScreenThatIsNoLongerShown) {
    game->key(platform::SdlPlatform::Key::Tab);
    ASSERT_NE(game->window().focusedButton(), nullptr);
    game->click("MainMenu/LevelsButton");
    ASSERT_TRUE(waitShown(ui().levelSelectionView));
    game->frames(2);
    EXPECT_EQ(game->window().renderer().focus(), nullptr);
    game->key(platform::SdlPlatform::Key::Tab);
    engine::Button* b = game->window().focusedButton();
    ASSERT_NE(b, nullptr);
    EXPECT_TRUE(b->object().isDescendantOf(*game->find("LevelSelection"))) << b->object().name();
}

// ---- boot and save ----------------------------------------------------------------

// The window is open before the splash loads, and the logo comes out of
// black in it before the game scene replaces it.
TEST(PlayerWindowBoot, TheSplashFadesInInTheWindow) {
    WindowedGame game;
    const auto brightness = [&] {
        const platform::CairoRenderer& r = game.window().renderer();
        const std::uint8_t* p = r.screenData();
        // The logo's middle row, across the canvas.
        const int y = r.screenHeight() / 2 - r.screenHeight() / 40;
        int sum = 0;
        for (int x = 0; x < r.screenWidth(); ++x) {
            const std::uint8_t* px = p + y * r.screenStride() + x * 4;
            sum = std::max(sum, px[0] + px[1] + px[2]);
        }
        return sum;
    };
    std::vector<int> seen;
    int splashFrames = 0;
    while (!game.play().booted() && splashFrames < 600) {
        game.frames(1);
        ++splashFrames;
        seen.push_back(brightness());
    }
    ASSERT_TRUE(game.play().booted());
    // At 60 frames a second the splash stays for the fade and a moment after.
    EXPECT_GE(splashFrames, 60);
    ASSERT_GE(seen.size(), 30u);
    EXPECT_LT(seen.front(), 200) << "the first picture is still mostly black";
    EXPECT_GT(seen[seen.size() - 2], 600) << "the logo is lit before the game takes over";
    int rising = 0;
    for (std::size_t i = 1; i < seen.size(); ++i) {
        rising += seen[i] > seen[i - 1] ? 1 : 0;
    }
    EXPECT_GE(rising, 5) << "a fade, not a cut";
}

// Without --save the window keeps progress where headless play and `casting
// progress` read it.
TEST(PlayerWindowBoot, TheWindowSavesToTheOneDefaultStore) {
    const fs::path data = fs::temp_directory_path() / ("casting-xdg-" + std::to_string(::getpid()));
    fs::remove_all(data);
    const char* oldXdg = std::getenv("XDG_DATA_HOME");
    const std::string restore = oldXdg != nullptr ? oldXdg : "";
    ::setenv("XDG_DATA_HOME", data.c_str(), 1);
    {
        WindowedGame game({}, true);
        ASSERT_TRUE(game.bootToMenu());
    }
    EXPECT_EQ(engine::defaultStorePath(), data / "casting" / "progress.db");
    EXPECT_TRUE(fs::exists(data / "casting" / "progress.db"));
    EXPECT_FALSE(fs::exists(data / "casting" / "casting"));
    {
        engine::SqliteStore store(
            engine::SqliteStore::Settings{.path = engine::defaultStorePath()});
        EXPECT_TRUE(store.hasKey("UnlockedLevel0")) << "the window's first-run set-up";
    }
    if (oldXdg != nullptr) {
        ::setenv("XDG_DATA_HOME", restore.c_str(), 1);
    } else {
        ::unsetenv("XDG_DATA_HOME");
    }
    fs::remove_all(data);
}

}  // namespace
}  // namespace casting::app
