#pragma once

#include "dsp/BandResponse.h"
#include "dsp/BandView.h"
#include "dsp/DryDelayRing.h"
#include "dsp/fir/FirEngine.h"
#include "params/Parameters.h"
#include "dsp/fir/FirKernelDesign.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <complex>
#include <vector>

namespace varneq::test
{
// Drives the FIR engine the way the processor does: prepare, a control tick every 1536 samples
// (32 ms at 48 kHz), and blocks that first go into the dry ring and then through the FIR stage.
struct FirRig
{
    static constexpr int kBands = 20;

    explicit FirRig (double rate = 48000.0, int block = 512, int latency = 480, bool isOffline = true)
        : sampleRate (rate), blockSize (block), latencySamples (latency), offline (isOffline)
    {
        views.fill (BandView {});
        excluded.fill (false);
    }

    void prepare (int channels = 2)
    {
        numChannels = channels;
        engine.prepare (sampleRate, blockSize, channels, latencySamples);
        dry.prepare (sampleRate, blockSize);
        dirty.store (true);
    }

    FirCheckResult tick()
    {
        FirCheckInputs in;
        in.views = views.data();
        in.excluded = excluded.data();
        in.sampleRate = sampleRate;
        in.latencySamples = latencySamples;
        in.maxFoldRangeMs = maxFoldRangeMs;
        in.linearPhase = linearPhase;
        in.serial = serial;
        in.movement = movement;
        auto result = engine.check (in, dirty);
        if (result.posted)
            postedAtSample.push_back (samplesDone);
        return result;
    }

    // Runs `input` (one vector per channel) through the stage, ticking on the control clock.
    // Per block it records the crossfade position and the number of completed swaps.
    std::vector<std::vector<float>> run (const std::vector<std::vector<float>>& input)
    {
        const int total = (int) input[0].size();
        std::vector<std::vector<float>> output (input.size(), std::vector<float> ((size_t) total));
        juce::AudioBuffer<float> buffer ((int) input.size(), blockSize);
        for (int start = 0; start < total; start += blockSize)
        {
            const int n = std::min (blockSize, total - start);
            if (samplesSinceTick >= tickInterval)
            {
                tick();
                samplesSinceTick = 0;
            }
            for (size_t c = 0; c < input.size(); ++c)
                buffer.copyFrom ((int) c, 0, input[c].data() + start, n);
            dry.writeBlock (buffer.getReadPointer (0), numChannels > 1 ? buffer.getReadPointer (1) : nullptr, n);
            engine.process (buffer, numChannels, n, dry, latencySamples);
            for (size_t c = 0; c < input.size(); ++c)
                std::copy (buffer.getReadPointer ((int) c), buffer.getReadPointer ((int) c) + n,
                           output[c].begin() + start);
            blockLog.push_back ({ samplesDone, n, engine.getPosition(), engine.getConvolution().getSwapCount(),
                                  engine.getConvolution().getCrossfadeLength() });
            samplesSinceTick += n;
            samplesDone += n;
            if (! offline && pace)
                juce::Thread::sleep (1);
        }
        return output;
    }

    // Runs silence (or `level`-scaled noise) until the kernel posted last has been swapped in.
    void settle (float noiseLevel = 0.0f, int maxSamples = 48000 * 4)
    {
        for (int done = 0; done < maxSamples && (engine.isPending() || dirty.load()); done += blockSize * 8)
            run (noise (numChannels, blockSize * 8, noiseLevel, 7 + done));
    }

    // Runs silence without control ticks until the pending crossfade is over.
    void drain (int maxSamples = 48000 * 4)
    {
        const int saved = samplesSinceTick;
        samplesSinceTick = -(1 << 30);
        for (int done = 0; done < maxSamples && engine.isPending(); done += blockSize)
            run (noise (numChannels, blockSize, 0.0f));
        samplesSinceTick = saved;
    }

    static std::vector<std::vector<float>> noise (int channels, int length, float amplitude, int seed = 1)
    {
        juce::Random random (seed);
        std::vector<std::vector<float>> signal ((size_t) channels, std::vector<float> ((size_t) length));
        for (auto& channel : signal)
            for (auto& x : channel)
                x = amplitude * (2.0f * random.nextFloat() - 1.0f);
        return signal;
    }

    // The stage's impulse response, from an impulse sent once every kernel has been swapped in.
    std::vector<float> impulseResponse (int length)
    {
        settle();
        auto impulse = std::vector<std::vector<float>> ((size_t) numChannels, std::vector<float> ((size_t) length));
        for (auto& channel : impulse)
            channel[0] = 1.0f;
        return run (impulse)[0];
    }

    BandView& band (int index, int shape, double freq, double gain, double q)
    {
        auto& v = views[(size_t) index];
        v.used = true;
        v.on = true;
        v.shape = shape;
        v.freq = v.freqMod = (float) freq;
        v.gain = v.gainMod = (float) gain;
        v.q = v.qMod = (float) q;
        v.range = 10.0f;
        v.rangeIndex = 1;
        v.aux2 = v.aux2Mod = 0.5f;
        return v;
    }

    struct BlockRecord
    {
        int64_t start;
        int length;
        float position;
        int64_t swaps;
        int crossfadeLength;
    };

    double sampleRate;
    int blockSize;
    int latencySamples;
    bool offline;
    bool pace = false;
    int numChannels = 2;
    int tickInterval = 1536;
    double maxFoldRangeMs = 10.0;
    bool linearPhase = true;
    bool serial = false;
    bool movement = false;

    std::array<BandView, kBands> views {};
    std::array<bool, kBands> excluded {};
    std::atomic<bool> dirty { true };
    FirEngine engine;
    DryDelayRing dry;
    std::vector<BlockRecord> blockLog;
    std::vector<int64_t> postedAtSample;
    int64_t samplesDone = 0;
    int samplesSinceTick = 1 << 30;
};

// Transfer function of an impulse response at one frequency.
// Nine bands of every still shape at once (shelves, tilt, cuts of three slopes, a notch, a Flat
// Bell and a Ripple): the scene the FIR engine's and the processor's sound tests both render.
struct SceneBand
{
    int shape;
    float freq, gain, q;
    float aux1 = 0.0f, aux2 = 0.5f;
};

inline const std::array<SceneBand, 9> kNineShapeScene { {
    { params::lowShelf, 120.0f, 4.0f, 0.7f },
    { params::highShelf, 6000.0f, -3.0f, 0.7f },
    { params::tilt, 1000.0f, 2.0f, 0.4f },
    { params::lowCut, 30.0f, 0.0f, 0.707f, 0.0f, 1.0f / 8.0f },  // 12 dB/oct
    { params::lowCut, 150.0f, 0.0f, 0.707f, 0.0f, 6.0f / 8.0f }, // 48 dB/oct
    { params::highCut, 12000.0f, 0.0f, 0.707f, 0.0f, 1.0f },     // 96 dB/oct
    { params::notch, 3000.0f, 0.0f, 4.0f },
    { params::flatBell, 500.0f, 3.0f, 1.5f, 0.0f, 0.8f },
    { params::ripple, 2000.0f, 2.0f, 1.0f, 0.2f },
} };

inline std::complex<double> responseAt (const std::vector<float>& h, double freq, double sampleRate)
{
    std::complex<double> sum;
    const double w = -2.0 * M_PI * freq / sampleRate;
    for (size_t n = 0; n < h.size(); ++n)
        if (h[n] != 0.0f)
            sum += (double) h[n] * std::polar (1.0, w * (double) n);
    return sum;
}

inline double magnitudeDbOf (const std::vector<float>& h, double freq, double sampleRate)
{
    return 20.0 * std::log10 (std::abs (responseAt (h, freq, sampleRate)) + 1e-300);
}

// Group delay in samples at one frequency: Re(DFT(n h[n]) / DFT(h[n])).
inline double groupDelayAt (const std::vector<float>& h, double freq, double sampleRate)
{
    std::complex<double> sum, weighted;
    const double w = -2.0 * M_PI * freq / sampleRate;
    for (size_t n = 0; n < h.size(); ++n)
    {
        const auto term = (double) h[n] * std::polar (1.0, w * (double) n);
        sum += term;
        weighted += (double) n * term;
    }
    return (weighted / sum).real();
}

// Log-spaced frequencies from lo to hi.
inline std::vector<double> logFrequencies (double lo, double hi, int count)
{
    std::vector<double> f ((size_t) count);
    for (int i = 0; i < count; ++i)
        f[(size_t) i] = lo * std::pow (hi / lo, i / (count - 1.0));
    return f;
}

// The band model's magnitude in dB, soft-limited as the FIR design limits it when softLimit is set.
inline double modelDb (const std::vector<varneq::Band>& bands, double hz, bool softLimit)
{
    const double db = varneq::magnitudeDbAt (std::max (hz, 1.0), bands.data(), (int) bands.size());
    return softLimit ? varneq::firSoftLimitDb (db) : db;
}

// Largest deviation of the measured magnitude of `h` from the model over 240 log-spaced frequencies
// from lo to hi, where the model is above floorDb. With resolutionHz > 0, frequencies where the model
// spans more than 6 dB within +/- resolutionHz are left out (a kernel of N samples cannot follow detail
// finer than sampleRate / N). `checked` counts the frequencies compared.
inline double worstDeviationDb (const std::vector<float>& h, const std::vector<varneq::Band>& bands, double lo,
                                double hi, double rate, double floorDb, bool softLimit, double resolutionHz = 0.0,
                                int* checked = nullptr)
{
    double worst = 0.0;
    int count = 0;
    for (double f : logFrequencies (lo, hi, 240))
    {
        const double m = modelDb (bands, f, softLimit);
        if (m <= floorDb)
            continue;
        if (resolutionHz > 0.0)
        {
            double lowest = m, highest = m;
            for (int j = -8; j <= 8; ++j)
            {
                const double v = modelDb (bands, f + j * resolutionHz / 8.0, softLimit);
                lowest = std::min (lowest, v);
                highest = std::max (highest, v);
            }
            if (highest - lowest > 6.0)
                continue;
        }
        ++count;
        worst = std::max (worst, std::abs (magnitudeDbOf (h, f, rate) - m));
    }
    if (checked != nullptr)
        *checked = count;
    return worst;
}

// Energy of x over [from, to).
inline double energy (const std::vector<float>& x, size_t from, size_t to)
{
    double e = 0.0;
    for (size_t i = from; i < std::min (to, x.size()); ++i)
        e += (double) x[i] * x[i];
    return e;
}

// The phase type a kernel must have around its latency. Linear phase: the pure delay is the centre of
// symmetry, so the group delay is the latency at every frequency. Minimum phase: nothing arrives
// before the latency, and the response starts right there.
inline void expectPhaseAroundLatency (const std::vector<float>& h, size_t latency, bool linearPhase)
{
    const double total = energy (h, 0, h.size());
    if (linearPhase)
    {
        for (double f : { 200.0, 1000.0, 2500.0, 8000.0 })
            EXPECT_NEAR (groupDelayAt (h, f, 48000.0), (double) latency, 0.5) << f << " Hz";
    }
    else
    {
        EXPECT_LT (energy (h, 0, latency - 2), 1e-7 * total);
        EXPECT_GT (energy (h, latency, latency + 48), 0.3 * total);
    }
}
} // namespace varneq::test
