#include "DemoClip.h"

#include <array>
#include <cmath>
#include <cstdint>

namespace varneq::demo
{
namespace
{
constexpr double kTwoPi = 6.283185307179586;
constexpr double kSixteenth = 60.0 / 120.0 / 4.0; // seconds
constexpr int kStepsPerBar = 16;
constexpr int kBars = 2;
constexpr float kPeak = 0.89f; // -1 dBFS

double midiToHz (int note)
{
    return 440.0 * std::pow (2.0, (note - 69) / 12.0);
}

// White noise from a 32-bit xorshift generator: identical on every machine and every run.
class Noise
{
public:
    explicit Noise (uint32_t seed) : state (seed) {}

    double next() noexcept
    {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return (state >> 8) * (2.0 / 16777216.0) - 1.0;
    }

private:
    uint32_t state;
};

// Topology-preserving state-variable filter, one channel; gives low, band and high outputs at once.
class Svf
{
public:
    struct Outputs
    {
        double low, band, high;
    };

    Svf (double frequency, double q)
    {
        const double g = std::tan (kTwoPi * 0.5 * frequency / kSampleRate);
        k = 1.0 / q;
        a1 = 1.0 / (1.0 + g * (g + k));
        a2 = g * a1;
        a3 = g * a2;
    }

    Outputs process (double x) noexcept
    {
        const double v3 = x - ic2;
        const double v1 = a1 * ic1 + a2 * v3;
        const double v2 = ic2 + a2 * ic1 + a3 * v3;
        ic1 = 2.0 * v1 - ic1;
        ic2 = 2.0 * v2 - ic2;
        return { v2, v1, x - k * v1 - v2 };
    }

private:
    double k = 1.0, a1 = 0.0, a2 = 0.0, a3 = 0.0, ic1 = 0.0, ic2 = 0.0;
};

// Adds `voice(t)` (t in seconds from the start of the event) for `duration` seconds from `start`,
// with separate gains for the left and right channel.
template <typename Voice>
void addEvent (juce::AudioBuffer<float>& out, double start, double duration, float left, float right, Voice&& voice)
{
    const int first = (int) std::lround (start * kSampleRate);
    const int count = (int) std::lround (duration * kSampleRate);
    const int last = std::min (out.getNumSamples(), first + count);
    for (int i = first; i < last; ++i)
    {
        const double value = voice ((i - first) / kSampleRate);
        out.addSample (0, i, (float) (value * left));
        out.addSample (1, i, (float) (value * right));
    }
}

void addKick (juce::AudioBuffer<float>& out, double start, Noise& noise)
{
    double phase = 0.0;
    Svf click (2500.0, 0.7);
    addEvent (out, start, 0.4, 1.0f, 1.0f, [&] (double t) {
        const double frequency = 48.0 + 110.0 * std::exp (-t / 0.035); // the pitch drop makes the thump
        phase += kTwoPi * frequency / kSampleRate;
        return 0.9 * std::sin (phase) * std::exp (-t / 0.18)
               + 0.35 * click.process (noise.next()).low * std::exp (-t / 0.004);
    });
}

void addSnare (juce::AudioBuffer<float>& out, double start, Noise& noise)
{
    Svf body (1800.0, 0.7);
    addEvent (out, start, 0.3, 0.95f, 1.0f, [&] (double t) {
        return 0.9 * body.process (noise.next()).band * std::exp (-t / 0.07)
               + 0.35 * std::sin (kTwoPi * 185.0 * t) * std::exp (-t / 0.05);
    });
}

void addHat (juce::AudioBuffer<float>& out, double start, bool open, Noise& noise)
{
    Svf sizzle (7500.0, 0.7);
    const double decay = open ? 0.09 : 0.015;
    addEvent (out, start, open ? 0.35 : 0.08, 0.7f, 1.0f, [&] (double t) {
        return 0.3 * sizzle.process (noise.next()).high * std::exp (-t / decay);
    });
}

// A linear attack and release at the ends of a note, so nothing clicks.
double noteEnvelope (double t, double duration, double attack, double release)
{
    return std::min ({ 1.0, t / attack, std::max (0.0, (duration - t) / release) });
}

void addBassNote (juce::AudioBuffer<float>& out, double start, int midiNote)
{
    const double frequency = midiToHz (midiNote);
    const double duration = 0.22;
    addEvent (out, start, duration, 1.0f, 1.0f, [&] (double t) {
        const double tone = std::sin (kTwoPi * frequency * t) + 0.3 * std::sin (kTwoPi * 2.0 * frequency * t);
        return 0.32 * tone * noteEnvelope (t, duration, 0.004, 0.03) * std::exp (-t / 0.4);
    });
}

void addChordTone (juce::AudioBuffer<float>& out, double start, double duration, int midiNote)
{
    // Left and right are detuned a little against each other, which spreads the pad across the image.
    const double frequency = midiToHz (midiNote);
    for (int channel = 0; channel < 2; ++channel)
    {
        const double detuned = frequency * (channel == 0 ? 0.999 : 1.001);
        addEvent (out, start, duration, channel == 0 ? 1.0f : 0.0f, channel == 0 ? 0.0f : 1.0f, [&] (double t) {
            const double tone = std::sin (kTwoPi * detuned * t) + 0.3 * std::sin (kTwoPi * 2.0 * detuned * t);
            return 0.06 * tone * noteEnvelope (t, duration, 0.04, 0.12);
        });
    }
}

void addDrums (juce::AudioBuffer<float>& out)
{
    Noise noise (0x5eed1234u);
    constexpr std::array<bool, kStepsPerBar> kick { 1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 1, 0, 0, 0, 0, 0 };
    constexpr std::array<bool, kStepsPerBar> snare { 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0 };

    for (int bar = 0; bar < kBars; ++bar)
        for (int step = 0; step < kStepsPerBar; ++step)
        {
            const double time = (bar * kStepsPerBar + step) * kSixteenth;
            if (kick[(size_t) step] || (bar == kBars - 1 && step == 14)) // a pickup kick at the very end
                addKick (out, time, noise);
            if (snare[(size_t) step])
                addSnare (out, time, noise);
            if (step % 2 == 0)
                addHat (out, time, step == 14, noise);
        }
}

void addHarmony (juce::AudioBuffer<float>& out)
{
    // Am, F, C, G: one chord every half bar, the bass playing eighth notes on the root and its octave.
    struct Chord
    {
        int bass;
        std::array<int, 3> tones;
    };
    constexpr std::array<Chord, 4> progression { { { 33, { 57, 60, 64 } },
                                                   { 29, { 53, 57, 60 } },
                                                   { 36, { 55, 60, 64 } },
                                                   { 31, { 55, 59, 62 } } } };
    constexpr double chordLength = 8 * kSixteenth;
    constexpr std::array<int, 4> bassOctave { 0, 0, 12, 0 };

    for (size_t c = 0; c < progression.size(); ++c)
    {
        const double start = (double) c * chordLength;
        for (int tone : progression[c].tones)
            addChordTone (out, start, chordLength, tone);
        for (size_t e = 0; e < bassOctave.size(); ++e)
            addBassNote (out, start + (double) e * 2 * kSixteenth, progression[c].bass + bassOctave[e]);
    }
}
} // namespace

juce::AudioBuffer<float> synthesiseDemoClip()
{
    const int length = (int) std::lround (kLengthSeconds * kSampleRate);
    juce::AudioBuffer<float> clip (kNumChannels, length);
    clip.clear();

    addDrums (clip);
    addHarmony (clip);

    const float peak = clip.getMagnitude (0, length);
    if (peak > 0.0f)
        clip.applyGain (kPeak / peak);

    // Short fades at both ends, so the clip starts and stops without a click.
    const int fadeIn = (int) (0.001 * kSampleRate), fadeOut = (int) (0.03 * kSampleRate);
    clip.applyGainRamp (0, fadeIn, 0.0f, 1.0f);
    clip.applyGainRamp (length - fadeOut, fadeOut, 1.0f, 0.0f);
    return clip;
}
} // namespace varneq::demo
