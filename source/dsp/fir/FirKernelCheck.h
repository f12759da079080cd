#pragma once

#include "dsp/BandView.h"
#include "FirKernelDesign.h"
#include "XfadeConvolution.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

namespace varneq
{
// What the kernel check reads at one control tick.
struct FirCheckInputs
{
    static constexpr int kNumBands = 20;

    const BandView* views = nullptr;  // the 20 band snapshots
    const bool* excluded = nullptr;   // 20: the band control's fast-path exclusion flags
    double sampleRate = 48000.0;
    int latencySamples = 480;         // the reported latency: the kernel's pure delay
    double maxFoldRangeMs = 10.0;     // largest fold range in ms over used bands not in Freq Shift (at least 5)
    bool linearPhase = true;          // `linPhase`
    bool serial = false;              // serial routing: no band goes into the kernel except notches
    bool movement = false;            // some modulation or band LFO moves something this tick
};

struct FirCheckResult
{
    bool ran = false;    // the check looked at the bands (not throttled, no crossfade pending)
    bool posted = false; // a new kernel was designed and handed to the convolution
    // Per band: +1 the slot fades in as the kernel drops the band, -1 it fades out as the kernel
    // takes the band back; 0 leave the slot's fade alone.
    std::array<int, FirCheckInputs::kNumBands> fadeDir {};
};

// The control tick's half of the FIR engine: decides whether the kernel must be rebuilt, glides the
// band values towards their targets, compares the design with the last one, chooses the length and phase type,
// designs the kernel and posts it with its crossfade. Runs on the control tick's thread only.
class FirKernelCheck
{
public:
    FirKernelCheck();

    // One check. Reads and clears `kernelDirty`, and raises it again while a glide has not landed.
    FirCheckResult run (const FirCheckInputs& in, std::atomic<bool>& kernelDirty, XfadeConvolution& convolution);

    // Makes the next check post its design even if its inputs are unchanged (after preparation
    // the convolutions hold only the latency, and the inputs compared do not hold the sample rate).
    void forgetFingerprint() noexcept;
    // Makes the next check design every band at its target at once (after new settings were loaded).
    void restartGlides() noexcept;

    // Samples of the current kernel (the host's tail). Any thread.
    int getKernelLength() const noexcept { return kernelLength.load (std::memory_order_relaxed); }
    // Checks that looked at the bands, and kernels designed and posted, since construction. Any thread.
    int64_t getCheckCount() const noexcept { return checks.load (std::memory_order_relaxed); }
    int64_t getPostedKernelCount() const noexcept { return postedKernels.load (std::memory_order_relaxed); }
    // The design bands and layout of the last check that designed a kernel (tick thread only).
    const std::vector<Band>& getDesignBands() const noexcept { return bands; }
    const FirKernelLayout& getLayout() const noexcept { return layout; }
    // For each design band, the band slot it came from; the latency the design carried; and the
    // kernel posted last, getLayout().length taps (tick thread only; empty before the first design).
    const std::vector<int>& getDesignBandSlots() const noexcept { return bandSlots; }
    double getDesignLatencyMs() const noexcept { return posted.latencyMs; }
    const float* getKernelTaps() const noexcept { return postedValid ? kernel.data() : nullptr; }
    // Whether the kernel posted last was designed with band b left out (tick thread only).
    bool wasExcludedAtPost (int band) const noexcept { return excludedAtPost[(size_t) band]; }
    // Makes the check believe the kernel posted last was designed with these exclusions (tests).
    void setExcludedAtPost (int band, bool excluded) noexcept { excludedAtPost[(size_t) band] = excluded; }
    // Bytes of the design's buffers (tick thread).
    std::size_t allocatedBytes() const noexcept
    {
        return kernel.capacity() * sizeof (float) + bands.capacity() * sizeof (Band) + designer.allocatedBytes();
    }


private:
    struct Glide
    {
        bool valid = false;
        double freq = 1000.0, gain = 0.0, q = 1.0, time = 0.0; // the values the kernel was last designed with
        double lastFreq = 0.0, lastGain = 0.0, lastTime = 0.0;  // targets at the previous check
        bool hasLast = false;
    };

    // Moves one band's glide towards its targets; returns its distance and raises `dirty` if not landed.
    static double glideTowards (Glide& g, double freq, double gain, double q, double time, double range,
                                std::atomic<bool>& dirty) noexcept;

    std::array<Glide, FirCheckInputs::kNumBands> glides;
    std::array<bool, FirCheckInputs::kNumBands> excludedAtPost {}; // the exclusions of the kernel posted last
    std::vector<Band> bands;
    std::vector<int> bandSlots; // the band slot of each entry of `bands`
    FirKernelLayout layout;
    FirKernelDesigner designer;
    std::vector<float> kernel; // the design's taps, grown to the longest kernel designed

    // Everything the last posted kernel was designed from, compared exactly: two bands that trade
    // values, or any change however small, make a new kernel.
    struct DesignInputs
    {
        std::array<Band, FirCheckInputs::kNumBands> bands {};
        int count = 0;
        double latencyMs = 0.0, maxFoldRangeMs = 0.0;
        bool linearPhase = true, serial = false;

        bool operator== (const DesignInputs& other) const noexcept;
    };
    DesignInputs posted;
    bool postedValid = false;
    int movementCounter = 0;
    bool gliding = false; // the last check left a glide short of its target
    std::atomic<int> kernelLength { 4096 }; // tick writes, host and audio read
    std::atomic<int64_t> checks { 0 };        // tick writes, tests and diagnostics read
    std::atomic<int64_t> postedKernels { 0 }; // tick writes, tests and diagnostics read
};
} // namespace varneq
