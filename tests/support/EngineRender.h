#pragma once

#include "dsp/fir/FirTestRig.h"
#include "support/ProcessorHarness.h"

#include "dsp/BandResponse.h"
#include "dsp/GlidingBiquad.h"
#include "dsp/fir/FirKernelDesign.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace varneq::test
{
using Signal = std::vector<std::vector<float>>;

// One band as the user sets it; everything else keeps its default.
struct BandSettings
{
    int shape = 0;
    float freq = 1000.0f, gain = 0.0f, q = 1.0f;
    float time = 0.0f;
    int range = 1; // +/- 10 ms: with no wider band the latency is 10 ms
    bool smoothFold = false;
    float aux1 = 0.0f, aux2 = 0.5f;
    int foldMode = 0;
    bool parallel = false;
};

// The processor driven like a host, with band settings made through the host parameters. Offline by
// default: the control tick runs inside processBlock and kernel loads are waited for, so renders are
// reproducible.
struct EngineRig : ProcessorHarness
{
    explicit EngineRig (bool offline = true, int channels = 2, double rate = 48000.0, int block = 512)
        : ProcessorHarness (channels, rate, block)
    {
        processor.setNonRealtime (offline);
    }

    void setBandParam (int band, const char* name, float plainValue)
    {
        setParam (VarnEQProcessor::bandParamID (band, name).toRawUTF8(), plainValue);
    }

    void setBand (int band, const BandSettings& s)
    {
        setBandParam (band, "used", 1.0f);
        setBandParam (band, "shape", (float) s.shape);
        setBandParam (band, "freq", s.freq);
        setBandParam (band, "gain", s.gain);
        setBandParam (band, "q", s.q);
        setBandParam (band, "range", (float) s.range);
        setBandParam (band, "time", s.time);
        setBandParam (band, "smoothFold", s.smoothFold ? 1.0f : 0.0f);
        setBandParam (band, "aux1", s.aux1);
        setBandParam (band, "aux2", s.aux2);
        setBandParam (band, "foldMode", (float) s.foldMode);
        setBandParam (band, "parallel", s.parallel ? 1.0f : 0.0f);
    }

    bool kernelSettled() const
    {
        return ! processor.getFirEngine().isPending() && ! processor.isKernelDirty();
    }

    // Renders silence until the kernel for the current settings plays (no kernel pending or due), in
    // whole seconds: how many blocks the background kernel load takes varies from run to run, and
    // free-running slot state (a Freq Shift oscillator, say) must be at the same point whenever a
    // render starts after this.
    void settle (int maxSeconds = 10)
    {
        const int second = (int) sampleRate / blockSize;
        const Signal silence ((size_t) numChannels, std::vector<float> ((size_t) blockSize));
        for (int block = 1; block <= maxSeconds * second; ++block)
        {
            run (silence);
            if (block % second == 0 && kernelSettled())
                return;
        }
        ADD_FAILURE() << "the kernel never settled";
    }

    // The processor's response to an impulse of `amplitude` sent once the kernel has settled, per
    // unit of input (channel 0; the other channel is checked to carry the same).
    std::vector<float> impulseResponse (int length, float amplitude = 1.0f)
    {
        settle();
        Signal impulse ((size_t) numChannels, std::vector<float> ((size_t) length));
        for (auto& channel : impulse)
            channel[0] = amplitude;
        auto out = run (impulse);
        for (size_t c = 1; c < out.size(); ++c)
            EXPECT_EQ (out[c], out[0]) << "channel " << c;
        for (auto& x : out[0])
            x /= amplitude;
        return out[0];
    }

    // The band as the response model describes it, from the parameters as the host left them.
    varneq::Band modelBand (int band) const
    {
        varneq::Band b;
        b.active = processor.paramValue (band, "used") > 0.5f && processor.paramValue (band, "on") > 0.5f;
        b.freq = processor.paramValue (band, "freq");
        b.gain = processor.paramValue (band, "gain");
        b.q = processor.paramValue (band, "q");
        b.shape = (int) processor.paramValue (band, "shape");
        b.ripples = 1.0 + 5.0 * processor.paramValue (band, "aux1");
        const float aux2 = processor.paramValue (band, "aux2");
        b.slope = varneq::kCutSlopes[(size_t) std::clamp ((int) std::lround (aux2 * 8.0f), 0, 8)];
        b.flatness = aux2;
        return b;
    }

    std::vector<varneq::Band> modelBands (int count) const
    {
        std::vector<varneq::Band> bands;
        for (int b = 0; b < count; ++b)
            bands.push_back (modelBand (b));
        return bands;
    }
};

// Largest |y[i] - y[i - 1]| over [from, to).
inline double largestStep (const std::vector<float>& y, size_t from, size_t to)
{
    double worst = 0.0;
    for (size_t i = std::max<size_t> (from, 1); i < std::min (to, y.size()); ++i)
        worst = std::max (worst, (double) std::abs (y[i] - y[i - 1]));
    return worst;
}

// Amplitude of the component at `hz` in x[from, to), from a Hann-windowed single-bin DFT.
inline double toneAmplitude (const std::vector<float>& x, double hz, double rate, size_t from, size_t to)
{
    double re = 0.0, im = 0.0, windowSum = 0.0;
    const size_t n = to - from;
    for (size_t i = 0; i < n; ++i)
    {
        const double w = 0.5 - 0.5 * std::cos (2.0 * M_PI * (double) i / (double) n);
        const double phase = 2.0 * M_PI * hz * (double) (from + i) / rate;
        re += w * x[from + i] * std::cos (phase);
        im -= w * x[from + i] * std::sin (phase);
        windowSum += w;
    }
    return 2.0 * std::sqrt (re * re + im * im) / windowSum;
}

// Peak of x[from, to) after a fourth-order high-pass at cutoffHz (run from the start of x). For a sine
// well below the cutoff this is close to 0; a click, a step or a gap shows up at about its own size.
inline double highPassedPeak (const std::vector<float>& x, double cutoffHz, double rate, size_t from, size_t to)
{
    GlidingBiquad first, second;
    for (auto* section : { &first, &second })
    {
        section->prepare (rate);
        section->setTarget (biquad::highPass (cutoffHz, biquad::butterworthQ, rate));
        section->snap();
    }
    double worst = 0.0;
    for (size_t i = 0; i < std::min (to, x.size()); ++i)
    {
        const float y = second.process (0, first.process (0, x[i]));
        if (i >= from)
            worst = std::max (worst, (double) std::abs (y));
    }
    return worst;
}

inline double toDb (double ratio) { return 20.0 * std::log10 (std::max (ratio, 1.0e-30)); }
} // namespace varneq::test
