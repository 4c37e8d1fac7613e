/*
 * Switches the game's windows behind a screen fade, starts levels and castings, and builds the
 * level-selection grid. A call to show or hide a window starts a coroutine that covers the screen
 * or waits a frame, then applies the view's record from `windows`; record 0 serves as the level's
 * own window. The handles of the level's tasks are kept so that leaving for another window can
 * stop them. Touch goes off when a window is shown or a game starts, and comes back here only at
 * the end of a game start. Locks and scores are read from the saved store by button index.
 */
#include "menus/scr_ui_manager.h"

#include <string>

#include "engine/camera.h"
#include "engine/log.h"
#include "engine/name_hash.h"
#include "engine/prefs.h"
#include "engine/ui.h"
#include "gameplay/game_manager.h"
#include "input/input_manager.h"
#include "menus/level_button.h"
#include "menus/save_manager.h"

namespace casting {

using engine::Animator;
using engine::Log;
using engine::NextFrame;
using engine::Ref;
using engine::Task;
using engine::UIView;
using engine::WaitUntil;

engine::Ref<SCR_UIManager> SCR_UIManager::instance;

namespace {

// Both names are compared with the animator's current state while a task waits; a state renamed in
// the animator would never match, and the wait would not end.
constexpr const char* kFadeInState = "FadeInAnim";
constexpr const char* kClipboardState = "ANM_Bouncer_Hands_CheckClipboardWindow";

// Null without a main camera or without an animator on it; the callers then leave the camera
// alone.
Animator* mainCameraAnimator(engine::Engine& engine) {
    engine::Camera* cam = engine::Camera::main(engine);
    return cam != nullptr ? cam->object().getComponent<Animator>() : nullptr;
}

// True once the state is the current one on layer 0 and has played through (normalized time 1 or
// more). A missing animator gives false, so a wait on this must test for null itself or it would
// go on for ever.
bool stateDone(const Animator* animator, const char* state) {
    if (animator == nullptr) {
        return false;
    }
    const engine::AnimatorStateInfo info = animator->currentStateInfo(0);
    return info.isName(state) && info.normalizedTime >= 1.0f;
}

void disableTouch() {
    if (InputManager::instance) {
        InputManager::instance->DisableTouch();
    }
}

}  // namespace

// The first-run entries are written before LoadLevels reads them, so level 0 already shows as
// unlocked on a fresh store. The hash of "Fade" is kept signed and cast back to unsigned at each
// use, which restores the same bits.
void SCR_UIManager::awake() {
    instance = this;
    fadeBool = static_cast<std::int32_t>(engine::nameHash("Fade"));
    InitialLevelsSetUp();
    LoadLevels();
}

// Scene bindings find a method by these strings, and SetLevelButtons binds its buttons to
// "SetLevel" by name: rename one side only and the press finds nothing.
void SCR_UIManager::registerOperations() {
    addOperation("ShowFailView", &SCR_UIManager::ShowFailView);
    addOperation("StartCasting", &SCR_UIManager::StartCasting);
    addOperation("ShowGameplayView", &SCR_UIManager::ShowGameplayView);
    addOperation("HideGameplayView", &SCR_UIManager::HideGameplayView);
    addOperation("ShowScoreView", &SCR_UIManager::ShowScoreView);
    addOperation("HideScoreView", &SCR_UIManager::HideScoreView);
    addOperation("HideFailView", &SCR_UIManager::HideFailView);
    addOperation("ShowMainMenuView", &SCR_UIManager::ShowMainMenuView);
    addOperation("ShowLevelSelectionView", &SCR_UIManager::ShowLevelSelectionView);
    addOperation("HideLevelSelectionView", &SCR_UIManager::HideLevelSelectionView);
    addOperation("SetLevel", &SCR_UIManager::SetLevel);
    addOperation("NextLevel", &SCR_UIManager::NextLevel);
    addOperation("StartGame", &SCR_UIManager::StartGame);
    addOperation("SetLevelButtons", &SCR_UIManager::SetLevelButtons);
}

// Each Ref member has to be listed here, those inside the window records too; one left out would
// not be remapped. `levels` is a shared pointer, not a Ref, and stays out.
void SCR_UIManager::remapRefs(engine::RefRemapper& remap) {
    remap(rowHolder);
    remap(rowPrefab);
    remap(btnList);
    remap(gameplayView);
    remap(scoreView);
    remap(failView);
    remap(mainMenuView);
    remap(levelSelectionView);
    remap(fade);
    remap(fadeBackground);
    for (Window& w : windows) {
        remap(w.view);
        remap(w.hideUI);
        remap(w.offObjects);
        remap(w.onObjects);
    }
}

// ---- the windows ----

void SCR_UIManager::ShowFailView() {
    startTask(ShowWindowEnumerator(false, failView, {}));
}
void SCR_UIManager::ShowGameplayView() {
    startTask(ShowWindowEnumerator(true, gameplayView, {}));
}
void SCR_UIManager::HideGameplayView() {
    if (Animator* cam = mainCameraAnimator(engine())) {
        cam->setBool("GameStart", false);
    }
    startTask(HideWindowEnumerator(true, gameplayView, {}));
}
void SCR_UIManager::ShowScoreView() {
    startTask(ShowWindowEnumerator(false, scoreView, {}));
}
void SCR_UIManager::HideScoreView() {
    startTask(HideWindowEnumerator(true, scoreView, {}));
}
void SCR_UIManager::HideFailView() {
    startTask(HideWindowEnumerator(true, failView, {}));
}
void SCR_UIManager::ShowMainMenuView() {
    startTask(ShowWindowEnumerator(true, mainMenuView, {}));
}
// The grid is read again from the store first, so that unlocks and scores saved since awake() show
// up.
void SCR_UIManager::ShowLevelSelectionView() {
    LoadLevels();
    startTask(ShowWindowEnumerator(false, levelSelectionView, fadeBackground));
}
void SCR_UIManager::HideLevelSelectionView() {
    startTask(HideWindowEnumerator(false, levelSelectionView, fadeBackground));
}

namespace {

// The first record with this view wins. A null view finds nothing, not even a record whose own
// view is empty.
SCR_UIManager::Window* findWindow(std::vector<SCR_UIManager::Window>& windows, const UIView* view) {
    for (auto& w : windows) {
        if (view != nullptr && w.view.get() == view) {
            return &w;
        }
    }
    return nullptr;
}

// The off list goes before the on list: an object in both ends up active.
void applyLists(const SCR_UIManager::Window& w) {
    for (const auto& v : w.hideUI) {
        if (v) {
            v->hide(false);
        }
    }
    for (const auto& o : w.offObjects) {
        if (o) {
            o->setActive(false);
        }
    }
    for (const auto& o : w.onObjects) {
        if (o) {
            o->setActive(true);
        }
    }
}

}  // namespace

// Covers the screen: "Fade" true, then wait until the fade's "FadeInAnim" has
// played through, then "Fade" false so that it uncovers while the switch
// happens. Without a fade there is nothing to wait for; the switch goes on at
// once rather than hanging with input off.
Task SCR_UIManager::coverScreen() {
    if (!fade) {
        Log::configError("SCR_UIManager: no fade is set; switching without one");
        co_return;
    }
    fade->setBool(static_cast<std::uint32_t>(fadeBool), true);
    // The fade is tested again at each poll, since it can disappear while the task is suspended;
    // the wait then ends instead of hanging.
    co_await WaitUntil{[this] { return !fade || stateDone(fade.get(), kFadeInState); }};
    if (fade) {
        fade->setBool(static_cast<std::uint32_t>(fadeBool), false);
    }
}

// A null view does not count as leaving, so a call with an unset view does not stop the level.
bool SCR_UIManager::leavesPlay(const UIView* view) const {
    return view != nullptr && view != gameplayView.get() && view != scoreView.get() &&
           view != failView.get();
}

// Stops the tasks one by one by handle rather than with stopAllTasks(): ShowWindowEnumerator,
// which calls this, is itself started on this component.
void SCR_UIManager::stopPlay() {
    stopTask(m_gameStart);
    m_gameStart = {};
    stopTask(m_castingStart);
    m_castingStart = {};
    stopTask(iESetupActors);
    iESetupActors = {};
    if (GameManager* game = GameManager::instance.get()) {
        game->stopAllTasks();
        game->cancelInvoke();
    }
}

void SCR_UIManager::leavePlay() {
    // A second stop after the one before the fade: it catches what was started while the screen
    // was being covered, such as a casting.
    stopPlay();
    if (GameManager* game = GameManager::instance.get()) {
        game->LeaveLevel();
    }
    if (Animator* cam = mainCameraAnimator(engine())) {
        cam->setBool("GameStart", false);
    }
    if (!windows.empty()) {
        for (const auto& o : windows[0].offObjects) {
            if (o) {
                o->setActive(true);
            }
        }
    }
}

// For a view outside the level, play stops before the screen is covered, but what the level showed
// is put away only at the switch, when the player no longer sees it.
Task SCR_UIManager::ShowWindowEnumerator(bool fadeEnabled, Ref<UIView> view, Ref<Animator> fadeBg) {
    disableTouch();
    const bool leaving = leavesPlay(view.get());
    if (leaving) {
        stopPlay();
    }
    if (fadeEnabled) {
        if (Animator* cam = mainCameraAnimator(engine())) {
            cam->rebind();
        }
        co_await coverScreen();
    } else {
        co_await NextFrame{};
    }
    if (fadeBg) {
        fadeBg->object().setActive(true);
    }
    // Looked up after the wait, not before: a pointer into the vector would not survive a change
    // to the list while the task was suspended.
    Window* w = findWindow(windows, view.get());
    if (w == nullptr) {
        Log::configError("SCR_UIManager: no window record for the view to show");
        co_return;
    }
    // Before the window's own lists are applied, so those have the last word on an object that
    // leavePlay() switches back on.
    if (leaving) {
        leavePlay();
    }
    w->view->show(false);
    applyLists(*w);
}

Task SCR_UIManager::HideWindowEnumerator(bool fadeEnabled, Ref<UIView> view, Ref<Animator> fadeBg) {
    if (fadeEnabled) {
        co_await coverScreen();
    } else {
        co_await NextFrame{};
    }
    if (fadeBg) {
        // The same "Fade" hash names a trigger on the background, while on the screen fade it
        // names a bool.
        fadeBg->setTrigger(static_cast<std::uint32_t>(fadeBool));
    }
    Window* w = findWindow(windows, view.get());
    if (w == nullptr) {
        Log::configError("SCR_UIManager: no window record for the view to hide");
        co_return;
    }
    w->view->hide(false);
    applyLists(*w);
}

// ---- the game start and the casting start ----

void SCR_UIManager::SetLevel(int _i) {
    const GameManager* game = GameManager::instance.get();
    // Without a controller or catalogue the count is 0, which makes the check below refuse every
    // index. With 5 levels, 0 to 4 pass.
    const auto count =
        game != nullptr && game->levels ? static_cast<int>(game->levels->levelList.size()) : 0;
    // A button bound to a level the catalogue does not have must not start it:
    // the level start would read past the catalogue.
    if (_i < 0 || _i >= count) {
        Log::write("SCR_UIManager: there is no level " + std::to_string(_i));
        return;
    }
    GameManager::SetLevel(_i);
    StartGame();
}

void SCR_UIManager::NextLevel() {
    const GameManager* game = GameManager::instance.get();
    if (game == nullptr || !game->levels || game->levels->levelList.empty()) {
        Log::write("SCR_UIManager: no game controller or catalogue for the next level");
        return;
    }
    const int level = GameManager::Level();
    const int count = static_cast<int>(game->levels->levelList.size());
    // After the last level play goes round to the first: with 5 levels, 3 leads to 4, and 4 leads
    // to 0.
    if (level < count - 1) {
        GameManager::SetLevel(level + 1);
        startTask(ShowWindowEnumerator(true, gameplayView, {}));
    } else {
        GameManager::SetLevel(0);
    }
    StartGame();
}

// Stops the tasks of the game controller and of this manager first, so a second press during the
// fade replaces the running game start instead of adding another.
void SCR_UIManager::StartGame() {
    GameManager* game = GameManager::instance.get();
    if (game == nullptr) {
        Log::write("SCR_UIManager: no game controller to start");
        return;
    }
    game->stopAllTasks();
    stopAllTasks();
    if (Animator* cam = mainCameraAnimator(engine())) {
        cam->setBool("GameStart", false);
    }
    m_gameStart = startTask(gameStartTask());
}

// A member, not a lambda: a coroutine lambda's captures live in the lambda
// object, which is gone by the time the task resumes.
Task SCR_UIManager::gameStartTask() {
    disableTouch();
    if (fadeBackground) {
        fadeBackground->setTrigger(static_cast<std::uint32_t>(fadeBool));
    }
    co_await coverScreen();
    // Hides every window, whichever was open, then shows record 0 directly. That record's hideUI
    // list is not needed here.
    for (const Window& w : windows) {
        if (w.view) {
            w.view->hide(false);
        }
    }
    if (!windows.empty() && windows[0].view) {
        windows[0].view->show(false);
        for (const auto& o : windows[0].offObjects) {
            if (o) {
                o->setActive(false);
            }
        }
        for (const auto& o : windows[0].onObjects) {
            if (o) {
                o->setActive(true);
            }
        }
    }
    // Fetched after the fade, since the controller StartGame() saw may be gone by now.
    GameManager* gm = GameManager::instance.get();
    if (gm == nullptr) {
        co_return;
    }
    gm->StartLevel();
    // Input stays off until the clipboard animation has played through. No input manager or no
    // arms counts as done, because stateDone() is false for null and would hold the task here.
    co_await WaitUntil{[] {
        InputManager* input = InputManager::instance.get();
        return input == nullptr || !input->bouncerArms ||
               stateDone(input->bouncerArms.get(), kClipboardState);
    }};
    if (InputManager::instance) {
        InputManager::instance->InitiateTouch();
    }
}

void SCR_UIManager::StartCasting() {
    m_castingStart = startTask(castingStartTask());
}

Task SCR_UIManager::castingStartTask() {
    if (engine::Camera* cam = engine::Camera::main(engine())) {
        if (engine::SceneObject* first = cam->object().requireChild(0, "SCR_UIManager")) {
            first->setActive(false);
        }
    }
    if (fadeBackground) {
        fadeBackground->setTrigger(static_cast<std::uint32_t>(fadeBool));
    }
    co_await coverScreen();
    // Gives back the objects that gameStartTask() switched off for the level's start.
    if (!windows.empty()) {
        for (const auto& o : windows[0].offObjects) {
            if (o) {
                o->setActive(true);
            }
        }
    }
    // An earlier set-up is stopped first so that two never place actors at once. The new one runs
    // on this component, not on the game controller, which is why stopPlay() stops it by its
    // handle.
    stopTask(iESetupActors);
    if (GameManager* gm = GameManager::instance.get()) {
        iESetupActors = startTask(gm->IESetUpActors());
    }
}

// ---- the level grid ----

void SCR_UIManager::InitialLevelsSetUp() {
    engine::KeyValueStore& store = engine::Prefs::of(engine());
    // One commit for every button, not one disk flush per level.
    engine::KeyValueStore::Batch firstRun(store);
    for (std::size_t n = 0; n < btnList.size(); ++n) {
        const auto level = static_cast<std::int32_t>(n);
        if (!SaveManager::HasLevelUnlocked(store, level)) {
            SaveManager::SaveLevelUnlock(store, level, LockLevelStatus::Locked);
        }
    }
    SaveManager::SaveLevelUnlock(store, 0, LockLevelStatus::Unlocked);
}

// A button's place in btnList is its level's index. No entry, or any value but Unlocked, shows as
// locked; the score is read for unlocked levels only.
void SCR_UIManager::LoadLevels() {
    engine::KeyValueStore& store = engine::Prefs::of(engine());
    for (std::size_t n = 0; n < btnList.size(); ++n) {
        LevelButton* button = btnList[n].get();
        if (button == nullptr) {
            continue;  // a slot without a button: nothing to show
        }
        const auto level = static_cast<std::int32_t>(n);
        if (!SaveManager::HasLevelUnlocked(store, level)) {
            button->Lock();
        } else if (SaveManager::LoadLevelUnlock(store, level) ==
                   static_cast<std::int32_t>(LockLevelStatus::Unlocked)) {
            button->Unlock(SaveManager::LoadLevelScore(store, level));
        } else {
            button->Lock();
        }
    }
}

// Rebuilds the grid from the catalogue. With 9 levels and three slots a row, it makes rows 0 to 2
// with buttons 0 to 8, labelled 1 to 9. Locks and scores are left to LoadLevels().
void SCR_UIManager::SetLevelButtons() {
    if (!rowHolder || !rowPrefab || !levels) {
        Log::configError("SCR_UIManager: the level grid needs rowHolder, rowPrefab and levels");
        return;
    }
    // The old rows are noted before any clone joins the same holder, and destroyed only at the
    // end: indices do not shift during the loops, and a template that is itself a child of the
    // holder lives until it has been copied.
    std::vector<engine::SceneObject*> destroyList;
    btnList.clear();
    for (std::size_t c = 0; c < rowHolder->childCount(); ++c) {
        destroyList.push_back(rowHolder->child(c));
    }
    const int n = static_cast<int>(levels->levelList.size());
    int i = 0;
    for (int r = 0; r < n / 3; ++r) {
        engine::SceneObject& row = scene().clone(*rowPrefab, rowHolder.get());
        row.setActive(true);
        row.setName("Row (" + std::to_string(r) + ")");
        for (std::size_t c = 0; c < row.childCount(); ++c) {
            engine::SceneObject* slot = row.child(c);
            if (i < n) {
                if (auto* label = slot->getComponentInChildren<engine::RichText>(true)) {
                    label->setText(std::to_string(i + 1));
                }
                // Added even when the slot has no LevelButton, since an empty place keeps the
                // later indices equal to their levels; LoadLevels() skips it.
                btnList.emplace_back(slot->getComponent<LevelButton>());
                // The press starts the level whose index the button's name
                // carries, after what the template's button does (its sound).
                if (auto* button = slot->getComponent<engine::Button>()) {
                    button->onClick.push_back(engine::UiBinding{.target = this,
                                                                .targetObject = {},
                                                                .operation = "SetLevel",
                                                                .argument = i});
                }
                slot->setName("BTN_Level_" + std::to_string(i));
                ++i;
            } else {
                // Surplus slots wait in the list too, because destroying one here would shift the
                // children still to be visited.
                destroyList.push_back(slot);
            }
        }
    }
    for (engine::SceneObject* o : destroyList) {
        scene().destroyImmediate(*o);
    }
}

}  // namespace casting
