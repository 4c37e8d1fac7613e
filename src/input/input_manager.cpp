/*
 * Turns touch gestures into accept, reject and hire decisions. InitiateTouch subscribes three
 * handlers: TouchStart stores where the finger landed, TouchDown poses the hands and colours the
 * trail from the travel so far, and TouchUp reads the state of the game and lets decideSwipe judge
 * the swipe. A casting decision goes straight to GameManager, while a clipboard decision starts
 * the ChangePhoto task, which keeps touch input off until the hands' animation has played its part
 * and only then tells the game. DisableTouch undoes all of this at any point, including a task
 * stopped halfway.
 */
#include "input/input_manager.h"

#include <cmath>
#include <string>

#include "engine/camera.h"
#include "engine/engine.h"
#include "engine/log.h"
#include "engine/name_hash.h"
#include "gameplay/game_manager.h"
#include "input/swipe_driver.h"

namespace casting {

// Shared by all instances: the last one to awake becomes instance, isClipboard selects the phase
// in which swipes are judged, and animStart is the signal ChangePhoto waits for. This class only
// ever clears animStart.
engine::Ref<InputManager> InputManager::instance;
bool InputManager::isClipboard = false;
bool InputManager::animStart = false;

namespace {

// Used both to play the state and to recognise it in ChangePhoto, so it must match the animator's
// state name exactly.
constexpr const char* kNeutralState = "ANM_Bouncer_Hands_CheckClipboardWindow";
// How long the card takes to settle back after a swipe that decided nothing.
constexpr float kReleaseToRestSeconds = 0.15f;
constexpr const char* kScrubState = "RejectAcceptClipboard";
constexpr float kTrailDepth = 5.0f;

// One bit per message in m_reported. Two entries with the same bit would silence each other.
enum ReportBit : std::uint32_t {
    kNoGameManager = 1u << 0,
    kNoLevel = 1u << 1,
    kNoTrail = 1u << 2,
    kNoTrailRenderer = 1u << 3,
    kNoArms = 1u << 4,
    kNoScreen = 1u << 5,
};

// Touches on the UI or on a picked object are not swipes. Each handler applies the test to its own
// event.
bool ignored(const engine::TouchEvent& gesture) {
    return gesture.overUi || static_cast<bool>(gesture.pickedObject);
}

}  // namespace

// Reads only the field that belongs to the phase: candidateMeetsRules for the clipboard,
// actorIsCorrect for casting. With a threshold of 0.1, a travel of 0.1 gives None and 0.25 gives
// Accept or Hire outside a tutorial.
SwipeDecision decideSwipe(float dx, float touchThreshold, const SwipeSituation& situation) {
    // Written so that a NaN travel decides nothing.
    if (!(std::fabs(dx) > touchThreshold) || dx == 0.0f) {
        // The separate test for zero matters if the threshold is negative: no travel at all would
        // then pass the first test and count as a swipe to the left.
        return SwipeDecision::None;
    }
    const bool right = dx > 0.0f;
    const bool tutorial = situation.tutorial;
    if (situation.clipboard) {
        if (right) {
            return tutorial && !situation.candidateMeetsRules ? SwipeDecision::None
                                                              : SwipeDecision::Accept;
        }
        return tutorial && situation.candidateMeetsRules ? SwipeDecision::None
                                                         : SwipeDecision::Deny;
    }
    if (right) {
        return tutorial && !situation.actorIsCorrect ? SwipeDecision::None : SwipeDecision::Hire;
    }
    return tutorial && situation.actorIsCorrect ? SwipeDecision::None : SwipeDecision::SendAway;
}

// With a threshold of 0.1, a dx of 0.3 gives 0.24 - 0.1 + 0.5 = 0.64 and -0.3 gives 0.36, while
// 0.11 gives 0.488. The result is not clamped: a dx of 1 gives 1.2.
float scrubTime(float dx, float touchThreshold) {
    const float sign = dx > 0.0f ? 1.0f : (dx < 0.0f ? -1.0f : 0.0f);
    return 0.8f * dx - touchThreshold * sign + 0.5f;
}

// ---- lifecycle ----------------------------------------------------------------

void InputManager::awake() {
    instance = this;
}

void InputManager::onEnable() {
    // Until this runs the hash is 0 and matches no intended state. It is stored signed and cast
    // back to unsigned wherever the animator needs it.
    denyAcceptIDHash = static_cast<std::int32_t>(engine::nameHash(kScrubState));
}

// Enabling does not subscribe the handlers again, so InitiateTouch has to be called after the
// component is re-enabled.
void InputManager::onDisable() {
    DisableTouch();
}

void InputManager::registerOperations() {
    addOperation("InitiateTouch", &InputManager::InitiateTouch);
    addOperation("DisableTouch", &InputManager::DisableTouch);
}

// The references held by each instance. A further Ref member would need its own line here.
void InputManager::remapRefs(engine::RefRemapper& remap) {
    remap(bouncerArms);
    remap(trail);
}

// ---- subscription -------------------------------------------------------------

void InputManager::InitiateTouch() {
    engine::TouchInput& input = engine::TouchInput::of(engine());
    input.touchStart.subscribe(*this, &InputManager::TouchStart);
    input.touchEnd.subscribe(*this, &InputManager::TouchUp);
    input.touchHeld.subscribe(*this, &InputManager::TouchDown);
}

void InputManager::DisableTouch() {
    // The service may be absent, hence the pointer; the task and the trail below are still cleaned
    // up in that case.
    engine::TouchInput* input = engine().findService<engine::TouchInput>();
    if (input != nullptr) {
        input->touchStart.unsubscribe(*this, &InputManager::TouchStart);
        input->touchEnd.unsubscribe(*this, &InputManager::TouchUp);
        input->touchHeld.unsubscribe(*this, &InputManager::TouchDown);
    }
    // A decision left waiting would reach the game later, in whatever window
    // or level comes next.
    if (changePhoto.running()) {
        stopTask(changePhoto);
    }
    changePhoto = {};
    // Stopping the task skips the lines at its end that switch touch back on, so that is done
    // here. Without the flag, this would also switch on an input that something else had turned
    // off.
    if (m_touchSwitchedOff) {
        m_touchSwitchedOff = false;
        if (input != nullptr) {
            input->setEnabled(true);
        }
    }
    // A finger still down when the handlers go would leave its trail on screen.
    if (engine::SceneObject* node = trail.get()) {
        if (auto* renderer = node->getComponent<engine::TrailRenderer>()) {
            renderer->emitting = false;
        }
        node->setActive(false);
    }
}

bool InputManager::touchSubscribed() const {
    const engine::TouchInput* input = engine().findService<engine::TouchInput>();
    return input != nullptr && input->touchStart.subscribed(*this, &InputManager::TouchStart) &&
           input->touchEnd.subscribed(*this, &InputManager::TouchUp) &&
           input->touchHeld.subscribed(*this, &InputManager::TouchDown);
}

// ---- handlers -----------------------------------------------------------------

void InputManager::TouchStart(const engine::TouchEvent& gesture) {
    if (ignored(gesture)) {
        return;
    }
    startTouch = normalised(gesture.position);
    if (engine::TrailRenderer* renderer = trailRenderer()) {
        // The trail is moved before it starts emitting; otherwise it could draw a streak from
        // where the last touch ended.
        trail->setPosition(gesture.worldPoint(kTrailDepth));
        trail->setActive(true);
        renderer->emitting = true;
    }
}

void InputManager::TouchDown(const engine::TouchEvent& gesture) {
    if (ignored(gesture)) {
        return;
    }
    moveTrail(gesture);
    endTouch = normalised(gesture.position);
    // Measured from the start of the touch, not from the last event, so moving the finger back
    // also takes the hands back.
    const float dx = endTouch.x - startTouch.x;
    engine::Animator* arms = bouncerArms.get();
    if (arms == nullptr) {
        configError(kNoArms, "InputManager: bouncerArms is not set; the hands cannot follow");
    }
    if (std::fabs(dx) > touchThreshold) {
        const float t = scrubTime(dx, touchThreshold);
        if (engine::TrailRenderer* renderer = trailRenderer()) {
            renderer->setStartColor(gradient.evaluate(t));
        }
        if (arms != nullptr) {
            // Playing the state at time t on each held event is what makes the pose follow the
            // finger.
            arms->play(static_cast<std::uint32_t>(denyAcceptIDHash), 0, t);
        }
    } else if (arms != nullptr) {
        // Back within the threshold, the hands return to rest at the end of the neutral clip,
        // showing that letting go now decides nothing.
        arms->play(kNeutralState, 0, 1.0f);
    }
}

void InputManager::TouchUp(const engine::TouchEvent& gesture) {
    if (ignored(gesture)) {
        return;
    }
    endTouch = normalised(gesture.position);
    const float dx = endTouch.x - startTouch.x;
    SwipeSituation situation;
    // Set for clipboard decisions only. Their trigger is about to move the hands, and the fade to
    // rest below would compete with it.
    bool handsThrown = false;
    // The travel is tested before readSituation, so that a plain tap neither queries the game nor
    // logs a missing candidate.
    if (std::fabs(dx) > touchThreshold && readSituation(situation)) {
        switch (decideSwipe(dx, touchThreshold, situation)) {
            case SwipeDecision::Accept:
                clipboardDecision(true);
                handsThrown = true;
                break;
            case SwipeDecision::Deny:
                clipboardDecision(false);
                handsThrown = true;
                break;
            case SwipeDecision::Hire:
                castingDecision(true);
                break;
            case SwipeDecision::SendAway:
                castingDecision(false);
                break;
            case SwipeDecision::None:
                break;
        }
    }
    // A swipe that decided nothing (the wrong way in a tutorial, or no
    // candidate to judge) gives the card back to the hands' rest pose rather
    // than leave it tilted, its YES or NO showing, until the next touch.
    engine::Animator* arms = bouncerArms.get();
    // Hands that have already left the scrub state, for instance because TouchDown put them at
    // rest, are left alone.
    if (isClipboard && !handsThrown && arms != nullptr &&
        arms->currentStateInfo(0).nameHash == static_cast<std::uint32_t>(denyAcceptIDHash)) {
        arms->crossFadeInFixedTime(kNeutralState, kReleaseToRestSeconds, 0, 1.0f);
    }
    if (engine::TrailRenderer* renderer = trailRenderer()) {
        renderer->emitting = false;
        trail->setActive(false);
    }
}

// ---- decisions ----------------------------------------------------------------

bool InputManager::readSituation(SwipeSituation& out) {
    GameManager* game = GameManager::instance.get();
    if (game == nullptr) {
        configError(kNoGameManager, "InputManager: no GameManager instance; the swipe is ignored");
        return false;
    }
    // Only the fields of the current phase are filled; the other keeps its default, which
    // decideSwipe does not read.
    out.clipboard = isClipboard;
    const Level* level = game->currentLevel();
    if (level == nullptr) {
        configError(kNoLevel,
                    "InputManager: the current level is outside the catalogue; swipes are judged "
                    "as in a level that is not a tutorial");
    }
    out.tutorial = level != nullptr && level->isTutorial;
    const std::int32_t current = GameManager::currentActor;
    if (out.clipboard) {
        // The sign is tested before the cast, as a negative index would turn into a huge unsigned
        // one. An empty entry counts as no candidate.
        if (current < 0 || static_cast<std::size_t>(current) >= game->actors.size() ||
            !game->actors[static_cast<std::size_t>(current)]) {
            engine::Log::write("InputManager: no candidate at currentActor " +
                               std::to_string(current) + " of " +
                               std::to_string(game->actors.size()) + "; the swipe is ignored");
            return false;
        }
        out.candidateMeetsRules = game->actors[static_cast<std::size_t>(current)]->meetsClipboard();
        return true;
    }
    // The outcome is on its way to the score or fail window; another
    // decision would walk past the cast.
    if (game->levelDecided()) {
        // This refusal and the next are ordinary moments of play, so they are not logged.
        return false;
    }
    // Likewise while nobody acts on stage: through "OPEN CAST!" and the first
    // walk-on, and while the next actor walks on after a rejection, a swipe
    // would decide on an actor the player has not seen act.
    if (!SwipeDriver::actorOnStageActing()) {
        return false;
    }
    // The same currentActor indexes selectedActors in this phase and actors in the clipboard
    // phase.
    if (current < 0 || static_cast<std::size_t>(current) >= game->selectedActors.size()) {
        engine::Log::write("InputManager: no actor on stage at currentActor " +
                           std::to_string(current) + " of " +
                           std::to_string(game->selectedActors.size()) + "; the swipe is ignored");
        return false;
    }
    out.actorIsCorrect = current == game->correctActorIndex;
    return true;
}

// Without the hands the decision still goes through: the task starts anyway and its waits end at
// once.
void InputManager::clipboardDecision(bool accept) {
    if (engine::Animator* arms = bouncerArms.get()) {
        arms->setTrigger(accept ? "Accept" : "Deny");
    } else {
        configError(kNoArms, "InputManager: bouncerArms is not set; the hands cannot follow");
    }
    // A newer decision replaces one still waiting, so the game is told of the last one only.
    if (changePhoto.running()) {
        stopTask(changePhoto);
    }
    changePhoto = startTask(ChangePhoto(accept));
}

// Takes effect at once, with no task and no wait. TouchUp gets here only after readSituation has
// found a GameManager.
void InputManager::castingDecision(bool accept) {
    if (GameManager* game = GameManager::instance.get()) {
        game->NextActor(accept);
    }
}

// Runs in a fixed order: touch off, wait for the signal, swap the candidate shown, wait for the
// hands to return, touch on, report the verdict. As the verdict comes last, stopping the task at
// either wait means the game never receives it.
engine::Task InputManager::ChangePhoto(bool correct) {
    engine::TouchInput::of(engine()).setEnabled(false);
    m_touchSwitchedOff = true;
    engine::Log::write("ENTRA 0");
    // The signal must come from this decision's animation, which cannot have
    // started yet (the trigger is read in this frame's animation phase). One
    // left over from a dropped decision would otherwise skip the wait.
    animStart = false;
    // Without the hands nothing would ever signal: go on rather than leave
    // the touch input off for good.
    co_await engine::WaitUntil{[this] { return animStart || !bouncerArms; }};
    // Consumed, so that it cannot satisfy a later wait.
    animStart = false;
    // The card is out of sight here; the one coming back must not show the
    // candidate just judged.
    if (GameManager* game = GameManager::instance.get()) {
        game->ShowNextCandidate();
    }
    // The reference is read again on each poll, since the hands can disappear during the wait;
    // that ends it rather than leaving touch off. Either the rest state or the scrub state counts
    // as returned, and the hash is compared only for a valid state.
    co_await engine::WaitUntil{[this] {
        const engine::Animator* arms = bouncerArms.get();
        if (arms == nullptr) {
            return true;
        }
        const engine::AnimatorStateInfo state = arms->currentStateInfo(0);
        return state.isName(kNeutralState) ||
               (state.valid && state.nameHash == static_cast<std::uint32_t>(denyAcceptIDHash));
    }};
    engine::Log::write("ENTRA 2");
    // Input and flag are restored before the game is called, so this task holds nothing switched
    // off while the game reacts.
    engine::TouchInput::of(engine()).setEnabled(true);
    m_touchSwitchedOff = false;
    if (GameManager* game = GameManager::instance.get()) {
        game->ChangePhoto(correct);
    } else {
        configError(kNoGameManager,
                    "InputManager: no GameManager instance; the clipboard decision is lost");
    }
}

// ---- helpers ------------------------------------------------------------------

engine::Vec3 InputManager::normalised(engine::Vec2 pixels) {
    // Without a Screen service, the size of a default-constructed Screen is used.
    const engine::Screen* screen = engine().findService<engine::Screen>();
    const engine::Screen defaults;
    const engine::Screen& use = screen != nullptr ? *screen : defaults;
    // Avoids a division by zero. Start and end both become zero, so dx is 0 and the swipe decides
    // nothing.
    if (use.width <= 0 || use.height <= 0) {
        configError(kNoScreen, "InputManager: the screen has no size; touches count as no travel");
        return engine::Vec3(0.0f);
    }
    // On a screen 1000 pixels wide, moving from x = 500 to x = 700 gives 0.5 and 0.7, a travel of
    // 0.2. This keeps touchThreshold independent of resolution.
    return engine::Vec3(pixels.x / static_cast<float>(use.width),
                        pixels.y / static_cast<float>(use.height), 0.0f);
}

void InputManager::moveTrail(const engine::TouchEvent& gesture) {
    if (trailRenderer() != nullptr) {
        trail->setPosition(gesture.worldPoint(kTrailDepth));
    }
}

// A non-null result also guarantees that trail is set, which is why the callers use trail->
// without a check of their own.
engine::TrailRenderer* InputManager::trailRenderer() {
    engine::SceneObject* node = trail.get();
    if (node == nullptr) {
        configError(kNoTrail, "InputManager: trail is not set; no finger trail is drawn");
        return nullptr;
    }
    engine::TrailRenderer* renderer = node->getComponent<engine::TrailRenderer>();
    // configError tests the bit as well; testing it here avoids building the message on every held
    // event.
    if (renderer == nullptr && (m_reported & kNoTrailRenderer) == 0) {
        configError(kNoTrailRenderer, "InputManager: the trail object '" + node->name() +
                                          "' has no TrailRenderer; no finger trail is drawn");
    }
    return renderer;
}

// Logs each problem once per instance. Nothing clears the bits, so a problem that goes away and
// comes back is not logged again.
void InputManager::configError(std::uint32_t bit, std::string_view message) {
    if ((m_reported & bit) == 0) {
        m_reported |= bit;
        engine::Log::configError(message);
    }
}

}  // namespace casting
