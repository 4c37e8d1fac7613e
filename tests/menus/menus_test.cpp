/*
 * Checks the level selection grid and the boot sequence that leads into the game scene. The grid
 * tests keep their preferences in a memory store, let SCR_UIManager fill or build LevelButton
 * objects, and compare the pictures, stars and labels with the stored values. The boot tests
 * register two scenes in the build list, load the first and step the engine until SceneLoad has
 * brought in the second, following its progress through the log.
 */
#include <gtest/gtest.h>

#include "engine/engine.h"
#include "engine/log.h"
#include "engine/prefs.h"
#include "engine/scene_loader.h"
#include "engine/ui.h"
#include "menus/level_button.h"
#include "menus/save_manager.h"
#include "menus/scr_ui_manager.h"
#include "shell/scene_load.h"

namespace casting {
namespace {

using engine::SceneObject;

Picture pic(const char* name) {
    return namedPicture(name);
}

// A grid of level buttons as the scene authors it: each button has a face, a
// label and a star holder with three stars.
class Grid : public ::testing::Test {
  protected:
    // Each test gets its own empty memory store, so unlock and score entries cannot carry over
    // from one test to the next.
    void SetUp() override {
        engine.addService<engine::Prefs>(std::make_unique<engine::MemoryStore>());
        store = &engine::Prefs::of(engine);
    }

    // Builds one button as the manager expects to find it and wires its LevelButton. The three
    // stars set the limit for what a score can light.
    SceneObject& makeButton(SceneObject* parent) {
        SceneObject& b = scene.createObject("button", parent);
        b.addComponent<engine::RectTransform>();
        auto& face = b.addComponent<engine::Image>();
        b.addComponent<engine::Button>();
        SceneObject& label = scene.createObject("label", &b);
        label.addComponent<engine::RectTransform>();
        label.addComponent<engine::RichText>();
        SceneObject& stars = scene.createObject("stars", &b);
        for (int i = 0; i < 3; ++i) {
            SceneObject& s = scene.createObject("star", &stars);
            s.addComponent<engine::RectTransform>();
            s.addComponent<engine::Image>();
        }
        SceneObject& lock = scene.createObject("lock", &b);
        lock.addComponent<engine::Image>();
        auto& lb = b.addComponent<LevelButton>();
        lb.background = &face;
        lb.starsHolder = &stars;
        lb.lockIcon = &lock;
        lb.lockedLevel = pic("locked");
        lb.unlockedLevel = pic("unlocked");
        lb.lockedStar = pic("star_off");
        lb.unlockedStar = pic("star_on");
        return b;
    }

    // Turns the star row into text, one character per star from left to right, so a score of 2 out
    // of 3 reads "**.".
    std::string starsOf(LevelButton& b) {
        std::string out;
        for (std::size_t i = 0; i < b.starsHolder->childCount(); ++i) {
            out += b.starsHolder->child(i)->getComponent<engine::Image>()->sprite.name == "star_on"
                       ? '*'
                       : '.';
        }
        return out;
    }

    engine::Engine engine;
    engine::Scene& scene = engine.createScene("game", 1);
    engine::KeyValueStore* store = nullptr;
};

TEST_F(Grid, FreshInstallUnlocksOnlyTheFirstLevelAndStoredScoresLightStars) {
    SceneObject& holder = scene.createObject("grid");
    SCR_UIManager& ui = scene.createObject("ui").addComponent<SCR_UIManager>();
    std::vector<LevelButton*> buttons;
    for (int i = 0; i < 4; ++i) {
        buttons.push_back(makeButton(&holder).getComponent<LevelButton>());
        ui.btnList.emplace_back(buttons.back());
    }
    // Only levels 2 and 3 have entries beforehand. Setup has to add 1 for level 0 and 0 for level
    // 1 and leave the other two alone.
    store->setInt("UnlockedLevel2", 1);
    store->setInt("LevelScore2", 2);
    store->setInt("UnlockedLevel3", 7);  // neither locked nor unlocked: shows locked
    ui.InitialLevelsSetUp();
    ui.LoadLevels();

    EXPECT_EQ(store->getInt("UnlockedLevel0"), 1);
    EXPECT_EQ(store->getInt("UnlockedLevel1"), 0);
    EXPECT_TRUE(store->hasKey("UnlockedLevel1"));
    EXPECT_EQ(store->getInt("UnlockedLevel3"), 7) << "existing entries are not overwritten";

    EXPECT_EQ(buttons[0]->background->sprite.name, "unlocked");
    EXPECT_TRUE(buttons[0]->starsHolder->activeSelf());
    EXPECT_EQ(starsOf(*buttons[0]), "...");
    EXPECT_TRUE(buttons[0]->object().getComponent<engine::Button>()->interactable);
    EXPECT_FALSE(buttons[0]->lockIcon->activeSelf());
    // Level 1 holds 0 and level 3 holds 7, and both must look the same: only a stored 1 unlocks a
    // button.
    for (int locked : {1, 3}) {
        EXPECT_EQ(buttons[locked]->background->sprite.name, "locked");
        EXPECT_TRUE(buttons[locked]->lockIcon->activeSelf());
        EXPECT_FALSE(buttons[locked]->starsHolder->activeSelf());
        EXPECT_FALSE(buttons[locked]->object().getComponent<engine::Button>()->interactable);
    }
    EXPECT_EQ(starsOf(*buttons[2]), "**.");
    buttons[2]->SetScore(9);
    EXPECT_EQ(starsOf(*buttons[2]), "***") << "a score beyond the stars lights them all";
}

TEST_F(Grid, RebuildMakesRowsOfThreeNamedAndLabelledAndBindsEachPress) {
    auto levels = std::make_shared<LevelsScriptable>();
    // Seven levels with three buttons to a row give 7 / 3 = 2 whole rows, so six buttons are
    // expected and the seventh level gets none.
    levels->levelList.resize(7);
    SceneObject& holder = scene.createObject("rows");
    // The template stands outside the holder, so the holder's child count covers only the rows
    // that were built.
    SceneObject& templ = scene.createObject("rowTemplate");
    for (int i = 0; i < 3; ++i) {
        makeButton(&templ);
    }
    templ.setActive(false);
    SCR_UIManager& ui = scene.createObject("ui").addComponent<SCR_UIManager>();
    ui.levels = levels;
    ui.rowHolder = &holder;
    ui.rowPrefab = &templ;

    // The second pass shows that a rebuild replaces the earlier result. If old rows or list
    // entries stayed, there would be 4 rows and 12 buttons.
    for (int pass = 0; pass < 2; ++pass) {
        ui.SetLevelButtons();
        ASSERT_EQ(holder.childCount(), 2u) << "only the new rows remain";
        EXPECT_EQ(holder.child(0)->name(), "Row (0)");
        EXPECT_EQ(holder.child(1)->name(), "Row (1)");
        ASSERT_EQ(ui.btnList.size(), 6u);
        for (int i = 0; i < 6; ++i) {
            SceneObject& b = ui.btnList[static_cast<std::size_t>(i)]->object();
            EXPECT_EQ(b.name(), "BTN_Level_" + std::to_string(i));
            // Names count from 0 and labels from 1, so BTN_Level_4 shows "5".
            EXPECT_EQ(b.getComponentInChildren<engine::RichText>(true)->text(),
                      std::to_string(i + 1));
        }
    }
    engine::LogCapture log;
    // The log must name level 4, the button's own index. A handler that used the label, or shared
    // one loop variable between buttons, would report another number.
    ui.btnList[4]->object().getComponent<engine::Button>()->press();
    EXPECT_TRUE(log.contains("there is no level 4")) << "no game controller here, so refused";
}

// The boot: the splash loads the game scene, switches to it and goes away.
TEST(Boot, SplashLoadsTheGameSceneThenUnloadsItself) {
    engine::Engine engine;
    auto& manager = engine.addService<engine::SceneManager>(engine);
    engine::Ref<SceneObject> logo;
    // The order of registration gives the build index: Splash becomes 0 and Game 1, which the
    // checks on sceneByBuildIndex and buildIndex rely on.
    manager.addToBuildList("Splash", [&](engine::Scene& s) {
        SceneObject& l = s.createObject("logo");
        logo = &l;
        s.createObject("loader").addComponent<SceneLoad>().destroyOnLoad = {&l};
    });
    manager.addToBuildList("Game", [](engine::Scene& s) { s.createObject("game root"); });
    engine::LogCapture log;
    // logoFinished is static and outlives any engine, so the test sets the value it needs instead
    // of relying on what ran before.
    LogoLoadScene::logoFinished = false;
    manager.loadScene(0);
    engine.stepUntil([&] { return engine.sceneByBuildIndex(0) == nullptr; }, 30);

    std::vector<std::string> lines;
    for (const auto& l : log.lines()) {
        // rfind with position 0 matches only at the start of the line, which makes it a prefix
        // test. Other log lines are dropped, so the order can be checked without them.
        if (l.rfind("Loading ", 0) == 0 || l == "Start Loading" || l == "Enable scene" ||
            l == "Set new Scene as main" || l == "Unload Splash") {
            lines.push_back(l);
        }
    }
    // The four fixed messages alone make 4 lines. This has to be an ASSERT because the
    // subtractions from size() below would wrap around on a shorter list.
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines.front(), "Start Loading");
    EXPECT_EQ(lines[lines.size() - 3], "Enable scene");
    EXPECT_EQ(lines[lines.size() - 2], "Set new Scene as main");
    EXPECT_EQ(lines.back(), "Unload Splash");
    // Everything between the first line and the last three must be a progress line. Writing i + 3
    // < size avoids an unsigned subtraction; with 6 lines it checks indices 1 and 2.
    for (std::size_t i = 1; i + 3 < lines.size(); ++i) {
        EXPECT_EQ(lines[i].rfind("Loading ", 0), 0u) << lines[i];
    }
    // The logo was listed in destroyOnLoad, so the reference to it must be empty by now.
    EXPECT_FALSE(logo);
    ASSERT_NE(engine.activeScene(), nullptr);
    EXPECT_EQ(engine.activeScene()->buildIndex(), 1);
    EXPECT_NE(engine.find("loader"), nullptr) << "the loader survives in the persistent scene";
}

TEST(Boot, LogoFinishedSkipsTheProgressLines) {
    engine::Engine engine;
    auto& manager = engine.addService<engine::SceneManager>(engine);
    manager.addToBuildList(
        "Splash", [](engine::Scene& s) { s.createObject("loader").addComponent<SceneLoad>(); });
    manager.addToBuildList("Game", [](engine::Scene&) {});
    LogoLoadScene::logoFinished = true;
    engine::LogCapture log;
    manager.loadScene(0);
    engine.stepFrames(10);
    // Restored as soon as the run is over, so tests that follow do not inherit the skipped
    // progress.
    LogoLoadScene::logoFinished = false;
    // The trailing space matters: the "Start Loading" line ends right after the word, so only
    // progress lines could match.
    EXPECT_FALSE(log.contains("Loading "));
    EXPECT_TRUE(log.contains("Enable scene"));
    EXPECT_EQ(engine.sceneByBuildIndex(0), nullptr);
}

}  // namespace
}  // namespace casting
