#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "engine/animator.h"
#include "engine/component.h"
#include "engine/render.h"
#include "engine/scene_object.h"
#include "engine/task.h"
#include "engine/texture.h"
#include "engine/ui.h"
#include "engine/ui_view.h"
#include "gameplay/actor.h"
#include "gameplay/candidate_generator.h"
#include "gameplay/levels.h"

namespace casting {

class Character_PropertyBlock;

// The single controller of a level's run: level start and candidates, the
// clipboard and casting phases, photographs, the choice of the actor to hire,
// score, stars and progress records, and the app events.
//
// Settings that come from outside the scene: the two analytics values
// (developer key, application identifier) are build settings handed in
// through GameManager::Settings, never literals here.
class GameManager : public engine::Component {
  public:
    using NodeRef = engine::Ref<engine::SceneObject>;

    struct Settings {
        std::string attributionDeveloperKey;
        std::string attributionAppId;
    };
    // Read at creation; the app sets them before the scene is built.
    static Settings& settings();

    // ---- fields, in the order the scene knows them ----
    std::int32_t numberActors = 0;
    std::vector<std::shared_ptr<const RuleClipboard>> rulesClipboardList;
    std::vector<std::shared_ptr<const RuleActing>> rulesActingList;
    std::shared_ptr<const LevelsScriptable> levels;
    static engine::Ref<GameManager> instance;
    std::vector<ActorPtr> actors;
    std::vector<ActorPtr> selectedActors;
    engine::Ref<engine::Slider> scoreSlider;
    NodeRef starParent;
    std::vector<Picture> genderImages;
    engine::Ref<engine::Image> gender;
    engine::Ref<engine::RichText> ageNumber;
    // The clipboard's picture of the candidate (optional: hidden on the
    // blank card after the last decision).
    engine::Ref<engine::Image> photo;
    static std::int32_t currentActor;
    NodeRef client;
    NodeRef imagesParent;
    Comparation comparation = Comparation::Any;
    std::int32_t wrongActorGender = 0;
    std::int32_t ageRule = 0;
    std::int32_t score = 0;  // kept for the scene; play never reads it
    std::shared_ptr<engine::RenderTexture> photoTexture;
    NodeRef transitionBubble;
    NodeRef gameplayBubble;
    engine::Ref<engine::RichText> gameplayBubbleText;
    engine::Ref<engine::RichText> transitionBubbleText;
    std::vector<std::string> dialogueTexts;
    NodeRef scoreScreen;
    NodeRef failScreen;  // kept for the scene; play never reads it
    NodeRef director;
    NodeRef bouncerHands;  // kept for the scene; play never reads it
    NodeRef actorParent;
    NodeRef exitDirection;
    NodeRef entranceDirection;
    float timeToExitActor = 1.0f;
    std::int32_t correctActorIndex = 0;
    engine::Ref<engine::RichText> lvlText;

    // ---- the current level ----
    static std::int32_t Level();
    static void SetLevel(std::int32_t value);  // also writes the level label

    // ---- level start (candidates) ----
    void StartLevel();
    void CreateActorsList();
    void SetTutorialIdle(bool active);
    void SetTutorialCondition(bool condition);

    // ---- the audition loop ----
    void UpdateUI();
    void ChangePhoto(bool correct);
    // The card the hands bring back after a decision shows the candidate
    // after the current one (nothing after the last) before the decision is
    // recorded, which waits until the hands are at rest.
    void ShowNextCandidate();
    engine::Task IESetUpActors();
    void UpdateUIGameplay();
    void NextActor(bool accept);
    void NextUI(bool accept);
    void AnimateDirector();
    void HideBubble();
    engine::Task IEMoveActor(NodeRef node, NodeRef goal, float time);
    void SetStars();
    void ShowScoreScreen();
    void ShowFailScreen();

    // ---- photographs ----
    engine::Task TakePhoto();
    engine::Task TakeEndPhoto();

    // ---- final casting ----
    void CreateSelectedActors();
    void MakeActor(Character_PropertyBlock& actor, std::int32_t actorIndex);

    // The player left the level for a menu: its tasks and pending windows
    // stop, and what it showed (the clipboard and hands, the actors on
    // stage, the tutorial prompt, the photo stage) is hidden. Swipes stop
    // with the window switch. Safe to call when no level is in play.
    void LeaveLevel();

    // True between a deciding swipe in the casting phase and the score or
    // fail window: further decisions are refused, as a second one would
    // index past the cast.
    bool levelDecided() const { return m_levelDecided; }
    // How the level ended, once it has: the score window's caption reads it.
    enum class Outcome : std::uint8_t { Playing, HiredRight, HiredWrong, Failed };
    Outcome outcome() const { return m_outcome; }
    // The current level's record, or nullptr when the catalogue is missing or
    // Level is outside it.
    const casting::Level* currentLevel() const;

    // Tools (the command line's transcript and bots) follow a run through this
    // hook: "level_start", "clipboard_decision", "casting_start",
    // "casting_decision" and "level_end", each with its fields. Play never
    // depends on it.
    std::function<void(const std::string& event, const nlohmann::json& fields)> observer;

    void awake() override;

  protected:
    void registerOperations() override;
    void remapRefs(engine::RefRemapper& remap) override;

  private:
    // The stored "LastLevel", clamped into the catalogue (logged when it was not in it).
    std::int32_t openingLevel() const;
    void setGenderAndAge(const Actor& a);
    void showStars(engine::SceneObject* row, float value);
    void setEmotionOnSlot(std::int32_t slot);
    void sendAppEvent(const std::string& name,
                      const std::vector<std::pair<std::string, std::int32_t>>& parameters);
    engine::Task photograph(bool forScoreWindow);
    // Shows the photo stage's character of the candidate's gender, dressed
    // like it; returns the stage to hide afterwards.
    engine::SceneObject* dressStage(const Actor& a);
    ActorPtr makeFillingCandidate();
    float scoreValue() const;
    void setScore(float value);
    bool isLastLevel() const;
    engine::SceneObject* slot(std::int32_t index) const;
    engine::Animator* slotAnimator(std::int32_t index) const;
    engine::Animator* directorAnimator() const;
    // Clones child 0 of imagesParent until it has `count` children; each
    // clone is named "IMG_" + (the new child count + nameOffset).
    bool growIcons(std::size_t count, int nameOffset);
    // An icon's own parts: its "Threshold" label (the age of an age rule) and
    // its "Wanted" mark (the emotion to hire); the others shrink and fade.
    void dressIcon(engine::SceneObject& icon, const std::string& threshold, bool wanted,
                   bool secondary);
    // Tells the observer, when there is one; builds nothing otherwise.
    void notify(const char* event, const std::function<nlohmann::json()>& fields) const;

    static std::int32_t s_level;
    bool m_levelDecided = false;
    Outcome m_outcome = Outcome::Playing;
    std::shared_ptr<engine::Texture> m_endPhoto;
};

}  // namespace casting
