#pragma once

#include "engine/engine.h"
#include "engine/touch.h"

namespace casting {

// Plays whole swipes into the game through the engine's touch input, for
// scripted runs, bots and tests: one finger goes down at the screen centre,
// travels horizontally and lifts, over a few frames.
class SwipeDriver {
  public:
    // Horizontal travel as a fraction of the screen width: well beyond any
    // sensible threshold, and still inside the screen from the centre.
    static constexpr float kTravel = 0.4f;
    static constexpr int kFrames = 6;
    // The name controller files give the acting states' behaviour.
    static constexpr const char* kActingBehaviour = "SCR_Acting";

    explicit SwipeDriver(engine::Engine& engine) : m_engine(engine), m_injector(engine) {}

    // Queues one swipe, delivered from the next frame on: start, held events,
    // end. A swipe asked for while another still plays follows it.
    void swipe(bool right);
    // Whether queued steps of a swipe are still to be delivered.
    bool busy() const { return m_injector.busy(); }

    // Whether the game would take a swipe now: the swipe input is subscribed,
    // the touch input is on and idle (no finger down, nothing of this driver
    // queued), the level's outcome is not pending, and in the casting phase
    // the actor on stage is acting.
    bool readyForSwipe(const engine::Engine& engine) const;

    // Whether the actor on stage (slot currentActor of the game controller's
    // actorParent, the child of its gender) is active and plays, on some
    // layer, a state that carries the acting behaviour.
    static bool actorOnStageActing();

  private:
    engine::Engine& m_engine;
    engine::TouchInjector m_injector;
};

}  // namespace casting
