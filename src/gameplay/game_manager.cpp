/*
 * Runs one level from its candidates to its score. StartLevel resets the run, generates the
 * candidates and shows the first; ChangePhoto takes one decision per candidate and adds the
 * accepted records to the cast. After the last one CreateSelectedActors prepares the stage,
 * IESetUpActors plays the passage to it, and NextActor takes the swipes until one decides the
 * level. The score lives in scoreSlider, from where the stars, the saved result and the score
 * window read it. Work spread over frames runs as tasks and delayed windows go through invoke, so
 * LeaveLevel has to stop both.
 */
#include "gameplay/game_manager.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <string_view>

#include "characters/character_property_block.h"
#include "engine/camera.h"
#include "engine/device.h"
#include "engine/log.h"
#include "engine/prefs.h"
#include "engine/scene.h"
#include "engine/sdk.h"
#include "input/input_manager.h"
#include "input/tutorial_manager.h"
#include "menus/save_manager.h"
#include "menus/scr_ui_manager.h"
#include "shell/presentation.h"
#include "shell/sound_effects.h"

namespace casting {

engine::Ref<GameManager> GameManager::instance;
// Indexes actors in the clipboard phase and selectedActors in the casting phase;
// CreateSelectedActors puts it back to 0 between the two. Being static, it outlives a controller.
std::int32_t GameManager::currentActor = 0;
std::int32_t GameManager::s_level = 0;

namespace {

constexpr float kDecisionDelay = 1.25f;  // from a deciding swipe to the score or fail window
// Where an actor stands to act, and where a slot waits when put away.
const engine::Vec3 kActorMark{0.0f, 0.0f, 2.0f};
// The casting row: the emotions other than the one to hire are shown smaller
// and faded, so the wanted one cannot be mistaken.
constexpr float kSecondaryIconScale = 0.7f;
constexpr float kSecondaryIconAlpha = 0.5f;

void configError(const std::string& message) {
    engine::Log::configError("GameManager: " + message);
}

// The candidate's seven appearance indices on a character; the photo stage and
// the stage slots must show the same person.
void dress(Character_PropertyBlock& look, const Actor& a) {
    look.m_skinColor = a.skinColor;
    look.m_noseStyle = a.noseStyle;
    look.m_eyeColor = a.eyeColor;
    look.m_eyeShape = a.eyeShape;
    look.m_hairColor = a.hairColor;
    look.m_hairStyle = a.hairStyle;
    look.m_eyebrowType = a.eyebrowType;
    look.UpdatePropertyBlocks();
}

// Where the camera's turn in `state` ends: its rotation with the angles the
// state's own curves end at (the camera turns where it stands); nullopt when
// the state is not there.
std::optional<engine::Quat> turnEnd(const engine::Animator& anim, std::string_view state) {
    const auto& controller = anim.controller();
    if (!controller || controller->layers().empty()) {
        return std::nullopt;
    }
    const int index = controller->findState(0, engine::nameHash(state));
    if (index < 0) {
        return std::nullopt;
    }
    // Starts from the current angles, so an axis without a curve keeps its value: a camera at (10,
    // 0, 0) with a lone EulerY curve ending at 90 gives (10, 90, 0).
    engine::Vec3 euler = anim.object().localEulerAngles();
    for (const engine::AnimationCurveDef& curve :
         controller->layers()[0].states[static_cast<std::size_t>(index)].curves) {
        // Only curves with an empty path belong to the camera itself. One without keys has no end
        // to read, and back() on it would be undefined.
        if (!curve.path.empty() || curve.keys.empty()) {
            continue;
        }
        const float end = curve.keys.back().y;
        switch (curve.property) {
            case engine::AnimatedProperty::EulerX:
                euler.x = end;
                break;
            case engine::AnimatedProperty::EulerY:
                euler.y = end;
                break;
            case engine::AnimatedProperty::EulerZ:
                euler.z = end;
                break;
            default:
                break;
        }
    }
    const engine::SceneObject* parent = anim.object().parent();
    const engine::Quat local = engine::eulerToQuat(euler);
    // The curves give local angles, so the parent's rotation goes in front to get the rotation in
    // the world.
    return parent != nullptr ? parent->rotation() * local : local;
}

engine::UIView* viewOf(const engine::Ref<engine::SceneObject>& o) {
    return o ? o->getComponent<engine::UIView>() : nullptr;
}

// A picture from a list the scene fills, or nullptr (logged) when the list is
// too short for the index.
const engine::Sprite* pictureAt(const std::vector<Picture>& list, std::size_t index,
                                const char* listName) {
    // An entry left empty counts as missing too, so the caller gets either a picture or nullptr.
    if (index >= list.size() || !list[index]) {
        configError(std::string(listName) + " has no picture " + std::to_string(index));
        return nullptr;
    }
    return list[index].get();
}

// A null picture leaves the old sprite in place, so the result of pictureAt can be passed straight
// in; the miss is logged there.
void setImage(engine::SceneObject* o, const engine::Sprite* picture) {
    if (o == nullptr || picture == nullptr) {
        return;
    }
    if (auto* image = o->getComponent<engine::Image>()) {
        image->sprite = *picture;
    }
}

// Star i of a row is shown when the value is greater than i.
void showStarRow(engine::SceneObject* row, float value) {
    if (row == nullptr) {
        return;
    }
    for (std::size_t i = 0; i < row->childCount(); ++i) {
        // Children count from 0, so a value of 2 lights stars 0 and 1, and 2.5 would light star 2
        // as well.
        row->child(i)->setActive(value > static_cast<float>(i));
    }
}

// Counts the full size plus each halving of the longer side down to 1: 128 goes through 64, 32,
// 16, 8, 4, 2 and 1, which makes 8 levels. Odd sizes round down, and a size of 1 or less gives a
// single level.
int mipmapChainLength(int width, int height) {
    int levels = 1;
    for (int size = std::max(width, height); size > 1; size /= 2) {
        ++levels;
    }
    return levels;
}

}  // namespace

// A function-local static, built at the first call whichever code makes it. awake() is where the
// attribution keys are read, so keys put in later do not reach that service from here.
GameManager::Settings& GameManager::settings() {
    static Settings s;
    return s;
}

// ---- the current level -------------------------------------------------------

std::int32_t GameManager::Level() {
    return s_level;
}

void GameManager::SetLevel(std::int32_t value) {
    // Stored before the controller is looked up, so the level holds even when there is no
    // controller yet to show it. Levels count from 0 here and from 1 on the label: level 0 reads
    // LVL 1.
    s_level = value;
    GameManager* gm = instance.get();
    if (gm == nullptr) {
        configError("Level set to " + std::to_string(value) + " before the controller exists");
        return;
    }
    if (engine::RichText* label = gm->lvlText.get()) {
        label->setText("LVL " + std::to_string(value + 1));
    } else {
        configError("lvlText is not set");
    }
}

// The type is spelled casting::Level because plain Level is a method inside this class. The
// negative check comes before the cast to size_t, where -1 would become a huge index. The result
// points into the catalogue's own list, so it holds only while that list stays unchanged.
const casting::Level* GameManager::currentLevel() const {
    if (!levels || s_level < 0 || static_cast<std::size_t>(s_level) >= levels->levelList.size()) {
        return nullptr;
    }
    return &levels->levelList[static_cast<std::size_t>(s_level)];
}

// With ten levels, index 9 gives 9 + 1 >= 10 and is the last. Adding on the left avoids
// subtracting 1 from the unsigned size of an empty catalogue, which would wrap round.
bool GameManager::isLastLevel() const {
    // Without a catalogue there is no next level to record.
    return !levels || static_cast<std::size_t>(s_level) + 1 >= levels->levelList.size();
}

// Takes a function rather than finished fields, so the JSON is built only when an observer is set.
// The callers' lambdas capture by reference, which holds because they run before notify returns.
void GameManager::notify(const char* event, const std::function<nlohmann::json()>& fields) const {
    if (observer) {
        observer(event, fields());
    }
}

// ---- start-up ------------------------------------------------------------------

std::int32_t GameManager::openingLevel() const {
    const std::int32_t stored = engine::Prefs::of(engine()).getInt(kLastLevelKey, 0);
    if (!levels || levels->levelList.empty()) {
        return stored;
    }
    // A save from a larger catalogue, or edited by hand, would open on a
    // level that does not exist.
    const auto last = static_cast<std::int32_t>(levels->levelList.size()) - 1;
    // With ten levels a stored 12 opens level 9 and a stored -3 opens level 0. The clamped value
    // is returned and logged but not written back to the save.
    const std::int32_t level = std::clamp(stored, 0, last);
    if (level != stored) {
        engine::Log::write("GameManager: the stored LastLevel " + std::to_string(stored) +
                           " is outside the catalogue of " + std::to_string(last + 1) +
                           " levels; clamped to " + std::to_string(level));
    }
    return level;
}

void GameManager::awake() {
    if (auto* social = engine().findService<engine::SocialSdk>()) {
        social->init([] {});
    }
    // Set before SetLevel, which finds the controller through instance to write the level label;
    // for a first controller the other order would log an error and leave the label alone.
    instance = this;
    SetLevel(openingLevel());
    if (auto* attribution = engine().findService<engine::AttributionSdk>()) {
        const Settings& s = settings();
        if (attribution->init(s.attributionDeveloperKey, s.attributionAppId)) {
            attribution->start();
        }
    }
}

// These names are also the strings given to invoke and cancelInvoke in this class, so a rename has
// to change both.
void GameManager::registerOperations() {
    addOperation("HideBubble", &GameManager::HideBubble);
    addOperation("ShowScoreScreen", &GameManager::ShowScoreScreen);
    addOperation("ShowFailScreen", &GameManager::ShowFailScreen);
}

void GameManager::remapRefs(engine::RefRemapper& remap) {
    remap(scoreSlider);
    remap(starParent);
    remap(gender);
    remap(ageNumber);
    remap(photo);
    remap(client);
    remap(imagesParent);
    remap(transitionBubble);
    remap(gameplayBubble);
    remap(gameplayBubbleText);
    remap(transitionBubbleText);
    remap(scoreScreen);
    remap(failScreen);
    remap(director);
    remap(bouncerHands);
    remap(actorParent);
    remap(exitDirection);
    remap(entranceDirection);
    remap(lvlText);
}

// ---- level start ---------------------------------------------------------------

void GameManager::StartLevel() {
    // The order of the steps in this method matters: the counter goes back to 0 first, the rules
    // and the count are copied before CreateActorsList reads them, and the candidates exist before
    // UpdateUI shows number 0.
    currentActor = 0;
    m_levelDecided = false;
    m_outcome = Outcome::Playing;
    // A window still pending from the previous level must not open over this one.
    cancelInvoke("ShowScoreScreen");
    cancelInvoke("ShowFailScreen");
    if (engine::SceneObject* holder = actorParent.get()) {
        for (engine::SceneObject* s : holder->children()) {
            s->setLocalEulerAngles(engine::Vec3(0.0f));
            // Put away as the end of its walk would: a walk cut short by
            // this start (Next tapped on the score window while the hired
            // actor still walks off) would leave the actor standing on the
            // stage, dressed as one of the next cast, before anyone walks on.
            s->setPosition(kActorMark);
            s->setActive(false);
        }
    }
    InputManager::isClipboard = true;
    // A run begins at one star, and the loop below cuts the row down to its first star to match.
    setScore(1.0f);
    if (engine::SceneObject* row = starParent.get()) {
        for (std::size_t i = 1; i < row->childCount(); ++i) {
            row->child(i)->setActive(false);
        }
    }
    const casting::Level* level = currentLevel();
    if (level == nullptr) {
        configError("level " + std::to_string(s_level) + " is not in the catalogue");
        // Without a level both lists are emptied, so later calls stop at their own range checks
        // instead of working on the previous cast.
        actors.clear();
        selectedActors.clear();
        return;
    }
    numberActors = level->actorNumber;
    // A copy of the level's list. generateCandidates sorts it in place, which must not reorder the
    // catalogue, and UpdateUI then lays out the icons in that sorted order.
    rulesClipboardList = level->rulesClipboard;
    rulesActingList = level->rulesActing;
    selectedActors = {};
    TutorialManager::RestoreLayout();
    SetTutorialIdle(true);
    CreateActorsList();
    UpdateUI();
    notify("level_start", [&] {
        return nlohmann::json{
            {"level", s_level}, {"actorNumber", numberActors}, {"tutorial", level->isTutorial}};
    });
}

void GameManager::LeaveLevel() {
    // Tasks and delayed calls go first, so that this controller's own cannot open a window or move
    // an actor after the stage is cleared. A stopped walk does not reach its put-away step, hence
    // the loop over the slots below.
    stopAllTasks();
    cancelInvoke();
    if (engine::Camera* cam = engine::Camera::main(engine())) {
        cam->heading.reset();  // a turn onto the stage cut short
        if (engine::SceneObject* first = cam->object().requireChild(0, "GameManager")) {
            first->setActive(false);
        }
    }
    if (engine::SceneObject* holder = actorParent.get()) {
        for (engine::SceneObject* s : holder->children()) {
            s->setActive(false);
        }
    }
    // A photograph stopped before its frame was drawn leaves the stage lit.
    if (engine::SceneObject* holder = client.get(); holder != nullptr && holder->parent()) {
        holder->parent()->setActive(false);
    }
    SetTutorialIdle(false);
}

void GameManager::CreateActorsList() {
    actors.clear();
    // This field, comparation and wrongActorGender outlive the generation, as makeFillingCandidate
    // reads them when nobody was accepted. The defaults come before the early return, so that the
    // last level's rules do not linger.
    ageRule = 0;
    comparation = Comparation::Any;
    wrongActorGender = static_cast<std::int32_t>(Gender::male);
    const casting::Level* level = currentLevel();
    if (level == nullptr) {
        configError("no level to generate candidates for");
        return;
    }
    CandidateList list =
        generateCandidates(*level, rulesClipboardList, numberActors, engine().random());
    actors = std::move(list.actors);
    comparation = list.comparation;
    wrongActorGender = static_cast<std::int32_t>(list.wrongActorGender);
    ageRule = list.ageRule;
    if (actors.empty()) {
        configError("level " + std::to_string(s_level) + " has no candidates");
        return;
    }
    SetTutorialCondition(actors[0]->meetsClipboard());
}

void GameManager::SetTutorialIdle(bool active) {
    TutorialManager::SetIdle();
    if (TutorialManager* t = TutorialManager::instance.get()) {
        t->object().setActive(active);
    }
}

void GameManager::SetTutorialCondition(bool condition) {
    const casting::Level* level = currentLevel();
    if (level != nullptr && level->isTutorial) {
        TutorialManager::SetText(condition);
        TutorialManager::MoveText();
    }
}

// ---- clipboard phase -------------------------------------------------------------

float GameManager::scoreValue() const {
    // The slider holds the score itself. Without one the value reads 0, which lights no star and
    // cannot beat a saved result of 0 or more.
    return scoreSlider ? scoreSlider->value() : 0.0f;
}

void GameManager::setScore(float value) {
    if (engine::Slider* s = scoreSlider.get()) {
        s->setValue(value);
    } else {
        configError("scoreSlider is not set");
    }
}

void GameManager::showStars(engine::SceneObject* row, float value) {
    showStarRow(row, value);
}

void GameManager::setGenderAndAge(const Actor& a) {
    if (engine::Image* image = gender.get()) {
        // Gender, age and photo are switched on each time, because ShowNextCandidate turns all
        // three off when the candidates run out.
        image->object().setActive(true);
        if (const auto* p =
                pictureAt(genderImages, static_cast<std::size_t>(a.gender), "genderImages")) {
            image->sprite = *p;
        }
    }
    if (engine::RichText* label = ageNumber.get()) {
        label->object().setActive(true);
        label->setText(std::to_string(a.age));
    }
    if (engine::Image* picture = photo.get()) {
        picture->object().setActive(true);
    }
}

void GameManager::ShowNextCandidate() {
    // Looks one past currentActor without moving it; ChangePhoto does the counting. With 5
    // candidates and currentActor at 4, next is 5, which is out of range, so the card is blanked.
    const std::size_t next = currentActor < 0 ? 0 : static_cast<std::size_t>(currentActor) + 1;
    if (currentActor >= 0 && next < actors.size() && actors[next]) {
        dressStage(*actors[next]);
        setGenderAndAge(*actors[next]);
        return;
    }
    // After the last candidate the card comes back blank.
    if (engine::Image* picture = photo.get()) {
        picture->object().setActive(false);
    }
    if (engine::Image* image = gender.get()) {
        image->object().setActive(false);
    }
    if (engine::RichText* label = ageNumber.get()) {
        label->object().setActive(false);
    }
}

bool GameManager::growIcons(std::size_t count, int nameOffset) {
    engine::SceneObject* row = imagesParent.get();
    if (row == nullptr || row->childCount() == 0) {
        configError("imagesParent needs an icon child to clone");
        return false;
    }
    // The row grows and does not shrink here; callers hide the surplus. The count in the name
    // already includes the clone: with one icon to start from, the first clone is IMG_1 for an
    // offset of -1 and IMG_2 for an offset of 0.
    while (row->childCount() < count) {
        engine::SceneObject& clone = row->scene().clone(*row->child(0), row, false);
        clone.setName("IMG_" + std::to_string(static_cast<int>(row->childCount()) + nameOffset));
    }
    return true;
}

// One row of icons serves both phases, so label, mark, scale and alpha are written on each call
// where the icon has them; a clipboard icon would otherwise keep the small, faded look of the last
// casting. A missing Threshold label is logged only when there is an age to show.
void GameManager::dressIcon(engine::SceneObject& icon, const std::string& threshold, bool wanted,
                            bool secondary) {
    engine::SceneObject* label = icon.findChild("Threshold");
    if (label != nullptr) {
        if (auto* text = label->getComponent<engine::RichText>()) {
            text->setText(threshold);
        }
    } else if (!threshold.empty()) {
        configError("rule icon '" + icon.name() + "' has no Threshold label for the age");
    }
    if (engine::SceneObject* mark = icon.findChild("Wanted")) {
        mark->setActive(wanted);
    }
    const float scale = secondary ? kSecondaryIconScale : 1.0f;
    icon.setLocalScale(engine::Vec3(scale, scale, 1.0f));
    if (auto* image = icon.getComponent<engine::Image>()) {
        image->color.a = secondary ? kSecondaryIconAlpha : 1.0f;
    }
}

void GameManager::UpdateUI() {
    if (currentActor < 0 || static_cast<std::size_t>(currentActor) >= actors.size()) {
        configError("no candidate " + std::to_string(currentActor) + " to show");
        return;
    }
    startTask(TakePhoto());
    setGenderAndAge(*actors[static_cast<std::size_t>(currentActor)]);
    if (engine::Camera* cam = engine::Camera::main(engine())) {
        if (engine::SceneObject* first = cam->object().requireChild(0, "GameManager")) {
            first->setActive(true);
        }
    }

    const std::size_t n = rulesClipboardList.size();
    engine::SceneObject* row = imagesParent.get();
    if (row == nullptr) {
        configError("imagesParent is not set");
        return;
    }
    if (row->childCount() < n) {
        if (!growIcons(n, -1)) {
            return;
        }
    } else {
        for (std::size_t i = n; i < row->childCount(); ++i) {
            row->child(i)->setActive(false);
        }
    }
    for (std::size_t i = 0; i < n; ++i) {
        row->child(i)->setActive(true);
    }
    for (std::size_t i = 0; i < n; ++i) {
        const RuleClipboard& rule = *rulesClipboardList[i];
        // The comparison icon alone does not say the age; its label does.
        const bool ageShown =
            rule.ruleType == RuleClipboard::RuleType::age && rule.comparation != Comparation::Any;
        dressIcon(*row->child(i), ageShown ? std::to_string(rule.age) : std::string(), false,
                  false);
        if (!levels) {
            break;
        }
        if (rule.ruleType == RuleClipboard::RuleType::gender) {
            // The rule stores the gender that breaks it, so the index is flipped to picture the
            // one asked for: gender value 0 takes picture 1, and value 1 takes picture 0.
            setImage(row->child(i),
                     pictureAt(levels->iconGender,
                               static_cast<std::size_t>(1 - static_cast<int>(rule.gender)),
                               "iconGender"));
        } else if (rule.ruleType == RuleClipboard::RuleType::age &&
                   rule.comparation != Comparation::Any) {
            setImage(
                row->child(i),
                pictureAt(levels->iconAge, static_cast<std::size_t>(rule.comparation), "iconAge"));
        }
    }
}

void GameManager::ChangePhoto(bool correct) {
    if (currentActor < 0 || static_cast<std::size_t>(currentActor) >= actors.size()) {
        configError("ChangePhoto with no candidate on show (" + std::to_string(currentActor) +
                    " of " + std::to_string(actors.size()) + ")");
        return;
    }
    // Reported before currentActor moves on, so that index and meetsRules belong to the candidate
    // just judged.
    notify("clipboard_decision", [&] {
        return nlohmann::json{
            {"index", currentActor},
            {"accepted", correct},
            {"meetsRules", actors[static_cast<std::size_t>(currentActor)]->meetsClipboard()}};
    });
    if (correct) {
        const ActorPtr& current = actors[static_cast<std::size_t>(currentActor)];
        // Looks only at those accepted earlier, as the current one is added further down. One
        // accepted rule-breaker holds the score at 1 for the rest of the phase: accepting good,
        // bad, good gives 2, 1, 1.
        const bool earlierBreaker =
            std::any_of(selectedActors.begin(), selectedActors.end(),
                        [](const ActorPtr& a) { return !a->meetsClipboard(); });
        setScore(current->meetsClipboard() && !earlierBreaker ? 2.0f : 1.0f);
        SoundEffects::Play("accept");
        showStars(starParent.get(), scoreValue());
        selectedActors.push_back(current);
    } else {
        SoundEffects::Play("reject");
    }
    ++currentActor;
    if (static_cast<std::size_t>(currentActor) < actors.size()) {
        const Actor& next = *actors[static_cast<std::size_t>(currentActor)];
        startTask(TakePhoto());
        setGenderAndAge(next);
        SetTutorialCondition(next.meetsClipboard());
        return;
    }
    // The cast must be ready before StartCasting below: this call deals out the emotions, clones
    // missing slots and resets currentActor, which the stage set-up and NextActor rely on.
    CreateSelectedActors();
    SetTutorialIdle(true);
    InputManager::isClipboard = false;
    notify("casting_start", [&] { return nlohmann::json{{"level", s_level}}; });
    if (SCR_UIManager* ui = SCR_UIManager::instance.get()) {
        ui->StartCasting();
    } else {
        configError("no SCR_UIManager to start the casting");
    }
}

// ---- casting phase ---------------------------------------------------------------

engine::SceneObject* GameManager::slot(std::int32_t index) const {
    if (!actorParent) {
        configError("actorParent is not set");
        return nullptr;
    }
    if (index < 0) {
        return nullptr;
    }
    return actorParent->requireChild(static_cast<std::size_t>(index), "GameManager");
}

// The gender value doubles as the child index, so a slot's models must stand in the order of the
// enum's values. An index outside the cast gives nullptr without a log, while a missing model or
// animation is logged.
engine::Animator* GameManager::slotAnimator(std::int32_t index) const {
    if (index < 0 || static_cast<std::size_t>(index) >= selectedActors.size()) {
        return nullptr;
    }
    engine::SceneObject* s = slot(index);
    engine::SceneObject* model = s != nullptr
                                     ? s->child(static_cast<std::size_t>(
                                           selectedActors[static_cast<std::size_t>(index)]->gender))
                                     : nullptr;
    auto* anim = model != nullptr ? model->getComponent<engine::Animator>() : nullptr;
    if (anim == nullptr) {
        configError("stage slot " + std::to_string(index) + " has no actor animation");
    }
    return anim;
}

engine::Animator* GameManager::directorAnimator() const {
    auto* anim = director ? director->getComponentInChildren<engine::Animator>() : nullptr;
    if (anim == nullptr) {
        configError("the director has no animation");
    }
    return anim;
}

void GameManager::setEmotionOnSlot(std::int32_t index) {
    if (engine::Animator* anim = slotAnimator(index)) {
        anim->setInteger(
            "Emotion", static_cast<int>(selectedActors[static_cast<std::size_t>(index)]->emotion));
    }
}

engine::Task GameManager::IESetUpActors() {
    // The window manager runs this task on its own scheduler, so the
    // controller may go away while it waits.
    engine::Ref<GameManager> self(this);
    UpdateUIGameplay();
    // The turn onto the stage is known from here: what it ends at (the
    // table's figures at their size there, the first actor) is prepared
    // while the bubble shows.
    engine::Ref<engine::Camera> turning = engine::Camera::main(engine());
    // turning is a Ref because it is used again after several waits, during which the camera may
    // go away. When the state is not there turnEnd gives nullopt, and heading stays empty.
    if (turning) {
        if (const auto* anim = turning->object().getComponent<engine::Animator>()) {
            turning->heading = turnEnd(*anim, "CameraToGamePlay");
        }
    }
    co_await engine::WaitSeconds{0.25f};
    if (!self) {
        co_return;
    }

    if (engine::UIView* view = viewOf(transitionBubble)) {
        // show comes first because hideAfter is ignored on a hidden view, and a later show would
        // cancel the pending hide. The hide begins after 1.25 of the 2 seconds waited below, which
        // leaves 0.75 seconds for the bubble to go.
        view->show();
        view->hideAfter(1.25f);
    }
    if (engine::RichText* text = transitionBubbleText.get()) {
        text->setText(TranslatedText(engine(), "OPEN CAST!"));
    }
    co_await engine::WaitSeconds{2.0f};
    if (!self) {
        co_return;
    }

    if (engine::Animator* d = directorAnimator()) {
        d->setTrigger("Ready");
    }
    engine::Camera* cam = engine::Camera::main(engine());
    engine::Ref<engine::Animator> camera =
        cam != nullptr ? cam->object().getComponent<engine::Animator>() : nullptr;
    if (camera) {
        camera->setBool("GameStart", true);
        // An animation that goes away cannot arrive; go on rather than wait for ever.
        auto arrived = [camera] {
            if (!camera) {
                return true;
            }
            // Both tests are needed: right after GameStart is set the camera may still be in
            // another state whose own time is past 1, and the move is over only when its state has
            // played through.
            const engine::AnimatorStateInfo info = camera->currentStateInfo(0);
            return info.isName("CameraToGamePlay") && info.normalizedTime >= 1.0f;
        };
        co_await engine::WaitUntil{arrived};
        if (!self) {
            co_return;
        }
    } else {
        configError("the main camera has no animation; the camera move is skipped");
    }
    // The turn has ended, so the rotation announced ahead of it no longer applies.
    if (turning) {
        turning->heading.reset();
    }

    // The first actor appears only after the camera's move. Its emotion is set once the slot is
    // active, the order NextActor keeps for the later ones too.
    if (engine::SceneObject* s = slot(currentActor)) {
        s->setActive(true);
    }
    engine::Log::write("currentActor: " + std::to_string(currentActor));
    engine::Log::write("selectedActors: " + std::to_string(selectedActors.size()));
    setEmotionOnSlot(currentActor);
}

void GameManager::UpdateUIGameplay() {
    engine::SceneObject* row = imagesParent.get();
    if (row == nullptr) {
        configError("imagesParent is not set");
        return;
    }
    // All icons go off first, so those left over from a longer clipboard list stay hidden when
    // there are fewer acting rules.
    for (engine::SceneObject* c : row->children()) {
        c->setActive(false);
    }
    if (!growIcons(rulesActingList.size(), 0)) {
        return;
    }
    for (std::size_t i = 0; i < rulesActingList.size(); ++i) {
        row->child(i)->setActive(true);
        // The first acting rule names the emotion to hire.
        dressIcon(*row->child(i), {}, i == 0, i > 0);
        if (levels) {
            setImage(row->child(i),
                     pictureAt(levels->icons,
                               static_cast<std::size_t>(rulesActingList[i]->actingType), "icons"));
        }
    }
}

void GameManager::NextActor(bool accept) {
    // The window opens only 1.25 seconds after the deciding swipe; without this check another
    // swipe in that time would run the end of a hire a second time.
    if (m_levelDecided) {
        return;
    }
    if (currentActor < 0 || static_cast<std::size_t>(currentActor) >= selectedActors.size()) {
        configError("NextActor with no actor on stage (" + std::to_string(currentActor) + " of " +
                    std::to_string(selectedActors.size()) + ")");
        return;
    }
    notify("casting_decision", [&] {
        return nlohmann::json{{"index", currentActor},
                              {"hired", accept},
                              {"right", currentActor == correctActorIndex}};
    });
    NextUI(accept);
    AnimateDirector();
    if (engine::Animator* anim = slotAnimator(currentActor)) {
        anim->setTrigger("Leave");
    }
    // Taken before currentActor can move on, because the walk below belongs to the actor just
    // judged.
    engine::SceneObject* onStage = slot(currentActor);

    if (!accept) {
        SoundEffects::Play("reject");
        if (onStage != nullptr) {
            startTask(IEMoveActor(onStage, entranceDirection, timeToExitActor));
        }
        ++currentActor;
        // Running out of actors fails the level with 0 stars and writes nothing to the save.
        if (static_cast<std::size_t>(currentActor) >= selectedActors.size()) {
            m_levelDecided = true;
            m_outcome = Outcome::Failed;
            invoke("ShowFailScreen", kDecisionDelay);
            notify("level_end", [&] {
                return nlohmann::json{{"level", s_level}, {"outcome", "failed"}, {"stars", 0}};
            });
            return;
        }
        // The next slot is switched on at once, while the rejected actor is still on the way out
        // in a task of its own.
        if (engine::SceneObject* next = slot(currentActor)) {
            next->setActive(true);
        }
        setEmotionOnSlot(currentActor);
        return;
    }

    m_levelDecided = true;
    if (onStage != nullptr) {
        // Half a turn about the vertical axis for the way out; it stays on the slot until
        // StartLevel sets the angles back to 0.
        onStage->setLocalEulerAngles(engine::Vec3(0.0f, 180.0f, 0.0f));
        startTask(IEMoveActor(onStage, exitDirection, timeToExitActor));
    }
    // After a hire currentActor stays where it is, since the photograph, the outcome and the
    // reports below all read it as the hired actor.
    startTask(TakeEndPhoto());

    engine::KeyValueStore& store = engine::Prefs::of(engine());
    const casting::Level* level = currentLevel();
    const bool tutorial = level != nullptr && level->isTutorial;
    const std::int32_t lvl = Level();
    m_outcome = currentActor == correctActorIndex ? Outcome::HiredRight : Outcome::HiredWrong;
    SoundEffects::Play(m_outcome == Outcome::HiredRight ? "hire" : "wrong_hire");
    {
        // One commit for the level's end: a kill between "LastLevel" and the
        // unlock would open the next launch at a level that is still locked.
        engine::KeyValueStore::Batch levelEnd(store);
        if (currentActor == correctActorIndex) {
            engine::Log::write("Level: " + std::to_string(lvl));
            // The clipboard phase left 1 or 2, so a right hire ends at 2 or 3, as far as the
            // slider's range allows. This comes before SetStars, which saves what the slider
            // holds.
            setScore(scoreValue() + 1.0f);
            showStars(starParent.get(), scoreValue());
            if (!isLastLevel()) {
                store.setInt(kLastLevelKey, lvl + 1);
                SaveManager::SaveLevelUnlock(store, lvl + 1, LockLevelStatus::Unlocked);
            }
            if (tutorial) {
                sendAppEvent("TutorialCompleted", {});
            }
            SetStars();
        } else {
            if (tutorial) {
                sendAppEvent("TutorialCompleted", {});
            }
            sendAppEvent("Level", {{"Level", lvl}});
            // A wrong hire adds no star, but what the clipboard phase earned is still saved when
            // it beats the stored result.
            SetStars();
            if (lvl >= store.getInt(kLastLevelKey) && !isLastLevel()) {
                store.setInt(kLastLevelKey, lvl + 1);
                sendAppEvent("Level", {{"Level", lvl}});
            }
        }
    }
    // Asked for after the block above has closed, so the level's result is already committed when
    // the window opens.
    invoke("ShowScoreScreen", kDecisionDelay);
    SetTutorialIdle(false);
    const bool right = currentActor == correctActorIndex;
    notify("level_end", [&] {
        return nlohmann::json{{"level", lvl},
                              {"outcome", right ? "hired_right" : "hired_wrong"},
                              {"stars", static_cast<std::int32_t>(std::trunc(scoreValue()))}};
    });
}

void GameManager::NextUI(bool accept) {
    if (engine::UIView* view = viewOf(gameplayBubble)) {
        view->show();
    }
    const int k = accept ? engine().random().rangeInt(0, 3) : engine().random().rangeInt(3, 6);
    if (static_cast<std::size_t>(k) < dialogueTexts.size()) {
        if (engine::RichText* text = gameplayBubbleText.get()) {
            text->setText(dialogueTexts[static_cast<std::size_t>(k)]);
        }
    } else {
        configError("dialogueTexts has no line " + std::to_string(k) + " (needs 6)");
    }
    invoke("HideBubble", 2.0f);
}

void GameManager::AnimateDirector() {
    if (engine::Animator* d = directorAnimator()) {
        d->setBool("Success", currentActor == static_cast<std::int32_t>(actors.size()) - 1);
        d->setTrigger("React");
    }
}

void GameManager::HideBubble() {
    if (engine::UIView* view = viewOf(gameplayBubble)) {
        view->hide();
    }
}

// The references come by value because a coroutine keeps its own copy of such parameters, while a
// reference could outlive the caller's object. The start is fixed when the walk begins but the
// goal is read each frame, so a moving goal is followed. A time of 0 or less skips the walk and
// puts the actor away at once, with no division by it.
engine::Task GameManager::IEMoveActor(NodeRef node, NodeRef goal, float time) {
    if (!node) {
        co_return;
    }
    const engine::Vec3 origin = node->position();
    float timer = 0.0f;
    while (timer < time) {
        // Checked on each round, since other code can destroy either object during the wait at the
        // end of the loop. A lost goal breaks off the walk but still puts the actor away.
        if (!node) {
            co_return;
        }
        if (!goal) {
            configError("an actor's walk has no goal");
            break;
        }
        timer += engine().clock().deltaTime();
        // The last step may overshoot: with a time of 1.0, a timer at 0.99 and a frame of 0.02 the
        // ratio is 1.01, and clamp01 keeps the actor from passing the goal.
        node->setPosition(engine::lerp(origin, goal->position(), engine::clamp01(timer / time)));
        co_await engine::EndOfFrame{};
    }
    if (node) {
        node->setPosition(kActorMark);
        node->setActive(false);
    }
}

void GameManager::SetStars() {
    engine::KeyValueStore& store = engine::Prefs::of(engine());
    const std::int32_t lvl = Level();
    const std::int32_t stored = SaveManager::LoadLevelScore(store, lvl);
    const float result = scoreValue();
    // Only a better result is reported and saved: with 2 stored, a replay worth 2 changes nothing.
    if (result > static_cast<float>(stored)) {
        const auto stars = static_cast<std::int32_t>(std::trunc(result));
        sendAppEvent("Level", {{"LevelNumber", lvl}, {"Stars", stars}});
        SaveManager::SaveLevelScore(store, lvl, stars);
    }
}

void GameManager::ShowScoreScreen() {
    if (InputManager* input = InputManager::instance.get()) {
        input->DisableTouch();
    } else {
        configError("no InputManager to switch off");
    }
    engine::SceneObject* screen = scoreScreen.get();
    if (screen == nullptr) {
        configError("scoreScreen is not set");
        return;
    }
    screen->setActive(true);
    // The content is child 1 of the window and the star row child 1 of the content. photograph
    // steps into the same content for its picture, so reordering these objects in the scene
    // affects both.
    engine::SceneObject* content = screen->requireChild(1, "GameManager");
    showStarRow(content != nullptr ? content->requireChild(1, "GameManager") : nullptr,
                scoreValue());
}

void GameManager::ShowFailScreen() {
    if (InputManager* input = InputManager::instance.get()) {
        input->DisableTouch();
    } else {
        configError("no InputManager to switch off");
    }
    if (SCR_UIManager* ui = SCR_UIManager::instance.get()) {
        ui->ShowFailView();
    } else {
        configError("no SCR_UIManager to show the fail window");
    }
}

void GameManager::sendAppEvent(
    const std::string& name, const std::vector<std::pair<std::string, std::int32_t>>& parameters) {
    auto* social = engine().findService<engine::SocialSdk>();
    // An event that cannot go out now is dropped without a log; nothing here keeps it for later.
    if (social == nullptr || !social->isInitialized()) {
        return;
    }
    // Without a Device service nothing says the network is down, so the event goes.
    if (const auto* device = engine().findService<engine::Device>()) {
        if (device->reachability() == engine::Reachability::None) {
            return;
        }
    }
    engine::AppEventParameters p;
    for (const auto& [key, value] : parameters) {
        p[key] = static_cast<std::int64_t>(value);
    }
    social->logAppEvent(name, 1.0f, p);
}

// ---- photographs -----------------------------------------------------------------

engine::Task GameManager::TakePhoto() {
    return photograph(false);
}

engine::Task GameManager::TakeEndPhoto() {
    return photograph(true);
}

// All models go off before one is chosen, as the last candidate may have had the other gender. The
// stage is returned even when the character is missing, so that photograph can still switch it off
// after its frame.
engine::SceneObject* GameManager::dressStage(const Actor& a) {
    engine::SceneObject* holder = client.get();
    if (holder == nullptr) {
        configError("client (the photo stage) is not set");
        return nullptr;
    }
    engine::SceneObject* stage = holder->parent();
    if (stage != nullptr) {
        stage->setActive(true);
    }
    for (engine::SceneObject* c : holder->children()) {
        c->setActive(false);
    }
    engine::SceneObject* model = holder->child(static_cast<std::size_t>(a.gender));
    auto* look = model != nullptr ? model->getComponent<Character_PropertyBlock>() : nullptr;
    if (look == nullptr) {
        configError("the photo stage has no character for gender " +
                    std::to_string(static_cast<int>(a.gender)));
        return stage;
    }
    model->setActive(true);
    dress(*look, a);
    return stage;
}

engine::Task GameManager::photograph(bool forScoreWindow) {
    const std::vector<ActorPtr>& list = forScoreWindow ? selectedActors : actors;
    // currentActor and the lists are read only before the wait; by the time the frame has ended
    // ChangePhoto or StartLevel may have changed them.
    if (currentActor < 0 || static_cast<std::size_t>(currentActor) >= list.size()) {
        configError("no candidate " + std::to_string(currentActor) + " to photograph");
        co_return;
    }
    // A shared pointer of its own keeps the record and its texture alive through the wait, even if
    // a new level clears the lists meanwhile.
    const ActorPtr subject = list[static_cast<std::size_t>(currentActor)];
    engine::Ref<engine::SceneObject> stage = dressStage(*subject);
    // The photo camera draws into photoTexture during the frame, so this subject's picture is
    // there only once the frame has ended; copying at once would take the earlier content.
    co_await engine::EndOfFrame{};

    const std::shared_ptr<engine::RenderTexture> target = photoTexture;
    if (!target) {
        configError("photoTexture (the photo camera's target) is not set");
    } else if (!forScoreWindow) {
        engine::copyTexture(*target, *subject->photoTexture);
    } else {
        // The hire gets a new texture at the target's size, because later photographs draw over
        // the shared target.
        auto picture = std::make_shared<engine::Texture>(
            target->width(), target->height(), engine::TextureFormat::RGBA32,
            mipmapChainLength(target->width(), target->height()), true);
        if (auto* render = engine().findService<engine::RenderSystem>()) {
            // readPixels is given no source and reads the active target, so the photo target has
            // to be set first.
            render->setActiveRenderTarget(target);
            render->readPixels({0, 0, target->width(), target->height()}, *picture, 0, 0);
        } else {
            configError("no RenderSystem to read the hire photograph from");
        }
        picture->apply();
        m_endPhoto = picture;
        engine::SceneObject* o = scoreScreen.get();
        // Goes down from the score window by child index. A step that finds nothing leaves o null,
        // the remaining steps pass that along, and the error below reports it.
        for (std::size_t index : {1, 2, 0, 0}) {
            o = o != nullptr ? o->child(index) : nullptr;
        }
        auto* image = o != nullptr ? o->getComponent<engine::Image>() : nullptr;
        if (image != nullptr) {
            image->sprite = engine::Sprite{
                .texture = picture,
                .rect = engine::Vec4(0.0f, 0.0f, static_cast<float>(picture->width()),
                                     static_cast<float>(picture->height())),
                .pivot = engine::Vec2(0.5f, 0.5f)};
        } else {
            configError("scoreScreen has no photograph image at child 1/2/0/0");
        }
    }
    // Reached on every path that gets past the wait, also when the target or the image is missing,
    // so that the stage does not stay lit.
    if (stage) {
        stage->setActive(false);
    }
}

// ---- final casting ---------------------------------------------------------------

ActorPtr GameManager::makeFillingCandidate() {
    // Uses the rule state CreateActorsList stored, so a filling candidate is drawn for the same
    // clipboard as the generated ones.
    return makeMeetingCandidate(comparation, ageRule, static_cast<Gender>(wrongActorGender),
                                engine().random());
}

void GameManager::MakeActor(Character_PropertyBlock& actor, std::int32_t actorIndex) {
    if (actorIndex < 0 || static_cast<std::size_t>(actorIndex) >= selectedActors.size()) {
        configError("MakeActor: no selected candidate " + std::to_string(actorIndex));
        return;
    }
    dress(actor, *selectedActors[static_cast<std::size_t>(actorIndex)]);
}

// Turns the accepted records into a cast with a slot each, one actor to hire and an emotion for
// each. The steps build on one another: the actor to hire is picked before the emotions are dealt,
// because only that one gets the wanted emotion. The random draws follow the same order, so moving
// a step changes what a seed gives.
void GameManager::CreateSelectedActors() {
    engine::SceneObject* holder = actorParent.get();
    if (holder == nullptr || holder->childCount() == 0) {
        configError("actorParent needs at least one stage slot");
    }
    if (holder != nullptr) {
        for (engine::SceneObject* s : holder->children()) {
            for (engine::SceneObject* model : s->children()) {
                model->setActive(false);
            }
        }
    }

    // With everyone rejected, three candidates drawn to meet the rules stand in, so that the
    // casting phase has someone to judge.
    if (selectedActors.empty()) {
        for (int i = 0; i < 3; ++i) {
            selectedActors.push_back(makeFillingCandidate());
        }
    }
    // Slots are cloned after the filling candidates exist, so that every actor
    // has one even when the scene holds fewer than three.
    if (holder != nullptr && holder->childCount() > 0) {
        while (holder->childCount() < selectedActors.size()) {
            engine::SceneObject& clone = holder->scene().clone(*holder->child(0), holder, false);
            // The count already includes the clone: the first clone of a lone slot makes it 2 and
            // is named Client(1).
            clone.setName("Client(" + std::to_string(holder->childCount() - 1) + ")");
        }
    }

    // Holds positions in the cast: good, bad, good gives 0 and 2, so the draw below cannot pick
    // the rule-breaker at 1.
    std::vector<std::int32_t> meeting;
    for (std::size_t i = 0; i < selectedActors.size(); ++i) {
        if (selectedActors[i]->meetsClipboard()) {
            meeting.push_back(static_cast<std::int32_t>(i));
        }
    }

    // -1 (nobody acts the wanted emotion) when there is no actor to hire.
    correctActorIndex = -1;
    const casting::Level* level = currentLevel();
    if (level != nullptr && level->usesCustomOrder) {
        const auto& order = level->actingCustomOrder;
        const auto first = std::find(order.begin(), order.end(), true);
        // The first true entry decides by position alone: false, false, true picks actor 2. An
        // order without a true entry falls back to actor 0.
        const auto index = first == order.end() ? 0 : first - order.begin();
        if (static_cast<std::size_t>(index) < selectedActors.size()) {
            correctActorIndex = static_cast<std::int32_t>(index);
        } else {
            configError("actingCustomOrder names actor " + std::to_string(index) +
                        " of a cast of " + std::to_string(selectedActors.size()) +
                        "; nobody is the one to hire");
        }
    } else if (!meeting.empty()) {
        correctActorIndex = meeting[static_cast<std::size_t>(
            engine().random().rangeInt(0, static_cast<int>(meeting.size())))];
    }

    ActingType wanted = ActingType::sad;
    if (rulesActingList.empty() || !rulesActingList[0]) {
        configError("the level has no acting rule; the wanted emotion is taken as sad");
    } else {
        wanted = rulesActingList[0]->actingType;
    }
    std::vector<ActingType> others;
    for (int e = 0; e < 4; ++e) {
        if (static_cast<ActingType>(e) != wanted) {
            others.push_back(static_cast<ActingType>(e));
        }
    }
    std::vector<ActingType> pool = others;

    for (std::size_t i = 0; i < selectedActors.size(); ++i) {
        Actor& a = *selectedActors[i];
        if (engine::SceneObject* s = slot(static_cast<std::int32_t>(i))) {
            for (engine::SceneObject* model : s->children()) {
                model->setActive(false);
            }
            engine::SceneObject* model = s->child(static_cast<std::size_t>(a.gender));
            auto* look =
                model != nullptr ? model->getComponent<Character_PropertyBlock>() : nullptr;
            if (look != nullptr) {
                MakeActor(*look, static_cast<std::int32_t>(i));
                model->setActive(true);
                // Where it walks on from, so that its figure is rendered ahead
                // at the size it first has: upright again after the last
                // level's acting (its tilt and bounce), then at its start.
                model->setLocalPosition(engine::Vec3(0.0f));
                model->setLocalRotation(engine::Quat(1.0f, 0.0f, 0.0f, 0.0f));
                if (auto* anim = model->getComponent<engine::Animator>()) {
                    anim->poseAtStart();
                }
            } else {
                configError("stage slot " + std::to_string(i) + " has no character for gender " +
                            std::to_string(static_cast<int>(a.gender)));
            }
        }
        if (static_cast<std::int32_t>(i) == correctActorIndex) {
            // The record is shared with the actors list, so this replaces the emotion drawn at
            // generation there too. The pool leaves the wanted emotion out, so no other actor gets
            // it.
            a.emotion = wanted;
            continue;
        }
        const auto k =
            static_cast<std::size_t>(engine().random().rangeInt(0, static_cast<int>(pool.size())));
        // Copied out before the erase, since the refill below still compares against it.
        const ActingType given = pool[k];
        a.emotion = given;
        pool.erase(pool.begin() + static_cast<std::ptrdiff_t>(k));
        // An emptied pool is refilled without the emotion just given, so two actors dealt one
        // after the other do not get the same. If the three others are dealt as B, C, A, the pool
        // starts again with B and C.
        if (pool.empty()) {
            for (ActingType e : others) {
                if (e != given) {
                    pool.push_back(e);
                }
            }
        }
    }
    // The clipboard phase left it one past the last candidate; from here it counts through the
    // cast.
    currentActor = 0;
}

}  // namespace casting
