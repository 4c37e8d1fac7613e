/*
 * Small components that tie a scene to the game and the shell: calls at start, settings, labels
 * and stars of the score window, camera shake and the how-to-play demonstration. The game's state
 * is polled in late updates and acted on only when it differs from what was last applied, so the
 * game need not notify these parts. Buttons and clips reach them the other way, through operations
 * registered by name. HowToPlayPanel holds the most state: it borrows the main camera on opening
 * and has to return it before the copied stage is destroyed. Missing scene references are mostly
 * logged or passed over, so one gap does not stop the rest.
 */
#include "components/scene_bindings.h"

#include <algorithm>

#include "engine/animator.h"
#include "engine/camera.h"
#include "engine/engine.h"
#include "engine/localization.h"
#include "engine/log.h"
#include "engine/prefs.h"
#include "engine/scene.h"
#include "engine/scene_object.h"
#include "engine/ui.h"
#include "gameplay/game_manager.h"
#include "menus/scr_demo_casting.h"
#include "menus/scr_ui_manager.h"
#include "shell/camera_vibration.h"
#include "shell/presentation.h"
#include "shell/sound_effects.h"

namespace casting::app {

// ---- SceneCalls ----

namespace {

// Runs the bindings in list order. A component target takes precedence over an object target, and
// a binding with neither is logged while the ones after it still run.
void callAll(const std::vector<engine::UiBinding>& calls) {
    for (const engine::UiBinding& b : calls) {
        if (b.target) {
            b.target->callOperation(b.operation, b.argument);
        } else if (b.targetObject) {
            if (!b.targetObject->sendMessage(b.operation, b.argument)) {
                engine::Log::write("SceneCalls: nothing on '" + b.targetObject->name() +
                                   "' answers '" + b.operation + "'");
            }
        } else {
            engine::Log::write("SceneCalls: the target of '" + b.operation + "' is gone");
        }
    }
}

}  // namespace

// Both targets of each binding are remapped, since callAll may use either one.
void SceneCalls::remapRefs(engine::RefRemapper& remap) {
    for (auto* list : {&onStart, &onEnabled}) {
        for (engine::UiBinding& b : *list) {
            remap(b.target);
            remap(b.targetObject);
        }
    }
    for (engine::Ref<engine::SceneObject>& o : activateLater) {
        remap(o);
    }
}

// The bindings run before the task is started, so an onStart call finds the activateLater objects
// as the scene left them.
void SceneCalls::start() {
    callAll(onStart);
    if (!activateLater.empty()) {
        startTask(activating());
    }
}

engine::Task SceneCalls::activating() {
    co_await engine::WaitSeconds{activateAfter};
    // All of them are switched on in one pass, in list order. One destroyed during the wait leaves
    // an empty reference and is skipped.
    for (const engine::Ref<engine::SceneObject>& o : activateLater) {
        if (o) {
            o->setActive(true);
        }
    }
}

void SceneCalls::onEnable() {
    callAll(onEnabled);
}

// ---- SettingsMenu ----

void SettingsMenu::registerOperations() {
    addOperation("SetLanguage", [this](const engine::OperationArg& arg) {
        // The argument can hold several types. get_if yields null for any but a string, so a
        // wrongly set up button ends in a log line and not in an exception.
        if (const auto* language = std::get_if<std::string>(&arg)) {
            SetLanguage(*language);
        } else {
            engine::Log::write("SettingsMenu: SetLanguage needs a language name");
        }
    });
}

void SettingsMenu::remapRefs(engine::RefRemapper& remap) {
    remap(musicToggle);
    remap(vibrationToggle);
    remap(panel);
}

// The result tells goBack whether the key press was used up. The object's active state counts as
// well as the view's own, so a panel under a hidden parent is treated as closed.
bool SettingsMenu::ClosePanel() {
    if (!panel || !panel->object().activeInHierarchy() || !panel->isVisible()) {
        return false;
    }
    panel->hide();
    return true;
}

void PressFlash::registerOperations() {
    addOperation("Flash", &PressFlash::Flash);
}

void PressFlash::Flash() {
    if (!face) {
        engine::Log::configError("PressFlash: no face on '" + object().name() + "'");
        return;
    }
    face->Select(true);
    // A second press restarts the wait. With 0.15 seconds and presses at 0 and 0.1, the first task
    // would light the face at 0.15; stopped here, it leaves that to the second, at 0.25.
    if (m_light.running()) {
        stopTask(m_light);
    }
    m_light = startTask(lightAgain());
}

engine::Task PressFlash::lightAgain() {
    co_await engine::WaitSeconds{seconds};
    // Tested again because the face may have gone during the wait.
    if (face) {
        face->Select(false);
    }
}

void PressFlash::onDisable() {
    // A press that hides the button's window lights it on the way out, so it
    // comes back lit.
    if (m_light.running()) {
        stopTask(m_light);
    }
    // The stopped task can no longer light the face, so it is done here at once.
    if (face) {
        face->Select(false);
    }
}

// The settings are looked for on the window manager's own object, so SettingsMenu has to sit there
// for its panel to close first. A scene without a window manager ignores the key.
void goBack() {
    SCR_UIManager* windows = SCR_UIManager::instance.get();
    if (windows == nullptr) {
        return;
    }
    if (auto* settings = windows->object().getComponent<SettingsMenu>();
        settings != nullptr && settings->ClosePanel()) {
        return;
    }
    windows->ShowMainMenuView();
}

void SettingsMenu::awake() {
    // The switch flips isOn before it calls back, so the callbacks read the new state.
    if (musicToggle) {
        musicToggle->Assign([this] { ApplyMusic(); });
    }
    if (vibrationToggle) {
        vibrationToggle->Assign([this] { ApplyVibration(); });
    }
}

void SettingsMenu::start() {
    ApplyMusic();
    ApplyVibration();
    const std::string stored = engine::Prefs::of(engine()).getString(kLanguageKey);
    // An empty value means no language was stored, and the localisation service keeps the one it
    // has. A stored one takes the same path as a choice made by hand, so labels already enabled
    // are refreshed too.
    if (!stored.empty()) {
        SetLanguage(stored);
    }
}

void SettingsMenu::ApplyMusic() {
    if (!musicToggle) {
        engine::Log::configError("SettingsMenu: no music switch set");
        return;
    }
    // One switch for all of the game's sound: the music and the effects.
    SoundEffects::TurnSounds(musicToggle->isOn);
    if (musicToggle->isOn) {
        CameraVibration::PlayMusic();
    } else {
        CameraVibration::StopMusic();
    }
}

void SettingsMenu::ApplyVibration() {
    if (!vibrationToggle) {
        engine::Log::configError("SettingsMenu: no vibration switch set");
        return;
    }
    CameraVibration::TurnVibrations(vibrationToggle->isOn);
}

// The service has to accept the language before anything else happens; the choice is then stored,
// the enabled labels refreshed and the client's lines rebuilt, in that order.
void SettingsMenu::SetLanguage(const std::string& language) {
    auto* localization = engine().findService<engine::Localization>();
    if (localization == nullptr) {
        engine::Log::write("SettingsMenu: no Localization service for '" + language + "'");
        return;
    }
    if (!localization->setLanguage(language)) {
        return;
    }
    engine::Prefs::of(engine()).setString(kLanguageKey, language);
    // A label applies its text when enabled; hidden ones catch up when shown.
    std::vector<Language*> labels;
    for (engine::SceneObject* root : scene().roots()) {
        root->getComponentsInChildren<Language>(labels, false);
    }
    // Labels are gathered from all roots before the first is toggled, so no enable handler runs
    // while the tree is being walked.
    for (Language* label : labels) {
        if (label->isActiveAndEnabled()) {
            // Switching off and on makes the label run its enable step again. The test above keeps
            // a label that was disabled on purpose from being turned on here.
            label->setEnabled(false);
            label->setEnabled(true);
        }
    }
    // The lines are replaced as a whole, so line i belongs to key i. With no keys set, the game
    // keeps the lines it has.
    if (GameManager* game = GameManager::instance.get(); game && !dialogueKeys.empty()) {
        game->dialogueTexts.clear();
        for (const std::string& key : dialogueKeys) {
            game->dialogueTexts.push_back(LocalizedText(engine(), key));
        }
    }
}

// ---- OutcomeText ----

const std::string& OutcomeText::key() const {
    const GameManager* game = GameManager::instance.get();
    // Only HiredWrong selects the wrong-hire text; any other outcome, or no game at all, falls to
    // rightKey.
    const bool wrong = game != nullptr && game->outcome() == GameManager::Outcome::HiredWrong;
    return wrong ? wrongKey : rightKey;
}

void OutcomeText::onEnable() {
    apply();
}

// Polled each frame, but setEnabled is called only on a change, so the target's enable handlers do
// not run over and over. An empty view counts as hidden and turns the target off.
void EnabledWithView::lateUpdate() {
    engine::Component* c = target.get();
    if (c == nullptr) {
        return;
    }
    const engine::UIView* v = view.get();
    const bool shown = v != nullptr && v->object().activeInHierarchy();
    if (c->enabled() != shown) {
        c->setEnabled(shown);
    }
}

void EnabledWithView::remapRefs(engine::RefRemapper& remap) {
    remap(target);
    remap(view);
}

// With the default timings, three stars take 0.35 + 2 * 0.3 + 0.3 = 1.25 seconds. Zero is handled
// apart, as the formula would still give 0.35 for an empty row.
float StarReveal::revealSeconds(int stars) const {
    return stars <= 0 ? 0.0f : firstDelay + static_cast<float>(stars - 1) * gap + popSeconds;
}

void StarReveal::onEnable() {
    m_time = 0.0f;
    m_sounded = 0;
    // The row may be drawn before its first late update (the score window
    // comes by a named call): no star shows before its turn.
    for (engine::SceneObject* star : object().children()) {
        star->setLocalScale({0.0f, 0.0f, 1.0f});
    }
}

// The shown stars are counted anew every frame, so the row centres itself again if the game turns
// one on or off after the reveal began.
void StarReveal::lateUpdate() {
    m_time += engine().clock().deltaTime();
    int shown = 0;
    for (const engine::SceneObject* star : object().children()) {
        shown += star->activeSelf() ? 1 : 0;
    }
    // k numbers the shown stars only, so a hidden one leaves neither a hole in the row nor a pause
    // in the timing.
    int k = 0;
    for (engine::SceneObject* star : object().children()) {
        if (!star->activeSelf()) {
            continue;
        }
        if (auto* rect = star->getComponent<engine::RectTransform>()) {
            // Offsets are symmetric about zero. At a spacing of 130, three stars stand at -130, 0
            // and 130, and two at -65 and 65.
            rect->anchoredPosition = {
                (static_cast<float>(k) - static_cast<float>(shown - 1) * 0.5f) * spacing, 0.0f};
        }
        // Out past full size and back: a pop, not a fade.
        const float t = (m_time - firstDelay - static_cast<float>(k) * gap) / popSeconds;
        // t is this star's own progress. With the defaults, the second star (k = 1) starts at 0.65
        // seconds and is full at 0.95; until its start it keeps scale zero.
        float s = 0.0f;
        if (t >= 1.0f) {
            s = 1.0f;
        } else if (t > 0.0f) {
            constexpr float kOvershoot = 1.7f;
            const float u = t - 1.0f;
            // u runs from -1 to 0. At -1 the bracket is -2.7 + 1.7 = -1, giving scale 0; at 0 the
            // scale is 1. In between it peaks near 1.1, a little past the middle of the pop.
            s = 1.0f + u * u * ((kOvershoot + 1.0f) * u + kOvershoot);
        }
        star->setLocalScale({s, s, 1.0f});
        ++k;
    }
    // A loop and not a single test, so a long frame catches up: if the time jumps from 0.3 to 1.0,
    // the sounds due at 0.35, 0.65 and 0.95 all play in that frame. The count of shown stars caps
    // it.
    while (m_sounded < shown && m_time >= firstDelay + static_cast<float>(m_sounded) * gap) {
        SoundEffects::Play("star");
        ++m_sounded;
    }
}

void OutcomeText::lateUpdate() {
    apply();
}

void OutcomeText::apply() {
    // Runs every frame while the score window is up: compare the table's
    // text before building the label's lines from it.
    const std::string_view source = TranslatedView(engine(), key());
    // m_applied is needed because m_source starts empty: without it, an empty table text would
    // match at once and the label would keep its text from the scene.
    if (m_applied && source == m_source) {
        return;
    }
    m_source.assign(source);
    m_applied = true;
    if (auto* label = object().getComponent<engine::RichText>()) {
        label->setText(TranslatedLines(engine(), key()));
    }
}

// ---- UiOffset ----

void UiOffset::awake() {
    // The layout position is read once, before any offset is applied, and stays the origin for
    // every later move.
    if (const auto* rect = object().getComponent<engine::RectTransform>()) {
        m_base = rect->anchoredPosition;
    }
}

// False tells the caller that the name is not one of this component's two properties.
bool UiOffset::setAnimatedFloat(std::string_view name, float value) {
    if (name == "x") {
        offset.x = value;
    } else if (name == "y") {
        offset.y = value;
    } else {
        return false;
    }
    if (auto* rect = object().getComponent<engine::RectTransform>()) {
        // Set from the base and not added to the current position, so repeated frames do not pile
        // up. From a base of (10, 20), x = 5 gives (15, 20) and a following y = 3 gives (15, 23).
        rect->anchoredPosition = m_base + offset;
    }
    return true;
}

// ---- CameraShakeRelay ----

void CameraShakeRelay::registerOperations() {
    addOperation("VibrationCamera", &CameraShakeRelay::VibrationCamera);
}

bool CameraShakeRelay::wrongHire() {
    const GameManager* game = GameManager::instance.get();
    if (game == nullptr || !game->levelDecided()) {
        return false;
    }
    // Rejecting the last actor also decides the level, past the last index.
    const std::int32_t k = GameManager::currentActor;
    // With three actors the valid indices are 0 to 2. Rejecting the last leaves 3, which fails the
    // size test and counts as no hire. The sign is tested first, before the cast to unsigned.
    return k >= 0 && static_cast<std::size_t>(k) < game->selectedActors.size() &&
           k != game->correctActorIndex;
}

void CameraShakeRelay::VibrationCamera() {
    if (!wrongHire()) {
        return;
    }
    if (!CameraVibration::instance) {
        engine::Log::configError("CameraShakeRelay: no CameraVibration to shake");
        return;
    }
    CameraVibration::instance->callOperation("VibrationCamera");
}

// ---- HowToPlayPanel ----

namespace {

// Every object under `root`, depth first, children in order.
void collectBelow(const engine::SceneObject& root, std::vector<engine::SceneObject*>& out) {
    // The root itself is not added, and a parent comes before its children; endDemo relies on that
    // order when it moves lent objects out.
    for (engine::SceneObject* c : root.children()) {
        out.push_back(c);
        collectBelow(*c, out);
    }
}

}  // namespace

void HowToPlayPanel::registerOperations() {
    addOperation("Open", &HowToPlayPanel::Open);
    addOperation("Close", &HowToPlayPanel::Close);
    addOperation("NextActor", &HowToPlayPanel::NextActor);
}

void HowToPlayPanel::remapRefs(engine::RefRemapper& remap) {
    remap(demoTemplate);
    remap(panelView);
    remap(mainMenuView);
    remap(scoreScreen);
    remap(instruction);
    remap(m_demo);
    remap(m_made);
    remap(m_camera);
    remap(m_cameraParent);
    remap(m_cameraAnimation);
}

void HowToPlayPanel::Open() {
    if (!demoTemplate || demoTemplate->getComponent<SCR_DemoCasting>() == nullptr) {
        engine::Log::configError("HowToPlayPanel: no demonstration template with SCR_DemoCasting");
        return;
    }
    // Any running demonstration ends first. Otherwise the pose saved below would be the one the
    // demonstration gave the camera, and the game's own would be lost.
    endDemo();
    if (engine::Camera* camera = engine::Camera::main(engine())) {
        m_camera = &camera->object();
        m_cameraParent = m_camera->parent();
        m_cameraPosition = m_camera->localPosition();
        m_cameraRotation = m_camera->localRotation();
        if (auto* animation = m_camera->getComponent<engine::Animator>();
            animation != nullptr && animation->enabled()) {
            // Only an animator that was enabled is switched off and remembered, so endDemo does
            // not turn on one that was off before.
            animation->setEnabled(false);
            m_cameraAnimation = animation;
        }
    }
    if (scoreScreen) {
        scoreScreen->setActive(false);
    }
    engine::SceneObject& copy = scene().clone(*demoTemplate, demoTemplate->parent());
    m_demo = &copy;
    // The list is taken while the copy is still inactive, before its components can bring in other
    // objects. Whatever is missing from it counts as lent when the demonstration ends.
    m_made.clear();
    m_made.emplace_back(&copy);
    std::vector<engine::SceneObject*> below;
    collectBelow(copy, below);
    for (engine::SceneObject* o : below) {
        m_made.emplace_back(o);
    }
    auto* running = copy.getComponent<SCR_DemoCasting>();
    // The camera starts at the demonstration's stage: gliding there from the
    // game's stage, far away, would end short of it.
    if (m_camera && !running->cameraPositions.empty() && running->cameraPositions.back()) {
        m_camera->setPosition(running->cameraPositions.back()->position());
        m_camera->setRotation(running->cameraPositions.back()->rotation());
    }
    running->texts.clear();
    for (const std::string& key : textKeys) {
        running->texts.push_back(TranslatedLines(engine(), key));
    }
    // No turn has the value -1 while a demonstration runs, so the next late update is sure to
    // write the instruction.
    m_shownTurn = -1;
    copy.setActive(true);
    if (mainMenuView) {
        mainMenuView->hide();
    }
    if (panelView) {
        panelView->show();
    }
}

void HowToPlayPanel::NextActor() {
    if (!m_demo) {
        engine::Log::write("HowToPlayPanel: NextActor without a running demonstration");
        return;
    }
    auto* casting = m_demo->getComponent<SCR_DemoCasting>();
    if (casting == nullptr || !casting->ready) {
        return;  // still in its opening
    }
    // Past the last turn the score screen is up; more presses change nothing.
    if (static_cast<std::size_t>(casting->CurrentActor()) >= casting->starParents.size()) {
        return;
    }
    casting->NextActor();
}

void HowToPlayPanel::giveEmotions() {
    // An animator starts afresh when its actor comes on, so each actor is told
    // its emotion once it is there.
    const auto* casting = m_demo ? m_demo->getComponent<SCR_DemoCasting>() : nullptr;
    if (casting == nullptr) {
        return;
    }
    for (std::size_t i = 0; i < casting->actors.size() && i < emotions.size(); ++i) {
        engine::SceneObject* actor = casting->actors[i].get();
        auto* animator = actor != nullptr && actor->activeInHierarchy()
                             ? actor->getComponentInChildren<engine::Animator>()
                             : nullptr;
        // A negative value marks an animator that has not been told its emotion yet, so each is
        // set once and left alone in later frames.
        if (animator != nullptr && animator->getInteger("Emotion") < 0) {
            animator->setInteger("Emotion", emotions[i]);
        }
    }
}

void HowToPlayPanel::lateUpdate() {
    // A demonstration whose panel another window has hidden ends here.
    if (m_demo && (!panelView || !panelView->isVisible())) {
        endDemo();
        if (scoreScreen) {
            scoreScreen->setActive(false);
        }
    }
    giveEmotions();
    // The instruction follows the demonstration: what to do with the actor on
    // stage, or, before the first one, what the row of rules asks.
    const auto* casting = m_demo ? m_demo->getComponent<SCR_DemoCasting>() : nullptr;
    // -1 stands for no demonstration, 0 for its opening and n + 1 for actor n on stage, which
    // makes the turn an index into instructionKeys.
    const int turn = casting == nullptr ? -1 : casting->ready ? casting->CurrentActor() + 1 : 0;
    if (turn == m_shownTurn || !instruction) {
        return;
    }
    m_shownTurn = turn;
    // Turn -1 shares the first key with the opening, so the panel already holds the right line
    // when it is next opened. A turn beyond the keys clears the text.
    const std::size_t k = static_cast<std::size_t>(std::max(turn, 0));
    instruction->setText(k < instructionKeys.size() ? TranslatedLines(engine(), instructionKeys[k])
                                                    : std::string());
}

void HowToPlayPanel::Close() {
    endDemo();
    if (scoreScreen) {
        scoreScreen->setActive(false);
    }
    if (panelView) {
        panelView->hide();
    }
    if (mainMenuView) {
        mainMenuView->show();
    }
}

// The order matters: stop the tasks, take the camera back, move lent objects out, then destroy the
// copy. Without a running demonstration only the references are reset.
void HowToPlayPanel::endDemo() {
    if (m_demo) {
        // Its tasks first: the camera swing holds the camera under the
        // demonstration's pivot until it is stopped.
        std::vector<engine::Component*> parts;
        m_demo->getComponentsInChildren<engine::Component>(parts, true);
        for (engine::Component* c : parts) {
            c->stopAllTasks();
            c->cancelInvoke();
        }
    }
    if (m_camera) {
        // The saved pose is relative to the saved parent, so the parent goes back first. This also
        // comes before the search for lent objects, which would otherwise find the camera and move
        // it out.
        m_camera->setParent(m_cameraParent.get(), false);
        m_camera->setLocalPosition(m_cameraPosition);
        m_camera->setLocalRotation(m_cameraRotation);
    }
    if (m_demo) {
        std::vector<engine::SceneObject*> below;
        collectBelow(*m_demo, below);
        for (engine::SceneObject* o : below) {
            const bool made = std::any_of(m_made.begin(), m_made.end(),
                                          [o](const auto& r) { return r.get() == o; });
            // A lent object's own children go out with it.
            if (!made && o->isDescendantOf(*m_demo)) {
                engine::Log::write("HowToPlayPanel: '" + o->name() +
                                   "' was left under the demonstration; it is moved out");
                o->setParent(nullptr, true);
            }
        }
        scene().destroyImmediate(*m_demo);
    }
    m_demo = {};
    m_made.clear();
    // Enabled only after the pose is restored, so the game's camera animation resumes from its own
    // place.
    if (m_cameraAnimation) {
        m_cameraAnimation->setEnabled(true);
    }
    m_cameraAnimation = {};
    m_camera = {};
    m_cameraParent = {};
}

}  // namespace casting::app
