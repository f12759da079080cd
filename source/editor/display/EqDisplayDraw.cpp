// Draw mode of the curve display: recording a freehand stroke, showing what its fit would make
// while it is drawn, and replacing the bands by that fit on release.
#include "editor/display/DrawFit.h"
#include "editor/display/EqDisplay.h"
#include "editor/look/VarnFonts.h"

void EqDisplay::setDrawMode (bool on)
{
    drawMode = on;
    drawPoints.clear();
    drawPreview.clear();
    drawPreviewFits = false;
    drawPreviewPoints = 0;
    drawPreviewCurve.clear();
    if (on)
    {
        hoverBand = -1;
        curveHint = false;
        refreshViews();
        bandsBeforeDraw = 0;
        for (const auto& v : views)
            bandsBeforeDraw += v.used ? 1 : 0;
    }
    setMouseCursor (on ? juce::MouseCursor::CrosshairCursor : juce::MouseCursor::NormalCursor);
    repaint();
}

void EqDisplay::recordDraw (juce::Point<float> point)
{
    if (! std::isfinite (point.x) || ! std::isfinite (point.y))
        return;
    const auto p = plot();
    point = { juce::jlimit (p.x0, p.x0 + p.w, point.x), juce::jlimit (p.y0, p.y0 + p.h, point.y) };
    if (! drawPoints.empty() && drawPoints.back().getDistanceFrom (point) < 3.0f)
        return;
    drawPoints.push_back (point);
    repaint();
}

void EqDisplay::fitDrawnCurve()
{
    const auto p = plot();
    const auto fit = varneq::drawfit::fitStroke (drawPoints, p);

    if (fit.replacesBands)
    {
        refreshViews();
        for (int b = 0; b < kBands; ++b)
            if (views[(size_t) b].used)
                processor.removeBand (b);
        selection.clear();
        refreshViews();

        // Loop bands come first, so they get slots before the bells when all 20 are taken.
        for (const auto& band : varneq::drawfit::planBands (fit, p))
        {
            const int c = createBand (band.freq, band.gain, false);
            if (c < 0)
                break;
            setParam (c, "q", (float) band.q);
            if (band.timeMs != 0.0f)
                setParam (c, "time", band.timeMs);
        }
        refreshViews();
    }

    setDrawMode (false);
    if (onDrawFinished != nullptr)
        onDrawFinished();
}

void EqDisplay::updateDrawPreview()
{
    if (! drawMode || drawPoints.size() == drawPreviewPoints)
        return;
    drawPreviewPoints = drawPoints.size();
    const auto p = plot();
    const auto fit = varneq::drawfit::fitStroke (drawPoints, p);
    drawPreviewFits = fit.replacesBands;
    drawPreview = fit.replacesBands ? varneq::drawfit::planBands (fit, p) : std::vector<varneq::drawfit::PlannedBand>();

    // The planned bands as the display will draw them once made: fresh Bells, folding within the
    // fresh slot's range.
    std::array<varneq::Band, kBands> planned {};
    std::array<float, kBands> times {}, ranges {};
    ranges.fill (varneq::drawfit::kFreshRangeMs);
    for (size_t i = 0; i < drawPreview.size() && i < planned.size(); ++i)
    {
        auto& b = planned[i];
        b.active = true;
        b.freq = drawPreview[i].freq;
        b.gain = drawPreview[i].gain;
        b.q = drawPreview[i].q;
        b.time = times[i] = drawPreview[i].timeMs;
        b.shape = varneq::params::bell;
    }
    drawPreviewCurve = drawPreviewFits ? foldedCurveOf (p, planned, times, ranges) : juce::Path();
}

// What a release would make, over the bands in use: they fade further back, the fitted curve is drawn
// as the display will draw it, with a small ring where each new band's handle will sit, and a line
// says how many bands the release replaces.
void EqDisplay::paintDrawPreview (juce::Graphics& g, const varneq::eqmap::Plot& p)
{
    if (! drawPreviewFits)
        return;
    g.setColour (skin.bg.withAlpha ((juce::uint8) 0x8c));
    g.fillRect (p.area().expanded (3.0f, 2.0f));

    {
        juce::Graphics::ScopedSaveState clip (g);
        g.reduceClipRegion (p.area().expanded (3.0f, 2.0f).getSmallestIntegerContainer());
        const auto joint = juce::PathStrokeType::curved;
        const auto ends = juce::PathStrokeType::rounded;
        g.setColour (skin.accentA.withAlpha ((juce::uint8) 0x1a));
        g.strokePath (drawPreviewCurve, juce::PathStrokeType (5.0f, joint, ends));
        g.setColour (skin.accentA.withAlpha ((juce::uint8) 0x26));
        g.strokePath (drawPreviewCurve, juce::PathStrokeType (3.2f, joint, ends));
        g.setColour (skin.curve);
        g.strokePath (drawPreviewCurve, juce::PathStrokeType (2.2f, joint, ends));
    }

    for (size_t i = 0; i < drawPreview.size(); ++i)
    {
        VarnEQProcessor::BandView v;
        v.used = true;
        v.freq = (float) drawPreview[i].freq;
        v.gain = (float) drawPreview[i].gain;
        v.time = drawPreview[i].timeMs;
        v.range = varneq::drawfit::kFreshRangeMs;
        const auto at = p.restingPosition (v);
        const auto ring = juce::Rectangle<float> (10.0f, 10.0f).withCentre (at);
        g.setColour (skin.bg);
        g.fillEllipse (ring);
        g.setColour (skin.bandCols[i % 5]);
        g.drawEllipse (ring.reduced (0.8f), 1.6f);
    }

    const int made = (int) drawPreview.size();
    const auto bandsText = [] (int n) { return juce::String (n) + (n == 1 ? " band" : " bands"); };
    const auto caption = bandsBeforeDraw > 0 ? "release replaces the " + bandsText (bandsBeforeDraw) + " with " + juce::String (made)
                                             : "release makes " + bandsText (made);
    g.setColour (skin.textDim);
    g.setFont (varnfonts::bold (13.0f));
    g.drawText (caption, juce::Rectangle<int> (0, 36, getWidth(), 16), juce::Justification::centred, false);
}
