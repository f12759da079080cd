#pragma once

#include "ProductParameters.h"

// How loud the output may legitimately get for the current parameter values, from what the plug-in
// promises about its structure: the bands in the FIR kernel multiply the input by their combined
// boost (which the kernel design softens above +18 dB), every band slot adds a contribution that
// its output limiter holds below 1.25 whatever goes in (a Runaway Res band included), and the
// output stage adds at most the output gain and 12 dB of automatic gain, then mixes in the dry
// input. Every block must stay below this bound (with 6 dB to spare) or +36 dBFS, whichever is
// higher.
namespace varneq::validate
{
struct LevelBound
{
    double peak = 1.0;        // the largest output sample the parameters allow, linear
    bool runawayRes = false;  // a used, switched-on band has the Runaway Res shape
};

// The bound for an input whose samples stay within +-inputPeak.
LevelBound levelBound (const ProductParameters& parameters, double inputPeak);

constexpr double kFixedCeilingDbfs = 36.0;
} // namespace varneq::validate
