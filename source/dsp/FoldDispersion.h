#pragma once

#include "dsp/BandResponse.h"

#include <array>

namespace varneq
{
// A cascade of second-order all-pass sections whose group delay follows a band's late fold: the
// band's frequencies arrive later by the fold, weighted by how much of each the band selects, as the
// FIR kernel delays them, and the magnitude stays exactly flat. (Moving a band by a plain delay and
// crossfading it with the rest would cut comb notches where the two overlap.)
//
// An all-pass section turns the phase by a full cycle across its bump of group delay, so a fold is
// built from as many sections as its group delay holds cycles: K = the integral of the delay over
// frequency. The sections sit where the fold's accumulated phase passes each half cycle, each as wide
// as the spacing there. K is a whole number: a bell's width is scaled a little so that the fold's
// area is exactly K cycles and its centre keeps the set delay; a shelf keeps its width and its
// sections share its phase evenly. Designed on the control tick's thread
// (about 2000 evaluations of the fold's weight); played by BandFilterNetwork.
struct FoldDispersion
{
    static constexpr int maxSections = 64;
    // The fit costs the square of the sections: above this many it would take the control tick too
    // long (and wanders), while the plain design is within a tenth of the fold there.
    static constexpr int mostRefined = 24;
    // Below this many cycles a plain delay of the band overlaps the rest too little to comb audibly;
    // above maxSections the cascade would cost more than a band may.
    static constexpr double fewestCycles = 0.15;

    // y = a2 x + a1 x[n-1] + x[n-2] - a1 y[n-1] - a2 y[n-2]
    struct Section
    {
        double a1 = 0.0, a2 = 0.0;
    };

    std::array<Section, maxSections> sections {};
    int count = 0;
    double cycles = 0.0;   // the fold's group delay integrated over frequency, in cycles
    double foldMs = 0.0;   // the fold the design was made for (0: none)

    // Designs the cascade for `band`, its time the fold in ms. Returns whether the fold is built this
    // way: false (count 0) for no fold or an early one, for fewer than fewestCycles cycles or a delay
    // under three samples, and for more than maxSections cycles. The plain design places the sections
    // by rule; a refined one then fits their frequencies and widths to the fold's delay curve (a few
    // damped Gauss-Newton steps, about a millisecond), which a band that still moves does without.
    bool design (const Band& band, double sampleRate, bool refined = true) noexcept;

    // Fits the sections' frequencies and widths to `band`'s fold (see design).
    void refine (const Band& band, double sampleRate) noexcept;

    // The cascade's phase in radians at `omega` (radians per sample), as it adds to a spectrum.
    double phaseAt (double omega) const noexcept;

    // The cascade's group delay in ms at `hz` (for checks).
    double groupDelayMs (double hz, double sampleRate) const noexcept;
};
} // namespace varneq
