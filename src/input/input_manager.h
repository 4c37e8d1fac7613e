#pragma once

#include <cstdint>
#include <string_view>

#include "engine/animator.h"
#include "engine/component.h"
#include "engine/gradient.h"
#include "engine/scene_object.h"
#include "engine/task.h"
#include "engine/touch.h"
#include "engine/trail.h"

namespace casting {

// What a finished swipe asks of the game.
enum class SwipeDecision : std::uint8_t {
    None,      // too short, or a wrong swipe in a tutorial level
    Accept,    // clipboard phase, right
    Deny,      // clipboard phase, left
    Hire,      // casting phase, right: NextActor(true)
    SendAway,  // casting phase, left: NextActor(false)
};

// The state of the game a swipe is judged against.
struct SwipeSituation {
    bool clipboard = true;            // InputManager::isClipboard
    bool tutorial = false;            // the current level's isTutorial
    bool candidateMeetsRules = true;  // clipboard phase: both flags of actors[currentActor]
    bool actorIsCorrect = false;      // casting phase: currentActor == correctActorIndex
};

// The decision table of a swipe of horizontal travel dx (a fraction of the
// screen width). Only a travel strictly beyond the threshold decides; in a
// tutorial level the wrong way decides nothing.
SwipeDecision decideSwipe(float dx, float touchThreshold, const SwipeSituation& situation);

// The hands' scrub position for a horizontal travel beyond the threshold:
// 0.8 dx - threshold sign(dx) + 0.5, the formula the hands' clip was authored
// against. Left swipes land below 0.5 and right ones above once |dx| passes
// 1.25 times the threshold; just past the threshold the pose still sits a
// little on the other side.
float scrubTime(float dx, float touchThreshold);

// Turns horizontal swipes into the player's decisions: right accepts (or
// hires), left rejects; while the finger moves it scrubs the hands' animation
// and colours the finger trail.
class InputManager : public engine::Component {
  public:
    float touchThreshold = 0.1f;  // fraction of the screen width
    engine::Ref<engine::Animator> bouncerArms;
    engine::Ref<engine::SceneObject> trail;
    engine::Gradient gradient;

    static engine::Ref<InputManager> instance;
    static bool isClipboard;
    static bool animStart;

    // Subscribes the touch handlers (start, end, held).
    void InitiateTouch();
    // Unsubscribes them. A clipboard decision still waiting for the hands is
    // dropped with them (it belongs to the play being left) and the touch
    // input it had switched off is switched on again.
    void DisableTouch();
    // The clipboard decision task: waits for the hands, then tells the game.
    engine::Task ChangePhoto(bool correct);

    // Whether all three handlers are subscribed now.
    bool touchSubscribed() const;
    // Whether a clipboard decision task is waiting for the hands.
    bool decisionPending() const { return changePhoto.running(); }

    void awake() override;
    void onEnable() override;
    void onDisable() override;

  protected:
    void registerOperations() override;
    void remapRefs(engine::RefRemapper& remap) override;

  private:
    void TouchStart(const engine::TouchEvent& gesture);
    void TouchDown(const engine::TouchEvent& gesture);
    void TouchUp(const engine::TouchEvent& gesture);

    // The position as a fraction of the screen, z = 0.
    engine::Vec3 normalised(engine::Vec2 pixels);
    void moveTrail(const engine::TouchEvent& gesture);
    engine::TrailRenderer* trailRenderer();
    // The situation of the game now, or false (logged) when the game cannot
    // take a decision: no controller, or no candidate or actor at currentActor.
    bool readSituation(SwipeSituation& out);
    void clipboardDecision(bool accept);
    void castingDecision(bool accept);
    void configError(std::uint32_t bit, std::string_view message);

    engine::Vec3 startTouch{0.0f};
    engine::Vec3 endTouch{0.0f};
    std::int32_t denyAcceptIDHash = 0;
    engine::TaskHandle changePhoto;
    // Set while the decision task holds the touch input switched off, so that
    // whoever ends the task early can switch it back on.
    bool m_touchSwitchedOff = false;
    // Configuration errors already logged, one bit each: a missing reference
    // would otherwise log on every held frame.
    std::uint32_t m_reported = 0;
};

}  // namespace casting
