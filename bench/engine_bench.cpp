#include <algorithm>
#include <cstdint>
#include <functional>
#include <vector>

#include <benchmark/benchmark.h>

#include "support/alloc_counter.h"
#include "support/frame_scene.h"

namespace engine::test {
namespace {

// One frame with 1,000 per-frame components and 1,000 suspended tasks.
void BM_SteadyFrame(benchmark::State& state) {
    FrameScene scene(static_cast<int>(state.range(0)), static_cast<int>(state.range(0)));
    std::size_t allocs = 0;
    for (auto _ : state) {
        AllocCounter::start();
        scene.engine().step();
        allocs += AllocCounter::stop();
    }
    state.counters["allocs/frame"] =
        benchmark::Counter(static_cast<double>(allocs), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_SteadyFrame)->Arg(1000)->Unit(benchmark::kMicrosecond);

struct Host : Component {};

Task shortTask() {
    co_await NextFrame{};
}

// Starting a task (its first step included) and finishing it in the next
// frame, in batches of 100 per frame; the figure is per task.
void BM_TaskStartAndFinish(benchmark::State& state) {
    Engine engine;
    Host& host = engine.createScene("s").createObject("h").addComponent<Host>();
    for (auto _ : state) {
        for (int i = 0; i < 100; ++i) {
            host.startTask(shortTask());
        }
        engine.step();
    }
    state.SetItemsProcessed(state.iterations() * 100);
}
BENCHMARK(BM_TaskStartAndFinish);

// ---- a float tween step: engine task against a hand-written loop ----------------

// The easing both sides use: quadratic in and out.
float easeInOutQuad(float t) {
    return t < 0.5f ? 2.0f * t * t : 1.0f - (-2.0f * t + 2.0f) * (-2.0f * t + 2.0f) * 0.5f;
}

Task floatTween(float& out, float from, float to, float duration) {
    float t = 0.0f;
    for (;;) {
        t += co_await FrameDelta{};
        const float f = std::min(t / duration, 1.0f);
        out = from + (to - from) * easeInOutQuad(f);
        co_await NextFrame{};
    }
}

// 1,000 float tweens as engine tasks, one step each per frame; the figure is
// per tween step (the whole frame of an engine that has nothing else to do).
void BM_FloatTweenTask(benchmark::State& state) {
    constexpr int kTweens = 1000;
    Engine engine;
    Host& host = engine.createScene("s").createObject("h").addComponent<Host>();
    std::vector<float> values(kTweens, 0.0f);
    for (int i = 0; i < kTweens; ++i) {
        host.startTask(
            floatTween(values[static_cast<std::size_t>(i)], 0.0f, static_cast<float>(i), 1e6f));
    }
    for (auto _ : state) {
        engine.step();
        benchmark::DoNotOptimize(values.data());
    }
    state.SetItemsProcessed(state.iterations() * kTweens);
}
BENCHMARK(BM_FloatTweenTask);

// The same tweens as the engine's plain tween records (engine/tween.h),
// stepped by the scheduler; also the whole frame of an otherwise idle engine.
void BM_FloatTweenRecords(benchmark::State& state) {
    constexpr int kTweens = 1000;
    Engine engine;
    Host& host = engine.createScene("s").createObject("h").addComponent<Host>();
    std::vector<TweenHandle> handles;
    for (int i = 0; i < kTweens; ++i) {
        handles.push_back(host.startTween({.from = 0.0f,
                                           .to = static_cast<float>(i),
                                           .duration = 1e6f,
                                           .ease = Ease::InOutQuad}));
    }
    for (auto _ : state) {
        engine.step();
        benchmark::ClobberMemory();
    }
    benchmark::DoNotOptimize(host.tweenValue(handles.back(), 0.0f));
    state.SetItemsProcessed(state.iterations() * kTweens);
}
BENCHMARK(BM_FloatTweenRecords);

// tweeny (a header-only C++ tween library) is not packaged for this system,
// so this is a reimplementation of what its single-value tween does per
// step, not tweeny itself: durations in whole milliseconds, progress as a
// fraction of the total, clipped; the current point found by walking the
// point list (bounds-checked); the easing called through a std::function;
// the step callbacks dispatched (none registered here, as when the caller
// reads the returned value).
class TweenyStyleTween {
  public:
    using Easing = std::function<float(float, float, float)>;
    using Callback = std::function<bool(TweenyStyleTween&, float)>;

    TweenyStyleTween(float from, float to, std::uint32_t durationMs, Easing easing) {
        m_points.push_back({from, 0, 0, easing});
        m_points.push_back({to, 0, 0, easing});
        m_points[0].duration = durationMs;
        m_total = 0;
        for (Point& p : m_points) {
            m_total += p.duration;
            p.stacked = m_total;
        }
        m_current = from;
    }

    const float& step(std::int32_t dtMs) {
        seek(m_progress + static_cast<float>(dtMs) / static_cast<float>(m_total));
        dispatch(m_onStep);
        return m_current;
    }

  private:
    struct Point {
        float value;
        std::uint32_t duration;
        std::uint32_t stacked;
        Easing easing;
    };

    void seek(float p) {
        p = std::clamp(p, 0.0f, 1.0f);
        m_progress = p;
        const std::uint16_t point = pointAt(p);
        const Point& at = m_points.at(point);
        const auto pointDuration = static_cast<std::uint32_t>(
            static_cast<float>(at.duration) -
            (static_cast<float>(at.stacked) - p * static_cast<float>(m_total)));
        float pointTotal = static_cast<float>(pointDuration) / static_cast<float>(at.duration);
        pointTotal = std::min(pointTotal, 1.0f);
        m_current = at.easing(pointTotal, at.value, m_points.at(point + 1u).value);
    }

    std::uint16_t pointAt(float progress) const {
        const auto t = static_cast<std::uint32_t>(progress * static_cast<float>(m_total));
        std::uint16_t point = 0;
        while (t > m_points.at(point).stacked) {
            ++point;
        }
        if (point > 0 && t <= m_points.at(point - 1u).stacked) {
            --point;
        }
        return point;
    }

    void dispatch(std::vector<Callback>& callbacks) {
        std::vector<std::size_t> dismissed;
        for (std::size_t i = 0; i < callbacks.size(); ++i) {
            if (callbacks[i](*this, m_current)) {
                dismissed.push_back(i);
            }
        }
        for (std::size_t i = 0; i < dismissed.size(); ++i) {
            callbacks[dismissed[i]] = callbacks.at(callbacks.size() - 1 - i);
        }
        callbacks.resize(callbacks.size() - dismissed.size());
    }

    std::vector<Point> m_points;
    std::vector<Callback> m_onStep;
    std::uint32_t m_total = 0;
    float m_progress = 0.0f;
    float m_current = 0.0f;
};

// The same 1,000 tweens stepped the tweeny way, each value written out.
void BM_FloatTweenTweenyStyle(benchmark::State& state) {
    constexpr int kTweens = 1000;
    const auto quadInOut = [](float t, float b, float e) { return b + (e - b) * easeInOutQuad(t); };
    std::vector<float> values(kTweens, 0.0f);
    std::vector<TweenyStyleTween> tweens;
    for (int i = 0; i < kTweens; ++i) {
        tweens.emplace_back(0.0f, static_cast<float>(i), 1000000000u, quadInOut);
    }
    for (auto _ : state) {
        for (std::size_t i = 0; i < tweens.size(); ++i) {
            values[i] = tweens[i].step(16);
        }
        benchmark::DoNotOptimize(values.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kTweens);
}
BENCHMARK(BM_FloatTweenTweenyStyle);

// The reference: the same tweens as plain records stepped by a loop, the way
// a header-only tween library steps them (no tween library is packaged for
// this system, so the loop is written out).
void BM_FloatTweenReferenceLoop(benchmark::State& state) {
    constexpr int kTweens = 1000;
    struct Tween {
        float* out;
        float from, to, duration, t;
    };
    std::vector<float> values(kTweens, 0.0f);
    std::vector<Tween> tweens;
    for (int i = 0; i < kTweens; ++i) {
        tweens.push_back(
            {&values[static_cast<std::size_t>(i)], 0.0f, static_cast<float>(i), 1e6f, 0.0f});
    }
    const float dt = 1.0f / 60.0f;
    for (auto _ : state) {
        for (Tween& w : tweens) {
            w.t += dt;
            const float f = std::min(w.t / w.duration, 1.0f);
            *w.out = w.from + (w.to - w.from) * easeInOutQuad(f);
        }
        benchmark::DoNotOptimize(values.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kTweens);
}
BENCHMARK(BM_FloatTweenReferenceLoop);

}  // namespace
}  // namespace engine::test
