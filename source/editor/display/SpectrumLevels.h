#pragma once

#include <juce_dsp/juce_dsp.h>

// The curve display's analyser: one 4096-point Hann-windowed frame of the output becomes a level per
// bin in display dB (a full-scale sine near +36, silence at -64), and the shown levels fall by at
// most 1.2 dB per frame. Message thread only (the transform's work space is the caller's).
namespace varneq::spectrum
{
constexpr int kOrder = 12, kSize = 1 << kOrder, kBins = kSize / 2 + 1;
constexpr float kSilence = -64.0f; // what a bin shows for nothing at all, and where it falls to
constexpr float kStart = -100.0f;  // the level before the first frame

// `frame` holds kSize samples, oldest first, followed by kSize floats of work space; it is windowed and
// transformed in place. A non-finite sample counts as silence, so one bad block cannot freeze the
// picture. `levels` (kBins) fall towards the new frame's levels, or rise to them at once.
void update (juce::dsp::FFT&, float* frame, float* levels) noexcept;

// The level shown at `freqHz`, between the two nearest bins; a sample rate of 1000 Hz or less (not
// yet prepared) counts as 48 kHz.
float levelAt (const float* levels, double freqHz, double sampleRate) noexcept;
} // namespace varneq::spectrum
