#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/component.h"
#include "engine/math.h"
#include "engine/particles.h"
#include "engine/render.h"
#include "engine/task.h"

namespace casting {

// Emits a burst and pulls the particles into a target, where they vanish. The
// particle system on the same object must simulate in world space.
class ParticleMovement : public engine::Component {
  public:
    float timeToTarget = 3.0f;
    engine::Ref<engine::SceneObject> target;

    // The burst task; the caller starts it on this component. Several bursts
    // may run at once: each pulls the whole system.
    engine::Task Emit(int particleNumber);

    void awake() override;

    // How close to the target a particle dies (x inclusive, y exclusive,
    // z not compared).
    static constexpr float kKillDistance = 0.2f;

  protected:
    void remapRefs(engine::RefRemapper& remap) override;

  private:
    engine::Ref<engine::ParticleSystem> partSystem;
    std::vector<engine::Particle> m_particles;  // reused between pull steps
};

// Keeps a flat ground shadow (y = 0) under a moving point.
class BlobShadowFollower : public engine::Component {
  public:
    engine::Ref<engine::SceneObject> m_follow;

    void lateUpdate() override;

  protected:
    void remapRefs(engine::RefRemapper& remap) override;
};

// Gives listed materials their draw-order queues once, then removes itself.
class RenderQueueSorter : public engine::Component {
  public:
    struct QueueGroup {
        int queue = 0;
        std::vector<std::shared_ptr<engine::Material>> materials;
    };

    std::vector<QueueGroup> queueGroups;
    // While true a new sorter changes nothing; nothing in the game sets it.
    static inline bool queuesSet = false;

    void awake() override;
};

// Turns its object to face the main camera.
class LookAtCam : public engine::Component {
  public:
    engine::Vec3 v{0.0f, 1.0f, 0.0f};  // up direction

    void update() override;

  private:
    bool m_warned = false;
};

}  // namespace casting
