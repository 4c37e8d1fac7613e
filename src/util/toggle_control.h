#pragma once

#include <functional>
#include <string>

#include "engine/component.h"
#include "engine/math.h"
#include "engine/ui.h"

namespace casting {

// An animated on/off switch: the handle slides along the track, the track's
// colour blends and two icons cross-fade. Presses arrive through Switch().
class ToggleControl : public engine::Component {
  public:
    using OnToggleFunc = std::function<void()>;

    bool isOn = true;
    engine::Color onColor{};
    engine::Color offColor{};
    engine::Ref<engine::Image> backgound;
    engine::Ref<engine::RectTransform> toggleTransform;
    engine::Ref<engine::SceneObject> handle;
    engine::Ref<engine::RectTransform> handleTransform;
    float handleOffset = 0.0f;
    engine::Ref<engine::SceneObject> onIcon;
    engine::Ref<engine::SceneObject> offIcon;
    float speed = 0.0f;
    // When set, isOn is read from the device store at creation (if stored)
    // and written back on every change, so a settings switch is remembered.
    std::string prefsKey;

    void Assign(OnToggleFunc on) { OnToggle = std::move(on); }
    void Switch();
    // One frame of the animation: true animates towards off, false towards on.
    void Toggle(bool status);

    bool switching() const { return m_switching; }

    void awake() override;
    void start() override;
    void update() override;

  protected:
    void registerOperations() override;
    void remapRefs(engine::RefRemapper& remap) override;

  private:
    // Each of these advances the shared t once: four advances a frame.
    engine::Vec3 SmoothMove(engine::SceneObject* tHandle, float startPos, float endPos);
    engine::Color SmoothColor(engine::Color startCol, engine::Color endCol);
    engine::CanvasGroup* Transparency(engine::SceneObject* obj, float startAlpha, float endAlpha);
    void StopSwitching();
    void showIcons();
    bool configured();

    float handleSize = 0.0f;
    float onPosX = 0.0f;
    float offPosX = 0.0f;
    float t = 0.0f;
    bool m_switching = false;
    OnToggleFunc OnToggle;
    bool m_warned = false;
};

}  // namespace casting
