#pragma once

#include "dsp/BandResponse.h"
#include "dsp/FoldDispersion.h"

#include <memory>
#include <vector>

namespace varneq
{
// Length and phase type of one FIR kernel, decided before it is designed.
struct FirKernelLayout
{
    int length = 4096;          // N: samples of the kernel, a power of two 4096..262144
    int spectrumSize = 16384;   // M: points of the design spectrum (4N for short kernels, else 2N)
    double ringMs = 0.0;        // longest ringing of the cuts and notches, capped at 1200 ms
    double reachMs = 5.0;       // how far the folds may delay a band beyond the latency
    bool minimumPhase = false;
};

// Compresses the design magnitude above +18 dB and below -30 dB to a quarter of the excess, so that
// extreme boosts and deep cuts do not need impossible kernel lengths.
double firSoftLimitDb (double db) noexcept;

// Kernel length and phase type for a set of design bands.
//   maxFoldRangeMs: the largest fold range in ms over the used bands not in fold mode Freq Shift
//                   (at least 5); it caps how far the folds can reach.
//   latencyMs:      the pure delay every kernel carries.
FirKernelLayout firKernelLayout (const Band* bands, int count, double maxFoldRangeMs, double latencyMs,
                                 double sampleRate, bool linearPhase) noexcept;

// The fold delay in ms that the design bands ask for at one frequency, before it is limited: each
// band's time weighted by how much of that frequency the band's shape selects.
double firFoldDelayMs (double freqHz, const Band* bands, int count) noexcept;

// Designs FIR kernels: magnitude from the band model (soft-limited), group delay from the latency
// and the folds, optional minimum phase by the real cepstrum, then a faded window. The scratch
// vectors live in the object and keep their capacity, so designing kernels of a steady length
// allocates nothing. Not thread-safe: one designer per thread, or calls serialised by the caller.
class FirKernelDesigner
{
public:
    FirKernelDesigner();
    ~FirKernelDesigner();

    // Writes layout.length samples of the kernel for `bands` into `out`. The first design at a new
    // spectrum size plans its transforms (and allocates); when that fails the kernel is a pure delay
    // of the latency.
    void design (const FirKernelLayout& layout, const Band* bands, int count, double sampleRate, double latencyMs,
                 float* out);
    // Bytes of the scratch and transforms kept from the last design.
    std::size_t allocatedBytes() const noexcept;

private:
    struct Transforms;
    bool prepareSize (int m);
    void computeMinimumPhase (int m);

    std::unique_ptr<Transforms> transforms; // for the last spectrum size
    std::vector<double> gridHz, gridLog2;   // bin frequencies 0..M/2 and their log2
    std::vector<double> magnitudeDb;        // soft-limited dB at bins 0..M/2
    std::vector<double> minPhase;           // minimum-phase angle at bins 0..M/2
    std::vector<double> phases;             // fold delay, then latency and fold phase, at bins 0..M/2
    std::vector<FoldDispersion> dispersions; // late folds as all-pass cascades, per band (no latency)
    std::vector<char> dispersed;             // per band: its fold is in `dispersions`
};
} // namespace varneq
