// Real frames of the casting phase as the window draws them, at the
// reference canvas: the intro's camera move, the actors on the painted stage,
// the hire and its reactions, the score window coming up.
#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>

#include "draw/stage_painter.h"
#include "engine/camera.h"
#include "engine/render.h"
#include "engine/store.h"
#include "gameplay/game_manager.h"
#include "input/input_manager.h"
#include "input/swipe_driver.h"
#include "menus/scr_ui_manager.h"
#include "platform/cairo_renderer.h"
#include "runner/game_runner.h"

namespace {

using Clock = std::chrono::steady_clock;

// Plays from a fixed seed and collects the time of each step begun in the casting phase; argument
// 0 hires the right actor, 1 a wrong one. The counters carry the result, since the benchmark's own
// time also includes loading and boot.
void BM_CastingPhaseFrames(benchmark::State& state) {
    const bool wrongHire = state.range(0) != 0;
    std::vector<double> ms;
    double artDraws = 0;
    for (auto _ : state) {
        const casting::app::AssetsLoad load =
            casting::app::loadGameAssets(casting::app::defaultDataDir());
        casting::app::GameSession::Settings settings;
        settings.seed = 3;
        settings.assets = load.value;
        settings.store = std::make_unique<engine::MemoryStore>();
        casting::app::GameSession session(std::move(settings));
        session.boot();
        engine::Engine& e = session.engine();
        auto& screen = *e.findService<engine::Screen>();
        screen.width = 1080;
        screen.height = 1920;
        auto backend = std::make_unique<platform::CairoRenderer>(e);
        // Moving the unique_ptr leaves the renderer itself where it is, so this reference stays
        // good after setBackend.
        platform::CairoRenderer& renderer = *backend;
        e.findService<engine::RenderSystem>()->setBackend(std::move(backend));
        casting::SwipeDriver driver(e);
        casting::SCR_UIManager::instance->SetLevel(3);
        casting::GameManager& gm = *casting::GameManager::instance;
        int after = 0;
        // Stops once 90 steps have ended with the level decided, or after 3600 steps in all if
        // that does not happen.
        for (int frames = 0; frames < 60 * 60 && after < 90; ++frames) {
            // Read before the step, so a step that changes the phase counts for the phase it began
            // in. The variable does not hide the namespace in names like casting::GameManager,
            // because lookup before :: skips variables.
            const bool casting = !casting::InputManager::isClipboard;
            const auto t0 = Clock::now();
            e.step();
            if (casting) {
                ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
            }
            after += gm.levelDecided() ? 1 : 0;
            artDraws = static_cast<double>(renderer.stage().artDraws());
            if (!gm.levelDecided() && driver.readyForSwipe(e)) {
                // For a wrong hire the answer is turned round: true for an actor other than the
                // correct one.
                const bool isRight = casting::GameManager::currentActor == gm.correctActorIndex;
                driver.swipe(casting::InputManager::isClipboard ||
                             (wrongHire ? !isRight : isRight));
            }
        }
    }
    std::sort(ms.begin(), ms.end());
    if (!ms.empty()) {
        state.counters["frames"] = static_cast<double>(ms.size());
        // With 200 frames the median, p99 and maximum are the sorted entries 100, 198 and 199.
        state.counters["p50_ms"] = ms[ms.size() / 2];
        state.counters["p99_ms"] = ms[std::min(ms.size() - 1, ms.size() * 99 / 100)];
        state.counters["max_ms"] = ms.back();
        state.counters["art_draws"] = artDraws;
    }
}
BENCHMARK(BM_CastingPhaseFrames)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
