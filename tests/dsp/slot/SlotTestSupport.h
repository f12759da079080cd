#pragma once

#include "dsp/slot/BandSlot.h"
#include "params/Parameters.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <vector>

namespace varneq::test
{
constexpr double twoPi = 6.283185307179586476925;

// A stereo signal as two equal-length channels.
struct Stereo
{
    std::vector<float> left, right;

    explicit Stereo (size_t n = 0) : left (n, 0.0f), right (n, 0.0f) {}
    size_t size() const noexcept { return left.size(); }
    std::vector<float>& operator[] (int c) { return c == 0 ? left : right; }
    const std::vector<float>& operator[] (int c) const { return c == 0 ? left : right; }
};

inline std::vector<float> sine (double hz, double fs, size_t n, double amplitude = 0.5, double phase = 0.0)
{
    std::vector<float> x (n);
    for (size_t i = 0; i < n; ++i)
        x[i] = (float) (amplitude * std::sin (twoPi * hz * (double) i / fs + phase));
    return x;
}

// Uniform white noise from a fixed xorshift seed, amplitude +-a.
inline std::vector<float> noise (size_t n, float a = 0.5f, uint32_t seed = 12345u)
{
    std::vector<float> x (n);
    for (auto& v : x)
    {
        seed ^= seed << 13;
        seed ^= seed >> 17;
        seed ^= seed << 5;
        v = a * ((float) (seed & 0xFFFFFF) / 8388608.0f - 1.0f);
    }
    return x;
}

// Amplitude of the component at `hz` in x[from, to) (a single-bin DFT, Hann-windowed).
inline double amplitudeAt (const std::vector<float>& x, double hz, double fs, size_t from, size_t to)
{
    double re = 0.0, im = 0.0, windowSum = 0.0;
    const size_t n = to - from;
    for (size_t i = 0; i < n; ++i)
    {
        const double w = 0.5 - 0.5 * std::cos (twoPi * (double) i / (double) n);
        const double phase = twoPi * hz * (double) (from + i) / fs;
        re += w * x[from + i] * std::cos (phase);
        im -= w * x[from + i] * std::sin (phase);
        windowSum += w;
    }
    return 2.0 * std::sqrt (re * re + im * im) / windowSum;
}

inline double rms (const std::vector<float>& x, size_t from, size_t to)
{
    double sum = 0.0;
    for (size_t i = from; i < to; ++i)
        sum += (double) x[i] * x[i];
    return std::sqrt (sum / (double) std::max<size_t> (1, to - from));
}

inline double peak (const std::vector<float>& x, size_t from, size_t to)
{
    double p = 0.0;
    for (size_t i = from; i < to; ++i)
        p = std::max (p, (double) std::abs (x[i]));
    return p;
}

inline double dB (double ratio) { return 20.0 * std::log10 (std::max (ratio, 1.0e-30)); }

// A prepared slot driven by writing its control record, as the control tick does.
struct SlotRig
{
    std::unique_ptr<BandSlot> slot = std::make_unique<BandSlot>();
    double fs;
    int blockSize;

    explicit SlotRig (double sampleRate = 48000.0, int block = 256, int slotIndex = 0) : fs (sampleRate), blockSize (block)
    {
        slot->setSlotIndex (slotIndex);
        prepare();
    }

    // Prepares the slot as the processor does: the slot, then its storage (here room for the longest
    // fold, 1 s beyond a latency of 1.2 s, and the largest FFT frame).
    void prepare()
    {
        slot->prepare (fs);
        slot->provideStorage ({ (int) (2.2 * fs), (int) (1.2 * fs), FftFold::maxOrder });
    }

    BandControlRecord& record() { return slot->control; }

    // Before every block the rig plays the control tick's part for a smooth (kind 7) record: it
    // provides the model cascade of the band the record describes (the slot designs only when the
    // band changed). A test that gives the slot its model itself turns this off.
    bool modelsFromRecord = true;

    void provideModelFromRecord()
    {
        const auto& r = slot->control;
        if (! modelsFromRecord || r.kind.load() != kindSmoothFold)
            return;
        static constexpr int shapes[] = { params::bell, params::lowShelf, params::highShelf, params::tilt,
                                          params::lowCut, params::highCut };
        Band band;
        band.active = true;
        band.shape = shapes[std::clamp (r.filterType.load(), 0, 5)];
        if (band.shape == params::bell && r.shapeFoldAmount.load() >= 0.0f)
            band.shape = params::notch;
        band.freq = r.freqMod.load();
        band.q = r.qMod.load();
        band.gain = 20.0 * std::log10 (std::max (1.0 + (double) r.gainMinusOne.load(), 1.0e-6));
        band.slope = 12.0 * std::clamp (r.cutOrder.load(), 1, 4);
        slot->provideModel (band);
    }

    // Runs the input through the slot in blocks; returns only what the slot changes (out starts at 0).
    Stereo run (const Stereo& input, int channels = 2)
    {
        Stereo output (input.size());
        runInto (input, output, channels);
        return output;
    }

    void runInto (const Stereo& input, Stereo& output, int channels = 2)
    {
        for (size_t start = 0; start < input.size(); start += (size_t) blockSize)
        {
            const int n = (int) std::min ((size_t) blockSize, input.size() - start);
            provideModelFromRecord();
            const float* in[2] = { input.left.data() + start, input.right.data() + start };
            float* out[2] = { output.left.data() + start, output.right.data() + start };
            processBlock (in, out, channels, n);
        }
    }

    // One block as the block flow runs a slot in parallel routing: the chain the slot shapes starts as
    // the input delayed by the record's latency (what the kernel gives for no band of its own), what
    // the slot adds beside starts at 0. Adds to `out` what the slot changes: the chain's difference
    // from the delayed input plus the additions. Allocation-free for blocks up to maxBlock.
    static constexpr int maxBlock = 8192;
    void processBlock (const float* const* in, float* const* out, int channels, int n)
    {
        const auto latency = (size_t) std::lround (std::max (0.0f, slot->control.latencyMs.load()) * 0.001 * fs);
        float* chain[2] = { chainBuffer[0].data(), chainBuffer[1].data() };
        float* add[2] = { addBuffer[0].data(), addBuffer[1].data() };
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < n; ++i)
            {
                auto& ring = fed[(size_t) c];
                ring[(fedCount + (size_t) i) % ring.size()] = in[c][i];
                const size_t at = fedCount + (size_t) i;
                chain[c][i] = at >= latency ? ring[(at - latency) % ring.size()] : 0.0f;
                delayed[(size_t) c][(size_t) i] = chain[c][i];
                add[c][i] = 0.0f;
            }
        fedCount += (size_t) n;
        slot->process (in, chain, add, channels, n);
        if (recordAdded)
            added.insert (added.end(), add[0], add[0] + n);
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < n; ++i)
                out[c][i] += chain[c][i] - delayed[(size_t) c][(size_t) i] + add[c][i];
    }

    // When set, what the slot adds beside the chain on channel 0 is kept in `added`, block after block.
    bool recordAdded = false;
    std::vector<float> added;

    std::array<std::vector<float>, 2> fed { std::vector<float> (1u << 18), std::vector<float> (1u << 18) };
    size_t fedCount = 0;
    std::array<std::vector<float>, 2> chainBuffer { std::vector<float> (maxBlock), std::vector<float> (maxBlock) };
    std::array<std::vector<float>, 2> addBuffer { std::vector<float> (maxBlock), std::vector<float> (maxBlock) };
    std::array<std::vector<float>, 2> delayed { std::vector<float> (maxBlock), std::vector<float> (maxBlock) };

    Stereo runMono (const std::vector<float>& x)
    {
        Stereo in (x.size());
        in.left = x;
        in.right = x;
        return run (in);
    }
};

// A kind 7 record for a bell-family band at `freq` folded by `foldMs` with latency `latencyMs`,
// written as the band control writes it.
inline void writeBellFold (BandControlRecord& r, float freq, float q, float gainDb, float foldMs, float latencyMs,
                           float feedback = 0.0f, bool notch = false)
{
    r.kind = 7;
    r.freqMod = freq;
    r.qMod = q;
    r.gainMinusOne = std::pow (10.0f, gainDb / 20.0f) - 1.0f;
    r.latencyMs = latencyMs;
    r.delayMs = latencyMs + foldMs;
    r.filterType = 0;
    const float qq = std::max (q, 0.3f);
    const float w = 0.5f / qq;
    const float offsets[4] = { -0.75f, -0.25f, 0.25f, 0.75f };
    const float weights[4] = { 0.7548396f, 0.9692332f, 0.9692332f, 0.7548396f };
    for (size_t k = 0; k < 4; ++k)
    {
        r.subFreq[k] = freq * std::exp2 (offsets[k] * w);
        r.subDelay[k] = foldMs * weights[k] + latencyMs;
    }
    r.subQ = 3.0f * qq;
    r.shapeFoldAmount = notch ? std::clamp (std::abs (foldMs) * 0.5f, 0.0f, 1.0f) : -1.0f;
    r.feedback = feedback;
    r.fastPath = false;
}
} // namespace varneq::test
