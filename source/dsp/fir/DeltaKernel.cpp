#include "DeltaKernel.h"

#include <algorithm>

namespace varneq
{
void DeltaKernel::prepare (double sampleRate, int maximumBlockSize, int numChannels)
{
    convolution.prepare (sampleRate, maximumBlockSize, numChannels, 0);
    postedBand = -1;
    postedDesign = -1;
    postedRate = 0.0;
    readyBand.store (-1);
    running = false;
}

void DeltaKernel::update (int band, const FirKernelCheck& check, double sampleRate)
{
    convolution.collectRetired();
    const int64_t design = check.getPostedKernelCount();
    if (band < 0 || convolution.isPending()
        || (band == postedBand && design == postedDesign && sampleRate == postedRate))
        return;

    // The difference of the kernel that plays and the same design without the band. Before the first
    // design, and for a band the kernel does not hold, it is silence.
    const auto& layout = check.getLayout();
    const float* playing = check.getKernelTaps();
    const auto& bands = check.getDesignBands();
    const auto& slots = check.getDesignBandSlots();
    const bool held = playing != nullptr && slots.size() == bands.size()
                      && std::find (slots.begin(), slots.end(), band) != slots.end();
    // Silence needs no more than one tap to convolve.
    const int length = held ? std::max (1, layout.length) : 1;
    taps.assign ((size_t) length, 0.0f);

    if (held)
    {
        others.clear();
        for (size_t i = 0; i < bands.size(); ++i)
            if (slots[i] != band)
                others.push_back (bands[i]);
        without.resize ((size_t) length);
        designer.design (layout, others.data(), (int) others.size(), sampleRate, check.getDesignLatencyMs(),
                         without.data());
        for (int i = 0; i < length; ++i)
            taps[(size_t) i] = playing[i] - without[(size_t) i];
    }

    XfadeConvolution::Crossfade crossfade;
    crossfade.length = std::max (256, (int) (0.045 * sampleRate));
    convolution.setKernelLength (length);
    convolution.post (taps.data(), length, crossfade, false);
    postedBand = band;
    postedDesign = design;
    postedRate = sampleRate;
    readyBand.store (band, std::memory_order_release);
}

void DeltaKernel::process (juce::AudioBuffer<float>& buffer, int numChannels, int numSamples, const DryDelayRing& dry) noexcept
{
    if (! running)
    {
        // What the convolution heard before it paused is not this input's past.
        convolution.forgetHistory();
        running = true;
    }
    convolution.process (buffer, numChannels, numSamples, dry, 0);
}
} // namespace varneq
