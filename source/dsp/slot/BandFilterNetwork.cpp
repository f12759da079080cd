#include "BandFilterNetwork.h"

#include <algorithm>
#include <cmath>
#include <complex>

namespace varneq
{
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
    // Four glide time constants for the new coefficients to come within 2 % of their way, then a
    // crossfade of two more.
    handoverHold = (int) std::lround (0.032 * sampleRate);
    handoverFade = std::max (1, (int) std::lround (0.016 * sampleRate));
    dispersion.prepare (glideCoeff);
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
        // loop gain never exceeds the set feedback. The moved part is scaled to unity at the centre, so
        // that there the whole band moves and nothing of it stays at the aligned time.
        const bool same = bellMeasured && d.freq == lastBellDesign.freq && d.q == lastBellDesign.q
                          && d.subFreq == lastBellDesign.subFreq && d.subQ == lastBellDesign.subQ;
        if (! same)
        {
            feedbackScale = 1.0f / std::max (1.0f, bellPeakGain (d));
            const auto z = std::polar (1.0, -2.0 * biquad::pi * std::clamp ((double) f, 1.0, 0.5 * fs) / fs);
            std::complex<double> sum;
            for (int k = 0; k < 4; ++k)
                sum += (double) bank.tb0[k] * (1.0 - z * z) / (1.0 + (double) bank.ta1[k] * z + (double) bank.ta2[k] * z * z);
            bandScale = (float) (1.0 / std::clamp (std::abs (sum), 0.3, 3.0));
            lastBellDesign = d;
            bellMeasured = true;
        }
    }
    else if (newType == lowShelf || newType == highShelf)
    {
        // Linkwitz-Riley halves: P1, the shelf's gained half, for the moved signal (0, 1) and the
        // aligned one (2, 3); the all-pass the two halves sum to, on the chain (4).
        const auto lp = biquad::lowPass (f, biquad::butterworthQ, fs);
        const auto hp = biquad::highPass (f, biquad::butterworthQ, fs);
        const auto& half = newType == highShelf ? hp : lp;
        for (int i = 0; i < 4; ++i)
            sections[(size_t) i].setTarget (half);
        const auto allPass = biquad::allPass (f, biquad::butterworthQ, fs);
        sections[chainAllPass].setTarget (allPass);
        for (int i = 0; i < 5; ++i)
            sectionIndex[(size_t) i] = i;
        sectionsInUse = 5;
        feedbackScale = 1.0f;
    }
    else if (newType == tilt)
    {
        // A tilt feeds back highs times g and lows divided by g: keep that loop's gain at most 1.
        const float g = std::max (d.gain, 0.02f);
        feedbackScale = 1.0f / std::max ({ 1.0f, g, 1.0f / g });
        sectionsInUse = 0;
    }
    else
    {
        const bool low = newType == lowCut;
        sections[foldFilter].setTarget (low ? biquad::lowPass (f, biquad::butterworthQ, fs)
                                            : biquad::highPass (f, biquad::butterworthQ, fs));
        sectionIndex[0] = foldFilter;
        sectionsInUse = 1;
        feedbackScale = 1.0f;
    }

    const bool newFamily = newType != type;
    type = newType;
    if (newFamily)
        reset();
}

void BandFilterNetwork::setModel (const ModelCascade& model) noexcept
{
    const int count = std::clamp (model.count, 0, ModelCascade::maxSections);
    if (type == bellFamily && count != modelCount && modelCount > 0)
    {
        // A handover under way keeps the cascade it started from: the one gliding now is not a design.
        if (handoverLeft == 0)
        {
            previous = cascade;
            for (int j = 0; j < previous.count; ++j)
            {
                const auto& s = previous.current[(size_t) j];
                previous.target[(size_t) j] = { s.b0[0], s.b1[0], s.b2[0], s.a1[0], s.a2[0] };
            }
            previous.settled = true;
        }
        handoverLeft = handoverHold + handoverFade;
    }
    for (int j = cascade.count; j < count; ++j)
    {
        cascade.current[(size_t) j] = {};
        cascade.clear (j);
    }
    for (int j = 0; j < ModelCascade::maxSections; ++j)
        cascade.target[(size_t) j] = j < count ? model.sections[(size_t) j] : ModelCascade::Section {};
    modelCount = count;
    cascade.count = std::max (cascade.count, count);
    cascade.settled = false;
}

void BandFilterNetwork::Cascade::settle() noexcept
{
    if (settled)
        return;
    constexpr double close = 1.0e-12;
    for (int j = 0; j < count; ++j)
    {
        const auto& s = current[(size_t) j];
        const auto& t = target[(size_t) j];
        if (std::abs (s.b0[0] - t.b0) > close || std::abs (s.b1[0] - t.b1) > close || std::abs (s.b2[0] - t.b2) > close
            || std::abs (s.a1[0] - t.a1) > close || std::abs (s.a2[0] - t.a2) > close)
            return;
    }
    snap();
    settled = true;
}

void BandFilterNetwork::Cascade::snap() noexcept
{
    for (size_t j = 0; j < current.size(); ++j)
    {
        const auto& t = target[j];
        current[j] = { Pair { t.b0, t.b0 }, Pair { t.b1, t.b1 }, Pair { t.b2, t.b2 }, Pair { t.a1, t.a1 },
                       Pair { t.a2, t.a2 } };
    }
}

void BandFilterNetwork::Cascade::clear (int from) noexcept
{
    for (auto& h : history)
    {
        if (from == 0)
            h.h1[0] = h.h2[0] = Pair {};
        for (int j = from + 1; j <= ModelCascade::maxSections; ++j)
            h.h1[j] = h.h2[j] = Pair {};
    }
}

bool BandFilterNetwork::Cascade::isStateFinite() const noexcept
{
    double sum = 0.0;
    for (const auto& h : history)
        for (int j = 0; j <= count; ++j)
            for (int c = 0; c < 2; ++c)
                sum += h.h1[j][c] + h.h2[j][c];
    return std::isfinite (sum);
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

void BandFilterNetwork::handOver (int channels, const float* in, float* shaped) noexcept
{
    float old[2] = { 0.0f, 0.0f };
    auto& history = previous.history[chainPath];
    if (channels > 1)
        previous.processPair (history, in[0], in[1], old[0], old[1]);
    else
        old[0] = previous.process (history, 0, in[0]);
    const float heard = handoverLeft >= handoverFade ? 0.0f : 1.0f - (float) handoverLeft / (float) handoverFade;
    for (int c = 0; c < channels; ++c)
        shaped[c] = old[c] + heard * (shaped[c] - old[c]);
    --handoverLeft;
}

void BandFilterNetwork::reset() noexcept
{
    handoverLeft = 0;
    for (auto& s : sections)
    {
        s.clear();
        s.snap();
    }
    cascade.count = modelCount;
    cascade.snap();
    cascade.clear();
    dispersion.reset();
    clearBank();
    snapBank();
}

bool BandFilterNetwork::isStateFinite() const noexcept
{
    float sum = 0.0f;
    for (int c = 0; c < 2; ++c)
        sum += bank.dx1[c] + bank.dx2[c]
               + sum4 (bank.ax1[c] + bank.ax2[c] + bank.ay1[c] + bank.ay2[c] + bank.dy1[c] + bank.dy2[c]);
    if (! std::isfinite (sum) || ! cascade.isStateFinite() || ! dispersion.isStateFinite())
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
