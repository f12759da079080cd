#pragma once

namespace varneq
{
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

// Summed response in dB of `count` bands at one frequency (0 dB for no band). Pure, any thread.
double magnitudeDbAt (double freqHz, const Band* bands, int count) noexcept;

// The response of a single band in dB at one frequency (0 for an inactive band).
double bandMagnitudeDb (double freqHz, const Band& band) noexcept;
} // namespace varneq
