/*
 * Measures how long touch events take from injection through an engine step to subscribed
 * listeners, and checks that this allocates nothing once warm. Both benchmarks build a scene with
 * three listeners, run a few frames so the queues reach their size, then time frames that inject
 * touches and call step(). One sends many short taps a frame, the other keeps a single finger down
 * and moves it. An allocation in the timed frames turns the result into an error.
 */
#include <string>

#include <benchmark/benchmark.h>

#include "engine/camera.h"
#include "engine/engine.h"
#include "engine/pick.h"
#include "engine/touch.h"
#include "support/alloc_counter.h"

namespace engine::test {
namespace {

struct Listener : Component {
    int events = 0;
    float travel = 0.0f;
    void onTouch(const TouchEvent& e) {
        ++events;
        travel += e.delta.x;
        // Makes the compiler treat overUi as used, so that reading it is not dropped.
        benchmark::DoNotOptimize(e.overUi);
    }
};

// 100 touch events a frame (50 presses and lifts) delivered to 3 subscribers of
// each kind, with a main camera and range(0) pick shapes in the scene. The
// figure is per event; allocs/event must read 0 once the queues have grown.
void BM_TouchDispatch(benchmark::State& state) {
    Engine engine;
    engine.addService<Screen>();
    Scene& scene = engine.createScene("bench");
    SceneObject& cam = scene.createObject("cam");
    cam.setPosition({0, 0, -10});
    cam.addComponent<Camera>();
    for (int i = 0; i < state.range(0); ++i) {
        SceneObject& o = scene.createObject("shape" + std::to_string(i));
        // Rows of four, one unit apart: shape 5 sits at x = 1 - 1.5 = -0.5 and y = 1 - 1.5 = -0.5.
        // The integer division picks the row.
        o.setPosition({static_cast<float>(i % 4) - 1.5f, static_cast<float>(i / 4) - 1.5f, 5.0f});
        o.addComponent<PickShape>(PickShape::Sphere{.radius = 0.4f});
    }
    TouchInput& input = TouchInput::of(engine);
    input.setOverUiTest([](Vec2 p) { return p.y < 100.0f; });
    for (int i = 0; i < 3; ++i) {
        auto& l = scene.createObject("listener").addComponent<Listener>();
        input.touchStart.subscribe(l, &Listener::onTouch);
        input.touchHeld.subscribe(l, &Listener::onTouch);
        input.touchEnd.subscribe(l, &Listener::onTouch);
    }
    TouchInjector inject(engine);
    auto frame = [&] {
        for (int i = 0; i < 50; ++i) {
            const float x = static_cast<float>(i * 20);
            inject.press({x, 960.0f});
            inject.release({x + 5.0f, 970.0f});
        }
        engine.step();
    };
    frame();
    frame();

    std::size_t allocs = 0;
    for (auto _ : state) {
        AllocCounter::start();
        frame();
        allocs += AllocCounter::stop();
    }
    // 100 is the 50 presses and 50 releases of one frame; an event counts once although three
    // listeners receive it.
    const double events = static_cast<double>(state.iterations()) * 100.0;
    state.SetItemsProcessed(static_cast<std::int64_t>(events));
    // Rate and invert together give seconds per event: 100000 events in 0.5 s read as 5
    // microseconds.
    state.counters["time/event"] =
        benchmark::Counter(events, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["allocs/event"] = static_cast<double>(allocs) / events;
    if (allocs != 0) {
        state.SkipWithError("touch dispatch allocated in the steady state");
    }
}
BENCHMARK(BM_TouchDispatch)->Arg(0)->Arg(16)->Unit(benchmark::kMicrosecond);

// A held finger: one held event a frame to 3 subscribers, frame cost included.
void BM_TouchHeldFrame(benchmark::State& state) {
    Engine engine;
    Scene& scene = engine.createScene("bench");
    TouchInput& input = TouchInput::of(engine);
    for (int i = 0; i < 3; ++i) {
        auto& l = scene.createObject("listener").addComponent<Listener>();
        input.touchHeld.subscribe(l, &Listener::onTouch);
    }
    TouchInjector inject(engine);
    // There is no release, so the finger stays down and each later frame has a held touch to
    // deliver.
    inject.press({10, 10});
    float x = 10.0f;
    // Both halves of the double-buffered queue grow in the first two frames.
    for (int i = 0; i < 3; ++i) {
        inject.move({x += 1.0f, 10});
        engine.step();
    }
    std::size_t allocs = 0;
    for (auto _ : state) {
        x += 1.0f;
        AllocCounter::start();
        inject.move({x, 10});
        engine.step();
        allocs += AllocCounter::stop();
    }
    state.counters["allocs/frame"] =
        benchmark::Counter(static_cast<double>(allocs), benchmark::Counter::kAvgIterations);
    if (allocs != 0) {
        state.SkipWithError("held delivery allocated in the steady state");
    }
}
BENCHMARK(BM_TouchHeldFrame);

}  // namespace
}  // namespace engine::test
