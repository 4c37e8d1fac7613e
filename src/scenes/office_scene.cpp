#include "scenes/office_scene.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

#include "engine/scene.h"
#include "engine/trail.h"

namespace casting::app {

namespace {

using engine::Color;
using engine::SceneObject;
using engine::Vec2;
using engine::Vec3;

// The band around 0.5 where the overlay is cleared, and the progress past it
// at which the overlay has grown to full size: a third of the way to the
// hands' extreme pose, about a quarter of the screen's width of travel.
constexpr float kNeutralBand = 0.03f;
constexpr float kFullAt = 0.13f;
// The overlay starts at this fraction of its size and grows to 1.
constexpr float kSmallest = 0.55f;
constexpr float kScaleSteps = 8.0f;

// The layout of the office, in the clipboard canvas's units (1080 x 1920,
// origin at the bottom centre for the bottom-anchored pieces).
constexpr Vec2 kDeskSize{1080.0f, 760.0f};
constexpr Vec2 kHandSize{520.0f, 520.0f};
// From the card's centre to each hand's centre: the fingers grip the card's
// sides and the sleeves run off the bottom of the screen.
constexpr float kHandsAbove = -330.0f;
constexpr float kHandsOut = 330.0f;
// The wall runs from behind the desk's far edge to the top of the screen;
// the poster and the clock hang on it between the tutorial's prompt and the
// rule icons, clear of the card.
constexpr float kWallFoot = 600.0f;
constexpr Vec2 kPosterPosition{-360.0f, 1400.0f};
constexpr Vec2 kPosterSize{360.0f, 360.0f};
constexpr Vec2 kClockPosition{330.0f, 1400.0f};
constexpr Vec2 kClockSize{190.0f, 190.0f};
constexpr Vec2 kStampPosition{0.0f, 60.0f};
constexpr Vec2 kStampSize{420.0f, 420.0f};
// The overlay's word floats above the card (the card would cover a word in
// the world behind it), in the hands' own units.
constexpr Vec3 kWordOffset{0.0f, 0.14f, 0.0f};
constexpr float kWordSize = 0.15f;
constexpr float kTrailWidth = 0.2f;
constexpr float kTrailSeconds = 0.3f;
constexpr float kTrailStep = 0.03f;
constexpr Color kYesColor{0.25f, 0.78f, 0.36f, 1.0f};
constexpr Color kNoColor{0.93f, 0.27f, 0.27f, 1.0f};

SceneObject& uiRect(engine::Scene& scene, const std::string& name, SceneObject* parent, Vec2 anchor,
                    Vec2 position, Vec2 size) {
    SceneObject& o = scene.createObject(name, parent);
    auto& r = o.addComponent<engine::RectTransform>();
    r.anchorMin = anchor;
    r.anchorMax = anchor;
    r.anchoredPosition = position;
    r.sizeDelta = size;
    return o;
}

engine::Image& uiPicture(SceneObject& o, const std::string& name, Color color = {1, 1, 1, 1}) {
    auto& image = o.addComponent<engine::Image>();
    image.sprite.name = name;
    image.color = color;
    image.raycastTarget = false;
    return image;
}

}  // namespace

void ClipboardFollower::awake() {
    if (const auto* rect = object().getComponent<engine::RectTransform>()) {
        m_base = rect->anchoredPosition;
    }
}

void ClipboardFollower::remapRefs(engine::RefRemapper& remap) {
    remap(hands);
    remap(handsAnimator);
    remap(mask);
    remap(overlay);
}

// After the animation has posed the hands this frame.
void ClipboardFollower::lateUpdate() {
    const SceneObject* pose = hands.get();
    if (pose == nullptr) {
        return;
    }
    if (auto* rect = object().getComponent<engine::RectTransform>()) {
        const Vec3 p = pose->localPosition();
        rect->anchoredPosition = m_base + Vec2{p.x, p.y} * canvasUnitsPerUnit;
    }
    object().setLocalRotation(pose->localRotation());

    float t = 0.5f;
    if (const engine::Animator* animator = handsAnimator.get()) {
        const engine::AnimatorStateInfo state = animator->currentStateInfo(0);
        if (state.isName("RejectAcceptClipboard") && std::isfinite(state.normalizedTime)) {
            t = std::clamp(state.normalizedTime, 0.0f, 1.0f);
        }
    }
    m_progress = t;
    if (SwipeMask* m = mask.get()) {
        m->UpdateMask(t);
    }
    const float away = std::fabs(t - 0.5f);
    m_strength = away <= kNeutralBand
                     ? 0.0f
                     : std::clamp((away - kNeutralBand) / (kFullAt - kNeutralBand), 0.0f, 1.0f);
    if (SceneObject* o = overlay.get()) {
        // In steps, so that the renderer paints the overlay's picture at a
        // handful of sizes rather than one per frame of a swipe.
        const float step = std::round(m_strength * kScaleSteps) / kScaleSteps;
        const float s = kSmallest + (1.0f - kSmallest) * step;
        o->setLocalScale({s, s, 1.0f});
        if (auto* image = o->getComponent<engine::Image>()) {
            image->color.a = m_strength;
        }
    }
    if (SwipeMask* m = mask.get()) {
        if (engine::WorldText* word = m->text.get()) {
            word->color = t > 0.5f ? kYesColor : kNoColor;
            word->color.a = m_strength;
            const float s = kSmallest + (1.0f - kSmallest) * m_strength;
            word->object().setLocalScale({s, s, s});
        }
    }
}

void buildOffice(engine::Scene& scene, const GameAssets& assets, SceneObject& hands,
                 SceneObject& clipboardCanvas, SceneObject& clipboard, SceneObject& trail) {
    (void)assets;
    // A finger's stroke five units in front of the camera: a short ribbon
    // that fades within a third of a second.
    if (auto* ribbon = trail.getComponent<engine::TrailRenderer>()) {
        ribbon->startWidth = kTrailWidth;
        ribbon->endWidth = 0.0f;
        ribbon->time = kTrailSeconds;
        ribbon->minVertexDistance = kTrailStep;
        // Over the card: under it the stroke would be hidden where it matters.
        ribbon->sharedMaterial = std::make_shared<engine::Material>("FingerTrail", "Trail");
        ribbon->sharedMaterial->setRenderQueue(engine::Material::kOverlayRenderQueue);
    }
    // Under every other canvas: the gameplay window's labels are read on it.
    // On the rig, so that it comes and goes with the clipboard.
    SceneObject& wallCanvas = scene.createObject(kWallCanvas, clipboardCanvas.parent());
    wallCanvas.addComponent<engine::Canvas>().sortOrder = -1;
    wallCanvas.addComponent<engine::RectTransform>();
    SceneObject& wall = scene.createObject("Wall", &wallCanvas);
    auto& wallRect = wall.addComponent<engine::RectTransform>();
    wallRect.anchorMin = {0.0f, 0.0f};
    wallRect.anchorMax = {1.0f, 1.0f};
    wallRect.sizeDelta = {0.0f, -kWallFoot};
    wallRect.anchoredPosition = {0.0f, kWallFoot / 2};
    uiPicture(wall, "ui_office_wall");
    uiPicture(uiRect(scene, "Poster", &wallCanvas, {0.5f, 0.0f}, kPosterPosition, kPosterSize),
              "ui_office_poster");
    uiPicture(uiRect(scene, "Clock", &wallCanvas, {0.5f, 0.0f}, kClockPosition, kClockSize),
              "ui_office_clock");

    // The desk first, so that it draws under the card and the hands.
    SceneObject& desk =
        uiRect(scene, "Desk", &clipboardCanvas, {0.5f, 0.0f}, {0.0f, kDeskSize.y / 2}, kDeskSize);
    uiPicture(desk, "ui_office_desk");
    clipboard.setSiblingIndex(desk.siblingIndex() + 1);

    for (const bool left : {true, false}) {
        const float side = left ? -1.0f : 1.0f;
        SceneObject& hand = uiRect(scene, left ? "LeftHand" : "RightHand", &clipboard, {0.5f, 0.5f},
                                   {side * kHandsOut, kHandsAbove}, kHandSize);
        uiPicture(hand, left ? "ui_office_hand_left" : "ui_office_hand_right");
    }

    SceneObject& stamp =
        uiRect(scene, "SwipeMask", &clipboard, {0.5f, 0.5f}, kStampPosition, kStampSize);
    auto& stampImage = uiPicture(stamp, "ui_stamp_yes", {1, 1, 1, 0});
    SceneObject& word = scene.createObject("SwipeWord", &hands);
    word.setLocalPosition(kWordOffset);
    auto& wordText = word.addComponent<engine::WorldText>();
    wordText.setFontSize(kWordSize);
    wordText.color = Color{1.0f, 1.0f, 1.0f, 0.0f};
    auto& mask = stamp.addComponent<SwipeMask>();
    mask.yesMask = namedPicture("ui_stamp_yes");
    mask.noMask = namedPicture("ui_stamp_no");
    mask.image = &stampImage;
    mask.text = &wordText;

    auto& follower = clipboard.addComponent<ClipboardFollower>();
    follower.hands = &hands;
    follower.handsAnimator = hands.getComponent<engine::Animator>();
    follower.mask = &mask;
    follower.overlay = &stamp;
}

}  // namespace casting::app
