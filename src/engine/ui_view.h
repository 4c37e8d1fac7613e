#pragma once

#include <cstdint>

#include "engine/component.h"
#include "engine/math.h"

namespace engine {

enum class UIViewState : std::uint8_t { Hidden, Showing, Shown, Hiding };

enum class UiEase : std::uint8_t { Linear, EaseIn, EaseOut, EaseInOut };

// How a view looks at the hidden end of a transition; the shown end is its
// rest pose (alpha 1, its authored scale and anchored position).
struct UIViewTransition {
    float duration = 0.25f;  // seconds of scaled time; 0 or less switches at once
    bool fade = true;        // CanvasGroup alpha from 0
    float scale = 1.0f;      // uniform factor on the rest scale; 1 leaves the scale alone
    Vec2 slide{0.0f};        // offset from the rest anchored position, canvas units
    UiEase ease = UiEase::Linear;
};

// A panel that shows and hides itself with a timed transition.
//
// The view's object is deactivated once it is hidden and activated when a
// show begins; state() follows the object: activating a hidden view's object
// from outside makes it Shown at once, deactivating it from outside makes it
// Hidden (deactivating an ancestor does neither). At creation the view is
// Shown when its object is active, Hidden otherwise.
//
// A transition advances in update(), from the frame after the one in which it
// was asked for, by the frame's scaled time; a view under an inactive parent
// therefore waits where it is. A show during a hide (and a hide during a
// show) turns back from the current point, taking the matching share of its
// duration.
//
// Fading needs a CanvasGroup on the object: one is added at creation when
// either transition fades and there is none. Sliding needs a RectTransform.
//
// Scene bindings reach it through the operations "Show" and "Hide" (an
// optional bool argument: instant) and "HideAfter" (float seconds).
class UIView : public Component {
  public:
    UIViewTransition showTransition;
    UIViewTransition hideTransition;

    UIViewState state() const { return m_state; }
    // Shown or Showing.
    bool isVisible() const {
        return m_state == UIViewState::Shown || m_state == UIViewState::Showing;
    }
    // 0 when hidden, 1 when shown: how far along the view is.
    float visibility() const { return static_cast<float>(m_progress); }

    // Both cancel a pending hideAfter.
    void show(bool instant = false);
    void hide(bool instant = false);
    // Starts an animated hide `seconds` from now unless a show or hide comes
    // first. Ignored (logged) on a hidden view; a second call replaces the
    // first.
    void hideAfter(float seconds);
    bool hidePending() const { return m_hidePending; }

    void awake() override;
    void onEnable() override;
    void onDisable() override;
    void update() override;

  protected:
    void registerOperations() override;

  private:
    void begin(UIViewState state);
    void finishShow();
    void finishHide();
    void captureRest();
    void apply();

    UIViewState m_state = UIViewState::Shown;
    double m_progress = 1.0;         // the visibility, summed in double (see update)
    std::uint64_t m_startFrame = 0;  // frame of the request: no advance in it
    bool m_hidePending = false;
    double m_hideDelay = 0.0;
    std::uint64_t m_hideRequestFrame = 0;
    bool m_restKnown = false;
    Vec3 m_restScale{1.0f};
    Vec2 m_restPosition{0.0f};
};

}  // namespace engine
