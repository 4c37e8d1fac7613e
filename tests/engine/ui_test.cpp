/*
 * Checks the UI from layout up to touch. Anchors, pivots and canvas scale turn into rectangles,
 * which drawing order and hit tests then use, and hits lead to buttons. Tests build small
 * hierarchies under one canvas, change public fields or the screen size, and read the results back
 * directly, mostly without stepping the engine; taps and the animation need frames. Rectangles are
 * in canvas units or screen pixels, which differ by the canvas's scale factor. Sliders, labels and
 * animated properties are covered at the end.
 */
#include "engine/ui.h"

#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/animation_controller.h"
#include "engine/animator.h"
#include "engine/camera.h"
#include "engine/log.h"

namespace engine {
namespace {

// Compares corner and size within a thousandth of a unit, since scaled layouts do not come out
// exact. `what` names the case in a failure.
void expectRect(const Rect& got, Vec2 min, Vec2 size, const std::string& what) {
    EXPECT_NEAR(got.min.x, min.x, 1e-3f) << what;
    EXPECT_NEAR(got.min.y, min.y, 1e-3f) << what;
    EXPECT_NEAR(got.size.x, size.x, 1e-3f) << what;
    EXPECT_NEAR(got.size.y, size.y, 1e-3f) << what;
}

// A canvas on a screen of settable size, and helpers that build UI objects.
class UiScene : public ::testing::Test {
  protected:
    Engine engine;
    Screen& screen = engine.addService<Screen>();  // 1080 x 1920 until changed
    Scene& scene = engine.createScene("ui");
    SceneObject& root = scene.createObject("canvas");
    Canvas& canvas = root.addComponent<Canvas>();

    RectTransform& rect(const std::string& name, SceneObject* parent = nullptr) {
        // Without a parent the object goes directly under the canvas. New siblings come last and
        // are therefore drawn on top.
        SceneObject& o = scene.createObject(name, parent != nullptr ? parent : &root);
        return o.addComponent<RectTransform>();
    }
    // A point-anchored image of the given size whose centre sits at `centre`
    // (canvas units from the root's bottom-left corner).
    Image& image(const std::string& name, Vec2 centre, Vec2 size, SceneObject* parent = nullptr) {
        // With a parent given, the centre is measured from that parent's bottom-left corner. The
        // default pivot is the middle of the rectangle, which is why anchoredPosition is its
        // centre.
        RectTransform& rt = rect(name, parent);
        rt.anchorMin = rt.anchorMax = Vec2(0.0f);
        rt.anchoredPosition = centre;
        rt.sizeDelta = size;
        return rt.object().addComponent<Image>();
    }
    std::string hitName(Vec2 screenPoint) {
        Graphic* g = uiRaycast(engine, screenPoint);
        return g != nullptr ? g->object().name() : "-";
    }
};

// ---- layout ------------------------------------------------------------------

struct LayoutCase {
    // One row of inputs and the rectangle expected from them, measured from the bottom-left corner
    // of the reference area.
    const char* name;
    Vec2 anchorMin, anchorMax, pivot, anchoredPosition, sizeDelta;
    Vec2 min, size;  // canvas units on the 1080 x 1920 reference
};

TEST_F(UiScene, AnchorsAndPivotLayOutInCanvasUnitsAndScreenPixels) {
    // The size is the distance between the anchors plus sizeDelta, placed so that the pivot sits
    // at the anchor plus anchoredPosition. Stretch with padding: 1080 - 40 by 1920 - 100 = 1040 x
    // 1820, centred, so it begins at (20,50). Top bar: the pivot is the top edge at 1920 - 30 =
    // 1890, so a height of 200 begins at 1690.
    const std::vector<LayoutCase> cases = {
        {"centre", {.5f, .5f}, {.5f, .5f}, {.5f, .5f}, {0, 0}, {100, 50}, {490, 935}, {100, 50}},
        {"centre, pivot top-left",
         {.5f, .5f},
         {.5f, .5f},
         {0, 1},
         {0, 0},
         {100, 100},
         {540, 860},
         {100, 100}},
        {"stretch with padding",
         {0, 0},
         {1, 1},
         {.5f, .5f},
         {0, 0},
         {-40, -100},
         {20, 50},
         {1040, 1820}},
        {"bottom-left corner", {0, 0}, {0, 0}, {0, 0}, {10, 20}, {200, 100}, {10, 20}, {200, 100}},
        {"top-right corner",
         {1, 1},
         {1, 1},
         {1, 1},
         {-10, -20},
         {200, 100},
         {870, 1800},
         {200, 100}},
        {"top bar stretched across",
         {0, 1},
         {1, 1},
         {.5f, 1},
         {0, -30},
         {0, 200},
         {0, 1690},
         {1080, 200}},
    };
    struct ScreenCase {
        int width, height;
        float scale;
        Vec2 offset;  // of the reference rectangle on the screen, in pixels
    };
    // In landscape the reference is 1080 * 0.5625 = 607.5 pixels wide, which leaves (1920 - 607.5)
    // / 2 = 656.25 on either side.
    const std::vector<ScreenCase> screens = {
        {1080, 1920, 1.0f, {0, 0}},
        {540, 960, 0.5f, {0, 0}},
        // Landscape: fitted by height (1080 / 1920), letterboxed left and right.
        {1920, 1080, 0.5625f, {656.25f, 0}},
    };
    for (const ScreenCase& s : screens) {
        screen.width = s.width;
        screen.height = s.height;
        for (const LayoutCase& c : cases) {
            RectTransform& rt = rect(c.name);
            rt.anchorMin = c.anchorMin;
            rt.anchorMax = c.anchorMax;
            rt.pivot = c.pivot;
            rt.anchoredPosition = c.anchoredPosition;
            rt.sizeDelta = c.sizeDelta;
            const std::string what = std::string(c.name) + " on " + std::to_string(s.width);
            // canvasRect counts from the corner of the screen, not of the reference area, so the
            // letterbox offset is added in canvas units: 656.25 / 0.5625 = 1166.67.
            const Vec2 rootMin = (Vec2(s.offset) / s.scale);
            expectRect(rt.canvasRect(), rootMin + c.min, c.size, what);
            expectRect(rt.screenRect(), s.offset + c.min * s.scale, c.size * s.scale, what);
            EXPECT_NEAR(rt.size().x, c.size.x, 1e-3f) << what;
            scene.destroyImmediate(rt.object());
        }
    }
}

// A scale mode with the scale and root rectangle it must give on a 1920 x 1080 screen.
struct ScaleModeCase {
    CanvasScaleMode mode;
    float scale;
    Vec2 rootMin, rootSize;
};

TEST_F(UiScene, ScaleModesOnALandscapeScreen) {
    screen.width = 1920;
    screen.height = 1080;
    // About 3413.33 units.
    const float wide = 1920.0f / 0.5625f;  // the screen's width in canvas units
    // Fit keeps the reference size and centres it, so it begins at (3413.33 - 1080) / 2 = 1166.67.
    // Expand has the same scale but lets the root grow to the whole screen. MatchWidth scales by
    // 1.778, which leaves 1080 / 1.778 = 607.5 units of height.
    const std::vector<ScaleModeCase> cases = {
        {CanvasScaleMode::Fit, 0.5625f, {(wide - 1080) / 2, 0}, {1080, 1920}},
        {CanvasScaleMode::Expand, 0.5625f, {0, 0}, {wide, 1920}},
        {CanvasScaleMode::MatchWidth, 1920.0f / 1080.0f, {0, 0}, {1080, 607.5f}},
        {CanvasScaleMode::MatchHeight, 0.5625f, {0, 0}, {wide, 1920}},
    };
    for (const ScaleModeCase& c : cases) {
        canvas.scaleMode = c.mode;
        const std::string what = "mode " + std::to_string(static_cast<int>(c.mode));
        EXPECT_NEAR(canvas.scaleFactor(), c.scale, 1e-5f) << what;
        expectRect(canvas.rootRect(), c.rootMin, c.rootSize, what);
    }
}

TEST_F(UiScene, CanvasFallsBackWithoutAScreenOrAValidReference) {
    // No Screen service is added to this engine, so the canvas has to work from default
    // dimensions.
    Engine bare;
    Canvas& c = bare.createScene("s").createObject("c").addComponent<Canvas>();
    EXPECT_EQ(c.scaleFactor(), 1.0f);  // the Screen defaults match the reference
    expectRect(c.rootRect(), {0, 0}, {1080, 1920}, "default screen");

    LogCapture log;
    SceneObject& o = bare.createScene("t").createObject("bad");
    // Kept inactive while the resolution is set, so that the canvas first goes live with the bad
    // value and reports it then, naming its object.
    o.setActive(false);
    Canvas& bad = o.addComponent<Canvas>();
    bad.referenceResolution = {0, std::nanf("")};
    o.setActive(true);
    EXPECT_TRUE(log.contains("bad"));
    EXPECT_TRUE(log.contains("referenceResolution"));
    // With an unusable reference the scale is 1, not a division by zero or a NaN that would spread
    // through the layout.
    EXPECT_EQ(bad.scaleFactor(), 1.0f);
}

TEST_F(UiScene, ChildrenFollowTheirParentsRectAndScale) {
    RectTransform& panel = rect("panel");
    panel.stretchToParent();
    // The panel becomes 1000 x 1800 and begins at (40,60), so its top edge is at 1860. The
    // corner's 50 units hang down from there to 1810.
    panel.sizeDelta = {-80, -120};  // 40 and 60 in from each edge
    RectTransform& corner = rect("corner", &panel.object());
    corner.anchorMin = corner.anchorMax = corner.pivot = Vec2(0, 1);
    corner.sizeDelta = {100, 50};
    expectRect(corner.canvasRect(), {40, 1810}, {100, 50}, "top-left of the panel");

    // Scale applies about the panel's pivot (its centre) and passes down.
    panel.object().setLocalScale({0.5f, 0.5f, 1});
    // Half of 1000 x 1800 about (540,960) begins at (290,510) and ends at the top at 1410. The
    // corner shrinks to 50 x 25 and hangs from that edge, 1410 - 25 = 1385.
    expectRect(panel.canvasRect(), {290, 510}, {500, 900}, "half panel");
    expectRect(corner.canvasRect(), {290, 1385}, {50, 25}, "corner of the half panel");
    EXPECT_NEAR(corner.size().x, 100.0f, 1e-4f);  // the unscaled size is unchanged

    // The object's own local position plays no part in UI layout.
    corner.object().setLocalPosition({500, 500, 0});
    expectRect(corner.canvasRect(), {290, 1385}, {50, 25}, "local position ignored");
}

// size() takes a shorter road than the full layout (no offsets or scales):
// it must agree with it exactly, through stretched, scaled and plain levels
// and objects without a RectTransform in between.
TEST_F(UiScene, SizeAgreesExactlyWithTheFullLayout) {
    RectTransform& panel = rect("panel");
    panel.stretchToParent();
    // Fractions that binary floats cannot hold exactly are used throughout, so a different order
    // of arithmetic between the two ways would show up as a difference.
    panel.sizeDelta = {-83.3f, -121.7f};
    panel.pivot = {0.3f, 0.7f};
    panel.object().setLocalScale({0.37f, 1.9f, 1});
    // A level without a RectTransform, which both ways of finding the size have to treat alike.
    SceneObject& plain = scene.createObject("plain");
    plain.setParent(&panel.object(), false);
    RectTransform& band = rect("band", &plain);
    band.anchorMin = {0.1f, 0.25f};
    band.anchorMax = {0.85f, 0.6f};
    band.sizeDelta = {13.1f, -7.3f};
    band.anchoredPosition = {3.3f, -9.1f};
    band.object().setLocalScale({1.7f, 0.3f, 1});
    RectTransform& leaf = rect("leaf", &band.object());
    leaf.stretchToParent();
    leaf.sizeDelta = {-0.7f, -1.1f};
    struct ScreenSize {
        int width, height;
    };
    for (const ScreenSize s :
         {ScreenSize{1080, 1920}, ScreenSize{1920, 1080}, ScreenSize{333, 777}}) {
        screen.width = s.width;
        screen.height = s.height;
        for (RectTransform* rt : {&panel, &band, &leaf}) {
            // Compared with plain equality on purpose: a tolerance would hide the two ways
            // drifting apart.
            EXPECT_EQ(rt->size(), uiFrameOf(rt->object()).rect.size)
                << rt->object().name() << " on " << s.width << " x " << s.height;
        }
    }
}

TEST_F(UiScene, LocalPositionIsThePivotRelativeToTheParentsPivot) {
    // A switch's track and handle: the handle's x moves between the ends.
    RectTransform& track = rect("track");
    track.sizeDelta = {200, 60};
    RectTransform& handle = rect("handle", &track.object());
    handle.sizeDelta = {40, 40};
    // Setting the local position rewrites anchoredPosition. Both pivots and the anchor are in the
    // middle here, so the two values are equal.
    handle.setLocalPosition({70, 0, 0});
    EXPECT_EQ(handle.anchoredPosition, Vec2(70, 0));
    EXPECT_NEAR(handle.canvasRect().center().x, 540.0f + 70.0f, 1e-4f);

    // Anchored to the left edge, the same local position needs another anchored one.
    handle.anchorMin = handle.anchorMax = Vec2(0, 0.5f);
    // The left edge is 100 to the left of the track's pivot, so -70 from the pivot is -70 + 100 =
    // 30 from the anchor.
    handle.setLocalPosition({-70, 0, 0});
    EXPECT_EQ(handle.anchoredPosition, Vec2(30, 0));
    EXPECT_NEAR(handle.localPosition().x, -70.0f, 1e-4f);
}

TEST_F(UiScene, RectOutsideACanvasLaysOutAgainstAnEmptyParent) {
    SceneObject& loose = scene.createObject("loose");
    RectTransform& rt = loose.addComponent<RectTransform>();
    rt.anchoredPosition = {5, 6};
    EXPECT_EQ(rt.canvas(), nullptr);
    // The empty parent is a point at the origin. The default size of 100 x 100 around the pivot at
    // (5,6) begins at (5 - 50, 6 - 50) = (-45,-44).
    expectRect(rt.screenRect(), {-45, -44}, {100, 100}, "loose");
}

// ---- images ------------------------------------------------------------------

TEST(UiImage, FillAmountIsClampedAndShapesTheDrawnRect) {
    // An image without an object is enough, since fill and drawnRect work from the image's own
    // fields and the rectangle passed in.
    Image img;
    // Pairs of the value set and the value kept. NaN needs its own rule, as it compares false with
    // both bounds; it counts as empty.
    const std::vector<std::pair<float, float>> fills = {
        {-0.5f, 0.0f}, {0.0f, 0.0f},          {0.25f, 0.25f},   {1.0f, 1.0f},
        {3.0f, 1.0f},  {std::nanf(""), 0.0f}, {INFINITY, 1.0f},
    };
    for (const auto& [in, out] : fills) {
        img.setFillAmount(in);
        EXPECT_EQ(img.fillAmount(), out) << in;
    }

    const Rect r{{100, 200}, {200, 100}};
    img.setFillAmount(0.25f);
    expectRect(img.drawnRect(r), {100, 200}, {50, 100}, "horizontal from the left");
    img.fillFromEnd = true;
    // A quarter of 200 is 50, taken from the right: 300 - 50 = 250.
    expectRect(img.drawnRect(r), {250, 200}, {50, 100}, "horizontal from the right");
    img.fillMethod = FillMethod::Vertical;
    // fillFromEnd is still on, so the 25 units are taken from the top edge at 300 and begin at
    // 275.
    expectRect(img.drawnRect(r), {100, 275}, {200, 25}, "vertical from the top");
    img.fillMethod = FillMethod::Radial360;
    expectRect(img.drawnRect(r), {100, 200}, {200, 100}, "radial uses the whole rect");

    // Filled completely again so that the next check sees the effect of the aspect alone: a square
    // fits as 100 x 100 and is centred, 100 + (200 - 100) / 2 = 150.
    img.setFillAmount(1.0f);
    img.preserveAspect = true;
    img.sprite.rect = {0, 0, 64, 64};
    expectRect(img.drawnRect(r), {150, 200}, {100, 100}, "square sprite in a wide rect");
}

// ---- groups and drawing order --------------------------------------------------

TEST_F(UiScene, GroupAlphasMultiplyDownTheHierarchy) {
    RectTransform& outer = rect("outer");
    CanvasGroup& outerGroup = outer.object().addComponent<CanvasGroup>();
    outerGroup.alpha = 0.5f;
    RectTransform& inner = rect("inner", &outer.object());
    inner.object().addComponent<CanvasGroup>().alpha = 0.5f;
    Image& img = image("img", {540, 960}, {10, 10}, &inner.object());
    img.color.a = 0.8f;

    std::vector<UiDrawItem> items;
    collectUiDrawList(engine, items);
    ASSERT_EQ(items.size(), 1u);
    // 0.5 from the outer group, 0.5 from the inner one and 0.8 from the image's own colour give
    // 0.2. alphaAt covers the groups alone, hence 0.25 below.
    EXPECT_FLOAT_EQ(items[0].alpha, 0.2f);
    EXPECT_FLOAT_EQ(img.effectiveAlpha(), 0.2f);
    EXPECT_FLOAT_EQ(CanvasGroup::alphaAt(inner.object()), 0.25f);

    outerGroup.setEnabled(false);  // a disabled group counts for nothing
    EXPECT_FLOAT_EQ(img.effectiveAlpha(), 0.4f);
    outerGroup.setEnabled(true);
    outerGroup.alpha = 7.0f;  // out of range clamps
    // The same vector is passed again and its first item is now the new one, so the call replaces
    // the old contents. 7 counts as 1, and 0.5 * 0.8 = 0.4.
    collectUiDrawList(engine, items);
    EXPECT_FLOAT_EQ(items[0].alpha, 0.4f);
}

// Layout of the hit-test scene, in canvas units (1 pixel each):
//   back    full screen, under everything
//   a       (400..600, 800..1000), with child "a.icon" (450..550, 850..950)
//   b       (500..700, 900..1100), a later sibling overlapping a's top-right
class UiHits : public UiScene {
  protected:
    // The lambda runs during construction, in member order. That order matters: siblings are
    // stacked in the order they are created, so `back` must come before `a`, and `a` before `b`.
    Image& back = [this]() -> Image& {
        RectTransform& rt = rect("back");
        rt.stretchToParent();
        return rt.object().addComponent<Image>();
    }();
    Image& a = image("a", {500, 900}, {200, 200});
    // Centred 100 units into a's rectangle, which begins at (400,800), so the icon's middle is
    // (500,900).
    Image& icon = image("a.icon", {100, 100}, {100, 100}, &a.object());
    Image& b = image("b", {600, 1000}, {200, 200});
};

TEST_F(UiHits, TopMostGraphicWinsAndPassThroughRulesApply) {
    EXPECT_EQ(hitName({420, 820}), "a");
    // This point lies in the icon and in `a` as well. b wins over both, so a later sibling also
    // covers the children of an earlier one.
    EXPECT_EQ(hitName({520, 920}), "b");       // a later sibling is on top
    EXPECT_EQ(hitName({460, 860}), "a.icon");  // a child is over its parent
    EXPECT_EQ(hitName({10, 10}), "back");

    icon.raycastTarget = false;
    EXPECT_EQ(hitName({460, 860}), "a");
    // The group makes b transparent to touches while it is still drawn. The point then falls to
    // `a`, since the icon has already been opted out.
    b.object().addComponent<CanvasGroup>().blocksRaycasts = false;
    EXPECT_EQ(hitName({520, 920}), "a");
    a.object().setActive(false);  // the whole subtree goes
    EXPECT_EQ(hitName({460, 860}), "back");
    back.setEnabled(false);
    EXPECT_EQ(hitName({460, 860}), "-");
    EXPECT_FALSE(isOverUi(engine, {460, 860}));
    // With `back` and `a` gone, b is the one thing left that can be hit. (650,1050) lies in b
    // alone.
    b.object().getComponent<CanvasGroup>()->blocksRaycasts = true;
    EXPECT_TRUE(isOverUi(engine, {650, 1050}));
}

TEST_F(UiHits, EmptyFillsAndGraphicsWithoutRectsAreNotHit) {
    // b then covers x from 500 to 600, so 520 is inside and 650 falls through to what lies behind.
    b.setFillAmount(0.5f);  // the left half of b remains
    EXPECT_EQ(hitName({520, 920}), "b");
    EXPECT_EQ(hitName({650, 1050}), "back");
    b.setFillAmount(0.0f);
    EXPECT_EQ(hitName({520, 920}), "a.icon");

    SceneObject& bare = scene.createObject("bare", &root);
    bare.addComponent<Image>();  // no RectTransform: nowhere
    // (540,960) is above the icon's top edge at 950 but still inside `a`, and b is empty.
    EXPECT_EQ(hitName({540, 960}), "a");
}

TEST_F(UiHits, CanvasesStackBySortOrderAndScaleTheTouchPoint) {
    screen.width = 540;
    screen.height = 960;
    // At half the reference size the scale is 0.5, so the touch point is divided by it before it
    // is compared.
    EXPECT_EQ(hitName({230, 430}), "a.icon");  // (460, 860) in canvas units

    SceneObject& overlayRoot = scene.createObject("overlay");
    Canvas& overlay = overlayRoot.addComponent<Canvas>();
    RectTransform& rt = overlayRoot.addComponent<RectTransform>();  // the root: fields ignored
    rt.sizeDelta = {1, 1};
    SceneObject& popup = scene.createObject("popup", &overlayRoot);
    popup.addComponent<RectTransform>().sizeDelta = {100, 100};
    popup.addComponent<Image>();
    // No sort order has been set yet, and the canvas made later lies on top.
    EXPECT_EQ(hitName({270, 480}), "popup");
    overlay.sortOrder = -1;
    // Below the first canvas the popup is covered. (270,480) is (540,960) in canvas units, which
    // lies inside b.
    EXPECT_EQ(hitName({270, 480}), "b");

    std::vector<UiDrawItem> items;
    collectUiDrawList(engine, items);
    std::vector<std::string> order;
    for (const UiDrawItem& it : items) {
        order.push_back(it.graphic->object().name());
    }
    // The list runs from back to front: canvases by sort order, a parent before its children, and
    // siblings in order. It is the reverse of the order in which hits are decided.
    EXPECT_EQ(order, (std::vector<std::string>{"popup", "back", "a", "a.icon", "b"}));
    // The popup begins at (490,910) in canvas units, which halves to (245,455).
    expectRect(items[0].screenRect, {245, 455}, {50, 50}, "popup in pixels");
}

// ---- buttons -------------------------------------------------------------------

class Receiver : public Component {
  public:
    std::vector<std::string> calls;
    void SetLevel(int level) { calls.push_back("SetLevel " + std::to_string(level)); }
    void Select(bool on) { calls.push_back(on ? "Select on" : "Select off"); }
    void Close() { calls.push_back("Close"); }

  protected:
    // Makes the methods callable by name with a typed argument. A binding finds its operation by
    // this string, so the two spellings must match.
    void registerOperations() override {
        addOperation("SetLevel", &Receiver::SetLevel);
        addOperation("Select", &Receiver::Select);
        addOperation("Close", &Receiver::Close);
    }
};

// The button sits on the face's object and covers (440..640, 910..1010). The receiver lives
// outside the canvas, so bindings reach across the scene.
class UiButtons : public UiScene {
  protected:
    SceneObject& manager = scene.createObject("manager");
    Receiver& receiver = manager.addComponent<Receiver>();
    Image& face = image("btn", {540, 960}, {200, 100});
    Button& button = face.object().addComponent<Button>();
    using Calls = std::vector<std::string>;
};

TEST_F(UiButtons, PressCallsBoundOperationsWithTheirArguments) {
    button.onClick.push_back({.target = &receiver, .operation = "SetLevel", .argument = 4});
    // Names the object rather than the component; the operation is then looked up on what the
    // object carries.
    button.onClick.push_back({.targetObject = &manager, .operation = "Select", .argument = true});
    button.onClick.push_back({.target = &receiver, .operation = "Close"});
    int heard = 0;
    button.clicked = [&] { ++heard; };
    // The bound operations run in the order they were added, and `clicked` is called once for the
    // press.
    EXPECT_TRUE(button.press());
    EXPECT_EQ(receiver.calls, (Calls{"SetLevel 4", "Select on", "Close"}));
    EXPECT_EQ(heard, 1);

    // Through the screen, on a label that sits over the button face.
    Image& label = image("label", {100, 50}, {50, 20}, &face.object());
    EXPECT_EQ(uiRaycast(engine, {540, 960}), &label);
    // The hit is the label, which has no button of its own, so the press goes up to the button on
    // its parent. The three bindings run again, which makes six calls.
    EXPECT_TRUE(uiPress(engine, {540, 960}));
    EXPECT_EQ(receiver.calls.size(), 6u);
    EXPECT_FALSE(uiPress(engine, {10, 10}));  // nothing there
}

TEST_F(UiButtons, NonInteractableButtonsDoNothing) {
    button.onClick.push_back({.target = &receiver, .operation = "Close"});
    button.interactable = false;
    EXPECT_FALSE(button.press());
    button.interactable = true;
    // The group sits on the canvas root, so its flag reaches the button through the hierarchy.
    CanvasGroup& group = root.addComponent<CanvasGroup>();
    group.interactable = false;
    EXPECT_FALSE(button.isInteractable());
    EXPECT_FALSE(uiPress(engine, {540, 960}));
    group.interactable = true;
    button.setEnabled(false);
    EXPECT_FALSE(button.press());
    EXPECT_TRUE(receiver.calls.empty());
}

TEST_F(UiButtons, GoneTargetsAreLoggedAndSkipped) {
    SceneObject& doomed = scene.createObject("doomed");
    Receiver& doomedReceiver = doomed.addComponent<Receiver>();
    button.onClick.push_back({.target = &doomedReceiver, .operation = "Close"});
    // Four of the bindings cannot run: two whose component or object is destroyed before the
    // press, and two naming an operation the receiver has not registered. The valid one comes last
    // to prove that earlier failures do not end the loop.
    button.onClick.push_back({.targetObject = &doomed, .operation = "Close"});
    button.onClick.push_back({.target = &receiver, .operation = "Missing"});
    button.onClick.push_back({.targetObject = &manager, .operation = "Missing"});
    button.onClick.push_back({.target = &receiver, .operation = "Close"});
    scene.destroyImmediate(doomed);

    LogCapture log;
    // Still true: the button took the press even though most of its bindings were skipped.
    EXPECT_TRUE(button.press());
    EXPECT_EQ(receiver.calls, (Calls{"Close"}));
    EXPECT_EQ(log.lines().size(), 4u);
    EXPECT_TRUE(log.contains("btn"));
    EXPECT_TRUE(log.contains("Missing"));
}

// Taps through the touch input, as the platform and TouchInjector deliver
// them. The screen is the 1080 x 1920 reference, so the slop is 0.03 x 1080
// = 32.4 pixels.
TEST_F(UiButtons, ATapPressesOnlyTheButtonItStartsAndEndsOn) {
    Image& other = image("other", {540, 600}, {200, 100});
    Button& otherButton = other.object().addComponent<Button>();
    int presses = 0;
    int otherPresses = 0;
    button.clicked = [&] { ++presses; };
    otherButton.clicked = [&] { ++otherPresses; };
    // Connects touches to the UI. Taps then press buttons, and events that begin over a graphic
    // carry overUi, which the swipe counter below relies on.
    UiTouch::install(engine);
    int swipeStarts = 0;
    TouchSubscription swipes = TouchInput::of(engine).touchStart.subscribe(
        [&](const TouchEvent& e) { swipeStarts += e.overUi ? 0 : 1; });

    struct Case {
        const char* what;
        std::vector<Vec2> path;  // down, moves, up
        int presses;
    };
    const Vec2 centre(540, 960);
    // The tremble is sqrt(20 * 20 + 10 * 10) = 22.4 pixels, under the slop. The drag covers 120
    // and fails although both ends are on the button. Coming back after 300 does not revive a tap,
    // so the farthest point counts and not just the last one.
    for (const Case& c : {
             Case{"a still tap", {centre, centre}, 1},
             Case{"a tap that trembles within the slop", {centre, centre + Vec2(20, -10)}, 1},
             Case{"a tap that wanders off and comes back",
                  {centre, centre + Vec2(0, 300), centre},
                  0},
             Case{"a drag along the button, past the slop",
                  {centre + Vec2(-60, 0), centre + Vec2(60, 0)},
                  0},
             Case{"a press that ends off the button", {centre, centre + Vec2(0, 200)}, 0},
             Case{"a press that ends on another button", {centre, Vec2(540, 600)}, 0},
             Case{"a touch that starts beside the button", {Vec2(300, 960), centre}, 0},
         }) {
        presses = 0;
        TouchInjector finger(engine);
        finger.press(c.path.front());
        engine.step();
        // Skips the first and last points, which are the press and the release. A path of two
        // points has no move in between.
        for (std::size_t i = 1; i + 1 < c.path.size(); ++i) {
            finger.move(c.path[i]);
            engine.step();
        }
        finger.release(c.path.back());
        engine.step();
        EXPECT_EQ(presses, c.presses) << c.what;
    }
    EXPECT_EQ(otherPresses, 0);
    EXPECT_EQ(swipeStarts, 1) << "only the touch that starts beside the button is not over UI";

    // A button that stops taking presses between down and up is not pressed.
    presses = 0;
    TouchInjector finger(engine);
    finger.press(centre);
    engine.step();
    // Being interactable has to hold at the release too, not just when the finger went down.
    button.interactable = false;
    finger.release(centre);
    engine.step();
    EXPECT_EQ(presses, 0);
}

TEST_F(UiButtons, OnlyButtonsATapCouldReachAreReachable) {
    EXPECT_TRUE(uiReachable(engine, button));
    EXPECT_EQ(uiButtonAt(engine, {540, 960}), &button);
    // A panel drawn later over the button: the button is still live and
    // interactable, but out of reach.
    Image& panel = image("panel", {540, 960}, {600, 600});
    EXPECT_TRUE(button.isInteractable());
    EXPECT_FALSE(uiReachable(engine, button));
    EXPECT_EQ(uiButtonAt(engine, {540, 960}), nullptr);
    // A panel that lets touches through hides nothing from them.
    panel.raycastTarget = false;
    EXPECT_TRUE(uiReachable(engine, button));
    // Reachable also requires that the button would take the press, so an uncovered but
    // switched-off one does not count.
    button.interactable = false;
    EXPECT_FALSE(uiReachable(engine, button));
    EXPECT_EQ(uiButtonAt(engine, {540, 960}), nullptr);
}

TEST_F(UiButtons, ClonedButtonsPointAtTheCopiedTargets) {
    // A row template: the button targets a component inside the row and the
    // manager outside it.
    SceneObject& row = scene.createObject("row", &root);
    Receiver& inRow = row.addComponent<Receiver>();
    button.object().setParent(&row, false);
    button.onClick.push_back({.target = &inRow, .operation = "SetLevel", .argument = 1});
    button.onClick.push_back({.target = &receiver, .operation = "SetLevel", .argument = 2});

    // The clone redirects references that point inside the copied row to their copies and leaves
    // those that point outside as they are. Otherwise pressing the copy would change the original
    // row.
    SceneObject& copy = scene.clone(row, &root);
    // The button is the row's single child, so its copy is child 0.
    copy.child(0)->getComponent<Button>()->press();
    EXPECT_EQ(copy.getComponent<Receiver>()->calls, (Calls{"SetLevel 1"}));
    EXPECT_TRUE(inRow.calls.empty());
    EXPECT_EQ(receiver.calls, (Calls{"SetLevel 2"}));
}

// ---- sliders -------------------------------------------------------------------

TEST(UiSlider, ValuesAreClampedAndRounded) {
    Engine engine;
    Slider& s = engine.createScene("s").createObject("slider").addComponent<Slider>();
    s.setMaxValue(3.0f);
    struct Case {
        bool whole;
        float in, out;
    };
    // The range is 0 to 3. With whole numbers on, 2.5 goes up to 3 and values outside still end on
    // a bound.
    const std::vector<Case> cases = {
        {false, 1.4f, 1.4f}, {false, -2.0f, 0.0f}, {false, 9.0f, 3.0f}, {true, 1.4f, 1.0f},
        {true, 1.6f, 2.0f},  {true, 2.5f, 3.0f},   {true, -0.4f, 0.0f}, {true, 7.0f, 3.0f},
    };
    for (const Case& c : cases) {
        s.setWholeNumbers(c.whole);
        s.setValue(c.in);
        EXPECT_EQ(s.value(), c.out) << c.in << (c.whole ? " whole" : "");
    }
    // Whole numbers are still on from the last case, so 1.5 is stored as 2.
    s.setValue(1.5f);
    EXPECT_EQ(s.value(), 2.0f);
    EXPECT_FLOAT_EQ(s.normalizedValue(), 2.0f / 3.0f);
    s.setNormalizedValue(0.2f);  // 0.6 rounds to 1
    EXPECT_EQ(s.value(), 1.0f);

    // Bounds with no whole number between them keep the clamped value.
    s.setMinValue(0.3f);
    s.setMaxValue(0.7f);
    s.setValue(0.5f);
    EXPECT_FLOAT_EQ(s.value(), 0.5f);

    // Reversed bounds still bound, and normalizedValue runs from min to max.
    s.setWholeNumbers(false);
    s.setMinValue(10.0f);
    s.setMaxValue(0.0f);
    s.setValue(2.5f);
    EXPECT_EQ(s.value(), 2.5f);
    // (2.5 - 10) / (0 - 10) = 0.75, so the fraction is 0 at the minimum even when that is the
    // larger bound.
    EXPECT_FLOAT_EQ(s.normalizedValue(), 0.75f);
}

TEST(UiSlider, NotifiesChangesOnlyAndMovesItsFill) {
    Engine engine;
    Scene& scene = engine.createScene("s");
    SceneObject& o = scene.createObject("slider");
    Slider& s = o.addComponent<Slider>();
    RectTransform& fill = scene.createObject("fill", &o).addComponent<RectTransform>();
    // The slider moves the fill through its anchors: anchorMin.x stays at 0 and anchorMax.x
    // follows the normalized value.
    s.fillRect = &fill;
    s.setMinValue(0.0f);
    s.setMaxValue(3.0f);
    s.setWholeNumbers(true);
    std::vector<float> heard;
    s.onValueChanged = [&](float v) { heard.push_back(v); };

    s.setValue(1.0f);
    s.setValue(1.2f);  // rounds to the same value: no change
    s.setValueWithoutNotify(3.0f);
    s.setMaxValue(2.0f);  // re-clamps 3 to 2
    // Setting 3 was silent, but lowering the maximum afterwards changes the value to 2 and is
    // reported like any other change.
    EXPECT_EQ(heard, (std::vector<float>{1.0f, 2.0f}));
    EXPECT_EQ(fill.anchorMax.x, 1.0f);
    s.setValue(1.0f);
    EXPECT_EQ(fill.anchorMin.x, 0.0f);
    // 1 out of a maximum of 2.
    EXPECT_EQ(fill.anchorMax.x, 0.5f);

    LogCapture log;
    // Clamping cannot repair NaN, so it is refused with a log line and the old value stays.
    s.setValue(std::nanf(""));
    EXPECT_EQ(s.value(), 1.0f);
    EXPECT_TRUE(log.contains("slider"));
    EXPECT_TRUE(log.contains("not a number"));
}

// ---- labels --------------------------------------------------------------------

TEST_F(UiScene, LabelsKeepTheirRunsAndFollowTheirColour) {
    RichText& label = rect("label").object().addComponent<RichText>();
    label.setText("LVL <color=red>5</color><br>next");
    // The runs are "LVL ", the red "5", the line break and "next".
    ASSERT_EQ(label.runs().size(), 4u);
    label.color = {0, 0, 1, 0.5f};  // a fade changes the label colour, not the tags
    EXPECT_EQ(label.runColor(label.runs()[0]), label.color);
    // The tag's colour is opaque red and ignores the label's alpha of 0.5.
    EXPECT_EQ(label.runColor(label.runs()[1]), (Color{1, 0, 0, 1}));
    EXPECT_EQ(label.plainText(), "LVL 5\nnext");

    WorldText& world = scene.createObject("3d").addComponent<WorldText>();
    world.setText("NO<b>!</b>");
    EXPECT_EQ(world.plainText(), "NO!");
    // The label has the default 100 x 100 rectangle in the middle of the screen, so the centre
    // point hits it. The world text is not under the canvas and plays no part.
    EXPECT_EQ(uiRaycast(engine, {540, 960}), &label);  // labels catch touches unless told not to
}

// ---- animation -----------------------------------------------------------------

TEST_F(UiScene, AnimationClipsDriveGroupAlphaFillAndColour) {
    // A curve without a path drives the animated object itself, and "bar" names a child. The float
    // curves find their target by property name, including one channel of a colour.
    const auto load = AnimationController::parse(R"({
        "layers": [{"name": "Base", "defaultState": "Fade", "states": [{
            "name": "Fade", "length": 1,
            "curves": [
                {"property": "groupAlpha", "keys": [[0, 0], [1, 1]]},
                {"path": "bar", "property": "float", "name": "fillAmount", "keys": [[0, 1], [1, 0]]},
                {"path": "bar", "property": "float", "name": "color.g", "keys": [[0, 0], [1, 0]]}
            ]}]}]})",
                                                 "ui fade");
    // Stops here with the parser's message, since the animator below needs a valid controller.
    ASSERT_TRUE(load) << load.error;
    RectTransform& panel = rect("panel");
    CanvasGroup& group = panel.object().addComponent<CanvasGroup>();
    Image& bar = image("bar", {0, 0}, {10, 10}, &panel.object());
    panel.object().addComponent<Animator>(load.value);

    engine.stepFrames(30);  // half of the one-second clip
    // At 1/60 s per frame 30 steps reach 0.5 s. The tolerance of 0.03 allows for being off by one
    // frame, which is 0.017.
    EXPECT_NEAR(group.alpha, 0.5f, 0.03f);
    EXPECT_NEAR(bar.fillAmount(), 0.5f, 0.03f);
    // The curve writes green alone; the other channels keep the image's default white.
    EXPECT_EQ(bar.color, (Color{1, 0, 1, 1}));
    // An unknown name is answered with false, which tells the caller that no such property exists
    // on this component.
    EXPECT_FALSE(static_cast<AnimatedProperties&>(bar).setAnimatedFloat("nothing", 1.0f));
}

}  // namespace
}  // namespace engine
