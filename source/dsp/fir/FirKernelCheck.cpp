#include "FirKernelCheck.h"

#include "dsp/BandResponse.h"

#include <algorithm>
#include <cmath>

namespace varneq
{
namespace
{
constexpr int shapeBrownian = 6, shapeRunaway = 7, shapeNotch = 10;
constexpr int foldTime = 0;

// Ticks between rebuilds while modulation moves something: long kernels cost more to design.
int throttleFor (int kernelLength) noexcept
{
    if (kernelLength <= 8192)
        return 1;
    if (kernelLength <= 32768)
        return 3;
    if (kernelLength <= 131072)
        return 6;
    return 10;
}

// Kind-0 bands of the band control, plus every Notch (whose magnitude always lives in the kernel).
// Returns 0 skip, 1 take, -1 skip and forget the band's glide.
int selection (const BandView& v, bool excluded, bool serial) noexcept
{
    if (! v.used || ! v.on)
        return -1;
    if (v.shape == shapeBrownian || v.shape == shapeRunaway || v.foldMode != foldTime || v.parallel)
        return 0;
    if (v.shape == shapeNotch)
        return 1;
    if (v.smoothFold || v.fb > 0.005f || serial)
        return 0;
    if (excluded)
        return -1;
    return 1;
}
} // namespace

FirKernelCheck::FirKernelCheck() : kernel ((size_t) XfadeConvolution::kMinEngineLength, 0.0f)
{
    bands.reserve ((size_t) FirCheckInputs::kNumBands);
    bandSlots.reserve ((size_t) FirCheckInputs::kNumBands);
}

void FirKernelCheck::forgetFingerprint() noexcept { postedValid = false; }

bool FirKernelCheck::DesignInputs::operator== (const DesignInputs& other) const noexcept
{
    if (count != other.count || latencyMs != other.latencyMs || maxFoldRangeMs != other.maxFoldRangeMs
        || linearPhase != other.linearPhase || serial != other.serial)
        return false;
    for (int b = 0; b < count; ++b)
    {
        const auto& x = bands[(size_t) b];
        const auto& y = other.bands[(size_t) b];
        if (x.active != y.active || x.freq != y.freq || x.gain != y.gain || x.q != y.q || x.time != y.time
            || x.shape != y.shape || x.ripples != y.ripples || x.slope != y.slope || x.flatness != y.flatness)
            return false;
    }
    return true;
}

void FirKernelCheck::restartGlides() noexcept
{
    for (auto& glide : glides)
        glide.valid = false;
    gliding = false;
}

double FirKernelCheck::glideTowards (Glide& g, double freq, double gain, double q, double time, double range,
                                     std::atomic<bool>& dirty) noexcept
{
    if (! g.valid)
    {
        g.freq = freq;
        g.gain = gain;
        g.q = q;
        g.time = time;
        g.valid = true;
    }

    const double distance = std::max ({ std::abs (std::log2 (std::max (freq, 20.0) / std::max (g.freq, 20.0))) / 1.5,
                                        std::abs (gain - g.gain) / 15.0, std::abs (time - g.time) / std::max (range, 1.0) });

    // Targets that stopped moving are reached in one step; moving ones are approached geometrically,
    // faster the farther they are, so each rebuild is a modest change.
    const bool still = g.hasLast && std::abs (freq - g.lastFreq) <= 0.01 && std::abs (gain - g.lastGain) <= 0.001
                       && std::abs (time - g.lastTime) <= 0.001;
    g.lastFreq = freq;
    g.lastGain = gain;
    g.lastTime = time;
    g.hasLast = true;

    if (still)
    {
        g.freq = freq;
        g.gain = gain;
        g.q = q;
        g.time = time;
    }
    else
    {
        const double s = std::clamp (1.6 * distance + 0.35, 0.35, 0.85);
        g.freq += s * (freq - g.freq);
        g.gain += s * (gain - g.gain);
        g.q += s * (q - g.q);
        g.time += s * (time - g.time);
    }

    if (std::abs (freq - g.freq) > 0.5 || std::abs (gain - g.gain) > 0.02 || std::abs (q - g.q) > 0.005
        || std::abs (time - g.time) > 0.01)
        dirty.store (true);

    return distance;
}

FirCheckResult FirKernelCheck::run (const FirCheckInputs& in, std::atomic<bool>& kernelDirty,
                                    XfadeConvolution& convolution)
{
    FirCheckResult result;
    constexpr int numBands = FirCheckInputs::kNumBands;

    // 1. Throttle: while something moves (modulation, a band's LFO, a glide that has not landed), long
    // kernels are rebuilt only every few ticks, however often something marks the kernel dirty: a
    // kernel's crossfade is over within a tick or two, so only the throttle keeps long designs from
    // running at every tick. When nothing moves, a dirty kernel is rebuilt at once.
    bool due = false;
    const bool moving = in.movement || gliding;
    if (moving)
    {
        ++movementCounter;
        due = movementCounter % throttleFor (kernelLength.load (std::memory_order_relaxed)) == 0;
    }
    if (convolution.isPending() || ! (due || (kernelDirty.load() && ! moving)))
        return result;
    kernelDirty.store (false);
    gliding = false;
    result.ran = true;
    checks.fetch_add (1, std::memory_order_relaxed);

    // 2-4. Select the bands and glide them towards their targets.
    bands.clear();
    bandSlots.clear();
    double largestDistance = 0.0;
    for (int b = 0; b < numBands; ++b)
    {
        const auto& v = in.views[b];
        auto& glide = glides[(size_t) b];
        const int take = selection (v, in.excluded[b], in.serial);
        if (take < 0)
            glide.valid = false;
        if (take <= 0)
            continue;

        const bool isNotch = v.shape == shapeNotch;
        const double targetTime = isNotch ? 0.0 : (double) v.effectiveTime;
        largestDistance = std::max (largestDistance, glideTowards (glide, v.freqMod, v.gainMod, v.qMod, targetTime,
                                                                   v.range, kernelDirty));
        gliding = gliding || kernelDirty.load();

        // The band as it sounds, at the values its glide has reached.
        Band band = toBand (v);
        band.freq = glide.freq;
        band.gain = glide.gain;
        band.q = glide.q;
        band.time = isNotch ? 0.0 : glide.time;
        bands.push_back (band);
        bandSlots.push_back (b);
    }
    const int count = (int) bands.size();

    // 5. Nothing to post when the design would be the same kernel.
    DesignInputs inputs;
    inputs.count = count;
    std::copy (bands.begin(), bands.end(), inputs.bands.begin());
    inputs.latencyMs = in.latencySamples * 1000.0 / in.sampleRate;
    inputs.maxFoldRangeMs = in.maxFoldRangeMs;
    inputs.linearPhase = in.linearPhase;
    inputs.serial = in.serial;
    const double latencyMs = inputs.latencyMs;

    bool exclusionChanged = false;
    for (int b = 0; b < numBands; ++b)
        exclusionChanged = exclusionChanged || in.excluded[b] != excludedAtPost[(size_t) b];

    if (postedValid && inputs == posted && ! exclusionChanged)
    {
        convolution.setNoFirBands (count == 0);
        return result;
    }
    posted = inputs;
    postedValid = true;

    // 6-10. Length, phase type and the kernel itself.
    layout = firKernelLayout (bands.data(), count, in.maxFoldRangeMs, latencyMs, in.sampleRate, in.linearPhase);
    kernelLength.store (layout.length, std::memory_order_relaxed);
    convolution.setKernelLength (layout.length);

    // The kernel buffer grows to the longest kernel designed so far (here, on the tick's thread); a
    // kernel of a length already seen allocates nothing.
    if ((int) kernel.size() < layout.length)
        kernel.resize ((size_t) layout.length, 0.0f);
    const int taps = layout.length;
    designer.design (layout, bands.data(), count, in.sampleRate, latencyMs, kernel.data());

    // 11-13. Post with its crossfade: large jumps fade faster; bands entering or leaving the kernel
    // fade at the full length, matched by their slots.
    XfadeConvolution::Crossfade crossfade;
    const double seconds = exclusionChanged ? 0.045 : std::clamp (0.045 - 0.03 * largestDistance, 0.022, 0.045);
    crossfade.length = std::max (256, (int) (in.sampleRate * seconds));
    convolution.post (kernel.data(), taps, crossfade, count == 0);
    movementCounter = 0; // the next rebuild while something moves is a whole throttle period away
    result.posted = true;
    postedKernels.fetch_add (1, std::memory_order_relaxed);

    // 14. Slots of bands that enter or leave the kernel fade together with this crossfade.
    for (int b = 0; b < numBands; ++b)
        if (in.excluded[b] != excludedAtPost[(size_t) b])
        {
            result.fadeDir[(size_t) b] = in.excluded[b] ? 1 : -1;
            excludedAtPost[(size_t) b] = in.excluded[b];
        }
    return result;
}
} // namespace varneq
