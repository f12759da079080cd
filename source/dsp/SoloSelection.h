#pragma once

#include "dsp/BandView.h"
#include "dsp/GlidingBiquad.h"
#include "dsp/GlidingDelay.h"

#include <atomic>
#include <vector>

namespace varneq
{
// What a band's solo plays: the part of the signal the band selects, filtered out of the input and
// delayed so that it arrives where the band puts it (the latency plus the band's fold time).
struct SoloSettings
{
    // The part of the spectrum a band selects: a region around its frequency (bells, notches, the
    // band-pass of the other fold modes), the side below or above it (a low shelf's or a low cut's
    // lows, a high shelf's or a high cut's highs), or everything (a tilt moves the whole signal).
    enum Family
    {
        region = 0,
        lowSide = 1,
        highSide = 2,
        whole = 3
    };

    int band = -1;       // the band these settings were made for (-1: none)
    int family = whole;
    float freq = 1000.0f; // centre (region) or corner (sides), Hz
    float q = 0.707f;     // a region's sections' Q: their -6 dB points are the region's edges
    float foldMs = 0.0f;  // the band's fold time: where its region arrives, after the latency

    // The settings for band `band` as its snapshot describes it. `foldMs` is its fold time as the
    // engine plays it, `driftOctaves` a Brownian band's published wander. Control tick's thread.
    static SoloSettings forBand (int band, const BandView& view, float foldMs, float driftOctaves) noexcept;
};

// The solo of one band (audio thread, but for prepare): a fourth-order selection (two equal
// second-order sections: band-pass, or a Linkwitz-Riley low- or high-pass pair), out of band at
// least 25 dB down an octave and a half from a region's edges, followed by a gliding delay that puts
// the selection's centre at the latency plus the band's fold time: the delay is shortened by the
// selection's own group delay at its centre. (When the latency is shorter than that group delay, the
// solo arrives late by the difference.) Coefficients glide, the delay glides, nothing jumps while the
// band moves.
class SoloSelection
{
public:
    // The control tick's settings for the audio thread: one atomic per field.
    struct Record
    {
        void store (const SoloSettings& s) noexcept;
        SoloSettings load() const noexcept;

    private:
        std::atomic<int> band { -1 }, family { SoloSettings::whole };
        std::atomic<float> freq { 1000.0f }, q { 0.707f }, foldMs { 0.0f };
    };

    // One design: the coefficients of both sections and their group delay at the selection's centre.
    struct Design
    {
        BiquadCoeffs section;
        double groupDelaySamples = 0.0;
    };
    static Design design (const SoloSettings& s, double sampleRate) noexcept;
    // Group delay in samples of one section at `hz`.
    static double groupDelay (const BiquadCoeffs& c, double hz, double sampleRate) noexcept;

    // Host thread, audio stopped: takes the rate and makes the delay's ring (2.2 s, enough for the
    // longest latency plus the longest fold).
    void prepare (double sampleRate);
    std::size_t allocatedBytes() const noexcept { return ring.capacity() * sizeof (float); }

    // Audio thread ---------------------------------------------------------------------------------
    // Starts the selection afresh for `s`: sections and delay at their targets, state and reachable
    // history silent.
    void start (const SoloSettings& s, int latencySamples) noexcept;
    // Stops: the next start begins afresh.
    void stop() noexcept { runningBand = -1; }
    // Filters channels [0, numChannels) of `in` into `out` (may not alias), for the settings of this
    // block.
    void process (const float* const* in, float* const* out, int numChannels, int numSamples, const SoloSettings& s,
                  int latencySamples) noexcept;
    // The band the selection runs for, -1 for none.
    int getRunningBand() const noexcept { return runningBand; }
    // Whether the selection has run long enough for band `band` that what it plays is the settled
    // selection of the input, not its start from silence.
    bool isWarmFor (int band) const noexcept { return runningBand == band && samplesRun >= warmUpSamples; }

private:
    double delayFor (const SoloSettings& s, const Design& d, int latencySamples) const noexcept;

    double fs = 48000.0;
    GlidingBiquad first, second;
    GlidingDelay delay;
    std::vector<float> ring; // interleaved channel pairs
    int runningBand = -1;
    long long samplesRun = 0, warmUpSamples = 0;
};
} // namespace varneq
