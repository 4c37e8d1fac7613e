#pragma once

#include <memory>

#include "engine/engine.h"

namespace engine::test {

// The steady-state load used by the frame benchmark and the allocation test:
// N active objects with a per-frame component each, and N suspended tasks,
// half waiting on seconds and half on the next frame.
class FrameScene {
  public:
    struct Spinner : Component {
        float angle = 0.0f;
        void update() override {
            angle += engine().clock().deltaTime();
            object().setLocalPosition({angle, 0.0f, 0.0f});
        }
    };

    explicit FrameScene(int objects = 1000, int tasks = 1000) {
        Scene& scene = m_engine.createScene("bench");
        SceneObject& root = scene.createObject("root");
        for (int i = 0; i < objects; ++i) {
            SceneObject& o = scene.createObject("obj", &root);
            m_last = &o.addComponent<Spinner>();
        }
        for (int i = 0; i < tasks; ++i) {
            if (i % 2 == 0) {
                m_last->startTask(waitLong());
            } else {
                m_last->startTask(everyFrame());
            }
        }
        m_engine.stepFrames(3);  // reach the steady state
    }

    Engine& engine() { return m_engine; }

  private:
    static Task waitLong() {
        for (;;) {
            co_await WaitSeconds{1.0e6f};
        }
    }
    static Task everyFrame() {
        for (;;) {
            co_await NextFrame{};
        }
    }

    Engine m_engine;
    Spinner* m_last = nullptr;
};

}  // namespace engine::test
