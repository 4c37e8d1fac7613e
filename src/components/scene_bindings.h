#pragma once

#include <string>
#include <vector>

#include "engine/animator.h"
#include "engine/component.h"
#include "engine/math.h"
#include "engine/task.h"
#include "engine/ui.h"
#include "engine/ui_view.h"
#include "shell/presentation.h"
#include "util/toggle_control.h"

namespace casting::app {

// Calls bindings when it starts (once) and each time it is enabled: how a
// scene starts a component's task (a fade at boot) or re-arms a control when
// its window comes back, without code of its own.
class SceneCalls : public engine::Component {
  public:
    std::vector<engine::UiBinding> onStart;
    std::vector<engine::UiBinding> onEnabled;
    // Activated once, activateAfter game seconds after the start: how the
    // splash holds its logo before its loader begins.
    std::vector<engine::Ref<engine::SceneObject>> activateLater;
    float activateAfter = 0.0f;

    void start() override;
    void onEnable() override;

  protected:
    void remapRefs(engine::RefRemapper& remap) override;

  private:
    engine::Task activating();
};

// The main menu's settings: the music and vibration switches, applied once at
// start so that the remembered states take effect, and the language choice,
// which re-applies every localised label and the client's lines.
class SettingsMenu : public engine::Component {
  public:
    engine::Ref<ToggleControl> musicToggle;
    engine::Ref<ToggleControl> vibrationToggle;
    // The panel over the main menu, which the back key closes first.
    engine::Ref<engine::UIView> panel;
    // Looked up again in the new language for GameManager::dialogueTexts.
    std::vector<std::string> dialogueKeys;
    // The stored choice of language, applied at start.
    static constexpr std::string_view kLanguageKey = "Language";

    // An unknown language is logged and changes nothing; a known one is
    // remembered in the store.
    void SetLanguage(const std::string& language);
    void ApplyMusic();
    void ApplyVibration();
    // Hides the panel when it is shown or showing; whether it was.
    bool ClosePanel();

    void awake() override;
    void start() override;

  protected:
    void registerOperations() override;
    void remapRefs(engine::RefRemapper& remap) override;
};

// A label of the score window whose text follows how the level ended: the
// right actor hired, or another. Looked up in the current language whenever
// the outcome or the language changes.
class OutcomeText : public engine::Component {
  public:
    std::string rightKey;
    std::string wrongKey;

    // The key for the game's current outcome.
    const std::string& key() const;

    void onEnable() override;
    void lateUpdate() override;

  private:
    void apply();

    std::string m_source; // the table's text last applied, before its '#' became line breaks
    bool m_applied = false;
};

// A button's press feedback: its face dims for a moment and comes back. A
// button that stays on screen after its press (NEXT in how to play, a
// language, the settings gear under its panel) would otherwise look disabled
// from then on; one whose window goes away is lit again when it comes back.
class PressFlash : public engine::Component {
  public:
    engine::Ref<FadeButton> face;
    float seconds = 0.15f;

    void Flash();

  protected:
    void registerOperations() override;
    void remapRefs(engine::RefRemapper& remap) override { remap(face); }
    void onDisable() override;

  private:
    engine::Task lightAgain();
    engine::TaskHandle m_light;
};

// Moves its object's rectangle by an animated offset, in canvas units, from
// where the layout puts it: how a clip animates a UI element (the tutorial's
// hand), since the UI layout ignores an object's local position.
class UiOffset : public engine::Component, public engine::AnimatedProperties {
  public:
    engine::Vec2 offset{0.0f};

    bool setAnimatedFloat(std::string_view name, float value) override;
    void awake() override;

  private:
    engine::Vec2 m_base{0.0f};
};

// Keeps a component enabled only while a window's object is shown: the room
// behind the main menu follows a finger there, and never a level's swipes.
class EnabledWithView : public engine::Component {
  public:
    engine::Ref<engine::Component> target;
    engine::Ref<engine::UIView> view;

    void lateUpdate() override;

  protected:
    void remapRefs(engine::RefRemapper& remap) override;
};

// The score window's star row: the stars come one at a time, each popping in
// with its "star" sound, and those shown stand centred in the row whatever
// their number. Which stars are shown is the game's (each star's activeSelf);
// this sets only their places and sizes, from the moment the row is enabled.
class StarReveal : public engine::Component {
  public:
    // Seconds from the row's enabling to the first star, and between stars.
    float firstDelay = 0.35f;
    float gap = 0.3f;
    float popSeconds = 0.3f;
    // Canvas units between the centres of neighbouring stars.
    float spacing = 130.0f;

    // Seconds after enabling by which every shown star is in place.
    float revealSeconds(int stars) const;

    void onEnable() override;
    void lateUpdate() override;

  private:
    float m_time = 0.0f;
    int m_sounded = 0;
};

// On the director's model: its animator's events reach only that object, and
// the shake belongs to the main camera's CameraVibration. The director shrugs
// at every casting turn the client does not applaud, rejections included, so
// the relay passes the event on only when the level ended in the hire of the
// wrong actor.
class CameraShakeRelay : public engine::Component {
  public:
    void VibrationCamera();
    static bool wrongHire();

  protected:
    void registerOperations() override;
};

// The main menu's "how to play" panel: each opening runs a fresh copy of the
// demonstration casting (its stage, director and actors) and lends it the main
// camera. The demonstration lives only while the panel is shown: however the
// panel goes (BACK, Escape, another window), its tasks stop, the camera goes
// back to its parent and pose, and the copy is destroyed without anything it
// did not create.
class HowToPlayPanel : public engine::Component {
  public:
    // Holds an inactive SCR_DemoCasting; copied under its own parent.
    engine::Ref<engine::SceneObject> demoTemplate;
    engine::Ref<engine::UIView> panelView;
    engine::Ref<engine::UIView> mainMenuView;
    // The demonstration's score screen, which it only ever shows.
    engine::Ref<engine::SceneObject> scoreScreen;
    // The emotion ("Emotion" animation integer) each demo actor plays.
    std::vector<int> emotions;
    // The speech bubble's line of each turn, looked up in the current
    // language at each opening.
    std::vector<std::string> textKeys;
    // The instruction under the rule: one key before the first turn, then one
    // per turn (what the player would do with the actor on stage).
    engine::Ref<engine::RichText> instruction;
    std::vector<std::string> instructionKeys;

    void Open();
    void Close();
    // One turn of the running demonstration.
    void NextActor();

    // Ends a demonstration whose panel another window has hidden, gives the
    // actors on stage their emotions and keeps the instruction with the turn.
    void lateUpdate() override;

    bool running() const { return static_cast<bool>(m_demo); }
    engine::SceneObject* demo() const { return m_demo.get(); }

  protected:
    void registerOperations() override;
    void remapRefs(engine::RefRemapper& remap) override;

  private:
    void endDemo();
    void giveEmotions();

    engine::Ref<engine::SceneObject> m_demo;
    // Everything the copy was made of; any other object found under it when
    // it ends was lent to it and is moved out before the copy goes.
    std::vector<engine::Ref<engine::SceneObject>> m_made;
    engine::Ref<engine::SceneObject> m_camera;
    engine::Ref<engine::SceneObject> m_cameraParent;
    // The camera's own animation (the game's camera moves) is held off while
    // the demonstration moves the camera.
    engine::Ref<engine::Animator> m_cameraAnimation;
    engine::Vec3 m_cameraPosition{0.0f};
    engine::Quat m_cameraRotation{1.0f, 0.0f, 0.0f, 0.0f};
    int m_shownTurn = -1;
};

// The back key (Escape, a phone's back button): closes the settings panel
// when it is open, else goes back to the main menu.
void goBack();

} // namespace casting::app
