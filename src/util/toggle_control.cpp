/*
 * Runs a two-state switch whose state changes at once while its picture catches up. A press flips
 * and stores the state, calls the listener and marks the switch as moving; the frame update then
 * blends colour, icons and handle by one shared progress value until it passes 1. The handle's two
 * resting places are worked out at creation, before start() shows the initial state without
 * animation.
 */
#include "util/toggle_control.h"

#include "engine/engine.h"
#include "engine/log.h"
#include "engine/prefs.h"

namespace casting {

using engine::Color;
using engine::Vec3;

void ToggleControl::registerOperations() {
    addOperation("Switch", &ToggleControl::Switch);
}

void ToggleControl::remapRefs(engine::RefRemapper& remap) {
    remap(backgound);
    remap(toggleTransform);
    remap(handle);
    remap(handleTransform);
    remap(onIcon);
    remap(offIcon);
}

bool ToggleControl::configured() {
    // The handle object is not required here, because SmoothMove ignores it; the movement goes
    // through handleTransform.
    if (backgound && toggleTransform && handleTransform && onIcon && offIcon) {
        return true;
    }
    if (!m_warned) {
        engine::Log::configError("ToggleControl: '" + object().name() +
                                 "' needs backgound, toggleTransform, handleTransform, onIcon and "
                                 "offIcon");
        m_warned = true;
    }
    return false;
}

void ToggleControl::awake() {
    if (!prefsKey.empty()) {
        engine::KeyValueStore& store = engine::Prefs::of(engine());
        // With nothing stored under the key, the value set on the component stands.
        if (store.hasKey(prefsKey)) {
            isOn = store.getInt(prefsKey, 1) != 0;
        }
    }
    if (!configured()) {
        return;
    }
    handleSize = handleTransform->sizeDelta.x;
    // The two places mirror each other about the track's centre. A track of 100, a handle of 40
    // and an offset of 5 give 50 - 20 - 5 = 25 for on and -25 for off.
    onPosX = toggleTransform->sizeDelta.x * 0.5f - handleSize * 0.5f - handleOffset;
    offPosX = -onPosX;
}

void ToggleControl::start() {
    if (!configured()) {
        return;
    }
    backgound->color = isOn ? onColor : offColor;
    handleTransform->setLocalPosition({isOn ? onPosX : offPosX, 0.0f, 0.0f});
    showIcons();
}

void ToggleControl::showIcons() {
    onIcon->setActive(isOn);
    offIcon->setActive(!isOn);
}

void ToggleControl::Switch() {
    // A press during the animation does not flip or store the state, but the listener is still
    // called. On an accepted press the listener already sees the new state.
    if (!m_switching) {
        isOn = !isOn;
        if (!prefsKey.empty()) {
            engine::Prefs::of(engine()).setInt(prefsKey, isOn ? 1 : 0);
        }
    }
    if (OnToggle) {
        OnToggle();
    }
    m_switching = true;
}

void ToggleControl::update() {
    if (m_switching) {
        // The state was flipped by the press, so its negation is the state being left: true means
        // moving from on to off.
        Toggle(!isOn);
    }
}

void ToggleControl::Toggle(bool status) {
    if (!configured()) {
        // Without its parts the switch cannot animate; end it rather than spin.
        m_switching = false;
        t = 0.0f;
        return;
    }
    // Both icons have to be active to cross-fade; at rest only one of them is.
    if (!onIcon->activeSelf() || !offIcon->activeSelf()) {
        onIcon->setActive(true);
        offIcon->setActive(true);
    }
    // The order matters, as each call advances the progress before using it. When one advance is
    // 0.05, the first frame uses 0.05 for the colour, 0.10 and 0.15 for the icons and 0.20 for the
    // handle.
    backgound->color = status ? SmoothColor(onColor, offColor) : SmoothColor(offColor, onColor);
    Transparency(onIcon.get(), status ? 1.0f : 0.0f, status ? 0.0f : 1.0f);
    Transparency(offIcon.get(), status ? 0.0f : 1.0f, status ? 1.0f : 0.0f);
    const Vec3 pos = status ? SmoothMove(handle.get(), onPosX, offPosX)
                            : SmoothMove(handle.get(), offPosX, onPosX);
    // This may reset the progress to 0, so the handle's position has to be computed before it.
    StopSwitching();
    handleTransform->setLocalPosition(pos);
}

Vec3 ToggleControl::SmoothMove(engine::SceneObject*, float startPos, float endPos) {
    t += speed * engine().clock().deltaTime();
    return {engine::lerp(startPos, endPos, t), 0.0f, 0.0f};
}

Color ToggleControl::SmoothColor(Color startCol, Color endCol) {
    t += speed * engine().clock().deltaTime();
    return engine::lerp(startCol, endCol, t);
}

engine::CanvasGroup* ToggleControl::Transparency(engine::SceneObject* obj, float startAlpha,
                                                 float endAlpha) {
    // Advanced before the group is looked up, so an icon without one does not slow the animation.
    t += speed * engine().clock().deltaTime();
    auto* group = obj->getComponent<engine::CanvasGroup>();
    if (group == nullptr) {
        engine::Log::configError("ToggleControl: icon '" + obj->name() + "' has no CanvasGroup");
        return nullptr;
    }
    group->alpha = engine::lerp(startAlpha, endAlpha, t);
    return group;
}

void ToggleControl::StopSwitching() {
    // Needs a speed above 0; otherwise the progress never passes 1 and the switching does not end.
    if (t > 1.0f) {
        m_switching = false;
        t = 0.0f;
        showIcons();
    }
}

}  // namespace casting
