#pragma once

#include "dsp/BandResponse.h"
#include "dsp/GlidingBiquad.h"

#include <array>

namespace varneq
{
// A cascade of second-order sections whose magnitude follows the response model of one band
// (bandMagnitudeDb), designed at control rate for the smooth engine's aligned band.
//
// Cuts are realised exactly as the model composes them: the resonant (or first-order) corner times a
// Butterworth response of the remaining order. Every other shape is fitted: a fixed set of peaking
// (bell family) or shelving (shelves, tilt) sections spread across the band in the model's own scaled
// distance, whose gains are solved in dB against the model on a frequency grid up to just below
// Nyquist: damped Gauss-Newton steps, then a few passes that reweight the grid towards its worst
// points, with the band's centre held exactly. The fit runs on the digital responses, so the warping
// of the sections near Nyquist is part of what it corrects. A design takes up to a few milliseconds:
// it runs on the control tick's thread (BandSlot::provideModel), never in a slot's audio processing.
struct ModelCascade
{
    // A bell's fit takes up to seven sections, a shelf's or tilt's nine, a loud Ripple's up to 64 (a
    // peak per audible lobe, loud lobes shared among identical peaks); the refinement adds a few.
    static constexpr int maxSections = 64;

    // Normalised coefficients (a0 = 1) in double: narrow low bells at high rates need the precision.
    struct Section
    {
        double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
    };

    std::array<Section, maxSections> sections {};
    int count = 0;

    // Designs the cascade for `band` at `sampleRate` with at most `limit` sections. Allocation-free;
    // runs when the band changes, never per sample and never in a slot's audio processing. A refined
    // design adds the refinement peaks (refine), which can cost as much again as the fit: a band that
    // is still moving takes the plain one.
    void design (const Band& band, double sampleRate, bool refined = true, int limit = maxSections) noexcept;

    // What a design costs, in units of a plain bell's fit (for a budget per control tick): Flat
    // Bell's and Ripple's fits hold several times the sections, and a refinement costs about as much
    // again as the fit.
    static int designWork (const Band& band, bool refined) noexcept;

    // The design before its sections are checked for stability.
    void designSections (const Band& band, double sampleRate, int limit) noexcept;

    // The fitted design (a bell on 3, 5 or 7 peaks; a Flat Bell on peaks placed on its top and edges
    // whose widths are fitted too, a Ripple on peaks placed on its lobes, or for bellPeaks 0 either
    // on nine evenly spread peaks); returns the worst deviation on its grid (dB).
    double fit (const Band& band, double fs, int bellPeaks) noexcept;

    // Refines the design in rounds of refine while they help, and keeps the best round.
    void refineDesign (const Band& band, double fs, int limit) noexcept;

    // Adds up to `peaks` peaks where the design still departs from the model (near Nyquist, at a
    // steep tilt's step): each on one of the largest swings of what is left over, their gains and
    // widths fitted. Keeps them if the worst departure or the squared error falls. Returns the worst
    // departure on its grid (dB), and the one before in `worstBefore` if given.
    double refine (const Band& band, double fs, int limit, int peaks, double* worstBefore = nullptr) noexcept;

    // Magnitude of the cascade in dB at `hz` (for checks).
    double magnitudeDb (double hz, double sampleRate) const noexcept;
};
} // namespace varneq
