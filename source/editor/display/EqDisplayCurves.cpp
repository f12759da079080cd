// The curve display's bands: the summed curve bent where bands fold, the fills under the selected
// and hovered bands, the dashed ghosts of folded bands and of a fold the routing blocks, and one
// handle per band where the band sounds, with its resting place marked when modulation moved it.
#include "editor/display/EqDisplay.h"

#include "editor/look/VarnFonts.h"
#include "editor/look/VarnLNF.h"
#include "editor/look/VarnPaths.h"

namespace em = varneq::eqmap;

namespace
{
// A handle moved from where it rests by more than this (px) shows its resting mark, of this radius.
constexpr float kRestingShownBeyond = 1.5f, kRestingRadius = 4.5f;

// The summed curve's 513 log-spaced points, their frequencies and logarithms computed once.
struct CurveGrid
{
    // 513 points spread evenly in log frequency from 20 Hz to 20 kHz. Point i sits at 20 ×
    // 1000^(i/512), so i = 0 gives 20 Hz, i = 256 about 632 Hz, and i = 512 gives 20 kHz.
    static constexpr int kPoints = 513;
    std::array<double, kPoints> hz {}, log2Hz {};
    CurveGrid()
    {
        for (int i = 0; i < kPoints; ++i)
        {
            hz[(size_t) i] = 20.0 * std::pow (1000.0, i / (double) (kPoints - 1));
            log2Hz[(size_t) i] = std::log2 (hz[(size_t) i]);
        }
    }
    // The FrequencyGrid points into this object's arrays. It stays valid only because the single
    // instance comes from the function-local static below, which lives for the rest of the
    // program.
    varneq::FrequencyGrid grid() const { return { hz.data(), log2Hz.data(), kPoints }; }
};

const CurveGrid& curveGrid()
{
    // Built on the first call only; every later call and curve reuses the same frequencies and
    // logarithms.
    static const CurveGrid g;
    return g;
}

// A handle's form follows its band's fold mode.
juce::Path handleMark (int foldMode, float x, float y, float r)
{
    juce::Path p;
    // Mode 3 draws a sparkle, mode 1 a diamond 1.3r wide and 0.85r tall, and mode 4 the same
    // diamond stood upright. Any other mode draws a plain circle of radius r.
    switch (foldMode)
    {
        case 3: return varnSparklePath (x, y, 1.45f * r);
        case 1:
            p.startNewSubPath (x - 1.3f * r, y);
            p.lineTo (x, y - 0.85f * r);
            p.lineTo (x + 1.3f * r, y);
            p.lineTo (x, y + 0.85f * r);
            p.closeSubPath();
            return p;
        case 4:
            p.startNewSubPath (x - 0.85f * r, y);
            p.lineTo (x, y - 1.3f * r);
            p.lineTo (x + 0.85f * r, y);
            p.lineTo (x, y + 1.3f * r);
            p.closeSubPath();
            return p;
        default: p.addEllipse (x - r, y - r, 2.0f * r, 2.0f * r); return p;
    }
}
} // namespace

juce::Path EqDisplay::foldedCurveOf (const em::Plot& p, const std::array<varneq::Band, kBands>& bands,
                                     const std::array<float, kBands>& times, const std::array<float, kBands>& ranges)
{
    const auto& grid = curveGrid();
    constexpr int n = CurveGrid::kPoints;
    std::array<double, n> db {};
    // db receives the summed response of all bands at the 513 grid points. The bending below only
    // moves those points; it never changes the dB values.
    varneq::magnitudeDbOnGrid (bands.data(), EqDisplay::kBands, grid.grid(), db.data());

    std::array<float, n> dx {}, dy {};
    for (int b = 0; b < EqDisplay::kBands; ++b)
    {
        const auto& band = bands[(size_t) b];
        const float t = times[(size_t) b];
        // Skips inactive bands and folds under 0.05 in size. Written as a negated >=, the test
        // also skips a NaN time, since any comparison with NaN is false.
        if (! band.active || ! (std::abs (t) >= 0.05f))
            continue;
        const float shift = em::foldShift (t, ranges[(size_t) b]);
        for (int i = 0; i < n; ++i)
        {
            // The taper rises from 0 at both ends to 1 at 30.72 points in (6% of the 512 steps),
            // so the curve's ends stay pinned. For example, i = 15 gives a taper of about 0.49.
            const float taper = std::min (1.0f, (float) std::min (i, n - 1 - i) / 30.72f);
            // The band's weight at this frequency is clamped to 0..1. Points where a band has
            // almost no weight take no bend from it.
            const float wt = std::min (1.0f, (float) std::abs (em::shapeWeight (band, grid.hz[(size_t) i])));
            if (wt < 1.0e-4f)
                continue;
            const float l = shift * taper;
            // Bends from all folded bands add up. The sideways move scales with wt^1.6. The lift
            // scales with wt³ and the size of the move, and it is subtracted from y, so it always
            // raises the curve whichever way the band folds.
            dx[(size_t) i] += std::pow (wt, 1.6f) * l;
            dy[(size_t) i] -= wt * wt * wt * em::kFoldLift * std::abs (l);
        }
    }

    juce::Path path;
    // Reserves room for one start and 512 line segments, so the path does not reallocate while it
    // grows.
    path.preallocateSpace (3 * n + 3);
    for (int i = 0; i < n; ++i)
    {
        // Far off-scale values (a deep cut) stay finite and well outside the plot.
        const double g = juce::jlimit (-400.0, 400.0, std::isfinite (db[(size_t) i]) ? db[(size_t) i] : 0.0);
        // x is the grid frequency's plot position plus the summed sideways bend. y is the clamped
        // level plus the summed lift.
        const juce::Point<float> pt (p.xOfFreq (grid.hz[(size_t) i]) + dx[(size_t) i], p.yOfDb (g) + dy[(size_t) i]);
        if (i == 0)
            path.startNewSubPath (pt);
        else
            path.lineTo (pt);
    }
    return path;
}

juce::Path EqDisplay::bandOnlyCurve (const em::Plot& p, const varneq::Band& band)
{
    juce::Path curve;
    // 257 log-spaced points over the same 20 Hz to 20 kHz span. This is the band's response alone,
    // never bent sideways.
    for (int i = 0; i <= 256; ++i)
    {
        const double f = 20.0 * std::pow (1000.0, i / 256.0);
        const juce::Point<float> pt (p.xOfFreq (f), p.yOfDb (juce::jlimit (-400.0, 400.0, varneq::bandMagnitudeDb (f, band))));
        if (i == 0)
            curve.startNewSubPath (pt);
        else
            curve.lineTo (pt);
    }
    return curve;
}

juce::Path EqDisplay::foldedCurve (const em::Plot& p, bool requested) const
{
    std::array<float, kBands> times {}, ranges {};
    for (int b = 0; b < kBands; ++b)
    {
        // The requested time shows the fold the user set; the effective time shows the fold that
        // is actually applied. Both use the band's own range.
        times[(size_t) b] = requested ? views[(size_t) b].requestedTime : views[(size_t) b].effectiveTime;
        ranges[(size_t) b] = views[(size_t) b].range;
    }
    return foldedCurveOf (p, bands, times, ranges);
}

void EqDisplay::paintCurves (juce::Graphics& g, const em::Plot& p)
{
    // Scans first, so the dashed ghost and blocked-fold passes below run only when some active
    // band needs them.
    bool anyFolded = false, anyBlocked = false;
    for (int b = 0; b < kBands; ++b)
    {
        const auto& v = views[(size_t) b];
        anyFolded = anyFolded || (bands[(size_t) b].active && std::abs (v.effectiveTime) >= 0.05f);
        anyBlocked = anyBlocked || (bands[(size_t) b].active && v.earlyBlocked);
    }
    const float zeroY = p.yOfDb (0.0);

    // Fills under the selected and hovered bands, bent by their folds as the summed curve is.
    for (int b = 0; b < kBands; ++b)
    {
        const auto& band = bands[(size_t) b];
        const bool selected = selection.isSelected (b);
        // Fills only active bands that are selected or hovered. A gain under 0.05 dB would leave a
        // fill too thin to see.
        if (! band.active || ! (selected || hoverBand == b) || std::abs (band.gain) < 0.05)
            continue;
        const float shift = em::foldShift (views[(size_t) b].effectiveTime, views[(size_t) b].range);
        juce::Path fill;
        fill.preallocateSpace (3 * 260);
        // The fill outline starts on the zero line at the left edge, follows the band's curve, and
        // returns along the zero line at the right edge.
        fill.startNewSubPath (p.x0, zeroY);
        for (int i = 0; i <= 256; ++i)
        {
            const double f = 20.0 * std::pow (1000.0, i / 256.0);
            // Levels are clamped to the plot's top and bottom, so a deep cut fills only down to
            // the plot's edge.
            const float y = juce::jlimit (p.y0, p.y0 + p.h, p.yOfDb (juce::jlimit (-400.0, 400.0, varneq::bandMagnitudeDb (f, band))));
            const float x = p.x0 + p.w * (float) i / 256.0f;
            // 15.36 is 6% of the 256 steps, the same share as the summed curve's 30.72 of 512.
            // This lets the fill bend in step with the curve.
            const float taper = std::min (1.0f, (float) std::min (i, 256 - i) / 15.36f);
            const float wt = std::min (1.0f, (float) std::abs (em::shapeWeight (band, f)));
            fill.lineTo (x + std::pow (wt, 1.6f) * shift * taper, y - wt * wt * wt * taper * em::kFoldLift * std::abs (shift));
        }
        fill.lineTo (p.x0 + p.w, zeroY);
        fill.closeSubPath();
        // Colours repeat every five bands, so bands 1 and 6 share a colour.
        const auto c = skin.bandCols[b % 5];
        const float gainY = p.yOfDb (band.gain);
        // The gradient fades from the band's gain down to nothing at the zero line. A selected
        // band is twice as opaque (0x4c) as a band that is only hovered (0x26).
        g.setGradientFill (juce::ColourGradient (c.withAlpha ((juce::uint8) (selected ? 0x4c : 0x26)), p.x0, gainY,
                                                 c.withAlpha ((juce::uint8) 0), p.x0, zeroY, false));
        // Past the zero line the gradient is fully transparent: only the part between the band's gain
        // and the zero line shows, so only that part is filled.
        juce::Graphics::ScopedSaveState state (g);
        // The clip keeps one pixel on each side of the band between the gain line and the zero
        // line, across the full width.
        g.reduceClipRegion (juce::Rectangle<float>::leftTopRightBottom (0.0f, std::min (gainY, zeroY) - 1.0f, (float) getWidth(),
                                                                        std::max (gainY, zeroY) + 1.0f)
                                .getSmallestIntegerContainer());
        g.fillPath (fill);
    }

    const auto curve = foldedCurve (p, false);

    // Where each folded band sits in frequency: its own response, unbent and dashed.
    if (anyFolded)
        for (int b = 0; b < kBands; ++b)
        {
            const auto& band = bands[(size_t) b];
            if (! band.active || std::abs (views[(size_t) b].effectiveTime) < 0.05f)
                continue;
            const auto ghost = bandOnlyCurve (p, band);
            const float dashes[] { 6.0f, 6.0f };
            juce::Path dashed;
            // Dashes of 6 px on and 6 px off. createDashedStroke gives an outline, so it is filled
            // rather than stroked.
            juce::PathStrokeType (1.0f).createDashedStroke (dashed, ghost, dashes, 2);
            g.setColour (skin.bandCols[b % 5].withAlpha ((juce::uint8) 0x59));
            g.fillPath (dashed);
        }

    // The fold the user asked for and the routing cannot give.
    if (anyBlocked)
    {
        const float dashes[] { 4.5f, 7.5f };
        juce::Path dashed;
        // The requested folds are drawn with sparser dashes in the dim text colour, over the curve
        // of the folds in effect.
        juce::PathStrokeType (1.0f).createDashedStroke (dashed, foldedCurve (p, true), dashes, 2);
        g.setColour (skin.textDim.withAlpha ((juce::uint8) 0x73));
        g.fillPath (dashed);
    }

    const auto joint = juce::PathStrokeType::curved;
    const auto ends = juce::PathStrokeType::rounded;
    // Three strokes go from wide and faint to narrow and solid (5, 3.2, then 2.2 px), giving the
    // curve a soft glow around its core.
    g.setColour (skin.accentA.withAlpha ((juce::uint8) 0x1a));
    g.strokePath (curve, juce::PathStrokeType (5.0f, joint, ends));
    g.setColour (skin.accentA.withAlpha ((juce::uint8) 0x26));
    g.strokePath (curve, juce::PathStrokeType (3.2f, joint, ends));
    g.setColour (skin.curve);
    g.strokePath (curve, juce::PathStrokeType (2.2f, joint, ends));
}

void EqDisplay::paintHandles (juce::Graphics& g, const em::Plot& p)
{
    for (int b = 0; b < kBands; ++b)
    {
        const auto& v = views[(size_t) b];
        // Slots not in use get no handle.
        if (! v.used)
            continue;
        const auto pos = p.handlePosition (v);
        const float x = pos.x, y = pos.y;
        const bool selected = selection.isSelected (b);
        // A blocked band with a negative time is drawn in the dim text colour instead of its band
        // colour.
        const auto c = v.earlyBlocked && v.time < 0.0f ? skin.textDim : skin.bandCols[b % 5];

        float r = handleRadius[(size_t) b];
        const float age = handleAge[(size_t) b];
        // A young handle pops with a decaying wobble. At age 0.05 the radius grows by 1 +
        // 0.4·e^(-0.417)·sin(1.0) ≈ 1.22×; from 0.6 on it keeps its plain radius.
        if (age < 0.6f)
            r *= 1.0f + 0.4f * std::exp (-5.0f * age / 0.6f) * std::sin (12.0f * age / 0.6f);

        // Modulation (or a wandering or blocked fold) draws the handle where the band sounds; where
        // the user put it stays marked by a faint hollow ring, tied to the handle by a thin line.
        const auto rest = p.restingPosition (v);
        const float apart = rest.getDistanceFrom (pos);
        // Within 1.5 px of its resting place, the handle hides its resting ring.
        if (apart > kRestingShownBeyond)
        {
            // This is a unit vector from the resting ring towards the handle. apart is above 1.5
            // here, so the division is never by zero.
            const auto towards = (pos - rest) / apart;
            const float gapAtHandle = r + 2.4f;
            // The tie line is drawn only when it has length left between the ring and the handle's
            // gap. With r = 7 the gap is 9.4, so apart must exceed 13.9 px.
            if (apart > kRestingRadius + gapAtHandle)
            {
                g.setColour (c.withAlpha ((juce::uint8) 0x66));
                g.drawLine ({ rest + towards * kRestingRadius, pos - towards * gapAtHandle }, 1.0f);
            }
            // The resting ring is fainter (0x4d rather than 0x99) when the band is off.
            g.setColour (c.withAlpha ((juce::uint8) (v.on ? 0x99 : 0x4d)));
            g.drawEllipse (juce::Rectangle<float> (2.0f * kRestingRadius, 2.0f * kRestingRadius).withCentre (rest), 1.3f);
        }

        auto disc = [&g, x, y] (float radius, juce::Colour colour)
        {
            g.setColour (colour);
            g.fillEllipse (x - radius, y - radius, 2.0f * radius, 2.0f * radius);
        };
        // Hovering adds two wide halos, at 2.2 and 3.1 times the radius.
        if (hoverBand == b)
        {
            disc (2.2f * r, c.withAlpha ((juce::uint8) 0x29));
            disc (3.1f * r, c.withAlpha ((juce::uint8) 0x17));
        }
        if (selected)
            disc (1.9f * r, c.withAlpha ((juce::uint8) 0x24));
        // A panel-coloured disc clears the curve under the handle. Its radius r + 2.4 matches
        // gapAtHandle, so the tie line ends at its edge.
        disc (r + 2.4f, skin.panel.withAlpha ((juce::uint8) 0xd9));

        const auto ring = v.on ? c : c.withAlpha ((juce::uint8) 0x73);
        const float thickness = selected ? 2.8f : 2.2f;
        const auto mark = handleMark (v.foldMode, x, y, r);
        g.setColour (skin.bg);
        g.fillPath (mark);
        g.setColour (ring);
        // The sparkle uses rounded joins and the diamonds sharp mitered corners. A circle is drawn
        // 1.1 px inside r, so its ring stays within the mark.
        if (v.foldMode == 3)
            g.strokePath (mark, juce::PathStrokeType (thickness, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
        else if (v.foldMode == 1 || v.foldMode == 4)
            g.strokePath (mark, juce::PathStrokeType (thickness, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
        else
            g.drawEllipse (x - r + 1.1f, y - r + 1.1f, 2.0f * (r - 1.1f), 2.0f * (r - 1.1f), thickness);

        // Only large handles show their 1-based number: none at r ≤ 8.2, an 11 pt font up to 9.6,
        // and 12 pt above that.
        if (r > 8.2f)
        {
            g.setColour (v.on ? c : c.withAlpha ((juce::uint8) 0x80));
            g.setFont (VarnLNF::boldFor (*this, r > 9.6f ? 12.0f : 11.0f));
            g.drawText (juce::String (b + 1), juce::Rectangle<int> ((int) (x - r), (int) (y - r), (int) (2.0f * r), (int) (2.0f * r)),
                        juce::Justification::centred, false);
        }
    }
}
