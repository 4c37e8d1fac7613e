/*
 * Lays out UI rectangles under canvases, then draws up lists of graphics and resolves touches from
 * that same layout. An object's frame is built from its parent's, down from the nearest canvas,
 * and walk() carries frame, group alpha and hit blocking through a subtree. Draw lists, hit tests
 * and focus changes share this walk, so what is drawn later is also hit first. Layout happens in
 * canvas units; the canvas's scale factor converts to and from screen pixels. Live canvases sit in
 * a registry that Canvas::all() sorts on each call, and UiTouch turns touch events into button
 * presses through the hit test.
 */
#include "engine/ui.h"

#include <algorithm>
#include <cmath>

#include "engine/camera.h"
#include "engine/log.h"
#include "engine/scene_object.h"

namespace engine {
namespace {

// Holds plain pointers, so a canvas has to take itself out: Canvas::onEnable adds it and
// Canvas::onDisable erases it. Canvas::all() reorders this same list.
class CanvasRegistry : public EngineService {
  public:
    std::vector<Canvas*> canvases;  // in the order they went live
};

CanvasRegistry& registry(Engine& engine) {
    if (auto* r = engine.findService<CanvasRegistry>()) {
        return *r;
    }
    return engine.addService<CanvasRegistry>();
}

// NaN fails the comparisons and infinity fails isfinite, so a vector that passes can be divided
// by.
bool finitePositive(Vec2 v) {
    return v.x > 0.0f && v.y > 0.0f && std::isfinite(v.x) && std::isfinite(v.y);
}

// Components of one object, by type, without allocating.
template <class T, class F>
void forEach(const SceneObject& o, F&& f) {
    for (std::size_t i = 0; i < o.componentCount(); ++i) {
        Component* c = o.componentAt(i);
        if (c != nullptr && c->alive()) {
            // A type with a kind bit of its own is matched by a mask test and a static cast; the
            // others need the slower dynamic_cast.
            if constexpr (kind::exact<T>() != 0) {
                if ((c->kinds() & kind::exact<T>()) != 0) {
                    f(*static_cast<T*>(c));
                }
            } else if (T* t = dynamic_cast<T*>(c)) {
                f(*t);
            }
        }
    }
}

UiFrame rootFrame(const Canvas& canvas) {
    UiFrame f;
    f.rect = canvas.rootRect();
    return f;
}

// Where rt's pivot lands in its parent's rectangle, and its own rectangle.
struct ChildRect {
    Vec2 pivotPos;
    Rect rect;
};

// Anchors are fractions of the parent, and sizeDelta adds to the span between them. With a parent
// from 0 to 100, both anchors and the pivot at 0.5, anchoredPosition 10 and sizeDelta 20, the
// pivot lands at 60 and the rectangle runs from 50 to 70. With anchors 0 and 1, no shift and
// sizeDelta -10, it runs from 5 to 95.
ChildRect childRect(const Rect& parent, const RectTransform& rt) {
    const Vec2 aMin = parent.min + parent.size * rt.anchorMin;
    const Vec2 aMax = parent.min + parent.size * rt.anchorMax;
    const Vec2 size = aMax - aMin + rt.sizeDelta;
    const Vec2 pivotPos = aMin + (aMax - aMin) * rt.pivot + rt.anchoredPosition;
    return {pivotPos, Rect{pivotPos - size * rt.pivot, size}};
}

UiFrame childFrame(const UiFrame& parent, const RectTransform& rt) {
    const Vec3 scale3 = rt.object().localScale();
    const Vec2 s(scale3.x, scale3.y);
    const auto [pivotPos, rect] = childRect(parent.rect, rt);
    UiFrame f;
    f.rect = rect;
    f.pivot = rt.pivot;
    // Own units equal the parent's at scale 1; scaling happens about the pivot.
    f.offset = parent.offset + parent.scale * pivotPos * (Vec2(1.0f) - s);
    f.scale = parent.scale * s;
    return f;
}

Canvas* canvasOn(const SceneObject& o) {
    return o.getComponent<Canvas>();
}

// The frame `rt` lays out against.
UiFrame parentFrameOf(const RectTransform& rt) {
    const SceneObject* parent = rt.object().parent();
    return parent != nullptr ? uiFrameOf(*parent) : UiFrame{};
}

// The rectangle of uiFrameOf alone: layout code asks for sizes many times
// a frame, and a rectangle does not depend on the offsets and scales above it.
Rect uiRectOf(const SceneObject& object) {
    // A canvas ends the climb, because its rectangle comes from the screen and not from its
    // parent.
    if (const Canvas* c = canvasOn(object)) {
        return c->rootRect();
    }
    const SceneObject* parent = object.parent();
    const Rect parentRect = parent != nullptr ? uiRectOf(*parent) : UiFrame{}.rect;
    if (const RectTransform* rt = object.getComponent<RectTransform>()) {
        return childRect(parentRect, *rt).rect;
    }
    // An object without a RectTransform passes its parent's rectangle on, so plain grouping
    // objects do not disturb the layout.
    return parentRect;
}

UiFrame ownFrame(const RectTransform& rt) {
    if (Canvas* c = canvasOn(rt.object())) {
        return rootFrame(*c);
    }
    return childFrame(parentFrameOf(rt), rt);
}

// Walks a canvas's subtree in drawing order and hands every live graphic to
// `visit` with its drawn rectangle in canvas units, its alpha and whether it
// may be hit.
// With kHitsOnly, subtrees that cannot be hit (under a group that blocks no
// raycasts) are not walked: what a hit test needs, which runs for every touch
// event.
template <bool kHitsOnly, class Visit, bool kHiddenToo = false>
void walk(const SceneObject& o, const UiFrame& parentFrame, const Canvas& canvas, float alpha,
          bool blocks, Visit& visit) {
    // Skipping here drops the whole subtree. The hidden walk goes on, so that a window can be laid
    // out while it is inactive.
    if (!kHiddenToo && !o.activeInHierarchy()) {
        return;
    }
    UiFrame frame = parentFrame;
    // This canvas is tested for first; otherwise the walk would take its own starting object for a
    // nested canvas and return at once.
    if (&o == &canvas.object()) {
        frame = rootFrame(canvas);
    } else if (canvasOn(o) != nullptr) {
        return;  // a root of its own, walked with its own canvas
    } else if (const RectTransform* rt = o.getComponent<RectTransform>()) {
        frame = childFrame(parentFrame, *rt);
    }
    // alpha and blocks are this call's own copies, so a group acts on this object and its
    // descendants but not on its siblings. Nested groups multiply: 0.5 inside 0.5 gives 0.25.
    forEach<CanvasGroup>(o, [&](CanvasGroup& g) {
        if (g.enabled()) {
            alpha *= clamp01(g.alpha);
            blocks = blocks && g.blocksRaycasts;
        }
    });
    if constexpr (kHitsOnly) {
        // Nothing further down can turn `blocks` true again, as groups only combine it with &&.
        if (!blocks) {
            return;
        }
    }
    const bool hasRect = o.getComponent<RectTransform>() != nullptr;
    forEach<Graphic>(o, [&](Graphic& g) {
        // isActiveAndEnabled() would reject graphics under an inactive object, so the hidden walk
        // asks only for the graphic's own switch.
        if (hasRect && (kHiddenToo ? g.enabled() : g.isActiveAndEnabled())) {
            visit(g, g.drawnRect(frame.toCanvas(frame.rect)), alpha * clamp01(g.color.a),
                  blocks && g.raycastTarget);
        }
    });
    // Children come after their parent's graphics and in list order, which puts them on top of the
    // parent and of earlier siblings. Hit testing relies on this order.
    for (const SceneObject* child : o.children()) {
        walk<kHitsOnly, Visit, kHiddenToo>(*child, frame, canvas, alpha, blocks, visit);
    }
}

template <class Visit>
void walkHidden(const SceneObject& o, Visit& visit) {
    // The search goes through all descendants, including those the canvas's walk has just covered,
    // since another canvas may sit at any depth below.
    if (const Canvas* c = canvasOn(o)) {
        auto perCanvas = [&](Graphic& g, const Rect& r, float a, bool) { visit(*c, g, r, a); };
        walk<false, decltype(perCanvas), true>(o, UiFrame{}, *c, 1.0f, true, perCanvas);
    }
    // A canvas's walk stops at the canvases below it, so each is walked once.
    for (const SceneObject* child : o.children()) {
        walkHidden(*child, visit);
    }
}

template <bool kHitsOnly = false, class Visit>
void walkAll(Engine& engine, Visit&& visit) {
    // The list comes sorted by sortOrder, and each canvas is finished before the next begins, so a
    // higher canvas's graphics are visited later.
    const std::vector<Canvas*>& canvases = Canvas::all(engine);
    // Indexed: a visitor must not change the list, but a stale size must not crash either.
    for (std::size_t i = 0; i < canvases.size(); ++i) {
        const Canvas& c = *canvases[i];
        auto perCanvas = [&](Graphic& g, const Rect& r, float a, bool hittable) {
            visit(c, g, r, a, hittable);
        };
        walk<kHitsOnly>(c.object(), UiFrame{}, c, 1.0f, true, perCanvas);
    }
}

}  // namespace

// ---- Canvas ------------------------------------------------------------------

Vec2 Canvas::screenSize() const {
    const Screen* s = engine().findService<Screen>();
    const Screen defaults;
    // Without a Screen service a default-constructed Screen stands in. Negative sizes count as 0.
    const Screen& use = s != nullptr ? *s : defaults;
    return Vec2(static_cast<float>(std::max(use.width, 0)),
                static_cast<float>(std::max(use.height, 0)));
}

float Canvas::scaleFactor() const {
    if (!finitePositive(referenceResolution)) {
        return 1.0f;
    }
    // For a reference of 1920x1080 on a 960x1080 screen the ratios are 0.5 and 1: MatchWidth gives
    // 0.5, MatchHeight gives 1, and Fit and Expand take the smaller, 0.5, so that the whole
    // reference area fits.
    const Vec2 ratio = screenSize() / referenceResolution;
    switch (scaleMode) {
        case CanvasScaleMode::MatchWidth:
            return ratio.x;
        case CanvasScaleMode::MatchHeight:
            return ratio.y;
        case CanvasScaleMode::Fit:
        case CanvasScaleMode::Expand:
            break;
    }
    return std::min(ratio.x, ratio.y);
}

Vec2 Canvas::screenToCanvas(Vec2 screenPoint) const {
    const float f = scaleFactor();
    // A screen of zero size gives a factor of 0; the origin is returned then instead of a division
    // by zero.
    return f > 0.0f ? screenPoint / f : Vec2(0.0f);
}

Rect Canvas::rootRect() const {
    const Vec2 screen = screenToCanvas(screenSize());
    // Fit keeps the root at exactly the reference size and centres it. A reference of 800x600 on a
    // 1600x600 screen has factor 1 and a root starting at x = 400, while the other modes would
    // make the root the full 1600 wide.
    if (scaleMode == CanvasScaleMode::Fit && finitePositive(referenceResolution)) {
        return Rect{(screen - referenceResolution) * 0.5f, referenceResolution};
    }
    return Rect{Vec2(0.0f), screen};
}

// Sorts on each call because sortOrder can change at any time without the registry hearing of it.
// On a list already in order this is a single pass. The result is the registry's own list, so
// enabling or disabling a canvas while going through it changes it underfoot.
const std::vector<Canvas*>& Canvas::all(Engine& engine) {
    std::vector<Canvas*>& list = registry(engine).canvases;
    // Insertion sort: stable (ties keep their going-live order), and no
    // allocation, since hit tests run on every touch.
    for (std::size_t i = 1; i < list.size(); ++i) {
        Canvas* c = list[i];
        std::size_t j = i;
        // The strict comparison leaves equal orders alone. For orders 0, 2, 1 the 2 moves up one
        // place and the 1 drops into the gap.
        while (j > 0 && list[j - 1]->sortOrder > c->sortOrder) {
            list[j] = list[j - 1];
            --j;
        }
        list[j] = c;
    }
    return list;
}

void Canvas::onEnable() {
    if (!finitePositive(referenceResolution)) {
        Log::write("Canvas '" + object().name() + "': referenceResolution (" +
                   std::to_string(referenceResolution.x) + ", " +
                   std::to_string(referenceResolution.y) +
                   ") is not a positive size; using a scale factor of 1");
    }
    registry(engine()).canvases.push_back(this);
}

void Canvas::onDisable() {
    std::erase(registry(engine()).canvases, this);
}

// ---- RectTransform -------------------------------------------------------------

Rect UiFrame::toCanvas(const Rect& r) const {
    const Vec2 a = toCanvas(r.min);
    const Vec2 b = toCanvas(r.max());
    const Vec2 lo = glm::min(a, b);  // a negative scale flips the corners
    return Rect{lo, glm::max(a, b) - lo};
}

// Climbs to the nearest canvas and builds the frames on the way back down. canvasOut is written
// where the climb ends: with that canvas, or with null when the topmost object has none.
UiFrame uiFrameOf(const SceneObject& object, Canvas** canvasOut) {
    if (Canvas* c = canvasOn(object)) {
        if (canvasOut != nullptr) {
            *canvasOut = c;
        }
        return rootFrame(*c);
    }
    const SceneObject* parent = object.parent();
    UiFrame parentFrame;
    if (parent != nullptr) {
        parentFrame = uiFrameOf(*parent, canvasOut);
    } else if (canvasOut != nullptr) {
        *canvasOut = nullptr;
    }
    if (const RectTransform* rt = object.getComponent<RectTransform>()) {
        return childFrame(parentFrame, *rt);
    }
    return parentFrame;
}

// The size is in the object's own units, before any scale on it or above it; canvasRect() is the
// one that includes scales.
Vec2 RectTransform::size() const {
    if (const Canvas* c = canvasOn(object())) {
        return c->rootRect().size;
    }
    const SceneObject* parent = object().parent();
    return childRect(parent != nullptr ? uiRectOf(*parent) : UiFrame{}.rect, *this).rect.size;
}

Rect RectTransform::canvasRect() const {
    const UiFrame f = ownFrame(*this);
    return f.toCanvas(f.rect);
}

Rect RectTransform::screenRect() const {
    const Rect r = canvasRect();
    const Canvas* c = canvas();
    const float f = c != nullptr ? c->scaleFactor() : 1.0f;
    // Canvas units start at the screen's origin, even in Fit mode where rootRect() carries the
    // margin, so multiplying is enough.
    return Rect{r.min * f, r.size * f};
}

Canvas* RectTransform::canvas() const {
    for (const SceneObject* o = &object(); o != nullptr; o = o->parent()) {
        if (Canvas* c = canvasOn(*o)) {
            return c;
        }
    }
    return nullptr;
}

// Measured from the parent's pivot to this one, in the parent's units. With a parent from 0 to 100
// whose pivot is 0.5 and an own pivot at 60, the result is 10. On a canvas's object it is zero, as
// the screen decides the place.
Vec3 RectTransform::localPosition() const {
    if (canvasOn(object()) != nullptr) {
        return Vec3(0.0f);
    }
    const UiFrame parent = parentFrameOf(*this);
    const UiFrame own = childFrame(parent, *this);
    const Vec2 pivotPos = own.rect.min + own.rect.size * pivot;
    const Vec2 parentPivot = parent.rect.min + parent.rect.size * parent.pivot;
    const Vec2 p = pivotPos - parentPivot;
    return Vec3(p.x, p.y, 0.0f);
}

void RectTransform::setLocalPosition(Vec3 position) {
    const Vec3 now = localPosition();
    // anchoredPosition moves the pivot one for one, so adding the difference reaches the target
    // without touching anchors or size. z has no place in this layout and is dropped.
    anchoredPosition += Vec2(position.x - now.x, position.y - now.y);
}

// Gives exactly the parent's rectangle whatever the pivot is, because the pivot's share of the
// size cancels out. Pivot and scale are left as they are.
void RectTransform::stretchToParent() {
    anchorMin = Vec2(0.0f);
    anchorMax = Vec2(1.0f);
    anchoredPosition = Vec2(0.0f);
    sizeDelta = Vec2(0.0f);
}

// ---- CanvasGroup -------------------------------------------------------------

float CanvasGroup::alphaAt(const SceneObject& object) {
    float a = 1.0f;
    // Starts at the object itself and goes on past canvases up to the topmost parent.
    for (const SceneObject* o = &object; o != nullptr; o = o->parent()) {
        forEach<CanvasGroup>(*o, [&](CanvasGroup& g) {
            if (g.enabled()) {
                a *= clamp01(g.alpha);
            }
        });
    }
    return a;
}

bool CanvasGroup::interactableAt(const SceneObject& object) {
    bool ok = true;
    // One enabled group that is not interactable decides the answer, so the climb stops there.
    for (const SceneObject* o = &object; o != nullptr && ok; o = o->parent()) {
        forEach<CanvasGroup>(*o,
                             [&](CanvasGroup& g) { ok = ok && !(g.enabled() && !g.interactable); });
    }
    return ok;
}

bool CanvasGroup::blocksRaycastsAt(const SceneObject& object) {
    bool ok = true;
    for (const SceneObject* o = &object; o != nullptr && ok; o = o->parent()) {
        forEach<CanvasGroup>(
            *o, [&](CanvasGroup& g) { ok = ok && !(g.enabled() && !g.blocksRaycasts); });
    }
    return ok;
}

bool CanvasGroup::setAnimatedFloat(std::string_view name, float value) {
    if (name == "alpha") {
        // Stored unclamped; the code that reads it clamps to 0..1.
        alpha = value;
        return true;
    }
    return false;
}

// ---- graphics ----------------------------------------------------------------

bool Graphic::setAnimatedFloat(std::string_view name, float value) {
    float* channel = name == "color.r"   ? &color.r
                     : name == "color.g" ? &color.g
                     : name == "color.b" ? &color.b
                     : name == "color.a" ? &color.a
                                         : nullptr;
    if (channel == nullptr) {
        return false;
    }
    *channel = value;
    return true;
}

bool Image::setAnimatedFloat(std::string_view name, float value) {
    if (name == "fillAmount") {
        // Goes through the setter rather than writing the field as the colour channels do.
        setFillAmount(value);
        return true;
    }
    return Graphic::setAnimatedFloat(name, value);
}

RectTransform* Graphic::rectTransform() const {
    return object().getComponent<RectTransform>();
}

float Graphic::effectiveAlpha() const {
    return clamp01(color.a) * CanvasGroup::alphaAt(object());
}

// Fits the aspect first and cuts the fill from the fitted rectangle, so a partial fill measures
// the visible picture and not the empty margins. Hit tests use the result too: the unfilled part
// of a bar takes no touches.
Rect Image::drawnRect(const Rect& rect) const {
    Rect r = rect;
    if (preserveAspect) {
        Vec2 native(sprite.rect.z, sprite.rect.w);
        // A sprite without a usable rectangle of its own falls back to the size of its whole
        // texture.
        if (!finitePositive(native) && sprite.texture) {
            native = Vec2(static_cast<float>(sprite.texture->width()),
                          static_cast<float>(sprite.texture->height()));
        }
        if (finitePositive(native) && finitePositive(r.size)) {
            const float aspect = native.x / native.y;
            // The tighter side decides. A square picture in a 200x100 rectangle has aspect 1
            // against 2, so it becomes 100x100 and is centred 50 units in.
            const Vec2 fitted = r.size.x / r.size.y > aspect ? Vec2(r.size.y * aspect, r.size.y)
                                                             : Vec2(r.size.x, r.size.x / aspect);
            r = Rect{r.center() - fitted * 0.5f, fitted};
        }
    }
    switch (fillMethod) {
        case FillMethod::Horizontal: {
            // At a fill of 0.25 a width of 200 becomes 50; with fillFromEnd the left edge also
            // moves by 150, so the right edge stays put.
            const float w = r.size.x * m_fillAmount;
            if (fillFromEnd) {
                r.min.x += r.size.x - w;
            }
            r.size.x = w;
            break;
        }
        case FillMethod::Vertical: {
            const float h = r.size.y * m_fillAmount;
            if (fillFromEnd) {
                r.min.y += r.size.y - h;
            }
            r.size.y = h;
            break;
        }
        case FillMethod::Radial360:
            // A radial fill keeps its full rectangle at any amount above 0. At 0 it gets no size,
            // which makes the hit test pass over it.
            if (m_fillAmount <= 0.0f) {
                r.size = Vec2(0.0f);
            }
            break;
    }
    return r;
}

// ---- Button ------------------------------------------------------------------

bool Button::isInteractable() const {
    return interactable && isActiveAndEnabled() && CanvasGroup::interactableAt(object());
}

// Returns whether the press was accepted, not whether the operations worked: a missing target is
// logged and the remaining bindings still run. Bindings run first, then `clicked`.
bool Button::press() {
    if (!isInteractable()) {
        return false;
    }
    // Indexed and copied: a called operation may change this list.
    for (std::size_t i = 0; i < onClick.size(); ++i) {
        const UiBinding b = onClick[i];
        // A component target wins over targetObject, which is asked only when there is no live
        // component.
        if (Component* c = b.target.get()) {
            c->callOperation(b.operation, b.argument);
        } else if (SceneObject* o = b.targetObject.get()) {
            if (!o->sendMessage(b.operation, b.argument)) {
                Log::write("Button '" + object().name() + "': no component of object '" +
                           o->name() + "' has operation '" + b.operation + "'");
            }
        } else {
            Log::write("Button '" + object().name() + "': the target of operation '" + b.operation +
                       "' is gone (destroyed or never set); skipped");
        }
    }
    if (clicked) {
        // Runs a copy, since the listener may assign `clicked` and would otherwise destroy the
        // function it is running in.
        const std::function<void()> listener = clicked;
        listener();
    }
    return true;
}

void Button::remapRefs(RefRemapper& remap) {
    for (UiBinding& b : onClick) {
        remap(b.target);
        remap(b.targetObject);
    }
}

// ---- Slider ------------------------------------------------------------------

namespace {
// NaN has to be stopped before assign(): std::clamp lets it through, and as it differs even from
// itself, each later comparison would report a change.
bool refuseNaN(const Component& c, const char* field, float v) {
    if (std::isnan(v)) {
        Log::write("Slider '" + c.object().name() + "': " + field +
                   " is not a number; kept the old value");
        return true;
    }
    return false;
}
}  // namespace

void Slider::setMinValue(float v) {
    if (refuseNaN(*this, "minValue", v)) {
        return;
    }
    m_min = v;
    // Assigning the current value again pulls it inside the new bounds, which can notify: a value
    // of 2 with a maximum of 10 becomes 5 when the minimum is set to 5.
    assign(m_value, true);
}

void Slider::setMaxValue(float v) {
    if (refuseNaN(*this, "maxValue", v)) {
        return;
    }
    m_max = v;
    assign(m_value, true);
}

void Slider::setWholeNumbers(bool whole) {
    m_wholeNumbers = whole;
    assign(m_value, true);
}

void Slider::setValue(float v) {
    if (!refuseNaN(*this, "value", v)) {
        assign(v, true);
    }
}

void Slider::setValueWithoutNotify(float v) {
    if (!refuseNaN(*this, "value", v)) {
        assign(v, false);
    }
}

float Slider::normalizedValue() const {
    // Equal bounds would divide zero by zero. Reversed bounds work: from 10 to 0, a value of 8
    // gives -2 / -10 = 0.2.
    if (m_min == m_max) {
        return 0.0f;
    }
    return clamp01((m_value - m_min) / (m_max - m_min));
}

void Slider::setNormalizedValue(float f) {
    if (!refuseNaN(*this, "normalizedValue", f)) {
        assign(m_min + (m_max - m_min) * clamp01(f), true);
    }
}

float Slider::constrain(float v) const {
    // The bounds may be set in either order, while std::clamp needs the lower one first.
    const float lo = std::min(m_min, m_max);
    const float hi = std::max(m_min, m_max);
    v = std::clamp(v, lo, hi);
    if (m_wholeNumbers) {
        const float r = std::round(v);
        if (r >= lo && r <= hi) {
            return r;
        }
        // The nearest whole number inside the bounds, when there is one.
        const float inside = r < lo ? std::ceil(lo) : std::floor(hi);
        return inside >= lo && inside <= hi ? inside : v;
    }
    return v;
}

// All value changes end here. The visuals are refreshed even when the value stays the same,
// because a moved bound changes its fraction. Value and visuals are up to date before the listener
// runs, so it can read the slider or set it again; setting an equal value does not notify, which
// ends such a loop.
void Slider::assign(float v, bool notify) {
    const float next = constrain(v);
    const bool changed = next != m_value;
    m_value = next;
    updateVisuals();
    if (changed && notify && onValueChanged) {
        const std::function<void(float)> listener = onValueChanged;
        listener(m_value);
    }
}

void Slider::updateVisuals() {
    // Moves only the anchors along the slider's axis and leaves the other axis alone. At n = 0.25
    // a left-to-right fill spans 0 to 0.25 with the handle at 0.25; right to left it spans 0.75 to
    // 1 with the handle at 0.75.
    const float n = normalizedValue();
    const bool reverse =
        direction == SliderDirection::RightToLeft || direction == SliderDirection::TopToBottom;
    const int axis =
        direction == SliderDirection::LeftToRight || direction == SliderDirection::RightToLeft ? 0
                                                                                               : 1;
    if (RectTransform* fill = fillRect.get()) {
        fill->anchorMin[axis] = reverse ? 1.0f - n : 0.0f;
        fill->anchorMax[axis] = reverse ? 1.0f : n;
    }
    if (RectTransform* handle = handleRect.get()) {
        handle->anchorMin[axis] = reverse ? 1.0f - n : n;
        handle->anchorMax[axis] = handle->anchorMin[axis];
    }
}

void Slider::remapRefs(RefRemapper& remap) {
    remap(fillRect);
    remap(handleRect);
}

// ---- hit testing -------------------------------------------------------------

Graphic* uiRaycast(Engine& engine, Vec2 screenPixels) {
    Graphic* top = nullptr;
    // The point in canvas units, once per canvas rather than per graphic.
    const Canvas* converted = nullptr;
    Vec2 point{0.0f};
    walkAll<true>(engine, [&](const Canvas& c, Graphic& g, const Rect& r, float, bool hittable) {
        // Written as !(x > 0) so that a NaN size is turned away as well.
        if (!hittable || !(r.size.x > 0.0f) || !(r.size.y > 0.0f)) {
            return;
        }
        if (converted != &c) {
            point = c.screenToCanvas(screenPixels);
            converted = &c;
        }
        if (r.contains(point)) {
            top = &g;  // later in drawing order is on top
        }
    });
    return top;
}

bool isOverUi(Engine& engine, Vec2 screenPixels) {
    return uiRaycast(engine, screenPixels) != nullptr;
}

// Only the topmost hit counts: a graphic that belongs to no button shields the buttons beneath it,
// and so does a button that cannot be pressed. A hit on a label or icon inside a button counts for
// that button.
Button* uiButtonAt(Engine& engine, Vec2 screenPixels) {
    Graphic* hit = uiRaycast(engine, screenPixels);
    Button* button = hit != nullptr ? hit->object().getComponentInParent<Button>() : nullptr;
    return button != nullptr && button->isInteractable() ? button : nullptr;
}

bool uiPress(Engine& engine, Vec2 screenPixels) {
    Button* button = uiButtonAt(engine, screenPixels);
    return button != nullptr && button->press();
}

bool uiReachable(Engine& engine, const Button& button) {
    if (!button.isInteractable()) {
        return false;
    }
    // The button's own face, else the first graphic below it that is drawn.
    const Graphic* face = nullptr;
    Rect faceRect;
    // Walks with hits and non-hits alike, as the face only has to be drawn; whether it can be
    // touched is settled by the last step.
    walkAll(engine, [&](const Canvas& c, Graphic& g, const Rect& r, float alpha, bool) {
        const bool own = &g.object() == &button.object();
        const bool below = g.object().getComponentInParent<Button>() == &button;
        if (alpha <= 0.0f || r.size.x <= 0.0f || r.size.y <= 0.0f || !below) {
            return;
        }
        // The first drawn graphic is kept, unless one on the button's own object turns up later.
        if (face == nullptr || (own && &face->object() != &button.object())) {
            face = &g;
            faceRect = Rect{r.min * c.scaleFactor(), r.size * c.scaleFactor()};
        }
    });
    // Tries a tap on the face's centre alone: a button covered there is out of reach even if its
    // edges show.
    return face != nullptr && uiButtonAt(engine, faceRect.center()) == &button;
}

Button* nextUiFocus(Engine& engine, const Button* current, std::vector<UiDrawItem>& scratch) {
    // Only what a tap could press: buttons of a screen covered by another
    // one (a panel over the menu) are out of reach of the keyboard too.
    collectUiDrawList(engine, scratch);
    Button* first = nullptr;
    Button* next = nullptr;
    // With no current button the search counts as past it from the start, so the first reachable
    // one is chosen.
    bool passed = current == nullptr;
    Button* last = nullptr;
    for (const UiDrawItem& item : scratch) {
        Button* b = item.graphic->object().getComponent<Button>();
        // Skips further graphics of the button just handled. The cheap tests come first because
        // uiReachable() walks the canvases again for each button.
        if (b == nullptr || b == last || item.alpha <= 0.0f || !uiReachable(engine, *b)) {
            continue;
        }
        last = b;
        if (first == nullptr) {
            first = b;
        }
        if (passed && next == nullptr && b != current) {
            next = b;
        }
        if (b == current) {
            passed = true;
        }
    }
    // Wraps around: with A, B and C reachable, B leads to C and C to A. A current button that is
    // no longer in the list also leads to the first, and with none reachable the result is null.
    return next != nullptr ? next : first;
}

// Rectangles come out in screen pixels and in drawing order. Fully transparent graphics are
// included, so callers have to look at alpha.
void collectUiDrawList(Engine& engine, std::vector<UiDrawItem>& out) {
    out.clear();
    walkAll(engine, [&](const Canvas& c, Graphic& g, const Rect& r, float alpha, bool) {
        const float f = c.scaleFactor();
        out.push_back(UiDrawItem{&g, Rect{r.min * f, r.size * f}, alpha});
    });
}

void collectHiddenUi(const SceneObject& root, std::vector<UiDrawItem>& out) {
    out.clear();
    auto visit = [&](const Canvas& c, Graphic& g, const Rect& r, float alpha) {
        const float f = c.scaleFactor();
        out.push_back(UiDrawItem{&g, Rect{r.min * f, r.size * f}, alpha});
    };
    // Inside a canvas (a window of the main canvas), from its place there.
    Canvas* above = nullptr;
    // This walk starts at root, so alpha begins at 1 and groups above root do not count.
    if (canvasOn(root) == nullptr && root.parent() != nullptr) {
        const UiFrame parentFrame = uiFrameOf(*root.parent(), &above);
        if (above != nullptr) {
            auto perCanvas = [&](Graphic& g, const Rect& r, float a, bool) {
                visit(*above, g, r, a);
            };
            walk<false, decltype(perCanvas), true>(root, parentFrame, *above, 1.0f, true,
                                                   perCanvas);
        }
    }
    // Adds the canvases at or below root, which the walk above stops at.
    walkHidden(root, visit);
}

// ---- UiTouch -----------------------------------------------------------------

UiTouch::UiTouch(Engine& engine, Settings settings) : m_engine(engine), m_settings(settings) {
    TouchInput& input = TouchInput::of(engine);
    input.setOverUiTest([&engine](Vec2 p) { return isOverUi(engine, p); });
    m_onStart = input.touchStart.subscribe([this](const TouchEvent& e) {
        // Remembers the button under the finger; it is pressed only when the touch ends on it.
        m_armed = uiButtonAt(m_engine, e.position);
        m_start = e.position;
    });
    m_onHeld = input.touchHeld.subscribe([this](const TouchEvent& e) {
        if (glm::length(e.position - m_start) > slopPixels()) {
            m_armed.reset();  // a drag that set out from a button is not a tap on it
        }
    });
    m_onEnd = input.touchEnd.subscribe([this](const TouchEvent& e) {
        Button* armed = m_armed.get();
        // Disarmed before pressing, so nothing the press sets off finds an old button still armed.
        m_armed.reset();
        // The distance is checked again, as the final position may be one that no held event
        // reported.
        if (armed != nullptr && glm::length(e.position - m_start) <= slopPixels() &&
            uiButtonAt(m_engine, e.position) == armed) {
            armed->press();
        }
    });
}

UiTouch& UiTouch::install(Engine& engine) {
    return install(engine, Settings{});
}

UiTouch& UiTouch::install(Engine& engine, Settings settings) {
    // A second install returns the existing service and ignores the settings passed.
    if (auto* u = engine.findService<UiTouch>()) {
        return *u;
    }
    return engine.addService<UiTouch>(engine, settings);
}

float UiTouch::slopPixels() const {
    const Screen* s = m_engine.findService<Screen>();
    const Screen defaults;
    const Screen& use = s != nullptr ? *s : defaults;
    // The slop is a fraction of the shorter screen side: 0.02 on 1920x1080 gives 21.6 pixels.
    return m_settings.slop * static_cast<float>(std::max(std::min(use.width, use.height), 0));
}

}  // namespace engine
