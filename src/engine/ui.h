#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/animator.h"
#include "engine/component.h"
#include "engine/engine.h"
#include "engine/math.h"
#include "engine/rich_text.h"
#include "engine/texture.h"
#include "engine/touch.h"

namespace engine {

class RectTransform;

// An axis-aligned rectangle: min is the bottom-left corner (y grows upwards,
// as on the screen).
struct Rect {
    Vec2 min{0.0f};
    Vec2 size{0.0f};

    Vec2 max() const { return min + size; }
    Vec2 center() const { return min + size * 0.5f; }
    // Edges included, so that touches on a shared border are not lost.
    bool contains(Vec2 p) const {
        return p.x >= min.x && p.y >= min.y && p.x <= min.x + size.x && p.y <= min.y + size.y;
    }
    friend bool operator==(const Rect&, const Rect&) = default;
};

// How a canvas fits its reference resolution into the screen.
enum class CanvasScaleMode : std::uint8_t {
    // Scale by the smaller of the two ratios, so that the whole reference
    // canvas is visible, centred and letterboxed: the root rectangle is the
    // reference rectangle, and the bars beside it belong to no rectangle.
    Fit,
    // The same scale as Fit, but the root rectangle covers the whole screen:
    // stretched children reach into the bars and corner anchors stick to the
    // screen's corners.
    Expand,
    // Scale by the width (or height) ratio; the root covers the whole screen.
    MatchWidth,
    MatchHeight,
};

// The root of a UI: its object's subtree is laid out in canvas units and
// drawn over the 3D scene. Canvas units map to screen pixels by one factor,
// so canvas coordinates are screen pixels / scaleFactor(), with the origin at
// the screen's bottom-left corner.
//
// Canvases draw in increasing sortOrder (ties: the order they went live). A
// canvas of negative sortOrder is a backdrop: a front end that draws 3D
// draws it behind the screen cameras' world (a wall behind a word floating
// in the room) rather than over it. A canvas below another canvas is a root
// of its own: its subtree belongs to it, not to the outer one.
class Canvas : public Component {
  public:
    Vec2 referenceResolution{1080.0f, 1920.0f};  // portrait
    CanvasScaleMode scaleMode = CanvasScaleMode::Fit;
    int sortOrder = 0;

    // Screen pixels per canvas unit. 1 when the reference resolution is not
    // a positive size (logged when the canvas goes live).
    float scaleFactor() const;
    // The Screen service's size; the Screen defaults when there is none.
    Vec2 screenSize() const;
    // The rectangle that top-level RectTransforms lay out against, in canvas units.
    Rect rootRect() const;
    Vec2 canvasToScreen(Vec2 canvasPoint) const { return canvasPoint * scaleFactor(); }
    Vec2 screenToCanvas(Vec2 screenPoint) const;

    // Live canvases in draw order.
    static const std::vector<Canvas*>& all(Engine& engine);

    void onEnable() override;
    void onDisable() override;
};

// A rectangle's place relative to its parent rectangle. The parent rectangle
// is that of the nearest ancestor with a RectTransform, or the root rectangle
// of the nearest canvas, whichever comes first; the RectTransform on a
// canvas's own object is the root rectangle itself and its fields are
// ignored. Outside any canvas the parent is an empty rectangle at the origin
// and a canvas unit is one pixel.
//
// The layout reads the object's local scale (x and y, about the pivot, and
// inherited by the subtree, as the scale transitions of views need) but
// ignores its local position and rotation: UI placement lives here only. Use
// localPosition()/setLocalPosition() below to read or move the pivot
// relative to the parent's pivot.
class RectTransform : public Component {
  public:
    // Fractions of the parent rectangle; equal corners anchor to a point,
    // different ones stretch with the parent.
    Vec2 anchorMin{0.5f, 0.5f};
    Vec2 anchorMax{0.5f, 0.5f};
    // The point of this rectangle (fractions of its size) that
    // anchoredPosition places, and about which it scales.
    Vec2 pivot{0.5f, 0.5f};
    // From the anchors' reference point (the pivot's place between them) to
    // the pivot, in parent units.
    Vec2 anchoredPosition{0.0f, 0.0f};
    // The size beyond the anchors' span: the whole size for point anchors.
    Vec2 sizeDelta{100.0f, 100.0f};

    // Unscaled size, as designers read width and height.
    Vec2 size() const;
    // The size it has inside a parent of `parentSize`: for laying out many
    // children of one parent, whose size is then worked out once.
    Vec2 sizeIn(Vec2 parentSize) const { return parentSize * (anchorMax - anchorMin) + sizeDelta; }
    // In canvas units, scale included.
    Rect canvasRect() const;
    // In screen pixels.
    Rect screenRect() const;
    // The nearest canvas at or above this object; nullptr outside a canvas.
    Canvas* canvas() const;

    // The pivot's offset from the parent rectangle's pivot, in parent units
    // (z is always 0). Setting it moves anchoredPosition by the difference.
    Vec3 localPosition() const;
    void setLocalPosition(Vec3 position);

    // Sets both anchors and the size so that the rectangle fills its parent.
    void stretchToParent();
};

// The rectangle a UI element occupies and the map from its own units to
// canvas units: canvas = offset + own * scale.
struct UiFrame {
    Rect rect;
    Vec2 pivot{0.5f, 0.5f};
    Vec2 offset{0.0f};
    Vec2 scale{1.0f};

    Vec2 toCanvas(Vec2 p) const { return offset + p * scale; }
    Rect toCanvas(const Rect& r) const;
};

// The frame that children of `object` lay out against (the object's own
// frame when it has a RectTransform), and the canvas it belongs to.
UiFrame uiFrameOf(const SceneObject& object, Canvas** canvasOut = nullptr);

// A CanvasGroup acts on its object and the whole subtree below it: alphas
// multiply down the hierarchy, and a group that is not interactable (or does
// not block raycasts) switches that off for everything below. Disabled groups
// count for nothing. Animation clips drive the alpha through a "groupAlpha"
// curve or a float curve named "alpha".
class CanvasGroup : public Component, public AnimatedProperties {
  public:
    float alpha = 1.0f;
    bool interactable = true;
    bool blocksRaycasts = true;

    bool setAnimatedFloat(std::string_view name, float value) override;
    bool setAnimatedGroupAlpha(float value) override {
        alpha = value;
        return true;
    }

    // The product of the enabled groups' alphas at and above `object`, clamped to 0..1.
    static float alphaAt(const SceneObject& object);
    static bool interactableAt(const SceneObject& object);
    static bool blocksRaycastsAt(const SceneObject& object);
};

// Something drawn in a UI rectangle. It needs a RectTransform on the same
// object to have a place; without one it is neither drawn nor hit. Float
// curves named "color.r", "color.g", "color.b" and "color.a" drive its colour.
class Graphic : public Component, public AnimatedProperties {
  public:
    Color color{1.0f, 1.0f, 1.0f, 1.0f};
    // Whether it catches touches (see uiRaycast).
    bool raycastTarget = true;

    RectTransform* rectTransform() const;
    // color.a times the groups' alphas.
    float effectiveAlpha() const;
    // The part of `rect` (its rectangle, in any units) that is drawn and hit.
    virtual Rect drawnRect(const Rect& rect) const { return rect; }

    bool setAnimatedFloat(std::string_view name, float value) override;
};

enum class FillMethod : std::uint8_t { Horizontal, Vertical, Radial360 };

// A picture (or a plain coloured rectangle when the sprite is empty). A float
// curve named "fillAmount" drives the fill.
class Image : public Graphic {
  public:
    Sprite sprite;
    FillMethod fillMethod = FillMethod::Horizontal;
    // Horizontal and vertical fills grow from the left or bottom edge, or
    // from the right or top edge when set. A radial fill starts at the top
    // and turns clockwise.
    bool fillFromEnd = false;
    // Draws the sprite at its own aspect ratio, centred in the rectangle.
    bool preserveAspect = false;

    float fillAmount() const { return m_fillAmount; }
    // Clamped to 0..1; not a number gives 0.
    void setFillAmount(float amount) { m_fillAmount = clamp01(amount); }

    // Horizontal and vertical fills draw and catch touches on the filled
    // part only; a radial fill uses the whole rectangle unless it is empty.
    Rect drawnRect(const Rect& rect) const override;

    bool setAnimatedFloat(std::string_view name, float value) override;

  private:
    float m_fillAmount = 1.0f;
};

enum class TextAlign : std::uint8_t {
    TopLeft,
    Top,
    TopRight,
    Left,
    Center,
    Right,
    BottomLeft,
    Bottom,
    BottomRight,
};

// A plain label: the text is drawn as it is, tags included.
class Text : public Graphic {
  public:
    std::string text;
    float fontSize = 36.0f;
    TextAlign alignment = TextAlign::Center;
};

// A label whose text carries rich-text tags (engine/rich_text.h). The runs
// are parsed when the text or the size is set, never per frame.
class RichText : public Graphic {
  public:
    TextAlign alignment = TextAlign::Center;

    const std::string& text() const { return m_content.text(); }
    void setText(std::string_view text) { m_content.setText(text); }
    float fontSize() const { return m_content.fontSize(); }
    void setFontSize(float size) { m_content.setFontSize(size); }
    const std::vector<TextRun>& runs() const { return m_content.runs(); }
    std::string plainText() const { return m_content.plainText(); }
    // A run's colour: its tag's, else the label's current colour.
    Color runColor(const TextRun& run) const { return run.colorTagged ? run.color : color; }

  private:
    RichTextContent m_content;
};

// A rich-text label placed in the 3D scene at its object's world pose
// (position, rotation, lossy scale); fontSize is in world units per line.
// It is not part of any canvas and is never hit by uiRaycast.
class WorldText : public Component {
  public:
    Color color{1.0f, 1.0f, 1.0f, 1.0f};
    TextAlign alignment = TextAlign::Center;

    WorldText() { m_content.setFontSize(1.0f); }

    const std::string& text() const { return m_content.text(); }
    void setText(std::string_view text) { m_content.setText(text); }
    float fontSize() const { return m_content.fontSize(); }
    void setFontSize(float size) { m_content.setFontSize(size); }
    const std::vector<TextRun>& runs() const { return m_content.runs(); }
    std::string plainText() const { return m_content.plainText(); }
    Color runColor(const TextRun& run) const { return run.colorTagged ? run.color : color; }

  private:
    RichTextContent m_content;
};

// What a press or a change calls, as scene data binds it: the named operation
// on one component, or on every component of an object that has it
// (SceneObject::sendMessage), with a fixed argument.
struct UiBinding {
    Ref<Component> target{};
    Ref<SceneObject> targetObject{};  // used when target is empty
    std::string operation{};
    OperationArg argument{};
};

// A pressable control. press() comes from the touch or keyboard front end
// (see uiPress) and from tests.
class Button : public Component {
  public:
    bool interactable = true;
    // Called in order on each press. A binding whose target is gone is logged
    // and skipped; the others still run.
    std::vector<UiBinding> onClick;
    // For code that listens, called after the bindings.
    std::function<void()> clicked;

    // Interactable, live, and not inside a group that is not interactable.
    bool isInteractable() const;
    // Returns whether the press happened; a press on a button that is not
    // interactable does nothing.
    bool press();

  protected:
    void remapRefs(RefRemapper& remap) override;
};

enum class SliderDirection : std::uint8_t { LeftToRight, RightToLeft, BottomToTop, TopToBottom };

// A value between a minimum and a maximum. fillRect and handleRect, when set,
// follow the value: the fill's anchors span from the start to the value, the
// handle's anchors sit at it.
class Slider : public Component {
  public:
    bool interactable = true;
    SliderDirection direction = SliderDirection::LeftToRight;
    Ref<RectTransform> fillRect;
    Ref<RectTransform> handleRect;
    // Called with the new value whenever it changes, whatever changed it
    // except setValueWithoutNotify.
    std::function<void(float)> onValueChanged;

    float minValue() const { return m_min; }
    float maxValue() const { return m_max; }
    // The value is re-clamped (and whole numbers re-applied) after each of these.
    void setMinValue(float v);
    void setMaxValue(float v);
    bool wholeNumbers() const { return m_wholeNumbers; }
    void setWholeNumbers(bool whole);

    float value() const { return m_value; }
    // Clamped between the bounds (either may be the larger), rounded to the
    // nearest whole number when wholeNumbers is set. Not a number is refused
    // (logged).
    void setValue(float v);
    void setValueWithoutNotify(float v);
    // Where the value lies from minValue (0) to maxValue (1).
    float normalizedValue() const;
    void setNormalizedValue(float f);

    void awake() override { updateVisuals(); }

  protected:
    void remapRefs(RefRemapper& remap) override;

  private:
    void assign(float v, bool notify);
    float constrain(float v) const;
    void updateVisuals();

    float m_min = 0.0f;
    float m_max = 1.0f;
    float m_value = 0.0f;
    bool m_wholeNumbers = false;
};

// ---- hit testing and drawing order ------------------------------------------
//
// Drawing order: canvases in their order, and within a canvas its subtree
// depth-first, a parent before its children and children in sibling order;
// what is drawn later is on top. Objects inactive in the hierarchy and
// graphics that are not live are skipped.

// The top-most live graphic with raycastTarget whose drawn rectangle contains
// the point (screen pixels from the bottom-left), outside any group that does
// not block raycasts; nullptr when there is none.
Graphic* uiRaycast(Engine& engine, Vec2 screenPixels);
// Whether uiRaycast finds anything: the touch input's over-UI test.
bool isOverUi(Engine& engine, Vec2 screenPixels);
// The button a touch at the point would press: the one on the top-most
// graphic's object or its nearest ancestor that has one, when it is
// interactable; nullptr otherwise. A button covered by another window's
// panel is not under the point, whatever its own state.
Button* uiButtonAt(Engine& engine, Vec2 screenPixels);
// Presses uiButtonAt(point). Returns whether a button was pressed.
bool uiPress(Engine& engine, Vec2 screenPixels);
// Whether a tap on the middle of the button's own graphic would press it: it
// is interactable, drawn, and nothing of a window above covers it. Keyboard
// focus moves among these buttons only.
bool uiReachable(Engine& engine, const Button& button);

struct UiDrawItem {
    Graphic* graphic = nullptr;
    Rect screenRect;  // the drawn part, in pixels
    float alpha = 1.0f;
};
// Fills `out` (cleared first) with the live graphics in drawing order. It
// reuses out's storage, so a front end that keeps the vector does not allocate
// per frame.
void collectUiDrawList(Engine& engine, std::vector<UiDrawItem>& out);
// The graphics of the canvases at or below `root` as they would be drawn if
// every object and graphic there were active (alpha as authored), in drawing
// order per canvas: what a hidden window will show, to prepare its art.
void collectHiddenUi(const SceneObject& root, std::vector<UiDrawItem>& out);
// The button keyboard focus moves to from `current` (null: none yet): the next
// reachable button in drawing order, wrapping round to the first; null when no
// button is reachable. `scratch` is the caller's kept draw list, refilled.
Button* nextUiFocus(Engine& engine, const Button* current, std::vector<UiDrawItem>& scratch);

// ---- presses by touch -------------------------------------------------------

// Turns taps into button presses, as a phone does: a touch that goes down on
// an interactable button and lifts on the same button, never having moved
// further from where it went down than the slop, presses it once, in the
// frame of the lift. A touch that lifts elsewhere, or strays further on the
// way, presses nothing. It also gives the touch input its over-UI test, so
// that handlers which ignore touches over UI (swipes, drags of the scene)
// never see a tap as one of theirs.
//
// Every source of touches presses through here: the platform's mouse and
// fingers, and TouchInjector's taps for bots and tests.
class UiTouch : public EngineService {
  public:
    struct Settings {
        // As a fraction of the screen's shorter side.
        float slop = 0.03f;
    };

    UiTouch(Engine& engine, Settings settings);
    UiTouch(const UiTouch&) = delete;
    UiTouch& operator=(const UiTouch&) = delete;

    // The engine's UiTouch, added (with these settings) on first use.
    static UiTouch& install(Engine& engine);
    static UiTouch& install(Engine& engine, Settings settings);

    // The button the touch now down went down on, while it may still press it.
    Button* armed() const { return m_armed.get(); }

  private:
    float slopPixels() const;

    Engine& m_engine;
    Settings m_settings;
    Ref<Button> m_armed;
    Vec2 m_start{0.0f};
    TouchSubscription m_onStart;
    TouchSubscription m_onHeld;
    TouchSubscription m_onEnd;
};

}  // namespace engine
