#include "BandFilterNetwork.h"

#include <algorithm>
#include <cmath>
#include <complex>

namespace varneq
{
namespace
{
// Q of the cascade sections after the first, by cut order: Butterworth values of 4th and 6th order
// on top of the first section, whose Q is the band's own resonance.
constexpr float cutQ[5][3] = { { 0, 0, 0 }, { 0, 0, 0 }, { 0.707f, 0, 0 }, { 0.541f, 1.307f, 0 }, { 0.518f, 0.707f, 1.932f } };
} // namespace

BandFilterNetwork::BandFilterNetwork()
{
    for (int k = 0; k < 4; ++k)
    {
        const auto c = biquad::bandPass (1000.0, 1.0, sampleRate);
        bank.tb0[k] = bank.b0[k] = c.b0;
        bank.ta1[k] = bank.a1[k] = c.a1;
        bank.ta2[k] = bank.a2[k] = c.a2;
    }
}

void BandFilterNetwork::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;
    glideCoeff = (float) (1.0 - std::exp (-1.0 / (0.008 * sampleRate)));
    for (auto& s : sections)
        s.prepare (sampleRate);
    reset();
}

void BandFilterNetwork::design (const Design& d)
{
    const int newType = std::clamp (d.filterType, 0, 5);
    const double fs = sampleRate;
    const double f = d.freq;

    if (newType == bellFamily)
    {
        for (int k = 0; k < 4; ++k)
        {
            const auto c = biquad::bandPass (d.subFreq[(size_t) k], d.subQ, fs);
            bank.tb0[k] = c.b0;
            bank.ta1[k] = c.a1;
            bank.ta2[k] = c.a2;
        }
        sectionsInUse = 0;

        // The four sub-bands together pass more than unity (1.1 to 1.5 times); a feedback loop through
        // them would grow at high feedback instead of decaying. Scale the feedback source so that the
        // loop gain never exceeds the set feedback.
        const bool same = bellMeasured && d.freq == lastBellDesign.freq && d.q == lastBellDesign.q
                          && d.subFreq == lastBellDesign.subFreq && d.subQ == lastBellDesign.subQ;
        if (! same)
        {
            feedbackScale = 1.0f / std::max (1.0f, bellPeakGain (d));
            lastBellDesign = d;
            bellMeasured = true;
        }
    }
    else if (newType <= tilt)
    {
        const auto lp = biquad::lowPass (f, biquad::butterworthQ, fs);
        const auto hp = biquad::highPass (f, biquad::butterworthQ, fs);
        const auto& first = newType == highShelf ? hp : lp; // P1, sections 0 and 1
        const auto& second = newType == highShelf ? lp : hp; // P2, sections 2 and 3
        sections[0].setTarget (first);
        sections[1].setTarget (first);
        sections[2].setTarget (second);
        sections[3].setTarget (second);
        sectionsInUse = 4;

        // A tilt feeds back highs times g and lows divided by g: keep that loop's gain at most 1.
        const float g = std::max (d.gain, 0.02f);
        feedbackScale = newType == tilt ? 1.0f / std::max ({ 1.0f, g, 1.0f / g }) : 1.0f;
        for (int i = 0; i < 4; ++i)
            sectionIndex[(size_t) i] = i;
    }
    else
    {
        const bool low = newType == lowCut;
        const int order = std::clamp (d.cutOrder, 1, 4);
        auto cascade = [&] (double q) { return low ? biquad::highPass (f, q, fs) : biquad::lowPass (f, q, fs); };
        sections[0].setTarget (cascade (std::clamp ((double) d.q, 0.5, 6.0)));
        for (int i = 1; i < order; ++i)
            sections[(size_t) i].setTarget (cascade (cutQ[order][i - 1]));
        sections[foldFilter].setTarget (low ? biquad::lowPass (f, biquad::butterworthQ, fs)
                                            : biquad::highPass (f, biquad::butterworthQ, fs));
        for (int i = 0; i < order; ++i)
            sectionIndex[(size_t) i] = i;
        sectionIndex[(size_t) order] = foldFilter;

        // A cascade section that was idle holds the state of another network: start it clean.
        if (newType == type)
            for (int i = cutOrder; i < order; ++i)
            {
                sections[(size_t) i].clear();
                sections[(size_t) i].snap();
            }
        cutOrder = order;
        sectionsInUse = order + 1;
        feedbackScale = 1.0f;
    }

    if (newType != type)
    {
        type = newType;
        reset();
    }
}

float BandFilterNetwork::bellPeakGain (const Design& d) const noexcept
{
    // The loop's gain on a grid across the bell's width, with a small margin for the points between.
    // The centre pair of sub-bands (1, 2) and the flank pair (0, 3) are folded by different times,
    // which can line the two pairs' phases up at some frequency: the gain there is bounded by
    // 0.52 (|A_1 + A_2| + |A_0 + A_3|), not by the magnitude of the plain sum.
    const double halfWidth = 0.5 / std::max ((double) d.q, 0.3);
    double peak = 0.0;
    for (int step = -8; step <= 8; ++step)
    {
        const double hz = std::clamp (d.freq * std::exp2 (step / 8.0 * halfWidth), 1.0, 0.5 * sampleRate);
        const auto z = std::polar (1.0, -2.0 * biquad::pi * hz / sampleRate); // z^-1
        std::complex<double> h[4];
        for (int k = 0; k < 4; ++k)
        {
            const double b0 = bank.tb0[k], a1 = bank.ta1[k], a2 = bank.ta2[k];
            h[k] = b0 * (1.0 - z * z) / (1.0 + a1 * z + a2 * z * z);
        }
        peak = std::max (peak, 0.52 * (std::abs (h[1] + h[2]) + std::abs (h[0] + h[3])));
    }
    return (float) (peak * 1.02);
}

void BandFilterNetwork::reset() noexcept
{
    for (auto& s : sections)
    {
        s.clear();
        s.snap();
    }
    clearBank();
    snapBank();
}

bool BandFilterNetwork::isStateFinite() const noexcept
{
    float sum = 0.0f;
    for (int c = 0; c < 2; ++c)
        sum += bank.dx1[c] + bank.dx2[c]
               + sum4 (bank.ax1[c] + bank.ax2[c] + bank.ay1[c] + bank.ay2[c] + bank.dy1[c] + bank.dy2[c]);
    if (! std::isfinite (sum))
        return false;
    for (const auto& s : sections)
        if (! s.isStateFinite())
            return false;
    return true;
}

void BandFilterNetwork::clearBank() noexcept
{
    const Float4 zero {};
    for (int c = 0; c < 2; ++c)
    {
        bank.dx1[c] = bank.dx2[c] = 0.0f;
        bank.ax1[c] = bank.ax2[c] = bank.ay1[c] = bank.ay2[c] = bank.dy1[c] = bank.dy2[c] = zero;
    }
}

void BandFilterNetwork::snapBank() noexcept
{
    bank.b0 = bank.tb0;
    bank.a1 = bank.ta1;
    bank.a2 = bank.ta2;
}
} // namespace varneq
