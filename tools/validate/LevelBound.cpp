#include "LevelBound.h"

#include <cmath>

namespace varneq::validate
{
namespace
{
double toLinear (double db) { return std::pow (10.0, db / 20.0); }

// The kernel design softens the summed magnitude above +18 dB to a quarter of the excess.
double kernelSoftLimit (double db) { return db > 18.0 ? 18.0 + (db - 18.0) / 4.0 : db; }

constexpr double kSlotLimit = 1.25; // the band slots' output limiter: 1.25 x tanh
} // namespace

LevelBound levelBound (const ProductParameters& p, double inputPeak)
{
    LevelBound bound;
    double kernelBoostDb = 0.0; // every band's boost summed, as if all were in the kernel at once
    int slots = 0;              // every band that may run in a slot

    for (int b = 0; b < kNumBands; ++b)
    {
        if (! p.bandSwitch (b, used) || ! p.bandSwitch (b, on))
            continue;
        ++slots;
        const int shape = p.bandChoice (b, BandField::shape, 11);
        bound.runawayRes = bound.runawayRes || shape == shapeRunawayRes;

        const double gainDb = p.bandPlain (b, gain);
        double boostDb = std::max (0.0, gainDb);
        if (shape == shapeTilt)
            boostDb = std::abs (gainDb);
        else if (shape == shapeLowCut || shape == shapeHighCut)
            boostDb = std::max (0.0, 20.0 * std::log10 (p.bandPlain (b, q))) + 1.0; // resonance of the first section
        else if (shape == shapeNotch)
            boostDb = 0.0;
        kernelBoostDb += boostDb;
    }

    const double input = inputPeak * toLinear (p.globalPlain ("inGain"));
    const double processed = toLinear (kernelSoftLimit (kernelBoostDb)) * input + kSlotLimit * slots;
    const double outputGain = toLinear (std::max (0.0f, p.globalPlain ("outGain")))
                              * (p.global ("agc")->getValue() > 0.5f ? toLinear (12.0) : 1.0);
    // Mixing with the dry signal adds at most the dry input; 6 dB to spare on top.
    bound.peak = 2.0 * (outputGain * processed + input);
    return bound;
}
} // namespace varneq::validate
