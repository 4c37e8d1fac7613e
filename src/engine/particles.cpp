/*
 * Keeps a list of particles that each simulate() call ages, sweeps, moves and then tops up by
 * timed emission. Both timed emission and direct emit() calls go through spawn(), which draws from
 * the engine's shared random generator, so the order of draws there affects later results.
 * Capacity is read from the settings on each use, so lowering it stops new particles but does not
 * remove live ones.
 */
#include "engine/particles.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>

#include "engine/log.h"
#include "engine/scene_object.h"

namespace engine {

ParticleSystem::ParticleSystem(Settings s)
    : Renderer(RendererKind::Particles, kDefaultRenderQueue), settings(s) {}

std::size_t ParticleSystem::capacity() const {
    // A negative limit counts as 0; cast directly to an unsigned size, -1 would become a huge
    // capacity.
    return static_cast<std::size_t>(std::max(settings.maxParticles, 0));
}

void ParticleSystem::onEnable() {
    Renderer::onEnable();
    if (settings.playOnAwake) {
        // Needed because play() alone keeps live particles.
        clear();
        play();
    }
}

void ParticleSystem::play() {
    m_emitting = true;
    m_playTime = 0.0f;
    m_emitCarry = 0.0f;
}

void ParticleSystem::stop(bool clearParticles) {
    m_emitting = false;
    if (clearParticles) {
        clear();
    }
}

void ParticleSystem::spawn(Random& random) {
    Particle p;
    p.startLifetime = random.rangeFloat(settings.startLifetime.min, settings.startLifetime.max);
    p.remainingLifetime = p.startLifetime;
    const float speed = random.rangeFloat(settings.startSpeed.min, settings.startSpeed.max);
    p.size = random.rangeFloat(settings.startSize.min, settings.startSize.max);
    p.color = lerp(settings.startColor.a, settings.startColor.b, random.value());
    // Uniform height plus uniform angle spreads directions evenly over the sphere; z = 0.6 gives a
    // ring of radius 0.8. The max keeps rounding from feeding the root a negative number.
    const float z = random.rangeFloat(-1.0f, 1.0f);
    const float angle = random.rangeFloat(0.0f, 2.0f * std::numbers::pi_v<float>);
    const float ring = std::sqrt(std::max(0.0f, 1.0f - z * z));
    const Vec3 dir(ring * std::cos(angle), ring * std::sin(angle), z);
    const float radius = settings.shapeRadius * random.value();
    p.position = object().position() + dir * radius;
    p.velocity = dir * speed;
    m_particles.push_back(p);
}

void ParticleSystem::emit(int count) {
    if (count <= 0) {
        return;
    }
    if (m_particles.capacity() < capacity()) {
        m_particles.reserve(capacity());  // once, so steady emission does not allocate
    }
    Random& random = engine().random();
    for (int i = 0; i < count && m_particles.size() < capacity(); ++i) {
        spawn(random);
    }
}

std::size_t ParticleSystem::getParticles(std::span<Particle> out) const {
    const std::size_t n = std::min(out.size(), m_particles.size());
    std::copy_n(m_particles.begin(), n, out.begin());
    return n;
}

void ParticleSystem::getParticles(std::vector<Particle>& out) const {
    out.assign(m_particles.begin(), m_particles.end());
}

void ParticleSystem::setParticles(std::span<const Particle> in) {
    std::size_t n = in.size();
    if (n > capacity()) {
        Log::write("ParticleSystem '" + object().name() + "': setParticles got " +
                   std::to_string(n) + " particles, more than maxParticles (" +
                   std::to_string(capacity()) + "); the rest are dropped");
        n = capacity();
    }
    m_particles.assign(in.begin(), in.begin() + static_cast<std::ptrdiff_t>(n));
}

void ParticleSystem::simulate(float dt) {
    // Written so that NaN also becomes 0. A zero step still removes dead particles.
    if (!(dt > 0.0f)) {
        dt = 0.0f;
    }
    for (Particle& p : m_particles) {
        p.remainingLifetime -= dt;
    }
    std::erase_if(m_particles, [](const Particle& p) { return !(p.remainingLifetime > 0.0f); });
    const Vec3 gravity(0.0f, -kGravity * settings.gravityModifier, 0.0f);
    for (Particle& p : m_particles) {
        // Velocity changes first, so the move already uses the new speed.
        p.velocity += gravity * dt;
        p.position += p.velocity * dt;
    }

    if (!m_emitting) {
        return;
    }
    m_playTime += dt;
    if (settings.emissionRate > 0.0f) {
        // The fraction carries over between steps: at rate 10 and dt 0.25 the sum is 2.5, so 2 are
        // emitted and 0.5 stays; the next step reaches 3.0 and emits 3.
        m_emitCarry += settings.emissionRate * dt;
        const float whole = std::floor(m_emitCarry);
        m_emitCarry -= whole;
        // Capping at capacity before the cast keeps a huge count within int range. New particles
        // first age and move in the next step.
        emit(static_cast<int>(std::min(whole, static_cast<float>(capacity()))));
    }
    if (!settings.looping && m_playTime >= settings.duration) {
        m_emitting = false;
    }
}

Bounds ParticleSystem::worldBounds() const {
    if (m_particles.empty()) {
        return Bounds{object().position(), Vec3(0.0f)};
    }
    Bounds b{m_particles.front().position, Vec3(0.0f)};
    float largest = 0.0f;
    for (const Particle& p : m_particles) {
        b.encapsulate(p.position);
        largest = std::max(largest, p.size);
    }
    b.size += Vec3(largest);
    return b;
}

}  // namespace engine
