#pragma once

#include "engine/animator.h"
#include "engine/component.h"
#include "engine/scene.h"
#include "engine/scene_object.h"
#include "engine/ui.h"
#include "input/swipe_mask.h"
#include "scenes/game_assets.h"

namespace casting::app {

// On the clipboard: the hands' animator moves and tilts the Hands object (the
// scrub pose while the finger drags, then the accept or deny throw), and the
// clipboard, a screen-space rectangle, copies that pose every frame so that
// the card the player holds is the card that moves. It also feeds the swipe
// progress (the scrub pose's normalised time, 0.5 when the hands do not scrub)
// to the YES / NO overlay and lets the overlay grow from the neutral band out.
class ClipboardFollower : public engine::Component {
  public:
    engine::Ref<engine::SceneObject> hands;
    engine::Ref<engine::Animator> handsAnimator;
    engine::Ref<SwipeMask> mask;
    engine::Ref<engine::SceneObject> overlay;
    // Canvas units per world unit of the hands' offset: the hands sit about
    // two units in front of the camera, where a unit spans about 1000 canvas
    // units of a portrait screen.
    float canvasUnitsPerUnit = 1000.0f;

    // The swipe progress the overlay is showing (0.5 neutral).
    float progress() const { return m_progress; }
    // How far the overlay has grown, 0 (hidden) to 1 (full size, opaque).
    float strength() const { return m_strength; }

    void awake() override;
    void lateUpdate() override;

  protected:
    void remapRefs(engine::RefRemapper& remap) override;

  private:
    engine::Vec2 m_base{0.0f};
    float m_progress = 0.5f;
    float m_strength = 0.0f;
};

// The name of the wall's canvas, which buildOffice puts beside the hands
// under the clipboard rig.
inline constexpr const char* kWallCanvas = "OfficeWallCanvas";

// The first-person office of the clipboard phase: the wall behind the desk
// with a poster and a clock, the desk, the player's
// hands on the clipboard, the YES / NO overlay on the card, the clipboard
// following the hands' pose, and the finger's trail.
void buildOffice(engine::Scene& scene, const GameAssets& assets, engine::SceneObject& hands,
                 engine::SceneObject& clipboardCanvas, engine::SceneObject& clipboard,
                 engine::SceneObject& trail);

}  // namespace casting::app
