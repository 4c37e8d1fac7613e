/*
 * Connects scene objects to game code: it runs lists of bound calls, applies the settings switches
 * and language, shakes the camera after a wrong hire and runs the how-to-play demonstration. Most
 * components expose named operations that scene bindings can call, and they reach the game through
 * shared instances such as GameManager and CameraVibration, checking that these exist first. The
 * demonstration works on a clone of a template and borrows the main camera, so its teardown has to
 * hand back what was borrowed before the clone is destroyed.
 */
#include "app/scene_bindings.h"

#include <algorithm>

#include "engine/animator.h"
#include "engine/camera.h"
#include "engine/engine.h"
#include "engine/localization.h"
#include "engine/log.h"
#include "engine/scene.h"
#include "engine/scene_object.h"
#include "gameplay/game_manager.h"
#include "menus/scr_demo_casting.h"
#include "shell/camera_vibration.h"
#include "shell/presentation.h"

namespace casting::app {

// ---- SceneCalls ----

namespace {

// Runs the calls in list order. A component target takes precedence over an object target, which
// is sent the operation as a message. A call that finds no target or no answer is logged, and the
// rest still run.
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

// Passes on the references nested inside the bindings too; a new reference field has to be added
// here.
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

void SceneCalls::start() {
    callAll(onStart);
    if (!activateLater.empty()) {
        startTask(activating());
    }
}

// The list is read after the wait, so objects that have gone by then are skipped and changes made
// meanwhile count.
engine::Task SceneCalls::activating() {
    co_await engine::WaitSeconds{activateAfter};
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

// Applies the switches' starting positions, which no press has reported yet.
void SettingsMenu::start() {
    ApplyMusic();
    ApplyVibration();
}

void SettingsMenu::ApplyMusic() {
    if (!musicToggle) {
        engine::Log::configError("SettingsMenu: no music switch set");
        return;
    }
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

// The order matters: the language is switched first, then the active labels are refreshed, then
// the dialogue lines are looked up again in the new language. If the switch is refused, labels and
// dialogue stay as they were.
void SettingsMenu::SetLanguage(const std::string& language) {
    auto* localization = engine().findService<engine::Localization>();
    if (localization == nullptr) {
        engine::Log::write("SettingsMenu: no Localization service for '" + language + "'");
        return;
    }
    if (!localization->setLanguage(language)) {
        return;
    }
    // A label applies its text when enabled; hidden ones catch up when shown.
    std::vector<Language*> labels;
    // The list builds up over all the roots, so this relies on each call adding to it rather than
    // replacing it.
    for (engine::SceneObject* root : scene().roots()) {
        root->getComponentsInChildren<Language>(labels, false);
    }
    for (Language* label : labels) {
        // Turning a label off and on makes it apply its text again. Testing first keeps a
        // deliberately disabled label from being switched on.
        if (label->isActiveAndEnabled()) {
            label->setEnabled(false);
            label->setEnabled(true);
        }
    }
    // Rebuilds one line per key, in key order, so indexes into dialogueTexts keep their meaning.
    // With no keys set, the game's existing texts are left alone.
    if (GameManager* game = GameManager::instance.get(); game && !dialogueKeys.empty()) {
        game->dialogueTexts.clear();
        for (const std::string& key : dialogueKeys) {
            game->dialogueTexts.push_back(LocalizedText(engine(), key));
        }
    }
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
    // With four actors and correctActorIndex 2, k = 1 is a wrong hire, k = 2 is not, and k = 4,
    // after the last rejection, is out of range. The sign is tested before the cast because a
    // negative index would become a huge unsigned one.
    return k >= 0 && static_cast<std::size_t>(k) < game->selectedActors.size() &&
           k != game->correctActorIndex;
}

void CameraShakeRelay::VibrationCamera() {
    if (!wrongHire()) {
        return;
    }
    // Looked up only once a shake is due, so a missing instance goes unreported after other
    // outcomes.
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
    remap(m_demo);
    remap(m_made);
    remap(m_camera);
    remap(m_cameraParent);
}

// Checks the template before touching anything, so a bad setup leaves the menu on screen.
void HowToPlayPanel::Open() {
    if (!demoTemplate || demoTemplate->getComponent<SCR_DemoCasting>() == nullptr) {
        engine::Log::configError("HowToPlayPanel: no demonstration template with SCR_DemoCasting");
        return;
    }
    // Must come before the camera is recorded: a demonstration still running may hold the camera,
    // and its borrowed place would be saved as the one to return to.
    endDemo();
    if (engine::Camera* camera = engine::Camera::main(engine())) {
        m_camera = &camera->object();
        m_cameraParent = m_camera->parent();
        m_cameraPosition = m_camera->localPosition();
        m_cameraRotation = m_camera->localRotation();
    }
    if (scoreScreen) {
        scoreScreen->setActive(false);
    }
    engine::SceneObject& copy = scene().clone(*demoTemplate, demoTemplate->parent());
    m_demo = &copy;
    // Records what the clone consists of before it is activated. endDemo treats anything else
    // found under it as lent and moves it out instead of destroying it.
    m_made.clear();
    m_made.emplace_back(&copy);
    std::vector<engine::SceneObject*> below;
    collectBelow(copy, below);
    for (engine::SceneObject* o : below) {
        m_made.emplace_back(o);
    }
    // A copied animator starts afresh, so the emotions are set on the copy.
    const auto* casting = copy.getComponent<SCR_DemoCasting>();
    // Stops at the shorter list: with three actors and two emotions, the third actor's animator is
    // left as cloned.
    for (std::size_t i = 0; i < casting->actors.size() && i < emotions.size(); ++i) {
        if (casting->actors[i]) {
            if (auto* animator =
                    casting->actors[i]->getComponentInChildren<engine::Animator>(true)) {
                animator->setInteger("Emotion", emotions[i]);
            }
        }
    }
    // Comes after the record and the emotions, so whatever activation sets off finds both in
    // place.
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
    // Reached only while turns remain: with three starParents, CurrentActor() values 0, 1 and 2
    // get here and 3 does not.
    casting->NextActor();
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

// Catches a panel hidden by something other than Close, which would leave the demonstration
// running and the camera borrowed. The main menu is not shown here, since whatever hid the panel
// decides what comes next.
void HowToPlayPanel::lateUpdate() {
    if (m_demo && (!panelView || !panelView->isVisible())) {
        endDemo();
        if (scoreScreen) {
            scoreScreen->setActive(false);
        }
    }
}

// Tears down in a fixed order: stop the tasks, return the camera, move lent objects out, destroy
// the clone, clear the references. Destroying sooner would take the camera and lent objects with
// it. With nothing running it does nothing, so Open and Close call it freely.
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
        // The saved pose is relative to this parent, so the parent is restored first. An empty
        // parent reference passes null.
        m_camera->setParent(m_cameraParent.get(), false);
        m_camera->setLocalPosition(m_cameraPosition);
        m_camera->setLocalRotation(m_cameraRotation);
    }
    if (m_demo) {
        // Collected after the camera has left, so the camera is not reported as left behind.
        // Parents are listed before their children, so once a lent parent has moved out, its
        // children fail the descendant test and stay attached to it.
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
    // Without this a later call would put the camera back to an outdated pose.
    m_camera = {};
    m_cameraParent = {};
}

}  // namespace casting::app
