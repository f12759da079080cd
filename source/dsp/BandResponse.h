#pragma once

namespace varneq
{
struct BandView;

// One band's magnitude response description. The curve display, the draw-to-fit solver and the FIR
// kernel design all evaluate bands through magnitudeDbAt, so every shape sounds as it is drawn.
struct Band
{
    bool active = false;
    double freq = 1000.0;   // centre or corner frequency, Hz
    double gain = 0.0;      // dB
    double q = 1.0;
    double time = 0.0;      // effective fold time; carried for the kernel design, not read by the response
    int shape = 0;          // shape number (Bell .. Notch)
    double ripples = 1.0;   // Ripple: number of ripples
    double slope = 24.0;    // Low Cut / High Cut: dB per octave
    double flatness = 0.5;  // Flat Bell: 0 (plain bell) .. 1 (flattest top)
};

// The Low Cut / High Cut slope in dB per octave that aux 2 (0..1) picks: the nearest of the nine
// kCutSlopes steps; a value that is not finite picks the first.
float cutSlopeOf (float aux2) noexcept;

// A band snapshot as a response record, as the band sounds now: its modulated frequency, gain, Q,
// ripples and flatness, the cut slope its aux 2 picks and its effective fold time; active when the
// band is used and on. A Brownian band sits where it has wandered to (displayFreq) and a Runaway Res
// band's gain follows its level. A frequency that is not finite or not above 0, and a gain or Q that
// is not finite, take the record's defaults. The curve display, the draw-to-fit solver, the smooth
// bands' model cascades and the FIR kernel design all read bands through this one mapping; the
// kernel design replaces frequency, gain, Q and time with the values it glides.
Band toBand (const BandView& view) noexcept;

// Summed response in dB of `count` bands at one frequency (0 dB for no band). Pure, any thread.
double magnitudeDbAt (double freqHz, const Band* bands, int count) noexcept;

// The response of a single band in dB at one frequency (0 for an inactive band).
double bandMagnitudeDb (double freqHz, const Band& band) noexcept;

// Rising frequencies with their base-2 logarithms (of the frequency, or of 1 Hz below it), for
// working out responses over many points at once.
struct FrequencyGrid
{
    const double* hz = nullptr;
    const double* log2Hz = nullptr;
    int size = 0;

    // The points whose log2 lies in [low, high]: [first, end).
    void span (double low, double high, int& first, int& end) const noexcept;
};

// Where a band's shape weight has to be worked out on a grid (not for the cuts and the notch): its
// weight at scaled distance d = scale (log2 f - centre) only matters for |d| <= reach. Beyond |d| = 9
// a Gaussian is below 1e-17 (the flat bell's and the ripple's envelopes fall faster in their own
// scaled distance); beyond |1.2 d| = 20 tanh is exactly +-1 in double, so a shelf or tilt `settles`
// on its end values there.
struct BandSpan
{
    double scale = 1.0, centre = 0.0, reach = 9.0;
    bool settles = false;
    int first = 0, end = 0; // the grid points within reach

    BandSpan (const Band& band, const FrequencyGrid& grid) noexcept;
};

// The summed response in dB at every point of `grid` into outDb, as magnitudeDbAt gives it to the
// last bits or so: each logarithm is taken once for all bands, a bell-like shape is worked out only
// where its weight is within reach of double precision, and a shelf only where tanh has not yet
// settled on its end value.
void magnitudeDbOnGrid (const Band* bands, int count, const FrequencyGrid& grid, double* outDb) noexcept;
} // namespace varneq
