/*
 * Synthesises the game's music loop and sound effects from arithmetic alone, without sound files.
 * Each public method makes a silent buffer, has note, kick and hiss add their sounds into it at
 * given times, and then scales the result to a chosen peak. The voices mix by addition and may
 * pass 1.0 on the way, so normalise has to come last. Nothing is kept between calls: each one
 * renders its samples again, and the clip methods wrap them in a new AudioClip.
 */
#include "platform/music_synth.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

namespace platform {

namespace {

constexpr double kTau = 6.283185307179586;
constexpr double kRate = MusicSynth::kSampleRate;

// Note 69 is 440 Hz and 12 steps double the pitch, so 81 gives 880 Hz and 57 gives 220 Hz.
double midiHz(int note) {
    return 440.0 * std::pow(2.0, (note - 69) / 12.0);
}

// White noise from the sample index: the same every run, no generator state.
double noise(std::uint32_t i) {
    i ^= i >> 16;
    i *= 0x7feb352du;
    i ^= i >> 15;
    i *= 0x846ca68bu;
    i ^= i >> 16;
    // Maps the full 32-bit range onto -1 to 1: 0 gives -1 and the largest value gives 1.
    return static_cast<double>(i) / 2147483647.5 - 1.0;
}

// A sine and cosine stepped by a rotation each sample: the loop's millions of
// samples at start-up cost a multiply-add instead of a sin() each (the
// rounding drifts by about 1e-12 over the longest note).
class Oscillator {
  public:
    explicit Oscillator(double radiansPerSample)
        : m_stepCos(std::cos(radiansPerSample)), m_stepSin(std::sin(radiansPerSample)) {}
    double sin() const { return m_sin; }
    double cos() const { return m_cos; }
    void step() {
        // Held in a local because the next line still needs the old cosine.
        const double c = m_cos * m_stepCos - m_sin * m_stepSin;
        m_sin = m_cos * m_stepSin + m_sin * m_stepCos;
        m_cos = c;
    }

  private:
    double m_stepCos;
    double m_stepSin;
    double m_cos = 1.0;
    double m_sin = 0.0;
};

// exp(-t * rate) at each sample's t, by one multiply a sample.
class Decay {
  public:
    // A rate of 7 falls to about 37 % after 1/7 second; a rate of 0 gives a step of 1, so the
    // value never falls.
    explicit Decay(double rate) : m_step(std::exp(-rate / kRate)) {}
    double value() const { return m_value; }
    void step() { m_value *= m_step; }

  private:
    double m_step;
    double m_value = 1.0;
};

// Adds a note of a simple voice into `out` at `start` seconds.
enum class Voice { Pluck, Bass, Pad, Bell };

// The start must not be negative, since it becomes an unsigned index. Samples past the end of the
// buffer are dropped.
void note(std::vector<float>& out, double start, double length, int midi, double volume,
          Voice voice) {
    const double hz = midiHz(midi);
    const auto first = static_cast<std::size_t>(start * kRate);
    const auto count = static_cast<std::size_t>(length * kRate);
    const double radians = kTau * hz / kRate;
    // The voice's partials above the fundamental that are not its multiples.
    double upper = 0.0;
    // Voices that leave a ratio at 0 get an oscillator that never turns, so its sine stays 0.
    double top = 0.0;
    double decay = 0.0;
    switch (voice) {
        case Voice::Pluck:
            decay = 7.0;
            break;
        case Voice::Bass:
            decay = 4.0;
            break;
        case Voice::Pad:
            upper = 2.003;
            break;
        case Voice::Bell:
            upper = 2.76;
            top = 5.4;
            decay = 5.0;
            break;
    }
    Oscillator base(radians);
    Oscillator second(radians * upper);
    Oscillator third(radians * top);
    Decay fall(decay);
    for (std::size_t k = 0; k < count && first + k < out.size(); ++k) {
        const double t = static_cast<double>(k) / kRate;
        const double sine = base.sin();
        double v = 0.0;
        double env = fall.value();
        switch (voice) {
            case Voice::Pluck:
                // sin 2x = 2 sin x cos x, sin 3x = sin x (3 - 4 sin^2 x)
                v = sine + 0.35 * 2.0 * sine * base.cos() + 0.15 * sine * (3.0 - 4.0 * sine * sine);
                break;
            case Voice::Bass: {
                // A sawtooth from -1 to 1 that starts at 0 with the sine: a quarter of the way
                // through a cycle it is 0.5, and at three quarters -0.5.
                const double saw = 2.0 * (hz * t - std::floor(hz * t + 0.5));
                v = 0.6 * sine + 0.25 * saw;
                break;
            }
            case Voice::Pad:
                v = sine + 0.2 * second.sin();
                // Replaces the decay with a slow swell of 80 ms and a fade of 120 ms, so a pad
                // holds its level in between.
                env = std::min(1.0, t / 0.08) * std::min(1.0, (length - t) / 0.12);
                break;
            case Voice::Bell:
                v = sine + 0.4 * second.sin() + 0.2 * third.sin();
                break;
        }
        // A few milliseconds of fade-in and -out avoid clicks.
        env *= std::min(1.0, t / 0.004) * std::min(1.0, (length - t) / 0.004);
        out[first + k] += static_cast<float>(v * env * volume);
        base.step();
        second.step();
        third.step();
        fall.step();
    }
}

void kick(std::vector<float>& out, double start) {
    const auto first = static_cast<std::size_t>(start * kRate);
    double phase = 0.0;
    Decay pitch(30.0);
    Decay fall(12.0);
    for (std::size_t k = 0; k < static_cast<std::size_t>(0.25 * kRate) && first + k < out.size();
         ++k) {
        // The pitch drops from 140 Hz towards 50 Hz. Adding up the phase sample by sample keeps
        // the wave continuous while the frequency changes.
        phase += kTau * (50.0 + 90.0 * pitch.value()) / kRate;
        out[first + k] += static_cast<float>(0.55 * std::sin(phase) * fall.value());
        pitch.step();
        fall.step();
    }
}

void hiss(std::vector<float>& out, double start, double length, double decay, double volume) {
    const auto first = static_cast<std::size_t>(start * kRate);
    Decay fall(decay);
    for (std::size_t k = 0; k < static_cast<std::size_t>(length * kRate) && first + k < out.size();
         ++k) {
        // Subtracting part of the next sample thins out the low frequencies: a steady level is cut
        // to 0.4 while the fastest alternation grows to 1.6. The index is the position in the
        // buffer, so hits at different times differ.
        const double n = noise(static_cast<std::uint32_t>(first + k)) -
                         0.6 * noise(static_cast<std::uint32_t>(first + k + 1));
        out[first + k] += static_cast<float>(n * fall.value() * volume);
        fall.step();
    }
}

void normalise(std::vector<float>& s, float peak) {
    float m = 0.0f;
    for (float v : s) {
        m = std::max(m, std::fabs(v));
    }
    // A silent buffer is left alone, which avoids dividing by zero. Otherwise quiet sounds are
    // raised as well as loud ones lowered: a peak of 1.2 with a target of 0.6 halves each sample.
    if (m > 0.0f) {
        for (float& v : s) {
            v *= peak / m;
        }
    }
}

std::shared_ptr<engine::AudioClip> clip(const char* name, std::vector<float> samples) {
    return std::make_shared<engine::AudioClip>(name, std::move(samples), MusicSynth::kSampleRate,
                                               1);
}

}  // namespace

std::shared_ptr<engine::AudioClip> MusicSynth::musicLoop() {
    return clip(kMusicLoopName, renderMusicLoop());
}

std::vector<float> MusicSynth::renderMusicLoop() {
    // Four beats to a bar. The chord and melody tables below hold four bars, so kBars must not
    // exceed 4.
    constexpr double beat = kLoopSeconds / (kBars * 4);
    constexpr int bars = kBars;
    std::vector<float> s(static_cast<std::size_t>(kLoopSeconds * kRate), 0.0f);
    // C, G, Am, F: root, third, fifth.
    constexpr std::array<std::array<int, 3>, 4> chords = {
        {{60, 64, 67}, {55, 59, 62}, {57, 60, 64}, {53, 57, 60}}};
    // A bouncy melody over the chords, in eighths; 0 rests.
    constexpr std::array<int, 32> melody = {
        72, 0,  76, 79, 76, 0,  74, 72,  //
        74, 0,  71, 74, 79, 0,  77, 74,  //
        76, 0,  72, 76, 81, 79, 76, 0,   //
        77, 76, 74, 72, 74, 0,  72, 0,   //
    };
    for (int bar = 0; bar < bars; ++bar) {
        const double t0 = bar * 4 * beat;
        const auto& chord = chords[static_cast<std::size_t>(bar)];
        for (int n : chord) {
            note(s, t0, 4 * beat, n, 0.07, Voice::Pad);
        }
        for (int e = 0; e < 8; ++e) {
            // Two octaves below the chord's root, and a fifth higher on the last eighth of each
            // half bar: over the first chord that is 36, with 43 at e = 3 and 7.
            const int bass = chord[0] - 24 + ((e % 4 == 3) ? 7 : 0);
            note(s, t0 + e * beat / 2, beat / 2, bass, 0.30, Voice::Bass);
            const int m = melody[static_cast<std::size_t>(bar * 8 + e)];
            if (m != 0) {
                // A melody note lasts a full beat, two eighths, and rings into the next one. The
                // last note starts two eighths before the end and the table closes with a rest, so
                // no note is cut off at the loop's seam.
                note(s, t0 + e * beat / 2, beat, m, 0.18, Voice::Pluck);
            }
            // A faint tick halfway between one eighth and the next.
            hiss(s, t0 + e * beat / 2 + beat / 4, 0.05, 60.0, 0.05);
        }
        // Kicks on the first and third beats, with longer and louder bursts of noise on the second
        // and fourth.
        for (int b = 0; b < 4; ++b) {
            if (b % 2 == 0) {
                kick(s, t0 + b * beat);
            } else {
                hiss(s, t0 + b * beat, 0.18, 18.0, 0.22);
            }
        }
    }
    normalise(s, 0.6f);
    return s;
}

std::shared_ptr<engine::AudioClip> MusicSynth::accept() {
    std::vector<float> s(static_cast<std::size_t>(0.35 * kRate), 0.0f);
    note(s, 0.0, 0.2, 76, 0.5, Voice::Bell);
    // A step up of 7 semitones. This note ends at 0.35 s, exactly the buffer's length, so a longer
    // one would lose its fade-out.
    note(s, 0.09, 0.26, 83, 0.5, Voice::Bell);
    normalise(s, 0.7f);
    return clip("sfx_accept", std::move(s));
}

std::shared_ptr<engine::AudioClip> MusicSynth::reject() {
    std::vector<float> s(static_cast<std::size_t>(0.35 * kRate), 0.0f);
    note(s, 0.0, 0.16, 52, 0.5, Voice::Bass);
    // The answer to accept's rise: a step down of 5 semitones in the bass voice.
    note(s, 0.12, 0.22, 47, 0.5, Voice::Bass);
    normalise(s, 0.7f);
    return clip("sfx_reject", std::move(s));
}

std::shared_ptr<engine::AudioClip> MusicSynth::hire() {
    std::vector<float> s(static_cast<std::size_t>(1.0 * kRate), 0.0f);
    constexpr std::array<int, 4> arpeggio = {72, 76, 79, 84};
    for (std::size_t i = 0; i < arpeggio.size(); ++i) {
        note(s, 0.09 * static_cast<double>(i), 0.6, arpeggio[i], 0.4, Voice::Pluck);
    }
    // The pads enter at 0.36 s, the slot after the fourth arpeggio note, and end at 0.96 s, inside
    // the one-second buffer.
    note(s, 0.36, 0.6, 60, 0.3, Voice::Pad);
    note(s, 0.36, 0.6, 64, 0.3, Voice::Pad);
    normalise(s, 0.75f);
    return clip("sfx_hire", std::move(s));
}

std::shared_ptr<engine::AudioClip> MusicSynth::star() {
    std::vector<float> s(static_cast<std::size_t>(0.5 * kRate), 0.0f);
    note(s, 0.0, 0.45, 88, 0.5, Voice::Bell);
    note(s, 0.05, 0.4, 95, 0.3, Voice::Bell);
    normalise(s, 0.6f);
    return clip("sfx_star", std::move(s));
}

std::shared_ptr<engine::AudioClip> MusicSynth::wrongHire() {
    // A falling "wah-wah": the hire happened, but not the one wanted.
    std::vector<float> s(static_cast<std::size_t>(0.9 * kRate), 0.0f);
    constexpr std::array<int, 3> fall = {64, 63, 62};
    for (std::size_t i = 0; i < fall.size(); ++i) {
        // Notes of 0.3 s start 0.22 s apart, so each overlaps the next by 0.08 s and the semitone
        // steps slur together. The bass doubles them an octave lower.
        note(s, 0.22 * static_cast<double>(i), 0.3, fall[i], 0.4, Voice::Pad);
        note(s, 0.22 * static_cast<double>(i), 0.3, fall[i] - 12, 0.3, Voice::Bass);
    }
    normalise(s, 0.65f);
    return clip("sfx_wrong_hire", std::move(s));
}

std::shared_ptr<engine::AudioClip> MusicSynth::button() {
    std::vector<float> s(static_cast<std::size_t>(0.08 * kRate), 0.0f);
    note(s, 0.0, 0.07, 84, 0.4, Voice::Pluck);
    // A burst of 20 ms without a fade-in, which gives the tap its sharp start; the decay has
    // brought it to about 2 % by its end.
    hiss(s, 0.0, 0.02, 200.0, 0.1);
    normalise(s, 0.5f);
    return clip("sfx_button", std::move(s));
}

}  // namespace platform
