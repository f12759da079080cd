#pragma once

#include "dsp/BandResponse.h"
#include "dsp/BandView.h"
#include "params/Parameters.h"

#include <juce_graphics/juce_graphics.h>

#include <algorithm>
#include <cmath>

// The curve display's geometry: where a frequency, a gain and a fold land on the plot, and how a band
// snapshot becomes a response record. Shared by the display's painting, its mouse handling and the
// draw-to-fit solver, so that what is drawn, what is hit and what is fitted agree.
namespace varneq::eqmap
{
// Sideways px of a fold at the full range (ranges up to 5 ms); longer ranges move a little further.
constexpr float kFoldPx = 105.0f;
// Every displaced point is lifted by this fraction of its sideways shift.
constexpr float kFoldLift = 0.12f;
// A handle keeps this far inside the plot.
constexpr float kHandleInset = 10.0f;

// The fold-shift scale k for a range R (R <= 0 counts as 5): 1 up to 5, then 1 + 0.28 log10 (R / 5).
inline float foldScale (float range) noexcept
{
    const float r = range > 0.0f ? range : 5.0f;
    return r > 5.0f ? 1.0f + 0.28f * std::log10 (r / 5.0f) : 1.0f;
}

// Sideways displacement in px of a band folded by t within range R.
inline float foldShift (float t, float range) noexcept
{
    const float r = range > 0.0f ? range : 5.0f;
    const float ratio = std::isfinite (t) ? std::clamp (t / r, -1.0f, 1.0f) : 0.0f;
    return kFoldPx * ratio * foldScale (r);
}

// A response record's normalised shape at f (between -1 and 1): how strongly its fold bends the curve there.
inline double shapeWeight (const Band& v, double f) noexcept
{
    const double d = 2.0 * std::max (v.q, 0.05) * std::log2 (std::max (f, 1.0) / std::max (v.freq, 1.0));
    const double e = 1.2 * d;
    switch (v.shape)
    {
        case params::flatBell:
        {
            const double g = std::clamp (v.flatness, 0.0, 1.0);
            const double k = g < 0.5 ? 2.0 * g + 1.0 : 12.0 * (g - 0.5) + 2.0;
            return std::exp (-0.5 * std::pow (d * d, k));
        }
        case params::ripple:
        {
            const double g = std::clamp (v.ripples, 1.0, 6.0);
            const double h = d / (0.5 * (g - 1.0) + 1.0);
            return std::exp (-0.5 * h * h) * std::cos (2.2 * g * d);
        }
        case params::lowShelf: return (1.0 - std::tanh (e)) * 0.5;
        case params::highShelf: return (1.0 + std::tanh (e)) * 0.5;
        case params::tilt: return std::tanh (e);
        default: return std::exp (-0.5 * d * d);
    }
}

// A band snapshot as a response record: what it sounds like now, modulation included. The display
// draws bands as the response model describes them, through the model's own mapping.
using varneq::toBand;

// The plot rectangle and gain span, with the mappings between screen and frequency / gain.
struct Plot
{
    float x0 = 39.0f, y0 = 21.0f, w = 0.0f, h = 0.0f;
    float dbTop = 18.0f, dbBottom = -18.0f;

    // The strip along the display's bottom edge where the selected band's bar docks, and the row of
    // frequency labels above it. The plot ends above both, so the bar never covers a handle, the
    // curve or the frequency axis.
    static constexpr float kBarDock = 104.0f, kLabelRow = 24.0f;

    // The plot inside a display of W x H: 39 px from the sides, 21 from the top, the label row and
    // the bar's dock from the bottom.
    static Plot forSize (float width, float height, float dbTop, float dbBottom) noexcept
    {
        const float bottom = kLabelRow + kBarDock;
        return { 39.0f, 21.0f, std::max (width - 78.0f, 0.0f), std::max (std::max (height - bottom, 0.0f) - 21.0f, 0.0f),
                 dbTop, dbBottom };
    }

    juce::Rectangle<float> area() const noexcept { return { x0, y0, w, h }; }
    bool contains (juce::Point<float> p) const noexcept { return area().contains (p); }

    float xOfFreq (double f) const noexcept { return x0 + w * (float) (std::log (f / 20.0) / std::log (1000.0)); }
    // The frequency at x; u limited to at most 1 and 20 Hz left of the plot.
    double freqOfX (float x) const noexcept
    {
        const double u = w > 0.0f ? std::min ((double) (x - x0) / (double) w, 1.0) : 0.0;
        return u < 0.0 || ! std::isfinite (u) ? 20.0 : 20.0 * std::pow (1000.0, u);
    }
    float yOfDb (double g) const noexcept { return y0 + h * (float) ((dbTop - g) / (dbTop - dbBottom)); }
    double dbOfY (float y) const noexcept
    {
        return h > 0.0f ? dbTop - (double) (dbTop - dbBottom) * (double) (y - y0) / (double) h : 0.0;
    }

    // Where a band's handle rests: the frequency, gain and fold the user set, kept inside the plot.
    juce::Point<float> restingPosition (const BandView& v) const noexcept { return place (v.freq, v.gain, v.time, v.range); }

    // Where a band's handle is drawn: where the band sounds now, on the summed curve's terms. Its
    // modulated frequency (a Brownian band where it has wandered to), its modulated gain and its fold
    // with modulation; without modulation that is where it rests. An early fold the routing cannot
    // give keeps its handle where it was asked for (drawn dimmed, on the dashed curve of that fold).
    juce::Point<float> handlePosition (const BandView& v) const noexcept
    {
        return place (toBand (v).freq, v.gainMod, v.requestedTime, v.range);
    }

private:
    // A frequency and gain moved by a fold, kept kHandleInset inside the plot.
    juce::Point<float> place (float freq, float gain, float time, float range) const noexcept
    {
        const float s = foldShift (time, range);
        float x = xOfFreq (std::clamp (std::isfinite (freq) ? (double) freq : 1000.0, 1.0, 1.0e6)) + s;
        float y = yOfDb (std::isfinite (gain) ? gain : 0.0f) - kFoldLift * std::abs (s);
        x = std::clamp (std::isfinite (x) ? x : x0, x0 + kHandleInset, std::max (x0 + kHandleInset, x0 + w - kHandleInset));
        y = std::clamp (std::isfinite (y) ? y : y0, y0 + kHandleInset, std::max (y0 + kHandleInset, y0 + h - kHandleInset));
        return { x, y };
    }
};
} // namespace varneq::eqmap
