/*
 * Holds four independent scene components: a particle burst drawn to a target, a ground shadow
 * that tracks a point, a one-time setter of material queues, and an object that faces the camera.
 * Emit runs as a task over many frames, while the others work from awake, update or lateUpdate.
 * Missing references end the work or skip the frame.
 */
#include "crowd/scene_effects.h"

#include <cmath>

#include "engine/camera.h"
#include "engine/engine.h"
#include "engine/log.h"
#include "engine/scene.h"
#include "engine/scene_object.h"

namespace casting {

void ParticleMovement::awake() {
    partSystem = object().getComponent<engine::ParticleSystem>();
}

engine::Task ParticleMovement::Emit(int particleNumber) {
    if (!partSystem) {
        engine::Log::write("ParticleMovement on '" + object().name() +
                           "': no particle system on the object");
        co_return;
    }
    partSystem->emit(particleNumber);
    co_await engine::WaitSeconds{1.0f};
    float elapsed = 0.0f;
    for (;;) {
        // Tested on each pass because the system may go away during the waits.
        if (!partSystem || partSystem->particleCount() == 0) {
            co_return;
        }
        if (!target) {
            engine::Log::write("ParticleMovement on '" + object().name() + "': no target");
            co_return;
        }
        elapsed += co_await engine::FrameDelta{};
        const engine::Vec3 goal = target->position();
        // A zero or negative time lands at once (clamp01 turns NaN into 0, so
        // the division is avoided).
        const float f = timeToTarget > 0.0f ? engine::clamp01(elapsed / timeToTarget) : 1.0f;
        partSystem->getParticles(m_particles);
        for (engine::Particle& p : m_particles) {
            // f applies to the gap still left, not to the starting distance: with timeToTarget 3,
            // at 1.5 seconds half the remaining gap closes in one frame, so particles arrive
            // early.
            p.position = engine::lerp(p.position, goal, f);
            if (std::fabs(p.position.x - goal.x) <= kKillDistance &&
                std::fabs(p.position.y - goal.y) < kKillDistance) {
                // Takes effect through setParticles below, as m_particles is a separate buffer.
                p.remainingLifetime = 0.0f;
            }
        }
        partSystem->setParticles(m_particles);
        co_await engine::EndOfFrame{};
    }
}

void ParticleMovement::remapRefs(engine::RefRemapper& remap) {
    remap(target);
    remap(partSystem);
}

void BlobShadowFollower::lateUpdate() {
    if (engine::SceneObject* follow = m_follow.get()) {
        const engine::Vec3 p = follow->position();
        object().setPosition({p.x, 0.0f, p.z});
    }
}

void BlobShadowFollower::remapRefs(engine::RefRemapper& remap) {
    remap(m_follow);
}

void RenderQueueSorter::awake() {
    if (!queuesSet) {
        for (const QueueGroup& group : queueGroups) {
            for (const auto& material : group.materials) {
                if (material) {
                    material->setRenderQueue(group.queue);
                }
            }
        }
    }
    // Reached even when queuesSet skips the work, so no sorter stays behind.
    scene().destroy(*this);
}

void LookAtCam::update() {
    engine::Camera* cam = engine::Camera::main(engine());
    if (cam == nullptr) {
        // Limits the log to one entry per component, as update would otherwise write one each
        // frame.
        if (!m_warned) {
            engine::Log::write("LookAtCam on '" + object().name() + "': no main camera");
            m_warned = true;
        }
        return;
    }
    object().lookAt(cam->object().position(), v);
}

}  // namespace casting
