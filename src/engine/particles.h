#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "engine/render.h"

namespace engine {

struct Particle {
    Vec3 position{0.0f};  // world space
    Vec3 velocity{0.0f};
    // Seconds left; a particle at or below 0 dies at the next simulation step.
    float remainingLifetime = 0.0f;
    float startLifetime = 0.0f;
    float size = 1.0f;
    Color color{1.0f, 1.0f, 1.0f, 1.0f};
};

// A value drawn uniformly between min and max, both included.
struct FloatRange {
    float min = 0.0f;
    float max = 0.0f;
    constexpr FloatRange() = default;
    constexpr FloatRange(float v) : min(v), max(v) {}  // NOLINT(google-explicit-constructor)
    constexpr FloatRange(float lo, float hi) : min(lo), max(hi) {}
};

// A colour blended between a and b by one uniform draw.
struct ColorRange {
    Color a{1.0f, 1.0f, 1.0f, 1.0f};
    Color b{1.0f, 1.0f, 1.0f, 1.0f};
    constexpr ColorRange() = default;
    constexpr ColorRange(Color c) : a(c), b(c) {}  // NOLINT(google-explicit-constructor)
    constexpr ColorRange(Color from, Color to) : a(from), b(to) {}
};

// Emits particles from its object and simulates them in world space: once a
// frame (in the update phase, by scaled time) every particle loses the frame's
// time from its lifetime, those at or below 0 die, and the others fall under
// gravity and move by their velocity. Particles keep their order, so what
// getParticles returns lines up with what setParticles takes back.
//
// Each new particle draws from engine.random(), in this order: lifetime,
// speed, size, colour, then two draws for its direction (uniform over the
// sphere) and one for its distance from the centre (up to shapeRadius). The
// draws are made even when a range is a single value, so the sequence does
// not depend on the settings.
class ParticleSystem : public Renderer {
  public:
    static constexpr int kDefaultRenderQueue = 3000;
    static constexpr float kGravity = 9.81f;

    struct Settings {
        FloatRange startLifetime{5.0f};
        FloatRange startSpeed{5.0f};
        FloatRange startSize{1.0f};
        ColorRange startColor{};
        // Times kGravity, downwards along world Y.
        float gravityModifier = 0.0f;
        float shapeRadius = 0.0f;
        // Particles per scaled second while emitting; 0 leaves emission to emit().
        float emissionRate = 0.0f;
        // Seconds of emission after play() when not looping.
        float duration = 5.0f;
        bool looping = true;
        int maxParticles = 1000;
        // Clear and play each time the system becomes enabled and active.
        bool playOnAwake = true;
    };

    ParticleSystem() : ParticleSystem(Settings{}) {}
    explicit ParticleSystem(Settings s);

    Settings settings;

    // Starts (or restarts) timed emission; live particles stay.
    void play();
    // Ends timed emission; live particles live on unless clear is set.
    void stop(bool clearParticles = false);
    void clear() { m_particles.clear(); }
    bool isEmitting() const { return m_emitting; }
    // Emitting, or with particles still alive.
    bool isPlaying() const { return m_emitting || !m_particles.empty(); }

    // Emits count particles now, playing or not, up to maxParticles alive.
    void emit(int count);

    std::size_t particleCount() const { return m_particles.size(); }
    std::span<const Particle> particles() const { return m_particles; }
    // Copies the live particles into out, as many as fit; returns how many.
    std::size_t getParticles(std::span<Particle> out) const;
    // Resizes out to the live particles and copies them.
    void getParticles(std::vector<Particle>& out) const;
    // Replaces the live particles. More than maxParticles are cut (logged).
    void setParticles(std::span<const Particle> in);

    // One simulation step of dt seconds; update() calls it with the frame's
    // scaled time.
    void simulate(float dt);

    Bounds worldBounds() const override;
    void update() override { simulate(engine().clock().deltaTime()); }
    void onEnable() override;

  private:
    void spawn(Random& random);
    std::size_t capacity() const;

    std::vector<Particle> m_particles;
    float m_playTime = 0.0f;
    float m_emitCarry = 0.0f;
    bool m_emitting = false;
};

}  // namespace engine
