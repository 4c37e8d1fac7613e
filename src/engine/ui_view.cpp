#include "engine/ui_view.h"

#include <cmath>

#include "engine/engine.h"
#include "engine/log.h"
#include "engine/scene_object.h"
#include "engine/ui.h"

namespace engine {
namespace {

// Double precision so that many frames of float deltas land on the end of a
// transition in the frame the clock says, not one frame late.
constexpr double kDone = 1e-6;

float ease(UiEase e, float t) {
    switch (e) {
        case UiEase::EaseIn:
            return t * t;
        case UiEase::EaseOut:
            return 1.0f - (1.0f - t) * (1.0f - t);
        case UiEase::EaseInOut:
            return t * t * (3.0f - 2.0f * t);
        case UiEase::Linear:
            break;
    }
    return t;
}

}  // namespace

void UIView::registerOperations() {
    // Scene bindings: an optional bool argument asks for an instant switch.
    addOperation("Show", &UIView::show);
    addOperation("Hide", &UIView::hide);
    addOperation("HideAfter", &UIView::hideAfter);
}

void UIView::awake() {
    const bool shown = object().activeSelf();
    m_state = shown ? UIViewState::Shown : UIViewState::Hidden;
    m_progress = shown ? 1.0 : 0.0;
    if ((showTransition.fade || hideTransition.fade) &&
        object().getComponent<CanvasGroup>() == nullptr) {
        object().addComponent<CanvasGroup>();
    }
}

void UIView::onEnable() {
    if (m_state == UIViewState::Hidden && object().activeSelf()) {
        // Activated from outside: the view is simply there.
        m_progress = 1.0;
        m_state = UIViewState::Shown;
        apply();
    }
}

void UIView::onDisable() {
    if (m_state != UIViewState::Hidden && !object().activeSelf()) {
        // Deactivated from outside: whatever was under way is over.
        m_hidePending = false;
        m_progress = 0.0;
        m_state = UIViewState::Hidden;
        apply();
    }
}

void UIView::show(bool instant) {
    m_hidePending = false;
    if (instant || showTransition.duration <= 0.0f) {
        if (m_state == UIViewState::Shown) {
            return;
        }
        begin(UIViewState::Showing);
        finishShow();
        return;
    }
    if (m_state == UIViewState::Shown || m_state == UIViewState::Showing) {
        return;
    }
    begin(UIViewState::Showing);
    apply();
}

void UIView::hide(bool instant) {
    m_hidePending = false;
    if (m_state == UIViewState::Hidden) {
        return;
    }
    if (instant || hideTransition.duration <= 0.0f) {
        begin(UIViewState::Hiding);
        finishHide();
        return;
    }
    if (m_state == UIViewState::Hiding) {
        return;
    }
    begin(UIViewState::Hiding);
    apply();
}

void UIView::hideAfter(float seconds) {
    if (m_state == UIViewState::Hidden) {
        Log::write("UIView '" + object().name() + "': hideAfter on a hidden view; ignored");
        return;
    }
    if (!(seconds > 0.0f)) {
        seconds = 0.0f;  // also catches NaN: due in the next frame
    }
    m_hidePending = true;
    m_hideDelay = seconds;
    m_hideRequestFrame = engine().clock().frameCount();
}

void UIView::update() {
    const Clock& clock = engine().clock();
    const std::uint64_t frame = clock.frameCount();
    const double dt = clock.deltaTime();
    if (m_hidePending && frame != m_hideRequestFrame) {
        m_hideDelay -= dt;
        if (m_hideDelay <= kDone) {
            hide(false);  // clears the pending flag; advances from the next frame
            return;
        }
    }
    if (frame == m_startFrame) {
        return;
    }
    if (m_state == UIViewState::Showing) {
        m_progress += dt / static_cast<double>(showTransition.duration);
        if (m_progress >= 1.0 - kDone) {
            finishShow();
        } else {
            apply();
        }
    } else if (m_state == UIViewState::Hiding) {
        m_progress -= dt / static_cast<double>(hideTransition.duration);
        if (m_progress <= kDone) {
            finishHide();
        } else {
            apply();
        }
    }
}

void UIView::begin(UIViewState state) {
    if (m_state == UIViewState::Shown || m_state == UIViewState::Hidden) {
        captureRest();
    }
    m_state = state;
    m_startFrame = engine().clock().frameCount();
    if (state == UIViewState::Showing && !object().activeSelf()) {
        object().setActive(true);  // state is no longer Hidden: onEnable leaves it alone
    }
}

void UIView::finishShow() {
    m_progress = 1.0;
    m_state = UIViewState::Shown;
    apply();
}

void UIView::finishHide() {
    m_progress = 0.0;
    m_state = UIViewState::Hidden;  // before the deactivation, which onDisable watches
    apply();
    object().setActive(false);
}

void UIView::captureRest() {
    m_restScale = object().localScale();
    if (const RectTransform* rt = object().getComponent<RectTransform>()) {
        m_restPosition = rt->anchoredPosition;
    }
    m_restKnown = true;
}

void UIView::apply() {
    SceneObject& o = object();
    CanvasGroup* group = o.getComponent<CanvasGroup>();
    RectTransform* rt = o.getComponent<RectTransform>();
    const bool moving = m_state == UIViewState::Showing || m_state == UIViewState::Hiding;
    if (!moving) {
        // At rest, hidden included, the view keeps its rest pose; a hidden
        // one is simply inactive.
        if (group != nullptr && (showTransition.fade || hideTransition.fade)) {
            group->alpha = 1.0f;
        }
        if (m_restKnown) {
            o.setLocalScale(m_restScale);
            if (rt != nullptr) {
                rt->anchoredPosition = m_restPosition;
            }
        }
        return;
    }
    const UIViewTransition& tr = m_state == UIViewState::Showing ? showTransition : hideTransition;
    const float v = static_cast<float>(m_progress);
    // A hide eases over its own progress, which runs from 1 down to 0 here.
    const float look =
        m_state == UIViewState::Showing ? ease(tr.ease, v) : 1.0f - ease(tr.ease, 1.0f - v);
    if (group != nullptr && tr.fade) {
        group->alpha = look;
    }
    if (tr.scale != 1.0f) {
        o.setLocalScale(m_restScale * lerpUnclamped(tr.scale, 1.0f, look));
    }
    if (rt != nullptr && (tr.slide.x != 0.0f || tr.slide.y != 0.0f)) {
        rt->anchoredPosition = m_restPosition + tr.slide * (1.0f - look);
    }
}

}  // namespace engine
