#include "engine/ui_view.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/camera.h"
#include "engine/log.h"
#include "engine/ui.h"
#include "support/alloc_counter.h"

namespace engine {
namespace {

// A view in a canvas: shows in 6 frames (0.1 s), hides in 12 (0.2 s).
class Views : public ::testing::Test {
  protected:
    Engine engine;
    Scene& scene = engine.createScene("ui");
    SceneObject& root = [this]() -> SceneObject& {
        SceneObject& o = scene.createObject("canvas");
        o.addComponent<Canvas>();
        return o;
    }();

    UIView& makeView(const std::string& name, bool active, SceneObject* parent = nullptr) {
        SceneObject& o = scene.createObject(name, parent != nullptr ? parent : &root);
        o.setActive(active);
        o.addComponent<RectTransform>();
        UIView& v = o.addComponent<UIView>();
        v.showTransition.duration = 0.1f;
        v.hideTransition.duration = 0.2f;
        return v;
    }
    UIView& view = makeView("bubble", false);
    SceneObject& obj = view.object();

    float alpha() const { return obj.getComponent<CanvasGroup>()->alpha; }

    // One line per frame: state letter and alpha in hundredths.
    std::string trace(int frames) {
        std::string s;
        for (int i = 0; i < frames; ++i) {
            engine.step();
            const char* letters = "HsSh";  // Hidden, Showing, Shown, Hiding
            s += letters[static_cast<int>(view.state())];
            s += std::to_string(static_cast<int>(std::lround(view.visibility() * 100))) + " ";
        }
        return s;
    }
};

TEST_F(Views, StartsFromItsObjectsActivationAndAddsAGroupToFade) {
    EXPECT_EQ(view.state(), UIViewState::Hidden);
    EXPECT_FALSE(view.isVisible());
    EXPECT_NE(obj.getComponent<CanvasGroup>(), nullptr);
    UIView& open = makeView("open", true);
    EXPECT_EQ(open.state(), UIViewState::Shown);
    EXPECT_TRUE(open.isVisible());
}

TEST_F(Views, AnimatedShowAndHideRunFrameByFrame) {
    view.show();
    EXPECT_EQ(view.state(), UIViewState::Showing);
    EXPECT_TRUE(view.isVisible());
    EXPECT_TRUE(obj.activeSelf());  // active from the start of the show
    EXPECT_EQ(alpha(), 0.0f);
    EXPECT_EQ(trace(7), "s17 s33 s50 s67 s83 S100 S100 ");
    EXPECT_EQ(alpha(), 1.0f);

    view.hide();
    EXPECT_EQ(view.state(), UIViewState::Hiding);
    EXPECT_EQ(trace(12), "h92 h83 h75 h67 h58 h50 h42 h33 h25 h17 h8 H0 ");
    EXPECT_FALSE(obj.activeSelf());
    EXPECT_EQ(alpha(), 1.0f);  // back at rest while inactive
}

TEST_F(Views, TransitionsRunOnScaledTime) {
    engine.clock().setTimeScale(0.5f);
    view.show();
    EXPECT_EQ(trace(12), "s8 s17 s25 s33 s42 s50 s58 s67 s75 s83 s92 S100 ");
}

TEST_F(Views, InstantSwitchesHappenAtOnce) {
    view.show(true);
    EXPECT_EQ(view.state(), UIViewState::Shown);
    EXPECT_TRUE(obj.activeSelf());
    view.hide(true);
    EXPECT_EQ(view.state(), UIViewState::Hidden);
    EXPECT_FALSE(obj.activeSelf());

    // An instant switch also ends a transition halfway.
    view.show();
    engine.stepFrames(3);
    view.hide(true);
    EXPECT_EQ(view.state(), UIViewState::Hidden);
    EXPECT_EQ(alpha(), 1.0f);
}

TEST_F(Views, ShowDuringAHideTurnsBackFromWhereItIs) {
    view.show(true);
    view.hide();
    EXPECT_EQ(trace(6), "h92 h83 h75 h67 h58 h50 ");
    view.show();  // half the show's duration remains
    EXPECT_EQ(trace(4), "s67 s83 S100 S100 ");

    view.hide();
    engine.stepFrames(11);
    view.show();  // nearly hidden: a hide that would end next frame is reversed
    EXPECT_EQ(trace(1), "s25 ");
    EXPECT_TRUE(obj.activeSelf());
}

TEST_F(Views, HideAfterADelayAndShowCancelsIt) {
    // The casting opener: shown, and asked to hide itself after 1.25 s.
    view.show();
    view.hideAfter(1.25f);
    EXPECT_TRUE(view.hidePending());
    engine.stepFrames(74);
    EXPECT_EQ(view.state(), UIViewState::Shown);
    engine.step();  // 75 frames = 1.25 s: the hide begins
    EXPECT_EQ(view.state(), UIViewState::Hiding);
    EXPECT_EQ(view.visibility(), 1.0f);
    engine.stepFrames(12);
    EXPECT_EQ(view.state(), UIViewState::Hidden);

    view.show();
    view.hideAfter(0.5f);
    engine.stepFrames(10);
    view.show();  // already showing, but the pending hide is cancelled
    EXPECT_FALSE(view.hidePending());
    engine.stepFrames(60);
    EXPECT_EQ(view.state(), UIViewState::Shown);

    view.hideAfter(1.0f);
    view.hideAfter(0.1f);  // replaces the first
    engine.stepFrames(6);
    EXPECT_EQ(view.state(), UIViewState::Hiding);

    view.hide(true);
    LogCapture log;
    view.hideAfter(1.0f);
    EXPECT_FALSE(view.hidePending());
    EXPECT_TRUE(log.contains("bubble"));
}

TEST_F(Views, StateFollowsActivationFromOutside) {
    obj.setActive(true);  // a window list switching the object on
    EXPECT_EQ(view.state(), UIViewState::Shown);
    view.hideAfter(0.5f);
    obj.setActive(false);
    EXPECT_EQ(view.state(), UIViewState::Hidden);
    EXPECT_FALSE(view.hidePending());

    // Under an inactive parent a show waits, then goes on.
    SceneObject& window = scene.createObject("window", &root);
    UIView& inner = makeView("inner", false, &window);
    window.setActive(false);
    inner.show();
    engine.stepFrames(10);
    EXPECT_EQ(inner.state(), UIViewState::Showing);
    EXPECT_EQ(inner.visibility(), 0.0f);
    window.setActive(true);
    engine.stepFrames(6);
    EXPECT_EQ(inner.state(), UIViewState::Shown);
    window.setActive(false);  // an ancestor: the view keeps its state
    EXPECT_EQ(inner.state(), UIViewState::Shown);
}

TEST_F(Views, SlideAndScaleStartFromTheHiddenPoseAndEndAtRest) {
    RectTransform& rt = *obj.getComponent<RectTransform>();
    rt.anchoredPosition = {10, 20};
    obj.setLocalScale({2, 2, 1});
    view.showTransition = {.duration = 0.1f, .fade = false, .scale = 0.5f, .slide = {0, -300}};
    view.show();
    EXPECT_EQ(rt.anchoredPosition, Vec2(10, -280));
    EXPECT_FLOAT_EQ(obj.localScale().x, 1.0f);
    engine.stepFrames(3);
    EXPECT_NEAR(rt.anchoredPosition.y, -130.0f, 1e-3f);
    EXPECT_NEAR(obj.localScale().x, 1.5f, 1e-5f);
    EXPECT_EQ(alpha(), 1.0f);  // no fade on this show
    engine.stepFrames(3);
    EXPECT_EQ(rt.anchoredPosition, Vec2(10, 20));
    EXPECT_EQ(obj.localScale(), Vec3(2, 2, 1));

    view.showTransition.ease = UiEase::EaseInOut;
    view.hide(true);
    view.show();
    engine.stepFrames(3);  // halfway in time is halfway for a symmetric ease
    EXPECT_NEAR(rt.anchoredPosition.y, -130.0f, 1e-3f);
    engine.step();
    EXPECT_GT(rt.anchoredPosition.y, -130.0f + 50.0f);  // faster than linear in the middle
}

TEST_F(Views, SceneBindingsReachShowAndHide) {
    SceneObject& button = scene.createObject("button", &root);
    button.addComponent<RectTransform>();
    Button& b = button.addComponent<Button>();
    b.onClick.push_back({.target = &view, .operation = "Show", .argument = true});
    b.press();
    EXPECT_EQ(view.state(), UIViewState::Shown);
    EXPECT_TRUE(obj.sendMessage("HideAfter", 0.5f));
    EXPECT_TRUE(view.hidePending());
    EXPECT_TRUE(obj.sendMessage("Hide"));
    EXPECT_EQ(view.state(), UIViewState::Hiding);
}

// Views cycling through their transitions while touches are tested and the
// draw list is rebuilt every frame: nothing in that allocates once warm.
TEST_F(Views, SteadyTransitionsHitTestsAndDrawListsAllocateNothing) {
    engine.addService<Screen>();
    std::vector<UIView*> views;
    for (int i = 0; i < 20; ++i) {
        UIView& v = makeView("v" + std::to_string(i), i % 2 == 0);
        v.object().addComponent<Image>();
        views.push_back(&v);
    }
    std::vector<UiDrawItem> items;
    items.reserve(64);
    int hits = 0;
    const auto run = [&](int frames) {
        for (int f = 0; f < frames; ++f) {
            for (std::size_t i = 0; i < views.size(); ++i) {
                if ((f + static_cast<int>(i)) % 20 == 0) {
                    if (views[i]->isVisible()) {
                        views[i]->hide();
                    } else {
                        views[i]->show();
                        views[i]->hideAfter(0.15f);
                    }
                }
            }
            engine.step();
            hits += uiRaycast(engine, {540, 960}) != nullptr ? 1 : 0;
            collectUiDrawList(engine, items);
        }
    };
    run(120);  // warm: every list reaches its size
    test::AllocCounter::start();
    run(240);
    EXPECT_EQ(test::AllocCounter::stop(), 0u);
    EXPECT_GT(hits, 0);
}

}  // namespace
}  // namespace engine
