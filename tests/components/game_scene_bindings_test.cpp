/*
 * Plays the real game without a player: boot() loads the game data, starts a GameSession with a
 * fixed seed and keeps its active scene, and the tests then press buttons by path or swipe through
 * a level. Effects appear only as frames are stepped, so presses are followed by stepFrames()
 * before results are read. The tests reach the running game through static instance pointers such
 * as GameManager::instance, which makes boot() the first call in each test. What they observe is
 * labels, stored preferences, sound, camera position, haptic pulses and the log.
 */
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "components/scene_bindings.h"
#include "engine/audio.h"
#include "engine/haptics.h"
#include "engine/localization.h"
#include "engine/log.h"
#include "engine/prefs.h"
#include "engine/scene.h"
#include "engine/scene_object.h"
#include "engine/store.h"
#include "engine/ui.h"
#include "gameplay/game_manager.h"
#include "input/input_manager.h"
#include "input/swipe_driver.h"
#include "menus/scr_demo_casting.h"
#include "menus/scr_ui_manager.h"
#include "runner/game_runner.h"
#include "shell/camera_vibration.h"
#include "shell/presentation.h"
#include "util/toggle_control.h"

namespace casting::app {
namespace {

// The game as shipped (data/), booted to its main menu with a store the test
// may fill beforehand.
class GameSceneBindings : public ::testing::Test {
  protected:
    // Must run before the other helpers, which use session and game. The store is handed over for
    // good, so a test fills it beforehand and later reads it through Prefs. The fixed seed keeps
    // the game's random choices from depending on the run.
    void boot(
        std::unique_ptr<engine::MemoryStore> store = std::make_unique<engine::MemoryStore>()) {
        const AssetsLoad load = loadGameAssets(defaultDataDir());
        ASSERT_TRUE(load) << load.error;
        GameSession::Settings settings;
        settings.seed = 5;
        settings.assets = load.value;
        settings.store = std::move(store);
        session = std::make_unique<GameSession>(std::move(settings));
        ASSERT_TRUE(session->boot());
        game = session->engine().activeScene();
        ASSERT_NE(game, nullptr);
    }
    engine::Engine& e() { return session->engine(); }

    engine::SceneObject& find(const std::string& path) {
        // "A/B" is child B of the first object named A.
        const auto slash = path.find('/');
        // Without a slash, substr() yields the whole path and the lookup ends here. With
        // "Settings/MusicToggle" the object "Settings" is found first, and everything after the
        // first slash goes to findDescendant().
        engine::SceneObject* o = game->find(path.substr(0, slash));
        if (o != nullptr && slash != std::string::npos) {
            o = o->findDescendant(path.substr(slash + 1));
        }
        if (o == nullptr) {
            // An ASSERT can only be used in a function returning void, and this one returns a
            // reference, so a missing object is reported by throwing.
            throw std::runtime_error("no object " + path);
        }
        return *o;
    }
    void press(const std::string& path) {
        auto* button = find(path).getComponent<engine::Button>();
        ASSERT_NE(button, nullptr) << path;
        ASSERT_TRUE(button->press()) << path << " did not take the press";
    }
    void openSettings() {
        press("MainMenu/SettingsButton");
        // Half a second at 60 frames per second, so that the settings window can open before a
        // button in it is pressed.
        e().stepFrames(30);
    }
    std::string labelOf(const std::string& path) {
        return find(path).getComponent<engine::RichText>()->text();
    }
    engine::AudioSource& music() {
        return *CameraVibration::instance->object().getComponent<engine::AudioSource>();
    }

    std::unique_ptr<GameSession> session;
    // Borrowed from the engine inside session, so it must not be used once session is gone.
    engine::Scene* game = nullptr;
};

TEST_F(GameSceneBindings, EveryLocalisedLabelHasATextInEveryLanguage) {
    boot();
    const auto* table = e().findService<engine::Localization>()->table();
    ASSERT_NE(table, nullptr);
    std::vector<Language*> labels;
    for (engine::SceneObject* root : game->roots()) {
        root->getComponentsInChildren<Language>(labels, true);
    }
    // Several labels may share one key; the set checks each key once.
    std::set<std::string> keys;
    for (const Language* label : labels) {
        keys.insert(label->id);
    }
    // The fixed texts a player reads: menus, windows, settings, demonstration.
    for (const char* key : {"PLAY", "LEVELS", "HOW TO PLAY", "SETTINGS", "MUSIC", "VIBRATION",
                            "LANGUAGE", "CREDITS", "NEXT", "MENU", "RETRY", "SCORE TITLE",
                            "SCORE CAPTION", "FAIL TITLE", "FAIL TEXT", "BACK"}) {
        // Guards the loop below, which only sees keys that some label uses: a label that vanished
        // from the scene would otherwise take its check along with it.
        EXPECT_TRUE(keys.contains(key)) << key << " has no label";
    }
    for (const std::string& key : keys) {
        for (const std::string& language : table->languages()) {
            EXPECT_NE(table->find(key, language), nullptr) << key << " in " << language;
        }
    }
    // The dialogue lines are not attached to labels, so their keys come from the tuning data and
    // are looked up separately, in Spanish.
    for (const std::string& key : session->assets().tuning.dialogueKeys) {
        EXPECT_NE(table->find(key, "Spanish"), nullptr) << "dialogue key " << key;
    }
}

TEST_F(GameSceneBindings, RememberedSwitchesTakeEffectAtStartAndPressesChangeStoreAndSound) {
    auto store = std::make_unique<engine::MemoryStore>();
    // Written before boot(), because the test is about what the start makes of a remembered value.
    store->setInt("Music", 0);
    boot(std::move(store));
    engine::KeyValueStore& prefs = engine::Prefs::of(e());
    EXPECT_FALSE(music().isPlaying()) << "music switched off last time plays";
    EXPECT_TRUE(CameraVibration::vibration) << "vibrations default to on";

    openSettings();
    press("Settings/MusicToggle");
    e().stepFrames(30);
    // The default of -1 is neither of the stored values 0 and 1, so a key that was never written
    // cannot pass for a switch that is off.
    EXPECT_EQ(prefs.getInt("Music", -1), 1);
    EXPECT_TRUE(music().isPlaying());
    press("Settings/MusicToggle");
    e().stepFrames(30);
    EXPECT_EQ(prefs.getInt("Music", -1), 0);
    // Switching off pauses the music and does not merely silence it, which is why the state is
    // asked for here and not the volume.
    EXPECT_TRUE(music().isPaused());

    press("Settings/VibrationToggle");
    e().stepFrames(30);
    EXPECT_EQ(prefs.getInt("Vibration", -1), 0);
    EXPECT_FALSE(CameraVibration::vibration);
}

TEST_F(GameSceneBindings, LanguageChoiceRelabelsTheMenuAndTheClientsLines) {
    boot();
    EXPECT_EQ(labelOf("PlayButton/Label"), "PLAY");
    openSettings();
    press("Settings/SpanishButton");
    e().stepFrames(2);
    EXPECT_EQ(labelOf("PlayButton/Label"), "JUGAR");
    EXPECT_EQ(labelOf("Settings/Title"), "AJUSTES");
    // front() on an empty vector is undefined, so an empty list must end the test first.
    ASSERT_FALSE(GameManager::instance->dialogueTexts.empty());
    EXPECT_EQ(GameManager::instance->dialogueTexts.front(), "¡Uy, promete!");
    // A window that was hidden during the change shows the new language.
    SCR_UIManager::instance->ShowLevelSelectionView();
    e().stepFrames(30);
    EXPECT_EQ(labelOf("LevelSelection/Title"), "NIVELES");

    // openSettings() presses a button of the main menu, so that view has to be back on screen
    // before the language can be changed again.
    SCR_UIManager::instance->ShowMainMenuView();
    e().stepFrames(30);
    openSettings();
    press("Settings/EnglishButton");
    e().stepFrames(2);
    EXPECT_EQ(labelOf("PlayButton/Label"), "PLAY");
}

TEST_F(GameSceneBindings, HowToPlayRunsAFreshDemonstrationEachTimeAndGivesTheCameraBack) {
    boot();
    auto* panel = GameManager::instance->object().getComponent<HowToPlayPanel>();
    ASSERT_NE(panel, nullptr);
    engine::SceneObject& camera = CameraVibration::instance->object();
    // A copy taken while the camera is at rest; both passes of the loop are measured against it.
    const engine::Vec3 home = camera.localPosition();
    // The second pass finds state left over from the first: if the demonstration were not fresh,
    // its actor number would not start over and reach 3 again after three presses.
    for (int opening = 0; opening < 2; ++opening) {
        press("MainMenu/HowToPlayButton");
        ASSERT_TRUE(panel->running());
        auto* demo = panel->demo()->getComponent<SCR_DemoCasting>();
        // Waits up to 600 frames for the demonstration to be ready and goes on as soon as it is,
        // so no exact duration is built in.
        EXPECT_TRUE(e().stepUntil([&] { return demo->ready; }, 60 * 10)) << "opening " << opening;
        EXPECT_NE(camera.localPosition(), home) << "the camera swings to the demonstration";
        for (int turn = 0; turn < 3; ++turn) {
            press("HowToPlay/NextButton");
            e().stepFrames(90);
        }
        EXPECT_EQ(demo->CurrentActor(), 3);
        EXPECT_TRUE(panel->scoreScreen->activeSelf());
        press("HowToPlay/BackButton");
        e().stepFrames(30);
        EXPECT_FALSE(panel->running());
        EXPECT_EQ(camera.localPosition(), home);
        EXPECT_FALSE(panel->scoreScreen->activeSelf());
        EXPECT_TRUE(SCR_UIManager::instance->mainMenuView->isVisible());
    }
}

// Structure reached by index that is missing is a configuration error that
// names the path, not a step that silently does nothing.
TEST_F(GameSceneBindings, AMissingChildOfTheShippedSceneIsLoggedAsAConfigurationError) {
    boot();
    engine::SceneObject& results = find("ScoreWindow/Results");
    while (results.childCount() > 1) {
        // The loop reads childCount() anew each time, so the removal has to take effect at once.
        // Working from the back leaves child 0 in place and makes index 1 the first one missing.
        game->destroyImmediate(*results.child(results.childCount() - 1));
    }
    engine::LogCapture log;
    SwipeDriver driver(e());
    SCR_UIManager::instance->SetLevel(3);
    GameManager& gm = *GameManager::instance;
    // The limit of 5400 frames turns a level that never ends into a failed assertion below instead
    // of a test that hangs.
    for (int frames = 0; frames < 60 * 90 && !gm.levelDecided(); ++frames) {
        e().step();
        if (driver.readyForSwipe(e())) {
            // Plays the level correctly. In the clipboard phase the answer is whether the current
            // actor meets the clipboard; after it, only the actor at correctActorIndex is
            // accepted.
            driver.swipe(InputManager::isClipboard
                             ? gm.actors[static_cast<std::size_t>(GameManager::currentActor)]
                                   ->meetsClipboard()
                             : GameManager::currentActor == gm.correctActorIndex);
        }
    }
    ASSERT_TRUE(gm.levelDecided());
    // Leaves the game time to open the score window and fill in the results, the step that needs
    // the removed children.
    e().stepFrames(120);
    EXPECT_TRUE(log.contains(
        "configuration error: GameManager: 'Canvas/ScoreWindow/Results' has no child 1"));
}

// Level 3, every candidate accepted, then the wrong or the right actor hired.
struct Hire {
    bool wrong;
    // Stands for both signs of a shake, a heavy haptic pulse and a moving camera; the test expects
    // them together or not at all.
    bool shakes;
};
// Test names show the case, not the record's bytes.
void PrintTo(const Hire& h, std::ostream* out) {
    *out << (h.wrong ? "wrong hire" : "right hire");
}

// Joins the booted game with a parameter, so that a TEST_P body has both boot() and GetParam().
class HireShake : public GameSceneBindings, public ::testing::WithParamInterface<Hire> {};

TEST_P(HireShake, OnlyAWrongHireShakesTheCamera) {
    boot();
    auto& haptics = *e().findService<engine::Haptics>();
    // The counter runs on from whatever happened before, so only its growth from here counts.
    const std::size_t pulsesBefore = haptics.heavyImpactCount();
    engine::SceneObject& camera = CameraVibration::instance->object();
    const engine::Vec3 home = camera.localPosition();
    SwipeDriver driver(e());
    SCR_UIManager::instance->SetLevel(3);
    GameManager& gm = *GameManager::instance;
    for (int frames = 0; frames < 60 * 90 && !gm.levelDecided(); ++frames) {
        e().step();
        if (!driver.readyForSwipe(e())) {
            continue;
        }
        if (InputManager::isClipboard) {
            // Accepting everyone keeps all candidates in play for the hiring phase, so both a
            // right and a wrong choice remain possible.
            driver.swipe(true);
        } else {
            const bool isRight = GameManager::currentActor == gm.correctActorIndex;
            // For a wrong hire the right actor is turned down and the first other one accepted;
            // for a right hire others are turned down until the right one comes up.
            driver.swipe(GetParam().wrong ? !isRight : isRight);
        }
    }
    ASSERT_TRUE(gm.levelDecided());
    // Makes sure the game really ended in the outcome under test before the shake is judged, since
    // otherwise the checks below would prove nothing.
    ASSERT_EQ(GameManager::currentActor != gm.correctActorIndex, GetParam().wrong);
    // Long enough for a shake to run its course.
    bool moved = false;
    for (int frames = 0; frames < 90; ++frames) {
        e().step();
        // The camera returns home by the end, so one look after the loop would miss the shake.
        // Each frame is compared, and |= remembers a single difference.
        moved |= camera.localPosition() != home;
    }
    EXPECT_EQ(haptics.heavyImpactCount() > pulsesBefore, GetParam().shakes);
    EXPECT_EQ(moved, GetParam().shakes);
    EXPECT_EQ(camera.localPosition(), home) << "the shake ends where it began";
}

// Runs the test once per record; the last argument supplies the endings "Wrong" and "Right" in
// place of running numbers.
INSTANTIATE_TEST_SUITE_P(Hires, HireShake,
                         ::testing::Values(Hire{.wrong = true, .shakes = true},
                                           Hire{.wrong = false, .shakes = false}),
                         [](const auto& test) { return test.param.wrong ? "Wrong" : "Right"; });

}  // namespace
}  // namespace casting::app
