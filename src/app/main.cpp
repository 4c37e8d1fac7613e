// The casting executable. Until the game scenes exist it runs a short headless
// demonstration of the engine: a scene, a per-frame component, a stepped task
// and a delayed call, driven with a fixed time step.
#include <cstdio>
#include <string>

#include "engine/engine.h"
#include "engine/log.h"

namespace {

class Turntable : public engine::Component {
  public:
    void update() override {
        m_angle += 90.0f * engine().clock().deltaTime();
        object().setLocalEulerAngles({0.0f, m_angle, 0.0f});
    }

    engine::Task walk(engine::Vec3 goal, float seconds) {
        const engine::Vec3 from = object().position();
        for (float t = 0.0f; t < seconds;) {
            t += engine().clock().deltaTime();
            object().setPosition(engine::lerp(from, goal, t / seconds));
            co_await engine::NextFrame{};
        }
        engine::Log::write("walked to " + std::to_string(goal.x) + " in " +
                           std::to_string(seconds) + " s");
    }

    void Announce() {
        engine::Log::write("curtain up at frame " + std::to_string(engine().clock().frameCount()));
    }

  protected:
    void registerOperations() override { addOperation("Announce", &Turntable::Announce); }

  private:
    float m_angle = 0.0f;
};

}  // namespace

int main(int argc, char** argv) {
    engine::StderrSink sink;
    engine::Log::addSink(&sink);
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::puts("usage: casting [--help]\nRuns a short headless demo of the engine.");
            engine::Log::removeSink(&sink);
            return 0;
        }
        std::fprintf(stderr, "casting: unknown option '%s'\n", arg.c_str());
        engine::Log::removeSink(&sink);
        return 2;
    }

    engine::Log::write("casting: engine demo (headless)");
    {
        engine::Engine eng(engine::Engine::Settings{.fixedStep = 1.0f / 60.0f, .seed = 1});
        engine::Scene& stage = eng.createScene("stage", 0);
        engine::SceneObject& actor = stage.createObject("actor");
        Turntable& table = actor.addComponent<Turntable>();
        table.startTask(table.walk({3.0f, 0.0f, 0.0f}, 1.0f));
        table.invoke("Announce", 0.5f);
        eng.stepFrames(90);
        const auto c = eng.counters();
        engine::Log::write("after " + std::to_string(eng.clock().frameCount()) +
                           " frames: " + std::to_string(c.objects) + " object(s), " +
                           std::to_string(c.runningTasks) + " running task(s), random " +
                           std::to_string(eng.random().rangeInt(0, 100)));
    }
    engine::Log::removeSink(&sink);
    return 0;
}
